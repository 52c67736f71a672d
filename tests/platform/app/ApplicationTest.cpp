// BApplication: the order of the start-up hooks, quitting, messages from other threads and other
// loopers on the application thread, the event-loop factory, and the app_info of the process.
// The process's own command line is checked through a helper program started with arguments.

#include "AppTestSupport.h"

#include <AppTesting.h>
#include <Application.h>
#include <EventLoop.h>
#include <Message.h>
#include <Messenger.h>
#include <Path.h>
#include <Roster.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds real BApplication objects in the test process, lets their hooks record what they saw, and
// compares that record with the expected sequence. The usual path is an Arguments object that sets
// the command line, then a HookApp whose switches are set before run() enters the loop, and checks
// once the loop has returned. The current application, the test arguments and the loop factory are
// shared by the whole process, so they have to be put back before the next test starts. The last
// test instead starts a helper process and compares its printed output and exit status.
extern char** environ;

namespace {

const char* kSignature = "application/x-vnd.kelpvane-test";

// Records the hooks it sees, in order.
class HookApp : public BApplication {
public:
	HookApp() : BApplication(kSignature) {}

	void ArgvReceived(int32 argc, char** argv) override
	{
		// Starts at index 1, so the program name is left out: {"prog", "--put", "foo.fx"} is
		// recorded as "argv --put foo.fx".
		std::string event = "argv";
		for (int32 i = 1; i < argc; i++)
			event += std::string(" ") + argv[i];
		events.push_back(event);
		argvLocked = IsLocked();
		if (argc > 1 && strcmp(argv[1], "--quit-now") == 0)
			PostMessage(B_QUIT_REQUESTED, this, NULL);
		// The hook's array must end with a null pointer after the last argument, as the one given
		// to main() does.
		argvTerminated = argv[argc] == NULL;
	}

	void ReadyToRun() override
	{
		events.push_back("ready");
		readyLocked = IsLocked();
		if (quitInReady)
			PostMessage(B_QUIT_REQUESTED, this, NULL);
	}

	bool QuitRequested() override
	{
		events.push_back("quit?");
		// The old value is compared and then lowered. With refusals at 1 the first request sees 1
		// and is refused, and the second sees 0 and is granted.
		return refusals-- <= 0;
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'work') {
			int32 sequence = -1;
			message->FindInt32("seq", &sequence);
			// The number is compared with the count of work messages so far, and the count rises
			// even on a mismatch. One lost message therefore marks the ones after it as out of
			// order too.
			if (sequence != nextSequence)
				outOfOrder++;
			nextSequence++;
			if (find_thread(NULL) != mainThread)
				wrongThread++;
			return;
		}
		BApplication::MessageReceived(message);
	}

	// These members have no lock: the hooks write them on the thread that runs the loop, and the
	// tests set them before run() and read them after it returns.
	std::vector<std::string> events;
	bool argvLocked = false;
	bool readyLocked = false;
	bool argvTerminated = false;
	// On by default so that the loop ends by itself. A test that posts its own quit request must
	// clear it, or an extra request would be in the queue.
	bool quitInReady = true;
	int refusals = 0;
	int32 nextSequence = 0;
	int outOfOrder = 0;
	int wrongThread = 0;
	// Taken at construction, so the object has to be created on the thread that later calls run().
	thread_id mainThread = find_thread(NULL);
};

// Sets the arguments the next application sees, and restores the process's own afterwards.
class Arguments {
public:
	Arguments(std::vector<const char*> argv)
	{
		// EXPECT rather than ASSERT, because a fatal assertion returns from its function and
		// cannot be used in a constructor.
		EXPECT_EQ(BPrivate::SetArgumentsForTesting(static_cast<int32>(argv.size()), argv.data()),
			B_OK);
	}
	~Arguments() { BPrivate::SetArgumentsForTesting(0, NULL); }
};

thread_id
run(BApplication& app)
{
	Watchdog watchdog("BApplication::Run");
	return app.Run();
}

} // namespace

