// XMODEM both ways between wwsim and a plain peer: blocks, padding, numbering, resends, the end of
// file, and how uploads are stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "WwsimSession.h"
#include "XmodemPeer.h"

namespace {

// Plain C strings compare by content here, because the other side of each comparison is a
// std::string.
const char kNAK[] = "\x15";
const char kACK[] = "\x06";
const char kCAN[] = "\x18";
const std::string kEOT = "\x04";

// Fills `size` bytes that depend on position and seed. i * 7 alone repeats every 256 bytes, so
// blocks two apart would be equal; i / 251 shifts them. With seed 0, byte 0 is 0 and byte 256 is
// 1792 + 1, masked to 1, so a swapped or lost block shows up.
std::string
Pattern(size_t size, int seed)
{
	std::string data(size, '\0');
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<char>((i * 7 + seed * 13 + i / 251) & 0xff);
	return data;
}


// An .fx image of `size` bytes whose header names it `name`.
std::string
FxImage(const std::string& name, size_t size, int seed = 1)
{
	// At least one whole block is made, since the name field ends at 0x50 and the replacements
	// below need those bytes to exist.
	std::string image = Pattern(size < 128 ? 128 : size, seed);
	image.replace(0, 4, "#!ws");
	// The field is cut or filled with NULs to exactly 16 bytes, so replacing it never moves the
	// data behind it. A sixteen-byte name has no NUL after it.
	std::string field = name.substr(0, 16);
	field.resize(16, '\0');
	image.replace(0x40, 16, field);
	return image;
}


// Rounds up to whole blocks: 1 byte becomes 128, 129 become 256, while 0 and 128 stay as they are.
std::string
PaddedTo128(std::string data, char pad)
{
	data.resize((data.size() + 127) / 128 * 128, pad);
	return data;
}


// Starts a simulator with a file of `size` bytes in /ram0 and asks for it; returns the reply up to
// and including the 125 line. *data receives the file.
std::string
AskForFile(WwsimSession& session, size_t size, std::string* data,
	const std::vector<std::string>& arguments = {})
{
	*data = Pattern(size, static_cast<int>(size));
	// The failure texts stand in for the reply, so a caller that compares the reply sees the
	// reason in its failure message.
	if (!session.root.MakeDirectory("ram0") || !session.root.WriteFile("ram0/file", *data))
		return "(no tree)";
	if (!session.Start(arguments))
		return "(no simulator)";
	session.line.Write("get /ram0/file\r\n");
	// The console echoes the command first, so the first CR LF ends the echo and the second ends
	// the 125 line.
	std::string echo = session.line.ReadUntil("\r\n", kWaitMs);
	return echo + session.line.ReadUntil("\r\n", kWaitMs);
}


TEST(WwsimGet, FileArrivesInFilledBlocksThenTheClosingLine)
{
	static const struct {
		size_t size;
		const char* pad;
	} kCases[] = {
		{0, nullptr},
		{1, nullptr},
		{127, nullptr},
		{128, nullptr},
		{129, nullptr},
		{300, nullptr},
		{1024, nullptr},
		{300, "0"},
		{1, "0xff"},
	};
	// Each case runs on its own thread, so the session and the trace are made inside the lambda; a
	// failed ASSERT leaves only that case.
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		SCOPED_TRACE("size " + std::to_string(entry.size) + " pad "
			+ (entry.pad != nullptr ? entry.pad : "default"));
		WwsimSession session;
		std::string data;
		std::vector<std::string> arguments;
		if (entry.pad != nullptr)
			arguments = {"--pad", entry.pad};
		std::string head = AskForFile(session, entry.size, &data, arguments);
		EXPECT_EQ(head, "get /ram0/file\r\n125 Sending file, start XMODEM receive\r\n")
			<< Printable(head);
		XmodemPeer peer(session.line);
		std::string received;
		ASSERT_TRUE(peer.Receive(&received)) << peer.Error();
		// Base 0 lets strtol read both "0" and "0xff", the same texts that are passed to --pad.
		// Without the option the filler is 0x1a.
		char pad = entry.pad == nullptr ? '\x1a' : static_cast<char>(strtol(entry.pad, nullptr, 0));
		EXPECT_EQ(received, PaddedTo128(data, pad));
		// An empty file sends no block at all, only the end of file; 300 bytes take (300 + 127) /
		// 128 = 3 blocks.
		EXPECT_EQ(peer.Frames().size(), (entry.size + 127) / 128);
		std::string closing = session.line.ReadUntil("> ", kWaitMs);
		EXPECT_EQ(closing, "200 OK\r\n> ") << Printable(closing);
	});
}


