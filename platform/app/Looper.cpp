#include <Looper.h>

#include <Message.h>

#include "ApplicationPrivate.h"
#include "TokenSpace.h"

#include <new>

using BPrivate::kNoToken;
using BPrivate::kPreferredToken;
using BPrivate::TokenSpace;

namespace BPrivate {

struct LooperLock {
	explicit LooperLock(const char* name) : locker(name) {}
	BLocker locker;
	// Set, with the locker held, when the looper is being deleted.
	std::atomic<bool> dead{false};
	// Threads inside Lock()/LockWithTimeout() (for the tests).
	std::atomic<int32> waiters{0};
};

} // namespace BPrivate

namespace {

std::shared_ptr<BPrivate::LooperLock>
make_lock(const char* name)
{
	return std::make_shared<BPrivate::LooperLock>(name != NULL ? name : "looper");
}

} // namespace

BLooper::BLooper(const char* name, int32 priority, int32) :
	BHandler(name),
	fLockState(make_lock(name)),
	fLock(fLockState->locker),
	fQuitting(false),
	fInReadyList(false),
	fCurrentMessage(NULL),
	fDispatchDepth(0),
	fPreferredHandler(NULL),
	fBound(false),
	fPriority(priority),
	fThread(-1),
	fRunCalled(false)
{
	_InitData(name, false);
	// Locked by its maker until Run().
	fLock.Lock();
}

BLooper::BLooper(const char* name, BPrivate::bind_to_application_t) :
	BHandler(name),
	fLockState(make_lock(name)),
	fLock(fLockState->locker),
	fQuitting(false),
	fInReadyList(false),
	fCurrentMessage(NULL),
	fDispatchDepth(0),
	fPreferredHandler(NULL),
	fBound(true),
	fPriority(B_NORMAL_PRIORITY),
	fThread(find_thread(NULL)),
	fRunCalled(true)
{
	_InitData(name, true);
}

void
BLooper::_InitData(const char*, bool)
{
	fLooper.store(this);
	fHandlers.push_back(this);
	TokenSpace::AddLooper(this);
}

BLooper::~BLooper()
{
	// Deleted with its lock held, so no other thread is inside a dispatch or holds it; those
	// that wait for it wake after the destructor and see it dead.
	std::shared_ptr<BPrivate::LooperLock> state = fLockState;
	state->locker.Lock();
	state->dead = true;

	// From here on no messenger finds the looper; one that is posting right now has finished,
	// since it posts with the token-space lock held.
	TokenSpace::RemoveLooper(this);
	TokenSpace::Remove(fToken);
	fToken = kNoToken;
	if (fBound)
		BPrivate::LooperAccess::Forget(this);

	for (BHandler* handler : fHandlers) {
		if (handler != this)
			handler->fLooper.store(NULL);
	}
	fHandlers.clear();

	std::deque<BMessage*> queued;
	{
		std::lock_guard<std::mutex> guard(fQueueLock);
		fQuitting = true;
		queued.swap(fQueue);
	}
	for (BMessage* message : queued)
		delete message;
	for (BMessage* message : fBatch)
		delete message;
	fBatch.clear();

	const int32 count = state->locker.CountLocks();
	for (int32 i = 0; i < count; i++)
		state->locker.Unlock();
}

// --- Posting

status_t
BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo)
{
	return _Post(NULL, command, handler, replyTo);
}

status_t
BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo)
{
	if (message == NULL)
		return B_BAD_VALUE;
	return _Post(message, 0, handler, replyTo);
}

