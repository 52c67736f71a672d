#pragma once

// BLocker: a recursive lock that any thread may take. The owning thread may lock it again; it is
// free once every Lock has been matched by an Unlock. Waiting for it is a cancellation point:
// a thread killed with kill_thread() while it waits here goes without taking the lock and
// without leaving the locker's inner state held.

#include <OS.h>
#include <SupportDefs.h>

#include <pthread.h>

class BLocker {
public:
	BLocker();
	BLocker(const char* name);
	BLocker(bool benaphoreStyle);
	BLocker(const char* name, bool benaphoreStyle);
	~BLocker();

	status_t InitCheck() const { return B_OK; }

	// Waits as long as it takes; true once the caller holds the lock.
	bool Lock();
	// Waits at most timeout microseconds: B_OK, or B_TIMED_OUT.
	status_t LockWithTimeout(bigtime_t timeout);
	// Unlocking a lock that the calling thread does not hold does nothing.
	void Unlock();

	// The holder, or -1 when the lock is free.
	thread_id LockingThread() const;
	// true when the calling thread holds the lock (not merely somebody).
	bool IsLocked() const;
	// How many Locks the holder has not yet undone; 0 when free.
	int32 CountLocks() const;

private:
	BLocker(const BLocker&) = delete;
	BLocker& operator=(const BLocker&) = delete;

	// fMutex guards fOwner and fCount and is held only briefly, never while a caller holds the
	// BLocker; fCondition is signalled when the count drops to zero.
	mutable pthread_mutex_t fMutex;
	pthread_cond_t fCondition;
	thread_id fOwner;
	int32 fCount;
};

// Holds a BLocker for the lifetime of the object.
class BAutolock {
public:
	BAutolock(BLocker* locker) : fLocker(locker), fLocked(locker && locker->Lock()) {}
	BAutolock(BLocker& locker) : fLocker(&locker), fLocked(locker.Lock()) {}
	~BAutolock()
	{
		if (fLocked)
			fLocker->Unlock();
	}
	bool IsLocked() const { return fLocked; }
	void Unlock()
	{
		if (fLocked) {
			fLocker->Unlock();
			fLocked = false;
		}
	}

private:
	BLocker* fLocker;
	bool fLocked;
};
