// find_directory: the home directory from $HOME, and from the user database where $HOME is no
// absolute path of a directory.

#include "TempDir.h"

#include <FindDirectory.h>
#include <Path.h>

#include <Errors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// Restores $HOME as it was.
class SavedHome {
public:
	SavedHome()
	{
		// The text is copied straight away, because the pointer from getenv may not survive a
		// later setenv.
		if (const char* home = getenv("HOME"))
			fHome = home;
	}
	~SavedHome()
	{
		if (fHome)
			setenv("HOME", fHome->c_str(), 1);
		else
			unsetenv("HOME");
	}

private:
	// Holds no value when HOME was unset, which is a different state from HOME set to an empty
	// string.
	std::optional<std::string> fHome;
};

} // namespace

TEST(FindDirectoryTest, TheHomeDirectoryComesFromHomeOrTheUserDatabase)
{
	// Stands before the first change to HOME, so the old value comes back even when an ASSERT
	// returns early.
	SavedHome saved;
	TempDir home;
	ASSERT_TRUE(home.WriteFile("file", "x"));
	struct passwd* user = getpwuid(getuid());
	ASSERT_NE(user, nullptr);
	// The fallback from the user database goes through BPath too, so a trailing slash in the entry
	// cannot spoil the comparison.
	BPath database(user->pw_dir, nullptr, true);
	ASSERT_EQ(database.InitCheck(), B_OK);

	struct Case {
		const char* what;
		std::optional<std::string> home;
		std::string expected;
	} cases[] = {
		{"a directory", home.Path(), home.Path()},
		{"a directory, with a slash at its end", home.Path() + "/", home.Path()},
		{"unset", std::nullopt, database.Path()},
		{"empty", std::string(), database.Path()},
		{"relative", std::string("."), database.Path()},
		{"missing", home.Path() + "/missing", database.Path()},
		{"a file", home.Path() + "/file", database.Path()},
	};
	for (const Case& c : cases) {
		// No value means HOME is removed; the "empty" case still sets it, to a string of no
		// characters.
		if (c.home)
			setenv("HOME", c.home->c_str(), 1);
		else
			unsetenv("HOME");
		BPath path;
		ASSERT_EQ(find_directory(B_USER_DIRECTORY, &path), B_OK) << c.what;
		EXPECT_STREQ(path.Path(), c.expected.c_str()) << c.what;
	}
	EXPECT_EQ(find_directory(B_USER_DIRECTORY, nullptr), B_BAD_VALUE);
	BPath path;
	EXPECT_EQ(find_directory(static_cast<directory_which>(0), &path), B_BAD_VALUE);
}
