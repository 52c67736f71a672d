// The pure parts of the console dialogue, driven with tables of replies. Every reply decoder is
// also fed its reply split in two at every byte boundary and one byte at a time, and must come
// to the same outcome at the same byte.

#include "Bytes.h"

#include <VizConsole.h>
#include <VizProtocolDefs.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace VizConsole;

namespace {

// Every way of cutting bytes into pieces that the tests try: whole, two pieces at every
// boundary, one byte at a time.
std::vector<std::vector<std::string>>
Splits(const std::string& bytes)
{
	// Cuts at 0 and at the end leave one piece empty, so the decoders also meet an append of no
	// bytes. "ab" gives five cuts: whole, nothing and "ab", "a" and "b", "ab" and nothing, and the
	// single bytes.
	std::vector<std::vector<std::string>> splits;
	splits.push_back({bytes});
	for (size_t at = 0; at <= bytes.size(); at++)
		splits.push_back({bytes.substr(0, at), bytes.substr(at)});
	std::vector<std::string> single;
	for (char b : bytes)
		single.emplace_back(1, b);
	splits.push_back(single);
	return splits;
}

std::string
Describe(const std::vector<std::string>& pieces)
{
	std::string text;
	for (const std::string& piece : pieces)
		text += "[" + Hex(piece) + "]";
	return text;
}

// --- Connect ---------------------------------------------------------------------------------

struct ConnectCase {
	const char* name;
	std::string reply;
	// Where the status is read: at the first digit among the first five bytes, else at 5, or at
	// the reply's end when that comes sooner. "\r\n200" gives 2, and " > " gives 3, its length.
	size_t status;
	// Whether "200" stands at that offset. "xxxxxx200" is read from 5, which gives "x20", and
	// "abcd2200" from 4, which gives "220"; both fail although a 200 follows.
	bool ok;
};

TEST(VizConsoleTest, ConnectReplyPromptAndStatus)
{
	const ConnectCase cases[] = {
		{"echo then 200", Bytes("\r\n200 WonderWitch\r\n> "), 2, true},
		{"no digit in first five", Bytes("xxxxx200 ok\r\n> "), 5, true},
		{"no digit in first six", Bytes("xxxxxx200 ok\r\n> "), 5, false},
		{"digit late in first five", Bytes("abcd2200 ok\r\n> "), 4, false},
		{"prompt only", Bytes("> "), 2, false},
		{"other status", Bytes("\r\n500 busy\r\n> "), 2, false},
		{"prompt inside text", Bytes("\r\n200 a> b\r\n> "), 2, true},
		{"gt without space", Bytes("\r\n200 >x>\r\n"), 2, true},
		{"space first", Bytes(" > "), 3, false},
		{"short status", Bytes("20> "), 0, false},
	};
	for (const ConnectCase& c : cases) {
		// The wait ends with the first '>' that a space follows.
		const size_t prompt = c.reply.find("> ");
		for (const auto& pieces : Splits(c.reply)) {
			SCOPED_TRACE(std::string(c.name) + " " + Describe(pieces));
			ConnectReply reply;
			size_t fed = 0;
			size_t answeredAt = 0;
			size_t lastPiece = 0;
			for (const std::string& piece : pieces) {
				fed += piece.size();
				lastPiece = piece.size();
				if (reply.Append(piece.data(), piece.size()) == ConnectReply::kAnswered) {
					answeredAt = fed;
					break;
				}
			}
			if (prompt == std::string::npos) {
				// In this case each '>' lacks its space, so the reply must still be waiting after
				// the last piece, and its status is not asked for.
				EXPECT_EQ(answeredAt, 0u);
				continue;
			}
			// Recognised in the very piece that brought the space.
			ASSERT_NE(answeredAt, 0u);
			// fed counts whole pieces, so the moment is checked as a range: the deciding piece
			// ends at or behind the space and began before it. For "> " fed byte by byte,
			// answeredAt is 2 and lastPiece 1, giving 2 >= 2 and 1 < 2.
			EXPECT_GE(answeredAt, prompt + 2);
			EXPECT_LT(answeredAt - lastPiece, prompt + 2);
			EXPECT_EQ(reply.StatusOffset(), c.status);
			EXPECT_EQ(reply.StatusOk(), c.ok);
		}
	}
}

TEST(VizConsoleTest, ConnectReplyGivesUpAfterTheLimit)
{
	ConnectReply reply;
	const std::string chunk(1024, 'z');
	size_t fed = 0;
	ConnectReply::Result result = ConnectReply::kMore;
	// The second condition ends the loop at twice the limit if the decoder never gives up, so a
	// failure shows as a wrong result and not as a hang.
	while (result == ConnectReply::kMore && fed < 2 * kVizConnectReplyLimit) {
		result = reply.Append(chunk.data(), chunk.size());
		fed += chunk.size();
	}
	EXPECT_EQ(result, ConnectReply::kOverflow);
	// The overflow comes with the append that reaches the limit, not with the first byte past it
	// as in GetStartReply. The equality also needs the limit to be a multiple of the 1024-byte
	// chunk.
	EXPECT_EQ(fed, kVizConnectReplyLimit);
}

TEST(VizConsoleTest, StatusPositionNeverPassesTheEnd)
{
	// The position can equal the size, as for "abc" with 3, so it is not always the index of a
	// byte that can be read. Longer text without an early digit stops at 5.
	const struct {
		std::string reply;
		size_t position;
	} cases[] = {
		{"", 0},
		{"a", 1},
		{"abc", 3},
		{"abcdefg", 5},
		{"7", 0},
		{"ab9", 2},
		{"abcde", 5},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.reply);
		EXPECT_EQ(StatusPosition(reinterpret_cast<const uint8*>(c.reply.data()), c.reply.size()),
			c.position);
	}
}

// --- Listing -----------------------------------------------------------------------------------

TEST(VizConsoleTest, ListEntryLines)
{
	// The name is everything before the first space, and a line without a space is no entry. The
	// first character behind the spaces gives the type: a lower-case d adds the slash, so "x d"
	// becomes "x/" but "x  D" stays "x". A tab belongs to the name. "." and ".." are left out,
	// while "..." is an ordinary name.
	const struct {
		const char* line;
		bool reported;
		const char* name;
	} cases[] = {
		{"games   drwx", true, "games/"},
		{"a.fx    -rw- 300", true, "a.fx"},
		{"a.fx -", true, "a.fx"},
		{"nospace", false, ""},
		{"", false, ""},
		{". d", false, ""},
		{".. d", false, ""},
		{"... d", true, ".../"},
		{"x ", true, "x"},
		{"x d", true, "x/"},
		{"x  D", true, "x"},
		{" d", true, "/"},
		{"dir d d", true, "dir/"},
		{"name\t d", true, "name\t/"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line);
		BString name("unchanged");
		EXPECT_EQ(ParseListEntry(BString(c.line), name), c.reported);
		// For a line that is no entry only the return value is fixed; what name holds then is left
		// open.
		if (c.reported) {
			EXPECT_STREQ(name.String(), c.name);
		}
	}
}

