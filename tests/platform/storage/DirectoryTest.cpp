// BDirectory's walk over a directory holding every kind of entry: each name exactly once, never
// "." or "..", links not followed unless asked, the end reported and kept, Rewind and
// CountEntries.

#include <Directory.h>
#include <Path.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Builds a directory of eight entries of different kinds and checks BDirectory's walk, count and
// opening against it. SetUp makes the entries anew for each test, so a test may add its own
// without disturbing the others. Walk drains a directory through GetNextEntry and files each entry
// under its name and the kind KindOf reads from its stat. The place in the walk belongs to the
// BDirectory object, so a test has to call Rewind before it can walk the same object again.
enum Kind { kFile, kDirectory, kLink, kFifo, kSocket, kOther };

// GetStat describes the entry itself, so an unfollowed link reaches the S_ISLNK test instead of
// showing its target's type. A failed stat also gives kOther, which is how a followed link with no
// target shows up.
Kind
KindOf(const BEntry& entry)
{
	struct stat st;
	if (entry.GetStat(&st) != B_OK)
		return kOther;
	if (S_ISREG(st.st_mode))
		return kFile;
	if (S_ISDIR(st.st_mode))
		return kDirectory;
	if (S_ISLNK(st.st_mode))
		return kLink;
	if (S_ISFIFO(st.st_mode))
		return kFifo;
	if (S_ISSOCK(st.st_mode))
		return kSocket;
	return kOther;
}

class DirectoryTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		int fd = open((fDir / "file").c_str(), O_CREAT | O_WRONLY, 0644);
		ASSERT_GE(fd, 0);
		close(fd);
		// A file nobody may read is still listed.
		fd = open((fDir / "secret").c_str(), O_CREAT | O_WRONLY, 0);
		ASSERT_GE(fd, 0);
		close(fd);
		ASSERT_EQ(mkdir((fDir / "dir").c_str(), 0755), 0);
		// Link targets are relative to the link's own directory, so this one leads to fDir/dir,
		// while "nowhere" below is never created.
		ASSERT_EQ(symlink("dir", (fDir / "to-dir").c_str()), 0);
		ASSERT_EQ(symlink("nowhere", (fDir / "dangling").c_str()), 0);
		ASSERT_EQ(mkfifo((fDir / "fifo").c_str(), 0644), 0);
		ASSERT_EQ(mkdir((fDir / "empty").c_str(), 0755), 0);

		int sock = socket(AF_UNIX, SOCK_STREAM, 0);
		ASSERT_GE(sock, 0);
		struct sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		std::string socketPath = fDir / "socket";
		// Strictly less, because strcpy also writes the terminating null; a temporary directory
		// with a very long path stops the set-up here.
		ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
		strcpy(address.sun_path, socketPath.c_str());
		// Binding is what creates the socket's entry. Closing the descriptor does not remove it,
		// so it is still there for the walk.
		ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
		close(sock);
	}

	// name -> kind of every entry the walk gives.
	std::multimap<std::string, Kind> Walk(BDirectory& directory, bool traverse)
	{
		// A multimap, since a plain map would swallow a name given twice, and a walk with
		// traversal rightly gives "dir" twice.
		std::multimap<std::string, Kind> seen;
		BEntry entry;
		status_t status;
		while ((status = directory.GetNextEntry(&entry, traverse)) == B_OK) {
			char name[B_FILE_NAME_LENGTH];
			EXPECT_EQ(entry.GetName(name), B_OK);
			BPath path;
			EXPECT_EQ(entry.GetPath(&path), B_OK);
			seen.emplace(name, KindOf(entry));
			// Stops a walk that never ends. The status is then still B_OK, so the check after the
			// loop fails instead of the test hanging.
			if (seen.size() > 100)
				break;
		}
		EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
		// The call that reports the end also unsets the entry; it does not keep pointing at the
		// last one found.
		EXPECT_EQ(entry.InitCheck(), B_NO_INIT);
		return seen;
	}

	TempDir fDir;
};

TEST_F(DirectoryTest, WalkGivesEveryEntryOnceWithoutFollowingLinks)
{
	BDirectory directory(fDir.Path().c_str());
	ASSERT_EQ(directory.InitCheck(), B_OK);
	const std::multimap<std::string, Kind> expected = {
		{"file", kFile},
		{"secret", kFile},
		{"dir", kDirectory},
		{"to-dir", kLink},
		{"dangling", kLink},
		{"fifo", kFifo},
		{"empty", kDirectory},
		{"socket", kSocket},
	};
	EXPECT_EQ(Walk(directory, false), expected);

	// The end stays the end.
	BEntry entry;
	EXPECT_EQ(directory.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);

	EXPECT_EQ(directory.Rewind(), B_OK);
	// With traversal a link turns into its target, named as the target.
	std::multimap<std::string, Kind> followed = Walk(directory, true);
	// Following links drops nothing: "dir" comes once for itself and once for "to-dir", and
	// "dangling" comes as its absent target "nowhere", so there are still eight.
	EXPECT_EQ(followed.size(), expected.size());
	EXPECT_EQ(followed.count("to-dir"), 0u);
	EXPECT_EQ(followed.count("dir"), 2u);
	EXPECT_EQ(followed.count("nowhere"), 1u);
	EXPECT_EQ(followed.find("nowhere")->second, kOther);
}

