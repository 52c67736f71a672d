#pragma once

// A small device file system for demonstrations: the device's standard directories, a few .fx
// images with proper headers (one with a Japanese name, stored on the host under its Shift-JIS
// bytes, as the device lists it), a subdirectory and a file whose name begins with ".".

#include <string>

namespace wwsim {

// An .fx image: a 128-byte header ("#!ws", the name at 0x40, the info text at 0x50, and the
// fields below), then the payload. Name and info are device bytes (Shift-JIS), cut to 16 and 24.
// Header layout after the info text, little-endian: 0x68 modification time (seconds since
// 2000-01-01), 0x6C length in 128-byte blocks, header included (32 bits), 0x70 mode (16 bits,
// 7 = read, write, execute); unused bytes are 0xFF.
std::string MakeFxImage(const std::string& name, const std::string& info,
	const std::string& payload, uint32_t modified);

// Creates the tree in `directory` (made if missing; existing sample files are replaced). On
// failure returns false and sets *error.
bool MakeSampleTree(const std::string& directory, std::string* error);

} // namespace wwsim
