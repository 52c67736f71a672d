#pragma once

// Pacing of the device's output to the rate of a real serial line.
//
// A line at N bps with 8N1 framing carries N/10 bytes a second. The pacer models the line as a
// clock that starts when output begins after an idle spell: byte k of a burst has left the line at
// start + k/rate, and may be handed to the pseudo-terminal only then. A rate of 0 means no pacing.
// Times are nanoseconds on a monotonic clock.

#include <cstddef>
#include <cstdint>

namespace wwsim {

class Pacer {
public:
	explicit Pacer(int64_t bytesPerSecond = 0) : fRate(bytesPerSecond) {}

	bool IsPaced() const { return fRate > 0; }

	// Output starts after the line was idle (the queue was empty): the clock starts again.
	void Restart(int64_t now)
	{
		fEpoch = now;
		fSent = 0;
	}

	// How many bytes may be written at `now`.
	size_t Budget(int64_t now) const;

	// When the next byte may be written (for the poll time-out); `now` when one may go already.
	int64_t NextTime(int64_t now) const;

	void Consume(size_t count) { fSent += count; }

	// When the last byte consumed so far is due: the clock's start plus its bytes' time.
	int64_t LastDue() const;

	// Nanoseconds one byte takes; 0 when unpaced.
	int64_t ByteTime() const { return fRate > 0 ? (1000000000 + fRate - 1) / fRate : 0; }

private:
	int64_t fRate;
	int64_t fEpoch = 0;
	uint64_t fSent = 0;
};

} // namespace wwsim
