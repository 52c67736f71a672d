// The request queue and the worker: refusals, order, the worker's end racing new requests, the
// requests of an engine that is not connected, and destroying the engine.

#include "Bytes.h"
#include "EngineRig.h"

#include <AppDefs.h>
#include <Messenger.h>
#include <OS.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(EngineQueueTest, RefusedRequestsQueueNothingAndStartNoWorker)
{
	EngineRig rig;
	EXPECT_EQ(rig.Engine().ChDir(NULL), B_BAD_VALUE);
	EXPECT_EQ(rig.Engine().Get(NULL), B_BAD_VALUE);
	EXPECT_EQ(rig.Engine().Put(NULL), B_BAD_VALUE);
	EXPECT_EQ(find_thread("VizCommand"), B_NAME_NOT_FOUND);
	// Nothing was queued: the next request's result is the only one.
	const std::vector<Result> results = rig.ListNow();
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	EXPECT_EQ(results[0].cmd, kVizCmdList);
}

TEST(EngineQueueTest, NotConnectedOnlyTheListingAnswers)
{
	EngineRig rig;
	ASSERT_EQ(rig.Engine().ChDir("games"), B_WOULD_BLOCK);
	ASSERT_EQ(rig.Engine().Get("a.fx"), B_WOULD_BLOCK);
	ASSERT_EQ(rig.Engine().Put("/etc/hostname"), B_WOULD_BLOCK);
	// Handled in order, so once the listing has answered the three before it are done.
	const std::vector<Result> results = rig.ListNow();
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	EXPECT_EQ(results[0].cmd, kVizCmdList);
	EXPECT_EQ(results[0].error, B_ERROR);
	EXPECT_EQ(results[0].fields, 2);
	EXPECT_EQ(rig.Log().Text(), "");
}

TEST(EngineQueueTest, RequestsRacingTheWorkersEndAreAllHandled)
{
	// Two threads queue listings as fast as they can while workers come and go; each listing
	// of an engine that is not connected answers at once, so workers end all the time.
	EngineRig rig;
	constexpr int kPerThread = 400;
	auto queue = [&rig] {
		for (int i = 0; i < kPerThread; i++)
			EXPECT_EQ(rig.Engine().List(), B_WOULD_BLOCK);
	};
	std::thread a(queue);
	std::thread b(queue);
	a.join();
	b.join();
	EXPECT_TRUE(rig.Results().WaitForCount(2 * kPerThread, kWait));
	EXPECT_EQ(rig.Results().Results().size(), size_t(2 * kPerThread));
}

TEST(EngineQueueTest, RequestQueuedRightAfterTheWorkerEndedStartsANewOne)
{
	EngineRig rig;
	for (int i = 0; i < 50; i++) {
		SCOPED_TRACE(i);
		ASSERT_EQ(rig.ListNow().size(), 1u);
	}
}

TEST(EngineQueueTest, EveryConstructorDeliversToItsTarget)
{
	ResultLooper* looper = new ResultLooper;
	looper->Run();
	RecordingSink log;
	{
		// Without a template a request is handled and reports nothing. The worker ends once it
		// has handled the listing (no device, nothing to wait for); destroying the engine
		// before that would kill it unhandled.
		VizProtocol engine(&log);
		ASSERT_EQ(engine.List(), B_WOULD_BLOCK);
		const thread_id worker = find_thread("VizCommand");
		if (worker >= 0) {
			status_t exitValue = B_ERROR;
			EXPECT_EQ(wait_for_thread(worker, &exitValue), B_OK);
			EXPECT_EQ(exitValue, 0);
		}
	}
	{
		VizProtocol engine(&log);
		ASSERT_EQ(engine.SetMessage(new BMessage(kVizResult)), B_OK);
		ASSERT_EQ(engine.SetTarget(NULL, looper), B_OK);
		ASSERT_EQ(engine.List(), B_WOULD_BLOCK);
		ASSERT_TRUE(looper->WaitForCount(1, kWait));
	}
	{
		VizProtocol engine(&log, new BMessage(kVizResult), BMessenger(NULL, looper));
		ASSERT_EQ(engine.List(), B_WOULD_BLOCK);
		ASSERT_TRUE(looper->WaitForCount(2, kWait));
	}
	{
		VizProtocol engine(&log, new BMessage(kVizResult), NULL, looper);
		ASSERT_EQ(engine.List(), B_WOULD_BLOCK);
		ASSERT_TRUE(looper->WaitForCount(3, kWait));
	}
	ASSERT_TRUE(looper->Sync());
	const std::vector<Result> results = looper->Results();
	ASSERT_EQ(results.size(), 3u) << Describe(results);
	for (const Result& r : results) {
		EXPECT_EQ(r.cmd, kVizCmdList);
		EXPECT_EQ(r.error, B_ERROR);
	}
	looper->PostMessage(B_QUIT_REQUESTED);
}

class EngineDeviceQueueTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.MakeDirectory("games"));
		ASSERT_TRUE(fRoot.WriteFile("games/b.fx", std::string(200, 'b')));
		ASSERT_TRUE(fRoot.WriteFile("a.fx", std::string(300, 'a')));
	}

	TempDir fRoot{"kv-engine"};
};

TEST_F(EngineDeviceQueueTest, BackToBackRequestsAreHandledInOrder)
{
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path())) << sim.Error();
	EngineRig rig;
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	rig.Results().Clear();

	VizProtocol& engine = rig.Engine();
	ASSERT_EQ(engine.List(), B_WOULD_BLOCK);
	ASSERT_EQ(engine.ChDir("games"), B_WOULD_BLOCK);
	ASSERT_EQ(engine.List(), B_WOULD_BLOCK);
	ASSERT_EQ(engine.Get("b.fx"), B_WOULD_BLOCK);
	ASSERT_EQ(engine.ChDir(".."), B_WOULD_BLOCK);
	ASSERT_EQ(engine.Disconnect(), B_WOULD_BLOCK);
	ASSERT_TRUE(rig.Results().WaitForEnd(kVizCmdDisconnect, kWait));

	// Every result of one request comes before the next request's first.
	std::string sequence;
	for (const Result& r : rig.Results().Results()) {
		if (r.cmd == kVizCmdList && r.error == B_WOULD_BLOCK)
			sequence += "(" + r.name + ")";
		else
			sequence += std::to_string(r.cmd) + ":" + (r.error == B_OK ? "ok" : "err") + " ";
	}
	EXPECT_EQ(sequence, "(a.fx)(games/)2:ok 3:ok (b.fx)2:ok 4:ok 3:ok 1:ok ");
}

TEST_F(EngineDeviceQueueTest, DestroyingTheEngineWhileConnectedReportsADisconnect)
{
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path())) << sim.Error();
	EngineRig rig;
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	rig.Results().Clear();
	rig.Log().Clear();
	rig.DestroyEngine();
	EXPECT_EQ(rig.Log().Text(), "Disconnect\n");
	ASSERT_TRUE(rig.Results().WaitForEnd(kVizCmdDisconnect, kWait));
	EXPECT_EQ(rig.Results().Results().size(), 1u);
}

TEST_F(EngineDeviceQueueTest, DestroyingTheEngineKillsABlockedWorkerAndDropsTheQueue)
{
	// The listing's device stops after its 125 line: the worker waits in a serial read, with
	// the engine's full 10 seconds (no time scale), while more requests wait in the queue.
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), {"--fault", "ls:stop:status"})) << sim.Error();
	EngineRig rig(10000);
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	rig.Results().Clear();
	ASSERT_EQ(rig.Engine().List(), B_WOULD_BLOCK);
	ASSERT_TRUE(rig.Log().WaitFor("125 ", kWait));
	ASSERT_EQ(rig.Engine().Get("a.fx"), B_WOULD_BLOCK);
	ASSERT_EQ(rig.Engine().ChDir("games"), B_WOULD_BLOCK);

	const bigtime_t start = system_time();
	rig.DestroyEngine();
	// Far less than the 10 s the read would have waited.
	EXPECT_LT(system_time() - start, 5000000);
	EXPECT_EQ(rig.Log().Text().substr(rig.Log().Text().size() - 11), "Disconnect\n");
	// Only the destructor's disconnect: no end of the listing, nothing for the queued requests.
	ASSERT_TRUE(rig.Results().WaitForEnd(kVizCmdDisconnect, kWait));
	const std::vector<Result> results = rig.Results().Results();
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	EXPECT_EQ(results[0].cmd, kVizCmdDisconnect);
}

