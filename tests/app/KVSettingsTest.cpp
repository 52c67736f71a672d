// The settings file: its round trip through real files, malformed and unreadable files, the
// atomic write, where it lives, and the frame kept on a screen.

#include <KVSettings.h>

#include <Errors.h>

#include <TempDir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Returns the names in a directory in the order readdir gives them, without "." and "..". A
// directory that cannot be opened gives an empty list rather than an error, so a test that expects
// a name there still fails. The order is not sorted, which matters as soon as more than one name
// is compared.
std::vector<std::string>
names_in(const std::string& directory)
{
	std::vector<std::string> names;
	DIR* dir = opendir(directory.c_str());
	while (dir != nullptr) {
		struct dirent* entry = readdir(dir);
		if (entry == nullptr)
			break;
		std::string name = entry->d_name;
		if (name != "." && name != "..")
			names.push_back(name);
	}
	if (dir != nullptr)
		closedir(dir);
	return names;
}

// Fixes what an object holds before any Load. An empty port stands for every port, and GetFrame
// answers false until a frame has been set or read.
TEST(Settings, TheDefaultsAreEveryPortAt38400)
{
	KVSettings settings;
	EXPECT_STREQ(settings.Port(), "");
	EXPECT_EQ(settings.Speed(), 38400);
	BRect frame;
	EXPECT_FALSE(settings.GetFrame(&frame));
	EXPECT_STREQ(settings.HostDirectory(), "");
	// A refused speed returns false and leaves the earlier one in place, as the last line checks.
	EXPECT_FALSE(settings.SetSpeed(19200));
	EXPECT_FALSE(settings.SetSpeed(0));
	EXPECT_EQ(settings.Speed(), 38400);
}

// Saves and loads each case through the same path. The first Save also has to make the kelpvane
// directory, which does not exist yet.
TEST(Settings, WhatIsSavedIsReadBack)
{
	TempDir dir("kv-settings");
	ASSERT_TRUE(dir.IsValid());
	// The port "\\x41" is four characters, starting with a backslash. If Save did not escape that
	// backslash, Load would take it for an escape and return "A". The literal after \x7f is split
	// because a C++ hex escape would otherwise swallow the "e" that follows.
	struct Case {
		const char* port;
		int32 speed;
		bool hasFrame;
		BRect frame;
		const char* hostDirectory;
	} cases[] = {
		{"", 38400, false, BRect(), ""},
		{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 9600, true,
			BRect(100, 100, 800, 500), "/home/user/wonder witch"},
		// Names may hold anything but NUL: control bytes, backslashes, "=", "#", non-ASCII.
		{"/dev/odd=name#1", 38400, true, BRect(-1200, -40, -300, 600),
			"/tmp/a\nb\\c\td\x7f"
			"e/にほんご"},
		{"\\x41", 9600, true, BRect(0, 0, 1, 1), "/"},
	};
	for (const Case& c : cases) {
		KVSettings saved;
		saved.SetPort(c.port);
		ASSERT_TRUE(saved.SetSpeed(c.speed));
		if (c.hasFrame)
			saved.SetFrame(c.frame);
		saved.SetHostDirectory(c.hostDirectory);
		ASSERT_EQ(saved.Save(dir.File("kelpvane/settings").c_str()), B_OK) << c.port;

		// One name=value a line, readable as text.
		std::string text;
		ASSERT_TRUE(dir.ReadFile("kelpvane/settings", &text));
		// The newline before "speed=" anchors the match to the start of a line, and also means
		// that the setting cannot be the first line of the file.
		EXPECT_NE(text.find("\nspeed=" + std::to_string(c.speed) + "\n"), std::string::npos)
			<< text;
		// The cast matters where char is signed: the UTF-8 bytes of the Japanese name would be
		// negative there and fail the comparison.
		for (char byte : text)
			EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << text;

		KVSettings loaded;
		ASSERT_EQ(loaded.Load(dir.File("kelpvane/settings").c_str()), B_OK) << text;
		// The fields are compared one by one as well, so that one left out of operator== would
		// still be noticed.
		EXPECT_TRUE(loaded == saved) << text;
		EXPECT_STREQ(loaded.Port(), c.port);
		EXPECT_EQ(loaded.Speed(), c.speed);
		EXPECT_STREQ(loaded.HostDirectory(), c.hostDirectory);
		BRect frame;
		EXPECT_EQ(loaded.GetFrame(&frame), c.hasFrame);
		if (c.hasFrame) {
			EXPECT_TRUE(frame == c.frame) << text;
		}
	}
}

