/*
 * Turns a pair of tokens into a live looper and handler at each use. Construction only records
 * tokens; Target, IsValid and _Send pass them to resolve_locked under the token-space mutex, so a
 * destroyed target shows up as a status. The SendMessage overloads reduce their reply argument to
 * two tokens and meet in _Send, which copies the message, stamps the copy with target and reply
 * tokens and queues it.
 */
#include <Messenger.h>

#include <Application.h>
#include <Handler.h>
#include <Looper.h>
#include <Message.h>

#include "TokenSpace.h"

#include <new>

using BPrivate::kNoToken;
using BPrivate::kPreferredToken;
using BPrivate::TokenSpace;

namespace {

// With the token-space lock held: the looper (and handler) the tokens name, or a status.
status_t
resolve_locked(int32 handlerToken, int32 looperToken, BLooper** looper, BHandler** handler)
{
	// A looper token is only ever taken from a BLooper, so the handler found under it is one.
	BHandler* found = looperToken >= 0 ? TokenSpace::FindLocked(looperToken) : NULL;
	if (found == NULL)
		return B_BAD_PORT_ID;
	*looper = static_cast<BLooper*>(found);
	*handler = NULL;
	// Success with *handler left NULL: callers must take this as the looper's preferred handler,
	// not as a failed lookup.
	if (handlerToken == kPreferredToken)
		return B_OK;
	BHandler* target = TokenSpace::FindLocked(handlerToken);
	// A handler that was moved to another looper still has its token, so the owner is compared as
	// well. *looper is already set when this fails.
	if (target == NULL || target->Looper() != *looper)
		return B_BAD_HANDLER;
	*handler = target;
	return B_OK;
}

} // namespace

BMessenger::BMessenger() : fHandlerToken(kNoToken), fLooperToken(kNoToken)
{
}

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result) :
	fHandlerToken(kNoToken),
	fLooperToken(kNoToken)
{
	status_t status = B_OK;
	if (handler != NULL) {
		BLooper* owner = handler->Looper();
		if (owner == NULL)
			status = B_BAD_HANDLER;
		else if (looper != NULL && looper != owner)
			status = B_MISMATCHED_VALUES;
		else {
			// Both tokens are stored only once every check has passed; on the error paths they
			// stay kNoToken, which makes the messenger invalid.
			fHandlerToken = handler->fToken;
			fLooperToken = owner->fToken;
		}
	} else if (looper != NULL) {
		fHandlerToken = kPreferredToken;
		fLooperToken = looper->fToken;
	} else {
		status = B_BAD_VALUE;
	}
	if (result != NULL)
		*result = status;
}

BMessenger::BMessenger(int32 handlerToken, int32 looperToken) :
	fHandlerToken(handlerToken),
	fLooperToken(looperToken)
{
}

BMessenger::BMessenger(const BMessenger& other) = default;
BMessenger& BMessenger::operator=(const BMessenger& other) = default;

BMessenger::~BMessenger()
{
}

bool
BMessenger::IsTargetLocal() const
{
	return true;
}

BHandler*
BMessenger::Target(BLooper** looper) const
{
	BLooper* foundLooper = NULL;
	BHandler* foundHandler = NULL;
	{
		std::lock_guard<std::mutex> guard(TokenSpace::Mutex());
		// resolve_locked may have set the looper before it failed on the handler, so both are
		// cleared to keep a half-resolved target from the caller.
		if (resolve_locked(fHandlerToken, fLooperToken, &foundLooper, &foundHandler) != B_OK) {
			foundLooper = NULL;
			foundHandler = NULL;
		}
	}
	if (looper != NULL)
		*looper = foundLooper;
	return foundHandler;
}

bool
BMessenger::LockTarget() const
{
	BLooper* looper = NULL;
	// Target has released the token-space mutex by the time Lock is called, so waiting for the
	// looper here does not hold up other token lookups.
	Target(&looper);
	return looper != NULL && looper->Lock();
}

