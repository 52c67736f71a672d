// Both XMODEM directions against a peer nobody here wrote: Debian's python3-xmodem as the device
// side, behind a small console script on a real pseudo-terminal (XmodemConsole), driven by the
// real engine. Its receiver answers only the first EOT of an upload and its command line keeps
// every byte, as standard receivers and plain line editors do.

#include "EngineRig.h"

#include <OS.h>
#include <TempDir.h>
#include <XmodemConsole.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bytes of every value, in an order that is not periodic in 128 or 256.
std::string
Content(size_t size)
{
	std::string data(size, '\0');
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
	return data;
}

std::string
Padded(const std::string& data, char fill)
{
	return data + std::string((128 - data.size() % 128) % 128, fill);
}

// Sizes: one byte, a partial last block, exactly one block, and past 256 blocks, where the
// block number wraps to 0.
const size_t kSizes[] = {1, 300, 128, 257 * 128 + 5};

TEST(EngineXmodemPeerTest, DownloadsFromPythonXmodem)
{
	TempDir root("kv-pyxmodem");
	ASSERT_TRUE(root.IsValid());
	for (size_t size : kSizes)
		ASSERT_TRUE(root.WriteFile("f" + std::to_string(size), Content(size)));
	XmodemConsole console;
	ASSERT_TRUE(console.Start(root.Path())) << console.Error();
	// A generous line time-out: the peer is a script.
	EngineRig rig(2000);
	ASSERT_EQ(rig.ConnectTo(console.Path()), B_OK) << rig.Log().Text();
	for (size_t size : kSizes) {
		SCOPED_TRACE(size);
		const std::string name = "f" + std::to_string(size);
		const std::vector<Result> results = rig.GetNow(name.c_str());
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
		// python3-xmodem fills the last block with 0x1A.
		EXPECT_EQ(results[0].data.size(), Padded(Content(size), 0x1a).size());
		EXPECT_TRUE(results[0].data == Padded(Content(size), 0x1a));
		EXPECT_EQ(results[0].name, name);
	}
	EXPECT_EQ(rig.Log().Text().find("FAILED"), std::string::npos) << rig.Log().Text();
}

TEST(EngineXmodemPeerTest, DownloadsSurviveAStrayByteBeforeABlock)
{
	// A 0xFF on the line before the first block, one in the middle and the last: each is passed
	// over as noise in front of the block.
	TempDir root("kv-pyxmodem");
	ASSERT_TRUE(root.IsValid());
	const std::string file = Content(8 * 128 - 20);
	ASSERT_TRUE(root.WriteFile("noisy", file));
	XmodemConsole console;
	ASSERT_TRUE(console.Start(root.Path(), {"--stray", "1,4,8"})) << console.Error();
	EngineRig rig(2000);
	ASSERT_EQ(rig.ConnectTo(console.Path()), B_OK) << rig.Log().Text();
	const std::vector<Result> results = rig.GetNow("noisy");
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
	EXPECT_TRUE(results[0].data == Padded(file, 0x1a));
	// The line is clean for the next request.
	const std::vector<Result> again = rig.GetNow("noisy");
	ASSERT_EQ(again.size(), 1u) << Describe(again);
	EXPECT_EQ(again[0].error, B_OK) << rig.Log().Text();
}

TEST(EngineXmodemPeerTest, UploadsToPythonXmodem)
{
	// Several uploads in one run: nothing the end of one upload leaves reaches the console's
	// command line in front of the next.
	TempDir root("kv-pyxmodem");
	TempDir host("kv-pyxmodem-host");
	ASSERT_TRUE(root.IsValid() && host.IsValid());
	ASSERT_TRUE(root.MakeDirectory("ram0"));
	XmodemConsole console;
	ASSERT_TRUE(console.Start(root.Path())) << console.Error();
	EngineRig rig(2000);
	ASSERT_EQ(rig.ConnectTo(console.Path()), B_OK) << rig.Log().Text();
	ASSERT_EQ(rig.ChDirNow("ram0").size(), 1u);
	for (size_t size : kSizes) {
		SCOPED_TRACE(size);
		const std::string name = "up" + std::to_string(size);
		ASSERT_TRUE(host.WriteFile(name, Content(size)));
		const std::vector<Result> results = rig.PutNow(host.File(name).c_str());
		ASSERT_EQ(results.size(), 1u) << Describe(results);
		EXPECT_EQ(results[0].error, B_OK) << rig.Log().Text();
		// The engine fills the last block with 0x00; the peer stores every byte it received.
		std::string stored;
		ASSERT_TRUE(root.ReadFile("ram0/received", &stored));
		EXPECT_TRUE(stored == Padded(Content(size), 0));
	}
	EXPECT_EQ(rig.Log().Text().find("FAILED"), std::string::npos) << rig.Log().Text();
	EXPECT_EQ(rig.Log().Text().find("500 "), std::string::npos) << rig.Log().Text();
}

TEST(EngineXmodemPeerTest, TheFirstAnsweredEotEndsAnUpload)
{
	// The console's reply after the end of file decides, however many EOTs it answers. The
	// line's time-out is 2 s: an upload that waited for silence anywhere would take longer than
	// the second allowed here.
	const struct {
		const char* name;
		std::vector<std::string> options;
		status_t error;
		const char* reply; // logged after the marks
		bool stored;
	} cases[] = {
		{"the prompt alone", {}, B_OK, "ooo ... ok\n> ", true},
		{"200 and the prompt", {"--stored", "ok"}, B_OK, "ooo ... ok\n200 ok\r\n> ", true},
		{"no space on the device", {"--stored", "full"}, kVizStoreRefused,
			"ooo ... ok\n452 no space left on the device\r\n> ", false},
		{"every eot answered", {"--eot-all"}, B_OK, "ooo ... ok\n> ", true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		TempDir root("kv-pyxmodem");
		TempDir host("kv-pyxmodem-host");
		ASSERT_TRUE(root.IsValid() && host.IsValid());
		ASSERT_TRUE(root.MakeDirectory("ram0"));
		ASSERT_TRUE(host.WriteFile("f", Content(300)));
		XmodemConsole console;
		ASSERT_TRUE(console.Start(root.Path(), c.options)) << console.Error();
		EngineRig rig(2000);
		ASSERT_EQ(rig.ConnectTo(console.Path()), B_OK) << rig.Log().Text();
		ASSERT_EQ(rig.ChDirNow("ram0").size(), 1u);
		// Twice: the second upload finds the console's line as clean as the first did.
		for (int round = 0; round < 2; round++) {
			SCOPED_TRACE(round);
			rig.Log().Clear();
			const bigtime_t start = system_time();
			const std::vector<Result> results = rig.PutNow(host.File("f").c_str());
			const bigtime_t took = system_time() - start;
			ASSERT_EQ(results.size(), 1u) << Describe(results);
			EXPECT_EQ(results[0].error, c.error) << rig.Log().Text();
			EXPECT_LT(took, 1000000) << rig.Log().Text();
			const std::string log = rig.Log().Text();
			EXPECT_EQ(log.substr(0, 11), "put /ram0\r\n") << log;
			EXPECT_NE(log.find(c.reply), std::string::npos) << log;
			EXPECT_EQ(log.find("500 "), std::string::npos) << log;
			std::string stored;
			EXPECT_EQ(root.ReadFile("ram0/received", &stored), c.stored);
		}
	}
}

} // namespace
