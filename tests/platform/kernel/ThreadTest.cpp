// Threads' life cycle apart from killing: suspended start, results, ids, names, time.

#include <OS.h>

#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>

namespace {

struct Probe {
	std::atomic<thread_id> seenId{0};
	char systemName[16] = {};
	status_t result = 0;
};

status_t
Report(void* data)
{
	Probe* probe = static_cast<Probe*>(data);
	probe->seenId = find_thread(nullptr);
	pthread_getname_np(pthread_self(), probe->systemName, sizeof(probe->systemName));
	return probe->result;
}

TEST(Thread, WaitGivesTheResultAndStartsASuspendedThread)
{
	Watchdog watchdog("wait_for_thread");
	const status_t kResults[] = {0, 42, -1, B_TIMED_OUT, INT32_MAX};
	for (status_t expected : kResults) {
		Probe probe;
		probe.result = expected;
		thread_id thread = spawn_thread(Report, "reporter", B_NORMAL_PRIORITY, &probe);
		ASSERT_GT(thread, 0);
		// Not resumed: wait_for_thread starts it.
		status_t exitValue = 12345;
		ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
		EXPECT_EQ(exitValue, expected);
		EXPECT_EQ(probe.seenId.load(), thread);
		// Gone now.
		EXPECT_EQ(wait_for_thread(thread, &exitValue), B_BAD_THREAD_ID);
		EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
	}
}

// A thread that ended while nobody waited leaves its result for a late wait_for_thread.
TEST(Thread, LateWaitStillGetsTheResult)
{
	Probe probe;
	probe.result = 77;
	thread_id thread = spawn_thread(Report, "finishes alone", B_NORMAL_PRIORITY, &probe);
	ASSERT_EQ(resume_thread(thread), B_OK);
	{
		Watchdog watchdog("thread ends by itself");
		// The name disappears from the registry when the thread has ended and been reaped.
		while (find_thread("finishes alone") == thread)
			sched_yield();
	}
	EXPECT_EQ(kill_thread(thread), B_BAD_THREAD_ID);
	status_t exitValue = 0;
	EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
	EXPECT_EQ(exitValue, 77);
	EXPECT_EQ(wait_for_thread(thread, &exitValue), B_BAD_THREAD_ID);
}

TEST(Thread, ResumeOnlyOnce)
{
	Probe probe;
	thread_id thread = spawn_thread(Report, "resumed twice", B_NORMAL_PRIORITY, &probe);
	ASSERT_EQ(resume_thread(thread), B_OK);
	status_t second = resume_thread(thread);
	// Either still running (already started) or already gone: never a second start.
	EXPECT_EQ(second, B_BAD_THREAD_ID);
	Watchdog watchdog("wait after resume");
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
}

TEST(Thread, BadArguments)
{
	EXPECT_EQ(spawn_thread(nullptr, "no function", B_NORMAL_PRIORITY, nullptr), B_BAD_VALUE);
	const thread_id kBadIds[] = {-1, 0, INT32_MIN, INT32_MAX, 1 << 30};
	for (thread_id id : kBadIds) {
		EXPECT_EQ(resume_thread(id), B_BAD_THREAD_ID) << id;
		EXPECT_EQ(kill_thread(id), B_BAD_THREAD_ID) << id;
		EXPECT_EQ(wait_for_thread(id, nullptr), B_BAD_THREAD_ID) << id;
	}
	EXPECT_EQ(find_thread("no thread has this name"), B_NAME_NOT_FOUND);
	EXPECT_EQ(wait_for_thread(find_thread(nullptr), nullptr), B_NOT_ALLOWED);
}

// Full names up to B_OS_NAME_LENGTH - 1 are kept and found; the system's copy is cut to 15.
TEST(Thread, Names)
{
	struct NameCase {
		const char* given;
		const char* found;
		const char* system;
	};
	const NameCase kNames[] = {
		{"short", "short", "short"},
		{"exactly15chars!", "exactly15chars!", "exactly15chars!"},
		{"a name longer than fifteen", "a name longer than fifteen", "a name longer t"},
		{"0123456789012345678901234567890123456789", "0123456789012345678901234567890",
			"012345678901234"},
		{nullptr, "", ""},
	};
	for (const NameCase& c : kNames) {
		Probe probe;
		thread_id thread = spawn_thread(Report, c.given, B_LOW_PRIORITY, &probe);
		ASSERT_GT(thread, 0);
		EXPECT_EQ(find_thread(c.found), thread) << c.found;
		Watchdog watchdog("named thread");
		ASSERT_EQ(wait_for_thread(thread, nullptr), B_OK);
		EXPECT_STREQ(probe.systemName, c.system);
	}
}

// Threads made elsewhere get an id on first ask, keep it, and lose it when they end.
TEST(Thread, ForeignThreadsGetIdsThatGoWithThem)
{
	thread_id mainId = find_thread(nullptr);
	EXPECT_GT(mainId, 0);
	EXPECT_EQ(find_thread(nullptr), mainId);

	thread_id first = 0;
	thread_id again = 0;
	std::thread([&] {
		first = find_thread(nullptr);
		again = find_thread(nullptr);
	}).join();
	EXPECT_GT(first, 0);
	EXPECT_NE(first, mainId);
	EXPECT_EQ(again, first);
	// Its entry went with it.
	EXPECT_EQ(kill_thread(first), B_BAD_THREAD_ID);
	EXPECT_EQ(wait_for_thread(first, nullptr), B_BAD_THREAD_ID);
}

// Many threads at once, each with its own id, none lost.
TEST(Thread, ManyThreadsHaveDistinctIds)
{
	constexpr int kCount = 64;
	Probe probes[kCount];
	thread_id ids[kCount];
	for (int i = 0; i < kCount; i++) {
		probes[i].result = i;
		ids[i] = spawn_thread(Report, "many", B_NORMAL_PRIORITY, &probes[i]);
		ASSERT_GT(ids[i], 0);
		for (int j = 0; j < i; j++)
			ASSERT_NE(ids[i], ids[j]);
	}
	for (int i = 0; i < kCount; i++)
		ASSERT_EQ(resume_thread(ids[i]), B_OK);
	Watchdog watchdog("many threads");
	for (int i = 0; i < kCount; i++) {
		status_t exitValue = -1;
		ASSERT_EQ(wait_for_thread(ids[i], &exitValue), B_OK);
		EXPECT_EQ(exitValue, i);
		EXPECT_EQ(probes[i].seenId.load(), ids[i]);
	}
}

TEST(Time, SystemTimeIsMonotonicAndSnoozeSleepsAtLeastAsAsked)
{
	bigtime_t before = system_time();
	EXPECT_GT(before, 0);
	const bigtime_t kDurations[] = {-5, 0, 1, 2000};
	for (bigtime_t duration : kDurations) {
		bigtime_t start = system_time();
		EXPECT_EQ(snooze(duration), B_OK);
		bigtime_t end = system_time();
		EXPECT_GE(end, start);
		if (duration > 0) {
			EXPECT_GE(end - start, duration);
		}
	}
}

} // namespace
