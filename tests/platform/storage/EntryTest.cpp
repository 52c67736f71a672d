// BEntry over a real tree with files, directories and every kind of link: where it points with
// and without traversal, the normalised path it gives, its stat, name and ref, and its errors.

#include <Entry.h>
#include <Path.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks where a BEntry points, and what it reports, over a small tree that SetUp makes for each
// test. PathOf and KindOf reduce an entry to its path and kind, which the table tests compare with
// paths below fDir. Setting an entry resolves the path leading to it, but its last part need not
// exist; Exists, GetStat and the kind tests then ask about the file system as it is at that
// moment. The later tests turn entries into refs, parents and copies and check that they lead back
// to the same place.
class EntryTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(mkdir((fDir / "sub").c_str(), 0755), 0);
		ASSERT_EQ(mkdir((fDir / "sub/inner").c_str(), 0755), 0);
		int fd = open((fDir / "file").c_str(), O_CREAT | O_WRONLY, 0644);
		ASSERT_GE(fd, 0);
		// StatAndName expects exactly these five bytes as the size.
		ASSERT_EQ(write(fd, "12345", 5), 5);
		close(fd);
		ASSERT_EQ(symlink("file", (fDir / "to-file").c_str()), 0);
		ASSERT_EQ(symlink((fDir / "sub/inner").c_str(), (fDir / "to-inner").c_str()), 0);
		// Relative to "sub", where the link lies, so it leads to fDir/file whatever the working
		// directory is.
		ASSERT_EQ(symlink("../file", (fDir / "sub/up-file").c_str()), 0);
		ASSERT_EQ(symlink("to-file", (fDir / "chain").c_str()), 0);
		ASSERT_EQ(symlink("missing", (fDir / "dangling").c_str()), 0);
		// symlink does not check its target, so the two links of the loop can be made one after
		// the other.
		ASSERT_EQ(symlink("loop-b", (fDir / "loop-a").c_str()), 0);
		ASSERT_EQ(symlink("loop-a", (fDir / "loop-b").c_str()), 0);
	}

	std::string PathOf(const BEntry& entry)
	{
		BPath path;
		EXPECT_EQ(entry.GetPath(&path), B_OK);
		// A std::string must not be built from a null pointer, so an unset path becomes "" and the
		// comparison in the caller fails normally.
		return path.Path() != nullptr ? path.Path() : "";
	}

	TempDir fDir;
};

// kNothing stands for an entry that points at no existing file; WhereAnEntryPoints expects Exists
// to be false for exactly those rows.
enum Kind { kFile, kDirectory, kLink, kNothing };

Kind
KindOf(const BEntry& entry)
{
	if (entry.IsFile())
		return kFile;
	if (entry.IsDirectory())
		return kDirectory;
	if (entry.IsSymLink())
		return kLink;
	return kNothing;
}

TEST_F(EntryTest, WhereAnEntryPoints)
{
	struct Case {
		const char* path; // below the test directory
		bool traverse;
		const char* expected; // path below the test directory
		Kind kind;
	};
	// Traversal goes on to the end of a chain: "chain" leads to "to-file" and that to "file". It
	// applies to the last part only, as links further up are followed either way: "to-inner/.."
	// gives "sub" without it. A dangling link that is followed still gives a valid entry, pointing
	// at "missing".
	const Case cases[] = {
		{"file", false, "file", kFile},
		{"file", true, "file", kFile},
		{"to-file", false, "to-file", kLink},
		{"to-file", true, "file", kFile},
		{"chain", true, "file", kFile},
		{"sub/up-file", true, "file", kFile},
		{"to-inner", false, "to-inner", kLink},
		{"to-inner", true, "sub/inner", kDirectory},
		{"dangling", false, "dangling", kLink},
		{"dangling", true, "missing", kNothing},
		{"absent", false, "absent", kNothing},
		{"sub/./inner/", false, "sub/inner", kDirectory},
		{"sub/inner/..", false, "sub", kDirectory},
		{"sub//inner/../../file", false, "file", kFile},
		// ".." is taken in the real tree: the link leads into sub/inner, its parent is sub.
		{"to-inner/..", false, "sub", kDirectory},
		{"to-inner/.", false, "sub/inner", kDirectory},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.path) + (c.traverse ? " (traverse)" : ""));
		BEntry entry((fDir / c.path).c_str(), c.traverse);
		ASSERT_EQ(entry.InitCheck(), B_OK);
		EXPECT_EQ(PathOf(entry), fDir / c.expected);
		EXPECT_EQ(KindOf(entry), c.kind);
		// An unfollowed dangling link exists, because the link itself is there; followed, it does
		// not.
		EXPECT_EQ(entry.Exists(), c.kind != kNothing);
	}
}

