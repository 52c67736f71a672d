// The conversions over the C library's iconv.
//
// Each thread keeps its own converters, opened on first use, so a conversion takes no lock and
// costs no set-up after the first call. Every call starts from a reset converter.

#include <UTF8.h>

#include <cerrno>
#include <iconv.h>

namespace {

const int kEncodingCount = B_MS_WINDOWS_1250_CONVERSION + 1;

// The host's names of the encodings, by conversion constant; NULL where none is offered.
const char* const kIconvNames[kEncodingCount] = {
	"ISO-8859-1",
	"ISO-8859-2",
	"ISO-8859-3",
	"ISO-8859-4",
	"ISO-8859-5",
	"ISO-8859-6",
	"ISO-8859-7",
	"ISO-8859-8",
	"ISO-8859-9",
	"ISO-8859-10",
	"MACINTOSH",
	"CP932",
	"EUC-JP",
	NULL, // JIS: ISO-2022-JP keeps a shift state from one chunk to the next
	"CP1252",
	"UCS-2BE",
	"KOI8-R",
	"CP1251",
	"CP866",
	"CP437",
	"EUC-KR",
	"ISO-8859-13",
	"ISO-8859-14",
	"ISO-8859-15",
	"BIG5",
	"GBK",
	"UTF-16BE",
	"CP1250",
};

enum Direction { kToUTF8 = 0, kFromUTF8 = 1 };

const iconv_t kNotOpen = iconv_t(-1);

struct ConverterCache {
	iconv_t converters[2][kEncodingCount];

	ConverterCache()
	{
		for (auto& row : converters) {
			for (iconv_t& converter : row)
				converter = kNotOpen;
		}
	}

	~ConverterCache()
	{
		for (auto& row : converters) {
			for (iconv_t converter : row) {
				if (converter != kNotOpen)
					iconv_close(converter);
			}
		}
	}
};

thread_local ConverterCache sCache;


bool
IsTwoByteUnit(uint32 encoding)
{
	return encoding == B_UNICODE_CONVERSION || encoding == B_UTF16_CONVERSION;
}


// How many bytes an invalid UTF-8 sequence at text spans: its lead byte and the continuation
// bytes that follow it, at most as many as the lead byte announces.
size_t
InvalidUTF8Length(const unsigned char* text, size_t length)
{
	unsigned char lead = text[0];
	size_t expected = 1;
	if (lead >= 0xc2 && lead <= 0xdf)
		expected = 2;
	else if (lead >= 0xe0 && lead <= 0xef)
		expected = 3;
	else if (lead >= 0xf0 && lead <= 0xf4)
		expected = 4;
	size_t span = 1;
	while (span < expected && span < length && (text[span] & 0xc0) == 0x80)
		span++;
	return span;
}


// How many bytes an invalid Shift-JIS sequence at text spans: a lead byte and the trail byte
// behind it form one code even when the code page has no character for it, so both are
// skipped (the trail byte would otherwise be read again, as a character or as the lead of
// another pair, and the conversion would lose step). A lead byte before a byte that cannot
// trail, and any other byte, is one byte: the next one may start a character of its own.
size_t
InvalidShiftJISLength(const unsigned char* text, size_t length)
{
	if (length >= 2 && sjis_is_lead_byte(text[0]) && sjis_is_trail_byte(text[1]))
		return 2;
	return 1;
}


status_t
Convert(Direction direction, uint32 encoding, const char* src, int32* srcLen, char* dst,
	int32* dstLen, char substitute)
{
	if (srcLen == NULL || dstLen == NULL)
		return B_BAD_VALUE;
	int32 srcSize = *srcLen;
	int32 dstSize = *dstLen;
	*srcLen = 0;
	*dstLen = 0;
	if (src == NULL || dst == NULL || srcSize < 0 || dstSize < 0 || encoding >= kEncodingCount)
		return B_BAD_VALUE;
	if (kIconvNames[encoding] == NULL)
		return B_UNSUPPORTED;

	iconv_t& converter = sCache.converters[direction][encoding];
	if (converter == kNotOpen) {
		converter = direction == kToUTF8 ? iconv_open("UTF-8", kIconvNames[encoding])
										 : iconv_open(kIconvNames[encoding], "UTF-8");
		if (converter == kNotOpen)
			return errno == ENOMEM ? B_NO_MEMORY : B_ERROR;
	}
	iconv(converter, NULL, NULL, NULL, NULL);

	char* in = const_cast<char*>(src);
	size_t inLeft = size_t(srcSize);
	char* out = dst;
	size_t outLeft = size_t(dstSize);
	while (inLeft > 0) {
		if (iconv(converter, &in, &inLeft, &out, &outLeft) != size_t(-1))
			break;
		// E2BIG: dst is full. EINVAL: the source ends inside a character, which stays
		// unconsumed for the caller's next chunk.
		if (errno == E2BIG || errno == EINVAL)
			break;
		if (errno != EILSEQ) {
			iconv(converter, NULL, NULL, NULL, NULL);
			return B_ERROR;
		}
		if (outLeft == 0)
			break;
		size_t skip;
		if (direction == kFromUTF8)
			skip = InvalidUTF8Length(reinterpret_cast<const unsigned char*>(in), inLeft);
		else if (IsTwoByteUnit(encoding))
			skip = inLeft < 2 ? inLeft : 2;
		else if (encoding == B_SJIS_CONVERSION)
			skip = InvalidShiftJISLength(reinterpret_cast<const unsigned char*>(in), inLeft);
		else
			skip = 1; // the next byte may start a character of its own
		*out++ = substitute;
		outLeft--;
		in += skip;
		inLeft -= skip;
	}

	*srcLen = int32(in - src);
	*dstLen = int32(out - dst);
	return B_OK;
}

} // namespace


status_t
convert_to_utf8(uint32 srcEncoding, const char* src, int32* srcLen, char* dst, int32* dstLen,
	int32* /*state*/, char substitute)
{
	return Convert(kToUTF8, srcEncoding, src, srcLen, dst, dstLen, substitute);
}


status_t
convert_from_utf8(uint32 dstEncoding, const char* src, int32* srcLen, char* dst, int32* dstLen,
	int32* /*state*/, char substitute)
{
	return Convert(kFromUTF8, dstEncoding, src, srcLen, dst, dstLen, substitute);
}
