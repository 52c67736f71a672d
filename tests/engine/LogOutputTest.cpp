// LogOutput: Shift-JIS device text to UTF-8 in the log sink, with a lead byte that ends one
// chunk joined with the next chunk.

#include "Bytes.h"
#include "RecordingSink.h"

#include <VizProtocol.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds device text to the engine's LogOutput() and compares the bytes that reach a recording
// sink. The chunk table takes a fresh engine for each case, since a lead byte held back at the end
// of a chunk stays in the engine until a later call brings its trail byte. The other tests pin the
// length argument: -1 stops at the NUL, an explicit length stops at that count, and a null text
// reaches the sink with no write.
struct LogCase {
	const char* name;
	std::vector<std::string> chunks;
	std::string logged;
};

TEST(LogOutputTest, ChunksToUtf8)
{
	const LogCase cases[] = {
		{"ascii", {"ok\n"}, "ok\n"},
		{"half-width katakana", {Bytes("\xb1")}, "\xef\xbd\xb1"},
		{"kanji", {Bytes("\x8a\xbf\x8e\x9a")}, "\xe6\xbc\xa2\xe5\xad\x97"},
		{"undecodable byte",
			{Bytes("a\xa0"
				   "b")},
			"a\x1a"
			"b"},
		{"character split between chunks",
			{Bytes("a\x83"),
				Bytes("\x65"
					  "b")},
			"a\xe3\x83\x86"
			"b"},
		{"lead byte alone, then its trail", {Bytes("\x83"), Bytes("\x65")}, "\xe3\x83\x86"},
		{"split twice in a row", {Bytes("\x83"), Bytes("\x65\x83"), Bytes("\x58")},
			"\xe3\x83\x86\xe3\x82\xb9"},
		{"empty chunk keeps the lead byte", {Bytes("\x83"), "", Bytes("\x65")}, "\xe3\x83\x86"},
		{"yen and tilde stay ascii", {"\\~"}, "\\~"},
		{"carriage return and prompt", {"200\r\n> "}, "200\r\n> "},
	};
	for (const LogCase& c : cases) {
		SCOPED_TRACE(c.name);
		RecordingSink sink;
		VizProtocol engine(&sink);
		for (const std::string& chunk : c.chunks)
			engine.LogOutput(chunk.data(), chunk.size());
		EXPECT_EQ(sink.Text(), c.logged) << Hex(sink.Text());
	}
}

TEST(LogOutputTest, LengthMinusOneMeansUpToTheNul)
{
	RecordingSink sink;
	VizProtocol engine(&sink);
	engine.LogOutput("ok\n\0hidden", static_cast<unsigned long>(-1));
	EXPECT_EQ(sink.Text(), "ok\n");
}

TEST(LogOutputTest, NullTextWritesNothing)
{
	RecordingSink sink;
	VizProtocol engine(&sink);
	engine.LogOutput(NULL, 5);
	engine.LogOutput(NULL, static_cast<unsigned long>(-1));
	// Writes() counts calls and not bytes, so even an empty write would fail here.
	EXPECT_EQ(sink.Writes(), 0);
}

TEST(LogOutputTest, ExplicitLengthStopsThere)
{
	RecordingSink sink;
	VizProtocol engine(&sink);
	engine.LogOutput("abcdef", 3);
	EXPECT_EQ(sink.Text(), "abc");
}

} // namespace
