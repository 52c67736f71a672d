// The conversions against Python's codecs as the independent oracle: the whole Shift-JIS code
// page both ways, Japanese names, chunked input split at every byte, substitutes, a full
// destination, bad arguments; and the Shift-JIS tail finder that chunked readers rely on.

#include <UTF8.h>

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
	status_t status;
	int32 consumed;
	std::string output;
};

Result
ToUTF8(uint32 encoding, const std::string& source, int32 room = -1, char substitute = B_SUBSTITUTE)
{
	std::vector<char> buffer(room >= 0 ? size_t(room) + 1 : source.size() * 4 + 4);
	int32 srcLen = int32(source.size());
	int32 dstLen = room >= 0 ? room : int32(buffer.size());
	int32 state = 0;
	status_t status = convert_to_utf8(encoding, source.data(), &srcLen, buffer.data(), &dstLen,
		&state, substitute);
	return {status, srcLen, std::string(buffer.data(), dstLen)};
}

Result
FromUTF8(uint32 encoding, const std::string& source, int32 room = -1,
	char substitute = B_SUBSTITUTE)
{
	std::vector<char> buffer(room >= 0 ? size_t(room) + 1 : source.size() * 4 + 4);
	int32 srcLen = int32(source.size());
	int32 dstLen = room >= 0 ? room : int32(buffer.size());
	int32 state = 0;
	status_t status = convert_from_utf8(encoding, source.data(), &srcLen, buffer.data(), &dstLen,
		&state, substitute);
	return {status, srcLen, std::string(buffer.data(), dstLen)};
}

const std::string kSub(1, char(B_SUBSTITUTE));

// Every code of the page: single bytes and every lead/trail pair, with what cp932 makes of
// it ("-" when it is no character).
const char* const kCodePageScript = R"(
codes = [bytes([b]) for b in range(256)]
leads = list(range(0x81, 0xa0)) + list(range(0xe0, 0xfd))
trails = list(range(0x40, 0x7f)) + list(range(0x80, 0xfd))
codes += [bytes([l, t]) for l in leads for t in trails]
for code in codes:
    try:
        text = code.decode('cp932')
    except UnicodeDecodeError:
        text = None
    print(code.hex(), text.encode('utf-8').hex() if text is not None else '-')
)";

// The five single bytes that Python's cp932 maps to U+0080 and private-use characters; the
// C library's table has no character for them, and neither do we.
bool
IsUnmappedSingleByte(const std::string& code)
{
	if (code.size() != 1)
		return false;
	unsigned char byte = code[0];
	return byte == 0x80 || byte == 0xa0 || byte >= 0xfd;
}

TEST(UTF8Test, WholeShiftJISPageDecodesAsCp932)
{
	std::vector<std::string> lines = RunPython(kCodePageScript);
	ASSERT_EQ(lines.size(), 256u + 60u * 188u);
	int mapped = 0;
	for (const std::string& line : lines) {
		std::istringstream fields(line);
		std::string codeHex;
		std::string utf8Hex;
		fields >> codeHex >> utf8Hex;
		std::string code = FromHex(codeHex);
		Result result = ToUTF8(B_SJIS_CONVERSION, code);
		ASSERT_EQ(result.status, B_OK) << codeHex;
		if (utf8Hex == "-") {
			// No character: it must not pass for one. A lone lead byte is left unconsumed;
			// anything else starts with the substitute.
			if (result.consumed == 0)
				EXPECT_EQ(code.size(), 1u) << codeHex;
			else
				EXPECT_EQ(result.output.substr(0, 1), kSub) << codeHex;
			continue;
		}
		if (IsUnmappedSingleByte(code)) {
			EXPECT_EQ(result.output, kSub) << codeHex;
			continue;
		}
		EXPECT_EQ(result.consumed, int32(code.size())) << codeHex;
		EXPECT_EQ(ToHex(result.output), utf8Hex) << codeHex;
		mapped++;
	}
	// JIS X 0208, the NEC and IBM extensions, ASCII and the half-width katakana.
	EXPECT_GT(mapped, 7000);
}

