// Threads and time over POSIX threads.
//
// Every thread this process knows has an entry in one registry: id -> pthread, name, priority,
// state. Ids are small positive integers handed out in order and never reused, so a stale id can
// only ever mean "gone". A thread from spawn_thread() starts in Trampoline(), which waits on the
// registry's condition until resume_thread() (or a kill) opens its gate. Threads not made here
// (main, Qt's, a test's std::thread) get an entry the first time they ask find_thread(NULL); a
// thread-local holder removes it when such a thread ends.
//
// Ending: a spawned thread is joinable. Whoever wants it to be gone (kill_thread,
// wait_for_thread) claims the join under the registry lock, joins without the lock, then
// removes the entry and wakes everyone else who waits for the same thread. A thread that ends
// while nobody has claimed it detaches itself and leaves its result in a small table of recently
// ended threads, so a later wait_for_thread still gets it and no pthread is left unreaped.
//
// kill_thread is pthread_cancel + join. Cancellation is deferred: the victim leaves at its next
// cancellation point (read, poll, snooze, a BLocker wait, the gate) by unwinding its stack, so
// the C++ destructors on it run. Because the killer joins, nothing of the victim runs once
// kill_thread returns.
//
// Lock rules: sLock (the registry mutex) guards every field of every Thread and both tables. It
// is held only for short bookkeeping, never across a join or a user function. No call made with
// it held is a cancellation point, except the gate wait in Trampoline(), whose RAII guard
// releases it when the thread is cancelled there.

#include <OS.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include <pthread.h>

#include "ThreadSanitizerPrivate.h"

namespace {

// ThreadSanitizer stops watching a thread's interceptors once that thread was cancelled inside
// some of its wrapped blocking calls (poll), so the unwinding thread's mutex operations would go
// unseen and produce false reports. Telling it about each handover directly keeps the
// happens-before edges of the registry lock visible in every case.
inline void
Acquired(void* lock)
{
#ifdef KV_TSAN
	__tsan_acquire(lock);
#else
	(void)lock;
#endif
}

inline void
Releasing(void* lock)
{
#ifdef KV_TSAN
	__tsan_release(lock);
#else
	(void)lock;
#endif
}

enum class ThreadState { kSuspended, kRunning, kEnded };

struct Thread {
	thread_id id = 0;
	pthread_t handle{};
	std::string name;
	int32 priority = B_NORMAL_PRIORITY;
	thread_func func = nullptr;
	void* data = nullptr;

	ThreadState state = ThreadState::kSuspended;
	// Not made by spawn_thread: never joined, never cancelled by kill_thread.
	bool foreign = false;
	// kill_thread came: a suspended thread leaves without running func.
	bool killRequested = false;
	// pthread_cancel has been sent (it is sent once).
	bool cancelSent = false;
	// Some thread is joining; only it calls pthread_join.
	bool joinClaimed = false;
	// Joined (or detached) and out of the registry: the outcome below is final.
	bool gone = false;

	bool killed = false;
	status_t exitValue = B_OK;
};

struct Outcome {
	bool killed;
	status_t exitValue;
};

// How many ended threads keep their result for a late wait_for_thread.
constexpr size_t kMaxOutcomes = 1024;

// Created once and never destroyed: threads may still use it while the process exits.
struct Registry {
	pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
	// Broadcast on every change of a thread's state, claim or removal.
	pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
	thread_id nextId = 1;
	std::map<thread_id, std::shared_ptr<Thread>> threads;
	std::map<thread_id, Outcome> outcomes;
};

Registry&
TheRegistry()
{
	static Registry* registry = new Registry;
	return *registry;
}

// Holds the registry lock; unlocks on every exit, including a cancellation's unwinding.
class RegistryLock {
public:
	RegistryLock() : fRegistry(TheRegistry()) { Relock(); }
	~RegistryLock() { Unlock(); }
	RegistryLock(const RegistryLock&) = delete;
	RegistryLock& operator=(const RegistryLock&) = delete;

	Registry* operator->() { return &fRegistry; }
	// A cancellation point; when cancelled here the lock is taken again before unwinding.
	void Wait()
	{
		Releasing(&fRegistry.lock);
		pthread_cond_wait(&fRegistry.changed, &fRegistry.lock);
		Acquired(&fRegistry.lock);
	}
	void Unlock()
	{
		Releasing(&fRegistry.lock);
		pthread_mutex_unlock(&fRegistry.lock);
	}
	void Relock()
	{
		pthread_mutex_lock(&fRegistry.lock);
		Acquired(&fRegistry.lock);
	}

private:
	Registry& fRegistry;
};

// The calling thread's entry; null until it is registered.
thread_local Thread* sCurrent = nullptr;

// Removes a foreign thread's entry when that thread ends.
struct ForeignHolder {
	std::shared_ptr<Thread> thread;
	~ForeignHolder()
	{
		if (!thread)
			return;
		RegistryLock registry;
		thread->state = ThreadState::kEnded;
		thread->gone = true;
		registry->threads.erase(thread->id);
		sCurrent = nullptr;
		pthread_cond_broadcast(&registry->changed);
	}
};
thread_local ForeignHolder sForeign;

void
RememberOutcome(Registry* registry, const Thread& thread)
{
	registry->outcomes[thread.id] = Outcome{thread.killed, thread.exitValue};
	while (registry->outcomes.size() > kMaxOutcomes)
		registry->outcomes.erase(registry->outcomes.begin());
}

// Marks the thread ended when Trampoline() leaves, by return or by cancellation.
class EndGuard {
public:
	explicit EndGuard(Thread* thread) : fThread(thread) {}
	EndGuard(const EndGuard&) = delete;
	EndGuard& operator=(const EndGuard&) = delete;
	void Returned(status_t value)
	{
		fReturned = true;
		fValue = value;
	}

