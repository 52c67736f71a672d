// The application object's view of the process: its command line and its executable, from
// /proc.

#include "ApplicationPrivate.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <string>

#include <unistd.h>

namespace BPrivate {

status_t
read_process_arguments(std::vector<std::string>* arguments)
{
	if (arguments == nullptr)
		return B_BAD_VALUE;
	FILE* file = fopen("/proc/self/cmdline", "rb");
	if (file == nullptr)
		return B_ERROR;
	std::string all;
	char buffer[4096];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
		all.append(buffer, got);
	fclose(file);

	// NUL-terminated arguments, one after the other.
	arguments->clear();
	size_t start = 0;
	while (start < all.size()) {
		size_t end = all.find('\0', start);
		if (end == std::string::npos)
			end = all.size();
		arguments->emplace_back(all, start, end - start);
		start = end + 1;
	}
	return arguments->empty() ? B_ERROR : B_OK;
}

status_t
get_executable_path(std::string* path)
{
	if (path == nullptr)
		return B_BAD_VALUE;
	std::string buffer(PATH_MAX, '\0');
	for (;;) {
		ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
		if (length < 0)
			return errno == ENOMEM ? B_NO_MEMORY : B_ENTRY_NOT_FOUND;
		if (static_cast<size_t>(length) < buffer.size()) {
			buffer.resize(static_cast<size_t>(length));
			break;
		}
		buffer.resize(buffer.size() * 2);
	}
	// A replaced or removed executable is shown with this mark; the path is still the one
	// the program was started from.
	const std::string deleted = " (deleted)";
	if (buffer.size() > deleted.size()
		&& buffer.compare(buffer.size() - deleted.size(), deleted.size(), deleted) == 0)
		buffer.resize(buffer.size() - deleted.size());
	*path = buffer;
	return B_OK;
}

int32
current_team()
{
	return static_cast<int32>(getpid());
}

} // namespace BPrivate
