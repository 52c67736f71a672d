// Downloads end to end against wwsim over a real pseudo-terminal: the success paths and every
// failure row, made with the simulator's faults and the serial port's write seam.

#include "Bytes.h"
#include "EngineRig.h"

#include <OS.h>
#include <SerialPortTesting.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kFileSjis = Bytes("\x83\x65\x83\x58\x83\x67.fx");
const std::string kFileUtf8 = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.fx";

std::string
Pattern(size_t size)
{
	std::string data(size, '\0');
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
	return data;
}

// What the device sends for a file: whole blocks, the last one filled with its pad byte.
std::string
Padded(const std::string& data, char pad = 0x1a)
{
	std::string padded = data;
	padded.append((128 - data.size() % 128) % 128, pad);
	return padded;
}

class EngineGetTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid());
		ASSERT_TRUE(fRoot.WriteFile("a.fx", Pattern(300)));
		ASSERT_TRUE(fRoot.WriteFile("big.fx", Pattern(40000)));
		ASSERT_TRUE(fRoot.WriteFile("empty.fx", ""));
		ASSERT_TRUE(fRoot.MakeDirectory("games"));
		ASSERT_TRUE(fRoot.WriteFile("games/b.fx", Pattern(128)));
		ASSERT_TRUE(fRoot.WriteFile(kFileSjis, Pattern(129)));
	}

	// A fresh simulator with these faults and a connected engine.
	void Connect(const std::vector<std::string>& faults = {})
	{
		ASSERT_TRUE(fSim.Start(fRoot.Path(), faults)) << fSim.Error();
		ASSERT_EQ(fRig.ConnectTo(fSim.Path()), B_OK) << fRig.Log().Text();
		fRig.Log().Clear();
	}

	// The one result of a download.
	Result Download(const char* name)
	{
		const std::vector<Result> results = fRig.GetNow(name);
		EXPECT_EQ(results.size(), 1u) << Describe(results);
		return results.empty() ? Result() : results.back();
	}

	TempDir fRoot{"kv-engine"};
	SimulatorProcess fSim;
	EngineRig fRig;
};

TEST_F(EngineGetTest, DownloadDeliversWholeBlocks)
{
	Connect();
	const Result r = Download("a.fx");
	EXPECT_EQ(r.cmd, kVizCmdGet);
	ASSERT_EQ(r.error, B_OK) << fRig.Log().Text();
	EXPECT_EQ(r.fields, 4);
	EXPECT_TRUE(r.hasName);
	EXPECT_EQ(r.name, "a.fx");
	EXPECT_EQ(r.dataType, kVizDataType);
	// 300 bytes come as three blocks: 384 bytes, the last 84 the device's filling.
	EXPECT_EQ(r.data.size(), 384u);
	EXPECT_EQ(r.data, Padded(Pattern(300)));
	const std::string log = fRig.Log().Text();
	EXPECT_EQ(log.substr(0, 12), "get //a.fx\r\n") << log;
	EXPECT_NE(log.find("ooo ... ok\n200 "), std::string::npos) << log;
}

