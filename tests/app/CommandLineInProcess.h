#pragma once

// Runs KVCommandLine inside the test's process to its end, as the application does: the
// options record goes to a new command line, whose end (kMsgCommandLineDone) a looper of the
// test's own waits for, with a time limit. Its standard output and error go to temporary files
// (or the error stream given), whose text the result holds.

#include <KVOptions.h>

#include <SupportDefs.h>

#include <chrono>
#include <cstdio>
#include <string>

struct CommandLineRun {
	int32 exit = -2; // -2: no end within the time limit (or not started)
	std::string output;
	std::string errors; // empty when the caller gave its own error stream
};

// With errors given, the messages for standard error go there and the caller reads them.
CommandLineRun run_command_line(const KVOptions& options, FILE* errors = nullptr,
	std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));
