// The message runner: how many messages it sends, that it waits an interval first, that its
// count and interval can be changed while it runs, and that nothing comes once it is deleted.
// Every wait is bounded by the support's limit; no test measures time.

#include <MessageRunner.h>

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// These tests drive a BMessageRunner against a live looper that records its deliveries. Each test
// gets its own running looper from the fixture, points a runner at it through a BMessenger, and
// waits on the looper's counter. The recorded ticks are then compared with what the runner should
// have sent. A marker message posted by the test itself shows when the queue has drained, so a
// missing tick can be told from one still waiting.
const uint32 kTick = 'tick';
const uint32 kMarker = 'mark';

class MessageRunnerTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The looper must come from the heap, because Quit() in TearDown deletes it. Run() returns
		// a thread id, and a negative value is an error.
		fLooper = new RecordingLooper("runner target");
		ASSERT_GE(fLooper->Run(), 0);
	}

	void TearDown() override
	{
		Watchdog watchdog("BLooper::Quit");
		// Quit() needs the looper locked and deletes it, so fLooper must not be used afterwards.
		// Runners are locals of the test bodies and are already gone here.
		ASSERT_TRUE(fLooper->Lock());
		fLooper->Quit();
	}

	int Ticks()
	{
		int count = 0;
		for (const Delivery& delivery : fLooper->Deliveries())
			count += (delivery.what == kTick);
		return count;
	}

	int Markers()
	{
		int count = 0;
		for (const Delivery& delivery : fLooper->Deliveries())
			count += (delivery.what == kMarker);
		return count;
	}

	// Posts a marker and waits until the looper has handled it, so that everything posted
	// before it has been handled too.
	bool RoundTrip()
	{
		int markers = Markers();
		if (fLooper->PostMessage(kMarker) != B_OK)
			return false;
		// Ticks may arrive ahead of the marker, so one more delivery is awaited each time until
		// the marker count rises. The count is read before Markers() is checked, so a marker
		// landing in between is not missed.
		for (int seen = fLooper->Counter().Count(); Markers() == markers; seen++) {
			if (!fLooper->Counter().WaitFor(seen + 1))
				return false;
		}
		return true;
	}

	RecordingLooper* fLooper = nullptr;
};

} // namespace


TEST_F(MessageRunnerTest, SendsItsCountOfCopiesAndNoMore)
{
	BMessage tick(kTick);
	BMessageRunner runner(BMessenger(fLooper), &tick, 1000, 3);
	ASSERT_EQ(B_OK, runner.InitCheck());
	ASSERT_TRUE(fLooper->Counter().WaitFor(3));
	bigtime_t interval = 0;
	// Starts at a value no runner reports, so the 0 below must have been written by GetInfo().
	int32 left = -5;
	EXPECT_EQ(B_OK, runner.GetInfo(&interval, &left));
	EXPECT_EQ(1000, interval);
	EXPECT_EQ(0, left);
	ASSERT_TRUE(RoundTrip());
	EXPECT_EQ(3, Ticks());
}


TEST_F(MessageRunnerTest, RefusesWhatCannotRun)
{
	BMessage tick(kTick);
	struct Case {
		const BMessage* message;
		bigtime_t interval;
		int32 count;
	} const cases[] = {
		{nullptr, 1000, -1},
		{&tick, 0, -1},
		{&tick, -1, 1},
		{&tick, 1000, 0},
	};
	for (const Case& c : cases) {
		BMessageRunner runner(BMessenger(fLooper), c.message, c.interval, c.count);
		EXPECT_EQ(B_BAD_VALUE, runner.InitCheck()) << c.interval << " " << c.count;
		// The interval is valid here, so the refusal comes from the failed construction.
		EXPECT_EQ(B_BAD_VALUE, runner.SetInterval(1000));
		EXPECT_EQ(B_BAD_VALUE, runner.SetCount(1));
		EXPECT_EQ(B_BAD_VALUE, runner.GetInfo(nullptr, nullptr));
	}
	BMessageRunner runner(BMessenger(fLooper), &tick, 1000);
	EXPECT_EQ(B_BAD_VALUE, runner.SetInterval(0));
	ASSERT_TRUE(RoundTrip());
}


TEST_F(MessageRunnerTest, WaitsOneIntervalFirstAndTakesANewOne)
{
	BMessage tick(kTick);
	BMessageRunner runner(BMessenger(fLooper), tick, 3600LL * 1000000, 1);
	ASSERT_TRUE(RoundTrip());
	EXPECT_EQ(0, Ticks()) << "the first message is an hour away";
	ASSERT_EQ(B_OK, runner.SetInterval(1000));
	// Two deliveries are the earlier marker plus the one tick.
	ASSERT_TRUE(fLooper->Counter().WaitFor(2));
	EXPECT_EQ(1, Ticks());
}


TEST_F(MessageRunnerTest, ACountOfNoneStopsItAndANewCountGoesOn)
{
	BMessage tick(kTick);
	BMessageRunner runner(BMessenger(fLooper), &tick, 1000);
	ASSERT_TRUE(fLooper->Counter().WaitFor(2));
	ASSERT_EQ(B_OK, runner.SetCount(0));
	ASSERT_TRUE(RoundTrip());
	// The first round trip flushes ticks queued before the stop, so this number is final.
	int stopped = Ticks();
	ASSERT_TRUE(RoundTrip());
	EXPECT_EQ(stopped, Ticks()) << "nothing between two round trips once stopped";

	ASSERT_EQ(B_OK, runner.SetCount(2));
	int before = fLooper->Counter().Count();
	ASSERT_TRUE(fLooper->Counter().WaitFor(before + 2));
	int32 left = -5;
	ASSERT_EQ(B_OK, runner.GetInfo(nullptr, &left));
	EXPECT_EQ(0, left);
	ASSERT_TRUE(RoundTrip());
	EXPECT_EQ(stopped + 2, Ticks());
}


TEST_F(MessageRunnerTest, NothingComesOnceItIsDeleted)
{
	BMessage tick(kTick);
	auto runner = std::make_unique<BMessageRunner>(BMessenger(fLooper), &tick, 100);
	ASSERT_TRUE(fLooper->Counter().WaitFor(5));
	runner.reset();
	ASSERT_TRUE(RoundTrip());
	int ticks = Ticks();
	ASSERT_TRUE(RoundTrip());
	EXPECT_EQ(ticks, Ticks());
}
