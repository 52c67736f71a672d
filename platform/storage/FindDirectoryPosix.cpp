#include <FindDirectory.h>

#include <Path.h>

#include <Errors.h>

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool
is_directory(const char* path)
{
	struct stat info;
	return path != nullptr && path[0] == '/' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}	// namespace


status_t
find_directory(directory_which which, BPath* path, bool)
{
	if (path == nullptr || which != B_USER_DIRECTORY)
		return B_BAD_VALUE;
	const char* home = getenv("HOME");
	if (is_directory(home))
		return path->SetTo(home, nullptr, true);

	long size = sysconf(_SC_GETPW_R_SIZE_MAX);
	std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
	struct passwd entry;
	struct passwd* found = nullptr;
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0
		|| found == nullptr || !is_directory(found->pw_dir))
		return B_ENTRY_NOT_FOUND;
	return path->SetTo(found->pw_dir, nullptr, true);
}