TEST_F(DirectoryTest, CountEntriesLeavesTheWalkWhereItWas)
{
	BDirectory directory(fDir.Path().c_str());
	ASSERT_EQ(directory.InitCheck(), B_OK);
	BEntry first;
	ASSERT_EQ(directory.GetNextEntry(&first), B_OK);
	// The count covers the whole directory, including the entry already read. One read before and
	// seven after make the eight, so counting neither advanced nor restarted the walk.
	EXPECT_EQ(directory.CountEntries(), 8);

	size_t rest = 0;
	BEntry entry;
	while (directory.GetNextEntry(&entry) == B_OK) {
		EXPECT_TRUE(entry != first);
		rest++;
	}
	EXPECT_EQ(rest, 7u);

	BDirectory empty((fDir / "empty").c_str());
	EXPECT_EQ(empty.CountEntries(), 0);
	EXPECT_EQ(empty.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);
}

TEST_F(DirectoryTest, OpeningFailuresAndLinks)
{
	struct Case {
		std::string path;
		status_t status;
	};
	const Case cases[] = {
		{fDir / "to-dir", B_OK},
		{fDir / "dir/../dir/", B_OK},
		{fDir / "missing", B_ENTRY_NOT_FOUND},
		{fDir / "file", B_NOT_A_DIRECTORY},
		{fDir / "dangling", B_ENTRY_NOT_FOUND},
		{"", B_BAD_VALUE},
	};
	// The rows show that a link to a directory opens like the directory, while a dangling link
	// reports the same error as a missing path.
	for (const Case& c : cases)
		EXPECT_EQ(BDirectory(c.path.c_str()).InitCheck(), c.status) << c.path;
	EXPECT_EQ(BDirectory(static_cast<const char*>(nullptr)).InitCheck(), B_BAD_VALUE);

	// Entries of a directory opened through a link lie in the real directory.
	ASSERT_EQ(mkdir((fDir / "dir/inside").c_str(), 0755), 0);
	BDirectory viaLink((fDir / "to-dir").c_str());
	BEntry entry;
	ASSERT_EQ(viaLink.GetNextEntry(&entry), B_OK);
	BPath path;
	ASSERT_EQ(entry.GetPath(&path), B_OK);
	EXPECT_STREQ(path.Path(), (fDir / "dir/inside").c_str());
	// GetEntry gives the opened directory itself, by its real path "dir" and not by the link's
	// name.
	EXPECT_EQ(viaLink.GetEntry(&entry), B_OK);
	ASSERT_EQ(entry.GetPath(&path), B_OK);
	EXPECT_STREQ(path.Path(), (fDir / "dir").c_str());
}

TEST_F(DirectoryTest, UnsetDirectory)
{
	BDirectory directory;
	BEntry entry;
	entry_ref ref;
	EXPECT_EQ(directory.InitCheck(), B_NO_INIT);
	EXPECT_EQ(directory.GetNextEntry(&entry), B_NO_INIT);
	EXPECT_EQ(directory.GetNextRef(&ref), B_NO_INIT);
	EXPECT_EQ(directory.Rewind(), B_NO_INIT);
	EXPECT_EQ(directory.CountEntries(), B_NO_INIT);
	EXPECT_EQ(directory.GetEntry(&entry), B_NO_INIT);

	// On an open directory the null output pointer is the only thing wrong, so the error is
	// B_BAD_VALUE and not B_NO_INIT.
	BDirectory open(fDir.Path().c_str());
	EXPECT_EQ(open.GetNextEntry(nullptr), B_BAD_VALUE);
	EXPECT_EQ(open.GetNextRef(nullptr), B_BAD_VALUE);
	EXPECT_EQ(open.GetEntry(nullptr), B_BAD_VALUE);
}

TEST_F(DirectoryTest, RefsOfTheWalk)
{
	BDirectory directory((fDir / "dir").c_str());
	ASSERT_EQ(mkdir((fDir / "dir/x").c_str(), 0755), 0);
	// "x" was made after the directory was opened, so the walk is started afresh before the first
	// read.
	ASSERT_EQ(directory.Rewind(), B_OK);
	entry_ref ref;
	ASSERT_EQ(directory.GetNextRef(&ref), B_OK);
	EXPECT_STREQ(ref.name, "x");
	EXPECT_STREQ(BPath(&ref).Path(), (fDir / "dir/x").c_str());
	EXPECT_EQ(directory.GetNextRef(&ref), B_ENTRY_NOT_FOUND);
}

} // namespace