status_t
BLooper::_Post(const BMessage* message, uint32 command, BHandler* handler, BHandler* replyTo)
{
	if (handler != NULL && handler->Looper() != this)
		return B_MISMATCHED_VALUES;

	BMessage* copy;
	try {
		copy = message != NULL ? new BMessage(*message) : new BMessage(command);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	if (handler == NULL) {
		copy->fPreferredTarget = true;
		copy->fTargetToken = kPreferredToken;
	} else {
		copy->fTargetToken = handler->fToken;
	}
	if (replyTo != NULL) {
		BLooper* replyLooper = replyTo->Looper();
		if (replyLooper != NULL) {
			copy->fReplyHandlerToken = replyTo->fToken;
			copy->fReplyLooperToken = replyLooper->fToken;
		}
	}
	return _Queue(copy);
}

status_t
BLooper::_Queue(BMessage* message)
{
	bool wasEmpty;
	// Read under the queue lock: once it is released the looper may quit and be deleted.
	bool bound;
	{
		std::lock_guard<std::mutex> guard(fQueueLock);
		bound = fBound;
		if (fQuitting.load()) {
			delete message;
			return B_BAD_PORT_ID;
		}
		wasEmpty = fQueue.empty();
		message->fPostOrder = BPrivate::NextPostOrder();
		try {
			fQueue.push_back(message);
		} catch (const std::bad_alloc&) {
			delete message;
			return B_NO_MEMORY;
		}
		if (!fBound && wasEmpty)
			fQueueCondition.notify_one();
	}
	// A looper on the ready list stays there until its queue is swapped out, so only the post
	// that finds the queue empty needs to wake the application loop.
	if (bound && wasEmpty)
		BPrivate::LooperAccess::MakeReady(this);
	return B_OK;
}

int32
BLooper::CountQueuedMessages() const
{
	std::lock_guard<std::mutex> guard(fQueueLock);
	return static_cast<int32>(fQueue.size());
}

// --- Delivery

BHandler*
BLooper::_ResolveTarget(const BMessage* message)
{
	if (message->fPreferredTarget)
		return fPreferredHandler != NULL ? fPreferredHandler : this;
	if (message->fTargetToken == fToken)
		return this;
	BHandler* handler;
	{
		std::lock_guard<std::mutex> guard(TokenSpace::Mutex());
		handler = TokenSpace::FindLocked(message->fTargetToken);
	}
	// A handler that left the looper (or died) after the post gets nothing.
	if (handler == NULL || handler->Looper() != this)
		return NULL;
	return handler;
}

bool
BLooper::_DrainBatch()
{
	// A nested call (a handler that runs a nested event loop) carries on with the batch of the
	// outer call, so the order of delivery is kept.
	if (fBatch.empty()) {
		std::lock_guard<std::mutex> guard(fQueueLock);
		fBatch.swap(fQueue);
	}

	fDispatchDepth++;
	while (!fBatch.empty() && !fQuitting.load()) {
		BMessage* message = fBatch.front();
		fBatch.pop_front();
		fLock.Lock();
		// Quit() may have come from another thread while this one waited for the lock.
		if (fQuitting.load()) {
			fLock.Unlock();
			delete message;
			break;
		}
		message->fWasDelivered = true;
		BHandler* handler = _ResolveTarget(message);
		BMessage* outer = fCurrentMessage;
		fCurrentMessage = message;
		if (handler != NULL)
			DispatchMessage(message, handler);
		// NULL when the handler detached it.
		BMessage* done = fCurrentMessage;
		fCurrentMessage = outer;
		delete done;
		if (fQuitting.load() && fDispatchDepth == 1) {
			// Quit during this dispatch: deleted with the lock still held, so no thread that
			// waits for the lock gets it from a looper that is about to go.
			fDispatchDepth--;
			_DeleteSelf();
			return false;
		}
		fLock.Unlock();
	}
	fDispatchDepth--;

	if (fQuitting.load()) {
		if (fDispatchDepth == 0) {
			_DeleteSelf();
			return false;
		}
		return true;
	}

	if (fBound) {
		// Messages that arrived while a nested call kept the batch from being swapped would
		// otherwise wait for the next post.
		bool pending;
		{
			std::lock_guard<std::mutex> guard(fQueueLock);
			pending = !fQueue.empty();
		}
		if (pending)
			BPrivate::LooperAccess::MakeReady(this);
	}
	return true;
}

void
BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message == NULL || handler == NULL)
		return;
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}

void
BLooper::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}

BMessage*
BLooper::CurrentMessage() const
{
	return fCurrentMessage;
}

BMessage*
BLooper::DetachCurrentMessage()
{
	BMessage* message = fCurrentMessage;
	fCurrentMessage = NULL;
	return message;
}

// --- Handlers

void
BLooper::AddHandler(BHandler* handler)
{
	if (handler == NULL || handler->Looper() != NULL)
		return;
	try {
		fHandlers.push_back(handler);
	} catch (const std::bad_alloc&) {
		return;
	}
	handler->fLooper.store(this);
}

bool
BLooper::RemoveHandler(BHandler* handler)
{
	if (handler == NULL || handler == this || handler->Looper() != this)
		return false;
	for (auto it = fHandlers.begin(); it != fHandlers.end(); ++it) {
		if (*it == handler) {
			fHandlers.erase(it);
			break;
		}
	}
	handler->fLooper.store(NULL);
	if (fPreferredHandler == handler)
		fPreferredHandler = NULL;
	return true;
}

int32
BLooper::CountHandlers() const
{
	return static_cast<int32>(fHandlers.size());
}

BHandler*
BLooper::HandlerAt(int32 index) const
{
	if (index < 0 || static_cast<size_t>(index) >= fHandlers.size())
		return NULL;
	return fHandlers[index];
}

int32
BLooper::IndexOf(BHandler* handler) const
{
	for (size_t i = 0; i < fHandlers.size(); i++) {
		if (fHandlers[i] == handler)
			return static_cast<int32>(i);
	}
	return -1;
}

BHandler*
BLooper::PreferredHandler() const
{
	return fPreferredHandler;
}

void
BLooper::SetPreferredHandler(BHandler* handler)
{
	if (handler != NULL && handler->Looper() != this)
		return;
	fPreferredHandler = handler;
}

// --- Life cycle

