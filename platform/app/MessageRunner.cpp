/*
 * Posts copies of one message from a private thread that sleeps on fWake until fDue. The setters
 * change the shared interval, count and due time under fLock and then wake the thread, which
 * rereads them all before deciding whether to wait or post.
 */
#include <MessageRunner.h>

#include <chrono>

BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
	int32 count) :
	fTarget(target),
	fMessage(message != NULL ? *message : BMessage()),
	fInitStatus(message != NULL && interval > 0 && count != 0 ? B_OK : B_BAD_VALUE),
	fInterval(interval),
	fCount(count),
	fDue(0),
	fStop(false)
{
	_Start();
}


BMessageRunner::BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval,
	int32 count) :
	BMessageRunner(target, &message, interval, count)
{
}


BMessageRunner::~BMessageRunner()
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		// Set under the lock, so the loop cannot miss it between testing fStop and starting to
		// wait.
		fStop = true;
	}
	fWake.notify_all();
	if (fThread.joinable())
		fThread.join();
}


status_t
BMessageRunner::SetInterval(bigtime_t interval)
{
	if (fInitStatus != B_OK || interval <= 0)
		return B_BAD_VALUE;
	{
		std::lock_guard<std::mutex> guard(fLock);
		fInterval = interval;
		fDue = system_time() + interval;
	}
	fWake.notify_all();
	return B_OK;
}


status_t
BMessageRunner::SetCount(int32 count)
{
	if (fInitStatus != B_OK)
		return B_BAD_VALUE;
	{
		std::lock_guard<std::mutex> guard(fLock);
		fCount = count;
	}
	fWake.notify_all();
	return B_OK;
}


status_t
BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const
{
	if (fInitStatus != B_OK)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(fLock);
	if (interval != NULL)
		*interval = fInterval;
	if (count != NULL)
		*count = fCount;
	return B_OK;
}


void
BMessageRunner::_Start()
{
	if (fInitStatus != B_OK)
		return;
	fDue = system_time() + fInterval;
	try {
		fThread = std::thread(&BMessageRunner::_Loop, this);
	} catch (const std::system_error&) {
		fInitStatus = B_NO_MORE_THREADS;
	}
}


void
BMessageRunner::_Loop()
{
	std::unique_lock<std::mutex> lock(fLock);
	while (!fStop) {
		if (fCount == 0) {
			fWake.wait(lock);
			continue;
		}
		bigtime_t now = system_time();
		if (now < fDue) {
			// system_time() is the steady clock in microseconds.
			fWake.wait_for(lock, std::chrono::microseconds(fDue - now));
			continue;
		}
		// Counted from now, not from the old due time, so a late wakeup causes no burst: due at
		// 1000, woken at 1300 with interval 500, the next is due at 1800.
		fDue = now + fInterval;
		// A negative count is never decremented, so it never reaches 0.
		if (fCount > 0)
			fCount--;
		lock.unlock();
		fTarget.SendMessage(&fMessage);
		lock.lock();
	}
}
