// Every wait for a status line, a prompt or a closing line ends within its bound in time, also
// when the device keeps talking: wwsim's chatter prints a line every 2 s of the line's time
// (each read gets an answer long before its time-out) and never the line waited for. The serial
// time scale makes the engine's bounds, and the chatter, fifty times shorter.

#include "EngineRig.h"

#include <OS.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rig's scale: the engine's 10 s time-out lasts 200 ms.
constexpr double kTimeoutMs = 200;
constexpr double kScale = kTimeoutMs / 10000.0;
// A line every 2 s of the line's time.
const std::string kChatter = std::to_string(static_cast<int>(2000 * kScale));

bigtime_t Scaled(bigtime_t lineTime)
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
	const struct {
		const char* name;
		Op op;
		std::string fault;
		status_t error;
		bigtime_t bound;
	} cases[] = {
		{"listing", Op::kList, "ls:chatter:status:" + kChatter, B_ERROR, kVizListTimeLimit},
		{"download, in place of 125", Op::kGet, "get:chatter:" + kChatter, B_UNSUPPORTED,
			kVizReplyTimeLimit},
		{"download, in place of the closing line", Op::kGet, "get:chatter:closing:" + kChatter,
			B_UNSUPPORTED, kVizReplyTimeLimit},
		{"upload, in place of 350", Op::kPut, "put:chatter:" + kChatter, B_UNSUPPORTED,
			kVizReplyTimeLimit},
		{"upload, in place of the prompt", Op::kPut, "put:chatter:prompt:" + kChatter,
			B_UNSUPPORTED, kVizReplyTimeLimit},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), {"--fault", c.fault, "--eot-linger", "30"}))
			<< sim.Error();
		EngineRig rig(kTimeoutMs);
		ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
		rig.Log().Clear();
		const bigtime_t start = system_time();
		std::vector<Result> results;
		switch (c.op) {
			case Op::kList: results = rig.ListNow(); break;
			case Op::kGet: results = rig.GetNow("a.fx"); break;
			case Op::kPut: results = rig.PutNow(fHost.File("up.fx").c_str()); break;
		}
		const bigtime_t took = system_time() - start;
		ASSERT_FALSE(results.empty());
		EXPECT_EQ(results.back().error, c.error) << rig.Log().Text();
		// The device did talk all the while: the bound in time ended the wait, not a silence.
		EXPECT_NE(rig.Log().Text().find("busy, please wait\r\n"), std::string::npos)
			<< rig.Log().Text();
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
	EXPECT_NE(log.find(OpenLine(chattering.Path()) + "ok\nconnect ... failed\n"),
		std::string::npos) << log;
	EXPECT_NE(log.find(OpenLine(answering.Path()) + "ok\nconnect ... ok\n"), std::string::npos)
		<< log;
	EXPECT_GE(took, Scaled(kVizConnectTimeLimit));
	EXPECT_LT(took, 2 * Scaled(kVizConnectTimeLimit) + 1000000);
}

} // namespace