TEST(ApplicationTest, HookOrderWithAndWithoutArguments)
{
	struct Case {
		const char* label;
		std::vector<const char*> argv;
		std::vector<std::string> events;
	};
	const Case cases[] = {
		{"no arguments", {"prog"}, {"ready", "quit?"}},
		{"arguments", {"prog", "--put", "foo.fx"}, {"argv --put foo.fx", "ready", "quit?"}},
		// A quit request posted in ArgvReceived still lets ReadyToRun run first.
		{"quit in ArgvReceived", {"prog", "--quit-now"}, {"argv --quit-now", "ready", "quit?"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		Arguments arguments(c.argv);
		HookApp app;
		ASSERT_EQ(app.InitCheck(), B_OK);
		EXPECT_EQ(be_app, &app);
		// With "--quit-now" the request already comes from ArgvReceived. A second one from
		// ReadyToRun is suppressed, so exactly one "quit?" is expected.
		app.quitInReady = c.argv.size() < 2 || strcmp(c.argv[1], "--quit-now") != 0;
		EXPECT_EQ(run(app), find_thread(NULL));
		EXPECT_EQ(app.events, c.events);
		EXPECT_TRUE(app.readyLocked);
		if (c.argv.size() > 1) {
			EXPECT_TRUE(app.argvLocked);
			EXPECT_TRUE(app.argvTerminated);
		}
	}
	// The application of each case is destroyed at the end of its iteration, and the last one must
	// have cleared the global pointer.
	EXPECT_EQ(be_app, nullptr);
}

TEST(ApplicationTest, RefusedQuitKeepsTheLoopRunning)
{
	Arguments arguments({"prog"});
	HookApp app;
	app.quitInReady = false;
	app.refusals = 1;
	// Both requests come from another thread through a messenger. The first is refused and the
	// second granted, which gives two "quit?" entries.
	std::thread other([] {
		BMessenger application(be_app_messenger);
		EXPECT_EQ(application.SendMessage(B_QUIT_REQUESTED), B_OK);
		EXPECT_EQ(application.SendMessage(B_QUIT_REQUESTED), B_OK);
	});
	EXPECT_EQ(run(app), find_thread(NULL));
	other.join();
	EXPECT_EQ(app.events, (std::vector<std::string>{"ready", "quit?", "quit?"}));
}

TEST(ApplicationTest, ArgvReceivedMessageCallsTheHook)
{
	Arguments arguments({"prog"});
	HookApp app;
	app.quitInReady = false;
	BMessage message(B_ARGV_RECEIVED);
	message.AddInt32("argc", 3);
	message.AddString("argv", "prog");
	message.AddString("argv", "--get");
	message.AddString("argv", "/rom0/bar");
	// Posted before the loop runs, yet "ready" is expected first: the start-up hooks come before
	// any queued message.
	ASSERT_EQ(app.PostMessage(&message), B_OK);
	// Without "argv" strings there is nothing to hand on.
	ASSERT_EQ(app.PostMessage(B_ARGV_RECEIVED), B_OK);
	ASSERT_EQ(app.PostMessage(B_QUIT_REQUESTED), B_OK);
	EXPECT_EQ(run(app), find_thread(NULL));
	EXPECT_EQ(app.events, (std::vector<std::string>{"ready", "argv --get /rom0/bar", "quit?"}));
}

TEST(ApplicationTest, TestArgumentsAreChecked)
{
	const char* withNull[] = {"prog", NULL};
	EXPECT_EQ(BPrivate::SetArgumentsForTesting(-1, NULL), B_BAD_VALUE);
	EXPECT_EQ(BPrivate::SetArgumentsForTesting(1, NULL), B_BAD_VALUE);
	EXPECT_EQ(BPrivate::SetArgumentsForTesting(2, withNull), B_BAD_VALUE);
	EXPECT_EQ(BPrivate::SetArgumentsForTesting(0, NULL), B_OK);
}

TEST(ApplicationTest, MessagesFromOtherThreadsAndBoundLoopersRunOnTheApplicationThread)
{
	Arguments arguments({"prog"});
	HookApp app;
	app.quitInReady = false;
	// Allocated with new because Quit() at the end of the test deletes it.
	BoundRecordingLooper* window = new BoundRecordingLooper("window");
	const int kMessages = 2000;
	std::thread worker([&] {
		for (int i = 0; i < kMessages; i++) {
			BMessage message('work');
			message.AddInt32("seq", i);
			message.AddInt32("sender", 0);
			ASSERT_EQ(be_app->PostMessage(&message), B_OK);
			ASSERT_EQ(window->PostMessage(&message), B_OK);
		}
		// Posted after all the work, so it is handled after it.
		be_app->PostMessage(B_QUIT_REQUESTED);
	});
	EXPECT_EQ(run(app), find_thread(NULL));
	worker.join();
	EXPECT_EQ(app.nextSequence, kMessages);
	EXPECT_EQ(app.outOfOrder, 0);
	EXPECT_EQ(app.wrongThread, 0);
	// The window's messages went through the same loop, on the same thread; those posted after
	// the quit was seen may still wait.
	BPrivate::DispatchApplicationLoopers();
	// The worker has been joined and the queue drained, so all 2000 messages must be here, without
	// any waiting.
	const std::vector<Delivery> deliveries = window->Deliveries();
	ASSERT_EQ(deliveries.size(), static_cast<size_t>(kMessages));
	for (int i = 0; i < kMessages; i++) {
		ASSERT_EQ(deliveries[i].sequence, i);
		ASSERT_EQ(deliveries[i].thread, find_thread(NULL));
	}
	EXPECT_EQ(window->Thread(), find_thread(NULL));
	ASSERT_TRUE(window->Lock());
	window->Quit();
}

namespace {

// A loop as a toolkit would provide it: counts what the kit asks of it.
class CountingLoop : public BPrivate::EventLoop {
public:
	void Wake() override
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fWakes++;
		fWoken = true;
		fCondition.notify_one();
	}
	void Run() override
	{
		std::unique_lock<std::mutex> guard(fMutex);
		for (;;) {
			// Cleared before the drain, not after it. A Wake() that comes during the drain then
			// leaves the flag set and the wait below returns at once; clearing it later would lose
			// that wake and leave its message waiting.
			fWoken = false;
			// Released during the drain because Wake() and Quit() take the same mutex. A handler
			// that posts or quits on this thread would otherwise block on itself.
			guard.unlock();
			BPrivate::DispatchApplicationLoopers();
			guard.lock();
			fCondition.wait(guard, [this] { return fWoken || fQuit; });
			if (fQuit)
				return;
		}
	}
	void Quit() override
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fQuit = true;
		fCondition.notify_one();
	}

	// Static, because the test never holds a pointer to the loop and reads the wake count after
	// the loop is gone.
	static std::atomic<int> sMade;
	static std::atomic<int> sWakes;
	~CountingLoop() override { sWakes = fWakes; }

private:
	std::mutex fMutex;
	std::condition_variable fCondition;
	int fWakes = 0;
	bool fWoken = false;
	bool fQuit = false;
};

std::atomic<int> CountingLoop::sMade{0};
std::atomic<int> CountingLoop::sWakes{0};

BPrivate::EventLoop*
make_counting_loop()
{
	CountingLoop::sMade++;
	return new CountingLoop;
}

BPrivate::EventLoop*
make_no_loop()
{
	return NULL;
}

} // namespace

