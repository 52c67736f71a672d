// Each fault option of wwsim, seen from the client: what arrives, what does not, and what the
// device does afterwards.

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "WwsimSession.h"
#include "XmodemPeer.h"

namespace {

const char kNAK[] = "\x15";
const char kACK[] = "\x06";
const std::string kEOT = "\x04";
// Takes the place of a whole line, its line end included, so the pieces around it stay as they
// are. In the place of the prompt come the two bytes of kGarbagePrompt instead.
const std::string kGarbage = "\x80\xfd#%garbage\xff?\x7f~\r\n";
const std::string kGarbagePrompt = "?\x80";
// The peer's wait for a block or an answer where one may not come.
constexpr int kPeerTimeoutMs = 400;

// The pieces of the replies to "ls -l /" over a root holding one directory, and to the wake-up.
const std::string kEcho = "ls -l /\r\n";
const std::string kStatus = "125 Listing follows\r\n";
// The entry line matches what MakeTree sets up: mode 0755 gives drwx, and the time 1000000000 is
// 2001/09/09 01:46. Change one and the other has to follow.
const std::string kBody = "name             attr     size date\r\n"
						  "ram0             drwx        0 2001/09/09 01:46\r\n"
						  ".\r\n";
const std::string kClosing = "200 OK\r\n";
const std::string kPrompt = "> ";
// Opens with the echo of the empty line and leaves out the prompt, so that cases can cut between
// the two.
const std::string kWake = "\r\n200 WonderWitch console ready (wwsim)\r\n";
// Constants of one source file are initialised from top to bottom, so this sum has to stand below
// its parts.
const std::string kList = kEcho + kStatus + kBody + kClosing + kPrompt;


bool
MakeTree(const TempDir& root)
{
	// The fixed mode and time make the listing the same in every run. As the root is not empty,
	// the simulator adds no directories of its own.
	return root.MakeDirectory("ram0") && chmod(root.File("ram0").c_str(), 0755) == 0
		&& SetModified(root.File("ram0"), 1000000000);
}


// A fault without a command in front applies to all three lines. "ls" applies to both listings,
// and "ls#2" to the second of them, which is the third line sent.
TEST(WwsimFaults, ConsoleFaultsShapeTheRepliesAtTheirPhase)
{
	// Every case sends "ls -l /", the wake-up and "ls -l /" again.
	static const struct {
		std::vector<std::string> faults;
		// Where a stop falls depends on its phase: the echo and the status line still go out and
		// silence follows them, while the closing line and the prompt are themselves held back.
		// Garbage takes the place of its phase and the reply goes on. Silence lasts: after
		// "wake:silent" the second listing stays unanswered too.
		std::string expected;
		bool silentAfter; // nothing more may come
	} kCases[] = {
		{{}, kList + kWake + kPrompt + kList, false},
		{{"silent"}, "", true},
		{{"wake:silent"}, kList, true},
		{{"ls:stop:echo"}, kEcho, true},
		{{"ls:stop:status"}, kEcho + kStatus, true},
		{{"ls:stop:closing"}, kEcho + kStatus + kBody, true},
		{{"ls:stop:prompt"}, kEcho + kStatus + kBody + kClosing, true},
		{{"wake:stop:echo"}, kList + "\r\n", true},
		{{"ls:garbage:echo"},
			kGarbage + kStatus + kBody + kClosing + kPrompt + kWake + kPrompt + kGarbage + kStatus
				+ kBody + kClosing + kPrompt,
			false},
		{{"ls#1:garbage:status"},
			kEcho + kGarbage + kBody + kClosing + kPrompt + kWake + kPrompt + kList, false},
		{{"ls:garbage:closing"},
			kEcho + kStatus + kBody + kGarbage + kPrompt + kWake + kPrompt + kEcho + kStatus + kBody
				+ kGarbage + kPrompt,
			false},
		{{"ls#2:garbage:prompt"},
			kList + kWake + kPrompt + kEcho + kStatus + kBody + kClosing + kGarbagePrompt, false},
		{{"wake:garbage:status"}, kList + "\r\n" + kGarbage + kPrompt + kList, false},
		{{"ls#2:refuse"}, kList + kWake + kPrompt + kEcho + "450 Command refused\r\n> ", false},
		{{"no-prompt"},
			kEcho + kStatus + kBody + kClosing + kWake + kEcho + kStatus + kBody + kClosing, true},
		{{"wake:no-prompt"}, kList + kWake + kList, false},
	};
	// The cases spend most of their time waiting, so they run side by side. Each has its own
	// session and root, and they share nothing but the constant table. A failed ASSERT leaves the
	// lambda and so ends just its own case.
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		std::string name = testing::PrintToString(entry.faults);
		WwsimSession session;
		ASSERT_TRUE(MakeTree(session.root));
		std::vector<std::string> arguments;
		for (const std::string& fault : entry.faults)
			arguments.insert(arguments.end(), {"--fault", fault});
		ASSERT_TRUE(session.Start(arguments)) << name;
		// All three lines go out at once, so a device that stops has the later commands waiting
		// and must leave them unanswered.
		session.line.Write("ls -l /\r\n\r\nls -l /\r\n");
		std::string reply = session.line.ReadExactly(entry.expected.size(), kWaitMs);
		EXPECT_EQ(reply, entry.expected) << name << ": " << Printable(reply);
		// Silence can be shown only by waiting for it, so just the cases that expect it pay for
		// the wait.
		if (entry.silentAfter) {
			std::string more = session.line.ReadUntilQuiet(kQuietMs, kWaitMs);
			EXPECT_EQ(more, "") << name << ": " << Printable(more);
		}
		// A device that has gone silent is still a running process; only a hang-up ends it.
		EXPECT_TRUE(session.simulator.IsRunning()) << name;
	});
}


