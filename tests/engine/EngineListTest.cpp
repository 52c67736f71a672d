// Listing and directory changes end to end against wwsim over a real pseudo-terminal.

#include "Bytes.h"
#include "EngineRig.h"

#include <SerialPortTesting.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "日本" and "テスト.fx" as the device stores them (Shift-JIS) and as the window shows them.
const std::string kDirSjis = Bytes("\x93\xfa\x96\x7b");
const std::string kDirUtf8 = "\xe6\x97\xa5\xe6\x9c\xac";
const std::string kFileSjis = Bytes("\x83\x65\x83\x58\x83\x67.fx");
const std::string kFileUtf8 = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.fx";

class EngineListTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid());
		ASSERT_TRUE(fRoot.MakeDirectory("games"));
		ASSERT_TRUE(fRoot.MakeDirectory("games/sub"));
		ASSERT_TRUE(fRoot.WriteFile("games/sub/deep.fx", "deep"));
		ASSERT_TRUE(fRoot.WriteFile("games/b.fx", "b"));
		ASSERT_TRUE(fRoot.WriteFile("a.fx", std::string(300, 'a')));
		ASSERT_TRUE(fRoot.MakeDirectory(kDirSjis));
		ASSERT_TRUE(fRoot.WriteFile(kDirSjis + "/" + kFileSjis, "x"));
	}

	void Connect(const std::vector<std::string>& faults = {})
	{
		ASSERT_TRUE(fSim.Start(fRoot.Path(), faults)) << fSim.Error();
		ASSERT_EQ(fRig.ConnectTo(fSim.Path()), B_OK) << fRig.Log().Text();
		fRig.Log().Clear();
	}

	// The names of the entry results; checks that only the last result ends the listing.
	static std::vector<std::string> Entries(const std::vector<Result>& results)
	{
		std::vector<std::string> names;
		for (size_t i = 0; i < results.size(); i++) {
			EXPECT_EQ(results[i].cmd, kVizCmdList);
			if (i + 1 < results.size()) {
				EXPECT_EQ(results[i].error, B_WOULD_BLOCK);
				// cmd, errno, fname, and the size and time wwsim's entry lines give.
				EXPECT_EQ(results[i].fields, 5);
				names.push_back(results[i].name);
			} else {
				EXPECT_NE(results[i].error, B_WOULD_BLOCK);
				// cmd and errno, and the line an unreadable answer stopped at.
				EXPECT_EQ(results[i].fields, results[i].hasReply ? 3 : 2);
			}
		}
		return names;
	}

	TempDir fRoot{"kv-engine"};
	SimulatorProcess fSim;
	EngineRig fRig;
};

TEST_F(EngineListTest, RootListingReportsEveryEntry)
{
	Connect();
	const std::vector<Result> results = fRig.ListNow();
	ASSERT_FALSE(results.empty());
	EXPECT_EQ(results.back().error, B_OK);
	EXPECT_EQ(Entries(results), (std::vector<std::string>{"a.fx", "games/", kDirUtf8 + "/"}));
	const std::string log = fRig.Log().Text();
	EXPECT_EQ(log.substr(0, 9), "ls -l /\r\n") << log;
	EXPECT_EQ(log.substr(log.size() - 2), "> ");
}

TEST_F(EngineListTest, ListingIsTheSameWhateverTheDeviceChunking)
{
	Connect({"--fault", "chunks:7:0"});
	const std::vector<Result> results = fRig.ListNow();
	ASSERT_FALSE(results.empty());
	EXPECT_EQ(results.back().error, B_OK);
	EXPECT_EQ(Entries(results), (std::vector<std::string>{"a.fx", "games/", kDirUtf8 + "/"}));
}

