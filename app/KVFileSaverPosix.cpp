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

// The name of a save's temporary file in DIRECTORY, for mkstemp: hidden, beside the target.
BString
temporary_pattern(const BString& directory)
{
	BString pattern(directory);
	if (!pattern.EndsWith("/"))
		pattern += "/";
	pattern += ".kelpvane-XXXXXX";
	return pattern;
}

} // namespace

status_t
KVFileSaver::Save(const char* path, const void* data, size_t size, ReplaceMode mode,
	const std::function<bool()>& stop)
{
	if (path == nullptr || path[0] == '\0' || (data == nullptr && size > 0))
		return B_BAD_VALUE;

	BString target(path);
	if (target.EndsWith("/"))
		return B_IS_A_DIRECTORY;

	BString directory = directory_of(target);
	auto stopped = [&stop]() { return stop && stop(); };

	struct stat existing;
	bool exists = lstat(path, &existing) == 0;
	if (exists && mode == kKeepExisting)
		return B_FILE_EXISTS;
	if (exists && S_ISDIR(existing.st_mode))
		return B_IS_A_DIRECTORY;

	TemporaryFile temporary(temporary_pattern(directory));
	status_t status = temporary.Create();
	if (status != B_OK)
		return status;

	mode_t fileMode = 0666 & ~current_umask();
	if (exists && S_ISREG(existing.st_mode))
		fileMode = existing.st_mode & 07777;
	fchmod(temporary.Fd(), fileMode);

	const char* bytes = static_cast<const char*>(data);
	size_t written = 0;
	while (written < size) {
		if (stopped())
			return B_CANCELED;
		size_t piece = size - written < kWritePiece ? size - written : kWritePiece;
		ssize_t result = write(temporary.Fd(), bytes + written, piece);
		if (result < 0) {
			if (errno == EINTR)
				continue;
			return status_from_errno(errno);
		}
		if (result == 0)
			return B_DEVICE_FULL;
		written += static_cast<size_t>(result);
	}
	if (fsync(temporary.Fd()) != 0)
		return status_from_errno(errno);
	status = temporary.Close();
	if (status != B_OK)
		return status;
	if (stopped())
		return B_CANCELED;

	if (mode == kReplaceExisting) {
		if (rename(temporary.Path(), path) != 0)
			return status_from_errno(errno);
	} else if (renameat2(AT_FDCWD, temporary.Path(), AT_FDCWD, path, RENAME_NOREPLACE) != 0) {
		int error = errno;
		if (error != EINVAL && error != ENOSYS)
			return error == EEXIST ? B_FILE_EXISTS : status_from_errno(error);
		// A file system without that rename flag: a hard link fails with EEXIST just the same
		// when the target appeared in the meantime; the guard then removes the temporary name.
		if (link(temporary.Path(), path) != 0) {
			error = errno;
			return error == EEXIST ? B_FILE_EXISTS : status_from_errno(error);
		}
		return B_OK;
	}
	temporary.Release();
	return B_OK;
}

status_t
KVFileSaver::CanSave(const char* path, ReplaceMode mode)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	BString target(path);
	if (target.EndsWith("/"))
		return B_IS_A_DIRECTORY;
	if (target.Length() >= PATH_MAX)
		return B_NAME_TOO_LONG;

	struct stat existing;
	if (lstat(path, &existing) == 0) {
		if (mode == kKeepExisting)
			return B_FILE_EXISTS;
		if (S_ISDIR(existing.st_mode))
			return B_IS_A_DIRECTORY;
	}

	BString directory = directory_of(target);
	struct stat info;
	if (stat(directory.String(), &info) != 0)
		return status_from_errno(errno);
	if (!S_ISDIR(info.st_mode))
		return B_NOT_A_DIRECTORY;

	const char* name = target.String() + target.FindLast('/') + 1;
	long nameMax = pathconf(directory.String(), _PC_NAME_MAX);
	if (nameMax <= 0)
		nameMax = NAME_MAX;
	if (strlen(name) > static_cast<size_t>(nameMax))
		return B_NAME_TOO_LONG;

	TemporaryFile probe(temporary_pattern(directory));
	return probe.Create();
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
