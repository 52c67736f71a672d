// Both XMODEM directions against a peer nobody here wrote: Debian's python3-xmodem as the device
// side, behind a small console script on a real pseudo-terminal (xmodem-console.py), driven by
// the real engine.

#include "EngineRig.h"

#include <TempDir.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef KV_XMODEM_CONSOLE
#error "KV_XMODEM_CONSOLE must name the console script"
#endif

extern char** environ;

namespace {

// The console script as a child process: its standard input a pipe (closing it ends the
// script), its first line on standard output the pseudo-terminal's path.
class PythonConsole {
public:
	~PythonConsole()
	{
		if (fInput >= 0)
			close(fInput);
		if (fPid > 0) {
			// The script ends when its input closes; a hung one is killed after two seconds.
			for (int i = 0; i < 200; i++) {
				if (waitpid(fPid, nullptr, WNOHANG) == fPid)
					return;
				usleep(10000);
			}
			kill(fPid, SIGKILL);
			waitpid(fPid, nullptr, 0);
		}
	}

	testing::AssertionResult Start(const std::string& root)
	{
		int input[2];
		int output[2];
		if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
			return testing::AssertionFailure() << "no pipes";
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
		posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
		std::string python = "/usr/bin/python3";
		std::string script = KV_XMODEM_CONSOLE;
		std::string rootArgument = root;
		char* argv[] = {python.data(), script.data(), rootArgument.data(), nullptr};
		const int spawned = posix_spawn(&fPid, argv[0], &actions, nullptr, argv, environ);
		posix_spawn_file_actions_destroy(&actions);
		close(input[0]);
		close(output[1]);
		fInput = input[1];
		if (spawned != 0) {
			close(output[0]);
			fPid = -1;
			return testing::AssertionFailure() << "cannot run " << python;
		}
		std::string line;
		pollfd ready{output[0], POLLIN, 0};
		char byte = 0;
		while (line.find('\n') == std::string::npos && poll(&ready, 1, 10000) > 0
			&& read(output[0], &byte, 1) == 1) {
			line += byte;
		}
		close(output[0]);
		if (line.empty() || line.back() != '\n') {
			return testing::AssertionFailure() << "the console printed no path (is the Debian "
				"package python3-xmodem installed?)";
		}
		fPath = line.substr(0, line.size() - 1);
		return testing::AssertionSuccess();
	}

	const std::string& Path() const { return fPath; }

private:
	pid_t fPid = -1;
	int fInput = -1;
	std::string fPath;
};

// Bytes of every value, in an order that is not periodic in 128 or 256.
std::string Content(size_t size)
{
	std::string data(size, '\0');
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
	return data;
}

// Sizes: one byte, a partial last block, exactly one block, and past 256 blocks, where the
// block number wraps to 0.
const size_t kSizes[] = {1, 300, 128, 257 * 128 + 5};

TEST(EngineXmodemPeerTest, DownloadsFromPythonXmodem)
{
	TempDir root("kv-pyxmodem");
	ASSERT_TRUE(root.IsValid());
	for (size_t size : kSizes)
		ASSERT_TRUE(root.WriteFile("f" + std::to_string(size), Content(size)));
	PythonConsole console;
	ASSERT_TRUE(console.Start(root.Path()));
	// A generous line time-out: the peer is a script.
	EngineRig rig(2000);
	ASSERT_EQ(rig.ConnectTo(console.Path()), B_OK) << rig.Log().Text();
	for (size_t size : kSizes) {
		SCOPED_TRACE(size);
		const std::string name = "f" + std::to_string(size);
		const std::vector<Result> results = rig.GetNow(name.c_str());
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
		// python3-xmodem fills the last block with 0x1A.
		const size_t blocks = (size + 127) / 128;
		EXPECT_EQ(results[0].data, Content(size) + std::string(blocks * 128 - size, '\x1a'));
		EXPECT_EQ(results[0].name, name);
	}
	EXPECT_EQ(rig.Log().Text().find("FAILED"), std::string::npos) << rig.Log().Text();
}

TEST(EngineXmodemPeerTest, UploadsToPythonXmodem)
{
	TempDir root("kv-pyxmodem");
	TempDir host("kv-pyxmodem-host");
	ASSERT_TRUE(root.IsValid() && host.IsValid());
	ASSERT_TRUE(root.MakeDirectory("ram0"));
	PythonConsole console;
	ASSERT_TRUE(console.Start(root.Path()));
	EngineRig rig(2000);
	ASSERT_EQ(rig.ConnectTo(console.Path()), B_OK) << rig.Log().Text();
	ASSERT_EQ(rig.ChDirNow("ram0").size(), 1u);
	for (size_t size : kSizes) {
		SCOPED_TRACE(size);
		const std::string name = "up" + std::to_string(size);
		ASSERT_TRUE(host.WriteFile(name, Content(size)));
		const std::vector<Result> results = rig.PutNow(host.File(name).c_str());
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
		// The engine fills the last block with 0x00; the peer stores every byte it received.
		std::string stored;
		ASSERT_TRUE(root.ReadFile("ram0/received", &stored));
		const size_t blocks = (size + 127) / 128;
		EXPECT_EQ(stored, Content(size) + std::string(blocks * 128 - size, '\0'));
	}
	EXPECT_EQ(rig.Log().Text().find("FAILED"), std::string::npos) << rig.Log().Text();
}

} // namespace