TEST_F(EntryTest, TheRootAndItsParent)
{
	// The parent of the root is the root, so all four spellings end at "/", which has a name but
	// no parent entry.
	for (const char* path : {"/", "/..", "//", "/./.."}) {
		BEntry entry(path, true);
		ASSERT_EQ(entry.InitCheck(), B_OK) << path;
		EXPECT_EQ(PathOf(entry), "/") << path;
		EXPECT_TRUE(entry.IsDirectory());
		char name[B_FILE_NAME_LENGTH];
		EXPECT_EQ(entry.GetName(name), B_OK);
		EXPECT_STREQ(name, "/");
		BEntry parent;
		EXPECT_EQ(entry.GetParent(&parent), B_ENTRY_NOT_FOUND);
	}
}

TEST_F(EntryTest, SetToFailures)
{
	struct Case {
		std::string path;
		bool traverse;
		status_t status;
	};
	// Only the last part may be absent: "absent/leaf" fails because its parent is missing. The
	// name of B_FILE_NAME_LENGTH characters is one too long, since that constant also counts the
	// terminating null.
	const Case cases[] = {
		{fDir / "absent/leaf", false, B_ENTRY_NOT_FOUND},
		{fDir / "file/leaf", false, B_NOT_A_DIRECTORY},
		{fDir / "loop-a", true, B_LINK_LIMIT},
		{fDir / std::string(B_FILE_NAME_LENGTH, 'x'), false, B_NAME_TOO_LONG},
		{"", false, B_BAD_VALUE},
	};
	for (const Case& c : cases) {
		BEntry entry(c.path.c_str(), c.traverse);
		EXPECT_EQ(entry.InitCheck(), c.status) << c.path;
		EXPECT_FALSE(entry.Exists());
		BPath path;
		// The reason for the failure stays in InitCheck; other calls see just an unset entry.
		EXPECT_EQ(entry.GetPath(&path), B_NO_INIT);
	}
	// The cast picks the path constructor, as a bare nullptr would fit the entry_ref pointer as
	// well.
	BEntry null(static_cast<const char*>(nullptr));
	EXPECT_EQ(null.InitCheck(), B_BAD_VALUE);
	// Without traversal a loop is just a link.
	EXPECT_EQ(BEntry((fDir / "loop-a").c_str(), false).InitCheck(), B_OK);
}

TEST_F(EntryTest, StatAndName)
{
	BEntry file((fDir / "to-file").c_str(), true);
	struct stat st;
	ASSERT_EQ(file.GetStat(&st), B_OK);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	// The size is that of the target; the link's own size would be 4, the length of "file".
	EXPECT_EQ(st.st_size, 5);

	// A dangling link has a stat of its own.
	BEntry dangling((fDir / "dangling").c_str(), false);
	ASSERT_EQ(dangling.GetStat(&st), B_OK);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	char name[B_FILE_NAME_LENGTH];
	ASSERT_EQ(dangling.GetName(name), B_OK);
	EXPECT_STREQ(name, "dangling");

	// The entry itself is valid, so the error comes from the stat and is not B_NO_INIT.
	BEntry absent((fDir / "absent").c_str());
	EXPECT_EQ(absent.GetStat(&st), B_ENTRY_NOT_FOUND);

	// The longest name that fits: with its terminating null it fills the name buffer exactly. No
	// such file is needed to ask for the name.
	const std::string longest(B_FILE_NAME_LENGTH - 1, 'y');
	BEntry longName((fDir / longest).c_str());
	ASSERT_EQ(longName.GetName(name), B_OK);
	EXPECT_EQ(std::string(name), longest);

	BEntry unset;
	EXPECT_EQ(unset.GetStat(&st), B_NO_INIT);
	EXPECT_EQ(unset.GetName(name), B_NO_INIT);
	EXPECT_EQ(file.GetStat(nullptr), B_BAD_VALUE);
	EXPECT_EQ(file.GetName(nullptr), B_BAD_VALUE);
	EXPECT_EQ(file.GetPath(nullptr), B_BAD_VALUE);
	EXPECT_EQ(file.GetRef(nullptr), B_BAD_VALUE);
	EXPECT_FALSE(unset.IsFile() || unset.IsDirectory() || unset.IsSymLink());
}

