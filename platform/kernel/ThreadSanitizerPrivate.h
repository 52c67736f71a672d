#pragma once

// Private to the kits: whether this build runs under ThreadSanitizer (KV_TSAN defined), and then
// its interface for telling it about lock handovers it cannot see for itself. GCC says so with
// __SANITIZE_THREAD__, clang with __has_feature(thread_sanitizer).

#if defined(__SANITIZE_THREAD__)
#define KV_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_TSAN 1
#endif
#endif
#ifdef KV_TSAN
#include <sanitizer/tsan_interface.h>
#endif