TEST_F(EngineDeviceQueueTest, DestroyingTheEngineMidTransferCancelsItOnTheLine)
{
	// Destroyed while blocks flow, the engine must tell the device before it lets go of the
	// port. A device left in its transfer passes over the next connect's CR LF as noise until
	// its own retries run out (10 s here), so the next engine could not connect.
	TempDir host("kv-engine-host");
	ASSERT_TRUE(host.WriteFile("big", std::string(8 << 20, 'p')));
	ASSERT_TRUE(fRoot.WriteFile("long.fx", std::string(64 << 10, 'g')));
	const struct {
		const char* name;
		std::vector<std::string> options;
		char request; // 'g' download of long.fx, 'p' upload of big
	} cases[] = {
		// Paced: the 64 KiB take 17 s at 38400 bps.
		{"download", {"--baud", "38400"}, 'g'},
		// An 8 MiB upload runs for seconds even at pseudo-terminal speed.
		{"upload", {}, 'p'},
		{"download, console keeps control bytes", {"--baud", "38400", "--keep-control"}, 'g'},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		TempDir records("kv-engine-transcript");
		SimulatorProcess sim;
		{
			EngineRig rig(10000);
			ASSERT_NO_FATAL_FAILURE(
				StartTranscribedAndConnect(sim, rig, fRoot.Path(), c.options, records.File("t")));
			ASSERT_EQ(c.request == 'g' ? rig.Engine().Get("long.fx")
									   : rig.Engine().Put(host.File("big").c_str()),
				B_WOULD_BLOCK);
			ASSERT_TRUE(rig.Log().WaitFor("oo", kWait)) << rig.Log().Text();
			rig.DestroyEngine();
			// The device's answer to the cancel was taken before the port was closed.
			EXPECT_NE(rig.Log().Text().find("426 "), std::string::npos) << rig.Log().Text();
		}
		const std::string sent = TranscriptBytes(records.File("t"), '>');
		ASSERT_GE(sent.size(), 2u);
		EXPECT_EQ(Hex(sent.substr(sent.size() - 2)), "18 08 ");

		// The next program run connects at once and finds a clean command line.
		EngineRig next(10000);
		const bigtime_t start = system_time();
		ASSERT_EQ(next.ConnectTo(sim.Path()), B_OK) << next.Log().Text();
		EXPECT_LT(system_time() - start, 2000000);
		const std::vector<Result> listing = next.ListNow();
		ASSERT_FALSE(listing.empty());
		EXPECT_EQ(listing.back().error, B_OK) << next.Log().Text();
	}
}

TEST_F(EngineDeviceQueueTest, RequestOperationsDoNotWaitForAWorkerThatWaitsForTheDevice)
{
	// In each phase the device goes silent and the worker waits in a serial call, with the
	// engine's full 10 seconds (no time scale). A request operation takes fLock, so it returns
	// at once only if the worker waits without it; a worker holding it would keep the
	// operation until its wait had timed out and the request had ended with a result.
	TempDir host("kv-engine-host");
	ASSERT_TRUE(host.WriteFile("f", std::string(10, 'f')));
	const std::string upload = host.File("f");
	const struct {
		const char* name;
		std::vector<std::string> faults;
		char request;		 // 'c' connect, 'g' download of a.fx, 'p' upload of f
		std::string reached; // log text that shows the worker got to the phase
	} cases[] = {
		{"connect: wake-up reply", {"--fault", "wake:silent"}, 'c', "connect ... "},
		{"download: wait for 125", {"--fault", "get:stop:echo"}, 'g', "get //a.fx\r\n"},
		{"download: block exchange", {"--fault", "get:stop:block:1"}, 'g', "\r\no"},
		{"download: closing line", {"--fault", "get:stop:closing"}, 'g', " ... ok\n"},
		{"upload: wait for the start", {"--fault", "put:stop:echo"}, 'p', "put /\r\n"},
		{"upload: block answer", {"--fault", "put:stop:block:1"}, 'p', "\x15"},
		{"upload: eot answer", {"--fault", "put:stop:eot"}, 'p', "\x15o"},
		{"upload: prompt", {"--fault", "put:stop:prompt"}, 'p', " ... ok\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), c.faults)) << sim.Error();
		EngineRig rig(10000);
		if (c.request == 'c') {
			ASSERT_EQ(rig.Engine().Connect(sim.Path().c_str()), B_WOULD_BLOCK);
		} else {
			ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
			rig.Results().Clear();
			rig.Log().Clear();
			ASSERT_EQ(c.request == 'g' ? rig.Engine().Get("a.fx")
									   : rig.Engine().Put(upload.c_str()),
				B_WOULD_BLOCK);
		}
		ASSERT_TRUE(rig.Log().WaitFor(c.reached, kWait)) << Hex(rig.Log().Text());

		const bigtime_t start = system_time();
		EXPECT_EQ(rig.Engine().Get("b.fx"), B_WOULD_BLOCK);
		EXPECT_EQ(rig.Engine().ChDir("games"), B_WOULD_BLOCK);
		EXPECT_LT(system_time() - start, 5000000);

		// The worker was still waiting: nothing but the destructor's disconnect comes.
		rig.DestroyEngine();
		ASSERT_TRUE(rig.Results().Sync());
		const std::vector<Result> results = rig.Results().Results();
		if (c.request == 'c') {
			EXPECT_TRUE(results.empty()) << Describe(results);
		} else {
			ASSERT_EQ(results.size(), 1u) << Describe(results);
			EXPECT_EQ(results[0].cmd, kVizCmdDisconnect);
		}
	}
}

TEST_F(EngineDeviceQueueTest, DestroyingAnIdleEngineThatNeverConnectedSendsNothing)
{
	EngineRig rig;
	ASSERT_EQ(rig.ListNow().size(), 1u);
	rig.Results().Clear();
	rig.DestroyEngine();
	EXPECT_EQ(rig.Log().Text(), "");
	ASSERT_TRUE(rig.Results().Sync());
	EXPECT_TRUE(rig.Results().Results().empty());
}

} // namespace
