/*
 * Saves real files into throwaway directories and compares the returned status, the bytes at the
 * target and the names left behind; the listing is what shows that no temporary file stays. Save
 * takes a path, the bytes, a replace mode and, in some tests, a callback that can cancel it; the
 * tests also use that callback to look into the directory during a save. CanSave is asked the same
 * questions without any bytes. A few tests change state of the whole process, namely the umask,
 * the file size limit and a signal's handling, and put it back themselves.
 */
#include <KVFileSaver.h>

#include <gtest/gtest.h>

#include "TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A missing or unreadable file gives an empty string, just as an empty file does. Where that
// matters, as for the download of size 0, the directory listing proves that the file exists.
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
	// The unnamed stream is destroyed at the end of this statement, so the bytes are written and
	// the file is closed before the mode changes.
	std::ofstream(path, std::ios::binary) << bytes;
	// The stream creates the file under the umask; chmod ignores the umask, so the tests get
	// exactly the mode they name.
	chmod(path.c_str(), mode);
}

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// (1792 + 1) & 0xff = 1. A block that is lost, doubled or swapped therefore shows in a comparison.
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
					  KVFileSaver::kKeepExisting),
			B_OK)
			<< size;
		EXPECT_EQ(read_file(dir / "bar.fx"), bytes) << size;
		EXPECT_EQ(TempDir::Names(dir.Path()), std::vector<std::string>{"bar.fx"}) << size;

		// The umask can be read only by setting it, so it is set to 0 and put back at once.
		mode_t mask = umask(0);
		umask(mask);
		struct stat info;
		ASSERT_EQ(stat((dir / "bar.fx").c_str(), &info), 0);
		// A new file gets the mode an ordinary create would give it: with a umask of 022 that is
		// 0644.
		EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << size;
	}
}

TEST(KVFileSaver, ReplaceSwapsTheFileAndKeepsItsMode)
{
	TempDir dir("kv-saver");
	std::string path = dir / "bar.fx";
	// The old contents are longer than the new ones, so a tail left over from them would show, and
	// 0640 differs from the 0644 a new file gets under a umask of 022.
	write_file(path, std::string(5000, 'o'), 0640);
	struct stat before;
	ASSERT_EQ(stat(path.c_str(), &before), 0);
	// An open reader of the old file keeps seeing the old bytes: the name moved, not the data.
	int reader = open(path.c_str(), O_RDONLY);
	ASSERT_GE(reader, 0);

	std::string bytes = "new, and shorter";
	ASSERT_EQ(
		KVFileSaver::Save(path.c_str(), bytes.data(), bytes.size(), KVFileSaver::kReplaceExisting),
		B_OK);
	EXPECT_EQ(read_file(path), bytes);
	struct stat after;
	ASSERT_EQ(stat(path.c_str(), &after), 0);
	EXPECT_EQ(after.st_mode & 07777, 0640u);
	// The open reader keeps the old inode in use, so its number cannot be given to the new file
	// and the comparison is reliable.
	EXPECT_NE(after.st_ino, before.st_ino);
	char first;
	// Offset 4999 is the last old byte. Had the file been cut and rewritten in place, it would
	// hold 16 bytes and this read would return 0.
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
	// The cases run in one directory, so the checks after the loop catch a leftover or a damaged
	// file from any of them.
	for (const Case& c : cases) {
		EXPECT_EQ(KVFileSaver::Save(c.path.c_str(), bytes.data(), bytes.size(), c.mode), c.expected)
			<< c.what;
	}
	EXPECT_EQ(read_file(dir / "old.fx"), "old contents");
	std::vector<std::string> names = TempDir::Names(dir.Path());
	// A directory lists its names in no fixed order, so they are sorted before they are compared.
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
	// By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
	// write fail with an error that Save can report.
	sigaction(SIGXFSZ, &ignore, &previous);
	struct rlimit small = saved;
	// Only the soft limit goes down; an unprivileged process may raise that again, but not a
	// lowered hard limit.
	small.rlim_cur = 1000;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

	// 4096 bytes do not fit below the limit of 1000, so the save cannot finish.
	std::string bytes = pattern_bytes(4096);
	status_t status = KVFileSaver::Save(path.c_str(), bytes.data(), bytes.size(),
		KVFileSaver::kReplaceExisting);

	// Limit and signal handling go back before the first check, so a failing check cannot leave
	// them changed for later tests, and test output sent to a file is not cut off.
	setrlimit(RLIMIT_FSIZE, &saved);
	sigaction(SIGXFSZ, &previous, nullptr);

	EXPECT_NE(status, B_OK);
	EXPECT_EQ(read_file(path), "old contents");
	EXPECT_EQ(TempDir::Names(dir.Path()), std::vector<std::string>{"bar.fx"});
}

