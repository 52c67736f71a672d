// Cancel end to end against wwsim over a real pseudo-terminal: in every phase of a download and
// an upload, on the console that drops control bytes and on the one that keeps them. The cancel
// is asked for from the log sink at an exact point of the conversation (the sink runs on the
// engine's worker as it logs), and the simulator's transcript shows where the cancel reached the
// line: never inside a block.

#include "Bytes.h"
#include "EngineRig.h"

#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const size_t kBlock = 132;

// The transcript as the line saw it: each write with its side ('>' client, '<' device).
std::vector<std::pair<char, std::string>>
Exchanges(const std::string& file)
{
	std::vector<std::pair<char, std::string>> exchanges;
	std::ifstream in(file);
	std::string line;
	while (std::getline(in, line)) {
		if (line.size() < 2 || (line[0] != '>' && line[0] != '<'))
			continue;
		std::string bytes;
		const size_t hex = line.rfind(' ');
		for (size_t i = hex + 1; i + 1 < line.size(); i += 2)
			bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
		exchanges.emplace_back(line[0], bytes);
	}
	return exchanges;
}

// What the line carried of one transfer: from the client's command on (the first after the
// from-th write of the transcript), the client's bytes and the device's bytes that came before
// the client's first cancel.
struct Cut {
	bool commandSent = false;
	bool canceled = false;
	std::string clientBefore; // after the command line, before the cancel
	std::string deviceBefore; // after the command line, before the cancel
	std::string clientFrom;	  // the cancel and what the client sent after it
};

Cut
CutAtCancel(const std::string& file, size_t from, const std::string& command)
{
	Cut cut;
	std::string client;
	const std::vector<std::pair<char, std::string>> exchanges = Exchanges(file);
	for (size_t i = from; i < exchanges.size(); i++) {
		const auto& [side, bytes] = exchanges[i];
		if (!cut.commandSent) {
			if (side == '>') {
				client += bytes;
				size_t at = client.find(command);
				if (at != std::string::npos) {
					cut.commandSent = true;
					client.erase(0, at + command.size());
				}
			}
			continue;
		}
		if (side == '>') {
			client += bytes;
			// The cancel is two CANs in a row, which no block of the tests' files holds.
			if (!cut.canceled && client.find("\x18\x18") != std::string::npos)
				cut.canceled = true;
		} else if (!cut.canceled) {
			cut.deviceBefore += bytes;
		}
	}
	const size_t at = client.find("\x18\x18");
	cut.clientBefore = client.substr(0, at);
	if (at != std::string::npos)
		cut.clientFrom = client.substr(at);
	return cut;
}

// The part of what the device sent after its start line ("125 ...\r\n" for a download, the NAK
// behind "350 ..." for an upload).
std::string
AfterLine(const std::string& device, const std::string& start)
{
	size_t at = device.find(start);
	if (at == std::string::npos)
		return "<no " + start + ">";
	size_t end = device.find("\r\n", at);
	return end == std::string::npos ? "" : device.substr(end + 2);
}

// Bytes that step by 7, so two CANs never follow each other in a block.
std::string
Pattern(size_t size)
{
	std::string data(size, '\0');
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<char>((i * 7 + 3) & 0xff);
	return data;
}

class EngineCancelTest : public ::testing::TestWithParam<bool> {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid());
		ASSERT_TRUE(fHost.IsValid());
		// Five blocks and three blocks.
		ASSERT_TRUE(fRoot.WriteFile("five.fx", Pattern(600)));
		ASSERT_TRUE(fRoot.WriteFile("three.fx", Pattern(384)));
	}

	// A simulator (keeping control bytes on its command line when the parameter says so) with
	// a transcript, and the rig connected to it.
	void Start(std::vector<std::string> options = {})
	{
		if (GetParam())
			options.push_back("--keep-control");
		options.insert(options.end(),
			{"--eot-linger", "30", "--xmodem-timeout", "50", "--byte-timeout", "50"});
		fTranscript = fRecords.File("t");
		StartTranscribedAndConnect(fSim, fRig, fRoot.Path(), options, fTranscript);
	}

	// Asks the engine to cancel once text appears in its log.
	void CancelAt(const std::string& text)
	{
		fRig.Log().OnText(text, [this] { EXPECT_EQ(fRig.Engine().Cancel(), B_OK); });
	}

	// The engine's cancel as it reached the line: two CANs, then the erases that clean a
	// console's command line of them.
	void ExpectCancelBytes(const Cut& cut)
	{
		EXPECT_TRUE(cut.canceled);
		EXPECT_EQ(Hex(cut.clientFrom.substr(0, 4)), "18 18 08 08 ") << Hex(cut.clientFrom);
	}

	// A listing after the cancel runs as on a fresh line: every entry, B_OK.
	void ExpectListingWorks()
	{
		const std::vector<Result> results = fRig.ListNow();
		ASSERT_FALSE(results.empty());
		EXPECT_EQ(results.back().error, B_OK) << Describe(results) << fRig.Log().Text();
		int files = 0;
		for (const Result& r : results)
			files += r.hasName && (r.name == "five.fx" || r.name == "three.fx");
		EXPECT_EQ(files, 2) << Describe(results);
	}

	TempDir fRoot{"kv-engine"};
	TempDir fHost{"kv-engine-host"};
	TempDir fRecords{"kv-engine-transcript"};
	std::string fTranscript;
	SimulatorProcess fSim;
	EngineRig fRig;
};

} // namespace


