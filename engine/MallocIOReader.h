#pragma once

// MallocIOReader: the console's line reader. It cuts the bytes gathered in a BMallocIO into
// lines while the caller keeps appending to the buffer, and remembers how far it has read and
// searched, so a reply that comes in many reads is looked at once. It holds no lock and touches
// no port; the link engine names it VizProtocol::MallocIOReader.

#include <DataIO.h>
#include <String.h>
#include <SupportDefs.h>

// A line ends at LF; a CR right before the LF is dropped; a leading "." of a line other than "."
// alone is dropped (dot-stuffing); the text is cut at its first NUL byte.
class MallocIOReader {
public:
	MallocIOReader(BMallocIO* io);

	// The next complete line as a new string that the caller deletes, or NULL when no complete
	// line follows the position (the position is then unchanged) or there is no buffer. Also
	// NULL when the string cannot be allocated; the line is then skipped.
	BString* ReadLine();
	void Rewind();

	int64 Position() const { return fPosition; }

private:
	BMallocIO* fIO;
	int64 fPosition;
	// How far the partial line behind fPosition has been searched for its LF.
	int64 fScanned;
};