TEST(KVFileSaver, ItsTemporaryFilesAreKnownByTheirNames)
{
	// What a save has beside its target while it writes is a temporary name, every time (the
	// names are random), and the target's own name is none.
	std::vector<std::string> seen;
	for (int i = 0; i < 20; i++) {
		TempDir dir("kv-saver");
		std::vector<std::string> during;
		// The callback answers false, so the save goes on. Each call overwrites during, which ends
		// up with the listing from just before the rename, when the target does not exist yet and
		// the temporary file is alone.
		ASSERT_EQ(KVFileSaver::Save((dir / "bar.fx").c_str(), "x", 1, KVFileSaver::kKeepExisting,
					  [&]() {
						  during = TempDir::Names(dir.Path());
						  return false;
					  }),
			B_OK);
		ASSERT_EQ(during.size(), size_t(1)) << testing::PrintToString(during);
		EXPECT_TRUE(KVFileSaver::IsTemporaryName(during[0].c_str())) << during[0];
		seen.push_back(during[0]);
		EXPECT_EQ(TempDir::Names(dir.Path()), std::vector<std::string>{"bar.fx"});
	}
	std::sort(seen.begin(), seen.end());
	// unique moves the distinct names to the front, so the difference is their count. More than
	// one is enough to show that the name is not fixed, and an occasional repeat does no harm.
	EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 1);

	// Names a user may well have are not the saver's, also those close to its own.
	const std::string own = seen[0];
	// The variants of a real name are one character short, one too long, without the first
	// character, and its first ten characters followed by an ending with punctuation in it.
	for (const std::string& name : {std::string("bar.fx"), std::string(".kelpvane-"),
			 own.substr(0, own.size() - 1), own + "x", own.substr(1), own.substr(0, 10) + "ab-_.z",
			 std::string(".kelpvane"), std::string(".profile")})
		EXPECT_FALSE(KVFileSaver::IsTemporaryName(name.c_str())) << name;
	EXPECT_FALSE(KVFileSaver::IsTemporaryName(nullptr));
}

TEST(KVFileSaver, AStopRequestAbandonsTheSaveAtEachPoint)
{
	// The save asks before each piece of the write and once more before the rename; answering
	// yes at any of these leaves the old file and no temporary file. 3 MiB + 1 is four pieces.
	const std::string data = pattern_bytes(3 * 1024 * 1024 + 1);
	// Values 1 to 4 stop before one of the four pieces, so later ones leave more of the temporary
	// file to clean up; 5 stops with all bytes written and only the rename to come.
	for (int stopAt = 1; stopAt <= 5; stopAt++) {
		TempDir dir("kv-saver");
		write_file(dir / "target.fx", "old contents", 0640);
		int asked = 0;
		status_t status = KVFileSaver::Save((dir / "target.fx").c_str(), data.data(), data.size(),
			KVFileSaver::kReplaceExisting, [&]() { return ++asked == stopAt; });
		EXPECT_EQ(status, B_CANCELED) << stopAt;
		// After a yes the save does not ask again.
		EXPECT_EQ(asked, stopAt);
		EXPECT_EQ(read_file(dir / "target.fx"), "old contents") << stopAt;
		EXPECT_EQ(TempDir::Names(dir.Path()), std::vector<std::string>{"target.fx"}) << stopAt;
	}
	// Never answering yes saves as usual; it was asked once per piece and before the rename.
	TempDir dir("kv-saver");
	int asked = 0;
	// The count goes up and is never negative, so this callback counts the questions and always
	// answers no. The directory is empty here, which also shows that kReplaceExisting does not
	// need a file to replace.
	EXPECT_EQ(KVFileSaver::Save((dir / "target.fx").c_str(), data.data(), data.size(),
				  KVFileSaver::kReplaceExisting, [&]() { return ++asked < 0; }),
		B_OK);
	EXPECT_EQ(asked, 5);
	EXPECT_EQ(read_file(dir / "target.fx"), data);
}

TEST(KVFileSaver, CanSaveFindsWhatSaveWouldFailWithAndLeavesNothing)
{
	TempDir dir("kv-saver");
	mkdir((dir / "sub").c_str(), 0755);
	write_file(dir / "there.fx", "x", 0644);
	write_file(dir / "file", "x", 0644);
	// Longer than the 255 bytes Linux file systems commonly allow for one name.
	const std::string longName(300, 'n');
	// The permission case uses /sys because even root cannot create a file there, while a
	// read-only directory of the test's own would not stop root.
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
	// new.fx must be missing although CanSave answered B_OK for it: asking must not create the
	// target or leave a trial file.
	std::vector<std::string> names = TempDir::Names(dir.Path());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"file", "sub", "there.fx"}));
	EXPECT_EQ(read_file(dir / "there.fx"), "x");
}

