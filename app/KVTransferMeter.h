#pragma once

// KVTransferMeter: the figures a person watching a transfer wants, from the progress results:
// the share done, the rate and the time left. It is fed the bytes done with the time they were
// seen; the rate is taken over the last few seconds of samples, so that a slow start or a
// stall some time ago does not hold it down for the rest of a long transfer, and the time left
// follows the line's current pace.
//
// Pure arithmetic on what it is given: no clock of its own, no locks; one user at a time.

#include <OS.h>
#include <SupportDefs.h>

#include <deque>
#include <utility>

class KVTransferMeter {
public:
	KVTransferMeter();

	// A new transfer of total bytes (-1: not known), started at time now.
	void Start(int64 total, bigtime_t now);
	// The bytes done by time now. Fewer bytes than before, or an earlier time, start the
	// samples anew (a retried transfer counts from where it stands).
	void Update(int64 done, bigtime_t now);

	int64 Done() const { return fDone; }
	int64 Total() const { return fTotal; }
	// 0 to 100, or -1 without a total.
	int32 Percent() const;
	// Bytes per second over the recent samples; 0 until two samples a tenth of a second or
	// more apart were seen.
	double Rate() const;
	// Whole seconds left at the current rate, rounded up; -1 without a total or a rate.
	int64 SecondsLeft() const;

private:
	int64 fTotal;
	int64 fDone;
	// (time, bytes done), oldest first; only the last kWindow of time is kept, and always two.
	std::deque<std::pair<bigtime_t, int64>> fSamples;
};
