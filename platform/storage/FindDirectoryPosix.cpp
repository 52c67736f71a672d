// find_directory over the environment and the user database.

#include <FindDirectory.h>

#include <Path.h>

#include <Errors.h>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Demands an absolute path, so the answer does not depend on the current directory. A link to a
// directory counts, because stat follows it, and NULL from an unset variable is simply false.
bool
is_directory(const char* path)
{
	struct stat info;
	return path != nullptr && path[0] == '/' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

status_t
home_directory(std::string* home)
{
	const char* variable = getenv("HOME");
	if (is_directory(variable)) {
		*home = variable;
		return B_OK;
	}
	long size = sysconf(_SC_GETPW_R_SIZE_MAX);
	// sysconf may return -1 when it has no limit to suggest; 16384 bytes are used then.
	std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
	struct passwd entry;
	struct passwd* found = nullptr;
	// A return of 0 with found still null means the user has no entry. The strings of an entry lie
	// in buffer, so pw_dir is copied out before the function returns.
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
		|| !is_directory(found->pw_dir))
		return B_ENTRY_NOT_FOUND;
	*home = found->pw_dir;
	return B_OK;
}

// Makes path and every missing parent, each with mode 0700.
status_t
make_directories(const std::string& path)
{
	// The search starts at 1 to skip the leading slash. "/a/b" gives the prefix "/a", then npos,
	// for which substr yields the whole "/a/b" and the loop ends.
	for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
		std::string prefix = path.substr(0, slash);
		// EEXIST is no failure here, though it may also mean a plain file; the check after the
		// loop catches that for the last component.
		if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
			return status_from_errno(errno);
		if (slash == std::string::npos)
			break;
	}
	return is_directory(path.c_str()) ? B_OK : B_NOT_A_DIRECTORY;
}

} // namespace


status_t
find_directory(directory_which which, BPath* path, bool createIt)
{
	if (path == nullptr)
		return B_BAD_VALUE;

	std::string directory;
	status_t status = B_OK;
	switch (which) {
		case B_USER_DIRECTORY:
			status = home_directory(&directory);
			createIt = false;
			break;
		case B_USER_SETTINGS_DIRECTORY: {
			const char* config = getenv("XDG_CONFIG_HOME");
			if (config != nullptr && config[0] == '/') {
				directory = config;
			} else {
				status = home_directory(&directory);
				// A home of "/" gives "//.config", which the normalizing below turns into
				// "/.config".
				directory += "/.config";
			}
			break;
		}
		default:
			return B_BAD_VALUE;
	}
	if (status != B_OK) {
		path->Unset();
		return status;
	}

	// The work is done on a local path, so the caller's object receives only a finished result.
	// Without createIt, a settings directory is returned whether or not it exists.
	BPath normalized;
	status = normalized.SetTo(directory.c_str(), nullptr, true);
	if (status == B_OK && createIt)
		status = make_directories(normalized.Path());
	if (status != B_OK) {
		path->Unset();
		return status;
	}
	*path = normalized;
	return B_OK;
}
