#pragma once

// Helpers of the tests that run the kelpvane executable from the outside: the run itself, the
// options that point it at one port from a host directory, and the files those tests write and
// compare. Temporary directories, child processes and the simulator come from tests/fixtures.

#include "ChildProcess.h"
#include "SimulatorProcess.h"
#include "TempDir.h"

#include <cstddef>
#include <string>
#include <vector>

// The kelpvane executable under test (fixed at build time).
const char* kelpvane_path();

// Qt warns on standard error when the session has no runtime directory (as under CI); the
// program's own output is what the tests read, so its children get a private one then.
void add_runtime_directory(ChildOptions& options);

// A whole file's bytes; empty when it cannot be read.
std::string read_whole_file(const std::string& path);

// Runs the kelpvane executable with these arguments (the program's path comes first), with a
// private runtime directory where the session has none.
ChildResult kelpvane(std::vector<std::string> arguments, ChildOptions options = {});

// Options for a run that finds the device on ports (KELPVANE_PORTS) and works in directory.
ChildOptions on_ports(const std::string& ports, const std::string& directory);

// An .fx image whose header names it; the device stores uploads under that name.
std::string fx_image(const std::string& name, size_t size);

// The bytes with their last 128-byte block filled up with fill.
std::string padded(std::string bytes, char fill);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> sorted_names(const std::string& directory);
