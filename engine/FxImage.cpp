/*
 * Checks length and magic before touching the name field, then vets the name byte by byte.
 */
#include "FxImage.h"

#include <cstring>

namespace {

const size_t kNameOffset = 0x40;
const size_t kNameSize = 16;

} // namespace


std::string
FxImage::HeaderName(const char* data, size_t size)
{
	if (data == nullptr || size < kHeaderSize || memcmp(data, "#!ws", 4) != 0)
		return std::string();
	std::string name(data + kNameOffset, kNameSize);
	// A name that fills all 16 bytes has no NUL; strnlen then keeps it whole.
	name.resize(strnlen(name.data(), kNameSize));
	if (name.empty() || name == "." || name == "..")
		return std::string();
	for (unsigned char c : name) {
		if (c < 0x20 || c == 0x7f || c == '/')
			return std::string();
	}
	return name;
}
