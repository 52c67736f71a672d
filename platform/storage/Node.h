#pragma once

// BNode: an open node (file, directory, link target) of the host file system, held by its
// descriptor. The descriptor is closed by Unset and by the destructor. Links are followed
// when the node is opened.

#include <StorageDefs.h>
#include <SupportDefs.h>

#include <sys/stat.h>

struct entry_ref;
class BEntry;

class BNode {
public:
	BNode();
	// See SetTo; InitCheck() tells whether it worked.
	BNode(const char* path);
	BNode(const entry_ref* ref);
	BNode(const BEntry* entry);
	virtual ~BNode();

	// Opens the node at path for reading its attributes. B_BAD_VALUE for NULL or "",
	// B_ENTRY_NOT_FOUND, B_PERMISSION_DENIED and other file system errors as status codes.
	status_t SetTo(const char* path);
	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	virtual void Unset();

	// B_OK, or the error of the last SetTo (B_NO_INIT before any).
	status_t InitCheck() const;

	// B_NO_INIT when not open, B_BAD_VALUE for NULL, errors of fstat as status codes.
	status_t GetStat(struct stat* st) const;

protected:
	// Takes over an open descriptor (closing the old one) and records the status.
	void _SetDescriptor(int fd, status_t status);
	int fFd;
	status_t fCStatus;

private:
	BNode(const BNode&) = delete;
	BNode& operator=(const BNode&) = delete;
};
