// The facts a failed request's result carries for the window and the command line, so that
// neither has to read them back from the log: the device's last status line and whether a
// transfer started, and for a connect, for every port tried, whether a console answered.

#include "EngineRig.h"

#include <Message.h>
#include <SerialPortTesting.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps the whole last result of a cmd, every field of it.
class FieldLooper : public BLooper {
public:
	FieldLooper() : BLooper("fields") {}
	void MessageReceived(BMessage* message) override
	{
		// Progress messages, results whose errno is B_WOULD_BLOCK (a listing's single entries,
		// say) and messages without cmd or errno are dropped, so fEnds holds one message for each
		// finished request.
		int8 cmd = -1;
		int32 error = 0;
		if (message->FindInt8(kVizFieldCmd, &cmd) != B_OK || cmd == kVizCmdProgress
			|| message->FindInt32(kVizFieldErrno, &error) != B_OK || error == B_WOULD_BLOCK)
			return;
		std::lock_guard<std::mutex> hold(fMutex);
		fEnds.push_back(*message);
		fChanged.notify_all();
	}
	// Waits for one more end of a request of that cmd than seen so far; false after the
	// time-out. Last() is then that result.
	bool WaitForNext(int8 cmd)
	{
		std::unique_lock<std::mutex> hold(fMutex);
		// The post-increment yields how many ends earlier calls have waited for, so an end that
		// came before this call still counts. The second connect finds 1 here and waits until
		// Count() is 2. The number goes up even after a time-out, so call this once for each
		// request.
		const size_t seen = fSeen[cmd]++;
		return fChanged.wait_for(hold, kWait, [&] { return Count(cmd) > seen; });
	}
	BMessage Last(int8 cmd)
	{
		std::lock_guard<std::mutex> hold(fMutex);
		// Searched from the newest backwards, since fEnds is never cleared and keeps the ends of
		// earlier requests. With no end of that cmd the caller gets an empty message.
		for (auto it = fEnds.rbegin(); it != fEnds.rend(); ++it) {
			int8 found = -1;
			it->FindInt8(kVizFieldCmd, &found);
			if (found == cmd)
				return *it;
		}
		return BMessage();
	}

private:
	// Called with fMutex held.
	size_t Count(int8 cmd) const
	{
		size_t count = 0;
		for (const BMessage& end : fEnds) {
			int8 found = -1;
			end.FindInt8(kVizFieldCmd, &found);
			count += found == cmd;
		}
		return count;
	}

	std::mutex fMutex;
	std::condition_variable fChanged;
	std::vector<BMessage> fEnds;
	std::map<int8, size_t> fSeen;
};

int32
Int32(const BMessage& message, const char* name)
{
	int32 value = 12345;
	message.FindInt32(name, &value);
	return value;
}

// The has flags tell an absent field from one that is there with an empty or false value. The line
// is a copy, so it outlives the message.
struct Fields {
	bool hasLine = false;
	std::string line;
	bool hasStarted = false;
	bool started = false;
};

Fields
DeviceFacts(const BMessage& result)
{
	Fields fields;
	const char* line = NULL;
	fields.hasLine = result.FindString(kVizFieldDeviceLine, &line) == B_OK;
	if (fields.hasLine)
		fields.line = line;
	fields.hasStarted = result.FindBool(kVizFieldDeviceStarted, &fields.started) == B_OK;
	return fields;
}

class EngineResultFieldsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid());
		ASSERT_TRUE(fHost.IsValid());
		ASSERT_TRUE(fRoot.WriteFile("a.fx", std::string(300, 'a')));
		ASSERT_TRUE(fHost.WriteFile("up.fx", std::string(300, 'u')));
		// The engine's 10-second silences last 200 ms.
		BPrivate::SetSerialTimeScale(0.02);
		// Not deleted by the fixture: a BLooper deletes itself when it quits.
		fLooper = new FieldLooper;
		fLooper->Run();
		fEngine.reset(new VizProtocol(&fLog, new BMessage(kVizResult), NULL, fLooper));
	}

	void TearDown() override
	{
		// The engine goes first, because its destructor can still send a disconnect result to the
		// looper and write to fLog. The time scale is put back for tests that run later in the
		// same process.
		fEngine.reset();
		fLooper->PostMessage(B_QUIT_REQUESTED);
		BPrivate::SetSerialTimeScale(1.0);
	}

	TempDir fRoot{"kv-engine"};
	TempDir fHost{"kv-engine-host"};
	RecordingSink fLog;
	FieldLooper* fLooper = nullptr;
	std::unique_ptr<VizProtocol> fEngine;
};

} // namespace


