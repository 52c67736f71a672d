// kill_thread against a victim that waits where the program's threads wait: a read on a pipe
// and on a pseudo-terminal, a poll, snooze, a BLocker held by the killer itself. For each: the
// call returns (a watchdog turns a hang into a failure), the victim's stack was unwound, and
// once kill_thread has returned the victim touches nothing: the bytes or the lock it waited for
// are still there for others, and memory it would have written after its wait stays as it is.

#include <Locker.h>
#include <OS.h>

#include "PtyPair.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// What the victim and the test share. The test owns it and outlives the victim.
struct Env {
	int readFd = -1;
	int writeFd = -1;
	PtyPair pty;
	BLocker locker{"victim's lock"};

	std::atomic<pid_t> tid{0};
	std::atomic<bool> unwound{false};
	std::atomic<bool> returned{false};
	// Written by the victim only if its wait ever returned.
	std::atomic<int>* afterWait = nullptr;

	~Env()
	{
		if (readFd >= 0)
			close(readFd);
		if (writeFd >= 0 && writeFd != readFd)
			close(writeFd);
	}
};

struct UnwindMarker {
	Env* env;
	~UnwindMarker() { env->unwound = true; }
};

void
MakePipe(Env& env)
{
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	env.readFd = fds[0];
	env.writeFd = fds[1];
}

// readFd is the terminal side (as a serial port would be, in raw mode), writeFd the controlling
// side: copies of the fixture pair's descriptors, which the pair closes in its turn.
void
MakePty(Env& env)
{
	ASSERT_TRUE(env.pty.Open()) << env.pty.Error();
	env.readFd = dup(env.pty.Slave());
	env.writeFd = dup(env.pty.Master());
	ASSERT_GE(env.readFd, 0);
	ASSERT_GE(env.writeFd, 0);
}

void
TakeLock(Env& env)
{
	ASSERT_TRUE(env.locker.Lock());
}

void
NoSetup(Env&)
{
}

void
BlockInRead(Env& env)
{
	char c;
	(void)!read(env.readFd, &c, 1);
}

void
BlockInPoll(Env& env)
{
	pollfd descriptor{env.readFd, POLLIN, 0};
	poll(&descriptor, 1, -1);
}

void
BlockInSnooze(Env&)
{
	snooze(3600LL * 1000000);
}

void
BlockInLock(Env& env)
{
	if (env.locker.Lock())
		env.locker.Unlock();
}

void
BlockInLockWithTimeout(Env& env)
{
	if (env.locker.LockWithTimeout(3600LL * 1000000) == B_OK)
		env.locker.Unlock();
}

// The byte the victim waited for must still be there: nobody read it.
void
ByteIsStillThere(Env& env)
{
	ASSERT_EQ(write(env.writeFd, "k", 1), 1);
	pollfd descriptor{env.readFd, POLLIN, 0};
	ASSERT_EQ(poll(&descriptor, 1, 5000), 1);
	char c = 0;
	ASSERT_EQ(read(env.readFd, &c, 1), 1);
	EXPECT_EQ(c, 'k');
}

// The killer still holds its lock, exactly once; released, anyone may take it.
void
LockIsUsable(Env& env)
{
	EXPECT_EQ(env.locker.CountLocks(), 1);
	EXPECT_EQ(env.locker.LockingThread(), find_thread(nullptr));
	env.locker.Unlock();
	EXPECT_EQ(env.locker.CountLocks(), 0);
	status_t other = B_ERROR;
	std::thread([&] {
		other = env.locker.LockWithTimeout(5000000);
		if (other == B_OK)
			env.locker.Unlock();
	}).join();
	EXPECT_EQ(other, B_OK);
	EXPECT_TRUE(env.locker.Lock());
	env.locker.Unlock();
}

void
NothingToCheck(Env&)
{
}

status_t
Victim(void* data)
{
	Env* env = static_cast<Env*>(data);
	UnwindMarker marker{env};
	env->tid = static_cast<pid_t>(syscall(SYS_gettid));
	return 0;
}

struct Case {
	const char* name;
	void (*setup)(Env&);
	void (*block)(Env&);
	void (*check)(Env&);
};

const Case kCases[] = {
	{"read on a pipe", MakePipe, BlockInRead, ByteIsStillThere},
	{"read on a pty", MakePty, BlockInRead, ByteIsStillThere},
	{"poll on a pty", MakePty, BlockInPoll, ByteIsStillThere},
	{"snooze", NoSetup, BlockInSnooze, NothingToCheck},
	{"Lock held by the killer", TakeLock, BlockInLock, LockIsUsable},
	{"LockWithTimeout held by the killer", TakeLock, BlockInLockWithTimeout, LockIsUsable},
};

struct VictimRun {
	Env* env;
	void (*block)(Env&);
};

