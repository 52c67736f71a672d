#pragma once

// One simulator over a fresh root, with a client on its line: what every wwsim test starts from.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "SimulatorProcess.h"
#include "TempDir.h"
#include "TerminalClient.h"

// Hard limit of every wait in these tests; a healthy simulator answers in milliseconds.
constexpr int kWaitMs = 5000;
// How long the line must stay quiet before a test concludes that nothing more comes.
constexpr int kQuietMs = 200;

struct WwsimSession {
	TempDir root{"wwsim-test"};
	SimulatorProcess simulator;
	TerminalClient line;

	// Starts wwsim on `root` with the arguments and opens the line. Use with ASSERT_TRUE.
	testing::AssertionResult Start(const std::vector<std::string>& arguments = {})
	{
		if (!root.IsValid())
			return testing::AssertionFailure() << "no temporary directory";
		if (!simulator.Start(root.Path(), arguments))
			return testing::AssertionFailure() << simulator.Error();
		if (!line.Open(simulator.Path()))
			return testing::AssertionFailure() << line.Error();
		return testing::AssertionSuccess();
	}

	// Sends a command line (CR LF added) and returns the reply up to and including the prompt.
	std::string Command(const std::string& text)
	{
		line.Write(text + "\r\n");
		return line.ReadUntil("> ", kWaitMs);
	}
};

// Bytes as C-escaped text, for failure messages and readable expectations.
std::string Printable(const std::string& bytes);

// Runs wwsim with the arguments to its end; returns its exit status (-1 when a signal ended it or
// it was killed after kWaitMs) and its standard output.
int RunWwsim(const std::vector<std::string>& arguments, std::string* output = nullptr);

// Sets a file's modification time (seconds since the epoch). False on failure.
bool SetModified(const std::string& path, long seconds);

// Runs `check` for every case of a table, each on its own thread with its own simulator, so that
// a table whose cases wait for silence costs one wait, not one per case.
template <typename Cases, typename Check>
void
ForEachCaseInParallel(const Cases& cases, Check check)
{
	std::vector<std::thread> threads;
	for (const auto& entry : cases)
		threads.emplace_back([&check, &entry]() { check(entry); });
	for (std::thread& thread : threads)
		thread.join();
}
