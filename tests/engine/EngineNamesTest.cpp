// Names end to end against wwsim over a real pseudo-terminal: every listed name leads back to
// exactly the device's bytes (names that are no Shift-JIS, NEC and JIS codes of one character),
// in downloads, listings and uploads, and entries carry the size and time of their line.

#include "Bytes.h"
#include "EngineRig.h"

#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <utime.h>
#include <vector>

namespace {

const std::string kNe = "\xe2\x89\x92";	 // U+2252, which 0x81E0 and the NEC 0x8790 both read
const std::string kBad = "\xef\xbf\xbd"; // U+FFFD, shown for a byte without a character

// 2001-03-04 12:00 UTC.
constexpr time_t kStamp = 983707200;

class EngineNamesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid());
		const struct {
			std::string name;
			std::string data;
		} files[] = {
			{Bytes("dup\x87\x90"), "nec"},
			{Bytes("dup\x81\xe0"), "jis"},
			{Bytes("bad\x80\xa0\xfd"), "no character"},
			{Bytes("d\x87\x90/in\x81\xe0"), "inner"},
		};
		ASSERT_TRUE(fRoot.MakeDirectory(Bytes("d\x87\x90")));
		for (const auto& file : files) {
			ASSERT_TRUE(fRoot.WriteFile(file.name, file.data));
			const utimbuf stamp{kStamp, kStamp};
			ASSERT_EQ(utime(fRoot.File(file.name).c_str(), &stamp), 0);
		}
		// The prompt after an upload comes once the line was quiet for --eot-linger.
		ASSERT_TRUE(fSim.Start(fRoot.Path(), {"--eot-linger", "30"})) << fSim.Error();
		ASSERT_EQ(fRig.ConnectTo(fSim.Path()), B_OK) << fRig.Log().Text();
	}

	// The entry results of a listing that must succeed.
	std::vector<Result> Entries()
	{
		std::vector<Result> results = fRig.ListNow();
		EXPECT_FALSE(results.empty());
		if (results.empty())
			return results;
		EXPECT_EQ(results.back().error, B_OK) << fRig.Log().Text();
		results.pop_back();
		return results;
	}

	// The data of a download that must succeed, without the block's filling.
	std::string Download(const std::string& shown)
	{
		const std::vector<Result> results = fRig.GetNow(shown.c_str());
		EXPECT_EQ(results.size(), 1u) << Describe(results);
		if (results.size() != 1)
			return "";
		EXPECT_EQ(results[0].error, B_OK) << fRig.Log().Text();
		EXPECT_EQ(results[0].name, shown) << "the result names the file as it was asked for";
		std::string data = results[0].data;
		const size_t end = data.find('\x1a');
		return end == std::string::npos ? data : data.substr(0, end);
	}

	TempDir fRoot{"kv-names"};
	SimulatorProcess fSim;
	EngineRig fRig;
};

std::vector<std::string>
Names(const std::vector<Result>& entries)
{
	std::vector<std::string> names;
	for (const Result& entry : entries)
		names.push_back(entry.name);
	return names;
}

TEST_F(EngineNamesTest, EveryListedFileIsFetchedByItsOwnBytes)
{
	const std::vector<Result> entries = Entries();
	// wwsim lists by byte order ("du" before "d\x87"; 0x81E0 before 0x8790), so the JIS code
	// keeps the plain form.
	ASSERT_EQ(Names(entries),
		(std::vector<std::string>{"bad" + kBad + kBad + kBad, "dup" + kNe, "dup" + kNe + " (2)",
			"d" + kNe + "/"}));
	EXPECT_EQ(Download("dup" + kNe), "jis");
	EXPECT_EQ(Download("dup" + kNe + " (2)"), "nec");
	EXPECT_EQ(Download("bad" + kBad + kBad + kBad), "no character");
	// A name no listing showed is converted as typed: U+2252 is 0x81E0.
	fRig.ListNow();
	EXPECT_EQ(Download("dup" + kNe), "jis");
}

TEST_F(EngineNamesTest, DirectoriesKeepTheirBytesForListingsDownloadsAndUploads)
{
	Entries();
	const std::vector<Result> changed = fRig.ChDirNow(("d" + kNe).c_str());
	ASSERT_EQ(changed.size(), 1u);
	EXPECT_EQ(changed[0].error, B_OK);
	EXPECT_EQ(Names(Entries()), (std::vector<std::string>{"in" + kNe}));
	EXPECT_EQ(Download("in" + kNe), "inner");

	// An .fx image whose header names it "up", uploaded into the directory of NEC bytes.
	TempDir host("kv-names-host");
	std::string image(128, '\xff');
	image.replace(0, 4, "#!ws");
	image.replace(0x40, 16, std::string("up") + std::string(14, '\0'));
	ASSERT_TRUE(host.WriteFile("up.fx", image));
	const std::vector<Result> put = fRig.PutNow(host.File("up.fx").c_str());
	ASSERT_EQ(put.size(), 1u) << Describe(put);
	EXPECT_EQ(put[0].error, B_OK) << fRig.Log().Text();
	std::string stored;
	EXPECT_TRUE(fRoot.ReadFile(Bytes("d\x87\x90/up"), &stored));
	EXPECT_EQ(stored, image);

	// Up and down again by the shown name.
	fRig.ChDirNow("..");
	Entries();
	fRig.ChDirNow(("d" + kNe + "/").c_str());
	EXPECT_EQ(Names(Entries()), (std::vector<std::string>{"in" + kNe, "up"}));
}

TEST_F(EngineNamesTest, EntriesCarryTheSizeAndTimeOfTheirLine)
{
	const std::vector<Result> entries = Entries();
	ASSERT_EQ(entries.size(), 4u);
	const int64 sizes[] = {12, 3, 3, 0};
	for (size_t i = 0; i < entries.size(); i++) {
		SCOPED_TRACE(entries[i].name);
		EXPECT_TRUE(entries[i].hasSize);
		EXPECT_EQ(entries[i].size, sizes[i]);
		EXPECT_TRUE(entries[i].hasTime);
		if (entries[i].name.back() != '/') {
			EXPECT_EQ(entries[i].time, "2001/03/04 12:00");
		}
		EXPECT_EQ(entries[i].fields, 5);
	}
}

} // namespace