TEST(WwsimFaults, HangUpClosesTheLineAndEndsTheSimulator)
{
	static const struct {
		const char* fault;
		// The phases cut as they do for a stop: the status line is sent before the line drops,
		// while the prompt is not, which is why the last case takes the two bytes of "> " off the
		// list.
		std::string before; // what arrives before the hang-up
	} kCases[] = {
		{"ls:hangup:status", kEcho + kStatus},
		{"wake:hangup:echo", kList + "\r\n"},
		{"ls:hangup:prompt", kList.substr(0, kList.size() - 2)},
	};
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		WwsimSession session;
		ASSERT_TRUE(MakeTree(session.root));
		ASSERT_TRUE(session.Start({"--fault", entry.fault}));
		session.line.Write("ls -l /\r\n\r\n");
		// The text is read to its end before the hang-up is asked about, so what was sent ahead of
		// it is not lost.
		std::string reply = session.line.ReadUntilQuiet(kQuietMs, kWaitMs);
		EXPECT_EQ(reply, entry.before) << entry.fault << ": " << Printable(reply);
		EXPECT_TRUE(session.line.HungUp()) << entry.fault;
		ASSERT_TRUE(session.simulator.WaitForExit(kWaitMs)) << entry.fault;
		EXPECT_EQ(session.simulator.ExitCode(), 0) << entry.fault;
	});
}


