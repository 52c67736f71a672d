// The strict Shift-JIS test over the C library's iconv, without substitution: iconv stops at the
// first character it cannot convert, and the converted text is converted back and compared.

#include <ShiftJISForm.h>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>

namespace {

// Converts all of in; false at the first byte sequence or character the converter refuses.
bool
convert_exactly(const char* to, const char* from, const std::string& in, std::string& out)
{
	iconv_t converter = iconv_open(to, from);
	if (converter == iconv_t(-1))
		return false;
	out.clear();
	std::string source(in);
	char* input = source.data();
	size_t inputLeft = source.size();
	bool ok = true;
	while (inputLeft > 0) {
		char buffer[256];
		char* output = buffer;
		size_t outputLeft = sizeof(buffer);
		size_t result = iconv(converter, &input, &inputLeft, &output, &outputLeft);
		out.append(buffer, sizeof(buffer) - outputLeft);
		if (result == size_t(-1) && errno != E2BIG) {
			ok = false;
			break;
		}
		// A conversion that reports a character converted irreversibly is not exact either.
		if (result != size_t(-1) && result > 0) {
			ok = false;
			break;
		}
	}
	iconv_close(converter);
	return ok;
}

} // namespace

bool
has_sjis_form(const char* utf8, int32 length)
{
	if (utf8 == NULL || length < 0)
		return false;
	if (length == 0)
		return true;
	const std::string text(utf8, static_cast<size_t>(length));
	std::string sjis;
	if (!convert_exactly("CP932", "UTF-8", text, sjis))
		return false;
	std::string back;
	if (!convert_exactly("UTF-8", "CP932", sjis, back))
		return false;
	return back == text;
}
