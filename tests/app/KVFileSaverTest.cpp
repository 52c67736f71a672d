#include <KVFileSaver.h>

#include <gtest/gtest.h>

#include "TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string
read_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

void
write_file(const std::string& path, const std::string& bytes, mode_t mode)
{
	std::ofstream(path, std::ios::binary) << bytes;
	chmod(path.c_str(), mode);
}

std::string
pattern_bytes(size_t size)
{
	std::string bytes(size, '\0');
	for (size_t i = 0; i < size; i++)
		bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
	return bytes;
}

} // namespace

TEST(KVFileSaver, NewFileHoldsExactlyTheBytesAndNothingElseIsLeft)
{
	// Sizes around the block size, and an empty download.
	for (size_t size : {size_t(0), size_t(1), size_t(128), size_t(129), size_t(1 << 20)}) {
		TempDir dir("kv-saver");
		std::string bytes = pattern_bytes(size);
		ASSERT_EQ(KVFileSaver::Save((dir / "bar.fx").c_str(), bytes.data(), bytes.size(),
			KVFileSaver::kKeepExisting), B_OK) << size;
		EXPECT_EQ(read_file(dir / "bar.fx"), bytes) << size;
		EXPECT_EQ(TempDir::Names(dir.Path()), std::vector<std::string>{"bar.fx"}) << size;

		mode_t mask = umask(0);
		umask(mask);
		struct stat info;
		ASSERT_EQ(stat((dir / "bar.fx").c_str(), &info), 0);
		EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << size;
	}
}

TEST(KVFileSaver, ReplaceSwapsTheFileAndKeepsItsMode)
{
	TempDir dir("kv-saver");
	std::string path = dir / "bar.fx";
	write_file(path, std::string(5000, 'o'), 0640);
	struct stat before;
	ASSERT_EQ(stat(path.c_str(), &before), 0);
	// An open reader of the old file keeps seeing the old bytes: the name moved, not the data.
	int reader = open(path.c_str(), O_RDONLY);
	ASSERT_GE(reader, 0);

	std::string bytes = "new, and shorter";
	ASSERT_EQ(KVFileSaver::Save(path.c_str(), bytes.data(), bytes.size(),
		KVFileSaver::kReplaceExisting), B_OK);
	EXPECT_EQ(read_file(path), bytes);
	struct stat after;
	ASSERT_EQ(stat(path.c_str(), &after), 0);
	EXPECT_EQ(after.st_mode & 07777, 0640u);
	EXPECT_NE(after.st_ino, before.st_ino);
	char first;
	EXPECT_EQ(pread(reader, &first, 1, 4999), 1);
	EXPECT_EQ(first, 'o');
	close(reader);
	EXPECT_EQ(TempDir::Names(dir.Path()), std::vector<std::string>{"bar.fx"});
}

TEST(KVFileSaver, FailuresLeaveTheTargetAndTheDirectoryAsTheyWere)
{
	TempDir dir("kv-saver");
	write_file(dir / "old.fx", "old contents", 0644);
	write_file(dir / "plain", "a file, not a directory", 0644);
	mkdir((dir / "sub").c_str(), 0755);

	struct Case {
		const char* what;
		std::string path;
		KVFileSaver::ReplaceMode mode;
		status_t expected;
	};
	const Case cases[] = {
		{"existing file kept", dir / "old.fx", KVFileSaver::kKeepExisting, B_FILE_EXISTS},
		{"directory missing", dir / "missing/bar.fx", KVFileSaver::kReplaceExisting,
			B_ENTRY_NOT_FOUND},
		{"parent is a file", dir / "plain/bar.fx", KVFileSaver::kReplaceExisting,
			B_NOT_A_DIRECTORY},
		{"target is a directory", dir / "sub", KVFileSaver::kReplaceExisting, B_IS_A_DIRECTORY},
		{"path ends in a slash", dir / "sub/", KVFileSaver::kReplaceExisting, B_IS_A_DIRECTORY},
		{"empty path", "", KVFileSaver::kReplaceExisting, B_BAD_VALUE},
	};
	const std::string bytes = pattern_bytes(300);
	for (const Case& c : cases) {
		EXPECT_EQ(KVFileSaver::Save(c.path.c_str(), bytes.data(), bytes.size(), c.mode),
			c.expected) << c.what;
	}
	EXPECT_EQ(read_file(dir / "old.fx"), "old contents");
	std::vector<std::string> names = TempDir::Names(dir.Path());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"old.fx", "plain", "sub"}));
}

