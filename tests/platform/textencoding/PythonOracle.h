#pragma once

// Runs a Python 3 script and gives its standard output: Python's codecs are the independent
// oracle for the conversions. Bytes travel as hex text, one item a line.

#include <gtest/gtest.h>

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
	int fd = mkstemp(path.data());
	if (fd < 0) {
		ADD_FAILURE() << "no temporary file for the oracle script";
		return {};
	}
	close(fd);
	std::ofstream(path) << script;

	std::vector<std::string> lines;
	std::string command = "python3 '" + path + "'";
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr) {
		ADD_FAILURE() << "cannot run python3";
	} else {
		std::string output;
		char buffer[65536];
		size_t got;
		while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
			output.append(buffer, got);
		int status = pclose(pipe);
		if (status != 0)
			ADD_FAILURE() << "python3 (the oracle) failed with status " << status;
		std::istringstream in(output);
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
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
	return bytes;
}

inline std::string
ToHex(const std::string& bytes)
{
	static const char kDigits[] = "0123456789abcdef";
	std::string hex;
	for (unsigned char c : bytes) {
		hex += kDigits[c >> 4];
		hex += kDigits[c & 15];
	}
	return hex;
}
