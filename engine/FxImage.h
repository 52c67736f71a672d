#pragma once

// FxImage: what the header of a WonderWitch program image (.fx) tells. An image begins with
// the magic "#!ws"; the 16 bytes at 0x40 hold the name the device files it under, padded with
// NUL bytes. The device takes that name, not the host's file name, when the image is uploaded;
// an image without a usable name gets a numbered "noname" name of the device's choosing.
//
// A pure decoder over bytes, with no dependency, so that the program and the simulator read
// headers alike.

#include <cstddef>
#include <string>

class FxImage {
public:
	// The first bytes HeaderName needs to see.
	static const size_t kHeaderSize = 0x50;
	// The prefix of the names the device gives images without a usable header name.
	static constexpr const char* kNoNamePrefix = "noname";

	// The name the header of the image starting with data (size bytes of it) carries, or ""
	// when there is no header (too short, another magic) or the name is unusable (empty, "."
	// or "..", or holding a control character or "/").
	static std::string HeaderName(const char* data, size_t size);

private:
	FxImage() = delete;
};