TEST(WwsimGet, BlockNumbersWrapAt256)
{
	WwsimSession session;
	std::string data;
	// 257 * 128 + 5 = 32901 bytes make 258 blocks, enough to pass the wrap and see the numbers go
	// on after it.
	AskForFile(session, 257 * 128 + 5, &data);
	XmodemPeer peer(session.line);
	std::string received;
	ASSERT_TRUE(peer.Receive(&received)) << peer.Error();
	EXPECT_EQ(received, PaddedTo128(data, '\x1a'));
	ASSERT_EQ(peer.Frames().size(), 258u);
	// Frames count from 0 and blocks from 1, so frame 254 carries number 255, frame 255 carries 0
	// with complement 255, and frame 256 carries 1. The casts matter because a signed char would
	// read 255 as -1.
	EXPECT_EQ(static_cast<uint8_t>(peer.Frames()[254][1]), 255);
	EXPECT_EQ(static_cast<uint8_t>(peer.Frames()[255][1]), 0);
	EXPECT_EQ(static_cast<uint8_t>(peer.Frames()[255][2]), 255);
	EXPECT_EQ(static_cast<uint8_t>(peer.Frames()[256][1]), 1);
}


TEST(WwsimGet, NakGetsTheSameBlockAndTheEotIsResentUntilAcknowledged)
{
	WwsimSession session;
	std::string data;
	AskForFile(session, 100, &data);
	// The 100 bytes go out as one padded block, so the first ACK below already leads to the EOT.
	const std::string block = XmodemPeer::Block(1, PaddedTo128(data, '\x1a'));
	// A 'C' (a receiver asking for CRC) is passed over; the checksum form starts with NAK.
	session.line.Write("C");
	session.line.Write(kNAK);
	EXPECT_EQ(session.line.ReadExactly(132, kWaitMs), block);
	session.line.Write(kNAK);
	EXPECT_EQ(session.line.ReadExactly(132, kWaitMs), block);
	session.line.Write(kACK);
	EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kEOT);
	// A NAK after the EOT must bring the EOT again, not the last block; only the ACK ends the
	// transfer and brings the closing line.
	session.line.Write(kNAK);
	EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kEOT);
	session.line.Write(kACK);
	EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "200 OK\r\n> ");
}


TEST(WwsimGet, CancelEndsTheTransferWithAnErrorLine)
{
	WwsimSession session;
	std::string data;
	// 1000 bytes need 8 blocks, so the cancel after the first one arrives in the middle of the
	// transfer.
	AskForFile(session, 1000, &data);
	session.line.Write(kNAK);
	EXPECT_EQ(session.line.ReadExactly(132, kWaitMs).size(), 132u);
	session.line.Write(kCAN);
	std::string rest = session.line.ReadUntil("> ", kWaitMs);
	EXPECT_EQ(rest, "426 Transfer aborted\r\n> ") << Printable(rest);
	// An empty command gets its echoed CR LF and a 200 line, which shows that the console reads
	// commands again and no block data is left on the line.
	EXPECT_EQ(session.Command("").substr(0, 5), "\r\n200");
}


// Starts a simulator with an empty /ram0 and sends "put /ram0". The prompt after an upload waits
// for the line to be quiet after the EOT; the tests keep that wait short.
bool
StartUpload(WwsimSession& session, std::vector<std::string> arguments = {})
{
	// Only a missing --eot-linger is added, so a test that passes its own value keeps it.
	if (std::find(arguments.begin(), arguments.end(), "--eot-linger") == arguments.end())
		arguments.insert(arguments.end(), {"--eot-linger", "20"});
	if (!session.root.MakeDirectory("ram0") || !session.Start(arguments))
		return false;
	// Returns without reading the reply: the echo, the 350 line and the start NAK are still on the
	// line for the test or the peer to take.
	return session.line.Write("put /ram0\r\n");
}


