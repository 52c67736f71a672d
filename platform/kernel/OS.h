#pragma once

// Kernel Kit: threads and time.
//
// A thread is created suspended by spawn_thread() and starts running at resume_thread().
// kill_thread() stops a thread wherever it waits (in a blocking read, a poll, waiting for a
// BLocker, in snooze) and returns once the thread is gone; the thread's stack is unwound so its
// C++ destructors run. A thread that computes without ever reaching such a wait is stopped at
// its next one.
//
// Rules for code that may be killed:
// - Never swallow the unwinding: a catch (...) on such a thread must rethrow.
// - A cancellation point (close, read, write, poll, snooze, a BLocker wait, ...) reached inside a
//   destructor or any other noexcept function, while a kill is pending, ends the whole process
//   (std::terminate). Destructors that close descriptors or wait must turn cancellation off
//   around that call (pthread_setcancelstate) in the backend file that makes it.
//
// Thread ids are small positive integers, never reused within a process. A thread not made by
// spawn_thread (main, a library's thread) gets an id the first time it calls find_thread(NULL);
// such a thread can be neither killed nor waited for by others (B_NOT_ALLOWED).

#include <SupportDefs.h>

typedef int32 thread_id;
typedef status_t (*thread_func)(void* data);

#define B_OS_NAME_LENGTH 32

enum {
	B_LOW_PRIORITY = 5,
	B_NORMAL_PRIORITY = 10,
	B_DISPLAY_PRIORITY = 15,
	B_URGENT_DISPLAY_PRIORITY = 20,
	B_REAL_TIME_DISPLAY_PRIORITY = 100,
	B_URGENT_PRIORITY = 110,
	B_REAL_TIME_PRIORITY = 120,
};

#define B_INFINITE_TIMEOUT INT64_MAX

// A new, suspended thread, or a negative status: B_BAD_VALUE for a NULL function,
// B_NO_MORE_THREADS when the system refused one. The priority is recorded, the scheduling is the
// system's default.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);

// Starts a thread made by spawn_thread. B_BAD_THREAD_ID for an unknown, already started or
// killed one.
status_t resume_thread(thread_id thread);

// Stops a thread and waits until it has ended: when this returns, the thread runs no more code.
// Safe to call while holding a BLocker the victim waits for. B_BAD_THREAD_ID for an unknown or
// already ended thread; B_NOT_ALLOWED for a thread not made by spawn_thread. A thread killing
// itself ends at once (its stack unwound) and this call does not return.
status_t kill_thread(thread_id thread);

// Waits for a thread to end and gives its result. A suspended thread is started first.
// B_BAD_THREAD_ID for an unknown thread; B_INTERRUPTED with *exitValue untouched for a thread
// that was killed; B_NOT_ALLOWED for the calling thread itself or one not made by spawn_thread.
// A thread that ended before anyone waited keeps its result for one later wait (the most recent
// 1024 such results are kept); after that, or after a second wait, B_BAD_THREAD_ID.
status_t wait_for_thread(thread_id thread, status_t* exitValue);

// The id of the thread with that name, or of the calling thread for NULL; B_NAME_NOT_FOUND when
// no thread of this process bears the name. Names are kept up to B_OS_NAME_LENGTH - 1 bytes (the
// system's own thread name, as ps shows it, holds the first 15).
thread_id find_thread(const char* name);

// Sleeps for the given number of microseconds. B_INTERRUPTED if woken early.
status_t snooze(bigtime_t microseconds);

// Microseconds since an arbitrary fixed point (a monotonic clock).
bigtime_t system_time();