TEST_F(EngineGetTest, DownloadsOfEverySize)
{
	Connect();
	const struct {
		const char* name;
		std::string data;
		const char* command;
	} cases[] = {
		// 313 blocks: the numbers wrap from 255 to 0.
		{"big.fx", Pattern(40000), "get //big.fx\r\n"},
		{kFileUtf8.c_str(), Pattern(129), nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		fRig.Log().Clear();
		const Result r = Download(c.name);
		ASSERT_EQ(r.error, B_OK) << fRig.Log().Text();
		EXPECT_EQ(r.name, c.name);
		EXPECT_EQ(r.data, Padded(c.data));
		const std::string command = c.command ? c.command : "get //" + kFileUtf8 + "\r\n";
		EXPECT_EQ(fRig.Log().Text().substr(0, command.size()), command);
	}
	// In a directory: "get /games/b.fx".
	ASSERT_EQ(fRig.ChDirNow("games").size(), 1u);
	fRig.Log().Clear();
	const Result r = Download("b.fx");
	ASSERT_EQ(r.error, B_OK);
	EXPECT_EQ(r.data, Pattern(128));
	EXPECT_EQ(fRig.Log().Text().substr(0, 17), "get /games/b.fx\r\n");
}

TEST_F(EngineGetTest, EmptyFileRestsOnTheDataField)
{
	Connect();
	const Result r = Download("empty.fx");
	// An EOT in place of the first block: zero data bytes; whether a message takes an empty
	// data field decides the outcome.
	BMessage probe;
	const status_t added = probe.AddData(kVizFieldData, kVizDataType, "", 0, true, 1);
	EXPECT_EQ(r.error, added) << fRig.Log().Text();
	if (added == B_OK) {
		EXPECT_TRUE(r.hasData);
		EXPECT_EQ(r.fields, 4);
		EXPECT_EQ(r.data, "");
	}
}

TEST_F(EngineGetTest, RefusedBlocksAreAskedForAgain)
{
	const struct {
		const char* fault;
		const char* marks;
	} cases[] = {
		{"get:corrupt:2:checksum", "oxoo ... ok\n"},
		{"get:corrupt:2:number", "oxoo ... ok\n"},
		{"get:corrupt:2:complement", "oxoo ... ok\n"},
		{"get:corrupt:2:header", "oxoo ... ok\n"},
		{"get:corrupt:1:checksum:5", "xxxxxooo ... ok\n"},
		// A block sent again after our ACK is acknowledged and dropped, not refused.
		{"get:twice:2", "ooo ... ok\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.fault);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), {"--fault", c.fault})) << sim.Error();
		EngineRig rig;
		ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
		rig.Log().Clear();
		const std::vector<Result> results = rig.GetNow("a.fx");
		ASSERT_EQ(results.size(), 1u);
		EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
		EXPECT_EQ(results[0].data, Padded(Pattern(300)));
		EXPECT_NE(rig.Log().Text().find(c.marks), std::string::npos) << rig.Log().Text();
	}
}

TEST_F(EngineGetTest, StrayBytesOnTheLineAreSurvived)
{
	// Line noise in front of a block is passed over up to the block's header (an SOH, its
	// number and complement). Noise that is an SOH itself, or a block with a byte too many,
	// puts the block out of frame: it is refused once, and sent again.
	const struct {
		const char* name;
		std::vector<std::string> faults;
		const char* marks;
	} cases[] = {
		{"0xff before blocks 1, 4 and 8",
			{"--fault", "get:stray:1", "--fault", "get:stray:4", "--fault", "get:stray:8"},
			"oooooooooo ... ok\n"},
		{"a NAK byte before block 2", {"--fault", "get:stray:2:0x15"}, "oooooooooo ... ok\n"},
		{"an SOH before block 4", {"--fault", "get:stray:4:0x01"}, "oooxooooooo ... ok\n"},
		{"133 bytes for block 2", {"--fault", "get:corrupt:2:long"}, "oxooooooooo ... ok\n"},
	};
	ASSERT_TRUE(fRoot.WriteFile("ten.fx", Pattern(10 * 128 - 7)));
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), c.faults)) << sim.Error();
		EngineRig rig;
		ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
		rig.Log().Clear();
		const std::vector<Result> results = rig.GetNow("ten.fx");
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
		EXPECT_TRUE(results[0].data == Padded(Pattern(10 * 128 - 7)));
		EXPECT_NE(rig.Log().Text().find(c.marks), std::string::npos) << rig.Log().Text();
		// Nothing of the noise is left for the next request.
		const std::vector<Result> listing = rig.ListNow();
		ASSERT_FALSE(listing.empty());
		EXPECT_EQ(listing.back().error, B_OK) << rig.Log().Text();
	}
}