TEST(WwsimPut, StoresEveryReceivedByteUnderTheHeaderName)
{
	const std::string japanese = "\x83\x65\x83\x58\x83\x67"; // テスト in Shift-JIS
	// A name that is empty, holds a slash or is ".." is stored like an image without a header.
	// Every case has a fresh root, so the numbered name is noname000 each time.
	static const struct {
		const char* what;
		std::string image;
		std::string stored;
	} kCases[] = {
		{"three blocks", FxImage("game", 300), "game"},
		{"one whole block", FxImage("one", 128), "one"},
		{"sixteen-byte name", FxImage("abcdefghijklmnop", 200), "abcdefghijklmnop"},
		{"Shift-JIS name", FxImage(japanese, 400), japanese},
		{"no header", Pattern(200, 3), "noname000"},
		{"empty name", FxImage("", 200), "noname000"},
		{"slash in the name", FxImage("a/b", 200), "noname000"},
		{"dot dot", FxImage("..", 200), "noname000"},
		{"nothing at all", std::string(), "noname000"},
	};
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		SCOPED_TRACE(entry.what);
		WwsimSession session;
		ASSERT_TRUE(StartUpload(session));
		XmodemPeer peer(session.line);
		ASSERT_TRUE(peer.Send(entry.image)) << peer.Error();
		EXPECT_EQ(peer.Preamble(), "put /ram0\r\n350 Ready to receive, start XMODEM send\r\n")
			<< Printable(peer.Preamble());
		// One ACK for each block and one for the EOT: 300 bytes give 3 + 1 = 4, and an empty
		// upload gives just 1.
		EXPECT_EQ(peer.Answers(), std::vector<uint8_t>((entry.image.size() + 127) / 128 + 1, 6));
		EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "> ");
		std::string stored;
		ASSERT_TRUE(session.root.ReadFile("ram0/" + entry.stored, &stored));
		// The filler of the last block is stored too, so 300 bytes become a file of 384; an empty
		// upload still leaves an empty file.
		EXPECT_EQ(stored, PaddedTo128(entry.image, '\0'));
	});
}


TEST(WwsimPut, NumberedNamesDoNotReplaceEachOtherButHeaderNamesDo)
{
	WwsimSession session;
	ASSERT_TRUE(StartUpload(session));
	// The first two have no header and must get different numbers. Both "same" images pad to 256
	// bytes, so only their seeds tell which one was kept.
	const std::string uploads[] = {Pattern(10, 1), Pattern(20, 2), FxImage("same", 130, 3),
		FxImage("same", 140, 4)};
	for (size_t i = 0; i < 4; i++) {
		// StartUpload has already sent the first put.
		if (i > 0)
			session.line.Write("put /ram0\r\n");
		XmodemPeer peer(session.line);
		ASSERT_TRUE(peer.Send(uploads[i])) << peer.Error();
		EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "> ");
	}
	std::string stored;
	ASSERT_TRUE(session.root.ReadFile("ram0/noname000", &stored));
	EXPECT_EQ(stored, PaddedTo128(uploads[0], '\0'));
	ASSERT_TRUE(session.root.ReadFile("ram0/noname001", &stored));
	EXPECT_EQ(stored, PaddedTo128(uploads[1], '\0'));
	// The later upload under a header name wins, so the file holds uploads[3].
	ASSERT_TRUE(session.root.ReadFile("ram0/same", &stored));
	EXPECT_EQ(stored, PaddedTo128(uploads[3], '\0'));
}


TEST(WwsimPut, EveryRepeatedEotIsAnsweredBeforeThePrompt)
{
	WwsimSession session;
	// With the default wait after the EOT, as a client that repeats its EOT meets it.
	ASSERT_TRUE(StartUpload(session, {"--answer-eot", "every", "--eot-linger", "300"}));
	XmodemPeer peer(session.line);
	// The second argument makes the peer send ten EOTs.
	ASSERT_TRUE(peer.Send(FxImage("ten", 300), 10)) << peer.Error();
	// 300 bytes are 3 blocks, and each of the 10 EOTs gets its own ACK, so 13 in all.
	std::vector<uint8_t> expected(3 + 10, 6);
	EXPECT_EQ(peer.Answers(), expected);
	EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "> ");
	// Silence after the prompt shows that no late ACK follows it.
	EXPECT_EQ(session.line.ReadUntilQuiet(kQuietMs, kWaitMs), "");
}


