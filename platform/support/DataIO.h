#pragma once

// Byte streams. BDataIO is the plain read/write interface; BPositionIO adds a position and
// random access; BMallocIO is a growing buffer in memory.
//
// Results: a ssize_t result is the number of bytes moved (>= 0) or a negative status code; an
// off_t result of Seek/Position is the new position or a negative status code.

#include <SupportDefs.h>

#include <cstdio>
#include <sys/types.h>

class BDataIO {
public:
	BDataIO();
	virtual ~BDataIO();

	// The defaults read and write nothing and return B_NOT_ALLOWED.
	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);
};

class BPositionIO : public BDataIO {
public:
	BPositionIO();
	virtual ~BPositionIO();

	// Read and Write at Position(), advancing it.
	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;

	// seekMode: SEEK_SET, SEEK_CUR or SEEK_END.
	virtual off_t Seek(off_t position, uint32 seekMode) = 0;
	virtual off_t Position() const = 0;

	virtual status_t SetSize(off_t size);
	virtual status_t GetSize(off_t* size) const;
};

// A buffer in memory that grows as it is written. Writing past the end extends it (a gap left by
// a seek beyond the end reads as zero bytes). BufferLength() is the number of bytes written;
// SetSize(0) empties it. Buffer() stays valid until the next call that grows the buffer.
class BMallocIO : public BPositionIO {
public:
	BMallocIO();
	virtual ~BMallocIO();

	// Read and Write at Position() without going through Seek; same results as BPositionIO's.
	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);

	// B_BAD_VALUE for a negative position or a NULL buffer with a size; B_NO_MEMORY when the
	// buffer cannot grow, and then nothing is written.
	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size);
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size);

	// B_BAD_VALUE for an unknown mode or a result before the start; the position is then
	// unchanged. Seeking past the end is allowed.
	virtual off_t Seek(off_t position, uint32 seekMode);
	virtual off_t Position() const;

	// B_NO_MEMORY when the buffer cannot grow to size; the contents are then unchanged. Growing
	// adds zero bytes. B_BAD_VALUE for a negative size.
	virtual status_t SetSize(off_t size);
	virtual status_t GetSize(off_t* size) const;

	// Growth step in bytes; the buffer also doubles, so appending is amortised constant time.
	void SetBlockSize(size_t blockSize);

	const void* Buffer() const;
	size_t BufferLength() const;

private:
	BMallocIO(const BMallocIO&) = delete;
	BMallocIO& operator=(const BMallocIO&) = delete;

	status_t _Reserve(size_t size);

	size_t fBlockSize;
	size_t fMallocSize;
	size_t fLength;
	char* fData;
	off_t fPosition;
};
