/*
 * Walks the bytes one character at a time: the lead byte gives the length and the least value that
 * length may carry, each continuation byte adds six bits, and the first violation returns false.
 * Empty input is well formed.
 */
#pragma once

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).

#include <cstddef>
#include <cstdint>

inline bool
IsWellFormedUtf8(const uint8_t* text, size_t length)
{
	size_t i = 0;
	while (i < length) {
		const uint8_t lead = text[i];
		size_t extra;
		uint32_t value;
		uint32_t least;
		if (lead < 0x80) {
			i++;
			continue;
		} else if (lead >= 0xc2 && lead <= 0xdf) {
			extra = 1;
			value = lead & 0x1f;
			least = 0x80;
		} else if (lead >= 0xe0 && lead <= 0xef) {
			extra = 2;
			value = lead & 0x0f;
			least = 0x800;
		} else if (lead >= 0xf0 && lead <= 0xf4) {
			extra = 3;
			value = lead & 0x07;
			least = 0x10000;
		} else {
			return false;
		}
		if (length - i <= extra)
			return false;
		for (size_t k = 1; k <= extra; k++) {
			if ((text[i + k] & 0xc0) != 0x80)
				return false;
			value = (value << 6) | (text[i + k] & 0x3f);
		}
		// The bytes E0 80 80 decode to 0, below 0x800, and so fail here as overlong.
		if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
			return false;
		i += extra + 1;
	}
	return true;
}
