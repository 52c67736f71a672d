// Load: a thousand requests queued back to back, a long listing and a large transfer in each
// direction, end to end against wwsim. Only correctness is checked here (order, every result,
// every entry, every byte); the full-size cases with their time and memory are measured by
// bench/reliability.

#include "LinkRig.h"

#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <set>
#include <tuple>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

// Generous: a slow machine must not see a time-out in the middle of a long reply.
constexpr milliseconds kT{2000};

class LoadTest : public ::testing::Test {
protected:
	static void SetUpTestSuite() { SetTimeScale(kT); }

	void SetUp() override { ASSERT_TRUE(fRoot.IsValid() && fHost.IsValid()); }

	void Connect(std::vector<std::string> arguments = {})
	{
		arguments.insert(arguments.end(), {"--eot-linger", "20"});
		ASSERT_TRUE(fSim.Start(fRoot.Path(), arguments)) << fSim.Error();
		ASSERT_EQ(fRig.Connect(fSim.Path()).Final(kVizCmdConnect), B_OK);
	}

	TempDir fRoot{"kv-load"};
	TempDir fHost{"kv-load-host"};
	SimulatorProcess fSim;
	LinkRig fRig;
};

// One expected result: cmd, errno, and the name of an entry.
using Expected = std::tuple<int8, int32, std::string>;

TEST_F(LoadTest, AThousandQueuedRequestsAreHandledInOrderWithEveryResult)
{
	ASSERT_TRUE(fRoot.WriteFile("a.fx", Pattern(300)));
	ASSERT_TRUE(fRoot.MakeDirectory("games"));
	ASSERT_TRUE(fRoot.WriteFile("games/b.fx", Pattern(200, 5)));
	ASSERT_TRUE(fRoot.MakeDirectory("drop"));
	const std::string upload = FxImage("up.fx", 250);
	ASSERT_TRUE(fHost.WriteFile("up.fx", upload));
	const std::string uploadPath = fHost.File("up.fx");
	Connect();

	// Eight requests a round, 125 rounds; each request's results are known in advance.
	const int kRounds = 125;
	std::vector<Expected> expected;
	fRig.Looper().Clear();
	int queued = 0;
	for (int round = 0; round < kRounds; round++) {
		VizProtocol& engine = fRig.Engine();
		const status_t statuses[] = {
			engine.List(),
			engine.ChDir("games"),
			engine.List(),
			engine.Get("b.fx"),
			engine.ChDir(".."),
			engine.ChDir("drop"),
			engine.Put(uploadPath.c_str()),
			engine.ChDir(".."),
		};
		for (status_t status : statuses) {
			EXPECT_EQ(status, B_WOULD_BLOCK);
			queued++;
		}
		for (const char* name : {"a.fx", "drop/", "games/"})
			expected.emplace_back(kVizCmdList, B_WOULD_BLOCK, name);
		expected.emplace_back(kVizCmdList, B_OK, "");
		expected.emplace_back(kVizCmdChDir, B_OK, "");
		expected.emplace_back(kVizCmdList, B_WOULD_BLOCK, "b.fx");
		expected.emplace_back(kVizCmdList, B_OK, "");
		expected.emplace_back(kVizCmdGet, B_OK, "b.fx");
		expected.emplace_back(kVizCmdChDir, B_OK, "");
		expected.emplace_back(kVizCmdChDir, B_OK, "");
		expected.emplace_back(kVizCmdPut, B_OK, "");
		expected.emplace_back(kVizCmdChDir, B_OK, "");
	}
	ASSERT_EQ(queued, 1000);

	ASSERT_TRUE(fRig.Looper().WaitForCount(expected.size(), milliseconds(120000)))
		<< fRig.Looper().Results().size() << " of " << expected.size() << " results";
	ASSERT_TRUE(fRig.Looper().Sync());
	const std::vector<Result> results = fRig.Looper().Results();
	ASSERT_EQ(results.size(), expected.size());

	const std::string downloaded = Padded(Pattern(200, 5), 0x1a);
	size_t wrong = 0;
	for (size_t i = 0; i < results.size(); i++) {
		const Result& r = results[i];
		const auto& [cmd, error, name] = expected[i];
		bool same = r.cmd == cmd && r.error == error;
		if (cmd == kVizCmdList && error == B_WOULD_BLOCK)
			same = same && r.name == name;
		if (cmd == kVizCmdGet)
			same = same && r.name == name && r.data == downloaded;
		if (!same && wrong++ < 5)
			ADD_FAILURE() << "result " << i << ": " << Describe({r});
	}
	EXPECT_EQ(wrong, 0u);

	std::string stored;
	EXPECT_TRUE(fRoot.ReadFile("drop/up.fx", &stored));
	EXPECT_EQ(stored, Padded(upload, 0x00));
}

