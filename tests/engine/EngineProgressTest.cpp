// Progress results end to end against wwsim: what each carries, that they only grow, that they
// come before the transfer's own result, and that a paced transfer gets no more than ten a
// second beyond the one at the start of its data and the one at its last block.

#include "EngineRig.h"

#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string
Pattern(size_t size)
{
	std::string data(size, '\0');
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<char>((i * 5 + 1) & 0xff);
	return data;
}

// The progress of one transfer: the first at 0, each one on from the last, the last at the end.
void
ExpectRun(const std::vector<Progress>& run, int8 transfer, const std::string& name, int64 total,
	int64 end)
{
	ASSERT_GE(run.size(), 2u);
	EXPECT_EQ(run.front().done, 0);
	EXPECT_EQ(run.back().done, end);
	for (size_t i = 0; i < run.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(run[i].transfer, transfer);
		EXPECT_EQ(run[i].name, name);
		EXPECT_EQ(run[i].total, total);
		EXPECT_EQ(run[i].fields, 5) << "cmd, transfer, fname, done, total";
		if (i > 0) {
			EXPECT_GE(run[i].done, run[i - 1].done) << "never backwards";
		}
	}
}

class EngineProgressTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid());
		ASSERT_TRUE(fHost.IsValid());
		ASSERT_TRUE(fRoot.WriteFile("five.fx", Pattern(600)));
	}

	TempDir fRoot{"kv-engine"};
	TempDir fHost{"kv-engine-host"};
};

} // namespace


TEST_F(EngineProgressTest, TotalsComeFromTheListingOrTheHostFile)
{
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), {"--eot-linger", "30"})) << sim.Error();
	EngineRig rig;
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	ASSERT_TRUE(fHost.WriteFile("up.fx", Pattern(300)));

	// Not listed yet: the size is not known; the bytes are the five blocks received.
	std::vector<Result> results = rig.GetNow("five.fx");
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	ASSERT_EQ(results[0].error, B_OK);
	ExpectRun(rig.Results().ProgressResults(), kVizCmdGet, "five.fx", -1, 640);

	// Listed: the listing's size, and the filling of the last block is not counted.
	ASSERT_EQ(rig.ListNow().back().error, B_OK);
	results = rig.GetNow("five.fx");
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	ExpectRun(rig.Results().ProgressResults(), kVizCmdGet, "five.fx", 600, 600);

	// Upload: the host file's size, under the file's own name.
	results = rig.PutNow(fHost.File("up.fx").c_str());
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	ASSERT_EQ(results[0].error, B_OK) << rig.Log().Text();
	ExpectRun(rig.Results().ProgressResults(), kVizCmdPut, "up.fx", 300, 300);

	// A failed transfer ends its progress where it failed, before its result.
	ASSERT_TRUE(fHost.WriteFile("empty.fx", ""));
	results = rig.PutNow(fHost.File("empty.fx").c_str());
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	const std::vector<Progress> empty = rig.Results().ProgressResults();
	ASSERT_FALSE(empty.empty());
	EXPECT_EQ(empty.front().total, 0);
	EXPECT_EQ(empty.back().done, 0);
}


TEST_F(EngineProgressTest, APacedTransferGetsAtMostTenASecond)
{
	// 40 blocks at 38400 bps: about 1.4 seconds of data.
	ASSERT_TRUE(fRoot.WriteFile("paced.fx", Pattern(40 * 128)));
	SimulatorProcess sim;
	ASSERT_TRUE(sim.Start(fRoot.Path(), {"--baud", "38400"})) << sim.Error();
	EngineRig rig(10000);
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	ASSERT_EQ(rig.ListNow().back().error, B_OK);
	const std::vector<Result> results = rig.GetNow("paced.fx");
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	ASSERT_EQ(results[0].error, B_OK);
	const std::vector<Progress> run = rig.Results().ProgressResults();
	ExpectRun(run, kVizCmdGet, "paced.fx", 40 * 128, 40 * 128);

	// The results arrive as the engine sent them, give or take the looper's delay, which the
	// one more allowed covers.
	const double seconds = (run.back().arrived - run.front().arrived) / 1e6;
	EXPECT_GT(seconds, 1.0) << "the line was paced";
	EXPECT_LE(run.size(), 2 + static_cast<size_t>(seconds * 10) + 1) << seconds;
	EXPECT_GE(run.size(), 8u) << "progress all along, not only at the ends";
}
