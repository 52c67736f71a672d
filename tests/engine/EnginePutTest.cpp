// Uploads end to end against wwsim over a real pseudo-terminal: the success paths and every
// failure row, made with the simulator's faults and the serial port's write seam.

#include "Bytes.h"
#include "EngineRig.h"

#include <File.h>
#include <OS.h>
#include <SerialPortTesting.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

const std::string kDirSjis = Bytes("\x93\xfa\x96\x7b");
const std::string kDirUtf8 = "\xe6\x97\xa5\xe6\x9c\xac";

std::string
Pattern(size_t size)
{
	std::string data(size, '\0');
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<char>((i * 13 + i / 253 + 1) & 0xff);
	return data;
}

// The names of the files in a directory of the device tree.
std::vector<std::string>
FilesIn(const std::string& directory)
{
	std::vector<std::string> names;
	if (DIR* dir = opendir(directory.c_str())) {
		while (dirent* entry = readdir(dir)) {
			if (entry->d_type == DT_REG)
				names.push_back(entry->d_name);
		}
		closedir(dir);
	}
	return names;
}

class EnginePutTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid());
		ASSERT_TRUE(fHost.IsValid());
		ASSERT_TRUE(fRoot.MakeDirectory("games"));
		ASSERT_TRUE(fRoot.MakeDirectory(kDirSjis));
	}

	// wwsim shows its prompt once the line has been quiet after the EOTs for --eot-linger;
	// it must stay well inside the engine's scaled time-out. A short XMODEM time-out makes it
	// give up a broken transfer (and show its prompt) while the engine still drains.
	static std::vector<std::string> Options(std::vector<std::string> faults = {})
	{
		faults.insert(faults.end(),
			{"--eot-linger", "30", "--xmodem-timeout", "20", "--byte-timeout", "20"});
		return faults;
	}

	std::string HostFile(const std::string& name, const std::string& data)
	{
		EXPECT_TRUE(fHost.WriteFile(name, data));
		return fHost.File(name);
	}

	TempDir fRoot{"kv-engine"};
	TempDir fHost{"kv-engine-host"};
};

TEST_F(EnginePutTest, UploadsOfEverySizeArriveWhole)
{
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), Options())) << sim.Error();
	EngineRig rig;
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	const struct {
		size_t size;
		const char* marks;
	} cases[] = {
		{0, " ... ok\n"},
		{128, "o ... ok\n"},
		{129, "oo ... ok\n"},
		// 313 blocks: the numbers wrap from 255 to 0.
		{40000, nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.size);
		const std::string data = Pattern(c.size);
		const std::string path = HostFile("up" + std::to_string(c.size), data);
		const std::vector<std::string> before = FilesIn(fRoot.Path());
		rig.Log().Clear();
		const std::vector<Result> results = rig.PutNow(path.c_str());
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].cmd, kVizCmdPut);
		EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
		EXPECT_EQ(results[0].fields, 2);
		const std::string log = rig.Log().Text();
		EXPECT_EQ(log.substr(0, 7), "put /\r\n") << log;
		EXPECT_EQ(log.substr(log.size() - 2), "> ");
		const std::string marks = c.marks ? c.marks : std::string(313, 'o') + " ... ok\n";
		EXPECT_NE(log.find(marks), std::string::npos) << log;

		// The device stored the blocks: the file and the 0x00 filling of the last block.
		std::vector<std::string> after = FilesIn(fRoot.Path());
		ASSERT_EQ(after.size(), before.size() + 1);
		std::string stored;
		for (const std::string& name : after) {
			if (std::find(before.begin(), before.end(), name) == before.end()) {
				ASSERT_TRUE(fRoot.ReadFile(name, &stored));
			}
		}
		std::string expected = data;
		expected.append((128 - c.size % 128) % 128, '\0');
		EXPECT_EQ(stored.size(), expected.size());
		EXPECT_TRUE(stored == expected);
	}
}

