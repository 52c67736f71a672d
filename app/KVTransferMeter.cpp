/*
 * Keeps a short queue of timed byte counts, from which Rate takes the slope between the oldest and
 * newest entry and SecondsLeft derives its estimate.
 */
#include "KVTransferMeter.h"

#include <cmath>

namespace {

// The rate is taken over this much of the latest samples.
const bigtime_t kWindow = 5000000;
// Samples closer together than this give no rate.
const bigtime_t kShortest = 100000;

} // namespace


KVTransferMeter::KVTransferMeter() : fTotal(-1), fDone(0)
{
}


void
KVTransferMeter::Start(int64 total, bigtime_t now)
{
	fTotal = total;
	fDone = 0;
	fSamples.clear();
	fSamples.emplace_back(now, 0);
}


void
KVTransferMeter::Update(int64 done, bigtime_t now)
{
	if (!fSamples.empty() && (done < fSamples.back().second || now < fSamples.back().first))
		fSamples.clear();
	fDone = done;
	fSamples.emplace_back(now, done);
	// Drops the oldest sample while the next one is already 5 seconds old: with samples at 0, 2, 5
	// and 7 s, the one at 0 goes and the rate spans 2 to 7 s.
	while (fSamples.size() > 2 && now - fSamples[1].first >= kWindow)
		fSamples.pop_front();
}


int32
KVTransferMeter::Percent() const
{
	if (fTotal < 0)
		return -1;
	if (fTotal == 0 || fDone >= fTotal)
		return 100;
	return (int32)(fDone * 100 / fTotal);
}


double
KVTransferMeter::Rate() const
{
	if (fSamples.size() < 2)
		return 0;
	bigtime_t elapsed = fSamples.back().first - fSamples.front().first;
	if (elapsed < kShortest)
		return 0;
	return (double)(fSamples.back().second - fSamples.front().second) * 1000000.0 / elapsed;
}


int64
KVTransferMeter::SecondsLeft() const
{
	double rate = Rate();
	if (fTotal < 0 || rate <= 0)
		return -1;
	// 1000 bytes left at 300 bytes per second give 4.
	int64 left = fTotal > fDone ? fTotal - fDone : 0;
	return (int64)std::ceil(left / rate);
}