TEST(WwsimFaults, ChatterSendsTextForEverAndNeverThePrompt)
{
	static const struct {
		const char* fault;
		const char* command;
		// The chatter follows the echo but takes the place of the closing line or the prompt.
		// Without a phase it starts after the echo, as the first case shows.
		std::string before; // what comes before the chatter
	} kCases[] = {
		{"wake:chatter:10", "\r\n", "\r\n"},
		{"chatter:echo:10", "ls -l /\r\n", kEcho},
		{"chatter:prompt:10", "\r\n", kWake},
		{"ls:chatter:prompt:10", "ls -l /\r\n", kEcho + kStatus + kBody + kClosing},
		{"ls:chatter:closing:10", "ls -l /\r\n", kEcho + kStatus + kBody},
	};
	const std::string chatter = "Device busy, please wait\r\n";
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		SCOPED_TRACE(entry.fault);
		WwsimSession session;
		ASSERT_TRUE(MakeTree(session.root));
		ASSERT_TRUE(session.Start({"--fault", entry.fault}));
		session.line.Write(entry.command);
		// No prompt ever comes, so this read runs its full 300 ms and returns what has arrived by
		// then.
		std::string text = session.line.ReadUntil("> ", 300);
		EXPECT_EQ(text.substr(0, entry.before.size()), entry.before) << Printable(text);
		EXPECT_EQ(text.find("> "), std::string::npos) << Printable(text);
		size_t lines = 0;
		size_t at = entry.before.size();
		// Steps over whole chatter lines and leaves "at" where the first incomplete one begins. At
		// the very end compare sees an empty piece, which differs from a line, and the loop stops.
		for (; text.compare(at, chatter.size(), chatter) == 0; at += chatter.size())
			lines++;
		EXPECT_GE(lines, 5u) << Printable(text);
		// Only whole chatter lines follow, but for the one still arriving.
		EXPECT_EQ(chatter.compare(0, text.size() - at, text, at, std::string::npos), 0)
			<< Printable(text);
	});
}


// A simulator with /ram0/file of `size` bytes that has been asked for it (echo and 125 read).
testing::AssertionResult
StartDownload(WwsimSession& session, size_t size, const std::vector<std::string>& arguments,
	std::string* data)
{
	// The bytes run 1, 6, 11 and so on and repeat after 256, so neighbouring blocks differ: block
	// 1 starts with 1 and block 2 with 129. A block sent in the place of its neighbour is noticed
	// by its data as well as by its number.
	data->assign(size, '\0');
	for (size_t i = 0; i < size; i++)
		(*data)[i] = static_cast<char>(i * 5 + 1);
	if (!session.root.MakeDirectory("ram0") || !session.root.WriteFile("ram0/file", *data))
		return testing::AssertionFailure() << "no tree";
	testing::AssertionResult started = session.Start(arguments);
	if (!started)
		return started;
	session.line.Write("get /ram0/file\r\n");
	// Two reads take the echo and the status line off the line, so the next byte the caller sees
	// belongs to the transfer. No block comes until the caller sends a NAK.
	std::string head = session.line.ReadUntil("\r\n", kWaitMs);
	head += session.line.ReadUntil("\r\n", kWaitMs);
	if (head != "get /ram0/file\r\n125 Sending file, start XMODEM receive\r\n")
		return testing::AssertionFailure() << "reply " << Printable(head);
	return testing::AssertionSuccess();
}


// A download with a stray byte before one block: it comes once, in front of the block's first
// sending only, and the block itself is whole.
TEST(WwsimFaults, StrayByteComesOnceBeforeItsBlock)
{
	// The stray byte is 0xff unless given, and may be written in hex or decimal. A NUL has to
	// arrive as a real byte too, so it is kept as a char and not as a string, which would end
	// before it.
	static const struct {
		const char* fault;
		size_t block;
		char stray;
	} kCases[] = {
		{"get:stray:1", 1, '\xff'},
		{"get:stray:2:0x15", 2, '\x15'},
		{"stray:3:0", 3, '\0'},
	};
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		SCOPED_TRACE(entry.fault);
		WwsimSession session;
		std::string data;
		ASSERT_TRUE(StartDownload(session, 3 * 128, {"--fault", entry.fault}, &data));
		// In XMODEM the receiver starts the transfer: the first NAK asks for block 1.
		session.line.Write(kNAK);
		for (size_t index = 1; index <= 3; index++) {
			std::string expected = XmodemPeer::Block(static_cast<uint8_t>(index),
				data.substr((index - 1) * 128, 128));
			if (index == entry.block) {
				// One byte more than a block: the stray byte, then 132 bytes made of header,
				// number, complement, 128 data bytes and checksum. After the NAK the common read
				// below takes the second sending, which must be the bare 132.
				std::string first = session.line.ReadExactly(133, kWaitMs);
				EXPECT_EQ(first, entry.stray + expected) << index << ": " << Printable(first);
				session.line.Write(kNAK); // the block again: without the stray byte
			}
			std::string block = session.line.ReadExactly(132, kWaitMs);
			EXPECT_EQ(block, expected) << index << ": " << Printable(block);
			session.line.Write(kACK);
		}
		// The file fills three blocks exactly, so the EOT follows at once and no block of padding
		// comes in between.
		EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kEOT);
		session.line.Write(kACK);
		EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), kClosing + kPrompt);
	});
}


