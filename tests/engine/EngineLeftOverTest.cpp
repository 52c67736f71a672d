// What the device says after the engine has stopped reading a reply (its answer to a download's
// cancel, a prompt that comes after the closing line) must not spoil the next request on the
// same link. End to end against wwsim over a real pseudo-terminal; before the next request the
// test waits, from the simulator's transcript and the line itself, until those bytes really
// are waiting on the engine's port.

#include "EngineRig.h"

#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The device's bytes since the client last wrote, from a wwsim transcript.
std::string
DeviceTail(const std::string& transcript)
{
	std::ifstream in(transcript);
	std::string tail;
	std::string line;
	while (std::getline(in, line)) {
		if (line.size() < 2 || (line[0] != '<' && line[0] != '>'))
			continue;
		if (line[0] == '>') {
			tail.clear();
			continue;
		}
		const size_t hex = line.rfind(' ');
		for (size_t i = hex + 1; i + 1 < line.size(); i += 2)
			tail += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
	}
	return tail;
}

// Waits (hard time-out) until the device's output since the client last wrote holds mark and
// ends with the prompt. wwsim records a write once the line took it.
bool
WaitForDeviceTail(const std::string& transcript, const std::string& mark, std::string* tail)
{
	const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	if (watch < 0 || inotify_add_watch(watch, transcript.c_str(), IN_MODIFY) < 0) {
		if (watch >= 0)
			close(watch);
		return false;
	}
	const Clock::time_point end = Clock::now() + kWait;
	bool found = false;
	for (;;) {
		*tail = DeviceTail(transcript);
		if (tail->find(mark) != std::string::npos && tail->size() >= 2
			&& tail->compare(tail->size() - 2, 2, "> ") == 0) {
			found = true;
			break;
		}
		const auto left =
			std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
		if (left <= 0)
			break;
		struct pollfd pfd = {watch, POLLIN, 0};
		if (poll(&pfd, 1, static_cast<int>(left)) > 0) {
			char events[4096];
			while (read(watch, events, sizeof(events)) > 0) {
			}
		}
	}
	close(watch);
	return found;
}

// Waits (hard time-out) until at least count bytes wait to be read on the device's line, as
// seen through a descriptor of our own (the pseudo-terminal hands written bytes over on its
// own time).
bool
WaitForWaitingBytes(const std::string& device, size_t count)
{
	const int fd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	const Clock::time_point end = Clock::now() + kWait;
	bool there = false;
	int waiting = 0;
	while (!(there = ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= static_cast<int>(count))
		&& Clock::now() < end) {
		sched_yield();
	}
	close(fd);
	return there;
}

std::string
Padded(const std::string& data)
{
	return data + std::string((128 - data.size() % 128) % 128, '\x1a');
}

class EngineLeftOverTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid());
		ASSERT_TRUE(fRecords.IsValid());
		ASSERT_TRUE(fRoot.WriteFile("a.fx", kFile));
		ASSERT_TRUE(fRoot.MakeDirectory("games"));
	}

	// A simulator with these options and a transcript, an engine connected to it, and the
	// listing of the root as the device gives it on a clean line.
	void Connect(std::vector<std::string> options)
	{
		fTranscript = fRecords.File("t" + std::to_string(++fRuns));
		options.insert(options.end(), {"--transcript", fTranscript});
		ASSERT_TRUE(fSim.Start(fRoot.Path(), options)) << fSim.Error();
		ASSERT_EQ(fRig.ConnectTo(fSim.Path()), B_OK) << fRig.Log().Text();
		const std::vector<Result> listing = fRig.ListNow();
		ASSERT_FALSE(listing.empty());
		ASSERT_EQ(listing.back().error, B_OK) << fRig.Log().Text();
		fEntries = Names(listing);
		ASSERT_EQ(fEntries.size(), 2u);
		fRig.Log().Clear();
	}

	// After a download that the log ends with anchor: waits until the device's last words
	// (holding mark) are all on the line or read, and returns the part the engine did not read.
	std::string LeftOver(const std::string& anchor, const std::string& mark)
	{
		std::string tail;
		EXPECT_TRUE(WaitForDeviceTail(fTranscript, mark, &tail))
			<< "device said since the client last wrote: " << tail;
		const std::string log = fRig.Log().Text();
		const size_t at = log.rfind(anchor);
		EXPECT_NE(at, std::string::npos) << log;
		const std::string read = at == std::string::npos ? "" : log.substr(at + anchor.size());
		EXPECT_EQ(tail.compare(0, read.size(), read), 0) << "read " << read << " of " << tail;
		const std::string left = read.size() <= tail.size() ? tail.substr(read.size()) : "";
		EXPECT_TRUE(WaitForWaitingBytes(fSim.Path(), left.size())) << left;
		return left;
	}

	static std::vector<std::string> Names(const std::vector<Result>& results)
	{
		std::vector<std::string> names;
		for (const Result& r : results) {
			if (r.cmd == kVizCmdList && r.error == B_WOULD_BLOCK)
				names.push_back(r.name);
		}
		return names;
	}

	// The log of the request after the left-over: the left-over first, then the echo.
	void ExpectLoggedBefore(const std::string& left, const std::string& echo)
	{
		const std::string log = fRig.Log().Text();
		EXPECT_EQ(log.substr(0, left.size() + echo.size()), left + echo) << log;
	}

	const std::string kFile = std::string(300, 'k');
	TempDir fRoot{"kv-engine"};
	TempDir fRecords{"kv-engine-transcript"};
	SimulatorProcess fSim;
	EngineRig fRig;
	std::vector<std::string> fEntries;
	std::string fTranscript;
	int fRuns = 0;
};

TEST_F(EngineLeftOverTest, TheAnswerToAFailedDownloadsCancelIsTakenBeforeTheNextCommand)
{
	const struct {
		const char* fault;
		status_t error;
		bool thenDownload; // the next request: a download, else a listing
	} cases[] = {
		{"get#1:corrupt:2:checksum:6", B_BAD_VALUE, false},
		{"get#1:garbage:status", B_UNSUPPORTED, false},
		{"get#1:corrupt:2:checksum:6", B_BAD_VALUE, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.fault) + (c.thenDownload ? " then a download" : ""));
		fSim.Stop();
		Connect({"--fault", c.fault});
		if (HasFatalFailure())
			return;
		const std::vector<Result> failed = fRig.GetNow("a.fx");
		ASSERT_EQ(failed.size(), 1u) << Describe(failed);
		ASSERT_EQ(failed[0].error, c.error) << fRig.Log().Text();

		// The engine lets the line settle after its cancel: the device's answer is logged with
		// the failure, and nothing is left for the next command.
		const std::string left = LeftOver(" ... FAILED\n", "426 ");
		EXPECT_EQ(left, "");
		EXPECT_NE(fRig.Log().Text().find(" ... FAILED\n426 "), std::string::npos)
			<< fRig.Log().Text();
		fRig.Log().Clear();
		if (c.thenDownload) {
			const std::vector<Result> next = fRig.GetNow("a.fx");
			ASSERT_EQ(next.size(), 1u) << Describe(next);
			EXPECT_EQ(next[0].error, B_OK) << fRig.Log().Text();
			EXPECT_EQ(next[0].data, Padded(kFile));
			ExpectLoggedBefore(left, "get //a.fx\r\n");
		} else {
			const std::vector<Result> next = fRig.ListNow();
			ASSERT_FALSE(next.empty());
			EXPECT_EQ(next.back().error, B_OK) << fRig.Log().Text();
			EXPECT_EQ(Names(next), fEntries);
			ExpectLoggedBefore(left, "ls -l /\r\n");
		}
	}
}

