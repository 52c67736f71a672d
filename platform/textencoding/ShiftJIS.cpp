#include <UTF8.h>

bool
sjis_is_lead_byte(unsigned char byte)
{
	return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}


bool
sjis_is_trail_byte(unsigned char byte)
{
	return byte >= 0x40 && byte <= 0xfc && byte != 0x7f;
}


int32
sjis_incomplete_tail(const char* text, int32 length)
{
	if (text == NULL || length <= 0)
		return 0;
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
	// Walk from the start as the converter does: only there is it certain which bytes are
	// lead bytes. A lead and a trail byte are one code, a character or not.
	int32 i = 0;
	while (i < length) {
		if (!sjis_is_lead_byte(bytes[i])) {
			i++;
			continue;
		}
		if (i + 1 == length)
			return 1;
		i += sjis_is_trail_byte(bytes[i + 1]) ? 2 : 1;
	}
	return 0;
}