TEST(WwsimFaults, CorruptedBlockIsSpoiltKTimesThenSentWhole)
{
	static const struct {
		const char* how;
		size_t size; // bytes of a spoilt transmission
		int offset;	 // the byte that differs, -1 for none
		int value;
	} kCases[] = {
		{"checksum", 132, 131, -2}, // -2: the good value plus one
		{"number", 132, 1, 2},
		{"complement", 132, 2, 0xfe ^ 0x01},
		{"header", 132, 0, 0xff},
		{"short", 100, -1, 0},
		{"long", 133, 132, 0x00},
	};
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		SCOPED_TRACE(entry.how);
		WwsimSession session;
		std::string data;
		// 200 bytes make two blocks, the second filled up with 56 bytes of 0x1a. The count 2 at
		// the end of the fault asks for two spoilt sendings of block 1.
		ASSERT_TRUE(StartDownload(session, 200,
			{"--fault", std::string("get:corrupt:1:") + entry.how + ":2"}, &data));
		std::string padded = data + std::string(56, '\x1a');
		const std::string good = XmodemPeer::Block(1, padded.substr(0, 128));
		// A short block is cut at 100 bytes. A long one is whole and correct up to byte 132, with
		// one byte too many behind it.
		std::string spoilt = good.substr(0, entry.size < 132 ? entry.size : 132);
		if (entry.size > 132)
			spoilt += std::string(1, static_cast<char>(entry.value));
		else if (entry.offset >= 0) {
			spoilt[entry.offset] = entry.value == -2 ? static_cast<char>(good[entry.offset] + 1)
													 : static_cast<char>(entry.value);
			// The number and its complement still agree (2 and 0xfd), so this block is well formed
			// and just not the one expected. Only a receiver that keeps count can tell.
			if (std::string(entry.how) == "number")
				spoilt[2] = static_cast<char>(0xfd); // the complement matches the wrong number
		}
		// The first NAK starts the transfer and the second refuses the first spoilt sending. The
		// NAK after the loop refuses the second, and the third sending is good.
		for (int transmission = 0; transmission < 2; transmission++) {
			session.line.Write(kNAK);
			std::string got = session.line.ReadExactly(entry.size, kWaitMs);
			EXPECT_EQ(got, spoilt) << "transmission " << transmission << ": " << Printable(got);
		}
		session.line.Write(kNAK);
		EXPECT_EQ(session.line.ReadExactly(132, kWaitMs), good);
		session.line.Write(kACK);
		// The fault is bound to block 1, so block 2 has to come through whole at the first try.
		EXPECT_EQ(session.line.ReadExactly(132, kWaitMs), XmodemPeer::Block(2, padded.substr(128)));
		session.line.Write(kACK);
		EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kEOT);
	});
}


