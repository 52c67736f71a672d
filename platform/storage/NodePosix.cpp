/*
 * Holds one descriptor and the status of the last attempt to open it. The ref and entry forms of
 * SetTo turn their argument into a path and hand it to the path form; descriptor changes go
 * through _SetDescriptor, which closes the old one. SetTo calls Unset before anything else and
 * records its error afterwards, because Unset resets the status to B_NO_INIT.
 */
#include <Node.h>

#include <Entry.h>
#include <Path.h>

#include "StoragePrivate.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

BNode::BNode() : fFd(-1), fCStatus(B_NO_INIT)
{
}


BNode::BNode(const char* path) : fFd(-1), fCStatus(B_NO_INIT)
{
	SetTo(path);
}


BNode::BNode(const entry_ref* ref) : fFd(-1), fCStatus(B_NO_INIT)
{
	SetTo(ref);
}


BNode::BNode(const BEntry* entry) : fFd(-1), fCStatus(B_NO_INIT)
{
	SetTo(entry);
}


BNode::~BNode()
{
	// Qualified, because virtual calls no longer reach a derived class here; such a class must
	// clean up its own part in its own destructor.
	BNode::Unset();
}


status_t
BNode::SetTo(const char* path)
{
	Unset();
	if (path == NULL || path[0] == '\0')
		return fCStatus = B_BAD_VALUE;
	// O_PATH: reading a node's attributes must not open the device or FIFO behind it.
	int fd = open(path, O_PATH | O_CLOEXEC);
	if (fd < 0)
		return fCStatus = status_from_errno(errno);
	_SetDescriptor(fd, B_OK);
	return B_OK;
}


status_t
BNode::SetTo(const entry_ref* ref)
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
BNode::SetTo(const BEntry* entry)
{
	Unset();
	if (entry == NULL)
		return fCStatus = B_BAD_VALUE;
	BPath path(entry);
	if (path.InitCheck() != B_OK)
		return fCStatus = path.InitCheck();
	return SetTo(path.Path());
}


void
BNode::Unset()
{
	_SetDescriptor(-1, B_NO_INIT);
}


status_t
BNode::InitCheck() const
{
	return fCStatus;
}


status_t
BNode::GetStat(struct stat* st) const
{
	if (st == NULL)
		return B_BAD_VALUE;
	if (fFd < 0)
		return B_NO_INIT;
	if (fstat(fFd, st) != 0)
		return status_from_errno(errno);
	return B_OK;
}


void
BNode::_SetDescriptor(int fd, status_t status)
{
	// fd must not be the descriptor already held, which would be closed here and then kept.
	if (fFd >= 0)
		BPrivate::CloseDescriptor(fFd);
	fFd = fd;
	fCStatus = status;
}
