#pragma once

// Conversion between UTF-8 and the classic text encodings.
//
// A conversion takes bytes from src and puts the converted bytes into dst. On entry *srcLen and
// *dstLen are the sizes of the two buffers; on return *srcLen is the number of source bytes
// consumed and *dstLen the number of bytes produced. The conversion stops early, with B_OK,
// when dst is full (the rest of the source is left for another call) or when the source ends
// inside a multibyte character: the bytes of that character are not consumed, so that a caller
// that reads a stream in chunks can put them in front of the next chunk. A source byte sequence
// that is invalid, or a character that the target cannot represent, becomes the one byte
// substitute and the conversion goes on after it. In Shift-JIS a lead byte followed by a trail
// byte is one code even where the code page has no character for it: the pair becomes one
// substitute, and the trail byte is not read again as a character of its own.
//
// The encodings are stateless, so *state is not used; it is accepted (and may be NULL) for the
// classic call shape. Shift-JIS is Microsoft's code page 932: ASCII stays ASCII (0x5C is the
// backslash and 0x7E the tilde, as in file names), 0xA1-0xDF are half-width katakana, and the
// NEC and IBM extensions are included.
//
// Threads: any thread may convert at any time. Each thread keeps its own converters, so no call
// shares state with another thread's and none takes a lock.

#include <SupportDefs.h>

enum {
	B_ISO1_CONVERSION = 0,
	B_ISO2_CONVERSION,
	B_ISO3_CONVERSION,
	B_ISO4_CONVERSION,
	B_ISO5_CONVERSION,
	B_ISO6_CONVERSION,
	B_ISO7_CONVERSION,
	B_ISO8_CONVERSION,
	B_ISO9_CONVERSION,
	B_ISO10_CONVERSION,
	B_MAC_ROMAN_CONVERSION,
	B_SJIS_CONVERSION,
	B_EUC_CONVERSION,
	B_JIS_CONVERSION,
	B_MS_WINDOWS_CONVERSION,
	B_UNICODE_CONVERSION,
	B_KOI8R_CONVERSION,
	B_MS_WINDOWS_1251_CONVERSION,
	B_MS_DOS_866_CONVERSION,
	B_MS_DOS_CONVERSION,
	B_EUC_KR_CONVERSION,
	B_ISO13_CONVERSION,
	B_ISO14_CONVERSION,
	B_ISO15_CONVERSION,
	B_BIG5_CONVERSION,
	B_GBK_CONVERSION,
	B_UTF16_CONVERSION,
	B_MS_WINDOWS_1250_CONVERSION,
};

// ASCII SUB, the classic substitute for a byte without a counterpart.
#define B_SUBSTITUTE 0x1a

// srcEncoding to UTF-8. B_BAD_VALUE for NULL buffers or lengths, negative lengths, or an
// unknown encoding; B_UNSUPPORTED for B_JIS_CONVERSION, whose shift state a chunked conversion
// cannot carry; B_NO_MEMORY / B_ERROR when the host's converter cannot be set up. On failure
// *srcLen and *dstLen are set to 0.
status_t convert_to_utf8(uint32 srcEncoding, const char* src, int32* srcLen, char* dst,
	int32* dstLen, int32* state, char substitute = B_SUBSTITUTE);

// UTF-8 to dstEncoding, in the same way.
status_t convert_from_utf8(uint32 dstEncoding, const char* src, int32* srcLen, char* dst,
	int32* dstLen, int32* state, char substitute = B_SUBSTITUTE);

// How many bytes at the end of a Shift-JIS chunk are the start of a character that the chunk
// cuts off (0 or 1): a lead byte (0x81-0x9F, 0xE0-0xFC) that is not itself the trail byte of
// the code before it. Reading from the start, a lead byte and the trail byte (0x40-0x7E,
// 0x80-0xFC) behind it are one code whether the code page has a character for it or not, and
// a lead byte before any other byte is a code of its own. That final lead byte is exactly what
// convert_to_utf8 leaves unconsumed of a whole chunk; a stream reader keeps it for the next
// chunk. 0 for NULL or an empty chunk.
int32 sjis_incomplete_tail(const char* text, int32 length);

// The Shift-JIS byte classes the converter and sjis_incomplete_tail go by.
bool sjis_is_lead_byte(unsigned char byte);
bool sjis_is_trail_byte(unsigned char byte);