TEST(WwsimFaults, BlockSentTwiceIsFollowedByTheNextWhateverTheAnswer)
{
	WwsimSession session;
	std::string data;
	ASSERT_TRUE(StartDownload(session, 3 * 128, {"--fault", "get:twice:2"}, &data));
	XmodemPeer peer(session.line);
	std::string received;
	ASSERT_TRUE(peer.Receive(&received)) << peer.Error(); // it refuses the repeat with NAK
	EXPECT_EQ(received, data);
	// Three blocks and one repeat make four frames, in the order 1, 2, 2, 3. The count is checked
	// first because the next line indexes into them.
	ASSERT_EQ(peer.Frames().size(), 4u);
	EXPECT_EQ(peer.Frames()[2], peer.Frames()[1]);
	EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "200 OK\r\n> ");
}


TEST(WwsimFaults, EotResentAfterItsAckIsAnsweredThenTheClosingLineFollows)
{
	WwsimSession session;
	std::string data;
	ASSERT_TRUE(StartDownload(session, 200, {"--fault", "get:resend-eot:2"}, &data));
	XmodemPeer peer(session.line);
	std::string received;
	ASSERT_TRUE(peer.Receive(&received)) << peer.Error(); // ACKs the first EOT
	// The count leaves out the first EOT, which Receive has answered already: two more come, each
	// waiting for its ACK, and only then the closing line.
	for (int again = 0; again < 2; again++) {
		EXPECT_EQ(session.line.ReadExactly(1, kWaitMs), kEOT);
		session.line.Write(kACK);
	}
	EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "200 OK\r\n> ");
}


TEST(WwsimFaults, RepeatedBlockComesAgainForEveryAnswer)
{
	WwsimSession session;
	std::string data;
	ASSERT_TRUE(StartDownload(session, 3 * 128, {"--fault", "get:repeat:1"}, &data));
	session.line.Write(kNAK);
	const std::string first = session.line.ReadExactly(132, kWaitMs);
	ASSERT_EQ(first, XmodemPeer::Block(1, data.substr(0, 128)));
	// ACK and NAK have the same effect here, block 1 once more, so a receiver that trusts its ACK
	// to move on would never get to the end.
	for (const char* answer : {kACK, kACK, kNAK, kACK, kNAK}) {
		session.line.Write(answer);
		EXPECT_EQ(session.line.ReadExactly(132, kWaitMs), first);
	}
	// A cancel still ends it.
	session.line.Write("\x18");
	// One CAN from the client is enough, and the reply that follows has no CAN of the device in
	// front of it.
	EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "426 Transfer aborted\r\n> ");
}


TEST(WwsimFaults, DeviceCancelsADownloadWithTwoCans)
{
	WwsimSession session;
	std::string data;
	ASSERT_TRUE(StartDownload(session, 3 * 128, {"--fault", "get:cancel:1"}, &data));
	session.line.Write(kNAK);
	EXPECT_EQ(session.line.ReadExactly(132, kWaitMs), XmodemPeer::Block(1, data.substr(0, 128)));
	session.line.Write(kACK);
	// The literal is split on purpose: a hex escape takes in every hex digit after it, so in one
	// piece the digits of 426 would join the second \x18.
	EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs),
		"\x18\x18"
		"426 Transfer aborted\r\n> ");
}


TEST(WwsimFaults, LateCancelAnswersOnlyAfterTheDelay)
{
	WwsimSession session;
	std::string data;
	ASSERT_TRUE(StartDownload(session, 3 * 128, {"--fault", "get:late-cancel:600"}, &data));
	session.line.Write(kNAK);
	ASSERT_EQ(session.line.ReadExactly(132, kWaitMs).size(), 132u);
	// The delay is 600 ms and silence is checked for the first 200, which leaves 400 ms to spare
	// on a slow machine before the answer could come too early for the test.
	session.line.Write("\x18");
	// Nothing for the first part of the delay, then the answer.
	EXPECT_EQ(session.line.ReadSome(200), "");
	EXPECT_EQ(session.line.ReadUntil("> ", kWaitMs), "426 Transfer aborted\r\n> ");
}