TEST(KVFileSaver, AWriteThatStopsHalfWayLeavesTheOldFile)
{
	// A file size limit makes the write itself fail after some bytes, as a full disk would.
	TempDir dir("kv-saver");
	std::string path = dir / "bar.fx";
	write_file(path, "old contents", 0644);

	struct rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
	struct sigaction ignore = {};
	ignore.sa_handler = SIG_IGN;
	struct sigaction previous;
	sigaction(SIGXFSZ, &ignore, &previous);
	struct rlimit small = saved;
	small.rlim_cur = 1000;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

	std::string bytes = pattern_bytes(4096);
	status_t status = KVFileSaver::Save(path.c_str(), bytes.data(), bytes.size(),
		KVFileSaver::kReplaceExisting);

	setrlimit(RLIMIT_FSIZE, &saved);
	sigaction(SIGXFSZ, &previous, nullptr);

	EXPECT_NE(status, B_OK);
	EXPECT_EQ(read_file(path), "old contents");
	EXPECT_EQ(TempDir::Names(dir.Path()), std::vector<std::string>{"bar.fx"});
}

TEST(KVFileSaver, AStopRequestAbandonsTheSaveAtEachPoint)
{
	// The save asks before each piece of the write and once more before the rename; answering
	// yes at any of these leaves the old file and no temporary file. 3 MiB + 1 is four pieces.
	const std::string data = pattern_bytes(3 * 1024 * 1024 + 1);
	for (int stopAt = 1; stopAt <= 5; stopAt++) {
		TempDir dir("kv-saver");
		write_file(dir / "target.fx", "old contents", 0640);
		int asked = 0;
		status_t status = KVFileSaver::Save((dir / "target.fx").c_str(), data.data(), data.size(),
			KVFileSaver::kReplaceExisting, [&]() { return ++asked == stopAt; });
		EXPECT_EQ(status, B_CANCELED) << stopAt;
		EXPECT_EQ(asked, stopAt);
		EXPECT_EQ(read_file(dir / "target.fx"), "old contents") << stopAt;
		EXPECT_EQ(TempDir::Names(dir.Path()), std::vector<std::string>{"target.fx"}) << stopAt;
	}
	// Never answering yes saves as usual; it was asked once per piece and before the rename.
	TempDir dir("kv-saver");
	int asked = 0;
	EXPECT_EQ(KVFileSaver::Save((dir / "target.fx").c_str(), data.data(), data.size(),
		KVFileSaver::kReplaceExisting, [&]() { return ++asked < 0; }), B_OK);
	EXPECT_EQ(asked, 5);
	EXPECT_EQ(read_file(dir / "target.fx"), data);
}

TEST(KVFileSaver, CanSaveFindsWhatSaveWouldFailWithAndLeavesNothing)
{
	TempDir dir("kv-saver");
	mkdir((dir / "sub").c_str(), 0755);
	write_file(dir / "there.fx", "x", 0644);
	write_file(dir / "file", "x", 0644);
	const std::string longName(300, 'n');
	const struct {
		std::string path;
		KVFileSaver::ReplaceMode mode;
		status_t status;
	} cases[] = {
		{dir / "new.fx", KVFileSaver::kKeepExisting, B_OK},
		{dir / "there.fx", KVFileSaver::kReplaceExisting, B_OK},
		{dir / "there.fx", KVFileSaver::kKeepExisting, B_FILE_EXISTS},
		{dir / "sub", KVFileSaver::kReplaceExisting, B_IS_A_DIRECTORY},
		{dir / "sub/", KVFileSaver::kReplaceExisting, B_IS_A_DIRECTORY},
		{dir / "missing/new.fx", KVFileSaver::kKeepExisting, B_ENTRY_NOT_FOUND},
		{dir / "file/new.fx", KVFileSaver::kKeepExisting, B_NOT_A_DIRECTORY},
		{dir / longName, KVFileSaver::kKeepExisting, B_NAME_TOO_LONG},
		{"/sys/new.fx", KVFileSaver::kKeepExisting, B_PERMISSION_DENIED},
		{"", KVFileSaver::kKeepExisting, B_BAD_VALUE},
	};
	for (const auto& c : cases)
		EXPECT_EQ(KVFileSaver::CanSave(c.path.c_str(), c.mode), c.status) << c.path;
	std::vector<std::string> names = TempDir::Names(dir.Path());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"file", "sub", "there.fx"}));
	EXPECT_EQ(read_file(dir / "there.fx"), "x");
}