TEST_F(EnginePutTest, UploadGoesIntoTheCurrentDirectory)
{
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), Options())) << sim.Error();
	EngineRig rig;
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	const std::string path = HostFile("f", Pattern(10));
	const struct {
		std::string dir;
		std::string hostDir;
		std::string command;
	} cases[] = {
		{"games", "games", "put /games\r\n"},
		{"/", "", "put /\r\n"},
		{kDirUtf8, kDirSjis, "put /" + kDirUtf8 + "\r\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.command);
		ASSERT_EQ(rig.ChDirNow(c.dir.c_str()).size(), 1u);
		rig.Log().Clear();
		const size_t before = FilesIn(fRoot.File(c.hostDir)).size();
		const std::vector<Result> results = rig.PutNow(path.c_str());
		ASSERT_EQ(results.size(), 1u);
		EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
		EXPECT_EQ(rig.Log().Text().substr(0, c.command.size()), c.command);
		EXPECT_EQ(FilesIn(fRoot.File(c.hostDir)).size(), before + 1);
	}
}

TEST_F(EnginePutTest, RefusedBlocksAreSentAgain)
{
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), Options({"--fault", "put:nak:2:3"}))) << sim.Error();
	EngineRig rig;
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	rig.Log().Clear();
	const std::vector<Result> results = rig.PutNow(HostFile("f", Pattern(300)).c_str());
	ASSERT_EQ(results.size(), 1u);
	EXPECT_EQ(results[0].error, B_OK);
	EXPECT_NE(rig.Log().Text().find("oxxxoo ... ok\n"), std::string::npos) << rig.Log().Text();
}

TEST_F(EnginePutTest, FailuresSendOneResult)
{
	const struct {
		const char* name;
		std::vector<std::string> faults;
		ssize_t writeLimit; // bytes each write may hand over; -1 no limit
		int32 limitedWrites;
		status_t error;
		const char* logged; // engine text expected in the log, or NULL
		bool drained;		// the device's prompt came after the failure
		bool stored;		// the device stored the file all the same
	} cases[] = {
		{"command written short", {}, 3, 1, B_BUSY, nullptr, false, false},
		{"error line instead of 350", {"--fault", "put:refuse"}, -1, 0, B_UNSUPPORTED, nullptr,
			true, false},
		// A NAK came last: the device asks for blocks, and is cancelled.
		{"garbage instead of 350", {"--fault", "put:garbage:status"}, -1, 0, B_UNSUPPORTED,
			" ... FAILED\n426 ", true, false},
		{"silent after 350", {"--fault", "put:stop:status"}, -1, 0, B_UNSUPPORTED, nullptr, false,
			false},
		// Long chatter lines pass the 64 KiB bound after some 65 lines.
		{"chatter instead of 350",
			{"--fault", "put:chatter:1", "--text", "chatter=" + std::string(1000, 'z')}, -1, 0,
			B_UNSUPPORTED, nullptr, false, false},
		{"block written short", {}, 100, -1, B_BUSY, nullptr, true, false},
		{"no answer to a block", {"--fault", "put:stop:block:2"}, -1, 0, B_TIMED_OUT, nullptr,
			false, false},
		{"cancelled by the device", {"--fault", "put:cancel:1"}, -1, 0, B_INTERRUPTED,
			"o ... canceled by remote\n", true, false},
		{"unknown answer", {"--fault", "put:garbage:block:1"}, -1, 0, B_UNSUPPORTED,
			" ... unknown response\n", true, false},
		{"eleven naks in a row", {"--fault", "put:nak:1:11"}, -1, 0, B_BAD_VALUE,
			"xxxxxxxxxxx ... FAILED\n", true, false},
		{"no room on the device", {"--fault", "put:refuse-store"}, -1, 0, kVizStoreRefused,
			" ... ok\n452 Cannot store file\r\n>  ... FAILED\n", false, false},
		// Text without end: each wait ends at its byte bound.
		{"endless text after the eots", {"--fault", "put:endless:prompt"}, -1, 0, B_UNSUPPORTED,
			"ooo ... ok\nzzz", false, true},
		{"endless text in place of an answer", {"--fault", "put:endless:block:2"}, -1, 0,
			B_UNSUPPORTED, "o ... unknown response\nzzz", false, false},
		{"no answer to the eot", {"--fault", "put:stop:eot"}, -1, 0, B_TIMED_OUT, nullptr, false,
			false},
		{"no prompt", {"--fault", "put:no-prompt"}, -1, 0, B_ERROR, " ... ok\n", false, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), Options(c.faults))) << sim.Error();
		EngineRig rig;
		ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
		rig.Log().Clear();
		const std::string path = HostFile("f", Pattern(300));
		const size_t filesBefore = FilesIn(fRoot.Path()).size();
		if (c.writeLimit >= 0)
			BPrivate::SetSerialWriteLimit(c.writeLimit, c.limitedWrites);
		const std::vector<Result> results = rig.PutNow(path.c_str());
		BPrivate::SetSerialWriteLimit(0, 0);
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].cmd, kVizCmdPut);
		EXPECT_EQ(results[0].error, c.error) << rig.Log().Text();
		EXPECT_EQ(results[0].fields, 2);
		const std::string log = rig.Log().Text();
		if (c.logged != nullptr) {
			EXPECT_NE(log.find(c.logged), std::string::npos) << log;
		}
		if (c.drained) {
			ASSERT_GE(log.size(), 2u);
			EXPECT_EQ(log.substr(log.size() - 2), "> ") << log;
		}
		EXPECT_EQ(FilesIn(fRoot.Path()).size(), filesBefore + (c.stored ? 1u : 0u));
	}
}

