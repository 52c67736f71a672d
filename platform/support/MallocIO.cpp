// BMallocIO: fData holds fMallocSize bytes of which the first fLength are the stream's contents;
// bytes between fLength and fMallocSize are not part of it and are zeroed whenever the stream
// grows over them, so a gap left by writing past the end reads as zeros. fPosition may lie past
// fLength. The block grows to a whole number of fBlockSize steps and at least doubles, so
// appending is amortised constant time; it never shrinks, so Buffer() stays put while the
// contents only get shorter.

#include <DataIO.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kDefaultBlockSize = 256;

// The largest stream: positions and lengths must fit an off_t and a ssize_t.
constexpr size_t kMaxLength = static_cast<size_t>(std::numeric_limits<ssize_t>::max());

} // namespace


BMallocIO::BMallocIO() :
	fBlockSize(kDefaultBlockSize),
	fMallocSize(0),
	fLength(0),
	fData(nullptr),
	fPosition(0)
{
}


BMallocIO::~BMallocIO()
{
	free(fData);
}


ssize_t
BMallocIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	if (static_cast<uint64>(position) >= fLength)
		return 0;
	size_t available = fLength - static_cast<size_t>(position);
	if (size > available)
		size = available;
	if (size > kMaxLength)
		size = kMaxLength;
	memcpy(buffer, fData + position, size);
	return static_cast<ssize_t>(size);
}


ssize_t
BMallocIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	if (size == 0)
		return 0;
	if (static_cast<uint64>(position) > kMaxLength || size > kMaxLength - position)
		return B_NO_MEMORY;
	size_t start = static_cast<size_t>(position);
	size_t end = start + size;
	if (end > fLength) {
		status_t status = _Reserve(end);
		if (status != B_OK)
			return status;
		if (start > fLength)
			memset(fData + fLength, 0, start - fLength);
		fLength = end;
	}
	memcpy(fData + start, buffer, size);
	return static_cast<ssize_t>(size);
}


ssize_t
BMallocIO::Write(const void* buffer, size_t size)
{
	// The common case, appending within the room already there, without the general checks.
	if (buffer != nullptr && fData != nullptr && static_cast<uint64>(fPosition) == fLength
		&& size <= fMallocSize - fLength) {
		memcpy(fData + fLength, buffer, size);
		fLength += size;
		fPosition += static_cast<off_t>(size);
		return static_cast<ssize_t>(size);
	}
	ssize_t result = WriteAt(fPosition, buffer, size);
	if (result > 0)
		fPosition += result;
	return result;
}


ssize_t
BMallocIO::Read(void* buffer, size_t size)
{
	ssize_t result = ReadAt(fPosition, buffer, size);
	if (result > 0)
		fPosition += result;
	return result;
}


off_t
BMallocIO::Seek(off_t position, uint32 seekMode)
{
	off_t base;
	switch (seekMode) {
		case SEEK_SET:
			base = 0;
			break;
		case SEEK_CUR:
			base = fPosition;
			break;
		case SEEK_END:
			base = static_cast<off_t>(fLength);
			break;
		default:
			return B_BAD_VALUE;
	}
	if ((position > 0 && base > std::numeric_limits<off_t>::max() - position)
		|| base + position < 0) {
		return B_BAD_VALUE;
	}
	fPosition = base + position;
	return fPosition;
}


off_t
BMallocIO::Position() const
{
	return fPosition;
}


status_t
BMallocIO::SetSize(off_t size)
{
	if (size < 0)
		return B_BAD_VALUE;
	if (static_cast<uint64>(size) > kMaxLength)
		return B_NO_MEMORY;
	size_t length = static_cast<size_t>(size);
	if (length > fLength) {
		status_t status = _Reserve(length);
		if (status != B_OK)
			return status;
		memset(fData + fLength, 0, length - fLength);
	}
	fLength = length;
	return B_OK;
}


status_t
BMallocIO::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	*size = static_cast<off_t>(fLength);
	return B_OK;
}


void
BMallocIO::SetBlockSize(size_t blockSize)
{
	fBlockSize = blockSize > 0 ? blockSize : 1;
}


const void*
BMallocIO::Buffer() const
{
	return fData;
}


size_t
BMallocIO::BufferLength() const
{
	return fLength;
}


// Makes fData hold at least size bytes. B_NO_MEMORY leaves everything as it was.
status_t
BMallocIO::_Reserve(size_t size)
{
	if (size <= fMallocSize)
		return B_OK;
	size_t wanted = fMallocSize <= kMaxLength / 2 ? fMallocSize * 2 : kMaxLength;
	if (wanted < size)
		wanted = size;
	// Whole blocks, unless that overflows.
	size_t blocks = wanted / fBlockSize + (wanted % fBlockSize != 0 ? 1 : 0);
	if (blocks <= kMaxLength / fBlockSize)
		wanted = blocks * fBlockSize;
	char* data = static_cast<char*>(realloc(fData, wanted));
	if (data == nullptr)
		return B_NO_MEMORY;
	fData = data;
	fMallocSize = wanted;
	return B_OK;
}