TEST_P(EngineCancelTest, ADownloadIsCanceledInPlaceOfTheAnswerToTheNextBlock)
{
	const struct {
		const char* name;
		const char* file;
		std::string at; // the log text at which the cancel is asked for
		size_t blocks;	// blocks the device sent before the cancel
		bool eot;		// the device's EOT came before the cancel
		const char* marks;
	} cases[] = {
		{"before the 125 line", "five.fx", "get //five.fx", 1, false, " ... canceled\n"},
		{"mid-blocks", "five.fx", "oo", 3, false, "oo ... canceled\n"},
		{"at the end of file", "three.fx", "ooo", 3, true, "ooo ... canceled\n"},
	};
	Start();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		fRig.Log().Clear();
		const size_t from = Exchanges(fTranscript).size();
		CancelAt(c.at);
		const std::vector<Result> results = fRig.GetNow(c.file);
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].cmd, kVizCmdGet);
		EXPECT_EQ(results[0].error, B_CANCELED);
		EXPECT_FALSE(results[0].hasData) << "no file to write";
		const std::string log = fRig.Log().Text();
		EXPECT_NE(log.find(c.marks), std::string::npos) << log;
		EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;

		const Cut cut = CutAtCancel(fTranscript, from, std::string("get //") + c.file + "\r\n");
		ASSERT_TRUE(cut.commandSent);
		ExpectCancelBytes(cut);
		// The device sent whole blocks only, each answered, and the cancel took the place of
		// the answer to the last one (or to the EOT).
		const std::string blocks = AfterLine(cut.deviceBefore, "125");
		EXPECT_EQ(blocks.size(), c.blocks * kBlock + (c.eot ? 1 : 0)) << Hex(blocks);
		if (c.eot) {
			EXPECT_EQ(blocks.back(), '\x04');
		}
		EXPECT_EQ(Hex(cut.clientBefore),
			Hex("\x15" + std::string(c.blocks - 1, '\x06') + (c.eot ? "\x06" : "")));
		ExpectListingWorks();
		// The next transfer starts clean: the file comes whole.
		fRig.Log().Clear();
		const std::vector<Result> again = fRig.GetNow("three.fx");
		ASSERT_EQ(again.size(), 1u) << Describe(again);
		EXPECT_EQ(again[0].error, B_OK) << fRig.Log().Text();
		EXPECT_EQ(again[0].data, Pattern(384));
	}
}


TEST_P(EngineCancelTest, AnUploadIsCanceledInPlaceOfItsNextBlock)
{
	const struct {
		const char* name;
		size_t size;
		std::string at;
		size_t blocks; // blocks sent before the cancel
		const char* marks;
	} cases[] = {
		{"before the 350 line", 600, "put /", 0, " ... canceled\n"},
		{"mid-blocks", 600, "ooo", 3, "ooo ... canceled\n"},
		{"at the end of file", 384, "ooo", 3, "ooo ... canceled\n"},
	};
	Start();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_TRUE(fHost.WriteFile("up.fx", Pattern(c.size)));
		const std::vector<std::string> before = TempDir::Names(fRoot.Path());
		fRig.Log().Clear();
		const size_t from = Exchanges(fTranscript).size();
		CancelAt(c.at);
		const std::vector<Result> results = fRig.PutNow(fHost.File("up.fx").c_str());
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].cmd, kVizCmdPut);
		EXPECT_EQ(results[0].error, B_CANCELED);
		const std::string log = fRig.Log().Text();
		EXPECT_NE(log.find(c.marks), std::string::npos) << log;
		EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;

		const Cut cut = CutAtCancel(fTranscript, from, "put /\r\n");
		ASSERT_TRUE(cut.commandSent);
		ExpectCancelBytes(cut);
		// Whole blocks, each acknowledged, and the cancel where the next block (or the end
		// of file) would have gone.
		EXPECT_EQ(cut.clientBefore.size(), c.blocks * kBlock) << Hex(cut.clientBefore);
		const std::string answers = AfterLine(cut.deviceBefore, "350");
		EXPECT_EQ(Hex(answers), Hex("\x15" + std::string(c.blocks, '\x06')));
		EXPECT_EQ(TempDir::Names(fRoot.Path()), before) << "nothing stored";
		ExpectListingWorks();
	}
}


