#pragma once

// Small helpers for the engine tests: byte strings from literals with embedded NULs, and a hex
// dump for failure messages.

#include <cstdio>
#include <string>

inline std::string
Hex(const std::string& bytes)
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
std::string
Bytes(const char (&literal)[N])
{
	return std::string(literal, N - 1);
}

#include <fstream>
#include <iterator>

// The bytes one side wrote, from a wwsim transcript: '>' the client's, '<' the device's.
inline std::string
TranscriptBytes(const std::string& file, char side)
{
	std::ifstream in(file);
	std::string bytes;
	std::string line;
	while (std::getline(in, line)) {
		if (line.size() < 2 || line[0] != side)
			continue;
		const size_t hex = line.rfind(' ');
		for (size_t i = hex + 1; i + 1 < line.size(); i += 2)
			bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
	}
	return bytes;
}