TEST(ApplicationTest, UsesTheInstalledLoopFactory)
{
	Arguments arguments({"prog"});
	BPrivate::SetEventLoopFactory(make_counting_loop);
	{
		HookApp app;
		// The factory has to be asked once while the application is constructed, not first in
		// Run().
		EXPECT_EQ(CountingLoop::sMade.load(), 1);
		app.quitInReady = false;
		std::thread other([] { be_app->PostMessage(B_QUIT_REQUESTED); });
		EXPECT_EQ(run(app), find_thread(NULL));
		other.join();
		EXPECT_EQ(app.events, (std::vector<std::string>{"ready", "quit?"}));
	}
	// The count is published by the loop's destructor, so this is read after the block that
	// destroys the application.
	EXPECT_GE(CountingLoop::sWakes.load(), 1);

	// A factory that makes nothing leaves the plain loop.
	BPrivate::SetEventLoopFactory(make_no_loop);
	{
		HookApp app;
		EXPECT_EQ(run(app), find_thread(NULL));
		EXPECT_EQ(app.events, (std::vector<std::string>{"ready", "quit?"}));
	}
	// The factory is global; without this reset, later applications in the process would still use
	// make_no_loop.
	BPrivate::SetEventLoopFactory(NULL);
}

TEST(ApplicationTest, OnlyOneApplicationWithAValidSignature)
{
	Arguments arguments({"prog"});
	status_t status = B_OK;
	BApplication nameless(NULL, &status);
	EXPECT_EQ(status, B_BAD_VALUE);
	EXPECT_EQ(nameless.Run(), B_BAD_VALUE);
	// A failed construction must not claim the global pointer, or the valid application below
	// could not be created.
	EXPECT_EQ(be_app, nullptr);
	std::string tooLong(B_MIME_TYPE_LENGTH, 'x');
	BApplication longName(tooLong.c_str(), &status);
	EXPECT_EQ(status, B_BAD_VALUE);

	BApplication first(kSignature);
	ASSERT_EQ(first.InitCheck(), B_OK);
	BApplication second(kSignature, &status);
	EXPECT_EQ(status, B_ALREADY_RUNNING);
	// The rejected second object leaves the first one in place as the current application.
	EXPECT_EQ(be_app, &first);
	EXPECT_STREQ(first.Signature(), kSignature);
}

