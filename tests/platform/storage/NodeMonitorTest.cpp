// The node monitor over real directories: each change of a watched directory's entries arrives
// as one B_NODE_MONITOR message at the target's looper, with its opcode, directory and name.

#include "TempDir.h"

#include <Directory.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <NodeMonitor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What one message said: opcode, then "c" (the watched directory), "f"/"t" (moved from/to it),
// and the name.
class Recorder : public BLooper {
public:
	Recorder() : BLooper("node monitor test") {}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != B_NODE_MONITOR)
			return;
		int32 opcode = 0;
		message->FindInt32("opcode", &opcode);
		const char* name = "";
		message->FindString("name", &name);
		int64 directory = -1, from = -1, to = -1, node = -1;
		message->FindInt64("directory", &directory);
		message->FindInt64("from directory", &from);
		message->FindInt64("to directory", &to);
		message->FindInt64("node", &node);
		std::string seen = std::to_string(opcode) + " ";
		seen += directory == fDirectory ? "c" : "";
		seen += from == fDirectory ? "f" : "";
		seen += to == fDirectory ? "t" : "";
		seen += node == fDirectory ? "=self" : "";
		seen += std::string(" ") + name;
		std::lock_guard<std::mutex> guard(fLock);
		fSeen.push_back(seen);
		fChanged.notify_all();
	}

	// The messages once there are count of them, or what came within five seconds.
	std::vector<std::string> Wait(size_t count)
	{
		std::unique_lock<std::mutex> lock(fLock);
		fChanged.wait_for(lock, std::chrono::seconds(5), [&] { return fSeen.size() >= count; });
		std::vector<std::string> seen;
		seen.swap(fSeen);
		return seen;
	}

	int64 fDirectory = 0;

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<std::string> fSeen;
};

} // namespace

TEST(NodeMonitorTest, EachChangeOfAWatchedDirectoryArrivesAsAMessage)
{
	TempDir root;
	ASSERT_TRUE(root.MakeDirectory("watched"));
	ASSERT_TRUE(root.MakeDirectory("elsewhere"));
	ASSERT_TRUE(root.WriteFile("watched/old", "x"));
	ASSERT_TRUE(root.WriteFile("elsewhere/coming", "x"));
	const std::string watched = root.File("watched");

	Recorder* recorder = new Recorder;
	ASSERT_GE(recorder->Run(), 0);
	BDirectory directory(watched.c_str());
	node_ref ref;
	ASSERT_EQ(get_node_ref(&directory, &ref), B_OK);
	recorder->fDirectory = static_cast<int64>(ref.node);
	BMessenger target(recorder);
	ASSERT_EQ(watch_node(&ref, B_WATCH_DIRECTORY, target), B_OK);
	ASSERT_EQ(watch_node(&ref, B_WATCH_DIRECTORY, target), B_OK); // still one watch

	struct Case {
		const char* what;
		std::function<bool()> change;
		std::vector<std::string> expected;
	} cases[] = {
		{"a file created", [&] { return root.WriteFile("watched/new", "x"); }, {"1 c new"}},
		{"a directory made", [&] { return mkdir((watched + "/sub").c_str(), 0755) == 0; },
			{"1 c sub"}},
		{"a file removed", [&] { return unlink((watched + "/old").c_str()) == 0; }, {"2 c old"}},
		{"renamed inside",
			[&] { return rename((watched + "/new").c_str(), (watched + "/renamed").c_str()) == 0; },
			{"3 f new", "3 t renamed"}},
		{"moved out",
			[&] {
				return rename((watched + "/renamed").c_str(), root.File("elsewhere/gone").c_str())
					== 0;
			},
			{"3 f renamed"}},
		{"moved in",
			[&] {
				return rename(root.File("elsewhere/coming").c_str(), (watched + "/coming").c_str())
					== 0;
			},
			{"3 t coming"}},
	};
	for (const Case& c : cases) {
		ASSERT_TRUE(c.change()) << c.what;
		EXPECT_EQ(recorder->Wait(c.expected.size()), c.expected) << c.what;
	}

	// Changes elsewhere are not told; the directory itself going away is, once.
	ASSERT_TRUE(root.WriteFile("elsewhere/other", "x"));
	ASSERT_EQ(unlink((watched + "/coming").c_str()), 0);
	ASSERT_EQ(rmdir((watched + "/sub").c_str()), 0);
	EXPECT_EQ(recorder->Wait(2), (std::vector<std::string>{"2 c coming", "2 c sub"}));
	// (A directory still open is removed only once it is closed.)
	directory.Unset();
	ASSERT_EQ(rmdir(watched.c_str()), 0);
	EXPECT_EQ(recorder->Wait(1), std::vector<std::string>{"2 c=self "});
	EXPECT_EQ(watch_node(&ref, B_WATCH_DIRECTORY, target), B_ENTRY_NOT_FOUND);

	// A stopped watch tells nothing more.
	ASSERT_TRUE(root.MakeDirectory("again"));
	BDirectory again(root.File("again").c_str());
	ASSERT_EQ(get_node_ref(&again, &ref), B_OK);
	recorder->fDirectory = static_cast<int64>(ref.node);
	ASSERT_EQ(watch_node(&ref, B_WATCH_DIRECTORY, target), B_OK);
	ASSERT_EQ(stop_watching(target), B_OK);
	ASSERT_TRUE(root.WriteFile("again/unseen", "x"));
	ASSERT_TRUE(recorder->Lock());
	recorder->Quit();
	EXPECT_EQ(watch_node(nullptr, B_WATCH_DIRECTORY, BMessenger()), B_BAD_VALUE);
}
