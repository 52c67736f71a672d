// The safe form of outside text for a terminal: what passes, what is escaped, and the same
// result however the text is cut into chunks.

#include <KVTerminalText.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string
text_of(const BString& text)
{
	return std::string(text.String(), static_cast<size_t>(text.Length()));
}

struct Case {
	std::string input;
	std::string text;  // kText
	std::string field; // kField
};

const Case kCases[] = {
	{"plain ascii ~", "plain ascii ~", "plain ascii ~"},
	{"452 \x1b]0;PWNED\x07\x1b[2J", "452 \\x1b]0;PWNED\\x07\\x1b[2J",
		"452 \\x1b]0;PWNED\\x07\\x1b[2J"},
	{"line\r\nnext\n", "line\r\nnext\n", "line\\r\\nnext\\n"},
	{"over\rwrite", "over\\rwrite", "over\\rwrite"},
	{"a\tb", "a\tb", "a\\tb"},
	{"del\x7f bs\x08 nul", "del\\x7f bs\\x08 nul", "del\\x7f bs\\x08 nul"},
	{"sub\x1a", "sub\\x1a", "sub\\x1a"},
	// Japanese stays readable; U+FFFD is an ordinary character.
	{"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 \xef\xbf\xbd",
		"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 \xef\xbf\xbd",
		"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 \xef\xbf\xbd"},
	// C1 controls (CSI as one character) are escaped, other two-byte characters pass.
	{"\xc2\x9b"
	 "2J \xc2\xa9",
		"\\u009b2J \xc2\xa9", "\\u009b2J \xc2\xa9"},
	// Bytes that are not well-formed UTF-8: stray, overlong, surrogate, above U+10FFFF, cut.
	{"\xff\xfe", "\\xff\\xfe", "\\xff\\xfe"},
	{"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
	{"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
	{"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
	{"cut \xe3\x83", "cut \\xe3\\x83", "cut \\xe3\\x83"},
	{"cut\r", "cut\\r", "cut\\r"},
};

} // namespace

TEST(KVTerminalText, WholeTexts)
{
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.input);
		EXPECT_EQ(text_of(KVTerminalText::Escaped(c.input.data(), c.input.size())), c.text);
		EXPECT_EQ(text_of(KVTerminalText::Escaped(c.input.data(), c.input.size(),
					  KVTerminalText::kField)),
			c.field);
	}
	EXPECT_EQ(text_of(KVTerminalText::Escaped(static_cast<const char*>(nullptr))), "");
}

TEST(KVTerminalText, ChunksGiveTheSameAsTheWholeText)
{
	// A stream cut anywhere (inside a character, between CR and LF) comes out the same.
	for (const Case& c : kCases) {
		for (size_t cut = 0; cut <= c.input.size(); cut++) {
			SCOPED_TRACE(c.input + " cut at " + std::to_string(cut));
			KVTerminalText stream;
			BString out;
			stream.Feed(c.input.data(), cut, out);
			stream.Feed(c.input.data() + cut, c.input.size() - cut, out);
			stream.Flush(out);
			EXPECT_EQ(text_of(out), c.text);
		}
		KVTerminalText bytewise;
		BString out;
		for (char byte : c.input)
			bytewise.Feed(&byte, 1, out);
		bytewise.Flush(out);
		EXPECT_EQ(text_of(out), c.text) << "byte by byte: " << c.input;
	}
}

TEST(KVTerminalText, NothingEscapedLeavesARawControlByte)
{
	// Every byte value alone, and after a lead byte of each length: the output holds no byte
	// below the space other than LF (and the CR of a CR LF), and no DEL.
	for (int lead : {-1, 0xc3, 0xe3, 0xf0}) {
		for (int value = 0; value < 256; value++) {
			std::string input;
			if (lead >= 0)
				input += static_cast<char>(lead);
			input += static_cast<char>(value);
			const std::string out = text_of(
				KVTerminalText::Escaped(input.data(), input.size(), KVTerminalText::kField));
			for (unsigned char byte : out)
				EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << lead << " " << value;
		}
	}
}

TEST(KVTerminalText, ValidUTF8)
{
	const struct {
		std::string text;
		bool valid;
	} cases[] = {
		{"", true},
		{"abc", true},
		{"\xe3\x83\x86", true},
		{"\xf0\x9f\x98\x80", true},
		{"\xff", false},
		{"\xe3\x83", false},
		{"\xc0\x80", false},
		{"\xed\xa0\x80", false},
		{"\x80", false},
		{"a\xc3", false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(KVTerminalText::IsValidUTF8(c.text.data(), c.text.size()), c.valid) << c.text;
}
