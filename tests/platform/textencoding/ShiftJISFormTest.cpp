// The strict Shift-JIS test: exact forms pass; malformed UTF-8, characters without a form and
// characters whose form would read back as another character do not.

#include <ShiftJISForm.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(ShiftJISForm, Table)
{
	const struct {
		const char* what;
		std::string text;
		bool hasForm;
	} cases[] = {
		{"empty", "", true},
		{"ascii with backslash and tilde", "/rom0/a\\b~c", true},
		{"kanji and kana", "/ram0/\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", true},
		{"half-width katakana", "\xef\xbd\xb1", true},
		{"not UTF-8", "/rom0/\xff\xfe", false},
		{"cut off", "\xe3\x83", false},
		{"overlong slash", "\xc0\xaf", false},
		{"euro sign", "\xe2\x82\xac", false},
		{"emoji", "\xf0\x9f\x98\x80", false},
		{"hangul", "\xea\xb0\x80", false},
		// U+00A5 and U+203E are what other Shift-JIS tables make of 0x5C and 0x7E; here they
		// would become the backslash and the tilde, another path.
		{"yen sign", "\xc2\xa5", false},
		{"overline", "\xe2\x80\xbe", false},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(has_sjis_form(c.text.data(), static_cast<int32>(c.text.size())), c.hasForm)
			<< c.what;
	}
	EXPECT_FALSE(has_sjis_form(nullptr, 0));
}

TEST(ShiftJISForm, LongTextsAreCheckedWhole)
{
	// Longer than the converter's buffer; the one bad character at the end still counts.
	std::string text;
	for (int i = 0; i < 400; i++)
		text += "\xe3\x83\x86";
	EXPECT_TRUE(has_sjis_form(text.data(), static_cast<int32>(text.size())));
	text += "\xe2\x82\xac";
	EXPECT_FALSE(has_sjis_form(text.data(), static_cast<int32>(text.size())));
}
