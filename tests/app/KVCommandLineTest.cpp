// The command line inside this process, against the real simulator on a pseudo-terminal: the
// record the parser makes goes to KVCommandLine as the program hands it over, and the command
// line's looper, the engine's worker and (with the signals on) the signal watcher run as the
// program's threads do. Its messages go to files of the test's own (SetStreams).

#include "CommandLineInProcess.h"

#include <KVOptions.h>

#include <SerialPort.h>
#include <SerialPortTesting.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The parser's record for these arguments, as the application gets it.
KVOptions
parsed(std::vector<std::string> arguments)
{
	arguments.insert(arguments.begin(), "kelpvane");
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	KVOptions options;
	BString reason;
	const KVOptions::Request request = KVOptions::Parse(static_cast<int>(arguments.size()),
		argv.data(), options, reason);
	EXPECT_EQ(request, KVOptions::kTransfer) << reason.String();
	return options;
}

std::string
read_file(const std::string& path)
{
	FILE* file = fopen(path.c_str(), "rb");
	if (file == nullptr)
		return "(missing)";
	std::string text;
	char buffer[4096];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
		text.append(buffer, got);
	fclose(file);
	return text;
}

// The names in a directory, without "." and "..".
std::vector<std::string>
names_in(const std::string& path)
{
	std::vector<std::string> names;
	DIR* directory = opendir(path.c_str());
	while (dirent* entry = directory != nullptr ? readdir(directory) : nullptr) {
		const std::string name = entry->d_name;
		if (name != "." && name != "..")
			names.push_back(name);
	}
	if (directory != nullptr)
		closedir(directory);
	return names;
}

// Bytes of a file whose size is no multiple of a block, so the padding shows.
std::string
pattern(size_t size)
{
	std::string bytes(size, '\0');
	for (size_t i = 0; i < size; i++)
		bytes[i] = static_cast<char>((i * 37 + 11) & 0xff);
	return bytes;
}

class KVCommandLineTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid() && fHost.IsValid());
		ASSERT_TRUE(fRoot.MakeDirectory("rom0"));
		ASSERT_TRUE(fRoot.WriteFile("rom0/tiny.fx", pattern(300)));
	}

	void StartSimulator(const std::vector<std::string>& arguments = {})
	{
		ASSERT_TRUE(fSimulator.Start(fRoot.Path(), arguments)) << fSimulator.Error();
	}

	// Arguments that name the simulator's port, then the rest.
	std::vector<std::string> OnSimulator(std::vector<std::string> rest)
	{
		rest.insert(rest.begin(), {"--port", fSimulator.Path()});
		return rest;
	}

	TempDir fRoot{"kv-cli-root"};
	TempDir fHost{"kv-cli-host"};
	SimulatorProcess fSimulator;
};

