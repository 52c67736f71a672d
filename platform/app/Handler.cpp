/*
 * Links a handler to its looper through the atomic fLooper, which BLooper sets and clears, and
 * registers it under a token for its lifetime. Unhandled messages travel along the fNextHandler
 * chain. Locking reads fLooper before and after the wait, since membership may change meanwhile.
 */
#include <Handler.h>

#include <Looper.h>
#include <Message.h>

#include "TokenSpace.h"

BHandler::BHandler(const char* name) :
	fName(name != NULL ? name : ""),
	fHasName(name != NULL),
	fLooper(NULL),
	fNextHandler(NULL),
	fToken(BPrivate::TokenSpace::Add(this))
{
}

BHandler::~BHandler()
{
	// A looper removes its own token first thing in its destructor; for every other handler it
	// goes here, before the object is gone, so no messenger finds a half-destroyed handler.
	BPrivate::TokenSpace::Remove(fToken);
	fToken = BPrivate::kNoToken;
	BLooper* looper = fLooper.load();
	// A looper is its own handler; its BLooper part is already destroyed here, so RemoveHandler
	// must not run on it.
	if (looper != NULL && looper != this)
		looper->RemoveHandler(this);
}

void
BHandler::MessageReceived(BMessage* message)
{
	if (fNextHandler != NULL && fNextHandler != this)
		fNextHandler->MessageReceived(message);
}

BLooper*
BHandler::Looper() const
{
	return fLooper.load();
}

void
BHandler::SetName(const char* name)
{
	fName = name != NULL ? name : "";
	// Keeps "" apart from NULL: after SetName("") Name() returns an empty string, after
	// SetName(NULL) it returns NULL.
	fHasName = name != NULL;
}

const char*
BHandler::Name() const
{
	return fHasName ? fName.c_str() : NULL;
}

void
BHandler::SetNextHandler(BHandler* handler)
{
	if (handler == this)
		return;
	fNextHandler = handler;
}

BHandler*
BHandler::NextHandler() const
{
	return fNextHandler;
}

bool
BHandler::LockLooper()
{
	BLooper* looper = fLooper.load();
	if (looper == NULL || !looper->Lock())
		return false;
	if (fLooper.load() != looper) {
		// Releases the looper locked above, not the one fLooper names now.
		looper->Unlock();
		return false;
	}
	return true;
}

status_t
BHandler::LockLooperWithTimeout(bigtime_t timeout)
{
	BLooper* looper = fLooper.load();
	if (looper == NULL)
		return B_BAD_VALUE;
	status_t status = looper->LockWithTimeout(timeout);
	if (status != B_OK)
		return status;
	if (fLooper.load() != looper) {
		looper->Unlock();
		return B_MISMATCHED_VALUES;
	}
	return B_OK;
}

void
BHandler::UnlockLooper()
{
	// Reads fLooper afresh, so a handler removed while locked unlocks nothing here; the caller
	// must then unlock that looper itself.
	BLooper* looper = fLooper.load();
	if (looper != NULL)
		looper->Unlock();
}
