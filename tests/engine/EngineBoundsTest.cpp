// Every wait for a status line, a prompt or a closing line ends within its bound in time, also
// when the device keeps talking: wwsim's chatter prints a line every 2 s of the line's time, the
// independent console's trickle a byte every 2 s (each read gets an answer long before its
// time-out), and neither ever sends what is waited for. The serial time scale makes the
// engine's bounds, and the talk, fifty times shorter.

#include "EngineRig.h"

#include <OS.h>
#include <SimulatorProcess.h>
#include <TempDir.h>
#include <XmodemConsole.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rig's scale: the engine's 10 s time-out lasts 200 ms.
constexpr double kTimeoutMs = 200;
constexpr double kScale = kTimeoutMs / 10000.0;
// A line, or a byte, every 2 s of the line's time.
const std::string kChatter = std::to_string(static_cast<int>(2000 * kScale));
const std::string kTrickle = std::to_string(2 * kScale);

bigtime_t
Scaled(bigtime_t lineTime)
{
	return static_cast<bigtime_t>(lineTime * kScale);
}

class EngineBoundsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid() && fHost.IsValid());
		ASSERT_TRUE(fRoot.WriteFile("a.fx", std::string(300, 'a')));
		ASSERT_TRUE(fHost.WriteFile("up.fx", std::string(300, 'u')));
	}

	TempDir fRoot{"kv-engine"};
	TempDir fHost{"kv-engine-host"};
};

TEST_F(EngineBoundsTest, AChatteringConsoleIsGivenUpWithinTheBound)
{
	enum class Op { kList, kGet, kPut };
	enum class Device { kWwsim, kIndependent };
	const struct {
		const char* name;
		Op op;
		Device device;
		std::vector<std::string> options;
		status_t error;
		bigtime_t bound;
		const char* talk; // what the device kept sending
	} cases[] = {
		{"listing", Op::kList, Device::kWwsim, {"--fault", "ls:chatter:status:" + kChatter},
			B_ERROR, kVizListTimeLimit, "busy, please wait\r\n"},
		{"download, in place of 125", Op::kGet, Device::kIndependent,
			{"--trickle", "start:" + kTrickle}, B_UNSUPPORTED, kVizReplyTimeLimit, "zzz"},
		{"download, in place of the closing line", Op::kGet, Device::kIndependent,
			{"--trickle", "closing:" + kTrickle}, B_UNSUPPORTED, kVizReplyTimeLimit, "zzz"},
		{"upload, in place of 350", Op::kPut, Device::kWwsim,
			{"--fault", "put:chatter:" + kChatter}, B_UNSUPPORTED, kVizReplyTimeLimit,
			"busy, please wait\r\n"},
		{"upload, in place of the prompt", Op::kPut, Device::kWwsim,
			{"--fault", "put:chatter:prompt:" + kChatter, "--eot-linger", "30"}, B_UNSUPPORTED,
			kVizReplyTimeLimit, "busy, please wait\r\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		XmodemConsole console;
		if (c.device == Device::kWwsim) {
			ASSERT_TRUE(sim.Start(fRoot.Path(), c.options)) << sim.Error();
		} else {
			ASSERT_TRUE(console.Start(fRoot.Path(), c.options)) << console.Error();
		}
		const std::string& port = c.device == Device::kWwsim ? sim.Path() : console.Path();
		EngineRig rig(kTimeoutMs);
		ASSERT_EQ(rig.ConnectTo(port), B_OK) << rig.Log().Text();
		rig.Log().Clear();
		const bigtime_t start = system_time();
		std::vector<Result> results;
		switch (c.op) {
			case Op::kList:
				results = rig.ListNow();
				break;
			case Op::kGet:
				results = rig.GetNow("a.fx");
				break;
			case Op::kPut:
				results = rig.PutNow(fHost.File("up.fx").c_str());
				break;
		}
		const bigtime_t took = system_time() - start;
		ASSERT_FALSE(results.empty());
		EXPECT_EQ(results.back().error, c.error) << rig.Log().Text();
		// The device did talk all the while: the bound in time ended the wait, not a silence.
		EXPECT_NE(rig.Log().Text().find(c.talk), std::string::npos) << rig.Log().Text();
		EXPECT_GE(took, Scaled(c.bound));
		EXPECT_LT(took, 2 * Scaled(c.bound) + 1000000);
	}
}

TEST_F(EngineBoundsTest, AConnectThatNeverSeesThePromptTriesTheNextPort)
{
	SimulatorProcess chattering;
	SimulatorProcess answering;
	ASSERT_TRUE(chattering.Start(fRoot.Path(), {"--fault", "wake:chatter:prompt:" + kChatter}))
		<< chattering.Error();
	ASSERT_TRUE(answering.Start(fRoot.Path())) << answering.Error();
	ScopedPorts ports(chattering.Path() + ":" + answering.Path());
	EngineRig rig(kTimeoutMs);
	const bigtime_t start = system_time();
	ASSERT_EQ(rig.Engine().Connect(), B_WOULD_BLOCK);
	ASSERT_TRUE(rig.Results().WaitForEnd(kVizCmdConnect, kWait));
	const bigtime_t took = system_time() - start;
	const std::vector<Result> results = rig.Results().Results();
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
	const std::vector<std::pair<std::string, int32>> expected = {
		{chattering.Path(), kVizPortOpened}, {answering.Path(), kVizPortOpened}};
	EXPECT_EQ(results[0].ports, expected);
	const std::string log = rig.Log().Text();
	EXPECT_NE(log.find(OpenLine(chattering.Path()) + "ok\nconnect ... failed\n"), std::string::npos)
		<< log;
	EXPECT_NE(log.find(OpenLine(answering.Path()) + "ok\nconnect ... ok\n"), std::string::npos)
		<< log;
	EXPECT_GE(took, Scaled(kVizConnectTimeLimit));
	EXPECT_LT(took, 2 * Scaled(kVizConnectTimeLimit) + 1000000);
}

} // namespace