TEST(WwsimPut, AnsweringOnlyTheFirstEotLeavesTheOthersForTheCommandLine)
{
	// The sender's ten EOTs arrive in one write; then a wake-up follows.
	const std::string wake = "\r\n200 WonderWitch console ready (wwsim)\r\n> ";
	// Ten EOTs are sent and one is answered, which leaves nine.
	const std::string eots(9, '\x04');
	// With "every", nine more ACKs come before the prompt. With "first", which the case without
	// options matches, the nine EOTs leave no trace in the next reply; with --keep-control they
	// are echoed as part of the next command, which is then unknown. A refused store still
	// acknowledges the EOT and reports 452 afterwards.
	static const struct {
		std::vector<std::string> arguments;
		std::string afterFirstAck; // up to the prompt
		std::string next;		   // the reply to the wake-up
		bool stored;
	} kCases[] = {
		{{"--answer-eot", "every"}, std::string(9, '\x06') + "> ", wake, true},
		{{}, "> ", wake, true},
		{{"--answer-eot", "first"}, "> ", wake, true},
		{{"--answer-eot", "first", "--keep-control"}, "> ", eots + "\r\n500 Unknown command\r\n> ",
			true},
		{{"--answer-eot", "first", "--fault", "put:refuse-store"}, "452 Cannot store file\r\n> ",
			wake, false},
	};
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		std::string name = testing::PrintToString(entry.arguments);
		WwsimSession session;
		ASSERT_TRUE(StartUpload(session, entry.arguments)) << name;
		session.line.ReadUntil(kNAK, kWaitMs);
		const std::string data = FxImage("one", 128);
		session.line.Write(XmodemPeer::Block(1, data));
		EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kACK) << name;
		session.line.Write(std::string(10, '\x04'));
		EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kACK) << name;
		std::string reply = session.line.ReadUntil("> ", kWaitMs);
		EXPECT_EQ(reply, entry.afterFirstAck) << name << ": " << Printable(reply);
		// The empty command sends only CR LF, so whatever the EOTs left in the command line shows
		// in this reply.
		reply = session.Command("");
		EXPECT_EQ(reply, entry.next) << name << ": " << Printable(reply);
		std::string stored;
		EXPECT_EQ(session.root.ReadFile("ram0/one", &stored), entry.stored) << name;
		if (entry.stored) {
			EXPECT_EQ(stored, data) << name;
		}
	});
}


TEST(WwsimPut, RepeatedBlockIsAcknowledgedAndDroppedBadBlocksAreRefused)
{
	WwsimSession session;
	ASSERT_TRUE(StartUpload(session));
	session.line.ReadUntil(kNAK, kWaitMs);
	const std::string image = FxImage("rep", 256);
	const std::string first = XmodemPeer::Block(1, image.substr(0, 128));
	const std::string second = XmodemPeer::Block(2, image.substr(128));
	std::string badSum = second;
	// Byte 131 is the checksum, the last of the block's 132 bytes.
	badSum[131] ^= 0x55;
	std::string badComplement = second;
	// Byte 2 is the complement of the block number. The checksum covers only the data, so it still
	// matches and the complement alone must cause the refusal.
	badComplement[2] ^= 0x01;
	// The bad blocks come while block 2 is due. The good block 2 is accepted after them, so a
	// refusal must not advance the expected number; the repeats of 1 and 2 are acknowledged as
	// well.
	static const struct {
		int block; // 0: first, 1: second, 2: bad sum, 3: bad complement
		const char* answer;
	} kSteps[] = {{0, kACK}, {0, kACK}, {2, kNAK}, {3, kNAK}, {1, kACK}, {1, kACK}};
	const std::string* blocks[] = {&first, &second, &badSum, &badComplement};
	for (const auto& step : kSteps) {
		session.line.Write(*blocks[step.block]);
		EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), step.answer) << "block " << step.block;
	}
	session.line.Write(kEOT);
	EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kACK);
	EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "> ");
	std::string stored;
	ASSERT_TRUE(session.root.ReadFile("ram0/rep", &stored));
	// The image is exactly two blocks, so a repeat stored twice would make the file longer.
	EXPECT_EQ(stored, image);
}


