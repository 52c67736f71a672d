#pragma once

// Helpers of the tests that run the kelpvane executable from the outside: the run itself, the
// options that point it at one port from a host directory, and the files those tests write and
// compare.

#include "ChildProcess.h"

#include <cstddef>
#include <string>
#include <vector>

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
