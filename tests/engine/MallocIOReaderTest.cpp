// The line reader: every case of the console conventions, each reply also appended in two
// pieces split at every byte boundary and one byte at a time.

#include "Bytes.h"

#include <VizProtocol.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the reader over a BMallocIO that the tests keep appending to, as a reply grows while it
// arrives. ReadLine() gives a line the caller must delete, or null while its line feed has not
// come; the buffer's write position has to survive each read, because the next append relies on
// it. Between replies the buffer is emptied, sought to 0 and the reader rewound, before the new
// bytes are written.
struct ReaderCase {
	const char* name;
	std::string input;
	std::vector<std::string> lines;
};

// A line feed ends a line and one CR right before it is dropped. A leading dot is removed when
// text follows it, so ".." gives "." while a lone "." stays. Text behind a NUL is lost.
std::vector<ReaderCase>
ReaderCases()
{
	return {
		{"crlf", Bytes("abc\r\n"), {"abc"}},
		{"lf alone", Bytes("abc\n"), {"abc"}},
		{"empty crlf", Bytes("\r\n"), {""}},
		{"empty lf", Bytes("\n"), {""}},
		{"inner cr kept", Bytes("a\rb\n"), {"a\rb"}},
		{"dot alone", Bytes(".\r\n"), {"."}},
		{"two dots", Bytes("..\r\n"), {"."}},
		{"three dots", Bytes("...\r\n"), {".."}},
		{"dot x", Bytes(".x\r\n"), {"x"}},
		{"dot cr lf only dot", Bytes(".\n"), {"."}},
		{"no line feed", Bytes("abc"), {}},
		{"two lines", Bytes("one\r\ntwo\r\n"), {"one", "two"}},
		{"partial second", Bytes("one\r\ntw"), {"one"}},
		{"cut at nul", Bytes("ab\0cd\r\n"), {"ab"}},
		{"double cr", Bytes("a\r\r\n"), {"a\r"}},
		{"blank between", Bytes("a\n\nb\n"), {"a", "", "b"}},
	};
}

// Appends the pieces one after the other, reading every complete line after each append.
std::vector<std::string>
ReadPieces(const std::vector<std::string>& pieces)
{
	BMallocIO io;
	VizProtocol::MallocIOReader reader(&io);
	std::vector<std::string> lines;
	for (const std::string& piece : pieces) {
		io.Write(piece.data(), piece.size());
		while (BString* line = reader.ReadLine()) {
			lines.emplace_back(line->String(), line->Length());
			delete line;
		}
	}
	return lines;
}

TEST(MallocIOReaderTest, LinesWholeAndSplitAtEveryBoundary)
{
	for (const ReaderCase& c : ReaderCases()) {
		SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.input));
		EXPECT_EQ(ReadPieces({c.input}), c.lines);
		// Both ends are included, so an append of nothing is tried too. For "abc\r\n" the split at
		// 4 parts the CR from its line feed.
		for (size_t split = 0; split <= c.input.size(); split++) {
			SCOPED_TRACE(split);
			EXPECT_EQ(ReadPieces({c.input.substr(0, split), c.input.substr(split)}), c.lines);
		}
		std::vector<std::string> bytes;
		for (char b : c.input)
			bytes.emplace_back(1, b);
		EXPECT_EQ(ReadPieces(bytes), c.lines);
	}
}

TEST(MallocIOReaderTest, PartialLineLeavesPositionAndCompletesLater)
{
	BMallocIO io;
	VizProtocol::MallocIOReader reader(&io);
	io.Write("abc", 3);
	EXPECT_EQ(reader.ReadLine(), nullptr);
	EXPECT_EQ(reader.Position(), 0);
	io.Write("\r\nxy", 4);
	std::unique_ptr<BString> line(reader.ReadLine());
	ASSERT_NE(line, nullptr);
	EXPECT_STREQ(line->String(), "abc");
	// Three letters and CR LF make 5; the "xy" behind them is held but not consumed.
	EXPECT_EQ(reader.Position(), 5);
	EXPECT_EQ(reader.ReadLine(), nullptr);
	EXPECT_EQ(reader.Position(), 5);
}

TEST(MallocIOReaderTest, RewindAfterEmptyingReadsTheFreshReply)
{
	BMallocIO io;
	VizProtocol::MallocIOReader reader(&io);
	io.Write("old\r\n", 5);
	delete reader.ReadLine();
	// SetSize() does not move the write position, so without the Seek() the new reply would not
	// start at offset 0.
	io.SetSize(0);
	io.Seek(0, SEEK_SET);
	reader.Rewind();
	io.Write("new\r\n", 5);
	std::unique_ptr<BString> line(reader.ReadLine());
	ASSERT_NE(line, nullptr);
	EXPECT_STREQ(line->String(), "new");
}

TEST(MallocIOReaderTest, LineArrivingInManyPiecesIsFoundOnceCompleteAndRewindForgetsTheSearch)
{
	// The reader remembers how far it searched a partial line; the line is still found whole
	// when its end comes, and a rewound reader searches the fresh reply from its start.
	BMallocIO io;
	VizProtocol::MallocIOReader reader(&io);
	for (int i = 0; i < 1000; i++) {
		io.Write("a", 1);
		ASSERT_EQ(reader.ReadLine(), nullptr);
	}
	io.Write("\r\nb", 3);
	std::unique_ptr<BString> line(reader.ReadLine());
	ASSERT_NE(line, nullptr);
	EXPECT_EQ(line->Length(), 1000);
	EXPECT_EQ(reader.ReadLine(), nullptr);
	io.Write("c\n", 2);
	line.reset(reader.ReadLine());
	ASSERT_NE(line, nullptr);
	EXPECT_STREQ(line->String(), "bc");

	// These 20 bytes move the remembered search place to 20. The fresh line feed stands at offset
	// 1 and would be missed if Rewind() kept that place.
	io.Write(std::string(20, 'p').data(), 20);
	EXPECT_EQ(reader.ReadLine(), nullptr);
	io.SetSize(0);
	io.Seek(0, SEEK_SET);
	reader.Rewind();
	const std::string fresh = "x\n" + std::string(2000, 'y');
	io.Write(fresh.data(), fresh.size());
	line.reset(reader.ReadLine());
	ASSERT_NE(line, nullptr);
	EXPECT_STREQ(line->String(), "x");
}

TEST(MallocIOReaderTest, NoBufferGivesNothing)
{
	VizProtocol::MallocIOReader reader(NULL);
	EXPECT_EQ(reader.ReadLine(), nullptr);
	EXPECT_EQ(reader.ReadLine(), nullptr);
}

} // namespace
