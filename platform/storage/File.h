#pragma once

// BFile: a regular file opened for reading and/or writing.
//
// The open mode is one of B_READ_ONLY, B_WRITE_ONLY, B_READ_WRITE, or-ed with B_CREATE_FILE,
// B_ERASE_FILE, B_FAIL_IF_EXISTS, B_OPEN_AT_END (StorageDefs.h). Links are followed. A
// directory is refused, and opening never waits for a peer (a FIFO without a writer opens at
// once and reads as empty). New files get the mode 0644 less the process umask.
//
// Read and Write move bytes at the file position and advance it; ReadAt and WriteAt leave it
// alone. Write writes everything it is given unless an error stops it; then it returns the
// bytes written before the error, or the error if there were none.

#include <DataIO.h>
#include <Node.h>
#include <StorageDefs.h>

struct entry_ref;
class BEntry;

class BFile : public BNode, public BPositionIO {
public:
	BFile();
	// See SetTo; InitCheck() tells whether it worked.
	BFile(const char* path, uint32 openMode);
	BFile(const entry_ref* ref, uint32 openMode);
	BFile(const BEntry* entry, uint32 openMode);
	virtual ~BFile();

	// Opens path with openMode. Failures leave the file closed and return: B_BAD_VALUE for
	// NULL, "" or an unknown access mode, B_ENTRY_NOT_FOUND, B_FILE_EXISTS (B_FAIL_IF_EXISTS),
	// B_IS_A_DIRECTORY, B_PERMISSION_DENIED, other file system errors as status codes.
	status_t SetTo(const char* path, uint32 openMode);
	status_t SetTo(const entry_ref* ref, uint32 openMode);
	status_t SetTo(const BEntry* entry, uint32 openMode);
	virtual void Unset();

	bool IsReadable() const;
	bool IsWritable() const;

	// Bytes moved (>= 0) or a negative status: B_NO_INIT when not open, B_BAD_VALUE for a NULL
	// buffer with a non-zero size, B_NOT_ALLOWED when the mode does not permit it, file system
	// errors as status codes. Read returns 0 at the end of the file.
	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);
	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size);
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size);

	// The new position, or a negative status: B_NO_INIT, B_BAD_VALUE for an unknown mode or a
	// position before the start, other errors (a pipe cannot seek) as status codes.
	virtual off_t Seek(off_t position, uint32 seekMode);
	virtual off_t Position() const;

	// B_NO_INIT, B_BAD_VALUE for a negative size, B_NOT_ALLOWED when not writable, other errors
	// as status codes.
	virtual status_t SetSize(off_t size);
	virtual status_t GetSize(off_t* size) const;

private:
	BFile(const BFile&) = delete;
	BFile& operator=(const BFile&) = delete;

	uint32 fMode;
};