TEST(WwsimFaults, EndlessTextHasNoLineEndAndNoPrompt)
{
	static const struct {
		const char* fault;
		std::string command;
		std::string before; // what comes before the endless text
	} kCases[] = {
		{"get:endless:echo", "get /ram0/file\r\n", "get /ram0/file\r\n"},
		{"ls:endless:status", "ls -l /\r\n", "ls -l /\r\n125 Listing follows\r\n"},
	};
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		SCOPED_TRACE(entry.fault);
		WwsimSession session;
		ASSERT_TRUE(session.root.MakeDirectory("ram0"));
		ASSERT_TRUE(session.root.WriteFile("ram0/file", "x"));
		ASSERT_TRUE(session.Start({"--fault", entry.fault}));
		session.line.Write(entry.command);
		EXPECT_EQ(session.line.ReadExactly(entry.before.size(), kWaitMs), entry.before);
		// The amount is far more than any real reply holds, so a client that gathers text until a
		// line end or a prompt has to set a limit of its own.
		const std::string text = session.line.ReadExactly(200000, kWaitMs);
		EXPECT_EQ(text.size(), 200000u);
		EXPECT_EQ(text.find_first_not_of('z'), std::string::npos);
	});
}


TEST(WwsimFaults, DownloadStopsOrHangsUpAtItsPhase)
{
	static const struct {
		const char* fault;
		// The 300 bytes make three blocks, the last one padded. A stop or hang-up at a block comes
		// after that block was sent, so "block:2" lets two arrive.
		size_t frames;	   // blocks that arrive
		bool eot;		   // the EOT arrives
		// A stop at the EOT and one at the closing line look the same from here: the EOT arrives
		// and its ACK gets no reply. A stop at the prompt lets the closing line through.
		std::string after; // what follows the receiver's ACK of the EOT
		bool hangUp;
	} kCases[] = {
		{"get:stop:block:2", 2, false, "", false},
		{"get:hangup:block:1", 1, false, "", true},
		{"get:stop:eot", 3, true, "", false},
		{"get:stop:closing", 3, true, "", false},
		{"get:stop:prompt", 3, true, "200 OK\r\n", false},
		{"get:garbage:closing", 3, true, kGarbage + "> ", false},
		{"get:hangup:closing", 3, true, "", true},
	};
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		SCOPED_TRACE(entry.fault);
		WwsimSession session;
		std::string data;
		ASSERT_TRUE(StartDownload(session, 300, {"--fault", entry.fault}, &data));
		XmodemPeer peer(session.line, kPeerTimeoutMs);
		std::string received;
		// Receive succeeds only if it gets to the EOT. Where the blocks break off it gives up
		// after the short time-out given to the peer.
		EXPECT_EQ(peer.Receive(&received), entry.eot) << peer.Error();
		EXPECT_EQ(peer.Frames().size(), entry.frames);
		EXPECT_EQ(session.line.ReadUntilQuiet(kQuietMs, kWaitMs), entry.after);
		EXPECT_EQ(session.line.HungUp(), entry.hangUp);
		// A line that was hung up takes no more commands. On one still open the wake-up tells a
		// stopped device from one that merely sent garbage and goes on as usual.
		if (!entry.hangUp) {
			// A device that stopped does not even answer a wake-up any more.
			session.line.Write("\r\n");
			EXPECT_EQ(session.line.ReadUntilQuiet(kQuietMs, kWaitMs),
				std::string(entry.fault).find(":stop:") != std::string::npos ? ""
																			 : kWake + kPrompt);
		}
	});
}


