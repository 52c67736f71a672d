#pragma once

// The rig of the end-to-end engine tests: a wwsim on a fresh pseudo-terminal over a temporary
// device tree, a recording log sink, a looper on its own thread that collects the engine's
// results, and the engine wired to both as the program's window wires it. Every wait has a hard
// time-out; the serial time scale makes the engine's 10-second silences short.

#include "RecordingSink.h"

#include <Looper.h>
#include <Message.h>
#include <SimulatorProcess.h>
#include <TempDir.h>
#include <VizProtocol.h>
#include <VizProtocolDefs.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One result message as it arrived.
struct Result {
	int8 cmd = -1;
	int32 error = 0;
	bool hasName = false;
	std::string name;
	bool hasSize = false;
	int64 size = 0;
	bool hasTime = false;
	std::string time;
	// A listing that could not be read: the line where it stopped.
	bool hasReply = false;
	std::string reply;
	bool hasData = false;
	type_code dataType = 0;
	std::string data;
	// Fields of the result, not counting the device facts (device_line, device_started,
	// port_answered), which EngineResultFieldsTest checks.
	int32 fields = 0;
	// Connect results: every port tried and what opening it gave, in order.
	std::vector<std::pair<std::string, int32>> ports;
};

// One progress result as it arrived, and when.
struct Progress {
	int8 transfer = -1;
	std::string name;
	int64 done = -2;
	int64 total = -2;
	int32 fields = 0;
	bigtime_t arrived = 0;
};

std::string Describe(const std::vector<Result>& results);

// A generous hard limit for a wait that should end quickly.
inline constexpr std::chrono::milliseconds kWait{20000};

class ResultLooper : public BLooper {
public:
	ResultLooper();

	void MessageReceived(BMessage* message) override;

	// True once at least count results have arrived; false after the time-out.
	bool WaitForCount(size_t count, std::chrono::milliseconds timeout);
	// Waits for a result with this cmd that ends a request (errno not B_WOULD_BLOCK).
	bool WaitForEnd(int8 cmd, std::chrono::milliseconds timeout);
	// Every result but progress, in order of arrival.
	std::vector<Result> Results();
	// The progress results, kept apart from the others.
	std::vector<Progress> ProgressResults();
	void Clear();
	// Posts a marker to the looper and waits until it has been handled: every result posted
	// before the call has then arrived. False after the time-out.
	bool Sync(std::chrono::milliseconds timeout = kWait);

private:
	std::mutex fMutex;
	int32 fSyncs = 0;
	std::condition_variable fChanged;
	std::vector<Result> fResults;
	std::vector<Progress> fProgress;
};

class EngineRig {
public:
	// Starts the looper and the engine (with no simulator yet). The serial time scale is set
	// so that the engine's 10 s time-out lasts timeoutMs milliseconds, and put back at the end;
	// kSharedTimeScale leaves the process's scale (and write limit) alone, for rigs that run side
	// by side while their suite sets the scale once.
	static constexpr double kSharedTimeScale = 0;
	explicit EngineRig(double timeoutMs = 200);
	~EngineRig();

	VizProtocol& Engine() { return *fEngine; }
	RecordingSink& Log() { return fLog; }
	ResultLooper& Results() { return *fLooper; }

	// Destroys the engine now (as a creator that does destroy it would).
	void DestroyEngine();

	// Connect(port) and wait for the cmd 0 result; its errno.
	int32 ConnectTo(const std::string& port);
	// Runs one request and waits for its final result of that cmd; the results it produced.
	std::vector<Result> ListNow();
	std::vector<Result> GetNow(const char* name);
	std::vector<Result> PutNow(const char* path);
	std::vector<Result> ChDirNow(const char* path);

private:
	std::vector<Result> _RunRequest(int8 cmd, const std::function<status_t()>& queue);

	RecordingSink fLog;
	ResultLooper* fLooper;
	std::unique_ptr<VizProtocol> fEngine;
	bool fOwnsTimeScale;
};

// Starts sim over root with arguments, writing its transcript to transcript, then connects rig
// to it and clears the rig's log. Fails fatally when either does not work: call it inside
// ASSERT_NO_FATAL_FAILURE.
void StartTranscribedAndConnect(SimulatorProcess& sim, EngineRig& rig, const std::string& root,
	std::vector<std::string> arguments, const std::string& transcript);

// The log line the engine writes as it opens the port name, up to what opening it gave.
std::string OpenLine(const std::string& name);

// Names the ports of the Device Kit's list (colon-separated, as the program's KELPVANE_PORTS;
// NULL: the machine's devices), as the application does at start.
void UsePorts(const char* list);

// Names the ports of the Device Kit's list for one test (colon-separated, as the program's
// KELPVANE_PORTS; the kit leaves out empty names), and gives the suites' list (from the test's
// KELPVANE_PORTS) back at the end.
class ScopedPorts {
public:
	explicit ScopedPorts(const std::string& value);
	~ScopedPorts();
	ScopedPorts(const ScopedPorts&) = delete;
	ScopedPorts& operator=(const ScopedPorts&) = delete;
};

// The fixture of the connect suites: a device tree, the rig, and simulators over that tree.
class EngineConnectFixture : public ::testing::Test {
protected:
	void StartSim(SimulatorProcess& sim, const std::vector<std::string>& arguments = {})
	{
		ASSERT_TRUE(fRoot.IsValid());
		ASSERT_TRUE(sim.Start(fRoot.Path(), arguments)) << sim.Error();
	}

	TempDir fRoot{"kv-engine"};
	EngineRig fRig;
};
