/*
 * Opens files by path and moves bytes through a POSIX descriptor, turning errno into status codes
 * and retrying opens, transfers and resizes that a signal interrupts. The ref and entry forms of
 * SetTo work out a path and end in the path form, which does the opening. Success leaves the
 * descriptor and status in the BNode part and the mode in fMode; reads, writes and SetSize check
 * both before they touch the descriptor. SetTo begins with Unset, so a failed reopen does not keep
 * the old file.
 */
#include <File.h>

#include <Entry.h>
#include <Path.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A bit outside this set makes OpenFlags fail, so a new mode flag has to be added here as well as
// translated below.
const uint32 kKnownModeBits = B_ACCESS_MODE_MASK | B_CREATE_FILE | B_ERASE_FILE | B_FAIL_IF_EXISTS
	| B_OPEN_AT_END;


// The open() flags for an open mode, or -1 for a mode that is not one.
int
OpenFlags(uint32 openMode)
{
	if ((openMode & ~kKnownModeBits) != 0)
		return -1;
	// For example, B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE becomes O_WRONLY | O_CREAT |
	// O_TRUNC, plus the three flags added to every open at the end.
	int flags;
	switch (openMode & B_ACCESS_MODE_MASK) {
		case B_READ_ONLY:
			flags = O_RDONLY;
			break;
		case B_WRITE_ONLY:
			flags = O_WRONLY;
			break;
		case B_READ_WRITE:
			flags = O_RDWR;
			break;
		default:
			return -1;
	}
	if ((openMode & B_CREATE_FILE) != 0)
		flags |= O_CREAT;
	// Failing on an existing file only means anything when the file is to be created.
	if ((openMode & B_FAIL_IF_EXISTS) != 0)
		flags |= O_CREAT | O_EXCL;
	if ((openMode & B_ERASE_FILE) != 0)
		flags |= O_TRUNC;
	if ((openMode & B_OPEN_AT_END) != 0)
		flags |= O_APPEND;
	// O_NONBLOCK only for the open itself: a FIFO or a device must not stall it.
	return flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
}

} // namespace


BFile::BFile() : fMode(0)
{
}


BFile::BFile(const char* path, uint32 openMode) : fMode(0)
{
	SetTo(path, openMode);
}


BFile::BFile(const entry_ref* ref, uint32 openMode) : fMode(0)
{
	SetTo(ref, openMode);
}


BFile::BFile(const BEntry* entry, uint32 openMode) : fMode(0)
{
	SetTo(entry, openMode);
}


BFile::~BFile()
{
	// BNode's destructor runs its own Unset after this one; by then fFd is -1, so the descriptor
	// is not closed twice.
	BFile::Unset();
}


status_t
BFile::SetTo(const char* path, uint32 openMode)
{
	Unset();
	int flags = OpenFlags(openMode);
	if (path == NULL || path[0] == '\0' || flags < 0) {
		fCStatus = B_BAD_VALUE;
		return fCStatus;
	}

	int fd;
	do {
		fd = open(path, flags, 0644);
	} while (fd < 0 && errno == EINTR);
	if (fd < 0) {
		fCStatus = status_from_errno(errno);
		return fCStatus;
	}

	struct stat st;
	// From here until _SetDescriptor takes it over, fd belongs to this function, and each early
	// return must close it.
	if (fstat(fd, &st) != 0) {
		// The status is taken before close, which may overwrite errno.
		status_t status = status_from_errno(errno);
		close(fd);
		return fCStatus = status;
	}
	// A directory can be opened read-only without an error, so the type has to be checked on the
	// open descriptor.
	if (S_ISDIR(st.st_mode)) {
		close(fd);
		return fCStatus = B_IS_A_DIRECTORY;
	}
	// Later reads and writes should wait for data as usual; with O_NONBLOCK left on, reading an
	// empty pipe that has a writer would fail with EAGAIN. The other flags are read back first so
	// that they survive.
	int fileFlags = fcntl(fd, F_GETFL);
	if (fileFlags < 0 || fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
		status_t status = status_from_errno(errno);
		close(fd);
		return fCStatus = status;
	}

	_SetDescriptor(fd, B_OK);
	fMode = openMode;
	return B_OK;
}


status_t
BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
	Unset();
	if (ref == NULL)
		return fCStatus = B_BAD_VALUE;
	BPath path(ref);
	if (path.InitCheck() != B_OK)
		return fCStatus = path.InitCheck();
	return SetTo(path.Path(), openMode);
}


