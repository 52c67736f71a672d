#pragma once

// Small helpers for the engine tests: byte strings from literals with embedded NULs, and a hex
// dump for failure messages.

#include <cstdio>
#include <string>

inline std::string Hex(const std::string& bytes)
{
	std::string out;
	char item[4];
	for (unsigned char c : bytes) {
		snprintf(item, sizeof(item), "%02x ", c);
		out += item;
	}
	return out;
}

template <size_t N>
std::string Bytes(const char (&literal)[N])
{
	return std::string(literal, N - 1);
}
