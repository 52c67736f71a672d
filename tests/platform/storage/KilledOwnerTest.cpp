// A thread that is being killed may still leave a scope normally before it reaches its next
// wait; the destructors of the objects it leaves then close descriptors with the kill pending.
// That must neither end the process nor leave the descriptor open. The victim holds
// cancellation off until the kill is surely pending, then lets the object go.

#include <Directory.h>
#include <File.h>

#include "TempDir.h"
#include "../kernel/Watchdog.h"

#include <gtest/gtest.h>

#include <OS.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

struct Victim {
	// Builds an object, calls the function it is given (which lets the kill act from then on)
	// and lets the object go out of scope.
	std::function<void(const std::function<void()>&)> makeAndDrop;
	std::atomic<bool> ready{false};
	std::atomic<bool> killPending{false};
	std::atomic<bool> dropped{false};
	pthread_t handle{};
};

status_t
VictimMain(void* data)
{
	Victim* victim = static_cast<Victim*>(data);
	pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
	victim->handle = pthread_self();
	victim->ready = true;
	while (!victim->killPending)
		sched_yield();
	victim->makeAndDrop([] { pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr); });
	victim->dropped = true;
	// The kill takes effect here at the latest.
	for (;;)
		snooze(1000);
	return B_OK;
}

int
OpenDescriptors()
{
	int count = 0;
	for (int fd = 0; fd < 1024; fd++) {
		if (fcntl(fd, F_GETFD) != -1)
			count++;
	}
	return count;
}

TEST(KilledOwnerTest, DestructorsCloseWithAKillPending)
{
	TempDir dir;
	std::string file = dir / "f";
	close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));

	struct Case {
		const char* what;
		std::function<void(const std::function<void()>&)> makeAndDrop;
	};
	using Enable = const std::function<void()>&;
	const Case cases[] = {
		{"BFile",
			[&](Enable enable) {
				BFile f(file.c_str(), B_READ_ONLY);
				enable();
			}},
		{"BNode",
			[&](Enable enable) {
				BNode n(file.c_str());
				enable();
			}},
		{"BDirectory",
			[&](Enable enable) {
				BDirectory d(dir.Path().c_str());
				enable();
			}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Watchdog watchdog(c.what);
		int before = OpenDescriptors();
		Victim victim;
		victim.makeAndDrop = c.makeAndDrop;
		thread_id thread = spawn_thread(VictimMain, "victim", B_NORMAL_PRIORITY, &victim);
		ASSERT_GE(thread, 0);
		ASSERT_EQ(resume_thread(thread), B_OK);
		while (!victim.ready)
			sched_yield();
		// The kill is made pending directly, so it is known to be there before the victim
		// goes on; kill_thread then collects the thread.
		ASSERT_EQ(pthread_cancel(victim.handle), 0);
		victim.killPending = true;
		EXPECT_EQ(kill_thread(thread), B_OK);
		EXPECT_TRUE(victim.dropped);
		EXPECT_EQ(OpenDescriptors(), before);
	}
}

} // namespace
