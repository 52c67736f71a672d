// The stream interfaces' default behaviour. BPositionIO's Read and Write are ReadAt/WriteAt at
// Position() followed by a relative Seek over what was moved.

#include <DataIO.h>


BDataIO::BDataIO()
{
}


BDataIO::~BDataIO()
{
}


ssize_t
BDataIO::Read(void*, size_t)
{
	return B_NOT_ALLOWED;
}


ssize_t
BDataIO::Write(const void*, size_t)
{
	return B_NOT_ALLOWED;
}


BPositionIO::BPositionIO()
{
}


BPositionIO::~BPositionIO()
{
}


ssize_t
BPositionIO::Read(void* buffer, size_t size)
{
	off_t position = Position();
	if (position < 0)
		return static_cast<ssize_t>(position);
	ssize_t result = ReadAt(position, buffer, size);
	if (result > 0)
		Seek(result, SEEK_CUR);
	return result;
}


ssize_t
BPositionIO::Write(const void* buffer, size_t size)
{
	off_t position = Position();
	if (position < 0)
		return static_cast<ssize_t>(position);
	ssize_t result = WriteAt(position, buffer, size);
	if (result > 0)
		Seek(result, SEEK_CUR);
	return result;
}


status_t
BPositionIO::SetSize(off_t)
{
	return B_NOT_ALLOWED;
}


status_t
BPositionIO::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	// Seek is not const, but going to the end and back leaves the object as it was.
	BPositionIO* self = const_cast<BPositionIO*>(this);
	off_t position = Position();
	if (position < 0)
		return static_cast<status_t>(position);
	off_t end = self->Seek(0, SEEK_END);
	self->Seek(position, SEEK_SET);
	if (end < 0)
		return static_cast<status_t>(end);
	*size = end;
	return B_OK;
}
