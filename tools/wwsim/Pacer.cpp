#include "Pacer.h"

#include <limits>

namespace wwsim {

size_t
Pacer::Budget(int64_t now) const
{
	if (fRate <= 0)
		return std::numeric_limits<size_t>::max();
	if (now <= fEpoch)
		return 0;
	// 128-bit product: a day of output at 1 MB/s overflows 64 bits of nanoseconds times rate.
	unsigned __int128 elapsed = static_cast<unsigned __int128>(now - fEpoch);
	uint64_t due = static_cast<uint64_t>(elapsed * fRate / 1000000000);
	return due > fSent ? static_cast<size_t>(due - fSent) : 0;
}


int64_t
Pacer::NextTime(int64_t now) const
{
	if (fRate <= 0 || Budget(now) > 0)
		return now;
	// The smallest time at which (t - epoch) * rate / 1e9 >= sent + 1.
	unsigned __int128 needed = static_cast<unsigned __int128>(fSent + 1) * 1000000000;
	int64_t offset = static_cast<int64_t>((needed + fRate - 1) / fRate);
	return fEpoch + offset;
}

int64_t
Pacer::LastDue() const
{
	if (fRate <= 0)
		return fEpoch;
	unsigned __int128 span = static_cast<unsigned __int128>(fSent) * 1000000000;
	return fEpoch + static_cast<int64_t>((span + fRate - 1) / fRate);
}

} // namespace wwsim
