// The facts the command line takes from the engine's log: each case feeds the pieces one Write
// call each, as the engine writes them, and checks what was gathered.

#include <KVLogFacts.h>

#include <VizProtocolDefs.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void
feed(KVLogFacts& facts, const std::vector<std::string>& pieces)
{
	for (const std::string& piece : pieces)
		facts.Feed(piece.data(), piece.size());
}

} // namespace

TEST(KVLogFacts, TheConnectHandshakeTellsARefusingConsoleFromASilentOne)
{
	const struct {
		const char* what;
		std::vector<std::string> pieces;
		bool refused;
		const char* refusal;
	} cases[] = {
		{"answered", {"open device : /dev/ttyUSB0 ... ", kLogOk, kLogConnect, kLogOk,
			"200 ready\r\n"}, false, ""},
		{"silent", {"open device : /dev/ttyUSB0 ... ", kLogOk, kLogConnect, kLogFailed}, false,
			""},
		{"refused", {"open device : p ... ", kLogOk, kLogConnect, kLogFailed,
			"500 busy now\r\nmore"}, true, "500 busy now"},
		{"refused with an empty line", {kLogConnect, kLogFailed, "\r\n"}, true,
			"no status line"},
		{"a later port's open clears the reply", {kLogConnect, kLogFailed,
			"open device : q ... ", "500 no"}, false, ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		KVLogFacts facts;
		feed(facts, c.pieces);
		EXPECT_EQ(facts.Refused(), c.refused);
		EXPECT_EQ(facts.Refusal(), c.refusal);
	}
}

TEST(KVLogFacts, StatusLinesAndBlockMarksAfterACommand)
{
	KVLogFacts facts;
	feed(facts, {"200 ready\r\n"});
	EXPECT_EQ(facts.LastStatusLine(), "200 ready");

	// A new command forgets what came before it.
	facts.StartCommand(true);
	EXPECT_EQ(facts.LastStatusLine(), "");
	EXPECT_FALSE(facts.StartSeen());
	// A status line split over pieces, block marks, a refused block, and a closing line.
	feed(facts, {"> get a\r\n12", "5 Sending\r\n", kLogBlockOk, kLogBlockOk, kLogBlockRefused,
		kLogBlockOk, kLogTransferOk, "200 OK\r\n"});
	EXPECT_TRUE(facts.StartSeen());
	EXPECT_EQ(facts.LastStatusLine(), "200 OK");
	EXPECT_EQ(facts.Blocks(), 3u);
	EXPECT_EQ(facts.Retries(), 1u);

	// Marks are counted only while counting; a line without three digits is no status line.
	facts.StopCounting();
	feed(facts, {kLogBlockOk, "45x not a status\r\n", "452 no space left\r\n"});
	EXPECT_EQ(facts.Blocks(), 3u);
	EXPECT_EQ(facts.LastStatusLine(), "452 no space left");

	facts.StartCommand(false);
	feed(facts, {"350 ready to receive\r\n", kLogBlockOk});
	EXPECT_TRUE(facts.StartSeen());
	EXPECT_EQ(facts.Blocks(), 0u);

	// A runaway line is cut, so the facts stay small.
	feed(facts, {kLogTransferOk, "999 " + std::string(100000, 'z') + "\r\n"});
	EXPECT_EQ(facts.LastStatusLine().size(), 200u);
}
