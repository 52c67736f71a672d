#pragma once

// Runs a program to its end and collects what it printed, for the tests of the kelpvane
// executable. Every run has a hard time limit: a program that outlives it is killed and the
// result says so, so a hanging program fails its test instead of the whole suite.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ChildResult {
	// The exit status (0..255), or -1 when the program died by a signal or was killed.
	int exitStatus = -1;
	bool timedOut = false;
	std::string out;
	std::string err;
};

struct ChildOptions {
	// Environment changes: a value sets the variable, std::nullopt removes it.
	std::map<std::string, std::optional<std::string>> environment;
	// Working directory; empty keeps the test's.
	std::string directory;
	// Standard error goes to a pseudo-terminal (read back into err) instead of a pipe.
	bool errorToTerminal = false;
	int timeoutMilliseconds = 30000;
	// Called with the child's process id and all it printed so far, each time more arrived
	// (to send it a signal at the right moment, for instance).
	std::function<void(int pid, const std::string& out, const std::string& err)> onOutput;
};

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});
