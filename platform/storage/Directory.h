#pragma once

// BDirectory: a directory of the host file system, walked entry by entry.
//
// The walk yields every entry of the directory in the directory's own order — files,
// directories, links (also dangling ones), devices, FIFOs, sockets — and never "." or "..".
// Entries made or removed during a walk may or may not be seen.

#include <Entry.h>
#include <Node.h>
#include <StorageDefs.h>

#include <string>

class BDirectory : public BNode {
public:
	BDirectory();
	// See SetTo; InitCheck() tells whether it worked.
	BDirectory(const char* path);
	BDirectory(const entry_ref* ref);
	BDirectory(const BEntry* entry);
	virtual ~BDirectory();

	// Opens the directory at path (a link to a directory is followed). B_BAD_VALUE for NULL or
	// "", B_ENTRY_NOT_FOUND, B_NOT_A_DIRECTORY, B_PERMISSION_DENIED, other file system errors.
	status_t SetTo(const char* path);
	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	virtual void Unset();

	// The next entry of the walk; with traverse a link is followed to its target. At the end
	// B_ENTRY_NOT_FOUND (entry unset). B_NO_INIT when not open, B_BAD_VALUE for NULL, a read
	// error of the directory as a status code.
	status_t GetNextEntry(BEntry* entry, bool traverse = false);
	// The same walk, as refs.
	status_t GetNextRef(entry_ref* ref);

	// Starts the walk again. B_NO_INIT when not open.
	status_t Rewind();

	// The number of entries (without "." and ".."), or a negative status. Does not disturb the
	// walk.
	int32 CountEntries() const;

	// This directory itself as an entry. B_NO_INIT, B_BAD_VALUE for NULL.
	status_t GetEntry(BEntry* entry) const;

private:
	std::string fPath; // normalised absolute path of the directory
	void* fDir;		   // the walk's directory stream
};
