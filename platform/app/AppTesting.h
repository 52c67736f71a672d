#pragma once

// Test seam of the Application Kit: the command line that BApplication reads.

#include <SupportDefs.h>

class BLooper;

namespace BPrivate {

// Makes every BApplication constructed afterwards see these arguments instead of the process's
// own (argv is copied; argc >= 1). SetArgumentsForTesting(0, NULL) goes back to the process's
// own command line. B_BAD_VALUE for argc < 0, or argc > 0 with a NULL argv or argument.
status_t SetArgumentsForTesting(int32 argc, const char* const* argv);

// How many threads wait in the looper's Lock() or LockWithTimeout() right now. Declared in
// Looper.h.
int32 CountLockWaitersForTesting(const BLooper* looper);

} // namespace BPrivate
