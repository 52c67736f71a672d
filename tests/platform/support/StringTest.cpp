// BString: appending (also from itself), comparing, searching, cutting, NULL and NUL handling.

#include <String.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reduces a Compare() result to -1, 0 or 1, so the tests pin down its sign and leave its magnitude
// open.
int
Sign(int value)
{
	return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

TEST(BString, NullAndEmbeddedNulStopEverything)
{
	BString null(nullptr);
	EXPECT_STREQ(null.String(), "");
	EXPECT_EQ(null.Length(), 0);
	EXPECT_TRUE(null.IsEmpty());

	BString s("ab");
	// The length of 5 given with a null source must not lead to a read; the chain leaves "ab" as
	// it was.
	s.Append(nullptr).Append(nullptr, 5).Prepend(nullptr);
	s += static_cast<const char*>(nullptr);
	s.SetTo(s.String()); // from itself
	EXPECT_STREQ(s.String(), "ab");

	// Bytes after a NUL never enter the string, whatever length is given.
	const char withNul[] = {'x', 'y', '\0', 'z', 'w'};
	// The array has no terminator, so 5 is its exact size; the NUL at index 2 ends the copy and
	// leaves "xy".
	EXPECT_EQ(BString(withNul, 5).Length(), 2);
	s.Append(withNul, 5);
	EXPECT_STREQ(s.String(), "abxy");
	s += '\0';
	s.Append('\0', 3);
	EXPECT_EQ(s.Length(), 4);
	// The terminator at index 4 is not part of the text, so searching for NUL must fail rather
	// than return 4.
	EXPECT_EQ(s.FindFirst('\0'), B_ERROR);
	EXPECT_EQ(s.FindLast('\0'), B_ERROR);

	EXPECT_EQ(Sign(s.Compare(nullptr)), 1);
	EXPECT_EQ(null.Compare(nullptr), 0);
	EXPECT_TRUE(null == nullptr);
	// ByteAt() accepts indexes outside the text, here -1 and the length 4, and gives NUL;
	// operator[] is used only within 0 to 3.
	EXPECT_EQ(s.ByteAt(-1), '\0');
	EXPECT_EQ(s.ByteAt(4), '\0');
	EXPECT_EQ(s[3], 'y');

	// A negative or zero limit gives the empty string.
	EXPECT_STREQ(BString("abc", -1).String(), "");
	EXPECT_STREQ(BString("abc", 0).String(), "");
	EXPECT_STREQ(BString("abc", 2).String(), "ab");
	EXPECT_STREQ(BString("abc", 99).String(), "abc");
}

TEST(BString, AppendGrowsAndKeepsEveryByte)
{
	BString s;
	std::string expected;
	for (int i = 0; i < 5000; i++) {
		// The letters cycle with period 26, so a byte lost or shifted while the string grows shows
		// up in the comparison.
		char c = static_cast<char>('a' + i % 26);
		s += c;
		expected += c;
	}
	// Adds three dashes, the first two bytes of "tail" and "!", which makes 5000 + 3 + 2 + 1 =
	// 5006 bytes.
	s.Append('-', 3).Append("tail", 2).Append(BString("!"));
	expected += "---ta!";
	EXPECT_EQ(s.Length(), static_cast<int32>(expected.size()));
	EXPECT_EQ(expected, s.String());
}

// The source lies inside the string: it must be read before the block moves.
TEST(BString, AppendingFromItself)
{
	BString s("0123456789");
	// Each pass doubles the text: 10 bytes after six passes are 10 * 64 = 640.
	for (int i = 0; i < 6; i++)
		s.Append(s);
	EXPECT_EQ(s.Length(), 640);
	for (int32 i = 0; i < s.Length(); i++)
		ASSERT_EQ(s[i], static_cast<char>('0' + i % 10)) << i;

	BString t("abcdef");
	t.Append(t.String() + 3); // "def"
	EXPECT_STREQ(t.String(), "abcdefdef");
	// Offset 6 of "abcdefdef" is the last "def". Inserting at 0 shifts the very bytes being read,
	// so a careless move would insert the wrong ones.
	t.Insert(t.String() + 6, 0);
	EXPECT_STREQ(t.String(), "defabcdefdef");
	// The source is the tail "abcdefdef" of the string being replaced, limited to 3 bytes.
	t.SetTo(t.String() + 3, 3);
	EXPECT_STREQ(t.String(), "abc");
	// Source and destination are one object; from index 1 only 2 of the 5 bytes exist, which gives
	// "bc".
	t.CopyInto(t, 1, 5);
	EXPECT_STREQ(t.String(), "bc");
}

TEST(BString, CompareIsBytewiseUnsigned)
{
	struct Case {
		const char* a;
		const char* b;
		int expected;
	};
	// 0x82 is 130 and 'z' is 122; compared as signed chars, 0x82 would be -126 and the order would
	// flip.
	const Case kCases[] = {
		{"", "", 0},
		{"a", "", 1},
		{"", "a", -1},
		{"abc", "abd", -1},
		{"abc", "ab", 1},
		{"ABC", "abc", -1},
		// Shift-JIS lead bytes sort after ASCII.
		{"\x82\xa0", "z", 1},
		{"\x81\x40", "\x82\xa0", -1},
	};
	for (const Case& c : kCases) {
		EXPECT_EQ(Sign(BString(c.a).Compare(c.b)), c.expected) << c.a << " vs " << c.b;
		EXPECT_EQ(Sign(BString(c.a).Compare(BString(c.b))), c.expected);
		// Swapping the operands must negate the sign, so each row also checks the opposite order.
		EXPECT_EQ(Sign(BString(c.b).Compare(c.a)), -c.expected);
		EXPECT_EQ(BString(c.a) == c.b, c.expected == 0);
		EXPECT_EQ(BString(c.a) < BString(c.b), c.expected < 0);
	}
	// A limit of 3 hides the differing fourth byte and 4 reveals it; with a limit of 0 nothing is
	// compared, so the strings count as equal.
	EXPECT_EQ(BString("abcX").Compare("abcY", 3), 0);
	EXPECT_EQ(Sign(BString("abcX").Compare("abcY", 4)), -1);
	EXPECT_EQ(Sign(BString("ab").Compare("abc", 3)), -1);
	EXPECT_EQ(BString("zzz").Compare("a", 0), 0);
}

TEST(BString, Find)
{
	struct Case {
		const char* text;
		const char* needle;
		int32 first;
		int32 last;
	};
	// Matches may overlap: the last "aa" in "aaaa" starts at 2. An empty or null needle matches at
	// 0 and, searched from the end, at the length.
	const Case kCases[] = {
		{"a/b/c", "/", 1, 3},
		{"a/b/c", "b/c", 2, 2},
		{"aaaa", "aa", 0, 2},
		{"abc", "abcd", B_ERROR, B_ERROR},
		{"abc", "x", B_ERROR, B_ERROR},
		{"", "a", B_ERROR, B_ERROR},
		{"abc", "", 0, 3},
		{"abc", nullptr, 0, 3},
		{"/dir/file.fx", ".", 9, 9},
	};
	for (const Case& c : kCases) {
		BString s(c.text);
		EXPECT_EQ(s.FindFirst(c.needle), c.first)
			<< c.text << " / " << (c.needle ? c.needle : "NULL");
		EXPECT_EQ(s.FindLast(c.needle), c.last)
			<< c.text << " / " << (c.needle ? c.needle : "NULL");
	}
	BString path("/a/b/c");
	EXPECT_EQ(path.FindFirst('/'), 0);
	EXPECT_EQ(path.FindLast('/'), 4);
	EXPECT_EQ(path.FindLast('x'), B_ERROR);
	EXPECT_EQ(BString().FindLast('/'), B_ERROR);
	EXPECT_TRUE(path.StartsWith("/a"));
	EXPECT_TRUE(path.StartsWith(""));
	EXPECT_FALSE(path.StartsWith("/a/b/c/"));
	EXPECT_TRUE(path.EndsWith("b/c"));
	EXPECT_TRUE(path.EndsWith(nullptr));
	EXPECT_FALSE(path.EndsWith("x/a/b/c"));
}

TEST(BString, CuttingAndInserting)
{
	struct TruncateCase {
		int32 newLength;
		const char* expected;
	};
	// Truncate() only shortens: a negative length empties the string, and one beyond the end
	// changes nothing.
	const TruncateCase kTruncates[] = {
		{3, "abc"},
		{0, ""},
		{-4, ""},
		{6, "abcdef"},
		{100, "abcdef"},
	};
	for (const TruncateCase& c : kTruncates) {
		BString s("abcdef");
		s.Truncate(c.newLength);
		EXPECT_STREQ(s.String(), c.expected) << c.newLength;
		EXPECT_EQ(s.Length(), static_cast<int32>(strlen(c.expected)));
	}

	struct RemoveCase {
		int32 from;
		int32 length;
		const char* expected;
	};
	// A length past the end is clipped, so {4, 10} removes just "ef"; a negative start removes
	// nothing at all instead of being moved to 0.
	const RemoveCase kRemoves[] = {
		{0, 2, "cdef"},
		{4, 10, "abcd"},
		{5, 1, "abcde"},
		{6, 1, "abcdef"},
		{-1, 2, "abcdef"},
		{2, 0, "abcdef"},
		{2, -3, "abcdef"},
	};
	for (const RemoveCase& c : kRemoves) {
		BString s("abcdef");
		s.Remove(c.from, c.length);
		EXPECT_STREQ(s.String(), c.expected) << c.from << "," << c.length;
	}

	struct InsertCase {
		const char* what;
		int32 position;
		const char* expected;
	};
	// Position 3 equals the length and appends; 4 and -1 lie outside and leave the text alone.
	const InsertCase kInserts[] = {
		{"X", 0, "Xabc"},
		{"X", 3, "abcX"},
		{"XY", 1, "aXYbc"},
		{"X", 4, "abc"},
		{"X", -1, "abc"},
		{nullptr, 1, "abc"},
	};
	for (const InsertCase& c : kInserts) {
		BString s("abc");
		s.Insert(c.what, c.position);
		EXPECT_STREQ(s.String(), c.expected);
	}
	BString s("world");
	s.Prepend("hello ");
	EXPECT_STREQ(s.String(), "hello world");

	BString into("old");
	s.CopyInto(into, 6, 100);
	EXPECT_STREQ(into.String(), "world");
	// A start beyond the 11 bytes still overwrites the destination, which loses its earlier
	// "world".
	s.CopyInto(into, 20, 3);
	EXPECT_STREQ(into.String(), "");
	// Here a negative start does count as 0, and the length stays 5: shortening it by 2 would give
	// "hel".
	s.CopyInto(into, -2, 5);
	EXPECT_STREQ(into.String(), "hello");
}

TEST(BString, CopiesAndMovesAreIndependent)
{
	BString a("first");
	BString b(a);
	b.Append("!");
	EXPECT_STREQ(a.String(), "first");
	BString c(std::move(b));
	EXPECT_STREQ(c.String(), "first!");
	EXPECT_STREQ(b.String(), ""); // moved-from is empty, still usable
	b = "again";
	EXPECT_STREQ(b.String(), "again");
	BString& alias = a;
	a = alias; // self-assignment keeps the text
	EXPECT_STREQ(a.String(), "first");
	BString d = a + " and " + c;
	EXPECT_STREQ(d.String(), "first and first!");
	EXPECT_TRUE(d != a);
}

} // namespace
