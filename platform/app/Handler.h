#pragma once

// BHandler: an object that receives messages in a looper's thread.
//
// A handler belongs to at most one looper (AddHandler); messages posted for it are dispatched
// to its MessageReceived while that looper is locked. Every handler has a token in the kit's
// token space, so messengers can tell whether it still exists and still belongs to the looper
// they name.
//
// Lock rules: a handler that belongs to a looper is changed (added, removed, renamed, its next
// handler set) and destroyed only with that looper locked. Looper() may be read from any
// thread.

#include <SupportDefs.h>

#include <atomic>
#include <string>

class BLooper;
class BMessage;

class BHandler {
public:
	BHandler(const char* name = NULL);
	// Leaves its looper (RemoveHandler) if it still belongs to one; the looper must be locked.
	virtual ~BHandler();

	// Default: hands the message to the next handler if there is one; otherwise the message
	// is not understood and nothing happens.
	virtual void MessageReceived(BMessage* message);

	// The looper the handler belongs to, or NULL.
	BLooper* Looper() const;

	// NULL clears the name.
	void SetName(const char* name);
	// NULL when the handler has no name.
	const char* Name() const;

	// The handler that MessageReceived passes unknown messages to; NULL for none. A handler
	// cannot be its own next handler (ignored).
	virtual void SetNextHandler(BHandler* handler);
	BHandler* NextHandler() const;

	// Locks the handler's looper; false when the handler belongs to no looper, or left it
	// while the caller waited. The looper must not be destroyed while this waits.
	bool LockLooper();
	// As LockLooper, waiting at most timeout microseconds: B_OK, B_TIMED_OUT, or B_BAD_VALUE
	// when the handler belongs to no looper (B_MISMATCHED_VALUES if it left meanwhile).
	status_t LockLooperWithTimeout(bigtime_t timeout);
	// Unlocks the looper that LockLooper locked; nothing when the handler has no looper.
	void UnlockLooper();

private:
	friend class BLooper;
	friend class BMessenger;
	friend class BMessage;

	BHandler(const BHandler&) = delete;
	BHandler& operator=(const BHandler&) = delete;

	std::string fName;
	bool fHasName;
	std::atomic<BLooper*> fLooper;
	BHandler* fNextHandler;
	int32 fToken;
};