TEST_F(EntryTest, EntrySeesLaterChanges)
{
	// Set before the directory is made and not set again, so an entry that remembered its first
	// answer would fail below.
	BEntry entry((fDir / "later").c_str());
	EXPECT_FALSE(entry.Exists());
	ASSERT_EQ(mkdir((fDir / "later").c_str(), 0755), 0);
	EXPECT_TRUE(entry.Exists());
	EXPECT_TRUE(entry.IsDirectory());
}

TEST_F(EntryTest, RefsLeadBackToTheirPath)
{
	// A ref needs an existing parent directory but no existing file, and a dangling link is not
	// followed. The root has no parent to be named in, yet its ref has to lead back to "/" too.
	for (std::string path : {fDir / "file", fDir / "dangling", fDir / "absent", std::string("/")}) {
		SCOPED_TRACE(path);
		entry_ref ref;
		ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
		ASSERT_NE(ref.name, nullptr);
		EXPECT_EQ(BPath(&ref).Path(), path);
		BEntry entry(&ref);
		EXPECT_EQ(PathOf(entry), path);

		entry_ref copy = ref;
		EXPECT_TRUE(copy == ref);
		EXPECT_EQ(BPath(&copy).Path(), path);
	}

	entry_ref file;
	entry_ref sub;
	ASSERT_EQ(get_ref_for_path((fDir / "file").c_str(), &file), B_OK);
	ASSERT_EQ(get_ref_for_path((fDir / "sub").c_str(), &sub), B_OK);
	EXPECT_TRUE(file != sub);
	struct stat st;
	// A ref is the device and inode of the containing directory plus the leaf name, so it is
	// compared with the stat of fDir and not of "file".
	ASSERT_EQ(stat(fDir.Path().c_str(), &st), 0);
	EXPECT_EQ(file.device, st.st_dev);
	EXPECT_EQ(file.directory, st.st_ino);
	EXPECT_STREQ(file.name, "file");

	entry_ref untouched;
	EXPECT_EQ(get_ref_for_path((fDir / "absent/leaf").c_str(), &untouched), B_ENTRY_NOT_FOUND);
	// A failed lookup leaves the ref without a name.
	EXPECT_EQ(untouched.name, nullptr);
	EXPECT_EQ(get_ref_for_path(nullptr, &untouched), B_BAD_VALUE);
	EXPECT_EQ(get_ref_for_path("/", nullptr), B_BAD_VALUE);
}

TEST_F(EntryTest, ParentAndEquality)
{
	BEntry inner((fDir / "sub/inner").c_str());
	BEntry parent;
	ASSERT_EQ(inner.GetParent(&parent), B_OK);
	EXPECT_EQ(PathOf(parent), fDir / "sub");
	// Equality goes by where entries point, not by how their paths were spelled: "sub/inner/.."
	// equals "sub", and a followed link equals its target.
	EXPECT_TRUE(parent == BEntry((fDir / "sub/inner/..").c_str()));
	EXPECT_TRUE(inner == BEntry((fDir / "to-inner").c_str(), true));
	EXPECT_TRUE(inner != BEntry((fDir / "to-inner").c_str(), false));
	// The entry may be its own output: "inner" is read before it is overwritten and ends up as
	// "sub".
	EXPECT_EQ(inner.GetParent(&inner), B_OK);
	EXPECT_EQ(PathOf(inner), fDir / "sub");
}

} // namespace
