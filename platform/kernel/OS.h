#pragma once

// Kernel Kit: threads and time.
//
// A thread is created suspended by spawn_thread() and starts running at resume_thread().
// kill_thread() stops a thread wherever it waits (in a blocking read, a poll, waiting for a
// BLocker, in snooze) and returns once the thread is gone; the thread's stack is unwound so its
// C++ destructors run. A thread that computes without ever reaching such a wait is stopped at
// its next one.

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
// B_NO_MORE_THREADS when the system refused one.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);

// Starts a thread made by spawn_thread. B_BAD_THREAD_ID for an unknown or already started one.
status_t resume_thread(thread_id thread);

// Stops a thread and waits until it has ended. B_BAD_THREAD_ID for an unknown thread. A thread
// killing itself ends at once and this call does not return.
status_t kill_thread(thread_id thread);

// Waits for a thread to end and gives its result. A suspended thread is started first.
// B_BAD_THREAD_ID for an unknown thread; B_INTERRUPTED with *exitValue untouched for a thread
// that was killed.
status_t wait_for_thread(thread_id thread, status_t* exitValue);

// The id of the thread with that name, or of the calling thread for NULL; B_NAME_NOT_FOUND when
// no thread of this process bears the name.
thread_id find_thread(const char* name);

// Sleeps for the given number of microseconds. B_INTERRUPTED if woken early.
status_t snooze(bigtime_t microseconds);

// Microseconds since an arbitrary fixed point (a monotonic clock).
bigtime_t system_time();
