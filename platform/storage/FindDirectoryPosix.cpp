// find_directory over the environment and the password database.

#include "FindDirectory.h"

#include "Path.h"
#include "StoragePrivate.h"

#include <Errors.h>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool
is_absolute(const char* value)
{
	return value != NULL && value[0] == '/';
}

status_t
home_directory(std::string* home)
{
	const char* variable = getenv("HOME");
	if (is_absolute(variable)) {
		*home = variable;
		return B_OK;
	}
	long size = sysconf(_SC_GETPW_R_SIZE_MAX);
	std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
	struct passwd entry;
	struct passwd* found = NULL;
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == NULL
		|| !is_absolute(found->pw_dir))
		return B_ENTRY_NOT_FOUND;
	*home = found->pw_dir;
	return B_OK;
}

// Makes path and every missing parent, each with mode 0700.
status_t
make_directories(const std::string& path)
{
	for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
		std::string prefix = path.substr(0, slash);
		if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
			return status_from_errno(errno);
		if (slash == std::string::npos)
			break;
	}
	struct stat info;
	if (stat(path.c_str(), &info) != 0)
		return status_from_errno(errno);
	return S_ISDIR(info.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}

} // namespace

status_t
find_directory(directory_which which, BPath* path, bool createIt, BVolume*)
{
	if (path == NULL)
		return B_BAD_VALUE;
	path->Unset();

	std::string directory;
	switch (which) {
		case B_USER_DIRECTORY:
		{
			status_t status = home_directory(&directory);
			if (status != B_OK)
				return status;
			break;
		}
		case B_USER_SETTINGS_DIRECTORY:
		{
			const char* config = getenv("XDG_CONFIG_HOME");
			if (is_absolute(config)) {
				directory = config;
			} else {
				status_t status = home_directory(&directory);
				if (status != B_OK)
					return status;
				directory += "/.config";
			}
			break;
		}
		default:
			return B_BAD_VALUE;
	}

	BPath normalized;
	status_t status = normalized.SetTo(directory.c_str());
	if (status != B_OK)
		return status;
	if (createIt) {
		status = make_directories(normalized.Path());
		if (status != B_OK)
			return status;
	}
	*path = normalized;
	return B_OK;
}