status_t
BlockingVictim(void* data)
{
	VictimRun* run = static_cast<VictimRun*>(data);
	Env* env = run->env;
	UnwindMarker marker{env};
	env->tid = static_cast<pid_t>(syscall(SYS_gettid));
	run->block(*env);
	env->afterWait->store(1);
	env->returned = true;
	return 9;
}

// True once the thread sleeps in the kernel (state S in its stat line).
bool
IsSleeping(pid_t tid)
{
	char path[64];
	std::snprintf(path, sizeof(path), "/proc/self/task/%d/stat", static_cast<int>(tid));
	FILE* file = std::fopen(path, "r");
	if (file == nullptr)
		return false;
	char line[512] = {};
	bool sleeping = false;
	if (std::fgets(line, sizeof(line), file) != nullptr) {
		const char* end = std::strrchr(line, ')');
		sleeping = end != nullptr && end[1] == ' ' && end[2] == 'S';
	}
	std::fclose(file);
	return sleeping;
}

class KillThread : public testing::TestWithParam<Case> {};

TEST_P(KillThread, StopsTheVictimWhereItWaits)
{
	const Case& c = GetParam();
	auto env = std::make_unique<Env>();
	ASSERT_NO_FATAL_FAILURE(c.setup(*env));
	auto afterWait = std::make_unique<std::atomic<int>>(0);
	env->afterWait = afterWait.get();
	VictimRun run{env.get(), c.block};

	thread_id victim = spawn_thread(BlockingVictim, "victim", B_NORMAL_PRIORITY, &run);
	ASSERT_GT(victim, 0);
	ASSERT_EQ(resume_thread(victim), B_OK);
	{
		Watchdog watchdog(std::string("victim blocks: ") + c.name);
		while (env->tid == 0 || !IsSleeping(env->tid))
			sched_yield();
	}

	{
		Watchdog watchdog(std::string("kill_thread: ") + c.name);
		ASSERT_EQ(kill_thread(victim), B_OK);
	}
	// Unwound before kill_thread returned, and never got past its wait.
	EXPECT_TRUE(env->unwound);
	EXPECT_FALSE(env->returned);
	EXPECT_EQ(afterWait->load(), 0);

	// Whatever it waited for comes now; the victim must not be there to take it.
	afterWait->store(5);
	{
		Watchdog watchdog(std::string("after the kill: ") + c.name);
		c.check(*env);
	}
	EXPECT_EQ(afterWait->load(), 5);
	EXPECT_FALSE(env->returned);

	status_t exitValue = 12345;
	EXPECT_EQ(wait_for_thread(victim, &exitValue), B_INTERRUPTED);
	EXPECT_EQ(exitValue, 12345);
	EXPECT_EQ(find_thread("victim"), B_NAME_NOT_FOUND);
	EXPECT_EQ(kill_thread(victim), B_BAD_THREAD_ID);
}

INSTANTIATE_TEST_SUITE_P(Waits, KillThread, testing::ValuesIn(kCases),
	[](const testing::TestParamInfo<Case>& info) {
		std::string name;
		for (const char* p = info.param.name; *p != '\0'; p++)
			name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
		return name;
	});

status_t
HoldsTheLockWhileReading(void* data)
{
	Env* env = static_cast<Env*>(data);
	UnwindMarker marker{env};
	BAutolock hold(env->locker);
	env->tid = static_cast<pid_t>(syscall(SYS_gettid));
	BlockInPoll(*env);
	env->returned = true;
	return 0;
}

// A victim killed while it holds a BLocker through BAutolock gives the lock back as its stack
// unwinds.
TEST(KillThreadMore, HeldLockIsReleasedByTheUnwinding)
{
	Env env;
	ASSERT_NO_FATAL_FAILURE(MakePty(env));
	thread_id victim = spawn_thread(HoldsTheLockWhileReading, "holder", B_NORMAL_PRIORITY, &env);
	ASSERT_EQ(resume_thread(victim), B_OK);
	{
		Watchdog watchdog("holder blocks");
		while (env.tid == 0 || !IsSleeping(env.tid))
			sched_yield();
	}
	EXPECT_EQ(env.locker.LockingThread(), victim);
	EXPECT_EQ(env.locker.LockWithTimeout(0), B_TIMED_OUT);
	{
		Watchdog watchdog("kill the holder");
		EXPECT_EQ(kill_thread(victim), B_OK);
	}
	EXPECT_TRUE(env.unwound);
	EXPECT_FALSE(env.returned);
	EXPECT_EQ(env.locker.CountLocks(), 0);
	EXPECT_EQ(env.locker.LockingThread(), -1);
	EXPECT_EQ(env.locker.LockWithTimeout(0), B_OK);
	env.locker.Unlock();
}

// A suspended thread that is killed never runs its function.
TEST(KillThreadMore, SuspendedThreadNeverRuns)
{
	Env env;
	thread_id thread = spawn_thread(Victim, "never resumed", B_NORMAL_PRIORITY, &env);
	ASSERT_GT(thread, 0);
	{
		Watchdog watchdog("kill a suspended thread");
		EXPECT_EQ(kill_thread(thread), B_OK);
	}
	EXPECT_EQ(env.tid.load(), 0);
	EXPECT_FALSE(env.unwound);
	EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_INTERRUPTED);
}

