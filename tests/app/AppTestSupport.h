#pragma once

// Helpers of the application tests: a scratch directory tree, and the device simulator wwsim
// on its own pseudo-terminal. The simulator is a child process whose standard input is a pipe
// held by the test: when the test ends (or dies), the pipe closes and wwsim exits by itself.

#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchTree {
public:
	ScratchTree();
	~ScratchTree();
	ScratchTree(const ScratchTree&) = delete;
	ScratchTree& operator=(const ScratchTree&) = delete;

	const std::string& Path() const { return fPath; }
	std::string operator/(const std::string& name) const { return fPath + "/" + name; }

	// Writes a file (parents must exist); the bytes are exact.
	void WriteFile(const std::string& relative, const std::string& bytes) const;
	void MakeDirectory(const std::string& relative) const;
	// The names in a directory, in readdir order, without "." and "..".
	static std::vector<std::string> Names(const std::string& directory);

private:
	std::string fPath;
};

std::string read_whole_file(const std::string& path);

class Simulator {
public:
	// Starts wwsim over root with extra options (faults, ...). Started() tells whether its
	// device path arrived within the time limit.
	Simulator(const std::string& root, const std::vector<std::string>& options = {});
	~Simulator();
	Simulator(const Simulator&) = delete;
	Simulator& operator=(const Simulator&) = delete;

	bool Started() const { return !fPort.empty(); }
	// The device side of the pseudo-terminal, for KELPVANE_PORTS.
	const std::string& Port() const { return fPort; }
	// Ends the simulator and waits for it; the destructor does the same.
	void Stop();

private:
	int fPid;
	int fStdin;
	int fStdout;
	std::string fPort;
};

struct ChildOptions;

// Qt warns on standard error when the session has no runtime directory (as under CI); the
// program's own output is what the tests read, so its children get a private one then.
void add_runtime_directory(ChildOptions& options);

// Paths of the programs under test, set by the build.
const char* kelpvane_path();
const char* wwsim_path();