// Every character of the page with the code a conversion to Shift-JIS must give. Characters
// with more than one code take the lowest outside the NEC-selected rows 0xED/0xEE (which
// Python's encoder prefers): that is the code page's own choice.
const char* const kEncodeScript = R"(
codes = [bytes([b]) for b in range(256)]
leads = list(range(0x81, 0xa0)) + list(range(0xe0, 0xfd))
trails = list(range(0x40, 0x7f)) + list(range(0x80, 0xfd))
codes += [bytes([l, t]) for l in leads for t in trails]
by_text = {}
for code in codes:
    if len(code) == 1 and (code[0] in (0x80, 0xa0) or code[0] >= 0xfd):
        continue
    try:
        text = code.decode('cp932')
    except UnicodeDecodeError:
        continue
    by_text.setdefault(text, []).append(code)
for text, candidates in by_text.items():
    preferred = [c for c in candidates if len(c) == 1 or c[0] not in (0xed, 0xee)]
    print(text.encode('utf-8').hex(), min(preferred or candidates).hex())
)";

TEST(UTF8Test, WholeShiftJISPageEncodesToItsPreferredCodes)
{
	std::vector<std::string> lines = RunPython(kEncodeScript);
	ASSERT_GT(lines.size(), 7000u);
	for (const std::string& line : lines) {
		std::istringstream fields(line);
		std::string utf8Hex;
		std::string codeHex;
		fields >> utf8Hex >> codeHex;
		Result result = FromUTF8(B_SJIS_CONVERSION, FromHex(utf8Hex));
		ASSERT_EQ(result.status, B_OK) << utf8Hex;
		EXPECT_EQ(result.consumed, int32(utf8Hex.size() / 2)) << utf8Hex;
		EXPECT_EQ(ToHex(result.output), codeHex) << utf8Hex;
	}
}

// Names as a device stores them. Several hold a trail byte 0x5C ("ソ", "表", "能"), which is a
// backslash on its own, and the ASCII backslash and tilde must stay ASCII.
const char* const kNames[] = {
	"日本語.fx",
	"ソフト表示能力.fx",
	"ｹﾙﾌﾟﾍﾞｲﾝ",
	"ケルプベイン",
	"転送に失敗したですぅ",
	"①Ⅱ㈱№",
	"~user\\dir/a~b",
	"mixed ASCII と かな and ｶﾅ!",
	"ok\n",
};

std::vector<std::string>
NamesInShiftJIS()
{
	std::string script = "import sys\nnames = [";
	for (const char* name : kNames)
		script += "bytes.fromhex('" + ToHex(name) + "').decode('utf-8'),";
	script += "]\nfor n in names:\n    print(n.encode('cp932').hex())\n";
	std::vector<std::string> lines = RunPython(script);
	std::vector<std::string> encoded;
	for (const std::string& line : lines)
		encoded.push_back(FromHex(line));
	return encoded;
}

TEST(UTF8Test, JapaneseNamesBothWays)
{
	std::vector<std::string> sjis = NamesInShiftJIS();
	ASSERT_EQ(sjis.size(), std::size(kNames));
	for (size_t i = 0; i < sjis.size(); i++) {
		SCOPED_TRACE(kNames[i]);
		Result decoded = ToUTF8(B_SJIS_CONVERSION, sjis[i]);
		EXPECT_EQ(decoded.status, B_OK);
		EXPECT_EQ(decoded.consumed, int32(sjis[i].size()));
		EXPECT_EQ(decoded.output, kNames[i]);

		Result encoded = FromUTF8(B_SJIS_CONVERSION, kNames[i]);
		EXPECT_EQ(encoded.status, B_OK);
		EXPECT_EQ(encoded.consumed, int32(strlen(kNames[i])));
		EXPECT_EQ(ToHex(encoded.output), ToHex(sjis[i]));
	}
}

TEST(UTF8Test, HalfWidthKatakanaIsThreeBytes)
{
	Result result = ToUTF8(B_SJIS_CONVERSION, "\xb1");
	EXPECT_EQ(result.status, B_OK);
	EXPECT_EQ(result.consumed, 1);
	EXPECT_EQ(result.output, "\xef\xbd\xb1"); // U+FF71
}