TEST_F(EnginePutTest, TheFirstAnsweredEotEndsTheDataPhase)
{
	// Standard receivers answer only the first EOT, and the console's reply follows at once.
	// The line's time-out is 2 s: an upload that waited for silence anywhere would take longer
	// than the second allowed here. Two uploads each: the second finds the command line clean,
	// also on a console that keeps control bytes.
	const struct {
		const char* name;
		std::vector<std::string> options;
		status_t error;
		const char* reply;
	} cases[] = {
		{"first EOT answered", {"--answer-eot", "first"}, B_OK, "oo ... ok\n> "},
		{"first EOT answered, control bytes kept", {"--answer-eot", "first", "--keep-control"},
			B_OK, "oo ... ok\n> "},
		{"every EOT answered", {"--answer-eot", "every"}, B_OK, "oo ... ok\n> "},
		{"first EOT answered, no room", {"--answer-eot", "first", "--fault", "put:refuse-store"},
			kVizStoreRefused, "oo ... ok\n452 Cannot store file\r\n> "},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), Options(c.options))) << sim.Error();
		EngineRig rig(2000);
		ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
		const std::string path = HostFile("f", Pattern(200));
		const size_t filesBefore = FilesIn(fRoot.Path()).size();
		for (int round = 0; round < 2; round++) {
			SCOPED_TRACE(round);
			rig.Log().Clear();
			const bigtime_t start = system_time();
			const std::vector<Result> results = rig.PutNow(path.c_str());
			const bigtime_t took = system_time() - start;
			ASSERT_EQ(results.size(), 1u) << Describe(results);
			EXPECT_EQ(results[0].error, c.error) << rig.Log().Text();
			EXPECT_LT(took, 1000000) << rig.Log().Text();
			const std::string log = rig.Log().Text();
			EXPECT_EQ(log.substr(0, 7), "put /\r\n") << log;
			EXPECT_NE(log.find(c.reply), std::string::npos) << log;
		}
		// Stored without a header name: a new noname file each time.
		EXPECT_EQ(FilesIn(fRoot.Path()).size(), filesBefore + (c.error == B_OK ? 2u : 0u));
		const std::vector<Result> listing = rig.ListNow();
		ASSERT_FALSE(listing.empty());
		EXPECT_EQ(listing.back().error, B_OK) << rig.Log().Text();
	}
}