	~EndGuard()
	{
		RegistryLock registry;
		fThread->state = ThreadState::kEnded;
		fThread->killed = !fReturned;
		fThread->exitValue = fReturned ? fValue : B_INTERRUPTED;
		if (!fThread->joinClaimed) {
			// Nobody will join: let the system reap the thread and keep only its result.
			pthread_detach(fThread->handle);
			fThread->gone = true;
			RememberOutcome(registry.operator->(), *fThread);
			registry->threads.erase(fThread->id);
		}
		pthread_cond_broadcast(&registry->changed);
		// Whatever still runs on this thread (thread-local destructors) must not reach the entry,
		// which may be gone any moment now.
		sCurrent = nullptr;
	}

private:
	Thread* fThread;
	bool fReturned = false;
	status_t fValue = B_OK;
};

void*
Trampoline(void* argument)
{
	// The registry holds a reference until the entry is removed; this one keeps the entry
	// alive until the end guard has run.
	std::shared_ptr<Thread> thread = *static_cast<std::shared_ptr<Thread>*>(argument);
	delete static_cast<std::shared_ptr<Thread>*>(argument);
	sCurrent = thread.get();

	EndGuard end(thread.get());
	thread_func func;
	void* data;
	{
		RegistryLock registry;
		while (thread->state == ThreadState::kSuspended && !thread->killRequested)
			registry.Wait();
		if (thread->killRequested && thread->state == ThreadState::kSuspended)
			pthread_exit(nullptr);
		func = thread->func;
		data = thread->data;
	}
	end.Returned(func(data));
	return nullptr;
}

std::shared_ptr<Thread>
Lookup(Registry* registry, thread_id id)
{
	auto found = registry->threads.find(id);
	if (found == registry->threads.end())
		return nullptr;
	return found->second;
}

// Called with the registry lock held. Sends the kill to a thread that is not yet ended.
void
RequestKill(Thread& thread)
{
	if (thread.state == ThreadState::kEnded)
		return;
	thread.killRequested = true;
	if (thread.state == ThreadState::kRunning && !thread.cancelSent) {
		thread.cancelSent = true;
		pthread_cancel(thread.handle);
	}
}

// Gives back a join claim if the joiner is itself cancelled in pthread_join, so that another
// waiter can take it over.
class JoinClaim {
public:
	JoinClaim(RegistryLock& registry, Thread& thread) : fRegistry(registry), fThread(thread) {}
	JoinClaim(const JoinClaim&) = delete;
	JoinClaim& operator=(const JoinClaim&) = delete;
	void Done() { fDone = true; }
	~JoinClaim()
	{
		if (fDone)
			return;
		fRegistry.Relock();
		fThread.joinClaimed = false;
		pthread_cond_broadcast(&fRegistry->changed);
		// fRegistry's own destructor unlocks again.
	}

private:
	RegistryLock& fRegistry;
	Thread& fThread;
	bool fDone = false;
};

// Called with the registry lock held; returns with it held once the thread is gone.
void
WaitUntilGone(RegistryLock& registry, Thread& thread)
{
	while (!thread.gone) {
		if (!thread.joinClaimed) {
			thread.joinClaimed = true;
			pthread_t handle = thread.handle;
			registry.Unlock();
			{
				JoinClaim claim(registry, thread);
				pthread_join(handle, nullptr);
				claim.Done();
			}
			registry.Relock();
			thread.state = ThreadState::kEnded;
			thread.gone = true;
			RememberOutcome(registry.operator->(), thread);
			registry->threads.erase(thread.id);
			pthread_cond_broadcast(&registry->changed);
		} else {
			registry.Wait();
		}
	}
}

// Registers the calling thread if it has no entry yet. Called with the registry lock held.
Thread*
CurrentLocked(Registry* registry)
{
	if (sCurrent != nullptr)
		return sCurrent;
	auto thread = std::make_shared<Thread>();
	thread->id = registry->nextId++;
	thread->handle = pthread_self();
	thread->foreign = true;
	thread->state = ThreadState::kRunning;
	char name[16] = {};
	if (pthread_getname_np(pthread_self(), name, sizeof(name)) == 0)
		thread->name = name;
	registry->threads[thread->id] = thread;
	sForeign.thread = thread;
	sCurrent = thread.get();
	return sCurrent;
}

} // namespace


