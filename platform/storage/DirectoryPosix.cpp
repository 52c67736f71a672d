#include <Directory.h>

#include <Path.h>

#include "StoragePrivate.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool
IsDotOrDotDot(const char* name)
{
	return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}


// The next entry other than "." and "..", NULL at the end (errno 0) or on an error (errno set).
struct dirent*
NextDirent(DIR* dir)
{
	for (;;) {
		errno = 0;
		struct dirent* dirent = readdir(dir);
		if (dirent == NULL || !IsDotOrDotDot(dirent->d_name))
			return dirent;
	}
}

} // namespace


BDirectory::BDirectory() : fDir(NULL)
{
}


BDirectory::BDirectory(const char* path) : fDir(NULL)
{
	SetTo(path);
}


BDirectory::BDirectory(const entry_ref* ref) : fDir(NULL)
{
	SetTo(ref);
}


BDirectory::BDirectory(const BEntry* entry) : fDir(NULL)
{
	SetTo(entry);
}


BDirectory::~BDirectory()
{
	BDirectory::Unset();
}


status_t
BDirectory::SetTo(const char* path)
{
	Unset();
	if (path == NULL || path[0] == '\0')
		return fCStatus = B_BAD_VALUE;

	// The entries' paths are built on the directory's real path.
	BEntry entry(path, true);
	if (entry.InitCheck() != B_OK)
		return fCStatus = entry.InitCheck();
	std::string realPath = entry._FullPath();

	int fd = open(realPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return fCStatus = status_from_errno(errno);
	int walkFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
	DIR* dir = walkFd >= 0 ? fdopendir(walkFd) : NULL;
	if (dir == NULL) {
		status_t status = status_from_errno(errno);
		if (walkFd >= 0)
			close(walkFd);
		close(fd);
		return fCStatus = status;
	}

	_SetDescriptor(fd, B_OK);
	fDir = dir;
	fPath = std::move(realPath);
	return B_OK;
}


status_t
BDirectory::SetTo(const entry_ref* ref)
{
	Unset();
	if (ref == NULL)
		return fCStatus = B_BAD_VALUE;
	BPath path(ref);
	if (path.InitCheck() != B_OK)
		return fCStatus = path.InitCheck();
	return SetTo(path.Path());
}


status_t
BDirectory::SetTo(const BEntry* entry)
{
	Unset();
	if (entry == NULL)
		return fCStatus = B_BAD_VALUE;
	if (entry->InitCheck() != B_OK)
		return fCStatus = entry->InitCheck();
	return SetTo(entry->_FullPath().c_str());
}


void
BDirectory::Unset()
{
	if (fDir != NULL)
		BPrivate::CloseDirectoryStream(fDir);
	fDir = NULL;
	fPath.clear();
	BNode::Unset();
}


status_t
BDirectory::GetNextEntry(BEntry* entry, bool traverse)
{
	if (entry == NULL)
		return B_BAD_VALUE;
	entry->Unset();
	if (fDir == NULL)
		return B_NO_INIT;

	struct dirent* dirent = NextDirent(static_cast<DIR*>(fDir));
	if (dirent == NULL)
		return errno == 0 ? B_ENTRY_NOT_FOUND : status_from_errno(errno);

	if (traverse)
		return entry->SetTo(BPrivate::JoinPath(fPath, dirent->d_name).c_str(), true);

	// Without traversal the entry is this directory and the name as read: no lookup, so even
	// an entry that cannot be examined (a dangling link, a file without permissions) is given.
	if (fPath.size() + 1 + strlen(dirent->d_name) >= B_PATH_NAME_LENGTH)
		return entry->fStatus = B_NAME_TOO_LONG;
	entry->fDirectory = fPath;
	entry->fName = dirent->d_name;
	entry->fStatus = B_OK;
	return B_OK;
}


status_t
BDirectory::GetNextRef(entry_ref* ref)
{
	if (ref == NULL)
		return B_BAD_VALUE;
	BEntry entry;
	status_t status = GetNextEntry(&entry, false);
	if (status != B_OK)
		return status;
	return entry.GetRef(ref);
}


status_t
BDirectory::Rewind()
{
	if (fDir == NULL)
		return B_NO_INIT;
	rewinddir(static_cast<DIR*>(fDir));
	return B_OK;
}


int32
BDirectory::CountEntries() const
{
	if (fDir == NULL)
		return B_NO_INIT;
	// A fresh open of the same directory has its own position, so the walk is not disturbed.
	int fd = openat(fFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR* dir = fd >= 0 ? fdopendir(fd) : NULL;
	if (dir == NULL) {
		status_t status = status_from_errno(errno);
		if (fd >= 0)
			close(fd);
		return status;
	}
	int32 count = 0;
	while (NextDirent(dir) != NULL)
		count++;
	status_t status = errno == 0 ? B_OK : status_from_errno(errno);
	closedir(dir);
	return status == B_OK ? count : status;
}


status_t
BDirectory::GetEntry(BEntry* entry) const
{
	if (entry == NULL)
		return B_BAD_VALUE;
	if (fDir == NULL)
		return B_NO_INIT;
	return entry->SetTo(fPath.c_str(), false);
}