TEST(WwsimPut, BlockOutOfSequenceCancels)
{
	WwsimSession session;
	ASSERT_TRUE(StartUpload(session));
	session.line.ReadUntil(kNAK, kWaitMs);
	session.line.Write(XmodemPeer::Block(1, FxImage("seq", 128)));
	EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kACK);
	// Block 2 is due here. A number that is neither the due one nor a repeat cannot be mended by a
	// resend, so the device sends CAN and gives up.
	session.line.Write(XmodemPeer::Block(3, std::string(128, 'x')));
	std::string rest = session.line.ReadUntil("> ", kWaitMs);
	EXPECT_EQ(rest, std::string(kCAN) + "426 Transfer aborted\r\n> ") << Printable(rest);
	// Block 1, with the name in it, was already acknowledged, yet nothing may appear under that
	// name.
	struct stat info;
	EXPECT_NE(stat(session.root.File("ram0/seq").c_str(), &info), 0)
		<< "a broken upload was stored";
}


TEST(WwsimPut, ShortBlockAndSilenceAreAnsweredWithNak)
{
	WwsimSession session;
	// Short time-outs bring the NAKs for silence and for a broken-off block well within kWaitMs.
	ASSERT_TRUE(StartUpload(session, {"--byte-timeout", "50", "--xmodem-timeout", "100"}));
	session.line.ReadUntil(kNAK, kWaitMs);
	// Nothing sent: after the time-out the device asks again.
	EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kNAK);
	const std::string block = XmodemPeer::Block(1, FxImage("short", 128));
	// 100 of the 132 bytes, then nothing: the device has to stop waiting for the rest and ask
	// again.
	session.line.Write(block.substr(0, 100));
	EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kNAK);
	// The block is sent again from its first byte, not continued with the missing 32, so the
	// device must have dropped the partial one.
	session.line.Write(block);
	EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kACK);
	session.line.Write(kEOT);
	EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kACK);
	EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "> ");
}


TEST(WwsimPut, ClientCancelEndsTheUploadWithAnErrorLine)
{
	WwsimSession session;
	ASSERT_TRUE(StartUpload(session));
	session.line.ReadUntil(kNAK, kWaitMs);
	session.line.Write(XmodemPeer::Block(1, FxImage("gone", 128)));
	EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kACK);
	session.line.Write(kCAN);
	// The client cancelled, so the device sends no CAN of its own, unlike after a block out of
	// sequence.
	EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "426 Transfer aborted\r\n> ");
}

} // namespace

namespace {

TEST(WwsimRetries, BothSidesGiveUpAfterTheirRetriesInARow)
{
	const std::vector<std::string> timing = {"--xmodem-timeout", "30", "--retries", "3",
		"--eot-linger", "20"};
	{
		SCOPED_TRACE("receiver: silence after the start NAK");
		WwsimSession session;
		ASSERT_TRUE(StartUpload(session, timing));
		// Skips the echo and the 350 line, so the reply below starts at the first NAK.
		session.line.ReadUntil("\r\n", kWaitMs);
		session.line.ReadUntil("\r\n", kWaitMs);
		std::string reply = session.line.ReadUntil("> ", kWaitMs);
		// Three retries mean three NAKs, the start one included, then CAN. The literal is split
		// because a hex escape takes every hex digit after it, so "426" would join \x18.
		EXPECT_EQ(reply,
			"\x15\x15\x15\x18"
			"426 Transfer aborted\r\n> ")
			<< Printable(reply);
	}
	{
		SCOPED_TRACE("sender: every block refused");
		WwsimSession session;
		std::string data;
		AskForFile(session, 10, &data, timing);
		const std::string block = XmodemPeer::Block(1, PaddedTo128(data, '\x1a'));
		// The block is sent three times in all, the first transmission included; the NAK after the
		// loop asks for a fourth and ends the transfer instead.
		for (int i = 0; i < 3; i++) {
			session.line.Write(kNAK);
			EXPECT_EQ(session.line.ReadExactly(132, kWaitMs), block) << "transmission " << i;
		}
		session.line.Write(kNAK);
		EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "426 Transfer aborted\r\n> ");
	}
	{
		SCOPED_TRACE("sender: no start NAK");
		WwsimSession session;
		std::string data;
		AskForFile(session, 10, &data, timing);
		// Nothing is written after the command, so the sender gives up by itself, with neither a
		// block nor a CAN before the error line.
		EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "426 Transfer aborted\r\n> ");
	}
}

} // namespace