TEST(VizConsoleTest, EntryLineSizeAndTime)
{
	// Behind the name come the mode, the size and, as the time, the rest of the line without its
	// trailing spaces. A size that does not parse leaves the time empty as well, but the entry is
	// still reported. Eighteen nines are taken, and nineteen are more than an int64 can hold.
	const struct {
		const char* line;
		const char* name;
		bool hasSize;
		int64 size;
		const char* time;
	} cases[] = {
		{"hello            -rwx     1234 2001/03/04 12:00", "hello", true, 1234,
			"2001/03/04 12:00"},
		{"games            drwx        0 2001/03/04 12:00  ", "games/", true, 0,
			"2001/03/04 12:00"},
		{"a.fx -rw- 300", "a.fx", true, 300, ""},
		{"a.fx -rw-   300   ", "a.fx", true, 300, ""},
		{"a.fx -rw-", "a.fx", false, 0, ""},
		{"a.fx -", "a.fx", false, 0, ""},
		{"x ", "x", false, 0, ""},
		{"a.fx -rw- 12k 2001/03/04", "a.fx", false, 0, ""}, // not a size: no time either
		{"a.fx -rw- -5 2001/03/04", "a.fx", false, 0, ""},
		{"a.fx -rw- 999999999999999999 t", "a.fx", true, 999999999999999999LL, "t"},
		{"a.fx -rw- 9999999999999999999 t", "a.fx", false, 0, ""}, // 19 digits: no int64
		{"a.fx -rw- 7 \x93\xfa 12:00", "a.fx", true, 7, "\x93\xfa 12:00"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line);
		ListEntry entry;
		ASSERT_TRUE(ParseListEntry(BString(c.line), entry));
		EXPECT_STREQ(entry.name.String(), c.name);
		EXPECT_EQ(entry.hasSize, c.hasSize);
		// Compared without a size too: the field must then be 0 and not a half-read number such as
		// the 12 of "12k".
		EXPECT_EQ(entry.size, c.size);
		EXPECT_STREQ(entry.time.String(), c.time);
	}
}

