// BPath's normal form: absolute, no ".", ".." eats a component, "/" is its own parent, no
// repeated or trailing slashes; limits on component and path length.

#include <Entry.h>
#include <Path.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

struct NormalCase {
	const char* input;
	const char* expected;
};

// Only a component that is exactly "." or ".." is special; "...", "..b" and ".c" are ordinary
// names. In "/a/../b/./../c/d/.." a, b and d are each taken away by the ".." after them, which
// leaves "/c". A ".." at the root stays at the root.
const NormalCase kNormalCases[] = {
	{"/", "/"},
	{"///", "/"},
	{"//a//b/", "/a/b"},
	{"/a/./b/.", "/a/b"},
	{"/a/b/..", "/a"},
	{"/a/b/../..", "/"},
	{"/..", "/"},
	{"/../../x/", "/x"},
	{"/a/b/../../../c", "/c"},
	{"/a/../b/./../c/d/..", "/c"},
	{"/a/.../b", "/a/.../b"},
	{"/a/..b/.c", "/a/..b/.c"},
	{"/a b/\xe6\x97\xa5\xe6\x9c\xac", "/a b/\xe6\x97\xa5\xe6\x9c\xac"},
};

// The test creates none of these paths, so the result has to come from the text and not from a
// lookup on disk.
TEST(PathTest, NormalisesByText)
{
	for (const NormalCase& c : kNormalCases) {
		BPath path(c.input);
		ASSERT_EQ(path.InitCheck(), B_OK) << c.input;
		EXPECT_STREQ(path.Path(), c.expected) << c.input;
	}
}

TEST(PathTest, RelativePathsStartAtTheWorkingDirectory)
{
	TempDir dir;
	// With a null buffer getcwd allocates the string itself, hence the free below.
	char* old = getcwd(nullptr, 0);
	ASSERT_NE(old, nullptr);
	ASSERT_EQ(chdir(dir.Path().c_str()), 0);

	// The paths are built inside the temporary directory but compared after the change back, so
	// they must have become absolute on construction. Neither x nor y exists there.
	BPath relative("x/./y/../z");
	BPath dot(".");
	BPath up("..");

	EXPECT_EQ(chdir(old), 0);
	free(old);
	EXPECT_EQ(std::string(relative.Path()), dir / "x/z");
	EXPECT_EQ(std::string(dot.Path()), dir.Path());
	// Cutting at the last slash gives the parent, as "/tmp/d" gives "/tmp". It matches only
	// because Path() holds no links.
	EXPECT_EQ(std::string(up.Path()), dir.Path().substr(0, dir.Path().rfind('/')));
}

TEST(PathTest, LeafAndParent)
{
	struct Case {
		const char* path;
		const char* leaf;
		const char* parent; // nullptr: no parent
	};
	const Case cases[] = {
		{"/", "", nullptr},
		{"/a", "a", "/"},
		{"/a/b", "b", "/a"},
		{"/a/b/c/", "c", "/a/b"},
	};
	for (const Case& c : cases) {
		BPath path(c.path);
		EXPECT_STREQ(path.Leaf(), c.leaf) << c.path;
		BPath parent;
		// The root has no parent: the call fails and the result object stays unset, with a null
		// Path().
		if (c.parent == nullptr) {
			EXPECT_EQ(path.GetParent(&parent), B_ENTRY_NOT_FOUND) << c.path;
			EXPECT_EQ(parent.Path(), nullptr);
		} else {
			EXPECT_EQ(path.GetParent(&parent), B_OK) << c.path;
			EXPECT_STREQ(parent.Path(), c.parent) << c.path;
		}
	}

	// The result may be the very object that is asked, so its text must not be overwritten while
	// it is still needed.
	BPath self("/a/b");
	EXPECT_EQ(self.GetParent(&self), B_OK);
	EXPECT_STREQ(self.Path(), "/a");
}

TEST(PathTest, DirectoryAndLeaf)
{
	struct Case {
		const char* dir;
		const char* leaf;
		status_t status;
		const char* expected;
	};
	// The leaf is joined first and normalised afterwards, so ".." as a leaf climbs out of the
	// directory. A null or empty leaf means the directory alone, but an absolute leaf or a null or
	// empty directory is refused and leaves the path unset.
	const Case cases[] = {
		{"/a", "b", B_OK, "/a/b"},
		{"/a/", "b/c", B_OK, "/a/b/c"},
		{"/a", "..", B_OK, "/"},
		{"/", "..", B_OK, "/"},
		{"/a", "", B_OK, "/a"},
		{"/a", nullptr, B_OK, "/a"},
		{"/a", "/b", B_BAD_VALUE, nullptr},
		{nullptr, "b", B_BAD_VALUE, nullptr},
		{"", nullptr, B_BAD_VALUE, nullptr},
	};
	for (const Case& c : cases) {
		BPath path(c.dir, c.leaf);
		EXPECT_EQ(path.InitCheck(), c.status) << (c.dir ? c.dir : "NULL");
		if (c.expected == nullptr) {
			EXPECT_EQ(path.Path(), nullptr);
			EXPECT_EQ(path.Leaf(), nullptr);
		} else {
			EXPECT_STREQ(path.Path(), c.expected);
		}
	}
}

