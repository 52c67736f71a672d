// BLocker over a pthread mutex and condition variable.
//
// fMutex is an inner lock that guards fOwner and fCount and is held only for a few instructions;
// the BLocker itself is "held" when fOwner names a thread. A waiter sleeps on fCondition with
// fMutex, which makes the wait a cancellation point. When a waiter is cancelled there, the
// system takes fMutex again before unwinding, and the WaitGuard below releases it; so a killed
// waiter leaves the locker exactly as it found it, also when its killer is the owner.
//
// The condition uses the monotonic clock, so LockWithTimeout is not disturbed by changes of the
// wall clock.

#include <Locker.h>

#include <cerrno>
#include <ctime>

#include "ThreadSanitizerPrivate.h"

namespace {

// A thread that was cancelled inside some wrapped blocking call (poll) is no longer watched by
// ThreadSanitizer's interceptors, yet it may still unlock a BLocker while it unwinds. Reporting
// each handover of the inner mutex directly keeps those edges visible.
inline void
InnerAcquired(pthread_mutex_t* mutex)
{
#ifdef KV_TSAN
	__tsan_acquire(mutex);
#else
	(void)mutex;
#endif
}

inline void
InnerReleasing(pthread_mutex_t* mutex)
{
#ifdef KV_TSAN
	__tsan_release(mutex);
#else
	(void)mutex;
#endif
}

void
LockInner(pthread_mutex_t* mutex)
{
	pthread_mutex_lock(mutex);
	InnerAcquired(mutex);
}

void
UnlockInner(pthread_mutex_t* mutex)
{
	InnerReleasing(mutex);
	pthread_mutex_unlock(mutex);
}

// Holds a BLocker's inner mutex; releases it on every exit including cancellation. If the
// holder leaves without the BLocker while it is free (a timed-out or cancelled waiter that may
// have swallowed a wake-up), it passes the wake-up on to the next waiter.
class WaitGuard {
public:
	WaitGuard(pthread_mutex_t& mutex, pthread_cond_t& condition, const int32& count) :
		fMutex(mutex),
		fCondition(condition),
		fCount(count)
	{
		LockInner(&fMutex);
	}

	~WaitGuard()
	{
		if (fWaited && !fAcquired && fCount == 0)
			pthread_cond_signal(&fCondition);
		UnlockInner(&fMutex);
	}

	WaitGuard(const WaitGuard&) = delete;
	WaitGuard& operator=(const WaitGuard&) = delete;

	void Wait()
	{
		fWaited = true;
		InnerReleasing(&fMutex);
		pthread_cond_wait(&fCondition, &fMutex);
		InnerAcquired(&fMutex);
	}

	// false when the deadline passed.
	bool WaitUntil(const timespec& deadline)
	{
		fWaited = true;
		InnerReleasing(&fMutex);
		int result = pthread_cond_timedwait(&fCondition, &fMutex, &deadline);
		InnerAcquired(&fMutex);
		return result != ETIMEDOUT;
	}

	void Acquired() { fAcquired = true; }

private:
	pthread_mutex_t& fMutex;
	pthread_cond_t& fCondition;
	const int32& fCount;
	bool fWaited = false;
	bool fAcquired = false;
};

} // namespace


BLocker::BLocker() : fOwner(-1), fCount(0)
{
	pthread_mutex_init(&fMutex, nullptr);
	pthread_condattr_t attributes;
	pthread_condattr_init(&attributes);
	pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
	pthread_cond_init(&fCondition, &attributes);
	pthread_condattr_destroy(&attributes);
}


BLocker::BLocker(const char*) : BLocker()
{
}


BLocker::BLocker(bool) : BLocker()
{
}


BLocker::BLocker(const char*, bool) : BLocker()
{
}


BLocker::~BLocker()
{
	pthread_cond_destroy(&fCondition);
	pthread_mutex_destroy(&fMutex);
}


bool
BLocker::Lock()
{
	thread_id self = find_thread(nullptr);
	WaitGuard guard(fMutex, fCondition, fCount);
	if (fOwner == self) {
		fCount++;
		guard.Acquired();
		return true;
	}
	while (fCount != 0)
		guard.Wait();
	fOwner = self;
	fCount = 1;
	guard.Acquired();
	return true;
}


status_t
BLocker::LockWithTimeout(bigtime_t timeout)
{
	if (timeout == B_INFINITE_TIMEOUT)
		return Lock() ? B_OK : B_ERROR;

	thread_id self = find_thread(nullptr);
	timespec deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	if (timeout > 0) {
		// Far timeouts are clamped; they cannot end within the life of the process anyway.
		const bigtime_t kMaxTimeout = bigtime_t(1) << 52;
		bigtime_t microseconds = timeout < kMaxTimeout ? timeout : kMaxTimeout;
		deadline.tv_sec += static_cast<time_t>(microseconds / 1000000);
		deadline.tv_nsec += static_cast<long>((microseconds % 1000000) * 1000);
		if (deadline.tv_nsec >= 1000000000) {
			deadline.tv_sec++;
			deadline.tv_nsec -= 1000000000;
		}
	}

	WaitGuard guard(fMutex, fCondition, fCount);
	if (fOwner == self) {
		fCount++;
		guard.Acquired();
		return B_OK;
	}
	while (fCount != 0) {
		if (timeout <= 0 || !guard.WaitUntil(deadline)) {
			if (fCount != 0)
				return B_TIMED_OUT;
		}
	}
	fOwner = self;
	fCount = 1;
	guard.Acquired();
	return B_OK;
}


void
BLocker::Unlock()
{
	thread_id self = find_thread(nullptr);
	LockInner(&fMutex);
	if (fOwner == self && fCount > 0) {
		if (--fCount == 0) {
			fOwner = -1;
			pthread_cond_signal(&fCondition);
		}
	}
	UnlockInner(&fMutex);
}


thread_id
BLocker::LockingThread() const
{
	LockInner(&fMutex);
	thread_id owner = fCount > 0 ? fOwner : -1;
	UnlockInner(&fMutex);
	return owner;
}


bool
BLocker::IsLocked() const
{
	thread_id self = find_thread(nullptr);
	LockInner(&fMutex);
	bool locked = fCount > 0 && fOwner == self;
	UnlockInner(&fMutex);
	return locked;
}


int32
BLocker::CountLocks() const
{
	LockInner(&fMutex);
	int32 count = fCount;
	UnlockInner(&fMutex);
	return count;
}
