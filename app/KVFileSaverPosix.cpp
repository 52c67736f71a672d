#include "KVFileSaver.h"

#include <String.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

// The process umask, read without changing it (umask() would have to set it, which races with
// other threads that create files).
mode_t
current_umask()
{
	FILE* status = fopen("/proc/self/status", "re");
	mode_t mask = 022;
	if (status == nullptr)
		return mask;
	char line[256];
	while (fgets(line, sizeof(line), status) != nullptr) {
		unsigned int value;
		if (sscanf(line, "Umask: %o", &value) == 1) {
			mask = value & 0777;
			break;
		}
	}
	fclose(status);
	return mask;
}

// Removes the temporary file unless it was handed over by Release().
class TemporaryFile {
public:
	explicit TemporaryFile(BString path) : fPath(path), fFd(-1), fCreated(false), fKeep(false) {}
	~TemporaryFile()
	{
		if (fFd >= 0)
			close(fFd);
		if (fCreated && !fKeep)
			unlink(fPath.String());
	}

	status_t Create()
	{
		char* name = strdup(fPath.String());
		if (name == nullptr)
			return B_NO_MEMORY;
		fFd = mkostemp(name, O_CLOEXEC);
		int error = errno;
		fPath = name;
		free(name);
		if (fFd < 0)
			return status_from_errno(error);
		fCreated = true;
		return B_OK;
	}

	int Fd() const { return fFd; }
	const char* Path() const { return fPath.String(); }

	status_t Close()
	{
		int fd = fFd;
		fFd = -1;
		if (close(fd) != 0)
			return status_from_errno(errno);
		return B_OK;
	}

	void Release() { fKeep = true; }

private:
	BString fPath;
	int fFd;
	bool fCreated;
	bool fKeep;
};

// The directory a target lies in: "." for a bare name.
BString
directory_of(const BString& target)
{
	BString directory;
	int32 slash = target.FindLast('/');
	if (slash < 0)
		directory = ".";
	else if (slash == 0)
		directory = "/";
	else
		target.CopyInto(directory, 0, slash);
	return directory;
}

// Writes are cut into pieces of this size, so that a stop request is seen soon.
const size_t kWritePiece = 1024 * 1024;

// A temporary file's name: this prefix, then the characters mkstemp puts for the X's.
const char kTemporaryPrefix[] = ".kelpvane-";
const size_t kTemporaryRandom = 6;

// The name of a save's temporary file in DIRECTORY, for mkstemp: hidden, beside the target.
BString
temporary_pattern(const BString& directory)
{
	BString pattern(directory);
	if (!pattern.EndsWith("/"))
		pattern += "/";
	pattern += kTemporaryPrefix;
	pattern.Append('X', static_cast<int32>(kTemporaryRandom));
	return pattern;
}

// Symbolic links are followed at most this many hops, as the kernel does.
const int kLinkHops = 40;

// What a save to a path writes to: the file its symbolic links finally name (the path itself
// when it is no link), and what is there now.
struct Target {
	BString path;
	bool linked = false;   // the given path is a symbolic link
	bool exists = false;   // something is at path (the links' end)
	struct stat info = {}; // what is there, when it exists
};

// Follows the links of path to their end and looks at what is there. B_OK with target filled,
// B_LINK_LIMIT for a loop, or what reading a link gave.
status_t
find_target(const char* path, Target& target)
{
	target = Target();
	BString current(path);
	for (int hop = 0; hop <= kLinkHops; hop++) {
		struct stat info;
		if (lstat(current.String(), &info) != 0) {
			target.path = current;
			return B_OK;
		}
		if (!S_ISLNK(info.st_mode)) {
			target.path = current;
			target.exists = true;
			target.info = info;
			return B_OK;
		}
		target.linked = true;
		char buffer[PATH_MAX];
		const ssize_t length = readlink(current.String(), buffer, sizeof(buffer) - 1);
		if (length < 0)
			return status_from_errno(errno);
		BString next(buffer, static_cast<int32>(length));
		if (!next.StartsWith("/")) {
			BString directory = directory_of(current);
			if (!directory.EndsWith("/"))
				directory += "/";
			next.Prepend(directory.String());
		}
		current = next;
	}
	return B_LINK_LIMIT;
}

// The checks that Save and CanSave share, before anything is written: B_OK with target filled
// when the save may go on.
status_t
check_target(const char* path, KVFileSaver::ReplaceMode mode, Target& target)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	if (BString(path).EndsWith("/"))
		return B_IS_A_DIRECTORY;
	const status_t status = find_target(path, target);
	if (status != B_OK)
		return status;
	// Only a regular file is ever replaced, forced or not.
	if (target.exists && S_ISDIR(target.info.st_mode))
		return B_IS_A_DIRECTORY;
	if (target.exists && !S_ISREG(target.info.st_mode))
		return KVFileSaver::kNotAFile;
	if ((target.exists || target.linked) && mode == KVFileSaver::kKeepExisting)
		return B_FILE_EXISTS;
	return B_OK;
}

