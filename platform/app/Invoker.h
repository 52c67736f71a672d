#pragma once

// BInvoker: a template message and a target; Invoke() sends a message there.
//
// The target is kept as a BMessenger, so Invoke() may be called from any thread (the engine's
// worker does) and never waits for the target's lock; it fails cleanly when the target is gone.
// The invoker owns its template message and deletes it when it is replaced or the invoker is
// destroyed. The template and target are changed by one thread while nobody invokes.

#include <Messenger.h>
#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

class BInvoker {
public:
	// No message, no target.
	BInvoker();
	// Takes ownership of message (may be NULL). Target as in SetTarget.
	BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = NULL);
	BInvoker(BMessage* message, BMessenger target);
	// Deletes the template message.
	virtual ~BInvoker();

	// Deletes the old template (unless it is the same) and takes ownership of the new one,
	// which may be NULL. B_OK.
	virtual status_t SetMessage(BMessage* message);
	BMessage* Message() const;
	// The template's what code, 0 without a template.
	uint32 Command() const;

	// The target: handler (which must belong to a looper), or with handler NULL the preferred
	// handler of looper; both NULL clears the target (B_OK). Failures as in BMessenger's
	// constructor; the target is then cleared.
	virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = NULL);
	virtual status_t SetTarget(BMessenger messenger);
	bool IsTargetLocal() const;
	BHandler* Target(BLooper** looper = NULL) const;
	BMessenger Messenger() const;

	// Replies to invoked messages go to this handler (NULL: to be_app).
	virtual status_t SetHandlerForReply(BHandler* handler);
	BHandler* HandlerForReply() const;

	// Sends message (the caller keeps it), or without one a copy of the template. B_BAD_VALUE
	// when there is neither; otherwise the result of BMessenger::SendMessage (B_BAD_PORT_ID
	// without a valid target).
	virtual status_t Invoke(BMessage* message = NULL);

private:
	BInvoker(const BInvoker&) = delete;
	BInvoker& operator=(const BInvoker&) = delete;

	BMessage* fMessage;
	BMessenger fMessenger;
	BHandler* fReplyTo;
};
