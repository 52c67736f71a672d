#pragma once

// BMessageRunner: sends a copy of a message to a target at a fixed interval, a given number of
// times or until the runner is deleted. The first message goes out one interval after the
// runner was made (or after SetInterval).
//
// Each runner has a thread of its own that waits for the next due time and posts through a
// BMessenger, so the target may be any looper, also one whose lock is held for long, and a
// target that is gone only makes the posts fail. Deleting the runner stops its thread: no
// message is posted once the destructor has returned. The runner's calls may be made from any
// thread; they are serialised by the runner's own lock, which is never held while posting.

#include <Message.h>
#include <Messenger.h>
#include <OS.h>

#include <condition_variable>
#include <mutex>
#include <thread>

class BMessageRunner {
public:
	// count -1: until deleted. InitCheck() tells B_BAD_VALUE for a NULL message, an interval
	// of 0 or less or a count of 0; such a runner sends nothing.
	BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
		int32 count = -1);
	BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval,
		int32 count = -1);
	~BMessageRunner();

	status_t InitCheck() const { return fInitStatus; }

	// The next message is due one new interval from now. B_BAD_VALUE for 0 or less, or for a
	// runner that did not initialise.
	status_t SetInterval(bigtime_t interval);
	// The number of messages still to send from now (-1: until deleted, 0: none more).
	// B_BAD_VALUE for a runner that did not initialise.
	status_t SetCount(int32 count);
	// The interval and the number of messages still to send. B_BAD_VALUE for a runner that did
	// not initialise.
	status_t GetInfo(bigtime_t* interval, int32* count) const;

private:
	BMessageRunner(const BMessageRunner&) = delete;
	BMessageRunner& operator=(const BMessageRunner&) = delete;

	void _Start();
	void _Loop();

	BMessenger fTarget;
	BMessage fMessage;
	status_t fInitStatus;

	// Guarded by fLock.
	mutable std::mutex fLock;
	std::condition_variable fWake;
	bigtime_t fInterval;
	int32 fCount;
	bigtime_t fDue;
	bool fStop;

	std::thread fThread;
};