TEST_F(EngineListTest, DirectoryChangesAreReflectedInTheListing)
{
	Connect();
	const struct {
		const char* path;
		const char* command;
		std::vector<std::string> entries;
	} steps[] = {
		{"games", "ls -l /games\r\n", {"b.fx", "sub/"}},
		{"sub/", "ls -l /games/sub\r\n", {"deep.fx"}},
		{"..", "ls -l /games\r\n", {"b.fx", "sub/"}},
		{"..", "ls -l /\r\n", {"a.fx", "games/", kDirUtf8 + "/"}},
		{"games", "ls -l /games\r\n", {"b.fx", "sub/"}},
		{"", "ls -l /\r\n", {"a.fx", "games/", kDirUtf8 + "/"}},
		{kDirUtf8.c_str(), nullptr, {kFileUtf8}},
	};
	for (const auto& step : steps) {
		SCOPED_TRACE(step.path);
		const std::vector<Result> changed = fRig.ChDirNow(step.path);
		ASSERT_EQ(changed.size(), 1u) << Describe(changed);
		EXPECT_EQ(changed[0].error, B_OK);
		EXPECT_EQ(changed[0].fields, 2);
		fRig.Log().Clear();
		const std::vector<Result> listing = fRig.ListNow();
		ASSERT_FALSE(listing.empty());
		EXPECT_EQ(listing.back().error, B_OK) << fRig.Log().Text();
		EXPECT_EQ(Entries(listing), step.entries);
		// The device echoes the command; the log shows it in UTF-8.
		const std::string command = step.command != nullptr ? step.command
															: "ls -l /" + kDirUtf8 + "\r\n";
		EXPECT_EQ(fRig.Log().Text().substr(0, command.size()), command);
	}
}

TEST_F(EngineListTest, FailuresEndTheListingWithError)
{
	// A line that is no status where one is due cannot be read: the result says so and carries
	// the line. Every other failure is B_ERROR.
	const std::string garbage = "\x1a\x1a#%garbage\x1a?\x7f~";
	const struct {
		const char* name;
		std::vector<std::string> faults;
		size_t entries;
		ssize_t writeLimit;
		status_t error;
		const char* reply;
	} cases[] = {
		{"refused", {"--fault", "ls:refuse"}, 0, -1, B_ERROR, nullptr},
		{"garbage status", {"--fault", "ls:garbage:status"}, 0, -1, kVizUnreadable,
			garbage.c_str()},
		{"silent", {"--fault", "ls:silent"}, 0, -1, B_ERROR, nullptr},
		{"stops before closing", {"--fault", "ls:stop:closing"}, 3, -1, B_ERROR, nullptr},
		{"garbage closing", {"--fault", "ls:garbage:closing"}, 3, -1, kVizUnreadable,
			garbage.c_str()},
		{"no prompt", {"--fault", "ls:no-prompt"}, 3, -1, B_ERROR, nullptr},
		// Text without a line end for ever after the entries begin: the reply is bounded.
		{"endless text", {"--fault", "ls:endless:status"}, 0, -1, B_ERROR, nullptr},
		{"command written short", {}, 0, 3, B_ERROR, nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		ASSERT_TRUE(sim.Start(fRoot.Path(), c.faults)) << sim.Error();
		EngineRig rig;
		ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
		if (c.writeLimit >= 0)
			BPrivate::SetSerialWriteLimit(c.writeLimit, 1);
		const std::vector<Result> results = rig.ListNow();
		BPrivate::SetSerialWriteLimit(0, 0);
		ASSERT_FALSE(results.empty());
		EXPECT_EQ(results.back().error, c.error) << rig.Log().Text();
		EXPECT_EQ(Entries(results).size(), c.entries);
		EXPECT_EQ(results.back().hasReply, c.reply != nullptr);
		if (c.reply != nullptr) {
			EXPECT_EQ(Hex(results.back().reply), Hex(c.reply));
		}
	}
}

TEST_F(EngineListTest, ChDirWhileNotConnectedIsDroppedSilently)
{
	ASSERT_EQ(fRig.Engine().ChDir("games"), B_WOULD_BLOCK);
	ASSERT_EQ(fRig.ListNow().size(), 1u) << "only the listing answers";
	// Connected afterwards, the directory is still the root.
	Connect();
	const std::vector<Result> results = fRig.ListNow();
	EXPECT_EQ(Entries(results), (std::vector<std::string>{"a.fx", "games/", kDirUtf8 + "/"}));
}

} // namespace
