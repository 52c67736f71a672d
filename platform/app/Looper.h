#pragma once

// BLooper: a message queue and the loop that delivers it to handlers.
//
// Messages are delivered one at a time, in the order they were posted, each to its target
// handler through DispatchMessage, with the looper locked. A looper runs in one of two modes:
//
// - Free-standing (the public constructor): the looper is created locked by the constructing
//   thread; Run() spawns the looper's own thread and gives up that lock. The thread sleeps on a
//   condition variable while the queue is empty.
// - Bound to the application thread (the protected constructor with BPrivate::bind_to_application,
//   used by BApplication and BWindow): the looper has no thread; the application's event loop
//   (EventLoop.h) delivers its messages on the application's thread. Such a looper is created
//   unlocked and takes messages at once; Run() only reports the application thread.
//
// Posting copies the message into the queue and never waits for the looper's lock. Draining
// swaps the queue out under the queue lock and dispatches the swapped-out batch without it.
//
// Quitting: Quit() must be called with the looper locked. A free-standing looper that runs is
// stopped and deleted by its own thread: called from another thread, Quit() releases the lock,
// waits until that thread has deleted the looper and returns; called in the looper's thread
// (from a handler), it returns at once and the looper is deleted as soon as the current
// DispatchMessage returns. A looper that never ran is deleted at once. A bound looper is always
// deleted on the application thread: in its own handler, after the current dispatch; called on
// another thread, Quit() releases the caller's lock and returns at once, and the application
// thread deletes the looper when its loop comes round. Messages still queued are deleted
// unread. After Quit() the caller must not touch the looper again. A thread that waits in
// Lock() while the looper is deleted gets false.
//
// Lock rules:
// - fLock (the looper lock, recursive, any thread): held by the looper's thread around each
//   DispatchMessage; others take it with Lock()/LockLooper() to touch the looper's handlers and
//   state. Posting never takes it. Nothing may wait for the looper's thread while holding it.
// - fQueueLock (a small mutex): guards fQueue and the setting of fQuitting; held only for a
//   push or a swap, never while calling out of the kit (no handler, no Wake()).
// - The kit's token-space lock is taken before fQueueLock when a messenger posts, so a
//   looper cannot be freed while a messenger posts to it; the application's ready-list lock is
//   taken after fQueueLock has been released.

#include <Handler.h>
#include <Locker.h>
#include <OS.h>
#include <SupportDefs.h>

#include <AppDefs.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class BMessage;

namespace BPrivate {

// Selects the looper constructor that binds the looper to the application thread.
struct bind_to_application_t {
	explicit constexpr bind_to_application_t() = default;
};
inline constexpr bind_to_application_t bind_to_application{};

} // namespace BPrivate

class BLooper;

namespace BPrivate {

class LooperAccess;
struct LooperLock;
// Test seam, see AppTesting.h.
int32 CountLockWaitersForTesting(const BLooper* looper);

} // namespace BPrivate

class BLooper : public BHandler {
public:
	// A free-standing looper, locked by the calling thread until Run().
	BLooper(const char* name = NULL, int32 priority = B_NORMAL_PRIORITY,
		int32 portCapacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
	// Deletes the messages still queued and releases its handlers. Use Quit() rather than
	// delete for a looper whose thread runs.
	virtual ~BLooper();

	// Queues a copy of the message (or a new message with the command) for handler, NULL
	// meaning the preferred handler (the looper itself unless SetPreferredHandler chose
	// another). Replies go to replyTo. From any thread; never waits for the looper's lock.
	// B_BAD_VALUE for a NULL message; B_MISMATCHED_VALUES when handler belongs to another
	// looper (or none); B_BAD_PORT_ID when the looper is quitting; B_NO_MEMORY.
	status_t PostMessage(uint32 command, BHandler* handler = NULL, BHandler* replyTo = NULL);
	status_t PostMessage(BMessage* message, BHandler* handler = NULL, BHandler* replyTo = NULL);

	// Called with the looper locked for each message. Default: B_QUIT_REQUESTED aimed at the
	// looper asks QuitRequested() and calls Quit() if it agrees; every other message goes to
	// handler->MessageReceived(). Overrides usually handle a few codes and call this one.
	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void MessageReceived(BMessage* message);

	// The message being dispatched (NULL outside a dispatch). Detaching hands it to the caller,
	// who then deletes it; the looper no longer does.
	BMessage* CurrentMessage() const;
	BMessage* DetachCurrentMessage();

	// Handlers. Called with the looper locked. AddHandler ignores NULL and a handler that
	// belongs to another looper; RemoveHandler is false for one that is not the looper's.
	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);
	int32 CountHandlers() const;
	// NULL for an index out of range.
	BHandler* HandlerAt(int32 index) const;
	// -1 when the handler is not the looper's.
	int32 IndexOf(BHandler* handler) const;
	BHandler* PreferredHandler() const;
	// NULL makes the looper itself the target of untargeted messages again; a handler of
	// another looper is ignored.
	void SetPreferredHandler(BHandler* handler);

