// The Qt event loop as the application's loop: messages posted from any thread reach a window on
// the GUI thread, a quit request ends Run() although a window is open, and the platform choice
// never lets a missing or broken display stop the program.

#include <AppDefs.h>
#include <Application.h>
#include <Message.h>
#include <OS.h>
#include <Window.h>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "ChildProcess.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the real application loop in one test and a separate probe process in the other. In the
// first, ReadyToRun() opens a window and starts a worker that posts 100 numbered messages;
// handling the hundredth posts the quit that ends Run(), and the test then inspects what the
// window recorded. In the second, the probe is started with an altered environment and must exit
// with 0 and print the expected platform name.
extern char** environ;

namespace {

const uint32 kFromWorker = 'wrkr';

class LoopWindow : public BWindow {
public:
	LoopWindow() : BWindow(BRect(50, 50, 250, 150), "loop", B_TITLED_WINDOW, 0) {}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kFromWorker) {
			// Records the thread that runs this hook, which the test compares with the one that
			// called Run().
			receivedOnThread = find_thread(NULL);
			int32 value = 0;
			message->FindInt32("value", &value);
			values.push_back(value);
			// The window itself asks for the quit, once the last value is stored, so a normal end
			// of Run() implies that all 100 messages were handled.
			if (values.size() == 100)
				be_app->PostMessage(B_QUIT_REQUESTED);
			return;
		}
		BWindow::MessageReceived(message);
	}

	thread_id receivedOnThread = -1;
	std::vector<int32> values;
};


class LoopApplication : public BApplication {
public:
	LoopApplication() : BApplication("application/x-vnd.kelpvane-loop-test") {}

	void ReadyToRun() override
	{
		window = new LoopWindow;
		window->Show();
		// A hard time-out: Run() returns with timedOut set if the quit never comes.
		QTimer::singleShot(10000, [this] {
			timedOut = true;
			QCoreApplication::exit(1);
		});
		// The worker captures only this pointer, not the application. It stays valid because the
		// test joins the worker before it quits the window.
		LoopWindow* target = window;
		worker = std::thread([target] {
			for (int32 i = 0; i < 100; i++) {
				BMessage message(kFromWorker);
				message.AddInt32("value", i);
				target->PostMessage(&message);
			}
		});
	}

	LoopWindow* window = nullptr;
	std::thread worker;
	bool timedOut = false;
};


struct ProbeResult {
	int status = -1;
	std::string output;
};


// Each entry of set must have the form NAME=value and is split at the first equals sign:
// "DISPLAY=:97" gives the name DISPLAY and the value ":97". Removals are entered first, so a name
// in both lists would end up set.
ProbeResult
RunProbe(const std::vector<std::string>& unset, const std::vector<std::string>& set)
{
	ChildOptions options;
	for (const std::string& drop : unset)
		options.environment[drop] = std::nullopt;
	for (const std::string& variable : set)
		options.environment[variable.substr(0, variable.find('='))] = variable.substr(
			variable.find('=') + 1);
	ChildResult child = run_child({KV_PLATFORM_PROBE}, options);
	ProbeResult result;
	result.status = child.exitStatus;
	result.output = child.out;
	return result;
}

} // namespace


TEST(EventLoopTest, PostsFromAWorkerArriveInOrderOnTheGuiThreadAndQuitEndsRun)
{
	LoopApplication application;
	ASSERT_EQ(B_OK, application.InitCheck());
	thread_id self = find_thread(NULL);
	EXPECT_EQ(self, application.Run());
	// Joined before any assertion can leave the test, because destroying a std::thread that is
	// still joinable terminates the program.
	application.worker.join();
	EXPECT_FALSE(application.timedOut);
	ASSERT_NE(nullptr, application.window);
	EXPECT_EQ(self, application.window->receivedOnThread);
	ASSERT_EQ(100u, application.window->values.size());
	for (int32 i = 0; i < 100; i++)
		EXPECT_EQ(i, application.window->values[i]);
	// Quit() needs the lock and deletes the window, so this comes after the last look at its
	// recorded values.
	application.window->Lock();
	application.window->Quit();
}


TEST(EventLoopTest, PlatformChoiceNeverStopsTheProgram)
{
	// Variables that could influence the choice are dropped where they would blur a case, so the
	// result does not depend on the environment the tests are started from.
	struct Case {
		std::vector<std::string> unset;
		std::vector<std::string> set;
		const char* platform;
		const char* name;
	} cases[] = {
		{{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}, {}, "offscreen", "no display"},
		{{"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}, {"DISPLAY=:97"}, "offscreen",
			"a display that cannot be reached"},
		{{"DISPLAY"}, {"QT_QPA_PLATFORM=minimal"}, "minimal", "the user's choice wins"},
	};
	for (const Case& c : cases) {
		ProbeResult result = RunProbe(c.unset, c.set);
		EXPECT_EQ(0, result.status) << c.name;
		EXPECT_EQ(std::string("platform ") + c.platform + "\n", result.output) << c.name;
	}
}