// Writes all of data to fd in pieces, asking stopped before each.
status_t
write_all(int fd, const char* bytes, size_t size, const std::function<bool()>& stopped)
{
	size_t written = 0;
	while (written < size) {
		if (stopped())
			return B_CANCELED;
		size_t piece = size - written < kWritePiece ? size - written : kWritePiece;
		ssize_t result = write(fd, bytes + written, piece);
		if (result < 0) {
			if (errno == EINTR)
				continue;
			return status_from_errno(errno);
		}
		if (result == 0)
			return B_DEVICE_FULL;
		written += static_cast<size_t>(result);
	}
	if (fsync(fd) != 0)
		return status_from_errno(errno);
	return B_OK;
}

// Puts the finished temporary file in place of a path where nothing was: never over a file that
// appeared in the meantime. On success the temporary name is gone, or (placed by a hard link)
// is left for the guard to remove.
status_t
place_new(TemporaryFile& temporary, const char* path)
{
	if (renameat2(AT_FDCWD, temporary.Path(), AT_FDCWD, path, RENAME_NOREPLACE) == 0) {
		temporary.Release();
		return B_OK;
	}
	int error = errno;
	if (error != EINVAL && error != ENOSYS)
		return error == EEXIST ? B_FILE_EXISTS : status_from_errno(error);
	// A file system without that rename flag: a hard link fails with EEXIST just the same
	// when the target appeared in the meantime; the caller's guard removes the temporary name.
	if (link(temporary.Path(), path) != 0) {
		error = errno;
		return error == EEXIST ? B_FILE_EXISTS : status_from_errno(error);
	}
	return B_OK;
}

} // namespace

status_t
KVFileSaver::Save(const char* path, const void* data, size_t size, ReplaceMode mode,
	const std::function<bool()>& stop)
{
	if (data == nullptr && size > 0)
		return B_BAD_VALUE;
	Target target;
	status_t status = check_target(path, mode, target);
	if (status != B_OK)
		return status;
	auto stopped = [&stop]() { return stop && stop(); };

	// Beside the file the links lead to, so that the rename replaces that file and keeps them.
	TemporaryFile temporary(temporary_pattern(directory_of(target.path)));
	status = temporary.Create();
	if (status != B_OK)
		return status;

	mode_t fileMode = 0666 & ~current_umask();
	if (target.exists)
		fileMode = target.info.st_mode & 07777;
	fchmod(temporary.Fd(), fileMode);

	status = write_all(temporary.Fd(), static_cast<const char*>(data), size, stopped);
	if (status == B_OK)
		status = temporary.Close();
	if (status == B_OK && stopped())
		status = B_CANCELED;
	if (status != B_OK)
		return status;

	if (mode == kKeepExisting)
		return place_new(temporary, target.path.String());
	if (rename(temporary.Path(), target.path.String()) != 0)
		return status_from_errno(errno);
	temporary.Release();
	return B_OK;
}

status_t
KVFileSaver::CanSave(const char* path, ReplaceMode mode)
{
	Target target;
	status_t status = check_target(path, mode, target);
	if (status != B_OK)
		return status;
	if (target.path.Length() >= PATH_MAX)
		return B_NAME_TOO_LONG;

	BString directory = directory_of(target.path);
	struct stat info;
	if (stat(directory.String(), &info) != 0)
		return status_from_errno(errno);
	if (!S_ISDIR(info.st_mode))
		return B_NOT_A_DIRECTORY;

	const char* name = target.path.String() + target.path.FindLast('/') + 1;
	long nameMax = pathconf(directory.String(), _PC_NAME_MAX);
	if (nameMax <= 0)
		nameMax = NAME_MAX;
	if (strlen(name) > static_cast<size_t>(nameMax))
		return B_NAME_TOO_LONG;

	TemporaryFile probe(temporary_pattern(directory));
	return probe.Create();
}

const char*
KVFileSaver::FileKind(mode_t mode)
{
	if (S_ISREG(mode))
		return "a regular file";
	if (S_ISDIR(mode))
		return "a directory";
	if (S_ISFIFO(mode))
		return "a pipe";
	if (S_ISCHR(mode))
		return "a character device";
	if (S_ISBLK(mode))
		return "a block device";
	if (S_ISSOCK(mode))
		return "a socket";
	return "not a regular file";
}

const char*
KVFileSaver::KindAt(const char* path)
{
	struct stat info;
	if (path == nullptr || stat(path, &info) != 0)
		return nullptr;
	return FileKind(info.st_mode);
}

bool
KVFileSaver::IsTemporaryName(const char* name)
{
	const size_t prefix = sizeof(kTemporaryPrefix) - 1;
	if (name == nullptr || strncmp(name, kTemporaryPrefix, prefix) != 0
		|| strlen(name) != prefix + kTemporaryRandom)
		return false;
	for (const char* c = name + prefix; *c != '\0'; c++) {
		if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')))
			return false;
	}
	return true;
}

bool
KVFileSaver::Exists(const char* path)
{
	struct stat info;
	return path != nullptr && lstat(path, &info) == 0;
}

bool
KVFileSaver::IsDirectory(const char* path)
{
	struct stat info;
	return path != nullptr && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}