TEST_F(EnginePutTest, GivingUpCancelsTheDevicesReceive)
{
	// The device's own time-outs (10 s, ten tries): left in its receive state it would keep
	// the drain, and the line, for minutes. Cancelled, it answers at once.
	const struct {
		const char* name;
		std::vector<std::string> faults;
		status_t error;
		const char* logged;
	} cases[] = {
		{"eleven naks", {"--fault", "put:nak:2:11"}, B_BAD_VALUE, "oxxxxxxxxxxx ... FAILED\n"},
		{"block written short", {}, B_BUSY, " ... FAILED\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		TempDir records("kv-engine-transcript");
		SimulatorProcess sim;
		EngineRig rig(10000);
		ASSERT_NO_FATAL_FAILURE(
			StartTranscribedAndConnect(sim, rig, fRoot.Path(), c.faults, records.File("t")));
		const std::string path = HostFile("f", Pattern(300));
		if (c.faults.empty())
			BPrivate::SetSerialWriteLimit(100, -1);
		const bigtime_t start = system_time();
		const std::vector<Result> results = rig.PutNow(path.c_str());
		BPrivate::SetSerialWriteLimit(0, 0);
		EXPECT_LT(system_time() - start, 5000000);
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].error, c.error);
		const std::string log = rig.Log().Text();
		EXPECT_NE(log.find(c.logged), std::string::npos) << log;
		// The device left its receive state: its answer to the cancel, then the prompt.
		EXPECT_NE(log.find("426 "), std::string::npos) << log;
		EXPECT_EQ(log.substr(log.size() - 2), "> ") << log;
		const std::string sent = TranscriptBytes(records.File("t"), '>');
		EXPECT_EQ(Hex(sent.substr(sent.size() - 2)), "18 08 ");
		EXPECT_TRUE(FilesIn(fRoot.Path()).empty());
	}
}

TEST_F(EnginePutTest, HostFilesAreReadToTheirEnd)
{
	// Files whose size says nothing (a pipe, a kernel file) are sent as reading gives them.
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), Options())) << sim.Error();
	EngineRig rig;
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);

	std::string version;
	{
		std::ifstream in("/proc/version", std::ios::binary);
		version.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	ASSERT_FALSE(version.empty());
	const std::string piped = Pattern(300);
	const std::string fifo = fHost.File("fifo");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	const struct {
		const char* name;
		std::string path;
		std::string content;
	} cases[] = {
		{"kernel file", "/proc/version", version},
		{"pipe", fifo, piped},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// The pipe's content is in it, and its writer gone, before the upload opens it: a reader
		// held open by the test keeps the bytes in the pipe, so the upload reads exactly them
		// and then the end of the file, whatever the threads' timing.
		int keeper = -1;
		if (c.path == fifo) {
			keeper = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
			ASSERT_GE(keeper, 0);
			const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
			ASSERT_GE(writer, 0);
			ASSERT_EQ(write(writer, piped.data(), piped.size()), ssize_t(piped.size()));
			close(writer);
		}
		const std::vector<std::string> before = FilesIn(fRoot.Path());
		const std::vector<Result> results = rig.PutNow(c.path.c_str());
		if (keeper >= 0)
			close(keeper);
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
		std::string stored;
		for (const std::string& name : FilesIn(fRoot.Path())) {
			if (std::find(before.begin(), before.end(), name) == before.end()) {
				ASSERT_TRUE(fRoot.ReadFile(name, &stored));
			}
		}
		std::string expected = c.content;
		expected.append((128 - c.content.size() % 128) % 128, '\0');
		EXPECT_EQ(stored.size(), expected.size());
		EXPECT_TRUE(stored == expected);
	}
}