TEST_F(EngineGetTest, FailuresSendOneResultAfterFailedAndCancel)
{
	const struct {
		const char* name;
		std::vector<std::string> faults;
		ssize_t writeLimit;
		status_t error;
	} cases[] = {
		{"command written short", {}, 3, B_BUSY},
		{"error line instead of 125", {"--fault", "get:refuse"}, -1, B_UNSUPPORTED},
		{"sixth refusal in a row", {"--fault", "get:corrupt:1:checksum:6"}, -1, B_BAD_VALUE},
		{"short block", {"--fault", "get:corrupt:2:short"}, -1, B_UNSUPPORTED},
		// Every try of block 2 comes with a byte too many: refused until the sixth time.
		{"133 bytes for a block", {"--fault", "get:corrupt:2:long:6"}, -1, B_BAD_VALUE},
		{"silent device", {"--fault", "get:silent"}, -1, B_UNSUPPORTED},
		// The hung-up line fails the reads at once.
		{"line gone before 125", {"--fault", "get:hangup:echo"}, -1, kVizLineLost},
		{"silent before closing", {"--fault", "get:stop:closing"}, -1, B_ERROR},
		{"garbage closing", {"--fault", "get:garbage:closing"}, -1, B_UNSUPPORTED},
		// Text without a line end: each wait ends at its byte bound.
		{"endless text instead of 125", {"--fault", "get:endless:echo"}, -1, B_UNSUPPORTED},
		{"endless text instead of the closing line", {"--fault", "get:endless:closing"}, -1,
			B_UNSUPPORTED},
		// A device stuck on one block, acknowledged and dropped each time, is given up.
		{"one block repeated for ever", {"--fault", "get:repeat:1"}, -1, B_BAD_VALUE},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), c.faults)) << sim.Error();
		EngineRig rig;
		ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
		rig.Log().Clear();
		if (c.writeLimit >= 0)
			BPrivate::SetSerialWriteLimit(c.writeLimit, 1);
		const std::vector<Result> results = rig.GetNow("a.fx");
		BPrivate::SetSerialWriteLimit(0, 0);
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].cmd, kVizCmdGet);
		EXPECT_EQ(results[0].error, c.error) << rig.Log().Text();
		EXPECT_EQ(results[0].fields, 2);
		EXPECT_FALSE(results[0].hasData);
		// The failure word; behind it only what the device said while the line settled.
		const std::string log = rig.Log().Text();
		const size_t failed = log.find(" ... FAILED\n");
		ASSERT_NE(failed, std::string::npos) << log;
		EXPECT_EQ(log.find(" ... ", failed + 1), std::string::npos) << log;
	}
}

// The bytes the client sent, from a wwsim transcript.
std::string
ClientBytes(const TempDir& dir, const std::string& transcript)
{
	std::string text;
	if (!dir.ReadFile(transcript, &text))
		return "";
	std::string bytes;
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find('\n', at);
		if (end == std::string::npos)
			end = text.size();
		const std::string line = text.substr(at, end - at);
		at = end + 1;
		if (line.size() < 2 || line[0] != '>')
			continue;
		const size_t hex = line.rfind(' ');
		for (size_t i = hex + 1; i + 1 < line.size(); i += 2)
			bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
	}
	return bytes;
}