TEST(WwsimFaults, RefusedOrHaltedDownloadSendsNoBlock)
{
	static const struct {
		const char* fault;
		std::string reply;
	} kCases[] = {
		{"get:refuse", "get /ram0/file\r\n450 Command refused\r\n> "},
		{"get:stop:status", "get /ram0/file\r\n125 Sending file, start XMODEM receive\r\n"},
		{"get:garbage:status", "get /ram0/file\r\n" + kGarbage},
	};
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		SCOPED_TRACE(entry.fault);
		WwsimSession session;
		ASSERT_TRUE(session.root.MakeDirectory("ram0"));
		ASSERT_TRUE(session.root.WriteFile("ram0/file", "x"));
		ASSERT_TRUE(session.Start({"--fault", entry.fault}));
		session.line.Write("get /ram0/file\r\n");
		EXPECT_EQ(session.line.ReadExactly(entry.reply.size(), kWaitMs), entry.reply);
		// A device waiting to send would answer this NAK with block 1, so silence shows that no
		// transfer is open. After a refusal the console is back at its prompt and drops the NAK as
		// a control byte.
		session.line.Write(kNAK);
		std::string after = session.line.ReadUntilQuiet(kQuietMs, kWaitMs);
		// With garbage in place of the 125 line the transfer itself still follows.
		if (std::string(entry.fault) == "get:garbage:status")
			EXPECT_EQ(after.substr(0, 1), "\x01") << Printable(after);
		else
			EXPECT_EQ(after, "") << Printable(after);
	});
}


TEST(WwsimFaults, UploadAnswersAsTheFaultSays)
{
	// The mark and 60 filler bytes make 64, so the name lies at offset 0x40; its field of 16 ends
	// at 80, and the rest fills four blocks exactly. The length 3 is given so that the NUL stays
	// in the string.
	const std::string image = "#!ws" + std::string(60, '\xff') + std::string("up\0", 3)
		+ std::string(13, '\0') + std::string(4 * 128 - 80, 'u'); // four blocks, named "up"
	static const struct {
		const char* fault;
		bool sent; // the sender finished
		// 6 is ACK, 0x15 NAK and 0x18 CAN. An upload without a fault gets five ACKs, four for the
		// blocks and one for the EOT. "nak:2:3" puts three NAKs before the ACK of block 2, which
		// makes eight answers; "cancel:2" accepts two blocks and answers the third with CAN.
		std::vector<uint8_t> answers;
		// A good upload leaves just the prompt to read, with no 200 line before it. Errors do get
		// a status line, even after the EOT was acknowledged, as "refuse-store" shows.
		std::string after;
		bool stored;
	} kCases[] = {
		{"put:cancel:2", false, {6, 6, 0x18}, "426 Transfer aborted\r\n> ", false},
		{"put:cancel:0", false, {0x18}, "426 Transfer aborted\r\n> ", false},
		{"put:nak:2:3", true, {6, 0x15, 0x15, 0x15, 6, 6, 6, 6}, "> ", true},
		{"put:garbage:block:1", false, {'?'}, "426 Transfer aborted\r\n> ", false},
		{"put:stop:block:2", false, {6}, "", false},
		{"put:garbage:eot", true, {6, 6, 6, 6, '?'}, "> ", true},
		{"put:stop:eot", false, {6, 6, 6, 6}, "", false},
		{"put:stop:prompt", true, {6, 6, 6, 6, 6}, "", true},
		{"put:refuse-store", true, {6, 6, 6, 6, 6}, "452 Cannot store file\r\n> ", false},
	};
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		SCOPED_TRACE(entry.fault);
		WwsimSession session;
		ASSERT_TRUE(session.root.MakeDirectory("ram0"));
		ASSERT_TRUE(session.Start({"--fault", entry.fault, "--eot-linger", "20"}));
		session.line.Write("put /ram0\r\n");
		XmodemPeer peer(session.line, kPeerTimeoutMs);
		EXPECT_EQ(peer.Send(image), entry.sent) << peer.Error();
		// The echo and the 350 line have not been read before the peer starts and are not among
		// the expected answers, so getting past them is up to Send.
		EXPECT_EQ(peer.Answers(), entry.answers);
		EXPECT_EQ(session.line.ReadUntilQuiet(kQuietMs, kWaitMs), entry.after);
		std::string stored;
		// The command names just the directory; the file is called "up" because the image says so
		// in its header. After a failed upload no file of that name may be left, not even a
		// partial one.
		EXPECT_EQ(session.root.ReadFile("ram0/up", &stored), entry.stored);
		if (entry.stored) {
			EXPECT_EQ(stored, image);
		}
	});
}