// A stream cut into two chunks anywhere: the first conversion leaves a cut-off lead byte
// unconsumed, exactly as sjis_incomplete_tail predicts, and the joined outputs are the whole.
TEST(UTF8Test, ChunksSplitAtEveryByteJoinUp)
{
	std::vector<std::string> sjis = NamesInShiftJIS();
	ASSERT_FALSE(sjis.empty());
	std::string stream;
	for (const std::string& name : sjis)
		stream += name + " ";
	Result whole = ToUTF8(B_SJIS_CONVERSION, stream);
	ASSERT_EQ(whole.consumed, int32(stream.size()));

	for (size_t cut = 0; cut <= stream.size(); cut++) {
		SCOPED_TRACE(cut);
		std::string first = stream.substr(0, cut);
		Result one = ToUTF8(B_SJIS_CONVERSION, first);
		ASSERT_EQ(one.status, B_OK);
		int32 kept = int32(first.size()) - one.consumed;
		EXPECT_EQ(kept, sjis_incomplete_tail(first.data(), int32(first.size())));
		EXPECT_LE(kept, 1);
		Result two = ToUTF8(B_SJIS_CONVERSION, first.substr(one.consumed) + stream.substr(cut));
		ASSERT_EQ(two.status, B_OK);
		EXPECT_EQ(one.output + two.output, whole.output);
	}
}

TEST(UTF8Test, SubstituteAndGoOn)
{
	struct Case {
		const char* what;
		std::string input;
		char substitute;
		std::string expected;
		int32 consumed;
	};
	const Case cases[] = {
		{"byte without a character",
			"A\x80"
			"B",
			'?', "A?B", 3},
		{"three of them", "\xfd\xfe\xff", B_SUBSTITUTE, kSub + kSub + kSub, 3},
		{"lead byte before a byte that cannot trail", "\x82\x20x", '?', "? x", 3},
		{"lead byte before a newline", "\x82\nz", '#', "#\nz", 3},
		{"unassigned pair",
			"\x85\x40"
			"a",
			'?', "?a", 3},
		// The trail byte of a pair without a character is not read again: 9F 41 would be a
		// kanji that swallows the A.
		{"unassigned pair before a lead byte",
			"\x85\x9f"
			"A",
			'?', "?A", 3},
		{"unassigned pair whose trail is a lead", "\xeb\x81\x82\xa0", '?', "?\xe3\x81\x82", 4},
		{"unassigned pair with a trail of 0x5C",
			"\x85\x5c"
			"a",
			'?', "?a", 3},
		{"lead byte before 0x7F",
			"\x82\x7f"
			"a",
			'?',
			"?\x7f"
			"a",
			3},
		{"lead byte before 0xFD",
			"\x82\xfd"
			"a",
			'?', "??a", 3},
		{"substitute then a character", "\xa0\x82\xa0", '_', "_\xe3\x81\x82", 3},
		{"lead byte cut off at the end", "ab\x82", '?', "ab", 2},
	};
	for (const Case& c : cases) {
		Result result = ToUTF8(B_SJIS_CONVERSION, c.input, -1, c.substitute);
		EXPECT_EQ(result.status, B_OK) << c.what;
		EXPECT_EQ(result.output, c.expected) << c.what;
		EXPECT_EQ(result.consumed, c.consumed) << c.what;
	}
}

TEST(UTF8Test, FromUTF8SubstitutesWhatShiftJISCannotHold)
{
	struct Case {
		const char* what;
		std::string input;
		std::string expected;
		int32 consumed;
	};
	const Case cases[] = {
		{"emoji",
			"a\xf0\x9f\x98\x80"
			"b",
			"a?b", 6},
		{"accented letter", "caf\xc3\xa9", "caf?", 5},
		{"stray continuation byte", "\x80x", "?x", 2},
		{"broken sequence", "\xc3(", "?(", 2},
		{"sequence cut off at the end", "x\xe6\x97", "x", 1},
		{"encoded surrogate", "\xed\xa0\x80z", "?z", 4},
	};
	for (const Case& c : cases) {
		Result result = FromUTF8(B_SJIS_CONVERSION, c.input, -1, '?');
		EXPECT_EQ(result.status, B_OK) << c.what;
		EXPECT_EQ(result.output, c.expected) << c.what;
		EXPECT_EQ(result.consumed, c.consumed) << c.what;
	}
}