status_t
BFile::SetTo(const BEntry* entry, uint32 openMode)
{
	Unset();
	if (entry == NULL)
		return fCStatus = B_BAD_VALUE;
	BPath path(entry);
	if (path.InitCheck() != B_OK)
		return fCStatus = path.InitCheck();
	return SetTo(path.Path(), openMode);
}


void
BFile::Unset()
{
	BNode::Unset();
	fMode = 0;
}


bool
BFile::IsReadable() const
{
	uint32 access = fMode & B_ACCESS_MODE_MASK;
	// The descriptor is tested along with the mode, so a closed file is never readable, whatever
	// fMode holds.
	return fFd >= 0 && (access == B_READ_ONLY || access == B_READ_WRITE);
}


bool
BFile::IsWritable() const
{
	uint32 access = fMode & B_ACCESS_MODE_MASK;
	return fFd >= 0 && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}


ssize_t
BFile::Read(void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (buffer == NULL && size > 0)
		return B_BAD_VALUE;
	if (!IsReadable())
		return B_NOT_ALLOWED;
	// One successful read ends the call, so the result may be less than size before the end of the
	// file, as with a pipe.
	ssize_t result;
	do {
		result = read(fFd, buffer, size);
	} while (result < 0 && errno == EINTR);
	return result < 0 ? status_from_errno(errno) : result;
}


ssize_t
BFile::Write(const void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (buffer == NULL && size > 0)
		return B_BAD_VALUE;
	if (!IsWritable())
		return B_NOT_ALLOWED;
	const char* bytes = static_cast<const char*>(buffer);
	size_t written = 0;
	// A short write is continued from where it stopped: if 6 of 10 bytes go out, the next call
	// gets bytes + 6 and the size 4. A size of 0 skips the loop and returns 0.
	while (written < size) {
		ssize_t result = write(fFd, bytes + written, size - written);
		if (result < 0) {
			if (errno == EINTR)
				continue;
			// After partial progress the error itself is not returned; the caller recognizes it by
			// a count below size.
			return written > 0 ? ssize_t(written) : ssize_t(status_from_errno(errno));
		}
		written += result;
	}
	return written;
}


ssize_t
BFile::ReadAt(off_t position, void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if ((buffer == NULL && size > 0) || position < 0)
		return B_BAD_VALUE;
	if (!IsReadable())
		return B_NOT_ALLOWED;
	ssize_t result;
	do {
		// pread takes its own offset, so the position shared by Read, Write and Seek does not
		// move.
		result = pread(fFd, buffer, size, position);
	} while (result < 0 && errno == EINTR);
	return result < 0 ? status_from_errno(errno) : result;
}


ssize_t
BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if ((buffer == NULL && size > 0) || position < 0)
		return B_BAD_VALUE;
	if (!IsWritable())
		return B_NOT_ALLOWED;
	const char* bytes = static_cast<const char*>(buffer);
	size_t written = 0;
	while (written < size) {
		ssize_t result = pwrite(fFd, bytes + written, size - written, position + written);
		if (result < 0) {
			if (errno == EINTR)
				continue;
			return written > 0 ? ssize_t(written) : ssize_t(status_from_errno(errno));
		}
		written += result;
	}
	return written;
}


off_t
BFile::Seek(off_t position, uint32 seekMode)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
		return B_BAD_VALUE;
	off_t result = lseek(fFd, position, int(seekMode));
	// lseek reports a resulting position before the start as EINVAL, which is given the status
	// promised for bad arguments.
	if (result < 0)
		return errno == EINVAL ? B_BAD_VALUE : status_from_errno(errno);
	return result;
}


off_t
BFile::Position() const
{
	if (fFd < 0)
		return B_NO_INIT;
	// Moving by 0 from the current position changes nothing and returns where the file stands.
	off_t result = lseek(fFd, 0, SEEK_CUR);
	return result < 0 ? off_t(status_from_errno(errno)) : result;
}


status_t
BFile::SetSize(off_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (size < 0)
		return B_BAD_VALUE;
	if (!IsWritable())
		return B_NOT_ALLOWED;
	int result;
	do {
		// Growing the file fills the new part with zeros, and the file position stays put even
		// when the file becomes shorter than it.
		result = ftruncate(fFd, size);
	} while (result != 0 && errno == EINTR);
	return result == 0 ? B_OK : status_from_errno(errno);
}


status_t
BFile::GetSize(off_t* size) const
{
	if (size == NULL)
		return B_BAD_VALUE;
	struct stat st;
	// GetStat supplies B_NO_INIT for a closed file; on any failure the caller's size is left
	// untouched.
	status_t status = GetStat(&st);
	if (status != B_OK)
		return status;
	*size = st.st_size;
	return B_OK;
}