TEST_F(EngineLeftOverTest, APromptBehindTheClosingLineIsTakenBeforeTheNextListing)
{
	// Paced like the real line, the prompt comes after the closing line the download stops at
	// (or, on a slow run, in the same read; the listing must work either way).
	Connect({"--baud", "38400"});
	const std::vector<Result> done = fRig.GetNow("a.fx");
	ASSERT_EQ(done.size(), 1u) << Describe(done);
	ASSERT_EQ(done[0].error, B_OK) << fRig.Log().Text();
	EXPECT_EQ(done[0].data, Padded(kFile));

	const std::string left = LeftOver(" ... ok\n", "200 ");
	fRig.Log().Clear();
	const std::vector<Result> next = fRig.ListNow();
	ASSERT_FALSE(next.empty());
	EXPECT_EQ(next.back().error, B_OK) << fRig.Log().Text();
	EXPECT_EQ(Names(next), fEntries);
	ExpectLoggedBefore(left, "ls -l /\r\n");
}

} // namespace

namespace {

TEST(EngineLineAfterFailureTest, AFailedTransferLeavesTheNextCommandLineClean)
{
	// A console that keeps control bytes on its command line would take a cancel that lands
	// there (the device was not, or no longer, in the transfer) as the start of the next
	// command; a device that answers the cancel late would have its answer read as the next
	// reply. Both the next request and the next program run's connect must find a clean line.
	// The engine's own time-outs (no time scale), so that the settling lasts what it lasts.
	TempDir root("kv-engine");
	TempDir host("kv-engine-host");
	ASSERT_TRUE(root.WriteFile("a.fx", std::string(300, 'a')));
	ASSERT_TRUE(host.WriteFile("f", std::string(300, 'f')));
	const std::string upload = host.File("f");
	const struct {
		const char* name;
		std::vector<std::string> options;
		char request; // 'g' download of a.fx, 'm' download of a missing file, 'p' upload
		status_t error;
	} cases[] = {
		{"no such file", {"--keep-control"}, 'm', B_UNSUPPORTED},
		{"sixth refusal", {"--keep-control", "--fault", "get#1:corrupt:1:checksum:6"}, 'g',
			B_BAD_VALUE},
		{"upload given up", {"--keep-control", "--fault", "put#1:nak:1:11"}, 'p', B_BAD_VALUE},
		{"upload cancelled by the device", {"--keep-control", "--fault", "put#1:cancel:1"}, 'p',
			B_INTERRUPTED},
		{"late answer to the cancel",
			{"--fault", "get#1:corrupt:1:checksum:6", "--fault", "get#1:late-cancel:100"}, 'g',
			B_BAD_VALUE},
		{"late answer, console keeps control bytes",
			{"--keep-control", "--fault", "get#1:corrupt:2:checksum:6", "--fault",
				"get#1:late-cancel:100"},
			'g', B_BAD_VALUE},
		{"late answer to an upload's cancel",
			{"--keep-control", "--fault", "put#1:nak:1:11", "--fault", "put#1:late-cancel:100"},
			'p', B_BAD_VALUE},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(root.Path(), c.options)) << sim.Error();
		{
			EngineRig rig(10000);
			ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK) << rig.Log().Text();
			const std::vector<Result> failed = c.request == 'p'
				? rig.PutNow(upload.c_str())
				: rig.GetNow(c.request == 'm' ? "missing.fx" : "a.fx");
			ASSERT_EQ(failed.size(), 1u) << Describe(failed);
			ASSERT_EQ(failed[0].error, c.error) << rig.Log().Text();
			rig.Log().Clear();
			const std::vector<Result> listing = rig.ListNow();
			ASSERT_FALSE(listing.empty());
			EXPECT_EQ(listing.back().error, B_OK) << rig.Log().Text();
			EXPECT_EQ(rig.Log().Text().substr(0, 9), "ls -l /\r\n") << rig.Log().Text();

			// A failed download of a missing file as the program's last act: its cancel lands
			// on the command line, and the next run's connect must not find it there.
			rig.Log().Clear();
			const std::vector<Result> again = rig.GetNow("missing.fx");
			ASSERT_EQ(again.size(), 1u) << Describe(again);
			EXPECT_NE(again[0].error, B_OK);
		}
		EngineRig next(10000);
		EXPECT_EQ(next.ConnectTo(sim.Path()), B_OK) << next.Log().Text();
	}
}

} // namespace
