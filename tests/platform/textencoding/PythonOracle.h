/*
 * Runs a Python script from a temporary file and returns its output lines; two helpers convert
 * bytes to hex text and back. A failed run records a test failure and returns no lines, so callers
 * should check the count before using them.
 */
#pragma once

// Runs a Python 3 script and gives its standard output: Python's codecs are the independent
// oracle for the conversions. Bytes travel as hex text, one item a line.

#include <gtest/gtest.h>

#include "ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

inline std::vector<std::string>
RunPython(const std::string& script)
{
	std::string path = (std::filesystem::temp_directory_path() / "kv-oracle-XXXXXX").string();
	// mkstemp() fills in the X's in place, so path then names the real file.
	int fd = mkstemp(path.data());
	if (fd < 0) {
		ADD_FAILURE() << "no temporary file for the oracle script";
		return {};
	}
	close(fd);
	std::ofstream(path) << script;

	std::vector<std::string> lines;
	ChildResult result = run_child({"/usr/bin/python3", path});
	if (result.exitStatus != 0) {
		ADD_FAILURE() << "python3 (the oracle) failed with status " << result.exitStatus << ": "
					  << result.err;
	} else {
		std::istringstream in(result.out);
		std::string line;
		while (std::getline(in, line))
			lines.push_back(line);
	}
	unlink(path.c_str());
	return lines;
}

inline std::string
FromHex(const std::string& hex)
{
	std::string bytes;
	// An odd last digit is dropped: "414" gives "A".
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
	return bytes;
}

inline std::string
ToHex(const std::string& bytes)
{
	static const char kDigits[] = "0123456789abcdef";
	std::string hex;
	// Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up.
	for (unsigned char c : bytes) {
		hex += kDigits[c >> 4];
		hex += kDigits[c & 15];
	}
	return hex;
}