namespace {

// Things at a path that are no regular file, made inside a test directory.
enum class Node {
	kFifo,
	kSocket,
	kDirectory,
	kCharacterDevice,
};

// Makes the node; false (with why) when this machine does not let the test make it.
bool
make_node(Node node, const std::string& path, std::string& why)
{
	// A false with why left empty means that the call itself failed, which the caller treats as a
	// test failure. Setting why turns the case into a skipped one.
	switch (node) {
		case Node::kFifo:
			return mkfifo(path.c_str(), 0644) == 0;
		case Node::kDirectory:
			return mkdir(path.c_str(), 0755) == 0;
		case Node::kCharacterDevice:
			// The numbers of the null device, on a node of the test's own.
			if (geteuid() != 0 || mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
				why = "making a device node needs root";
				return false;
			}
			return true;
		case Node::kSocket: {
			const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
			struct sockaddr_un address = {};
			address.sun_family = AF_UNIX;
			// A path exactly as long as sun_path is refused too, because the terminating zero
			// copied below needs the last byte.
			if (fd < 0 || path.size() >= sizeof(address.sun_path)) {
				why = "no socket at a path this long";
				return false;
			}
			memcpy(address.sun_path, path.c_str(), path.size() + 1);
			const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address))
				== 0;
			// Closing the socket does not remove the name that bind made, so the node stays at the
			// path with nobody behind it.
			close(fd);
			return bound;
		}
	}
	// Each Node above returns from its own case, so only a value outside the enum gets here.
	return false;
}

} // namespace

TEST(KVFileSaver, OnlyRegularFilesAreReplacedAndTheRestIsLeftAsItWas)
{
	const struct {
		Node node;
		mode_t type;
		status_t status;
		const char* kind;
	} cases[] = {
		{Node::kFifo, S_IFIFO, KVFileSaver::kNotAFile, "a pipe"},
		{Node::kSocket, S_IFSOCK, KVFileSaver::kNotAFile, "a socket"},
		{Node::kDirectory, S_IFDIR, B_IS_A_DIRECTORY, "a directory"},
		{Node::kCharacterDevice, S_IFCHR, KVFileSaver::kNotAFile, "a character device"},
	};
	const std::string bytes = pattern_bytes(300);
	for (const auto& c : cases) {
		SCOPED_TRACE(c.kind);
		TempDir dir("kv-saver");
		const std::string node = dir / "node";
		std::string why;
		if (!make_node(c.node, node, why)) {
			ASSERT_FALSE(why.empty()) << strerror(errno);
			std::printf("skipped %s: %s\n", c.kind, why.c_str());
			continue;
		}
		// The link's text is relative and is resolved from the directory the link is in, so it
		// leads to the node beside it.
		ASSERT_EQ(symlink("node", (dir / "link").c_str()), 0);
		// A reader waiting on the FIFO must get nothing.
		const int reader = c.node == Node::kFifo ? open(node.c_str(), O_RDONLY | O_NONBLOCK) : -1;
		EXPECT_STREQ(KVFileSaver::KindAt(node.c_str()), c.kind);

		for (const char* name : {"node", "link"}) {
			// The refusal does not depend on the mode: even with kKeepExisting the answer is the
			// node's own status and not B_FILE_EXISTS.
			for (auto mode : {KVFileSaver::kReplaceExisting, KVFileSaver::kKeepExisting}) {
				SCOPED_TRACE(std::string(name)
					+ (mode == KVFileSaver::kKeepExisting ? ", kept" : ", forced"));
				EXPECT_EQ(KVFileSaver::CanSave((dir / name).c_str(), mode), c.status);
				EXPECT_EQ(KVFileSaver::Save((dir / name).c_str(), bytes.data(), bytes.size(), mode),
					c.status);
			}
		}
		struct stat info;
		// lstat does not follow links, so this looks at the node and, below, at the link itself.
		// With stat, a link replaced by a file could go unnoticed.
		ASSERT_EQ(lstat(node.c_str(), &info), 0);
		EXPECT_EQ(info.st_mode & S_IFMT, c.type);
		ASSERT_EQ(lstat((dir / "link").c_str(), &info), 0);
		EXPECT_TRUE(S_ISLNK(info.st_mode));
		std::vector<std::string> names = TempDir::Names(dir.Path());
		std::sort(names.begin(), names.end());
		EXPECT_EQ(names, (std::vector<std::string>{"link", "node"}));
		if (reader >= 0) {
			char byte;
			// A read gives 0 when no writer has the pipe open and -1 when one has but sent
			// nothing; a positive count would mean that bytes of the save got into the pipe.
			EXPECT_LE(read(reader, &byte, 1), 0);
			close(reader);
		}
	}
}

