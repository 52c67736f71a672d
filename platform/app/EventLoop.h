#pragma once

// The loop that runs on the application's thread and delivers the messages of every looper
// bound to that thread: the BApplication and each BWindow.
//
// Bound loopers have no thread of their own. Posting to one queues the message under the
// looper's queue lock; when the queue was empty, the looper is put on the application's ready
// list and the loop's Wake() is called. The loop answers each wake (and once when it starts) with
// DispatchApplicationLoopers(), which drains the loopers on the ready list one message at a time,
// in posting order, each with its looper locked.
//
// Without an installed factory, BApplication uses a plain condition-variable loop of this kit.
// The Interface Kit installs a factory that makes Qt's event loop the application loop, so
// windows' messages and Qt's events share the one thread.

namespace BPrivate {

class EventLoop {
public:
	virtual ~EventLoop();
	// Called from ANY thread right after a message was queued for a looper that runs on
	// the application thread. Must not block and must not take any looper's lock.
	virtual void Wake() = 0;
	// Runs on the application's thread until Quit(); each time it is woken (and once at
	// its start) it calls BPrivate::DispatchApplicationLoopers(), which drains the queues
	// of all loopers bound to the application thread (the BApplication and every BWindow).
	virtual void Run() = 0;
	// Makes Run() return soon; callable from any thread.
	virtual void Quit() = 0;
};

// Installs the factory that BApplication's constructor uses to make its loop. Without one,
// BApplication uses a plain condition-variable loop of the app kit (no Qt). A factory that
// returns NULL also gets the plain loop. NULL removes the factory.
void SetEventLoopFactory(EventLoop* (*factory)());

// Delivers the messages queued for bound loopers. Call it on the application thread only (the
// loop does); a program or test without a running loop may call it itself to deliver what is
// queued. Loopers that receive new messages meanwhile are woken again rather than drained in the
// same call, so the loop's own events are never starved. Re-entrant: a nested call (from a
// nested event loop inside a handler) carries on with the same queues in the same order.
void DispatchApplicationLoopers();

} // namespace BPrivate