status_t
BMessenger::LockTargetWithTimeout(bigtime_t timeout) const
{
	BLooper* looper = NULL;
	Target(&looper);
	if (looper == NULL)
		return B_BAD_PORT_ID;
	return looper->LockWithTimeout(timeout);
}

status_t
BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
	BLooper* replyLooper = replyTo != NULL ? replyTo->Looper() : NULL;
	// A reply handler that belongs to no looper is not an error: the message goes out without a
	// reply address.
	if (replyLooper == NULL)
		return _Send(NULL, command, kNoToken, kNoToken);
	return _Send(NULL, command, replyTo->fToken, replyLooper->fToken);
}

status_t
BMessenger::SendMessage(BMessage* message, BHandler* replyTo, bigtime_t) const
{
	if (message == NULL)
		return B_BAD_VALUE;
	BLooper* replyLooper = replyTo != NULL ? replyTo->Looper() : NULL;
	if (replyLooper == NULL)
		return _Send(message, 0, kNoToken, kNoToken);
	return _Send(message, 0, replyTo->fToken, replyLooper->fToken);
}

status_t
BMessenger::SendMessage(BMessage* message, BMessenger replyTo, bigtime_t) const
{
	if (message == NULL)
		return B_BAD_VALUE;
	return _Send(message, 0, replyTo.fHandlerToken, replyTo.fLooperToken);
}

status_t
BMessenger::_Send(const BMessage* message, uint32 command, int32 replyHandlerToken,
	int32 replyLooperToken) const
{
	// Spares the copy for a messenger that never had a target; one whose target has gone since is
	// caught by resolve_locked below.
	if (fLooperToken < 0)
		return B_BAD_PORT_ID;

	// The copy is made before the lock is taken, so the lock is held only to find the target
	// and queue the message.
	BMessage* copy;
	try {
		copy = message != NULL ? new BMessage(*message) : new BMessage(command);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	copy->fPreferredTarget = fHandlerToken == kPreferredToken;
	copy->fTargetToken = fHandlerToken;
	// An invalid reply messenger has looper token -1, so the copy keeps the reply tokens its
	// constructor gave it.
	if (replyLooperToken >= 0) {
		copy->fReplyHandlerToken = replyHandlerToken;
		copy->fReplyLooperToken = replyLooperToken;
	}

	std::lock_guard<std::mutex> guard(TokenSpace::Mutex());
	BLooper* looper;
	BHandler* handler;
	status_t status = resolve_locked(fHandlerToken, fLooperToken, &looper, &handler);
	if (status != B_OK) {
		// The copy has not been handed to a looper yet, so it must be freed here.
		delete copy;
		return status;
	}
	// Queueing never waits for the looper's lock; the looper cannot go away meanwhile, since
	// its destructor first removes its token under the lock held here.
	return looper->_Queue(copy);
}

bool
BMessenger::IsValid() const
{
	std::lock_guard<std::mutex> guard(TokenSpace::Mutex());
	BLooper* looper;
	BHandler* handler;
	return resolve_locked(fHandlerToken, fLooperToken, &looper, &handler) == B_OK;
}

bool
BMessenger::operator==(const BMessenger& other) const
{
	// Compares tokens only, without a lookup, so the result does not change when the target dies.
	// A messenger for the preferred handler differs from one that names the same handler directly.
	return fHandlerToken == other.fHandlerToken && fLooperToken == other.fLooperToken;
}

bool
BMessenger::operator<(const BMessenger& other) const
{
	// Orders by looper first, then by handler: looper 3 with handler 9 comes before looper 4 with
	// handler 1. It uses the same two tokens as operator==, so the two agree.
	if (fLooperToken != other.fLooperToken)
		return fLooperToken < other.fLooperToken;
	return fHandlerToken < other.fHandlerToken;
}

namespace BPrivate {

BMessenger
ApplicationMessenger()
{
	if (be_app == NULL)
		return BMessenger();
	return BMessenger(NULL, be_app);
}

} // namespace BPrivate