TEST(UTF8Test, FullDestinationStopsBetweenCharacters)
{
	const std::string sjis = "\x93\xfa\x96\x7b"; // 日本
	struct Case {
		int32 room;
		int32 consumed;
		std::string output;
	};
	const Case cases[] = {
		{0, 0, ""},
		{2, 0, ""},
		{3, 2, "\xe6\x97\xa5"},
		{5, 2, "\xe6\x97\xa5"},
		{6, 4, "\xe6\x97\xa5\xe6\x9c\xac"},
	};
	for (const Case& c : cases) {
		Result result = ToUTF8(B_SJIS_CONVERSION, sjis, c.room);
		EXPECT_EQ(result.status, B_OK) << c.room;
		EXPECT_EQ(result.consumed, c.consumed) << c.room;
		EXPECT_EQ(result.output, c.output) << c.room;
	}
	// The substitute needs room too.
	Result full = ToUTF8(B_SJIS_CONVERSION,
		"a\x80"
		"b",
		1);
	EXPECT_EQ(full.consumed, 1);
	EXPECT_EQ(full.output, "a");

	Result back = FromUTF8(B_SJIS_CONVERSION, "\xe6\x97\xa5\xe6\x9c\xac", 3);
	EXPECT_EQ(back.consumed, 3);
	EXPECT_EQ(back.output, "\x93\xfa");
}

TEST(UTF8Test, BadArguments)
{
	char dst[8];
	int32 srcLen = 1;
	int32 dstLen = 8;
	int32 state = 0;
	auto check = [&](status_t expected, uint32 encoding, const char* src, int32 inLen, char* out,
					 int32 outLen, bool nullLengths) {
		srcLen = inLen;
		dstLen = outLen;
		status_t status = convert_to_utf8(encoding, src, nullLengths ? nullptr : &srcLen, out,
			nullLengths ? nullptr : &dstLen, &state);
		EXPECT_EQ(status, expected);
		if (!nullLengths) {
			EXPECT_EQ(srcLen, 0);
			EXPECT_EQ(dstLen, 0);
		}
		srcLen = inLen;
		dstLen = outLen;
		status = convert_from_utf8(encoding, src, nullLengths ? nullptr : &srcLen, out,
			nullLengths ? nullptr : &dstLen, &state);
		EXPECT_EQ(status, expected);
	};
	check(B_BAD_VALUE, B_SJIS_CONVERSION, nullptr, 1, dst, 8, false);
	check(B_BAD_VALUE, B_SJIS_CONVERSION, "a", 1, nullptr, 8, false);
	check(B_BAD_VALUE, B_SJIS_CONVERSION, "a", 1, dst, 8, true);
	check(B_BAD_VALUE, B_SJIS_CONVERSION, "a", -1, dst, 8, false);
	check(B_BAD_VALUE, B_SJIS_CONVERSION, "a", 1, dst, -1, false);
	check(B_BAD_VALUE, 99, "a", 1, dst, 8, false);
	check(B_UNSUPPORTED, B_JIS_CONVERSION, "a", 1, dst, 8, false);

	// Empty input, and no state at all, are fine.
	srcLen = 0;
	dstLen = 8;
	EXPECT_EQ(convert_to_utf8(B_SJIS_CONVERSION, "", &srcLen, dst, &dstLen, nullptr), B_OK);
	EXPECT_EQ(dstLen, 0);
}