TEST_F(EnginePutTest, AHostFileThatFailsOrChangesFailsTheUpload)
{
	// Never a success with bytes the file did not hold: a read error, or a file cut short or
	// grown while it is sent, cancels the upload and the device stores nothing.
	const struct {
		const char* name;
		char change; // 'e' read error, 's' shrinks, 'g' grows
		status_t error;
	} cases[] = {
		// Reading a process's own memory at offset 0 fails with an I/O error.
		{"read error", 'e', B_IO_ERROR},
		{"cut short", 's', kVizFileChanged},
		{"grown", 'g', kVizFileChanged},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), Options())) << sim.Error();
		EngineRig rig(10000);
		ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
		rig.Log().Clear();
		rig.Results().Clear();
		// Large enough that the upload still runs when the file changes.
		const std::string path = c.change == 'e' ? std::string("/proc/self/mem")
												 : HostFile("changing", std::string(2 << 20, 'c'));
		ASSERT_EQ(rig.Engine().Put(path.c_str()), B_WOULD_BLOCK);
		if (c.change != 'e') {
			ASSERT_TRUE(rig.Log().WaitFor("oo", kWait));
			if (c.change == 's') {
				ASSERT_EQ(truncate(path.c_str(), 1000), 0);
			} else {
				std::ofstream out(path, std::ios::binary | std::ios::app);
				out << std::string(1000, 'g');
			}
		}
		ASSERT_TRUE(rig.Results().WaitForEnd(kVizCmdPut, kWait));
		const std::vector<Result> results = rig.Results().Results();
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].error, c.error);
		const std::string log = rig.Log().Text();
		EXPECT_NE(log.find(" ... FAILED\n"), std::string::npos);
		EXPECT_EQ(log.find(" ... ok\n"), std::string::npos);
		EXPECT_TRUE(FilesIn(fRoot.Path()).empty());
		// The file's growth is noticed before a block of it is sent.
		if (c.change == 'g') {
			const size_t marks = log.find('o', log.find('\x15'));
			ASSERT_NE(marks, std::string::npos);
			const size_t end = log.find_first_not_of('o', marks);
			EXPECT_LE(end - marks, static_cast<size_t>((2 << 20) / 128));
		}
	}
}

TEST_F(EnginePutTest, UploadRightAfterADownloadAtLineSpeed)
{
	// At 38400 bps the download's prompt comes after the "200" line has been read, so it
	// waits in the line and is the first thing the next command reads.
	ASSERT_TRUE(fRoot.WriteFile("small.fx", Pattern(100)));
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), Options({"--baud", "38400"}))) << sim.Error();
	EngineRig rig(2000);
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	const std::vector<Result> got = rig.GetNow("small.fx");
	ASSERT_EQ(got.size(), 1u);
	ASSERT_EQ(got[0].error, B_OK) << rig.Log().Text();
	rig.Log().Clear();
	const std::vector<Result> put = rig.PutNow(HostFile("f", Pattern(10)).c_str());
	ASSERT_EQ(put.size(), 1u);
	EXPECT_EQ(put[0].error, B_OK) << rig.Log().Text();
}

TEST_F(EnginePutTest, EotAnswersAreNotExamined)
{
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), Options({"--fault", "put:garbage:eot"}))) << sim.Error();
	EngineRig rig;
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	const std::vector<Result> results = rig.PutNow(HostFile("f", Pattern(10)).c_str());
	ASSERT_EQ(results.size(), 1u);
	EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
}

TEST_F(EnginePutTest, MissingHostFileFailsWithoutContactingTheDevice)
{
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), Options())) << sim.Error();
	EngineRig rig;
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	rig.Log().Clear();
	const std::string missing = fHost.File("no-such-file");
	const std::vector<Result> results = rig.PutNow(missing.c_str());
	ASSERT_EQ(results.size(), 1u);
	EXPECT_EQ(results[0].error, BFile(missing.c_str(), B_READ_ONLY).InitCheck());
	EXPECT_NE(results[0].error, B_OK);
	EXPECT_EQ(rig.Log().Text(), "");
	// The device heard nothing: the next listing starts with its own echo.
	const std::vector<Result> listing = rig.ListNow();
	EXPECT_EQ(listing.back().error, B_OK);
	EXPECT_EQ(rig.Log().Text().substr(0, 9), "ls -l /\r\n");
}

TEST_F(EnginePutTest, NoResultWhileNotConnected)
{
	EngineRig rig;
	ASSERT_EQ(rig.Engine().Put(HostFile("f", "x").c_str()), B_WOULD_BLOCK);
	const std::vector<Result> results = rig.ListNow();
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	EXPECT_EQ(results[0].cmd, kVizCmdList);
}

} // namespace