// Readable forms: characters as UTF-8, everything else visibly U+FFFD, control bytes included.
TEST(VizConsoleTest, ReadableNames)
{
	const std::string kBad = "\xef\xbf\xbd";
	// Bytes that form no character are replaced one by one, so 80 a0 fd gives three U+FFFD. The
	// form cannot be turned back: 87 90 and 81 e0 both read as U+2252, which is why ListedNames
	// has to number such names and remember their bytes.
	const struct {
		std::string bytes;
		std::string readable;
	} cases[] = {
		{"a.fx", "a.fx"},
		{Bytes("\x83\x65\x83\x58\x83\x67"), "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"},
		{Bytes("dup\x87\x90"), "dup\xe2\x89\x92"}, // NEC row: U+2252
		{Bytes("dup\x81\xe0"), "dup\xe2\x89\x92"}, // JIS row: the same character
		{Bytes("bad\x80\xa0\xfd"), "bad" + kBad + kBad + kBad},
		{Bytes("esc\x1b[2Jx"), "esc" + kBad + "[2Jx"},
		{Bytes("del\x7f\x1a"), "del" + kBad + kBad},
		{Bytes("cut\x83"), "cut" + kBad},
		{"a\\b~", "a\\b~"},
		{"", ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(Hex(c.bytes));
		// The starting text makes sure that an empty name really empties the result.
		BString readable("unchanged");
		ASSERT_EQ(NameToReadable(BString(c.bytes.c_str()), readable), B_OK);
		EXPECT_EQ(std::string(readable.String()), c.readable) << Hex(readable.String());
	}
}

// Every shown name of a listing is distinct and leads back to exactly the device's bytes.
TEST(VizConsoleTest, ListedNamesKeepTheDevicesBytes)
{
	const std::string kNe = "\xe2\x89\x92"; // U+2252, the reading of both codes
	const std::string kBad = "\xef\xbf\xbd";
	const struct {
		std::string device;
		std::string shown;
	} listing[] = {
		{Bytes("dup\x87\x90"), "dup" + kNe}, {Bytes("dup\x81\xe0"), "dup" + kNe + " (2)"},
		{Bytes("dup\xfa\x5b"), "dup\xe2\x88\xb5"}, // IBM row: U+2235, unique
		{Bytes("bad\x80"), "bad" + kBad}, {Bytes("bad\xa0"), "bad" + kBad + " (2)"},
		{Bytes("bad\xfd"), "bad" + kBad + " (3)"}, {Bytes("d\x87\x90/"), "d" + kNe + "/"},
		{Bytes("d\x81\xe0/"), "d" + kNe + " (2)/"}, {"plain", "plain"},
		{"plain/", "plain/"},				 // a directory beside a file
		{Bytes("dup\x87\x90"), "dup" + kNe}, // listed twice: one form
	};
	// The number goes in front of a directory's slash. A file and a directory do not compete for a
	// name, so "plain" and "plain/" both stay without a number. Adding the same device bytes again
	// gives back the form they already have, not a new number.
	ListedNames names;
	for (const auto& entry : listing) {
		SCOPED_TRACE(Hex(entry.device));
		BString shown;
		ASSERT_EQ(names.Add(BString(entry.device.c_str()), shown), B_OK);
		EXPECT_EQ(std::string(shown.String()), entry.shown) << Hex(shown.String());
	}
	// Eleven entries were added, and the last repeats the first.
	EXPECT_EQ(names.CountNames(), 10u);
	for (const auto& entry : listing) {
		SCOPED_TRACE(entry.shown);
		const bool directory = entry.device.back() == '/';
		BString device;
		if (directory) {
			// A directory is found by its shown name with or without the slash. The device name
			// comes back without one, so it is added again before comparing. The form with the
			// slash must not be found as a file.
			std::string bare = entry.shown.substr(0, entry.shown.size() - 1);
			ASSERT_TRUE(names.Find(BString(bare.c_str()), kDirectoryName, device));
			EXPECT_EQ(std::string(device.String()) + "/", entry.device);
			ASSERT_TRUE(names.Find(BString(entry.shown.c_str()), kDirectoryName, device));
			EXPECT_EQ(std::string(device.String()) + "/", entry.device);
			EXPECT_FALSE(names.Find(BString(entry.shown.c_str()), kFileName, device));
		} else {
			ASSERT_TRUE(names.Find(BString(entry.shown.c_str()), kFileName, device));
			EXPECT_EQ(std::string(device.String()), entry.device) << Hex(device.String());
		}
	}
	// A file is not a directory, and a name the listing did not show is not found.
	BString device("unchanged");
	EXPECT_FALSE(names.Find(BString(("dup" + kNe).c_str()), kDirectoryName, device));
	EXPECT_TRUE(names.Find(BString("plain"), kFileName, device));
	EXPECT_FALSE(names.Find(BString("other"), kFileName, device));
	EXPECT_FALSE(names.Find(BString("other"), kDirectoryName, device));
	names.Clear();
	EXPECT_FALSE(names.Find(BString("plain"), kFileName, device));
}

struct ListingCase {
	const char* name;
	std::string reply;
	// What Next() must give in order, including entries read before a later failure: with the bad
	// closing status "f" is still handed out.
	std::vector<std::string> entries;
	ListingReply::Result end;
};

TEST(VizConsoleTest, ListingRepliesSplitAtEveryBoundary)
{
	// The reply runs through fixed stages: echo, the 125 line, one line that is dropped whatever
	// it says, entries up to the lone dot, the closing 200 and the prompt. So "foo d" right behind
	// the 125 is lost although it looks like an entry, and "bar -" is the first one given. Entry
	// lines are unstuffed first, which turns "..hidden" into ".hidden".
	const ListingCase cases[] = {
		{"two entries",
			Bytes("ls -l /\r\n125 list\r\ntotal 2\r\ngames    d---\r\n"
				  "a.fx     -rw- 300\r\n.\r\n200 ok\r\n> "),
			{"games/", "a.fx"}, ListingReply::kComplete},
		{"empty directory", Bytes("ls -l /\r\n125\r\n\r\n.\r\n200\r\n> "), {},
			ListingReply::kComplete},
		{"error instead of 125", Bytes("ls -l /x\r\n550 no such directory\r\n> "), {},
			ListingReply::kFailed},
		{"line after 125 not an entry",
			Bytes("ls -l /\r\n125\r\nfoo d\r\nbar -\r\n.\r\n"
				  "200\r\n> "),
			{"bar"}, ListingReply::kComplete},
		{"dot entries skipped",
			Bytes("ls -l /\r\n125\r\nx\r\n..  d\r\n...  d\r\nf -\r\n.\r\n"
				  "200\r\n> "),
			{"f"}, ListingReply::kComplete},
		{"dot stuffed name", Bytes("ls -l /\r\n125\r\nx\r\n..hidden -\r\n.\r\n200\r\n> "),
			{".hidden"}, ListingReply::kComplete},
		{"bad closing status", Bytes("ls -l /\r\n125\r\nx\r\nf -\r\n.\r\n500 err\r\n> "), {"f"},
			ListingReply::kFailed},
		{"no prompt yet", Bytes("ls -l /\r\n125\r\nx\r\nf -\r\n.\r\n200\r\n"), {"f"},
			ListingReply::kNeedMore},
		{"lines after 200 ignored", Bytes("ls -l /\r\n125\r\nx\r\n.\r\n200\r\nzzz\r\n> "), {},
			ListingReply::kComplete},
		{"lf only", Bytes("ls -l /\n125\nx\ng d\n.\n200\n> "), {"g/"}, ListingReply::kComplete},
	};
	for (const ListingCase& c : cases) {
		for (const auto& pieces : Splits(c.reply)) {
			SCOPED_TRACE(std::string(c.name) + " " + Describe(pieces));
			ListingReply reply;
			std::vector<std::string> entries;
			ListingReply::Result result = ListingReply::kNeedMore;
			size_t fed = 0;
			for (const std::string& piece : pieces) {
				ASSERT_EQ(result, ListingReply::kNeedMore) << "ended before all was fed";
				ASSERT_EQ(reply.Append(piece.data(), piece.size()), B_OK);
				fed += piece.size();
				BString name;
				// One piece can complete several lines, so Next() is called until it gives
				// something other than an entry. That last result tells whether more bytes are
				// needed.
				while ((result = reply.Next(name)) == ListingReply::kEntry)
					entries.emplace_back(name.String());
				if (result != ListingReply::kNeedMore)
					break;
			}
			EXPECT_EQ(entries, c.entries);
			EXPECT_EQ(result, c.end);
			// A complete listing ends exactly with its last byte: not one byte earlier.
			if (c.end == ListingReply::kComplete) {
				// For a failure the test leaves open how many bytes had been fed, since only a
				// complete listing has to end with its prompt.
				EXPECT_EQ(fed, c.reply.size());
			}
		}
	}
	// The prompt must end what was received so far: text behind it in the same read means the
	// listing is not complete yet.
	ListingReply reply;
	const std::string behind = "ls -l /\r\n125\r\nx\r\n.\r\n200\r\n> x";
	ASSERT_EQ(reply.Append(behind.data(), behind.size()), B_OK);
	BString name;
	EXPECT_EQ(reply.Next(name), ListingReply::kNeedMore);
}

TEST(VizConsoleTest, RepliesMadeWithTheCommandStartAtItsEcho)
{
	// What a late answer to a cancel leaves in front of the echo is passed over; without an echo
	// a "125" is still the status; anything else in front of the echo decides nothing.
	const std::string late = "426 Transfer aborted\r\n> ";
	const std::string listing = "125 list\r\ntotal 1\r\na.fx -rw- 3\r\n.\r\n200\r\n> ";
	const struct {
		const char* name;
		std::string reply;
		ListingReply::Result list;
		GetStartReply::Result get;
	} cases[] = {
		{"echo first", "ECHO\r\n" + listing, ListingReply::kComplete, GetStartReply::kStarted},
		{"late answer and prompt before the echo", late + "ECHO\r\n" + listing,
			ListingReply::kComplete, GetStartReply::kStarted},
		{"control bytes before the echo",
			"\x15\x18\x08"
			"ECHO\r\n"
				+ listing,
			ListingReply::kComplete, GetStartReply::kStarted},
		{"garbled echo", "%garbage\r\n" + listing, ListingReply::kComplete,
			GetStartReply::kStarted},
		{"refusal behind the echo", late + "ECHO\r\n550 no\r\n> ", ListingReply::kFailed,
			GetStartReply::kRefused},
		{"the command inside other text is no echo", "x ECHO\r\n550 no\r\n> ",
			ListingReply::kNeedMore, GetStartReply::kNeedMore},
	};
	// An echo counts right behind a prompt on the same line, as in "> ls -l /", and so the 550
	// after it is a refusal. Behind "x " it does not count, and the same 550 leaves both decoders
	// waiting.
	for (const auto& c : cases) {
		for (const char* command : {"ls -l /\r\n", "get //a.fx\r\n"}) {
			std::string reply = c.reply;
			const std::string echo = std::string(command, strlen(command) - 2);
			// Puts the command without its CR LF wherever the table says ECHO, so that one table
			// serves both decoders. The loop ends because neither command contains that word
			// itself.
			for (size_t at; (at = reply.find("ECHO")) != std::string::npos;)
				reply.replace(at, 4, echo);
			for (const auto& pieces : Splits(reply)) {
				SCOPED_TRACE(std::string(c.name) + " " + command + Describe(pieces));
				if (command[0] == 'l') {
					ListingReply decoder{BString(command)};
					ListingReply::Result result = ListingReply::kNeedMore;
					for (const std::string& piece : pieces) {
						ASSERT_EQ(decoder.Append(piece.data(), piece.size()), B_OK);
						BString name;
						while ((result = decoder.Next(name)) == ListingReply::kEntry)
							EXPECT_EQ(std::string(name.String()), "a.fx");
						if (result != ListingReply::kNeedMore)
							break;
					}
					EXPECT_EQ(result, c.list);
				} else {
					// This decoder is done at the 125 line. It must give the same result whether
					// the listing text behind that line came in the same piece or was not fed at
					// all.
					GetStartReply decoder{BString(command)};
					GetStartReply::Result result = GetStartReply::kNeedMore;
					for (const std::string& piece : pieces) {
						result = decoder.Append(piece.data(), piece.size());
						if (result != GetStartReply::kNeedMore)
							break;
					}
					EXPECT_EQ(result, c.get);
				}
			}
		}
	}
	// Text in front of an echo that never comes is given up at the bound.
	ListingReply decoder{BString("ls -l /\r\n")};
	// Each line is 82 bytes with its CR LF. The loop runs until the total first exceeds
	// kVizEchoLimit, so the decoder has to give up by that line at the latest.
	const std::string line = std::string(80, 'z') + "\r\n";
	ListingReply::Result result = ListingReply::kNeedMore;
	BString name;
	for (size_t sent = 0; sent <= kVizEchoLimit && result == ListingReply::kNeedMore;
		 sent += line.size()) {
		ASSERT_EQ(decoder.Append(line.data(), line.size()), B_OK);
		result = decoder.Next(name);
	}
	EXPECT_EQ(result, ListingReply::kUnreadable);
	// After giving up, Line() holds the line where reading stopped, without its CR LF: 80 of the
	// 82 bytes.
	EXPECT_EQ(decoder.Line(), BString(std::string(80, 'z').c_str()));
}

// --- Download --------------------------------------------------------------------------------

// Bytes up to and including the second line feed, or 0 when there is none.
size_t
SecondLineEnd(const std::string& reply)
{
	const size_t first = reply.find('\n');
	if (first == std::string::npos)
		return 0;
	const size_t second = reply.find('\n', first + 1);
	return second == std::string::npos ? 0 : second + 1;
}

TEST(VizConsoleTest, GetStartRepliesSplitAtEveryBoundary)
{
	// Made without a command, the decoder takes the first line as the echo whatever it says, and
	// the second line as the status. That is why "125\r\n200\r\n" is refused. The status must also
	// be a whole line: "125" without its line feed decides nothing.
	const struct {
		const char* name;
		std::string reply;
		GetStartReply::Result result;
	} cases[] = {
		{"125", Bytes("get //a.fx\r\n125 sending\r\n\x01"), GetStartReply::kStarted},
		{"error line", Bytes("get //a.fx\r\n550 not found\r\n> "), GetStartReply::kRefused},
		{"echo anything", Bytes("garbage\r\n125\r\n"), GetStartReply::kStarted},
		{"125 in echo only", Bytes("125\r\n200\r\n"), GetStartReply::kRefused},
		{"echo only", Bytes("get //a.fx\r\n"), GetStartReply::kNeedMore},
		{"status without lf", Bytes("get //a.fx\r\n125"), GetStartReply::kNeedMore},
		{"12 is not 125", Bytes("e\r\n12\r\n"), GetStartReply::kRefused},
	};
	for (const auto& c : cases) {
		const size_t decidedAt = SecondLineEnd(c.reply);
		for (const auto& pieces : Splits(c.reply)) {
			SCOPED_TRACE(std::string(c.name) + " " + Describe(pieces));
			GetStartReply reply;
			GetStartReply::Result result = GetStartReply::kNeedMore;
			size_t fed = 0;
			for (const std::string& piece : pieces) {
				result = reply.Append(piece.data(), piece.size());
				fed += piece.size();
				if (result != GetStartReply::kNeedMore)
					break;
			}
			EXPECT_EQ(result, c.result);
			// Whole and halved replies can overshoot the deciding byte, so the exact place is
			// checked for single bytes only. In "e\r\n12\r\n" the second line feed is byte 7, and
			// fed must be 7. A decidedAt of 0 means that no second line feed exists.
			if (pieces.size() > 2 && decidedAt != 0) {
				EXPECT_EQ(fed, decidedAt);
			}
		}
	}
}

TEST(VizConsoleTest, RepliesThatNeverComeToTheirLineEndAtTheBound)
{
	// Text without a line end, or after the echo lines that are not the status, held back
	// until the bound, then given up; a reply just inside the bound still counts.
	const std::string endless(kVizReplyLimit + 1, 'z');
	{
		GetStartReply reply;
		EXPECT_EQ(reply.Append("get //a.fx\r\n", 12), GetStartReply::kNeedMore);
		// The 12 bytes of the echo count towards the bound, so this append fills it exactly and
		// the next byte overflows.
		EXPECT_EQ(reply.Append(endless.data(), kVizReplyLimit - 12), GetStartReply::kNeedMore);
		EXPECT_EQ(reply.Append("z", 1), GetStartReply::kOverflow);
	}
	{
		GetStartReply reply;
		// The echo's 12 bytes and the text end 18 below the bound, and the line end brings that to
		// 16. The line is then complete and is judged as a status that is not 125.
		const std::string inside = "get //a.fx\r\n" + std::string(kVizReplyLimit - 30, 'y');
		EXPECT_EQ(reply.Append(inside.data(), inside.size()), GetStartReply::kNeedMore);
		EXPECT_EQ(reply.Append("\r\n", 2), GetStartReply::kRefused);
	}
	{
		ClosingReply reply;
		size_t eots = 0;
		// Exactly the bound is still held; the decision to give up falls on the byte after it.
		EXPECT_EQ(reply.Append(endless.data(), kVizReplyLimit, &eots), ClosingReply::kNeedMore);
		EXPECT_EQ(reply.Append("z", 1, &eots), ClosingReply::kOverflow);
	}
	{
		// EOTs count towards the bound: a device that sends nothing else is given up too.
		ClosingReply reply;
		const std::string eots(kVizReplyLimit + 1, '\x04');
		size_t answered = 0;
		EXPECT_EQ(reply.Append(eots.data(), eots.size(), &answered), ClosingReply::kOverflow);
		// Even the call that overflows reports every EOT it was given, here the limit plus one.
		EXPECT_EQ(answered, eots.size());
	}
}

// Makes a whole block around 128 equal data bytes. The data must be in place before SealBlock(),
// because the checksum is taken over it.
std::string
Block(uint8 number, uint8 fill)
{
	std::string block(kXmodemBlockSize, '\0');
	uint8* bytes = reinterpret_cast<uint8*>(block.data());
	memset(bytes + kXmodemDataOffset, fill, kXmodemDataSize);
	SealBlock(bytes, number);
	return block;
}

TEST(VizConsoleTest, SealedBlockLayout)
{
	// The number is followed by its complement, so 255 gives 0. The last byte is the sum of the
	// data modulo 256: 128 times 1 is 128.
	const std::string block = Block(255, 0x01);
	const uint8* bytes = reinterpret_cast<const uint8*>(block.data());
	EXPECT_EQ(bytes[0], 0x01);
	EXPECT_EQ(bytes[1], 255);
	EXPECT_EQ(bytes[2], 0);
	EXPECT_EQ(bytes[131], 128);
	const std::string zero = Block(0, 0xff);
	EXPECT_EQ(static_cast<uint8>(zero[2]), 255);
	// 128 * 255 is 32640, or 127 * 256 + 128, so the stored byte is 128 here as well. The cast
	// makes the same cut as the one-byte sum.
	EXPECT_EQ(static_cast<uint8>(zero[131]), static_cast<uint8>(128 * 0xff));
}

TEST(VizConsoleTest, BlockChecks)
{
	// The damaged values differ from the right ones: 128 bytes of 'a' add up to 12416, whose low
	// byte is 128 and not 0, and the complement of 1 is 254, neither 0xff nor 0. Offset 70 lies
	// inside the data, so that change shows up in the checksum.
	auto corrupt = [](std::string block, size_t at, uint8 value) {
		block[at] = static_cast<char>(value);
		return block;
	};
	const struct {
		const char* name;
		std::string block;
		uint8 expected;
		// False until a first block has been accepted. Without it, number 0 would pass as a repeat
		// while block 1 is still expected. Once it is true, the previous number wraps as a byte
		// does: with 0 expected, 255 is the repeat.
		bool acceptedBefore;
		// A block one behind is a repeat only when its complement and checksum are right as well.
		// With either damaged the result is kBlockBadNumber, not the fault of that field, and a
		// block two behind gets the same result.
		BlockCheck check;
	} cases[] = {
		{"good first", Block(1, 'a'), 1, false, kBlockGood},
		{"good 256th has number 0", Block(0, 'a'), 0, true, kBlockGood},
		{"bad header", corrupt(Block(1, 'a'), 0, kXmodemEOT), 1, false, kBlockBadHeader},
		{"bad number", Block(3, 'a'), 1, false, kBlockBadNumber},
		{"bad complement", corrupt(Block(1, 'a'), 2, 0xff), 1, false, kBlockBadComplement},
		{"bad checksum", corrupt(Block(1, 'a'), 131, 0), 1, false, kBlockBadChecksum},
		{"bad data byte", corrupt(Block(1, 'a'), 70, 'b'), 1, false, kBlockBadChecksum},
		{"repeat of previous", Block(1, 'a'), 2, true, kBlockRepeat},
		{"repeat across wrap", Block(255, 'a'), 0, true, kBlockRepeat},
		{"previous number before any accepted", Block(0, 'a'), 1, false, kBlockBadNumber},
		{"repeat with bad checksum", corrupt(Block(1, 'a'), 131, 0), 2, true, kBlockBadNumber},
		{"repeat with bad complement", corrupt(Block(1, 'a'), 2, 0), 2, true, kBlockBadNumber},
		{"two behind", Block(1, 'a'), 3, true, kBlockBadNumber},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(CheckBlock(reinterpret_cast<const uint8*>(c.block.data()), c.expected,
					  c.acceptedBefore),
			c.check);
	}
}

TEST(VizConsoleTest, HeldBytesAfterEachReadAndOnceStopped)
{
	const std::string block = Block(1, 'q');
	const struct {
		const char* name;
		std::string held;
		// While more may follow, the length comes before a leading EOT: 0x04 with 131 bytes behind
		// it fills the 132 of a block and counts as one, and with 132 behind it there is one byte
		// too many. A shorter run that starts with EOT is the end. Two leading CANs win at any
		// length.
		HeldState afterRead;
		// Once the line has stopped, a leading EOT is the end however much follows it, and
		// whatever would have waited for more is now short.
		HeldState stopped;
	} cases[] = {
		{"nothing", "", kHeldMore, kHeldShort},
		{"partial block", block.substr(0, 100), kHeldMore, kHeldShort},
		{"exact block", block, kHeldBlock, kHeldBlock},
		{"one too many", block + "x", kHeldTooMany, kHeldTooMany},
		{"eot alone", "\x04", kHeldEnd, kHeldEnd},
		{"eot with more", "\x04" + block.substr(0, 40), kHeldEnd, kHeldEnd},
		{"eot filling a block", "\x04" + block.substr(0, 131), kHeldBlock, kHeldEnd},
		{"eot past a block", "\x04" + block, kHeldTooMany, kHeldEnd},
		{"eot second", "x\x04", kHeldMore, kHeldShort},
		// The device's cancel: two CANs first, whatever follows them.
		{"cancel", "\x18\x18", kHeldCancel, kHeldCancel},
		{"cancel and its text", "\x18\x18" + std::string(300, 'c'), kHeldCancel, kHeldCancel},
		{"one can is not a cancel", "\x18", kHeldMore, kHeldShort},
		{"one can then text", "\x18x", kHeldMore, kHeldShort},
		{"can behind soh", "\x01\x18\x18", kHeldMore, kHeldShort},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const uint8* bytes = reinterpret_cast<const uint8*>(c.held.data());
		EXPECT_EQ(ClassifyHeld(bytes, c.held.size()), c.afterRead);
		EXPECT_EQ(ClassifyStopped(bytes, c.held.size()), c.stopped);
	}
}

TEST(VizConsoleTest, ClosingRepliesSplitAtEveryBoundary)
{
	const struct {
		const char* name;
		std::string reply;
		ClosingReply::Result result;
		size_t eots = 0;
	} cases[] = {
		{"200", Bytes("200 ok\r\n> "), ClosingReply::kDone},
		{"200 lf", Bytes("200\n"), ClosingReply::kDone},
		{"other status", Bytes("550 write error\r\n> "), ClosingReply::kBadStatus},
		{"empty first line", Bytes("\r\n200 ok\r\n"), ClosingReply::kBadStatus},
		{"no line yet", Bytes("200 ok"), ClosingReply::kNeedMore},
		{"only the first line counts", Bytes("201\r\n200\r\n"), ClosingReply::kBadStatus},
		// EOTs sent again before the line are answered and are not part of it; an EOT
		// inside the line is.
		{"eot again",
			Bytes("\x04"
				  "200 ok\r\n"),
			ClosingReply::kDone, 1},
		{"eot three times",
			Bytes("\x04\x04\x04"
				  "200\r\n> "),
			ClosingReply::kDone, 3},
		{"eot inside the line",
			Bytes("2\x04"
				  "00\r\n"),
			ClosingReply::kBadStatus, 0},
		{"eot then error",
			Bytes("\x04"
				  "550 gone\r\n"),
			ClosingReply::kBadStatus, 1},
	};
	for (const auto& c : cases) {
		for (const auto& pieces : Splits(c.reply)) {
			SCOPED_TRACE(std::string(c.name) + " " + Describe(pieces));
			ClosingReply reply;
			ClosingReply::Result result = ClosingReply::kNeedMore;
			size_t answered = 0;
			for (const std::string& piece : pieces) {
				// Counted anew for each piece and summed outside, so three EOTs must come to 3
				// whether they arrive together or one by one.
				size_t eots = 0;
				result = reply.Append(piece.data(), piece.size(), &eots);
				answered += eots;
				if (result != ClosingReply::kNeedMore)
					break;
			}
			EXPECT_EQ(result, c.result);
			EXPECT_EQ(answered, c.eots);
		}
	}
}

// --- Upload ------------------------------------------------------------------------------------

TEST(VizConsoleTest, ErrorStatusAfterTheEndOfFile)
{
	// A status counts at the start of a line, with control bytes such as the ACKs in front of it
	// passed over. A leading 4 or 5 makes it an error; 200 and 350 are none. Text cut off before
	// its line end is still searched, so "500 short" is found.
	const struct {
		const char* name;
		std::string text;
		bool found;
		const char* line;
	} cases[] = {
		{"prompt only", "> ", false, ""},
		{"452", "452 store failed\r\n> ", true, "452 store failed"},
		{"behind the eot answers",
			"\x06\x06"
			"550 no room\r\n> ",
			true, "550 no room"},
		{"second line", "stored\r\n426 aborted\n> ", true, "426 aborted"},
		{"200 is no error", "200 ok\r\n> ", false, ""},
		{"350 is no error", "350 more\r\n> ", false, ""},
		{"digits later in the line", "x 452\r\n> ", false, ""},
		{"two digits", "45\r\n> ", false, ""},
		{"no line end", "500 short", true, "500 short"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		BString line;
		EXPECT_EQ(
			FindErrorStatus(reinterpret_cast<const uint8*>(c.text.data()), c.text.size(), &line),
			c.found);
		// For a miss the line has to stay empty, so a line that was looked at and passed over,
		// such as "200 ok", must not be left in it.
		EXPECT_STREQ(line.String(), c.line);
	}
}


TEST(VizConsoleTest, PutStartRepliesSplitAtEveryBoundary)
{
	const std::string command = "put /games\r\n";
	// The length counts the CR LF. The garbage cases in the table are built around this 12, as it
	// is where the status is looked for when no echo is found.
	ASSERT_EQ(command.size(), 12u);
	// A NAK as the last byte held asks for the decision. The 350 must then stand directly behind
	// the echo, wherever that was found, or at the command's length when there is none. With 11
	// bytes of garbage the 350 begins at 11, so offset 12 holds "50" and the NAK, and the start is
	// refused.
	const struct {
		const char* name;
		std::string reply;
		PutStart result;
	} cases[] = {
		{"350 then nak", command + "350 ready\r\n\x15", kPutGo},
		{"350 right behind echo, nak at once", command + "350\x15", kPutGo},
		{"wrong status", command + "550 no such directory\r\n\x15", kPutRefused},
		{"nak before 350", command + "\x15", kPutRefused},
		{"nak within echo", Bytes("put\x15"), kPutRefused},
		{"status one byte late", command + " 350\x15", kPutRefused},
		{"no nak yet", command + "350 ready\r\n", kPutWait},
		{"prompt left in the line before the echo", "> " + command + "350 ready\r\n\x15", kPutGo},
		{"garbage echo, 350 at the command length", std::string(12, '?') + "350\x15", kPutGo},
		{"garbage echo one byte short", std::string(11, '?') + "350\x15", kPutRefused},
		{"echo found, status not behind it", "> " + command + "550 no\r\n\x15", kPutRefused},
	};
	for (const auto& c : cases) {
		for (const auto& pieces : Splits(c.reply)) {
			SCOPED_TRACE(std::string(c.name) + " " + Describe(pieces));
			std::string held;
			PutStart result = kPutWait;
			for (const std::string& piece : pieces) {
				// Checks are made only after bytes have arrived, so the empty halves of the
				// outermost cuts are passed over.
				if (piece.empty())
					continue;
				held += piece;
				result = CheckPutStart(reinterpret_cast<const uint8*>(held.data()), held.size(),
					command.c_str(), command.size());
				if (result != kPutWait)
					break;
			}
			EXPECT_EQ(result, c.result);
			// Each reply ends with its only NAK or has none, so nothing may be decided before the
			// last byte is held.
			EXPECT_EQ(held, c.reply);
		}
	}
	// A NAK that is not the last byte held decides nothing yet.
	const std::string later = command + "350\x15x";
	EXPECT_EQ(CheckPutStart(reinterpret_cast<const uint8*>(later.data()), later.size(),
				  command.c_str(), command.size()),
		kPutWait);
}

TEST(VizConsoleTest, PutStartReplyDecidesOnTheLastNakAndGivesUpAtTheBound)
{
	const std::string command = "put /games\r\n";
	const struct {
		const char* name;
		std::string reply;
		PutStartReply::Result result;
	} cases[] = {
		{"350 then nak", command + "350 ready\r\n\x15", PutStartReply::kGo},
		{"prompt left in the line before the echo", "> " + command + "350\r\n\x15",
			PutStartReply::kGo},
		{"wrong status", command + "550 no such directory\r\n\x15", PutStartReply::kRefused},
		{"nak before 350", command + "\x15", PutStartReply::kRefused},
		{"no nak yet", command + "350 ready\r\n", PutStartReply::kNeedMore},
	};
	for (const auto& c : cases) {
		for (const auto& pieces : Splits(c.reply)) {
			SCOPED_TRACE(std::string(c.name) + " " + Describe(pieces));
			// Unlike CheckPutStart(), which is given everything held on each call, this object
			// keeps the bytes itself and is fed just the new ones.
			PutStartReply reply(command.c_str());
			PutStartReply::Result result = PutStartReply::kNeedMore;
			size_t fed = 0;
			for (const std::string& piece : pieces) {
				result = reply.Append(piece.data(), piece.size());
				fed += piece.size();
				if (result != PutStartReply::kNeedMore)
					break;
			}
			EXPECT_EQ(result, c.result);
			EXPECT_EQ(fed, c.reply.size());
		}
	}
	// Talk without a NAK is held up to the bound and given up one byte past it; a NAK as the
	// last byte of the bound still counts.
	const std::string talk(kVizPutStartReplyLimit - 1, 'z');
	{
		PutStartReply reply(command.c_str());
		EXPECT_EQ(reply.Append(talk.data(), talk.size()), PutStartReply::kNeedMore);
		// This byte fills the bound exactly and is still held; the next one is past it.
		EXPECT_EQ(reply.Append("z", 1), PutStartReply::kNeedMore);
		EXPECT_EQ(reply.Append("z", 1), PutStartReply::kOverflow);
	}
	{
		PutStartReply reply(command.c_str());
		EXPECT_EQ(reply.Append(talk.data(), talk.size()), PutStartReply::kNeedMore);
		// With the NAK the bound is full but not exceeded, so the reply is judged and not given
		// up. It is a refusal because no 350 stands at the command's length, only the talk.
		EXPECT_EQ(reply.Append("\x15", 1), PutStartReply::kRefused);
	}
}

TEST(VizConsoleTest, PutClosingReplyEndsAtThePromptAndGivesUpAtTheBound)
{
	// An error status alone does not end the reply: the 452 line is kept until the prompt arrives,
	// and only then is the result kStoreRefused. The prompt is thus taken in with the reply and
	// not left in the line.
	const struct {
		const char* name;
		std::string reply;
		PutClosingReply::Result result;
	} cases[] = {
		{"prompt",
			Bytes("\x06\x06"
				  "stored\r\n> "),
			PutClosingReply::kDone},
		{"prompt alone", Bytes("> "), PutClosingReply::kDone},
		{"error status before the prompt", Bytes("452 store failed\r\n> "),
			PutClosingReply::kStoreRefused},
		{"error status, no prompt yet", Bytes("452 store failed\r\n"), PutClosingReply::kNeedMore},
	};
	for (const auto& c : cases) {
		for (const auto& pieces : Splits(c.reply)) {
			SCOPED_TRACE(std::string(c.name) + " " + Describe(pieces));
			PutClosingReply reply;
			PutClosingReply::Result result = PutClosingReply::kNeedMore;
			size_t fed = 0;
			for (const std::string& piece : pieces) {
				result = reply.Append(piece.data(), piece.size());
				fed += piece.size();
				if (result != PutClosingReply::kNeedMore)
					break;
			}
			EXPECT_EQ(result, c.result);
			EXPECT_EQ(fed, c.reply.size());
		}
	}
	const std::string talk(kVizReplyLimit - 1, 'z');
	{
		PutClosingReply reply;
		EXPECT_EQ(reply.Append(talk.data(), talk.size()), PutClosingReply::kNeedMore);
		EXPECT_EQ(reply.Append("z", 1), PutClosingReply::kNeedMore);
		EXPECT_EQ(reply.Append("z", 1), PutClosingReply::kOverflow);
	}
	{
		// The prompt that completes the bound's last bytes still ends the reply.
		PutClosingReply reply;
		// The bound less 2 bytes of talk, and then the 2 of the prompt, come to exactly the bound.
		EXPECT_EQ(reply.Append(talk.data(), talk.size() - 1), PutClosingReply::kNeedMore);
		EXPECT_EQ(reply.Append("> ", 2), PutClosingReply::kDone);
	}
}

TEST(VizConsoleTest, PromptAtTheEnd)
{
	// The last two bytes decide. ">  " ends in two spaces and is no prompt, while "ok\r\n> " is
	// one whatever stands before it. Fewer than two bytes can never be a prompt.
	const struct {
		std::string text;
		bool prompt;
	} cases[] = {
		{"", false},
		{">", false},
		{" ", false},
		{"> ", true},
		{"ok\r\n> ", true},
		{">  ", false},
		{"> x", false},
		{" >", false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(EndsWithPrompt(reinterpret_cast<const uint8*>(c.text.data()), c.text.size()),
			c.prompt);
	}
}

// --- Names, commands, directories ------------------------------------------------------------

// "テスト" in Shift-JIS (CP932) and UTF-8.
const std::string kTestSjis = Bytes("\x83\x65\x83\x58\x83\x67");
const std::string kTestUtf8 = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88";

TEST(VizConsoleTest, CommandLines)
{
	// The directory and the name are joined with a slash even when the directory is the root,
	// which gives the double slash of "get //a.fx".
	const struct {
		const char* name;
		std::function<status_t(BString&)> build;
		std::string line;
	} cases[] = {
		{"ls root", [](BString& out) { return ListCommand(BString("/"), out); }, "ls -l /\r\n"},
		{"ls sub", [](BString& out) { return ListCommand(BString("/games/sub"), out); },
			"ls -l /games/sub\r\n"},
		{"get at root", [](BString& out) { return GetCommand(BString("/"), BString("a.fx"), out); },
			"get //a.fx\r\n"},
		{"get in games",
			[](BString& out) { return GetCommand(BString("/games"), BString("a.fx"), out); },
			"get /games/a.fx\r\n"},
		{"put games", [](BString& out) { return PutCommand(BString("/games"), out); },
			"put /games\r\n"},
		// Directories and names are the device's own bytes, sent unchanged, also those that
		// are no Shift-JIS at all or use a code another code reads the same as.
		{"get japanese",
			[](BString& out) {
				return GetCommand(BString(("/" + kTestSjis).c_str()),
					BString((kTestSjis + ".fx").c_str()), out);
			},
			"get /" + kTestSjis + "/" + kTestSjis + ".fx\r\n"},
		{"put japanese",
			[](BString& out) { return PutCommand(BString(("/" + kTestSjis).c_str()), out); },
			"put /" + kTestSjis + "\r\n"},
		{"get bytes without a character",
			[](BString& out) {
				return GetCommand(BString("/d\x87\x90"), BString("bad\x80\xa0\xfd"), out);
			},
			"get /d\x87\x90/bad\x80\xa0\xfd\r\n"},
		{"ls nec duplicate", [](BString& out) { return ListCommand(BString("/dup\x87\x90"), out); },
			"ls -l /dup\x87\x90\r\n"},
		{"backslash and tilde stay ascii",
			[](BString& out) { return ListCommand(BString("/a\\b~c"), out); }, "ls -l /a\\b~c\r\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		BString out;
		ASSERT_EQ(c.build(out), B_OK);
		EXPECT_EQ(std::string(out.String(), out.Length()), c.line)
			<< Hex(std::string(out.String(), out.Length()));
	}
}

TEST(VizConsoleTest, CommandLinesRefuseNamesThatWouldChangeTheLine)
{
	// A name from outside (the command line, a host file, a listed entry) that holds a line
	// end or another control byte must not become a command line: it would send a second
	// command, or ask for another file. A character without a Shift-JIS form becomes the
	// substitute, a control byte too, so it is refused the same way.
	BString euro;
	// The conversion itself succeeds for the euro sign. The refusal comes later, when a command
	// builder meets the substitute in the name.
	ASSERT_EQ(NameToShiftJIS("a\xe2\x82\xac", euro), B_OK);
	const std::string hostile[] = {
		"a\r\nrm /rom0/important",
		"a\n",
		"a\r",
		"\x1b[2J",
		"a\tb",
		"a\x7f",
		"\x1a",
		std::string(euro.String(), euro.Length()),
	};
	for (const std::string& text : hostile) {
		SCOPED_TRACE(Hex(text));
		const BString name(text.c_str(), static_cast<int32>(text.size()));
		// The text is tried in every place a name can take, for get both as the directory and as
		// the file, so a builder that checks just one of its two arguments fails.
		const std::function<status_t(BString&)> builders[] = {
			[&](BString& out) { return ListCommand(name, out); },
			[&](BString& out) { return PutCommand(name, out); },
			[&](BString& out) { return GetCommand(BString("/rom0"), name, out); },
			[&](BString& out) { return GetCommand(name, BString("a.fx"), out); },
		};
		for (const auto& build : builders) {
			BString out("untouched");
			EXPECT_EQ(build(out), B_BAD_VALUE);
			// A refused build leaves out as it was, so it never holds part of a command line.
			EXPECT_EQ(std::string(out.String()), "untouched");
		}
	}
}

TEST(VizConsoleTest, NamesBetweenShiftJisAndUtf8)
{
	const struct {
		std::string sjis;
		std::string utf8;
	} cases[] = {
		{"a.fx", "a.fx"},
		{kTestSjis + ".fx", kTestUtf8 + ".fx"},
		{Bytes("\xb1"), "\xef\xbd\xb1"}, // half-width katakana
		{Bytes("a\\b~"), "a\\b~"},
		{"", ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(Hex(c.sjis));
		BString utf8;
		ASSERT_EQ(NameToUTF8(c.sjis.c_str(), utf8), B_OK);
		EXPECT_EQ(std::string(utf8.String()), c.utf8) << Hex(utf8.String());
		BString back;
		ASSERT_EQ(NameToShiftJIS(utf8.String(), back), B_OK);
		// The way back gives the same bytes only where a character has a single code. Of a pair
		// such as 87 90 and 81 e0 at least one would come back as the other, so the table has none
		// of them.
		EXPECT_EQ(std::string(back.String()), c.sjis) << Hex(back.String());
	}
	// A lone lead byte at the end has no character: it becomes the substitute.
	BString cut;
	ASSERT_EQ(NameToUTF8("ab\x83", cut), B_OK);
	// This conversion puts 0x1A where NameToReadable() puts U+FFFD for the same lone lead byte.
	EXPECT_EQ(std::string(cut.String()), "ab\x1a");
}

TEST(VizConsoleTest, DirectoryChanges)
{
	// NULL, an empty path and "/" alone lead to the root. Any other leading slash does not make
	// the path absolute: "/abs" from "/games" gives "/games/abs". A slash at the end of either
	// part is not doubled or kept, and ".." at the root stays there.
	const struct {
		const char* dir;
		const char* path;
		const char* result;
	} cases[] = {
		{"/games", NULL, "/"},
		{"/games", "", "/"},
		{"/games/sub", "/", "/"},
		{"/", "games", "/games"},
		{"/games", "sub", "/games/sub"},
		{"/games", "sub/", "/games/sub"},
		{"/games/", "x", "/games/x"},
		{"/games", "/abs", "/games/abs"},
		{"/games/sub", "..", "/games"},
		{"/games", "..", "/"},
		{"/", "..", "/"},
	};
	for (const auto& c : cases) {
		// A std::string cannot be made from a null pointer, so the NULL case is spelled out for
		// the trace.
		SCOPED_TRACE(std::string(c.dir) + " + " + (c.path ? c.path : "NULL"));
		EXPECT_STREQ(JoinDirectory(BString(c.dir), c.path).String(), c.result);
	}
	// Down twice and up twice comes back to the root by the same way.
	BString dir("/");
	const char* steps[] = {"games", "sub", "..", ".."};
	const char* seen[] = {"/games", "/games/sub", "/games", "/"};
	for (int i = 0; i < 4; i++) {
		dir = JoinDirectory(dir, steps[i]);
		EXPECT_STREQ(dir.String(), seen[i]);
	}
}

} // namespace

TEST(VizConsoleTest, StatusLinesKeepTheLastStatusAndWhetherATransferStarted)
{
	const struct {
		const char* name;
		// A line counts once its line end has come: "200 Do" has none, so the 125 line before it
		// stays the last status. The NAKs in front of the 426 are not part of its line, and a
		// status has to begin the line, which rules out "x 500 no".
		std::string text;
		const char* last;
		// Set by a 125 or a 350 and kept when another status follows. After the 350 and the 426,
		// Last() gives the abort while StartSeen() stays true, which tells an aborted transfer
		// from a refused one.
		bool started;
	} cases[] = {
		{"refusal after the echo", "get //a\r\n550 No such file\r\n> ", "550 No such file", false},
		{"start, then an abort",
			"put /\r\n350 Ready\r\n\x15\x15"
			"426 Transfer aborted\r\n> ",
			"426 Transfer aborted", true},
		{"a line cut off at the end", "get //a\r\n125 Sending\r\n200 Do", "125 Sending", true},
		{"no status at all", "ls -l /\r\nhello\r\n> ", "", false},
		{"too short for a status", "12\r\n", "", false},
		{"digits behind text are none", "x 500 no\r\n", "", false},
		{"a line past the limit is dropped", "200 " + std::string(600, 'y') + "\r\n", "", false},
	};
	for (const auto& c : cases) {
		// Whole, and split at every byte.
		for (size_t split = 0; split <= c.text.size(); split++) {
			SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
			VizConsole::StatusLines lines;
			// A complete status line of 11 bytes before the reset: if Reset() kept it, "999 stale"
			// would turn up in the cases that expect no status.
			lines.Feed("999 stale\r\n", 11);
			lines.Reset();
			// At split 0 this feeds nothing, and at the last split the second call does. Neither
			// may change the outcome.
			lines.Feed(c.text.data(), split);
			lines.Feed(c.text.data() + split, c.text.size() - split);
			EXPECT_STREQ(lines.Last().String(), c.last);
			EXPECT_EQ(lines.StartSeen(), c.started);
		}
	}
}