TEST_F(KVCommandLineTest, UploadDownloadAndListingGoThroughTheOneRecord)
{
	StartSimulator();
	// An .fx image: the device stores it under the name its header gives.
	std::string sent = pattern(1000);
	sent.replace(0, 4, "#!ws");
	sent.replace(0x40, 16, std::string("up\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
	ASSERT_TRUE(fHost.WriteFile("up.fx", sent));

	const CommandLineRun put = run_command_line(
		parsed(OnSimulator({"--put", fHost.File("up.fx"), "/rom0"})));
	EXPECT_EQ(put.exit, 0) << put.errors;
	EXPECT_EQ(put.output, "");
	EXPECT_EQ(put.errors, "");
	const std::string stored = read_file(fRoot.File("rom0/up"));
	ASSERT_EQ(stored.size(), 1024u);
	EXPECT_TRUE(stored.substr(0, sent.size()) == sent);

	const CommandLineRun get = run_command_line(
		parsed(OnSimulator({"--get", "/rom0/tiny.fx", fHost.File("tiny")})));
	EXPECT_EQ(get.exit, 0) << get.errors;
	EXPECT_EQ(get.errors, "");
	std::string fetched = read_file(fHost.File("tiny"));
	ASSERT_EQ(fetched.size(), 384u);
	EXPECT_EQ(fetched.substr(0, 300), pattern(300));
	EXPECT_EQ(fetched.substr(300), std::string(84, '\x1a'));

	const CommandLineRun list = run_command_line(parsed(OnSimulator({"--list", "/rom0"})));
	EXPECT_EQ(list.exit, 0) << list.errors;
	EXPECT_NE(list.output.find("tiny.fx\t300\t"), std::string::npos) << list.output;
	EXPECT_NE(list.output.find("up\t1024\t"), std::string::npos) << list.output;
}

TEST_F(KVCommandLineTest, SeveralFilesReportEachAndAFailureDoesNotStopTheOthers)
{
	StartSimulator();
	const CommandLineRun run = run_command_line(parsed(
		OnSimulator({"--get", "/rom0/tiny.fx", "/rom0/absent", "/rom0/tiny.fx", fHost.Path()})));
	EXPECT_EQ(run.exit, 1);
	EXPECT_NE(run.output.find("downloaded '/rom0/tiny.fx' to '" + fHost.File("tiny.fx.fx") + "'"),
		std::string::npos)
		<< run.output;
	EXPECT_NE(run.errors.find("download of '/rom0/absent' failed"), std::string::npos)
		<< run.errors;
	EXPECT_NE(run.errors.find("download of '/rom0/tiny.fx' skipped"), std::string::npos)
		<< run.errors;
	EXPECT_EQ(read_file(fHost.File("absent.fx")), "(missing)");
}

TEST_F(KVCommandLineTest, VerboseWritesTheLogToTheErrorStream)
{
	StartSimulator();
	const CommandLineRun run = run_command_line(parsed(OnSimulator({"-v", "--list", "/rom0"})));
	EXPECT_EQ(run.exit, 0) << run.errors;
	EXPECT_NE(run.errors.find("open device : " + fSimulator.Path()), std::string::npos)
		<< run.errors;
	EXPECT_NE(run.errors.find("Disconnect\n"), std::string::npos) << run.errors;
	// The device's CR LF ends a line as a plain LF, and no CR is left.
	EXPECT_NE(run.errors.find("\n200 WonderWitch console ready (wwsim)\n> "), std::string::npos)
		<< run.errors;
	EXPECT_EQ(run.errors.find('\r'), std::string::npos) << run.errors;
}

// The ports of the automatic scan are bare device names; a failed connect names each by its
// whole path, as --port and KELPVANE_PORTS do. The scan reads a made-up device list, and its
// names open in an empty directory of the test's own, so no port of the machine is touched.
TEST_F(KVCommandLineTest, TheScansPortsAreNamedByTheirWholePath)
{
	ASSERT_TRUE(fHost.MakeDirectory("class") && fHost.MakeDirectory("class/ttyUSB3")
		&& fHost.MakeDirectory("class/ttyUSB3/device") && fHost.MakeDirectory("drivers")
		&& fHost.MakeDirectory("nodes"));
	ASSERT_EQ(symlink((fHost / "drivers").c_str(), (fHost / "class/ttyUSB3/device/driver").c_str()),
		0);
	BSerialPort::SetDeviceList(nullptr); // the machine's kind of list, as without KELPVANE_PORTS
	BPrivate::SetSerialDeviceDirectory((fHost / "class").c_str());
	BPrivate::SetSerialDeviceNodeDirectory((fHost / "nodes").c_str());

	const CommandLineRun run = run_command_line(parsed({"--list", "/rom0"}));

	BPrivate::SetSerialDeviceNodeDirectory(nullptr);
	BPrivate::SetSerialDeviceDirectory(nullptr);
	EXPECT_EQ(run.exit, 1);
	EXPECT_EQ(run.errors,
		"kelpvane: no device answered on any port (tried /dev/ttyUSB3: "
		"missing)\n");
}

// The watcher thread turns SIGINT into a stop while the engine's worker waits on a silent
// device. The handlers are the process's and stay set, so this case runs in a process of its own
// (see the CMake file).
TEST_F(KVCommandLineTest, SignalStopsADownloadAndWritesNothing)
{
	StartSimulator({"--fault", "get:stop:block:1"});
	KVOptions options = parsed(OnSimulator({"-v", "--get", "/rom0/tiny.fx", fHost.File("t")}));
	options.stopOnSignals = true;

	int pipeEnds[2];
	ASSERT_EQ(pipe(pipeEnds), 0);
	FILE* errors = fdopen(pipeEnds[1], "w");
	ASSERT_NE(errors, nullptr);

	std::string log;
	std::thread reader([&]() {
		// The first block's mark shows the worker inside the transfer; then the signal.
		bool raised = false;
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (std::chrono::steady_clock::now() < deadline) {
			struct pollfd wait = {pipeEnds[0], POLLIN, 0};
			if (poll(&wait, 1, 1000) <= 0)
				continue;
			char buffer[512];
			const ssize_t got = read(pipeEnds[0], buffer, sizeof(buffer));
			if (got <= 0)
				break;
			log.append(buffer, static_cast<size_t>(got));
			const size_t start = log.find("\n125 ");
			if (!raised && start != std::string::npos
				&& log.find("\no", start) != std::string::npos) {
				raised = true;
				kill(getpid(), SIGINT);
			}
		}
	});
	CommandLineRun run = run_command_line(options, errors);
	fclose(errors);
	reader.join();
	close(pipeEnds[0]);

	EXPECT_EQ(run.exit, 128 + SIGINT) << log;
	EXPECT_NE(log.find("download of '/rom0/tiny.fx' stopped by SIGINT; nothing was written"),
		std::string::npos)
		<< log;
	EXPECT_EQ(names_in(fHost.Path()), std::vector<std::string>());
}

} // namespace