thread_id
spawn_thread(thread_func func, const char* name, int32 priority, void* data)
{
	if (func == nullptr)
		return B_BAD_VALUE;

	auto thread = std::make_shared<Thread>();
	thread->name = name != nullptr ? name : "";
	if (thread->name.size() >= B_OS_NAME_LENGTH)
		thread->name.resize(B_OS_NAME_LENGTH - 1);
	thread->priority = priority;
	thread->func = func;
	thread->data = data;

	RegistryLock registry;
	if (registry->nextId == INT32_MAX)
		return B_NO_MORE_THREADS;
	thread->id = registry->nextId;

	auto* argument = new std::shared_ptr<Thread>(thread);
	int error = pthread_create(&thread->handle, nullptr, Trampoline, argument);
	if (error != 0) {
		delete argument;
		return error == EAGAIN ? B_NO_MORE_THREADS : B_ERROR;
	}
	registry->nextId++;
	registry->threads[thread->id] = thread;

	// The system's name is limited to 15 bytes; the registry keeps the full one.
	char shortName[16] = {};
	std::strncpy(shortName, thread->name.c_str(), sizeof(shortName) - 1);
	pthread_setname_np(thread->handle, shortName);
	return thread->id;
}


status_t
resume_thread(thread_id id)
{
	RegistryLock registry;
	std::shared_ptr<Thread> thread = Lookup(registry.operator->(), id);
	if (!thread || thread->foreign || thread->state != ThreadState::kSuspended
		|| thread->killRequested) {
		return B_BAD_THREAD_ID;
	}
	thread->state = ThreadState::kRunning;
	pthread_cond_broadcast(&registry->changed);
	return B_OK;
}


status_t
kill_thread(thread_id id)
{
	{
		RegistryLock registry;
		std::shared_ptr<Thread> thread = Lookup(registry.operator->(), id);
		if (!thread)
			return B_BAD_THREAD_ID;
		if (thread.get() != sCurrent) {
			if (thread->foreign)
				return B_NOT_ALLOWED;
			RequestKill(*thread);
			pthread_cond_broadcast(&registry->changed);
			WaitUntilGone(registry, *thread);
			return B_OK;
		}
		thread->killRequested = true;
	}
	// Killing oneself: leave through the unwinder, like a cancelled thread, so destructors run
	// and the end guard records the kill.
	pthread_exit(nullptr);
}


status_t
wait_for_thread(thread_id id, status_t* exitValue)
{
	RegistryLock registry;
	std::shared_ptr<Thread> thread = Lookup(registry.operator->(), id);
	if (!thread) {
		auto outcome = registry->outcomes.find(id);
		if (outcome == registry->outcomes.end())
			return B_BAD_THREAD_ID;
		Outcome result = outcome->second;
		registry->outcomes.erase(outcome);
		if (result.killed)
			return B_INTERRUPTED;
		if (exitValue != nullptr)
			*exitValue = result.exitValue;
		return B_OK;
	}
	// Waiting for oneself, or for a thread that is never joined, would never end.
	if (thread.get() == sCurrent || thread->foreign)
		return B_NOT_ALLOWED;
	if (thread->state == ThreadState::kSuspended && !thread->killRequested) {
		thread->state = ThreadState::kRunning;
		pthread_cond_broadcast(&registry->changed);
	}
	WaitUntilGone(registry, *thread);
	// The outcome was recorded for late callers; this caller consumes it.
	registry->outcomes.erase(id);
	if (thread->killed)
		return B_INTERRUPTED;
	if (exitValue != nullptr)
		*exitValue = thread->exitValue;
	return B_OK;
}


thread_id
find_thread(const char* name)
{
	if (name == nullptr) {
		if (sCurrent != nullptr)
			return sCurrent->id;
		RegistryLock registry;
		return CurrentLocked(registry.operator->())->id;
	}
	RegistryLock registry;
	for (const auto& [id, thread] : registry->threads) {
		if (thread->name == name)
			return id;
	}
	return B_NAME_NOT_FOUND;
}


status_t
snooze(bigtime_t microseconds)
{
	if (microseconds <= 0) {
		pthread_testcancel();
		return B_OK;
	}
	timespec duration;
	duration.tv_sec = static_cast<time_t>(microseconds / 1000000);
	duration.tv_nsec = static_cast<long>((microseconds % 1000000) * 1000);
	int error = clock_nanosleep(CLOCK_MONOTONIC, 0, &duration, nullptr);
	if (error == EINTR)
		return B_INTERRUPTED;
	return error == 0 ? B_OK : B_ERROR;
}


bigtime_t
system_time()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