// A waiter that is killed must not take the wake-up meant for the next one with it. The unlock
// and the kill come right after each other, so the wake-up may reach either waiter; whichever
// way it goes, the other waiter must end up with the lock.
TEST(KillThreadMore, OtherWaitersStillGetTheLock)
{
	for (int round = 0; round < 20; round++) {
		auto env = std::make_unique<Env>();
		auto afterWait = std::make_unique<std::atomic<int>>(0);
		env->afterWait = afterWait.get();
		ASSERT_TRUE(env->locker.Lock());

		VictimRun run{env.get(), BlockInLock};
		thread_id victim = spawn_thread(BlockingVictim, "killed waiter", B_NORMAL_PRIORITY, &run);
		ASSERT_EQ(resume_thread(victim), B_OK);

		std::atomic<pid_t> otherTid{0};
		std::atomic<bool> otherGotIt{false};
		std::thread other([&] {
			otherTid = static_cast<pid_t>(syscall(SYS_gettid));
			if (env->locker.Lock()) {
				otherGotIt = true;
				env->locker.Unlock();
			}
		});
		{
			Watchdog watchdog("both waiters block");
			while (
				env->tid == 0 || !IsSleeping(env->tid) || otherTid == 0 || !IsSleeping(otherTid)) {
				sched_yield();
			}
		}
		Watchdog watchdog("unlock, then kill one waiter");
		env->locker.Unlock();
		status_t killed = kill_thread(victim);
		other.join();
		// B_BAD_THREAD_ID when the victim had already got the lock, given it back and ended.
		EXPECT_TRUE(killed == B_OK || killed == B_BAD_THREAD_ID) << killed;
		EXPECT_TRUE(otherGotIt);
		EXPECT_EQ(env->locker.CountLocks(), 0);
	}
}

// Several threads kill and wait for the same victim at once: all return, exactly as documented.
TEST(KillThreadMore, ConcurrentKillersAndWaiter)
{
	for (int round = 0; round < 20; round++) {
		auto env = std::make_unique<Env>();
		ASSERT_NO_FATAL_FAILURE(MakePipe(*env));
		auto afterWait = std::make_unique<std::atomic<int>>(0);
		env->afterWait = afterWait.get();
		VictimRun run{env.get(), BlockInRead};
		thread_id victim = spawn_thread(BlockingVictim, "shared victim", B_NORMAL_PRIORITY, &run);
		ASSERT_EQ(resume_thread(victim), B_OK);

		Watchdog watchdog("concurrent kill_thread and wait_for_thread");
		status_t kills[3] = {B_ERROR, B_ERROR, B_ERROR};
		status_t waited = B_ERROR;
		std::thread killers[3];
		for (int i = 0; i < 3; i++)
			killers[i] = std::thread([&, i] { kills[i] = kill_thread(victim); });
		std::thread waiter([&] { waited = wait_for_thread(victim, nullptr); });
		for (std::thread& killer : killers)
			killer.join();
		waiter.join();

		EXPECT_TRUE(env->unwound || env->tid == 0);
		EXPECT_FALSE(env->returned);
		EXPECT_EQ(afterWait->load(), 0);
		int succeeded = 0;
		for (status_t kill : kills) {
			EXPECT_TRUE(kill == B_OK || kill == B_BAD_THREAD_ID) << kill;
			succeeded += kill == B_OK;
		}
		EXPECT_GE(succeeded, 1);
		// The waiter either saw the kill happen or came after it and found its outcome.
		EXPECT_EQ(waited, B_INTERRUPTED);
	}
}

status_t
KillsItself(void* data)
{
	Env* env = static_cast<Env*>(data);
	UnwindMarker marker{env};
	kill_thread(find_thread(nullptr));
	env->returned = true;
	return 1;
}

TEST(KillThreadMore, KillingItselfUnwindsAndEnds)
{
	Env env;
	thread_id thread = spawn_thread(KillsItself, "suicide", B_NORMAL_PRIORITY, &env);
	ASSERT_EQ(resume_thread(thread), B_OK);
	Watchdog watchdog("wait for a thread that killed itself");
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_INTERRUPTED);
	EXPECT_TRUE(env.unwound);
	EXPECT_FALSE(env.returned);
}

// A thread made elsewhere (main here) is not ours to kill or to join.
TEST(KillThreadMore, ForeignThreadIsRefused)
{
	thread_id self = find_thread(nullptr);
	status_t killed = B_ERROR;
	status_t waited = B_ERROR;
	std::thread([&] {
		killed = kill_thread(self);
		waited = wait_for_thread(self, nullptr);
	}).join();
	EXPECT_EQ(killed, B_NOT_ALLOWED);
	EXPECT_EQ(waited, B_NOT_ALLOWED);
}

} // namespace