TEST_P(EngineCancelTest, ADeviceThatAnswersTheCancelLateLeavesTheNextReplyWhole)
{
	// The device's "426" and prompt come long after the settling let the line go: they arrive
	// in front of the echo of the next command, which must still be read as its own reply.
	const struct {
		const char* name;
		char transfer; // 'g' download, 'p' upload
		char next;	   // 'l' listing, 'g' download, 'p' upload
	} cases[] = {
		{"download, then a listing", 'g', 'l'},
		{"download, then a download", 'g', 'g'},
		{"upload, then a listing", 'p', 'l'},
		{"upload, then an upload", 'p', 'p'},
	};
	Start({"--fault", "late-cancel:150"});
	ASSERT_TRUE(fHost.WriteFile("up.fx", Pattern(600)));
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		fRig.Log().Clear();
		CancelAt("oo");
		const std::vector<Result> canceled = c.transfer == 'g'
			? fRig.GetNow("five.fx")
			: fRig.PutNow(fHost.File("up.fx").c_str());
		ASSERT_EQ(canceled.size(), 1u) << Describe(canceled);
		ASSERT_EQ(canceled[0].error, B_CANCELED) << fRig.Log().Text();
		if (c.next == 'l') {
			ExpectListingWorks();
			// The late answer went by as console text in front of the listing's echo.
			const std::string log = fRig.Log().Text();
			const size_t late = log.find("426 ");
			EXPECT_NE(late, std::string::npos) << log;
			EXPECT_LT(late, log.rfind("ls -l /")) << log;
			continue;
		}
		const std::vector<Result> next = c.next == 'g' ? fRig.GetNow("three.fx")
													   : fRig.PutNow(fHost.File("up.fx").c_str());
		ASSERT_EQ(next.size(), 1u) << Describe(next);
		EXPECT_EQ(next[0].error, B_OK) << fRig.Log().Text();
		if (c.next == 'g') {
			EXPECT_EQ(next[0].data, Pattern(384));
		}
	}
}


TEST_P(EngineCancelTest, QueuedTransfersAreDroppedAndOtherRequestsRun)
{
	Start();
	ASSERT_TRUE(fHost.WriteFile("up.fx", Pattern(300)));
	// The cancel comes while the listing runs: the get and put behind it never start, and the
	// listing and the change of directory after them still run.
	CancelAt("ls -l /");
	fRig.Results().Clear();
	ASSERT_EQ(fRig.Engine().List(), B_WOULD_BLOCK);
	ASSERT_EQ(fRig.Engine().Get("five.fx"), B_WOULD_BLOCK);
	ASSERT_EQ(fRig.Engine().Put(fHost.File("up.fx").c_str()), B_WOULD_BLOCK);
	ASSERT_EQ(fRig.Engine().ChDir("/"), B_WOULD_BLOCK);
	ASSERT_TRUE(fRig.Results().WaitForEnd(kVizCmdChDir, kWait));
	ASSERT_TRUE(fRig.Results().Sync());

	std::vector<Result> ends;
	for (const Result& r : fRig.Results().Results()) {
		if (r.error != B_WOULD_BLOCK)
			ends.push_back(r);
	}
	ASSERT_EQ(ends.size(), 4u) << Describe(ends);
	EXPECT_EQ(ends[0].cmd, kVizCmdList);
	EXPECT_EQ(ends[0].error, B_OK);
	EXPECT_EQ(ends[1].cmd, kVizCmdGet);
	EXPECT_EQ(ends[1].error, B_CANCELED);
	EXPECT_EQ(ends[1].name, "five.fx");
	EXPECT_EQ(ends[2].cmd, kVizCmdPut);
	EXPECT_EQ(ends[2].error, B_CANCELED);
	EXPECT_EQ(ends[3].cmd, kVizCmdChDir);
	EXPECT_EQ(ends[3].error, B_OK);
	const std::string sent = TranscriptBytes(fTranscript, '>');
	EXPECT_EQ(sent.find("get "), std::string::npos) << "never sent";
	EXPECT_EQ(sent.find("put "), std::string::npos);
	EXPECT_EQ(sent.find('\x18'), std::string::npos) << "nothing to cancel on the line";

	// A cancel with nothing queued touches nothing: the next transfer runs.
	EXPECT_EQ(fRig.Engine().Cancel(), B_OK);
	const std::vector<Result> later = fRig.GetNow("three.fx");
	ASSERT_EQ(later.size(), 1u) << Describe(later);
	EXPECT_EQ(later[0].error, B_OK);
	ExpectListingWorks();
}


INSTANTIATE_TEST_SUITE_P(Consoles, EngineCancelTest, ::testing::Bool(),
	[](const ::testing::TestParamInfo<bool>& info) {
		return info.param ? "KeepsControlBytes" : "DropsControlBytes";
	});
