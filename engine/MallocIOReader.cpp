#include "MallocIOReader.h"

#include <new>

MallocIOReader::MallocIOReader(BMallocIO* io) : fIO(io), fPosition(0), fScanned(0)
{
}

BString*
MallocIOReader::ReadLine()
{
	if (fIO == NULL)
		return NULL;
	const char* bytes = static_cast<const char*>(fIO->Buffer());
	const int64 count = static_cast<int64>(fIO->BufferLength());
	if (bytes == NULL)
		return NULL;

	// The partial line was searched up to fScanned already: only the bytes appended since then
	// are looked at, so a long line that comes in many reads costs its length once.
	int64 lineFeed = fScanned > fPosition && fScanned <= count ? fScanned : fPosition;
	while (lineFeed < count && bytes[lineFeed] != '\n')
		lineFeed++;
	if (lineFeed >= count) {
		fScanned = count;
		return NULL;
	}

	int64 start = fPosition;
	int64 end = lineFeed;
	if (end > start && bytes[end - 1] == '\r')
		end--;
	// Dot-stuffing: a data line that begins with "." came with one more in front; "." alone
	// is the end of a list and keeps its dot.
	if (end > start && bytes[start] == '.' && end - start != 1)
		start++;
	fPosition = lineFeed + 1;
	fScanned = fPosition;

	// BString stops at the first NUL byte.
	return new (std::nothrow) BString(bytes + start, static_cast<int32>(end - start));
}

void
MallocIOReader::Rewind()
{
	fPosition = 0;
	fScanned = 0;
}