// Covers hand-edited text, going through Unflatten and Flatten without a file.
TEST(Settings, NamesItDoesNotKnowAreKeptAndCommentsIgnored)
{
	const char* text = "# written by hand\n\nwindow-colour=blue\r\nspeed=9600\n   \n";
	KVSettings settings;
	// A line of blanks is no comment and has no "=".
	EXPECT_EQ(settings.Unflatten(text, strlen(text)), B_BAD_DATA);
	// The same text without the blank line, and with no newline after its last line, which still
	// counts. The "\r" before the newline is dropped: the search below wants "blue" followed
	// directly by "\n".
	const char* good = "# written by hand\n\nwindow-colour=blue\r\nspeed=9600";
	ASSERT_EQ(settings.Unflatten(good, strlen(good)), B_OK);
	EXPECT_EQ(settings.Speed(), 9600);
	BString flat = settings.Flatten();
	EXPECT_NE(std::string(flat.String()).find("\nwindow-colour=blue\n"), std::string::npos)
		<< flat.String();
}

// One bad line rejects the whole file. Each case follows a valid port line, so a loader that kept
// what it had read before the error would end with /dev/ttyUSB0 and differ from the defaults.
TEST(Settings, AMalformedFileGivesTheDefaults)
{
	// This is a single comment line of 71680 bytes. Its content would be ignored, so its size is
	// what makes it malformed.
	const std::string big(70 * 1024, '#');
	// The case with a NUL byte gives its length, 9, because a string built from a plain literal
	// would end at the NUL. The long speed overflows a signed 64-bit integer, and "10 10 5 5" has
	// its right and bottom before its left and top.
	const std::string cases[] = {
		"garbage",
		"speed=12345\n",
		"speed=38400x\n",
		"speed=\n",
		"speed=99999999999999999999\n",
		"frame=1 2 3\n",
		"frame=1 2 3 4 5\n",
		"frame=10 10 5 5\n",
		"frame=a b c d\n",
		"frame=1  2 3 4\n",
		"host-directory=relative/path\n",
		"port=a\\x00b\n",
		"port=\\q\n",
		"port=\\x4\n",
		"port=trailing\\\n",
		"=value\n",
		std::string("port=a\0b\n", 9),
		big,
	};
	TempDir dir("kv-settings");
	ASSERT_TRUE(dir.IsValid());
	for (const std::string& text : cases) {
		ASSERT_TRUE(dir.WriteFile("settings", "port=/dev/ttyUSB0\n" + text));
		KVSettings settings;
		settings.SetPort("something");
		EXPECT_EQ(settings.Load(dir.File("settings").c_str()), B_BAD_DATA) << text.substr(0, 40);
		EXPECT_TRUE(settings == KVSettings()) << text.substr(0, 40);
	}
}