	// Free-standing: starts the looper's thread and returns its id; a negative status when
	// the thread could not be made, B_ALREADY_RUNNING when it runs already. Bound: the
	// application thread's id.
	virtual thread_id Run();
	// See the class comment. Must be called with the looper locked.
	virtual void Quit();
	// Asked when B_QUIT_REQUESTED arrives; default true.
	virtual bool QuitRequested();

	// Recursive; any thread. Lock waits as long as it takes; it is false when the looper was
	// deleted while the caller waited. (It is false as well for a looper deleted before the
	// call, but that call goes through a dangling pointer: address a looper that may be gone
	// with a BMessenger.) LockWithTimeout: B_OK, B_TIMED_OUT, or B_BAD_VALUE for a looper that
	// is gone.
	bool Lock();
	status_t LockWithTimeout(bigtime_t timeout);
	// Unlocking a looper the calling thread has not locked does nothing.
	void Unlock();
	// true when the calling thread holds the lock.
	bool IsLocked() const;
	thread_id LockingThread() const;
	int32 CountLocks() const;

	// The looper's thread: its own one once Run() started it (-1 before), or the application
	// thread for a bound looper.
	thread_id Thread() const;
	// Number of messages queued and not yet taken for delivery.
	int32 CountQueuedMessages() const;

protected:
	// A looper bound to the application thread (BApplication, BWindow). Created unlocked; its
	// messages are delivered by the application's event loop (EventLoop.h).
	BLooper(const char* name, BPrivate::bind_to_application_t);

private:
	friend class BHandler;
	friend class BMessenger;
	friend class BMessage;
	friend class BApplication;
	friend class BPrivate::LooperAccess;
	friend int32 BPrivate::CountLockWaitersForTesting(const BLooper* looper);

	BLooper(const BLooper&) = delete;
	BLooper& operator=(const BLooper&) = delete;

	void _InitData(const char* name, bool bound);
	// Queues message (already a copy owned by the queue) addressed by token.
	status_t _Queue(BMessage* message);
	status_t _Post(const BMessage* message, uint32 command, BHandler* handler, BHandler* replyTo);
	// Delivers the swapped-out batch, one message at a time, on the dispatching thread.
	// Returns false when the looper was deleted (by a quit) during the call.
	bool _DrainBatch();
	BHandler* _ResolveTarget(const BMessage* message);
	void _DeleteSelf();
	void _UnlockFully();
	static status_t _LoopThread(void* looper);
	void _Loop();

	// The looper lock lives apart from the looper and is shared with every thread that waits
	// for it, so a waiter that wakes after the looper was deleted finds it marked dead instead
	// of touching freed memory. fLock is that locker.
	std::shared_ptr<BPrivate::LooperLock> fLockState;
	BLocker& fLock;

	mutable std::mutex fQueueLock;
	std::condition_variable fQueueCondition;
	std::deque<BMessage*> fQueue;
	// Set once by Quit(); from then on posts are refused and the loop stops before the next
	// message. Read without the lock by the dispatching thread.
	std::atomic<bool> fQuitting;
	// Guarded by the application's ready-list lock (bound loopers only).
	bool fInReadyList;

	// Touched only by the dispatching thread (the looper's own, or the application thread).
	std::deque<BMessage*> fBatch;
	BMessage* fCurrentMessage;
	int32 fDispatchDepth;

	// Guarded by fLock.
	std::vector<BHandler*> fHandlers;
	BHandler* fPreferredHandler;

	const bool fBound;
	int32 fPriority;
	std::atomic<thread_id> fThread;
	bool fRunCalled;
};
