// The transfer meter's share, rate and time left, from sequences of samples.

#include <KVTransferMeter.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Sample {
	bigtime_t time;
	int64 done;
};

struct Case {
	const char* name;
	int64 total;
	std::vector<Sample> samples; // after Start(total, 0)
	int32 percent;
	double rate;
	int64 secondsLeft;
};

} // namespace


TEST(KVTransferMeterTest, ShareRateAndTimeLeftFollowTheSamples)
{
	const Case cases[] = {
		{"nothing yet", 262144, {}, 0, 0, -1},
		{"too soon for a rate", 262144, {{50000, 1024}}, 0, 0, -1},
		{"steady 3.2 KiB/s", 262144, {{1000000, 3200}, {2000000, 6400}}, 2, 3200, 80},
		{"seconds rounded up", 10000, {{1000000, 3000}}, 30, 3000, 3},
		{"unknown total", -1, {{1000000, 4096}}, -1, 4096, -1},
		{"empty file", 0, {{1000000, 0}}, 100, 0, -1},
		{"done", 1024, {{1000000, 1024}}, 100, 1024, 0},
		// The rate is that of the last five seconds: after a stall of ten seconds the line ran
		// at 1000 B/s again.
		{"a stall long ago", 100000,
			{{10000000, 0}, {11000000, 1000}, {12000000, 2000}, {13000000, 3000}, {14000000, 4000},
				{15000000, 5000}, {16000000, 6000}, {17000000, 7000}},
			7, 1000, 93},
		// Fewer bytes than before: a transfer counted anew from there.
		{"counted anew", 10000, {{1000000, 5000}, {2000000, 1000}, {3000000, 3000}}, 30, 2000, 4},
	};
	for (const Case& c : cases) {
		KVTransferMeter meter;
		meter.Start(c.total, 0);
		for (const Sample& sample : c.samples)
			meter.Update(sample.done, sample.time);
		EXPECT_EQ(c.percent, meter.Percent()) << c.name;
		EXPECT_DOUBLE_EQ(c.rate, meter.Rate()) << c.name;
		EXPECT_EQ(c.secondsLeft, meter.SecondsLeft()) << c.name;
		EXPECT_EQ(c.total, meter.Total()) << c.name;
	}
}