// One engine serves the cases in turn, connecting to a new simulator each time, and nothing is
// cleared in between. WaitForNext() is what tells this case's end from the one before.
TEST_F(EngineResultFieldsTest, FailedRequestsCarryTheDevicesLastStatusLine)
{
	// A line of NULL asks for the field to be absent, not empty. Line and started are checked
	// separately: a refused store has started and carries 452, a refused download has not and
	// carries 450.
	const struct {
		const char* name;
		std::vector<std::string> options;
		char request; // 'g' get, 'p' put, 'l' list
		const char* fname;
		const char* line; // NULL: no line
		bool started;
	} cases[] = {
		{"missing file", {}, 'g', "none.fx", "550 No such file or directory", false},
		{"refused download", {"--fault", "get:refuse"}, 'g', "a.fx", "450 Command refused", false},
		// The device's answer to the engine's cancel came while the line settled.
		{"broken block", {"--fault", "get:corrupt:2:checksum:6"}, 'g', "a.fx",
			"426 Transfer aborted", true},
		{"refused upload", {"--fault", "put:refuse"}, 'p', NULL, "450 Command refused", false},
		{"store refused", {"--fault", "put:refuse-store", "--eot-linger", "30"}, 'p', NULL,
			"452 Cannot store file", true},
		{"refused listing", {"--fault", "ls:refuse"}, 'l', NULL, "450 Command refused", false},
		{"silent device", {"--fault", "get:silent"}, 'g', "a.fx", NULL, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), c.options)) << sim.Error();
		ASSERT_EQ(fEngine->Connect(sim.Path().c_str()), B_WOULD_BLOCK);
		ASSERT_TRUE(fLooper->WaitForNext(kVizCmdConnect));
		ASSERT_EQ(Int32(fLooper->Last(kVizCmdConnect), kVizFieldErrno), B_OK);
		const int8 cmd = c.request == 'g' ? kVizCmdGet
			: c.request == 'p'			  ? kVizCmdPut
										  : kVizCmdList;
		if (c.request == 'g')
			fEngine->Get(c.fname);
		else if (c.request == 'p')
			fEngine->Put(fHost.File("up.fx").c_str());
		else
			fEngine->List();
		ASSERT_TRUE(fLooper->WaitForNext(cmd));
		const BMessage result = fLooper->Last(cmd);
		EXPECT_NE(Int32(result, kVizFieldErrno), B_OK);
		const Fields fields = DeviceFacts(result);
		EXPECT_EQ(fields.hasLine, c.line != NULL) << fields.line;
		if (c.line != NULL) {
			EXPECT_EQ(fields.line, c.line);
		}
		// The flag is expected in each failed result, a listing's and a silent device's too, so
		// that false differs from not told.
		EXPECT_TRUE(fields.hasStarted);
		EXPECT_EQ(fields.started, c.started);
	}
}


TEST_F(EngineResultFieldsTest, AFailedConnectTellsForEachPortWhetherAConsoleAnswered)
{
	// Both simulators run for the whole test, since the table takes their paths before the loop
	// connects to them.
	SimulatorProcess silent;
	ASSERT_TRUE(silent.Start(fRoot.Path(), {"--fault", "wake:silent"})) << silent.Error();
	SimulatorProcess odd;
	ASSERT_TRUE(odd.Start(fRoot.Path(), {"--fault", "wake:garbage:status"})) << odd.Error();
	const struct {
		const char* name;
		std::string port;
		int32 opened;
		bool answered;
		bool hasLine;
	} cases[] = {
		{"missing port", fRoot.File("no-such-port"), kVizPortMissing, false, false},
		{"silent console", silent.Path(), kVizPortOpened, false, false},
		{"console with an odd status", odd.Path(), kVizPortOpened, true, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(fEngine->Connect(c.port.c_str()), B_WOULD_BLOCK);
		ASSERT_TRUE(fLooper->WaitForNext(kVizCmdConnect));
		const BMessage result = fLooper->Last(kVizCmdConnect);
		// The three cases end with the same error, so the port status, the answered flag and the
		// line have to tell them apart. The silent console opened but did not answer; the odd one
		// answered and left a line.
		EXPECT_EQ(Int32(result, kVizFieldErrno), B_ERROR);
		const char* port = NULL;
		ASSERT_EQ(result.FindString(kVizFieldPort, &port), B_OK);
		EXPECT_EQ(port, c.port);
		EXPECT_EQ(Int32(result, kVizFieldPortStatus), c.opened);
		// Starts as the opposite of the expected value, so a lookup that leaves it untouched fails
		// the comparison too.
		bool answered = !c.answered;
		EXPECT_EQ(result.FindBool(kVizFieldPortAnswered, &answered), B_OK);
		EXPECT_EQ(answered, c.answered);
		const char* line = NULL;
		EXPECT_EQ(result.FindString(kVizFieldDeviceLine, &line) == B_OK, c.hasLine);
	}
}
