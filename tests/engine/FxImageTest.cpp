// The header decoder of program images: each header form, fed whole and cut at every length.

#include <FxImage.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string
Image(const std::string& name, const char* magic = "#!ws", size_t size = 0x80)
{
	std::string image(size, 'x');
	image.replace(0, 4, std::string(magic, 4));
	std::string field = name;
	field.resize(16, '\0');
	if (size >= 0x50)
		image.replace(0x40, 16, field);
	return image;
}

} // namespace

TEST(FxImageTest, TheHeaderNameAndEveryImageWithoutOne)
{
	struct Case {
		const char* what;
		std::string image;
		std::string expected;
	} cases[] = {
		{"a name", Image("hello"), "hello"},
		{"all sixteen bytes", Image("abcdefghijklmnop"), "abcdefghijklmnop"},
		{"Shift-JIS bytes", Image("\x82\xc9\x82\xd9"), "\x82\xc9\x82\xd9"},
		{"the header alone", Image("upwm1", "#!ws", 0x50), "upwm1"},
		{"empty name", Image(""), ""},
		{"dot", Image("."), ""},
		{"dot dot", Image(".."), ""},
		{"a slash", Image("a/b"), ""},
		{"a control byte",
			Image("a\x1b"
				  "b"),
			""},
		{"DEL", Image("a\x7f"), ""},
		{"another magic", Image("hello", "#!wx"), ""},
		{"too short", Image("hello", "#!ws", 0x4f), ""},
		{"no image at all", std::string("plain text"), ""},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(FxImage::HeaderName(c.image.data(), c.image.size()), c.expected) << c.what;
		// Any cut before the end of the name field has no usable header.
		for (size_t size = 0; size < FxImage::kHeaderSize && size <= c.image.size(); size++)
			ASSERT_EQ(FxImage::HeaderName(c.image.data(), size), "")
				<< c.what << " cut at " << size;
	}
	EXPECT_EQ(FxImage::HeaderName(nullptr, 100), "");
}
