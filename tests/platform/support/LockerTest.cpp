// BLocker between real threads: recursion, ownership, time-outs, mutual exclusion.

#include <Locker.h>
#include <OS.h>

#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(BLocker, RecursiveForTheOwner)
{
	BLocker locker("recursive");
	EXPECT_EQ(locker.InitCheck(), B_OK);
	EXPECT_FALSE(locker.IsLocked());
	EXPECT_EQ(locker.LockingThread(), -1);
	EXPECT_EQ(locker.CountLocks(), 0);
	// Each Lock by the owner goes one level deeper and needs an Unlock of its own.
	for (int32 i = 1; i <= 3; i++) {
		ASSERT_TRUE(locker.Lock());
		EXPECT_EQ(locker.CountLocks(), i);
	}
	EXPECT_EQ(locker.LockWithTimeout(0), B_OK); // the owner never waits
	EXPECT_EQ(locker.CountLocks(), 4);
	EXPECT_TRUE(locker.IsLocked());
	EXPECT_EQ(locker.LockingThread(), find_thread(nullptr));
	// Four levels are held here, so only the fourth Unlock, which brings the count to 0, frees the
	// lock.
	for (int32 i = 3; i >= 0; i--) {
		locker.Unlock();
		EXPECT_EQ(locker.CountLocks(), i);
	}
	EXPECT_FALSE(locker.IsLocked());
	locker.Unlock(); // one too many: nothing happens
	EXPECT_EQ(locker.CountLocks(), 0);
	// Shows that the surplus Unlock did not upset the count: the lock can still be taken and given
	// back.
	EXPECT_TRUE(locker.Lock());
	locker.Unlock();
}

TEST(BLocker, OthersWaitOrTimeOut)
{
	BLocker locker;
	ASSERT_TRUE(locker.Lock());
	thread_id self = find_thread(nullptr);

	// Both start as B_ERROR, so a result that was never assigned cannot pass for a time-out.
	status_t tryNow = B_ERROR;
	status_t tryBriefly = B_ERROR;
	bool othersSeeLocked = true;
	thread_id othersSeeOwner = -1;
	// The thread is joined at once, so the plain locals it writes can be read afterwards without
	// further protection.
	std::thread([&] {
		tryNow = locker.LockWithTimeout(0);
		// Time-outs are in microseconds: this one is 2 milliseconds, and the one further down is a
		// minute.
		tryBriefly = locker.LockWithTimeout(2000);
		othersSeeLocked = locker.IsLocked();
		othersSeeOwner = locker.LockingThread();
		locker.Unlock(); // not the owner: nothing happens
	}).join();
	EXPECT_EQ(tryNow, B_TIMED_OUT);
	EXPECT_EQ(tryBriefly, B_TIMED_OUT);
	EXPECT_FALSE(othersSeeLocked); // IsLocked asks about the calling thread
	EXPECT_EQ(othersSeeOwner, self);
	// The count is still 1, so the Unlock from the other thread took nothing from the owner.
	EXPECT_EQ(locker.CountLocks(), 1);

	// A waiter with a long time-out gets the lock once it is given up.
	status_t waited = B_ERROR;
	thread_id waiterOwner = -1;
	// Atomic because this thread reads it while the waiter runs; waited and waiterOwner are read
	// only after the join. It tells that the waiter is running, not that it already waits.
	std::atomic<bool> started{false};
	std::thread waiter([&] {
		started = true;
		waited = locker.LockWithTimeout(60 * 1000000LL);
		waiterOwner = locker.LockingThread();
		locker.Unlock();
	});
	{
		Watchdog watchdog("waiter starts");
		while (!started)
			std::this_thread::yield();
	}
	// This thread has held the lock since the start of the test, so the waiter cannot succeed
	// before this point.
	locker.Unlock();
	{
		Watchdog watchdog("waiter gets the lock");
		waiter.join();
	}
	EXPECT_EQ(waited, B_OK);
	EXPECT_GT(waiterOwner, 0);
	EXPECT_NE(waiterOwner, self);
	EXPECT_EQ(locker.CountLocks(), 0);
}

TEST(BLocker, MutualExclusion)
{
	BLocker locker;
	long counter = 0; // deliberately not atomic: the lock alone protects it
	// Changed only under the lock. A second thread inside at the same time could raise it to 2,
	// and maxInside would keep that value.
	int insideAtOnce = 0;
	int maxInside = 0;
	constexpr int kThreads = 8;
	constexpr int kRounds = 5000;
	Watchdog watchdog("threads contend for one lock");
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		// t is captured by value, because the loop goes on changing it while the threads run.
		threads.emplace_back([&, t] {
			for (int i = 0; i < kRounds; i++) {
				// Half of the threads wait without limit and half with a short time-out, so both
				// kinds of waiter compete for the same lock.
				if (t % 2 == 0) {
					BAutolock hold(locker);
					ASSERT_TRUE(hold.IsLocked());
					// Nested, as a handler calling a locked helper does.
					BAutolock again(&locker);
					insideAtOnce++;
					maxInside = std::max(maxInside, insideAtOnce);
					counter++;
					insideAtOnce--;
				} else {
					// Running out of time is normal under this contention, so the thread tries
					// again until it owns the lock.
					while (locker.LockWithTimeout(100) != B_OK) {
					}
					insideAtOnce++;
					maxInside = std::max(maxInside, insideAtOnce);
					counter++;
					insideAtOnce--;
					locker.Unlock();
				}
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	// Eight threads with 5000 rounds make 40000; an update lost to a race would leave the counter
	// lower.
	EXPECT_EQ(counter, long(kThreads) * kRounds);
	EXPECT_EQ(maxInside, 1);
	EXPECT_EQ(locker.CountLocks(), 0);
}

TEST(BAutolock, ReleasesEarlyAndAtTheEnd)
{
	BLocker locker;
	{
		BAutolock hold(locker);
		EXPECT_TRUE(hold.IsLocked());
		EXPECT_EQ(locker.CountLocks(), 1);
		hold.Unlock();
		EXPECT_FALSE(hold.IsLocked());
		EXPECT_EQ(locker.CountLocks(), 0);
		hold.Unlock(); // twice: still balanced
		EXPECT_EQ(locker.CountLocks(), 0);
	}
	EXPECT_EQ(locker.CountLocks(), 0);
	{
		BAutolock hold(&locker);
		EXPECT_EQ(locker.CountLocks(), 1);
	}
	EXPECT_EQ(locker.CountLocks(), 0);
	// Without a locker the guard holds nothing, and its destructor must cope with that at the end
	// of the test.
	BAutolock none(static_cast<BLocker*>(nullptr));
	EXPECT_FALSE(none.IsLocked());
}

} // namespace