thread_id
BLooper::Run()
{
	if (fBound)
		return Thread();
	if (fRunCalled)
		return B_ALREADY_RUNNING;
	const char* name = Name();
	thread_id thread = spawn_thread(_LoopThread, name != NULL ? name : "looper", fPriority, this);
	if (thread < 0)
		return thread;
	fRunCalled = true;
	fThread.store(thread);
	// The maker's lock goes to the loop.
	if (fLock.IsLocked())
		fLock.Unlock();
	status_t status = resume_thread(thread);
	if (status != B_OK)
		return status;
	return thread;
}

status_t
BLooper::_LoopThread(void* looper)
{
	static_cast<BLooper*>(looper)->_Loop();
	return B_OK;
}

void
BLooper::_Loop()
{
	for (;;) {
		{
			std::unique_lock<std::mutex> guard(fQueueLock);
			fQueueCondition.wait(guard, [this] { return !fQueue.empty() || fQuitting.load(); });
		}
		// Deletes the looper when it quits.
		if (!_DrainBatch())
			return;
	}
}

void
BLooper::Quit()
{
	const thread_id self = find_thread(NULL);

	if (!fBound && !fRunCalled) {
		// Never ran: nobody else dispatches, so it goes now.
		_DeleteSelf();
		return;
	}

	const thread_id thread = Thread();
	if (self == thread) {
		// On the dispatching thread (a handler, or between dispatches): the loop deletes the
		// looper once the current dispatch returns; outside any dispatch it goes at once.
		fQuitting = true;
		if (fDispatchDepth == 0)
			_DeleteSelf();
		return;
	}

	// Another thread. Holding the lock keeps the dispatching thread from deleting the looper
	// before this call is done with it; it deletes it once the lock is released.
	if (!fLock.IsLocked())
		fLock.Lock();
	bool already;
	{
		std::lock_guard<std::mutex> guard(fQueueLock);
		already = fQuitting.load();
		fQuitting = true;
		if (!fBound && !already)
			fQueueCondition.notify_one();
	}
	if (already) {
		_UnlockFully();
		return;
	}
	if (fBound) {
		// The application thread deletes it when its loop comes round.
		BPrivate::LooperAccess::MakeReady(this);
		_UnlockFully();
		return;
	}
	_UnlockFully();
	status_t result;
	wait_for_thread(thread, &result);
}

void
BLooper::_UnlockFully()
{
	// The last Unlock may let the dispatching thread delete the looper: count first, and touch
	// nothing of it after the final one.
	std::shared_ptr<BPrivate::LooperLock> state = fLockState;
	const int32 count = state->locker.IsLocked() ? state->locker.CountLocks() : 0;
	for (int32 i = 0; i < count; i++)
		state->locker.Unlock();
}

void
BLooper::_DeleteSelf()
{
	fLock.Lock();
	// Messengers and Lock() stop finding the looper before any destructor of it runs.
	fLockState->dead = true;
	TokenSpace::RemoveLooper(this);
	TokenSpace::Remove(fToken);
	fToken = kNoToken;
	delete this;
}

bool
BLooper::QuitRequested()
{
	return true;
}

// --- Locking

bool
BLooper::Lock()
{
	std::shared_ptr<BPrivate::LooperLock> state;
	{
		std::lock_guard<std::mutex> guard(TokenSpace::Mutex());
		if (!TokenSpace::IsLooperLocked(this))
			return false;
		state = fLockState;
	}
	state->waiters++;
	const bool locked = state->locker.Lock();
	state->waiters--;
	if (!locked)
		return false;
	if (state->dead.load()) {
		state->locker.Unlock();
		return false;
	}
	return true;
}

status_t
BLooper::LockWithTimeout(bigtime_t timeout)
{
	std::shared_ptr<BPrivate::LooperLock> state;
	{
		std::lock_guard<std::mutex> guard(TokenSpace::Mutex());
		if (!TokenSpace::IsLooperLocked(this))
			return B_BAD_VALUE;
		state = fLockState;
	}
	state->waiters++;
	status_t status = state->locker.LockWithTimeout(timeout);
	state->waiters--;
	if (status != B_OK)
		return status;
	if (state->dead.load()) {
		state->locker.Unlock();
		return B_BAD_VALUE;
	}
	return B_OK;
}

void
BLooper::Unlock()
{
	fLock.Unlock();
}

bool
BLooper::IsLocked() const
{
	return fLock.IsLocked();
}

thread_id
BLooper::LockingThread() const
{
	return fLock.LockingThread();
}

int32
BLooper::CountLocks() const
{
	return fLock.CountLocks();
}

thread_id
BLooper::Thread() const
{
	if (fBound) {
		thread_id application = BPrivate::app_state().thread.load();
		return application >= 0 ? application : fThread.load();
	}
	return fThread.load();
}

namespace BPrivate {

int32
CountLockWaitersForTesting(const BLooper* looper)
{
	return looper != NULL ? looper->fLockState->waiters.load() : 0;
}

} // namespace BPrivate