// A sample text in each of the other encodings, against Python's codec of the same name.
TEST(UTF8Test, OtherEncodingsAgreeWithPython)
{
	struct Case {
		uint32 encoding;
		const char* codec;
		const char* text;
	};
	const Case cases[] = {
		{B_ISO1_CONVERSION, "latin-1", "Grüße, café ¿½"},
		{B_ISO2_CONVERSION, "iso8859_2", "Příliš žluťoučký kůň"},
		{B_ISO5_CONVERSION, "iso8859_5", "Съешь же ещё"},
		{B_ISO7_CONVERSION, "iso8859_7", "Ξεσκεπάζω"},
		{B_ISO15_CONVERSION, "iso8859_15", "€ œuvre Š"},
		{B_MAC_ROMAN_CONVERSION, "mac_roman", "Ça coûte ¥ • ©"},
		{B_EUC_CONVERSION, "euc_jp", "日本語のテキスト"},
		{B_MS_WINDOWS_CONVERSION, "cp1252", "“quoted” – €"},
		{B_UNICODE_CONVERSION, "utf_16_be", "Aé日"},
		{B_UTF16_CONVERSION, "utf_16_be", "A\xf0\x9f\x98\x80日"},
		{B_KOI8R_CONVERSION, "koi8_r", "Привет"},
		{B_MS_WINDOWS_1251_CONVERSION, "cp1251", "Привет"},
		{B_MS_DOS_866_CONVERSION, "cp866", "Привет"},
		{B_MS_DOS_CONVERSION, "cp437", "Ç├─┤"},
		{B_EUC_KR_CONVERSION, "euc_kr", "한국어"},
		{B_BIG5_CONVERSION, "big5", "繁體中文"},
		{B_GBK_CONVERSION, "gbk", "简体中文"},
		{B_MS_WINDOWS_1250_CONVERSION, "cp1250", "Zażółć gęślą"},
	};
	std::string script;
	for (const Case& c : cases) {
		script += "print(bytes.fromhex('" + ToHex(c.text) + "').decode('utf-8').encode('" + c.codec
			+ "').hex())\n";
	}
	std::vector<std::string> lines = RunPython(script);
	ASSERT_EQ(lines.size(), std::size(cases));
	for (size_t i = 0; i < lines.size(); i++) {
		const Case& c = cases[i];
		std::string encoded = FromHex(lines[i]);
		Result decoded = ToUTF8(c.encoding, encoded);
		EXPECT_EQ(decoded.status, B_OK) << c.codec;
		EXPECT_EQ(decoded.output, c.text) << c.codec;
		Result back = FromUTF8(c.encoding, c.text);
		EXPECT_EQ(back.status, B_OK) << c.codec;
		EXPECT_EQ(ToHex(back.output), lines[i]) << c.codec;
	}
}

// A model of the conversion in Python, with cp932 as the oracle for every code it decodes: a
// lead byte and a trail byte are one code, a character or one substitute; a lead byte before a
// byte that cannot trail, and the five single bytes without a character in the C library's
// table (0x80, 0xA0, 0xFD-0xFF), are one substitute each; a lead byte at the very end is left
// unconsumed. We differ from Python's own decoder on purpose in two ways: its cp932 decodes
// 0x80, 0xA0 and 0xFD-0xFF as U+0080 and private-use characters, and on a pair without a
// character it replaces the lead byte alone and reads the trail byte again (85 9F 41 becomes
// U+FFFD and a kanji that swallowed the A), where we skip the pair.
const char* const kStreamModelScript = R"(
import random
random.seed(12)
leads = set(range(0x81, 0xa0)) | set(range(0xe0, 0xfd))
trails = set(range(0x40, 0x7f)) | set(range(0x80, 0xfd))
# Bytes of every class: ASCII, backslash, DEL, lead bytes of assigned and unassigned rows,
# half-width katakana, bytes without a character.
pool = [0x41, 0x5c, 0x7f, 0x40, 0x20, 0x0a, 0x80, 0xa0, 0xb1, 0xdf, 0xfd, 0xff,
        0x81, 0x82, 0x83, 0x85, 0x86, 0x87, 0x88, 0x9f, 0xe0, 0xea, 0xeb, 0xed, 0xef, 0xf0,
        0xfa, 0xfc, 0x9e, 0xe8, 0x90]