TEST(ApplicationTest, AppInfoNamesThisExecutableByItsFullPath)
{
	Arguments arguments({"prog"});
	BApplication app(kSignature);
	EXPECT_EQ(app.GetAppInfo(NULL), B_BAD_VALUE);
	app_info info;
	ASSERT_EQ(app.GetAppInfo(&info), B_OK);
	EXPECT_STREQ(info.signature, kSignature);
	EXPECT_EQ(info.team, static_cast<team_id>(getpid()));
	EXPECT_EQ(info.thread, find_thread(NULL));

	BPath path(&info.ref);
	ASSERT_EQ(path.InitCheck(), B_OK);
	ASSERT_NE(path.Path(), nullptr);
	EXPECT_EQ(path.Path()[0], '/');
	// Tied to the file name of the test program, so renaming that program means changing this
	// string.
	EXPECT_STREQ(path.Leaf(), "app_kit_tests");
	// The same file as the one the kernel runs.
	struct stat named;
	struct stat running;
	ASSERT_EQ(stat(path.Path(), &named), 0);
	ASSERT_EQ(stat("/proc/self/exe", &running), 0);
	// An inode number is unique only within one file system, so the device is compared as well.
	EXPECT_EQ(named.st_ino, running.st_ino);
	EXPECT_EQ(named.st_dev, running.st_dev);
}

namespace {

// Runs the helper program from its own folder through a relative path, with arguments, and
// gives what it printed.
std::string
run_helper(const std::vector<std::string>& arguments, int* exitStatus)
{
	// Started by a relative path from its own folder, as a user in that folder would.
	std::string helper(KV_APP_HELPER_PATH);
	ChildOptions options;
	// Splits at the last slash: for "/b/app_kit_helper" the folder is "/b" and the program is
	// started as "./app_kit_helper".
	options.directory = helper.substr(0, helper.rfind('/'));
	options.timeoutMilliseconds = static_cast<int>(kWaitLimit.count() * 1000);
	std::vector<std::string> argv = {"./" + helper.substr(helper.rfind('/') + 1)};
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	ChildResult result = run_child(argv, options);
	*exitStatus = result.exitStatus;
	// The added marker makes the comparison with the expected text fail even if the output was
	// complete before the time ran out.
	return result.out + (result.timedOut ? "<timed out>" : "");
}

} // namespace

TEST(ApplicationTest, ProcessArgumentsReachArgvReceivedBeforeReadyToRun)
{
	char resolved[PATH_MAX];
	// The helper is started through "./", but it must report the absolute path with links
	// resolved, which is what realpath gives here.
	ASSERT_NE(realpath(KV_APP_HELPER_PATH, resolved), nullptr);
	const std::string path = std::string("path ") + resolved + "\n";

	struct Case {
		const char* label;
		std::vector<std::string> arguments;
		std::string expected;
	};
	// The count includes the program name, so three arguments print "argv 4", and the empty one
	// shows as "[]". Without arguments the hook is not called and no argv line appears.
	const Case cases[] = {
		{"no arguments", {}, "ready\n" + path + "done\n"},
		{"arguments, also empty and spaced ones", {"--get", "", "a b"},
			"argv 4 [./app_kit_helper] [--get] [] [a b]\nready\n" + path + "done\n"},
		{"quit requested in ArgvReceived", {"--quit-in-argv"},
			"argv 2 [./app_kit_helper] [--quit-in-argv]\nready\n" + path + "done\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		int exitStatus = -1;
		EXPECT_EQ(run_helper(c.arguments, &exitStatus), c.expected);
		EXPECT_EQ(exitStatus, 0);
	}
}
