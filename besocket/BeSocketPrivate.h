#pragma once

// Internals of BeSocket shared by its implementation and its tests. Program code does not
// include this header.

#include <SupportDefs.h>

#include <sys/select.h>

namespace BeSocketPrivate {

// One step of select()'s timeout countdown after a pass that found nothing ready. Returns how
// many microseconds to sleep before the next pass and writes the time left back into *timeout,
// or returns -1 when the timeout has run out (0 s, 0 us). A null timeout never runs out and
// always gives 1000. Each full step costs 1000 us, borrowing a second when fewer microseconds
// are left; the last partial step sleeps what is left and sets the microseconds to 0, so that
// the next empty pass ends the wait.
int32 CountDownTimeout(timeval* timeout);

} // namespace BeSocketPrivate
