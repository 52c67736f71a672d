/*
 * Starts the program as a child process and makes the data its tests compare. A run puts the
 * executable's path before the arguments, settles the runtime directory in its own copy of the
 * options and hands both to run_child.
 */
#include "CommandLineSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

const char*
kelpvane_path()
{
	return KV_KELPVANE_PATH;
}

void
add_runtime_directory(ChildOptions& options)
{
	static TempDir runtime("kv-runtime");
	const char* existing = getenv("XDG_RUNTIME_DIR");
	// An entry the caller has already put in options wins, and so does a non-empty value in the
	// session; an empty one counts as unset.
	if ((existing == nullptr || existing[0] == '\0')
		&& options.environment.count("XDG_RUNTIME_DIR") == 0) {
		chmod(runtime.Path().c_str(), 0700);
		options.environment["XDG_RUNTIME_DIR"] = runtime.Path();
	}
}

std::string
read_whole_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

ChildResult
kelpvane(std::vector<std::string> arguments, ChildOptions options)
{
	arguments.insert(arguments.begin(), kelpvane_path());
	add_runtime_directory(options);
	return run_child(arguments, options);
}

ChildOptions
on_ports(const std::string& ports, const std::string& directory)
{
	ChildOptions options;
	options.environment["KELPVANE_PORTS"] = ports;
	options.directory = directory;
	return options;
}

std::string
fx_image(const std::string& name, size_t size)
{
	std::string bytes(size, '\0');
	for (size_t i = 0; i < size; i++)
		bytes[i] = static_cast<char>((i * 31 + 7) & 0xff);
	bytes.replace(0, 4, "#!ws");
	std::string field = name;
	field.resize(16, '\0');
	// The name field ends at 0x50, so a size of at least 0x50 keeps the image's length unchanged.
	bytes.replace(0x40, 16, field);
	return bytes;
}

std::string
padded(std::string bytes, char fill)
{
	while (bytes.size() % 128 != 0)
		bytes.push_back(fill);
	return bytes;
}

std::vector<std::string>
sorted_names(const std::string& directory)
{
	std::vector<std::string> names = TempDir::Names(directory);
	std::sort(names.begin(), names.end());
	return names;
}