TEST_F(EngineGetTest, AFailedDownloadWritesOneCancelAndItsErase)
{
	// Every phase in which the device still reads what comes after the failure, the command
	// itself written short included.
	const struct {
		const char* name;
		std::vector<std::string> faults;
		ssize_t writeLimit; // bytes the command write may hand over; -1 no limit
		status_t error;
		const char* logged;
	} cases[] = {
		{"sixth refusal", {"--fault", "get:corrupt:1:checksum:6"}, -1, B_BAD_VALUE,
			"xxxxx ... FAILED\n"},
		{"error line instead of 125", {"--fault", "get:refuse"}, -1, B_UNSUPPORTED,
			" ... FAILED\n"},
		{"command written short", {}, 3, B_BUSY, " ... FAILED\n"},
		{"short block", {"--fault", "get:corrupt:2:short"}, -1, B_UNSUPPORTED, "o ... FAILED\n"},
		{"133 bytes for every try of a block", {"--fault", "get:corrupt:2:long:6"}, -1, B_BAD_VALUE,
			"oxxxxx ... FAILED\n"},
		{"garbage closing", {"--fault", "get:garbage:closing"}, -1, B_UNSUPPORTED, " ... FAILED\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		TempDir records("kv-engine-transcript");
		SimulatorProcess sim;
		std::vector<std::string> options = c.faults;
		options.insert(options.end(), {"--transcript", records.File("t")});
		ASSERT_TRUE(sim.Start(fRoot.Path(), options)) << sim.Error();
		EngineRig rig;
		ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
		if (c.writeLimit >= 0)
			BPrivate::SetSerialWriteLimit(c.writeLimit, 1);
		const std::vector<Result> results = rig.GetNow("a.fx");
		BPrivate::SetSerialWriteLimit(0, 0);
		ASSERT_EQ(results.size(), 1u);
		EXPECT_EQ(results[0].error, c.error);
		EXPECT_NE(rig.Log().Text().find(c.logged), std::string::npos) << rig.Log().Text();
		// Once the device has echoed a later command it has read everything before it.
		rig.Log().Clear();
		rig.ListNow();
		ASSERT_TRUE(rig.Log().WaitFor("ls -l /", kWait));
		const std::string sent = ClientBytes(records, "t");
		const size_t list = sent.find("ls -l /");
		ASSERT_NE(list, std::string::npos) << Hex(sent);
		const std::string before = sent.substr(0, list);
		// One cancel, and the backspace that erases it from a console's line.
		EXPECT_EQ(std::count(before.begin(), before.end(), '\x18'), 1) << Hex(before);
		ASSERT_GE(before.size(), 2u);
		EXPECT_EQ(Hex(before.substr(before.size() - 2)), "18 08 ");
	}
}

TEST_F(EngineGetTest, EotsSentAgainBeforeTheClosingLineAreAnswered)
{
	// A device that did not hear the ACK of its EOT sends it again and waits for an answer
	// before its closing line; the complete file must not be thrown away for it.
	for (const char* fault : {"get:resend-eot", "get:resend-eot:3"}) {
		SCOPED_TRACE(fault);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), {"--fault", fault})) << sim.Error();
		EngineRig rig;
		ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
		rig.Log().Clear();
		const std::vector<Result> results = rig.GetNow("a.fx");
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
		EXPECT_EQ(results[0].data, Padded(Pattern(300)));
		EXPECT_NE(rig.Log().Text().find("ooo ... ok\n200 "), std::string::npos)
			<< Hex(rig.Log().Text());
	}
}

TEST_F(EngineGetTest, ADevicesCancelEndsTheDownloadAtOnce)
{
	// Two CANs in place of the second block. The engine's full 10 s read time-out: without
	// seeing the cancel it would wait that long for the rest of a block.
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), {"--fault", "get:cancel:1"})) << sim.Error();
	EngineRig rig(10000);
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	rig.Log().Clear();
	const bigtime_t start = system_time();
	const std::vector<Result> results = rig.GetNow("a.fx");
	EXPECT_LT(system_time() - start, 5000000);
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	EXPECT_EQ(results[0].error, B_INTERRUPTED);
	EXPECT_FALSE(results[0].hasData);
	// The device's text behind its cancel is console text.
	const std::string log = rig.Log().Text();
	EXPECT_NE(log.find("o ... canceled by remote\n426 Transfer aborted\r\n> "), std::string::npos)
		<< log;
	EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;
	const std::vector<Result> listing = rig.ListNow();
	ASSERT_FALSE(listing.empty());
	EXPECT_EQ(listing.back().error, B_OK) << rig.Log().Text();
}

TEST_F(EngineGetTest, NoResultWhileNotConnected)
{
	ASSERT_EQ(fRig.Engine().Get("a.fx"), B_WOULD_BLOCK);
	const std::vector<Result> results = fRig.ListNow();
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	EXPECT_EQ(results[0].cmd, kVizCmdList);
	EXPECT_EQ(fRig.Log().Text(), "");
}

} // namespace
