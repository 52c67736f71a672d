#include "KVFileSaver.h"

#include <String.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

} // namespace

status_t
KVFileSaver::Save(const char* path, const void* data, size_t size, ReplaceMode mode)
{
	if (path == nullptr || path[0] == '\0' || (data == nullptr && size > 0))
		return B_BAD_VALUE;

	BString target(path);
	if (target.EndsWith("/"))
		return B_IS_A_DIRECTORY;

	BString directory;
	int32 slash = target.FindLast('/');
	if (slash < 0)
		directory = ".";
	else if (slash == 0)
		directory = "/";
	else
		target.CopyInto(directory, 0, slash);

	struct stat existing;
	bool exists = lstat(path, &existing) == 0;
	if (exists && mode == kKeepExisting)
		return B_FILE_EXISTS;
	if (exists && S_ISDIR(existing.st_mode))
		return B_IS_A_DIRECTORY;

	BString pattern(directory);
	if (!pattern.EndsWith("/"))
		pattern += "/";
	pattern += ".kelpvane-XXXXXX";

	TemporaryFile temporary(pattern);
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
		ssize_t result = write(temporary.Fd(), bytes + written, size - written);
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