// Empty files named e000000, e000001, ... in a new directory of the device tree.
void
MakeEntries(const std::string& directory, int count)
{
	ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
	char name[32];
	for (int i = 0; i < count; i++) {
		snprintf(name, sizeof(name), "/e%06d", i);
		const int fd = open((directory + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
		ASSERT_GE(fd, 0);
		close(fd);
	}
}

TEST_F(LoadTest, LongListingDeliversEveryEntryOnce)
{
	const int kEntries = 20000;
	MakeEntries(fRoot.File("many"), kEntries);
	Connect();
	ASSERT_EQ(fRig.ChDir("many").Final(kVizCmdChDir), B_OK);

	const Outcome o = fRig.List(milliseconds(120000));
	ASSERT_TRUE(o.finished);
	EXPECT_EQ(o.Final(kVizCmdList), B_OK);
	const std::vector<std::string> entries = o.Entries();
	ASSERT_EQ(entries.size(), size_t(kEntries));
	const std::set<std::string> distinct(entries.begin(), entries.end());
	EXPECT_EQ(distinct.size(), size_t(kEntries));
	char name[32];
	for (int i = 0; i < kEntries; i += 997) {
		snprintf(name, sizeof(name), "e%06d", i);
		EXPECT_EQ(distinct.count(name), 1u) << name;
	}
	EXPECT_EQ(o.results.size(), size_t(kEntries) + 1);
}

TEST_F(LoadTest, LargeFileArrivesWholeBothWays)
{
	const size_t kSize = 2 * 1024 * 1024 + 77; // not a whole number of blocks
	const std::string data = Pattern(kSize, 11);
	ASSERT_TRUE(fRoot.WriteFile("big.fx", data));
	const std::string image = FxImage("up.fx", kSize);
	ASSERT_TRUE(fHost.WriteFile("up.fx", image));
	Connect();

	const Outcome got = fRig.Get("big.fx", milliseconds(120000));
	ASSERT_TRUE(got.finished);
	ASSERT_EQ(got.Final(kVizCmdGet), B_OK);
	ASSERT_EQ(got.results.size(), 1u);
	EXPECT_TRUE(got.results[0].data == Padded(data, 0x1a)) << "downloaded bytes differ";

	const Outcome put = fRig.Put(fHost.File("up.fx"), milliseconds(120000));
	ASSERT_TRUE(put.finished);
	EXPECT_EQ(put.Final(kVizCmdPut), B_OK);
	std::string stored;
	ASSERT_TRUE(fRoot.ReadFile("up.fx", &stored));
	EXPECT_TRUE(stored == Padded(image, 0x00)) << "uploaded bytes differ";
}

} // namespace

namespace {

TEST_F(LoadTest, ADownloadLargerThanAnyDevicesStorageIsCancelled)
{
	// The engine holds a download whole in memory; a device that sends more than the limit
	// (a flood, a stuck sender) is cancelled when the limit is passed, not when memory runs out.
	const std::string data(kVizGetSizeLimit + kXmodemDataSize, 'f');
	ASSERT_TRUE(fRoot.WriteFile("flood.fx", data));
	Connect();
	const Outcome got = fRig.Get("flood.fx", milliseconds(120000));
	ASSERT_TRUE(got.finished);
	EXPECT_EQ(got.Final(kVizCmdGet), kVizTooLarge);
	ASSERT_EQ(got.results.size(), 1u);
	EXPECT_FALSE(got.results[0].hasData);
	// Every block up to the limit was taken, the one past it was not.
	const size_t marks = got.log.find('o', got.log.find("125 "));
	ASSERT_NE(marks, std::string::npos);
	EXPECT_EQ(got.log.find_first_not_of('o', marks) - marks, kVizGetSizeLimit / kXmodemDataSize);
	EXPECT_NE(got.log.find(" ... FAILED\n426 "), std::string::npos);
}

} // namespace
