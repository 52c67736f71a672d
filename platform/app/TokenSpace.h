#pragma once

// The kit's token space: every BHandler (and so every BLooper) has a token, a number that is
// never given to another handler while the process runs, found here while the handler exists.
// Messengers and queued messages name handlers by token, so an address outlives its target
// safely: looking up a token of a destroyed handler finds nothing.
//
// Lock rules: Mutex() guards the table. A messenger holds it while it queues a message on the
// looper it found, so a looper cannot be destroyed meanwhile (its destructor removes its token
// under the same lock before anything is freed). Held briefly; nothing that can wait for another
// lock of the kit (a looper lock, a thread) happens under it.

#include <SupportDefs.h>

#include <mutex>

class BHandler;
class BLooper;

namespace BPrivate {

const int32 kNoToken = -1;
// The target of a message or messenger that names no handler: the looper's preferred handler.
const int32 kPreferredToken = -2;

class TokenSpace {
public:
	// A new token for handler.
	static int32 Add(BHandler* handler);
	// Forgets the token; nothing for kNoToken or an unknown token.
	static void Remove(int32 token);

	// The set of loopers that exist, by address, so a Lock() on a looper that is gone fails
	// instead of touching freed memory.
	static void AddLooper(const BLooper* looper);
	static void RemoveLooper(const BLooper* looper);

	static std::mutex& Mutex();
	// With Mutex() held: the handler, or NULL.
	static BHandler* FindLocked(int32 token);
	// With Mutex() held: whether the looper exists.
	static bool IsLooperLocked(const BLooper* looper);
};

} // namespace BPrivate
