#pragma once

// The simulator's command line.

#include <string>
#include <vector>

#include "Faults.h"
#include "Xmodem.h"

namespace wwsim {

struct Options {
	std::string root;
	std::string pathFile;
	std::string transcript;
	std::string makeSample;
	int baud = 0;
	int turnaroundMs = 0;
	int idleTimeoutMs = 0;
	bool watchStdin = true;
	bool shiftJis = false;
	bool keepControl = false;
	bool answerEveryEot = false;
	bool help = false;
	std::vector<std::string> texts;
	FaultPlan faults;
	XmodemTiming timing;
};

// Parses argv. On failure returns false and sets *error to a one-line message.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The text printed by --help.
std::string Usage();

} // namespace wwsim