TEST(KVFileSaver, ALinkKeepsLeadingToItsTargetWhichIsReplaced)
{
	// A link beside its target, a relative link into a subdirectory, a chain of two links and a
	// link whose target does not exist yet: the file at the links' end gets the bytes.
	const struct {
		const char* what;
		std::vector<std::pair<std::string, std::string>> links; // name, where it points
		std::string target;										// the links' end, below dir
		bool targetExists;
	} cases[] = {
		{"beside", {{"link.fx", "real.fx"}}, "real.fx", true},
		{"into a subdirectory", {{"link.fx", "sub/real.fx"}}, "sub/real.fx", true},
		{"a chain", {{"link.fx", "middle"}, {"middle", "sub/real.fx"}}, "sub/real.fx", true},
		{"dangling", {{"link.fx", "sub/new.fx"}}, "sub/new.fx", false},
	};
	const std::string bytes = pattern_bytes(700);
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		TempDir dir("kv-saver");
		ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
		if (c.targetExists)
			write_file(dir / c.target, "old contents", 0640);
		// symlink does not check where a link points, so link.fx can be made before middle exists,
		// and the dangling case needs nothing special.
		for (const auto& [name, to] : c.links)
			ASSERT_EQ(symlink(to.c_str(), (dir / name).c_str()), 0);

		const std::string link = dir / "link.fx";
		// With kKeepExisting the link itself counts as existing, so the dangling case is refused
		// too although there is no file at its end.
		EXPECT_EQ(KVFileSaver::CanSave(link.c_str(), KVFileSaver::kKeepExisting), B_FILE_EXISTS);
		EXPECT_EQ(
			KVFileSaver::Save(link.c_str(), bytes.data(), bytes.size(), KVFileSaver::kKeepExisting),
			B_FILE_EXISTS);
		EXPECT_EQ(KVFileSaver::CanSave(link.c_str(), KVFileSaver::kReplaceExisting), B_OK);
		ASSERT_EQ(KVFileSaver::Save(link.c_str(), bytes.data(), bytes.size(),
					  KVFileSaver::kReplaceExisting),
			B_OK);

		for (const auto& [name, to] : c.links) {
			char buffer[256];
			// readlink adds no terminating zero, so the string is built from the returned length.
			const ssize_t length = readlink((dir / name).c_str(), buffer, sizeof(buffer));
			ASSERT_GT(length, 0) << name;
			EXPECT_EQ(std::string(buffer, length), to) << name;
		}
		EXPECT_EQ(read_file(dir / c.target), bytes);
		EXPECT_EQ(read_file(link), bytes);
		struct stat info;
		ASSERT_EQ(stat((dir / c.target).c_str(), &info), 0);
		// In the dangling case there is no earlier file whose mode could be kept.
		if (c.targetExists) {
			EXPECT_EQ(info.st_mode & 07777, 0640u);
		}
		// No temporary file is left beside the link or the target.
		std::vector<std::string> expected = {"sub", c.target};
		for (const auto& named : c.links)
			expected.push_back(named.first);
		// Both levels go into one list, with "sub/" before the inner names to match c.target. The
		// chain case comes to link.fx, middle, sub and sub/real.fx.
		std::vector<std::string> found = TempDir::Names(dir.Path());
		for (const std::string& name : TempDir::Names(dir / "sub"))
			found.push_back("sub/" + name);
		std::sort(expected.begin(), expected.end());
		std::sort(found.begin(), found.end());
		EXPECT_EQ(found, expected);
	}
}

TEST(KVFileSaver, ALinkLoopIsRefused)
{
	TempDir dir("kv-saver");
	ASSERT_EQ(symlink("b", (dir / "a").c_str()), 0);
	ASSERT_EQ(symlink("a", (dir / "b").c_str()), 0);
	const std::string bytes = "x";
	// a leads to b and b back to a, so there is no end to write to. The replacing mode is used so
	// that an existing name cannot be the reason for the refusal.
	EXPECT_EQ(KVFileSaver::Save((dir / "a").c_str(), bytes.data(), bytes.size(),
				  KVFileSaver::kReplaceExisting),
		B_LINK_LIMIT);
	std::vector<std::string> names = TempDir::Names(dir.Path());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}