TEST(PathTest, Append)
{
	struct Case {
		const char* start;
		const char* append;
		status_t status;
		const char* expected; // the path afterwards
	};
	// A refused Append keeps the old path, unlike a refused constructor. A null argument is an
	// error here, although the constructor takes a null leaf.
	const Case cases[] = {
		{"/a", "b", B_OK, "/a/b"},
		{"/a", "b/../c/.", B_OK, "/a/c"},
		{"/", "..", B_OK, "/"},
		{"/a/b", "../..", B_OK, "/"},
		{"/a", "", B_OK, "/a"},
		{"/a", "/b", B_BAD_VALUE, "/a"},
		{"/a", nullptr, B_BAD_VALUE, "/a"},
	};
	for (const Case& c : cases) {
		BPath path(c.start);
		EXPECT_EQ(path.Append(c.append), c.status)
			<< c.start << " + " << (c.append ? c.append : "NULL");
		EXPECT_STREQ(path.Path(), c.expected);
	}

	BPath unset;
	EXPECT_EQ(unset.Append("a"), B_NO_INIT);
	EXPECT_EQ(unset.Path(), nullptr);
}

TEST(PathTest, LengthLimits)
{
	// B_FILE_NAME_LENGTH counts the terminating zero, so the longest name has one byte less.
	const std::string longest(B_FILE_NAME_LENGTH - 1, 'n');
	const std::string tooLong(B_FILE_NAME_LENGTH, 'n');

	EXPECT_EQ(BPath(("/" + longest).c_str()).InitCheck(), B_OK);
	EXPECT_EQ(BPath(("/" + tooLong).c_str()).InitCheck(), B_NAME_TOO_LONG);
	// A long component that ".." removes again still counts: it was given.
	EXPECT_EQ(BPath(("/" + tooLong + "/..").c_str()).InitCheck(), B_NAME_TOO_LONG);

	// Components of 99 bytes: "/" + 99 makes 100 bytes each.
	std::string deep;
	for (int i = 0; i < 10; i++)
		deep += "/" + std::string(99, 'a' + i);
	// The ten components take 1000 bytes. One more byte goes to the terminating zero and one to
	// the last slash, so a limit of 1024 would leave 22 bytes for the final name.
	std::string fits = deep + "/" + std::string(B_PATH_NAME_LENGTH - 1 - deep.size() - 1, 'z');
	ASSERT_EQ(fits.size(), size_t(B_PATH_NAME_LENGTH - 1));
	EXPECT_EQ(BPath(fits.c_str()).InitCheck(), B_OK);
	EXPECT_EQ(BPath((fits + "z").c_str()).InitCheck(), B_NAME_TOO_LONG);
	// Too long as given, but short once normalised.
	EXPECT_EQ(BPath((fits + "z/..").c_str()).InitCheck(), B_OK);

	BPath path("/a");
	EXPECT_EQ(path.Append(tooLong.c_str()), B_NAME_TOO_LONG);
	EXPECT_STREQ(path.Path(), "/a");
}

TEST(PathTest, Comparison)
{
	EXPECT_TRUE(BPath("/a//b/") == BPath("/a/b"));
	EXPECT_TRUE(BPath("/a/b") == "/a/b");
	EXPECT_TRUE(BPath("/a") != BPath("/b"));
	// Two unset paths are equal, and an unset path equals a null string, but neither equals the
	// root.
	EXPECT_TRUE(BPath() == BPath());
	EXPECT_TRUE(BPath() != BPath("/"));
	EXPECT_TRUE(BPath() == static_cast<const char*>(nullptr));
}

TEST(PathTest, RefWithoutPathCannotBeResolved)
{
	// The ref is built from two numbers and a name and carries no path text, so there is nothing
	// to build a path from. Null pointers and unset entries each fail with a status of their own.
	entry_ref numbersOnly(1, 2, "name");
	BPath path(&numbersOnly);
	EXPECT_EQ(path.InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(path.Path(), nullptr);
	EXPECT_EQ(BPath(static_cast<const entry_ref*>(nullptr)).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BPath(static_cast<const BEntry*>(nullptr)).InitCheck(), B_BAD_VALUE);
	BEntry unset;
	EXPECT_EQ(BPath(&unset).InitCheck(), B_NO_INIT);
}

} // namespace