def model(data):
    out, i = b'', 0
    while i < len(data):
        b = data[i]
        if b in leads:
            if i + 1 == len(data):
                break
            if data[i + 1] in trails:
                try:
                    out += data[i:i + 2].decode('cp932').encode('utf-8')
                except UnicodeDecodeError:
                    out += b'\x1a'
                i += 2
                continue
            out += b'\x1a'
            i += 1
            continue
        if b in (0x80, 0xa0) or b >= 0xfd:
            out += b'\x1a'
        else:
            out += bytes([b]).decode('cp932').encode('utf-8')
        i += 1
    return out, i
for n in range(4000):
    data = bytes(random.choice(pool) for _ in range(random.randint(1, 12)))
    out, used = model(data)
    print(data.hex(), used, out.hex() or '-')
)";

TEST(UTF8Test, StreamsOfEveryByteClassFollowTheModel)
{
	std::vector<std::string> lines = RunPython(kStreamModelScript);
	ASSERT_EQ(lines.size(), 4000u);
	for (const std::string& line : lines) {
		std::istringstream fields(line);
		std::string inputHex;
		int32 used = 0;
		std::string outputHex;
		fields >> inputHex >> used >> outputHex;
		const std::string input = FromHex(inputHex);
		SCOPED_TRACE(inputHex);
		Result result = ToUTF8(B_SJIS_CONVERSION, input);
		ASSERT_EQ(result.status, B_OK);
		EXPECT_EQ(result.consumed, used);
		EXPECT_EQ(ToHex(result.output), outputHex == "-" ? "" : outputHex);
		// What is left is what the tail finder says is left.
		EXPECT_EQ(int32(input.size()) - result.consumed,
			sjis_incomplete_tail(input.data(), int32(input.size())));
	}
}

// Every byte pair and every pair behind each byte: the converter leaves unconsumed exactly the
// bytes sjis_incomplete_tail reports, and a stream cut there joins up to the whole.
TEST(UTF8Test, IncompleteTailIsWhatTheConverterLeaves)
{
	int mismatches = 0;
	for (int first = 0; first < 256 && mismatches < 10; first++) {
		for (int second = 0; second < 256 && mismatches < 10; second++) {
			for (int third : {-1, 0x41, 0x81, 0x9f, 0xfc}) {
				std::string input{char(first), char(second)};
				if (third >= 0)
					input += char(third);
				Result result = ToUTF8(B_SJIS_CONVERSION, input);
				const int32 left = int32(input.size()) - result.consumed;
				if (result.status != B_OK
					|| left != sjis_incomplete_tail(input.data(), int32(input.size()))) {
					ADD_FAILURE() << ToHex(input) << " leaves " << left;
					mismatches++;
				}
			}
		}
	}
}

TEST(UTF8Test, IncompleteTail)
{
	struct Case {
		std::string text;
		int32 tail;
	};
	const Case cases[] = {
		{"", 0},
		{"abc", 0},
		{"\x82", 1},
		{"a\x82", 1},
		{"\x82\xa0", 0},
		{"\x82\xa0\x82", 1},
		{"\x82\x82", 0}, // the second byte is the first one's trail
		{"\x82\x82\x82", 1},
		{"\xb1", 0}, // half-width katakana: one byte
		{"\xb1\xe0", 1},
		{"\x81\x20\x81", 1}, // a lead byte with no trail is a character of its own
		{"\x83\x5c", 0},	 // "ソ": the trail is 0x5C
		{"\x83\x5c\x5c", 0},
		{"\x85\x9f", 0}, // an unassigned pair is one code: 9F is its trail
		{"\x85\x9f\x81", 1},
		{"\x85\x40\x81", 1},
		{"\x82\x7f\x81", 1}, // 7F cannot trail: the 81 starts a code
		{"\x82\xfd\x81", 1},
		{"\xfc", 1},
		{"\xfd", 0},
		{"\x80", 0},
		{"\xa0", 0},
	};
	for (const Case& c : cases)
		EXPECT_EQ(sjis_incomplete_tail(c.text.data(), int32(c.text.size())), c.tail)
			<< ToHex(c.text);
	EXPECT_EQ(sjis_incomplete_tail(nullptr, 5), 0);
	EXPECT_EQ(sjis_incomplete_tail("\x82", -1), 0);
}

} // namespace