TEST(Settings, AMissingOrUnreadableFileGivesTheDefaults)
{
	TempDir dir("kv-settings");
	ASSERT_TRUE(dir.IsValid());
	ASSERT_TRUE(dir.MakeDirectory("directory"));
	KVSettings settings;
	// Set before each of the first two loads, so that equality with a fresh object proves the
	// failed Load cleared the old value.
	settings.SetPort("something");
	EXPECT_EQ(settings.Load(dir.File("missing").c_str()), B_ENTRY_NOT_FOUND);
	EXPECT_TRUE(settings == KVSettings());
	settings.SetPort("something");
	EXPECT_EQ(settings.Load(dir.File("directory").c_str()), B_IS_A_DIRECTORY);
	EXPECT_TRUE(settings == KVSettings());
	// /dev/null exists but is not a directory, so looking up a name beneath it fails differently
	// from a missing file.
	EXPECT_EQ(settings.Load("/dev/null/settings"), B_NOT_A_DIRECTORY);
	EXPECT_EQ(settings.Load(""), B_BAD_VALUE);
	// A pipe is no settings file: it is not waited on.
	ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
	// Nothing opens this pipe for writing, so a blocking open for reading would hang the test
	// instead of failing it.
	EXPECT_EQ(settings.Load(dir.File("fifo").c_str()), B_BAD_DATA);
}