TEST(WwsimFaults, RefusedOrHaltedUploadAsksForNoData)
{
	static const struct {
		const char* fault;
		std::string reply;
	} kCases[] = {
		{"put:refuse", "put /ram0\r\n450 Command refused\r\n> "},
		{"put:stop:status", "put /ram0\r\n350 Ready to receive, start XMODEM send\r\n"},
		{"put:stop:echo", "put /ram0\r\n"},
	};
	ForEachCaseInParallel(kCases, [&](const auto& entry) {
		SCOPED_TRACE(entry.fault);
		WwsimSession session;
		ASSERT_TRUE(session.root.MakeDirectory("ram0"));
		ASSERT_TRUE(session.Start({"--fault", entry.fault}));
		session.line.Write("put /ram0\r\n");
		// A device ready to receive asks for the first block with a NAK. One here would be read
		// along with the text and break the comparison.
		std::string reply = session.line.ReadUntilQuiet(kQuietMs, kWaitMs);
		EXPECT_EQ(reply, entry.reply) << Printable(reply);
	});
}


TEST(WwsimFaults, ChunksSplitTheOutputAndTheTranscriptRecordsBothWays)
{
	WwsimSession session;
	std::string transcriptPath = session.root.File(
		"../wwsim-transcript-" + std::to_string(getpid()));
	// Pieces of at most three bytes, with a pause of 15 ms between them.
	ASSERT_TRUE(session.Start({"--fault", "chunks:3:15", "--transcript", transcriptPath}));
	EXPECT_EQ(session.Command(""), kWake + kPrompt);
	// Stopped before the file is opened, so that the transcript is complete when it is read.
	EXPECT_TRUE(session.simulator.Stop());

	FILE* file = fopen(transcriptPath.c_str(), "r");
	ASSERT_NE(file, nullptr);
	std::string output;
	std::string input;
	std::vector<double> times;
	char line[4096];
	while (fgets(line, sizeof(line), file) != nullptr) {
		char direction = 0;
		double seconds = 0;
		char hex[2048] = {};
		// A record is a direction, a time in seconds and the bytes in hex; lines of another shape
		// are passed over. The limit 2047 leaves room for the NUL in the buffer.
		if (sscanf(line, "%c %lf %2047s", &direction, &seconds, hex) != 3
			|| (direction != '<' && direction != '>'))
			continue;
		std::string bytes;
		// Two hex digits make a byte. Both are checked, so a lone digit at the end is left out.
		for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
			bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
		if (direction == '>')
			input += bytes;
		else {
			EXPECT_LE(bytes.size(), 3u) << "a write larger than the chunk";
			// Chunk boundaries fall at multiples of the size over the whole output.
			size_t end = output.size() + bytes.size();
			// The reply has 43 bytes, 14 chunks of three and one byte, so its last write is short.
			// Anywhere else a short write is accepted only if it completes a chunk, for example
			// one byte after two.
			if (bytes.size() < 3) {
				EXPECT_TRUE(end % 3 == 0 || end == kWake.size() + kPrompt.size()) << end;
			}
			output += bytes;
			times.push_back(seconds);
		}
	}
	fclose(file);
	unlink(transcriptPath.c_str());
	EXPECT_EQ(input, "\r\n");
	EXPECT_EQ(output, kWake + kPrompt);
	// The pause asked for is 15 ms, but 10 are enough here, which allows for the jitter of timers
	// and of the recorded times.
	for (size_t i = 1; i < times.size(); i++)
		EXPECT_GE(times[i] - times[i - 1], 0.010) << "chunk " << i << " came too soon";
}

} // namespace
