#pragma once

// BMessenger: an address of a handler in a looper, safe to keep and to use from any thread.
//
// A messenger holds the tokens of its looper and handler (or "the looper's preferred handler"),
// not pointers. Each use looks the tokens up in the kit's token space, so a messenger whose
// target was destroyed is merely invalid: sending through it fails with B_BAD_PORT_ID and never
// touches freed memory. Sending queues a copy of the message and never waits for the target's
// lock.

#include <OS.h>
#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

class BMessenger {
public:
	// An invalid messenger.
	BMessenger();
	// Aims at handler (which must belong to a looper) or, with handler NULL, at looper's
	// preferred handler. *result (if given): B_OK; B_BAD_VALUE when both are NULL;
	// B_BAD_HANDLER for a handler without a looper; B_MISMATCHED_VALUES when handler belongs
	// to another looper than the one given. On failure the messenger is invalid.
	BMessenger(const BHandler* handler, const BLooper* looper = NULL, status_t* result = NULL);
	BMessenger(const BMessenger& other);
	BMessenger& operator=(const BMessenger& other);
	~BMessenger();

	// Always true: every looper is in this process.
	bool IsTargetLocal() const;
	// The target handler (NULL when it is the preferred handler) and, in *looper, its looper;
	// both NULL when the target is gone. The pointers are only as good as the caller's
	// knowledge that the target lives on.
	BHandler* Target(BLooper** looper) const;
	// Locks the target looper; false when it is gone. The looper must not be deleted while
	// this waits.
	bool LockTarget() const;
	// B_OK, B_TIMED_OUT, or B_BAD_PORT_ID when the target is gone.
	status_t LockTargetWithTimeout(bigtime_t timeout) const;

	// Queues a copy of the message (or a new one with the command) for the target. B_OK;
	// B_BAD_VALUE for a NULL message; B_BAD_PORT_ID when the target looper is gone or
	// quitting; B_BAD_HANDLER when the target handler is gone or left its looper;
	// B_NO_MEMORY. The timeout is accepted for compatibility; posting never blocks.
	status_t SendMessage(uint32 command, BHandler* replyTo = NULL) const;
	status_t SendMessage(BMessage* message, BHandler* replyTo = NULL,
		bigtime_t timeout = B_INFINITE_TIMEOUT) const;
	status_t SendMessage(BMessage* message, BMessenger replyTo,
		bigtime_t timeout = B_INFINITE_TIMEOUT) const;

	// true while the target looper exists (and the target handler, if one was named, exists
	// and still belongs to it).
	bool IsValid() const;

	bool operator==(const BMessenger& other) const;
	bool operator!=(const BMessenger& other) const { return !(*this == other); }
	bool operator<(const BMessenger& other) const;

private:
	friend class BMessage;
	friend class BLooper;

	BMessenger(int32 handlerToken, int32 looperToken);
	status_t _Send(const BMessage* message, uint32 command, int32 replyHandlerToken,
		int32 replyLooperToken) const;

	// fHandlerToken is kPreferredToken for "the looper's preferred handler".
	int32 fHandlerToken;
	int32 fLooperToken;
};

// The application's messenger; invalid while there is no BApplication.
#define be_app_messenger (BPrivate::ApplicationMessenger())

namespace BPrivate {
BMessenger ApplicationMessenger();
}