TEST(Settings, SavingReplacesTheFileWhole)
{
	TempDir dir("kv-settings");
	ASSERT_TRUE(dir.IsValid());
	const std::string path = dir.File("kelpvane/settings");
	KVSettings first;
	first.SetPort("/dev/ttyUSB0");
	ASSERT_EQ(first.Save(path.c_str()), B_OK);
	struct stat info;
	ASSERT_EQ(stat(dir.File("kelpvane").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0700u);
	std::string before;
	ASSERT_TRUE(dir.ReadFile("kelpvane/settings", &before));

	// A reader that has the old file open reads the old file to its end, whatever is saved
	// meanwhile: the new file is a new one renamed into place, not the old one rewritten.
	int reader = open(path.c_str(), O_RDONLY);
	ASSERT_GE(reader, 0);
	KVSettings second;
	// The new port alone is 4000 bytes, so the second file is much longer than the first and a
	// rewrite in place would show in what the reader gets.
	second.SetPort(std::string(4000, 'p').c_str());
	second.SetHostDirectory("/tmp");
	ASSERT_EQ(second.Save(path.c_str()), B_OK);
	std::string old(8192, '\0');
	ssize_t got = read(reader, old.data(), old.size());
	close(reader);
	ASSERT_GE(got, 0);
	// Cuts the buffer to the bytes read; the NULs left over would otherwise make the comparison
	// fail.
	old.resize(static_cast<size_t>(got));
	EXPECT_EQ(old, before);

	KVSettings loaded;
	ASSERT_EQ(loaded.Load(path.c_str()), B_OK);
	EXPECT_TRUE(loaded == second);
	// Nothing beside it: no temporary file is left.
	EXPECT_EQ(names_in(dir.File("kelpvane")), std::vector<std::string>{"settings"});

	// A save that cannot happen leaves the file as it was.
	ASSERT_TRUE(dir.WriteFile("blocker", "a file where the directory would be"));
	// A regular file stands where the parent directory is needed, so the directory cannot be made.
	EXPECT_NE(first.Save(dir.File("blocker/settings").c_str()), B_OK);
	std::string blocker;
	ASSERT_TRUE(dir.ReadFile("blocker", &blocker));
	EXPECT_EQ(blocker, "a file where the directory would be");
}

TEST(Settings, TheFileLivesInTheUsersConfigurationDirectory)
{
	TempDir home("kv-home");
	ASSERT_TRUE(home.IsValid());
	const std::string config = home.Path() + "/.config/kelpvane/settings";
	struct Case {
		const char* configHome;
		std::string expected;
	} cases[] = {
		{"/srv/config", "/srv/config/kelpvane/settings"},
		{nullptr, config},
		{"", config},
		// A relative XDG_CONFIG_HOME is to be ignored.
		{"relative/config", config},
		{"/srv//config/", "/srv/config/kelpvane/settings"},
	};
	const char* savedConfig = getenv("XDG_CONFIG_HOME");
	const char* savedHome = getenv("HOME");
	// Copied now because setenv may invalidate what getenv returned. Afterwards the two pointers
	// serve just to tell a variable that was unset from one that was empty.
	std::string oldConfig = savedConfig != nullptr ? savedConfig : "";
	std::string oldHome = savedHome != nullptr ? savedHome : "";
	for (const Case& c : cases) {
		if (c.configHome != nullptr)
			setenv("XDG_CONFIG_HOME", c.configHome, 1);
		else
			unsetenv("XDG_CONFIG_HOME");
		setenv("HOME", home.Path().c_str(), 1);
		EXPECT_EQ(std::string(KVSettings::DefaultPath().String()), c.expected)
			<< (c.configHome != nullptr ? c.configHome : "(unset)");
	}
	// Finding the directory makes nothing; saving makes it, for the user alone.
	unsetenv("XDG_CONFIG_HOME");
	struct stat info;
	// DefaultPath has run for every case by now, several of them pointing into this home, and
	// .config must still be missing.
	EXPECT_NE(stat((home.Path() + "/.config").c_str(), &info), 0);
	ASSERT_EQ(KVSettings().Save(KVSettings::DefaultPath().String()), B_OK);
	ASSERT_EQ(stat((home.Path() + "/.config").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0700u);
	if (savedConfig != nullptr)
		setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
	else
		unsetenv("XDG_CONFIG_HOME");
	if (savedHome != nullptr)
		setenv("HOME", oldHome.c_str(), 1);
	else
		unsetenv("HOME");
}

// VisibleFrame takes the frame, the screens and the smallest width and height, here 100 and 220. A
// frame off every screen keeps its size and is moved to the nearest edges of the first: 2500 to
// 3200 is 700 wide, so it becomes 1219 to 1919. What counts is the title, not overlap: the frame
// from -300 to 100 reaches onto the screen, yet moves down to 0 to 400.
TEST(Settings, TheFrameIsKeptOnAScreen)
{
	const std::vector<BRect> one = {BRect(0, 0, 1919, 1079)};
	const std::vector<BRect> two = {BRect(0, 0, 1919, 1079), BRect(1920, 0, 3199, 1023)};
	struct Case {
		const char* what;
		BRect frame;
		// Null stands for an empty list of screens, with which the frame comes back unchanged.
		const std::vector<BRect>* screens;
		BRect expected;
	} cases[] = {
		{"on the screen", BRect(100, 100, 800, 500), &one, BRect(100, 100, 800, 500)},
		{"title strip just on it", BRect(1879, 1059, 2579, 1459), &one,
			BRect(1879, 1059, 2579, 1459)},
		{"off to the right", BRect(2500, 100, 3200, 500), &one, BRect(1219, 100, 1919, 500)},
		{"on the second screen", BRect(2500, 100, 3000, 500), &two, BRect(2500, 100, 3000, 500)},
		{"where a second screen was", BRect(2500, -900, 3000, -500), &two,
			BRect(1419, 0, 1919, 400)},
		{"title above the top", BRect(100, -300, 800, 100), &one, BRect(100, 0, 800, 400)},
		{"larger than the screen", BRect(-5000, -5000, 5000, 5000), &one, BRect(0, 0, 1919, 1079)},
		{"smaller than the window can be", BRect(5000, 5000, 5010, 5010), &one,
			BRect(1819, 859, 1919, 1079)},
		{"no screen known", BRect(5000, 5000, 5700, 5400), nullptr, BRect(5000, 5000, 5700, 5400)},
	};
	const std::vector<BRect> none;
	for (const Case& c : cases) {
		BRect got = KVSettings::VisibleFrame(c.frame, c.screens != nullptr ? *c.screens : none, 100,
			220);
		EXPECT_TRUE(got == c.expected) << c.what << ": (" << got.left << ", " << got.top << ", "
									   << got.right << ", " << got.bottom << ")";
	}
}

} // namespace
