// The console of wwsim, driven over its pseudo-terminal: replies byte for byte, dot-stuffing,
// paths outside the root, texts, and the life of the process.

#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "WwsimSession.h"

namespace {

constexpr long k2000 = 946684800;	  // 2000/01/01 00:00 UTC
constexpr long k2001Feb = 981173100;  // 2001/02/03 04:05 UTC
constexpr long k2001Sep = 1000000000; // 2001/09/09 01:46 UTC

std::string
Spaces(int count)
{
	return std::string(count, ' ');
}


// A tree with every kind of entry a listing has to get right, and links that lead out of it.
class ListingTree : public testing::Test {
protected:
	// A fatal failure in here keeps the test body from running. The order counts: making an entry
	// changes the modification time of its directory, so the times are set after the whole tree
	// stands. The simulator starts last and finds it finished.
	void SetUp() override
	{
		ASSERT_TRUE(outside.WriteFile("secret", "secret\n"));
		const TempDir& root = session.root;
		ASSERT_TRUE(root.MakeDirectory("ram0"));
		ASSERT_TRUE(root.MakeDirectory("rom0"));
		ASSERT_TRUE(root.MakeDirectory("ram0/sub"));
		ASSERT_TRUE(root.WriteFile("ram0/hello", std::string(300, 'h')));
		ASSERT_TRUE(root.WriteFile("ram0/.hidden", "12345"));
		ASSERT_TRUE(root.WriteFile("ram0/..odd", "abc"));
		// Sent as it stands, this name would end its own line, then fake the lone dot that closes
		// a listing and a good status line.
		ASSERT_TRUE(root.WriteFile("ram0/forged\r\n.\r\n200 OK", "x"));
		ASSERT_EQ(symlink("hello", root.File("ram0/alias").c_str()), 0);
		// The target is taken from ram0, where the link lies: the first ".." is the root and the
		// second its parent, so the link leads just outside. The next link leaves by an absolute
		// path into the other temporary directory.
		ASSERT_EQ(symlink("../..", root.File("ram0/out").c_str()), 0);
		ASSERT_EQ(symlink(outside.File("secret").c_str(), root.File("ram0/pw").c_str()), 0);
		// The modes are set by hand so that the umask has no say. The listings below show w by the
		// owner's write bit and x even where the file has none: 0644 gives -rwx and 0444 gives
		// -r-x.
		ASSERT_EQ(chmod(root.File("ram0/hello").c_str(), 0644), 0);
		ASSERT_EQ(chmod(root.File("ram0/.hidden").c_str(), 0600), 0);
		ASSERT_EQ(chmod(root.File("ram0/..odd").c_str(), 0444), 0);
		ASSERT_EQ(chmod(root.File("ram0/sub").c_str(), 0755), 0);
		ASSERT_EQ(chmod(root.File("rom0").c_str(), 0555), 0);
		ASSERT_EQ(chmod(root.Path().c_str(), 0700), 0);
		for (const char* file : {"ram0/hello", "ram0/.hidden", "ram0/..odd", "ram0/sub"})
			ASSERT_TRUE(SetModified(root.File(file), k2001Feb));
		ASSERT_TRUE(SetModified(root.File("ram0"), k2001Sep));
		ASSERT_TRUE(SetModified(root.File("rom0"), k2001Sep));
		ASSERT_TRUE(SetModified(root.Path(), k2000));
		ASSERT_TRUE(session.Start());
	}

	TempDir outside{"wwsim-outside"};
	WwsimSession session;
};


TEST_F(ListingTree, WakeUpGetsTheBannerWithItsStatusNearTheStart)
{
	// An empty command has nothing to echo but its line end, which is why the reply opens with a
	// bare CR LF before the 200 line.
	std::string reply = session.Command("");
	EXPECT_EQ(reply, "\r\n200 WonderWitch console ready (wwsim)\r\n> ") << Printable(reply);
}


TEST_F(ListingTree, ListingOfARootDirectoryHasNoDotEntries)
{
	// A line is the name padded to 17 columns, four attribute letters, the size right-aligned in
	// nine columns, a space and the date. For ram0 that makes 13 spaces, drwx, then eight spaces
	// and the 0. A lone dot ends the listing.
	const std::string expected = "ls -l /\r\n"
								 "125 Listing follows\r\n"
								 "name             attr     size date\r\n"
								 "ram0"
		+ Spaces(13) + "drwx" + Spaces(8)
		+ "0 2001/09/09 01:46\r\n"
		  "rom0"
		+ Spaces(13) + "dr-x" + Spaces(8)
		+ "0 2001/09/09 01:46\r\n"
		  ".\r\n"
		  "200 OK\r\n"
		  "> ";
	std::string reply = session.Command("ls -l /");
	EXPECT_EQ(reply, expected) << Printable(reply);
}


// The extra dot goes in front of a name that is already padded, so such a line is one column
// wider: .hidden has 7 letters and 10 spaces, which makes 17, and the added dot makes 18. Entries
// come in byte order of their real names, so "..odd" stands before ".hidden". The ".." entry is
// the root itself, with the date of k2000.
TEST_F(ListingTree, ListingStuffsDotsAndHidesLinksThatLeaveTheRoot)
{
	// "." and ".." and the names that begin with a dot arrive with one more dot; "out" and "pw"
	// lead out of the root and are not listed; "alias" stays inside and shows its target; a name
	// with a line break in it would forge lines and is not listed.
	const std::string expected = "ls -l /ram0\r\n"
								 "125 Listing follows\r\n"
								 "name             attr     size date\r\n"
								 ".."
		+ Spaces(16) + "drwx" + Spaces(8)
		+ "0 2001/09/09 01:46\r\n"
		  "..."
		+ Spaces(15) + "drwx" + Spaces(8)
		+ "0 2000/01/01 00:00\r\n"
		  "...odd"
		+ Spaces(12) + "-r-x" + Spaces(8)
		+ "3 2001/02/03 04:05\r\n"
		  "..hidden"
		+ Spaces(10) + "-rwx" + Spaces(8)
		+ "5 2001/02/03 04:05\r\n"
		  "alias"
		+ Spaces(12) + "-rwx" + Spaces(6)
		+ "300 2001/02/03 04:05\r\n"
		  "hello"
		+ Spaces(12) + "-rwx" + Spaces(6)
		+ "300 2001/02/03 04:05\r\n"
		  "sub"
		+ Spaces(14) + "drwx" + Spaces(8)
		+ "0 2001/02/03 04:05\r\n"
		  ".\r\n"
		  "200 OK\r\n"
		  "> ";
	std::string reply = session.Command("ls -l /ram0");
	EXPECT_EQ(reply, expected) << Printable(reply);
}


TEST_F(ListingTree, RepeatedSlashesCountAsOne)
{
	std::string plain = session.Command("ls -l /ram0/sub");
	std::string doubled = session.Command("ls -l //ram0//sub/");
	// Two equal error replies would pass the comparison below as well, so the plain form has to
	// have brought a listing first.
	ASSERT_NE(plain.find("125 "), std::string::npos) << Printable(plain);
	// The echoes differ, as each repeats the path as it was typed. The comparison therefore starts
	// at the first line end.
	EXPECT_EQ(doubled.substr(doubled.find("\r\n")), plain.substr(plain.find("\r\n")));
}


TEST_F(ListingTree, ErrorsGetAStatusLineAndThePrompt)
{
	// A path that starts with a slash is looked up below the simulator's root, so /etc/passwd is
	// merely absent and gets 550. The code 553 is for a path that climbs above the root or follows
	// a link out of it, even if its target exists.
	static const struct {
		const char* command;
		const char* status;
	} kCases[] = {
		{"foo", "500 Unknown command"},
		{"ls -x /", "501 Syntax error in arguments"},
		{"get", "501 Syntax error in arguments"},
		{"put", "501 Syntax error in arguments"},
		{"ls -l /nothing", "550 No such file or directory"},
		{"get //missing", "550 No such file or directory"},
		{"get /etc/passwd", "550 No such file or directory"},
		{"ls -l /ram0/hello", "550 Not a directory"},
		{"put /ram0/hello", "550 Not a directory"},
		{"get /ram0", "550 Not a file"},
		// Paths that leave the root, by name or by a link.
		{"ls -l /..", "553 Path not allowed"},
		{"ls -l /ram0/../..", "553 Path not allowed"},
		{"get /ram0/../../etc/passwd", "553 Path not allowed"},
		{"put ..", "553 Path not allowed"},
		{"ls -l /ram0/out", "553 Path not allowed"},
		{"get /ram0/out/secret", "553 Path not allowed"},
		{"get /ram0/pw", "553 Path not allowed"},
		{"put /ram0/out", "553 Path not allowed"},
	};
	for (const auto& entry : kCases) {
		std::string reply = session.Command(entry.command);
		EXPECT_EQ(reply, std::string(entry.command) + "\r\n" + entry.status + "\r\n> ")
			<< entry.command << ": " << Printable(reply);
	}
	// A failed put stored nothing anywhere.
	std::string secret;
	ASSERT_TRUE(outside.ReadFile("secret", &secret));
	EXPECT_EQ(secret, "secret\n");
}


TEST_F(ListingTree, ControlBytesAreDroppedAndLinesInOneWriteAreAnsweredInOrder)
{
	// Bytes a failed transfer leaves behind (EOT, ACK, NAK, CAN) do not join the command.
	session.line.Write("\x04\x06l\x15s\x18 -l /ram0/sub\r\nfoo\r\n");
	// Each read ends at a prompt, so the two answers come apart although the commands went out in
	// one write. The first is checked for 30 bytes: 17 of echo with its line end and 13 of the
	// status line. None of the dropped bytes shows up in the echo.
	std::string first = session.line.ReadUntil("> ", kWaitMs);
	std::string second = session.line.ReadUntil("> ", kWaitMs);
	EXPECT_EQ(first.substr(0, 30), "ls -l /ram0/sub\r\n125 Listing f") << Printable(first);
	EXPECT_EQ(second, "foo\r\n500 Unknown command\r\n> ") << Printable(second);
}


TEST(WwsimConsole, KeepControlKeepsControlBytesOnTheLineAndEditsWithBackspaceAndDelete)
{
	// The echo shows the line as it stands after editing: "lx", a backspace and "s" come back as
	// "ls", with no trace of the x or of the erasing.
	static const struct {
		std::string sent;
		std::string reply; // up to and including the prompt
	} kCases[] = {
		// A CAN a failed transfer left in front of the command spoils it.
		{"\x18ls -l /rom0\r\n", "\x18ls -l /rom0\r\n500 Unknown command\r\n> "},
		// Erased by BS or DEL, it is gone; an erase on an empty line does nothing.
		{"\x18\x08ls -l /rom0\r\n", "ls -l /rom0\r\n125 "},
		{"\x08\x7f\x18\x7fls -l /rom0\r\n", "ls -l /rom0\r\n125 "},
		{"lx\x08s -l /rom0\r\n", "ls -l /rom0\r\n125 "},
	};
	WwsimSession session;
	ASSERT_TRUE(session.root.MakeDirectory("rom0"));
	ASSERT_TRUE(session.Start({"--keep-control"}));
	for (const auto& entry : kCases) {
		SCOPED_TRACE(Printable(entry.sent));
		session.line.Write(entry.sent);
		const std::string reply = session.line.ReadUntil("> ", kWaitMs);
		// Only the start is compared, since rom0 was made just now and the date in its listing
		// changes from run to run.
		EXPECT_EQ(reply.substr(0, entry.reply.size()), entry.reply) << Printable(reply);
	}
}


TEST_F(ListingTree, LineStaysUsableWhenTheClientClosesAndReopensIt)
{
	// The client's end of the pseudo-terminal goes away and comes back three times. The simulator
	// must take that as a pause and not as the end of its line.
	for (int round = 0; round < 3; round++) {
		EXPECT_EQ(session.Command("").substr(0, 5), "\r\n200") << "round " << round;
		session.line.Close();
		ASSERT_TRUE(session.line.Open(session.simulator.Path())) << session.line.Error();
	}
	EXPECT_TRUE(session.simulator.IsRunning());
}


// Shift-JIS bytes of the device turned into UTF-8 with the CP932 table, the oracle of the test.
std::string
FromShiftJis(const std::string& sjis)
{
	iconv_t converter = iconv_open("UTF-8", "CP932");
	// iconv_open reports failure as -1 cast to its handle type, not as null. The failures here
	// come back as text in brackets, so the caller's comparison fails and shows the reason.
	if (converter == reinterpret_cast<iconv_t>(-1))
		return "(no CP932)";
	// Three bytes of UTF-8 for each byte of input is the worst case, reached by half-width
	// katakana, which take one byte in CP932. The four bytes on top keep the buffer from being
	// empty for empty input.
	std::string out(sjis.size() * 3 + 4, '\0');
	// iconv takes a pointer to non-const input for historical reasons but does not write to the
	// text.
	char* in = const_cast<char*>(sjis.data());
	size_t inLeft = sjis.size();
	char* outPointer = out.data();
	size_t outLeft = out.size();
	size_t result = iconv(converter, &in, &inLeft, &outPointer, &outLeft);
	// Closed before the result is looked at, so that both ways out release the converter.
	iconv_close(converter);
	if (result == static_cast<size_t>(-1))
		return "(not Shift-JIS: " + Printable(sjis) + ")";
	// iconv counts outLeft down as it writes, so the difference is the number of bytes produced.
	out.resize(out.size() - outLeft);
	return out;
}


TEST(WwsimTexts, ShiftJisPutsJapaneseIntoBannerAndErrorLines)
{
	WwsimSession session;
	ASSERT_TRUE(session.Start({"--shift-jis"}));
	std::string banner = session.Command("");
	EXPECT_EQ(FromShiftJis(banner), "\r\n200 ワンダーウィッチ コンソール 準備完了 (wwsim)\r\n> ");
	EXPECT_NE(banner, FromShiftJis(banner)) << "the banner went out as UTF-8";
	EXPECT_EQ(FromShiftJis(session.Command("foo")), "foo\r\n500 不明なコマンドです\r\n> ");
}


TEST(WwsimTexts, TextOptionReplacesTheWordsButNotTheCode)
{
	WwsimSession session;
	// The replacement words are given in UTF-8 and still go out in Shift-JIS, without the
	// --shift-jis option: the tail below has to be converted before it matches.
	ASSERT_TRUE(session.Start({"--text", "banner=Hello there", "--text", "ok=完了"}));
	EXPECT_EQ(session.Command(""), "\r\n200 Hello there\r\n> ");
	std::string listing = session.Command("ls -l /");
	// Cut at the last lone dot, because the entries before it carry dates of this run. If there is
	// no such line, substr throws and the test fails.
	std::string tail = listing.substr(listing.rfind("\r\n.\r\n"));
	EXPECT_EQ(FromShiftJis(tail), "\r\n.\r\n200 完了\r\n> ") << Printable(listing);
}


TEST(WwsimRoot, EmptyRootGetsTheDeviceDirectories)
{
	WwsimSession session;
	ASSERT_TRUE(session.Start());
	std::string listing = session.Command("ls -l /");
	// The line end in front and the space behind make sure that a whole name at the start of a
	// line is found and not a part of another.
	for (const char* name : {"\r\nkern ", "\r\nram0 ", "\r\nrom0 "})
		EXPECT_NE(listing.find(name), std::string::npos) << name << " in " << Printable(listing);
	struct stat info;
	// The directories must exist on disk as well, not just in the listing.
	EXPECT_EQ(stat(session.root.File("ram0").c_str(), &info), 0);
	EXPECT_TRUE(S_ISDIR(info.st_mode));
}


TEST(WwsimRoot, SampleTreeHoldsFxImagesNamedByTheirHeaders)
{
	TempDir sample("wwsim-sample");
	ASSERT_EQ(RunWwsim({"--make-sample", sample.Path()}), 0);
	const std::string japanese = "\x83\x65\x83\x58\x83\x67"; // テスト in Shift-JIS
	for (const std::string& file :
		{std::string("ram0/hello"), "ram0/" + japanese, std::string("ram0/.profile"),
			std::string("ram0/games/puzzle"), std::string("rom0/syslib")}) {
		std::string image;
		ASSERT_TRUE(sample.ReadFile(file, &image)) << file;
		// The name field read below ends at byte 80, and substr throws when its start lies beyond
		// the end, so a short image has to stop the test here.
		ASSERT_GE(image.size(), 128u) << file;
		EXPECT_EQ(image.substr(0, 4), "#!ws") << file;
		// The header keeps the name in 16 bytes from offset 0x40, filled up with NULs. It is cut
		// at the first NUL; a name that uses all 16 has none, and find then returns npos, which
		// keeps the whole field.
		std::string name = image.substr(0x40, 16);
		name = name.substr(0, name.find('\0'));
		EXPECT_EQ(name, file.substr(file.rfind('/') + 1)) << file;
	}
	WwsimSession session;
	// Started by hand, since the tree to serve is the sample and not the session's own root. The
	// line then has to be opened by hand too.
	ASSERT_TRUE(session.simulator.Start(sample.Path())) << session.simulator.Error();
	ASSERT_TRUE(session.line.Open(session.simulator.Path()));
	std::string listing = session.Command("ls -l /ram0");
	// Without --shift-jis the name still arrives in the bytes it has on disk: file names are
	// passed on as they are.
	EXPECT_NE(listing.find("\r\n" + japanese + " "), std::string::npos) << Printable(listing);
	EXPECT_NE(listing.find("\r\n..profile "), std::string::npos) << Printable(listing);
}


TEST(WwsimLife, EndsWhenStandardInputCloses)
{
	WwsimSession session;
	ASSERT_TRUE(session.Start());
	session.simulator.CloseInput();
	ASSERT_TRUE(session.simulator.WaitForExit(kWaitMs));
	EXPECT_EQ(session.simulator.ExitCode(), 0);
}


TEST(WwsimLife, EndsAfterTheIdleTimeOutAndNotBefore)
{
	WwsimSession session;
	ASSERT_TRUE(session.Start({"--idle-timeout", "0.4"}));
	// Traffic keeps it alive: three exchanges 150 ms apart span more than the time-out.
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(session.Command("").substr(0, 5), "\r\n200");
		// The wait is also the pause between exchanges. A clock that ran from the start would end
		// the simulator at 400 ms, inside the third wait, which lasts from about 300 to 450 ms.
		EXPECT_FALSE(session.simulator.WaitForExit(150));
	}
	ASSERT_TRUE(session.simulator.WaitForExit(kWaitMs));
	EXPECT_EQ(session.simulator.ExitCode(), 0);
}


TEST(WwsimLife, SigtermEndsItCleanlyAndPathFileNamesTheDevice)
{
	WwsimSession session;
	// The file lies beside the root, not in it, so it is no part of the served tree. The process
	// id keeps test processes that run side by side apart.
	std::string pathFile = session.root.File("../" + std::to_string(getpid()) + "-wwsim-path");
	ASSERT_TRUE(session.Start({"--path-file", pathFile, "--no-stdin"}));
	FILE* file = fopen(pathFile.c_str(), "r");
	ASSERT_NE(file, nullptr);
	char buffer[256] = {};
	ASSERT_NE(fgets(buffer, sizeof(buffer), file), nullptr);
	fclose(file);
	// Nothing else removes this file, as it lies outside the session's temporary directory.
	unlink(pathFile.c_str());
	// fgets keeps the line end, so the comparison has to include it.
	EXPECT_EQ(std::string(buffer), session.simulator.Path() + "\n");
	// With --no-stdin, closing standard input does not end it.
	session.simulator.CloseInput();
	EXPECT_EQ(session.Command("").substr(0, 5), "\r\n200");
	EXPECT_TRUE(session.simulator.Stop());
	// Exit code 0 shows that the simulator caught the signal and left by itself.
	EXPECT_EQ(session.simulator.ExitCode(), 0);
}


TEST(WwsimOptions, BadOptionsAreRefusedWithStatusTwoAndEveryFaultFormIsAccepted)
{
	TempDir root("wwsim-options");
	// Beside unknown words, the cases cover numbers out of range (block 0, a stray byte of 256),
	// fields missing or left over, and faults tied to a command they make no sense for, such as a
	// corrupted block in a put, where the device sends none.
	static const std::vector<std::string> kCases[] = {
		{}, // no --root
		{"--bogus"},
		{"--baud", "fast"},
		{"--idle-timeout", "0"},
		{"--text", "nosuch=1"},
		{"--fault", "bogus"},
		{"--fault", "stop"},
		{"--fault", "stop:block"},
		{"--fault", "stop:block:0"},
		{"--fault", "get:corrupt:0:checksum"},
		{"--fault", "get:corrupt:1:smudge"},
		{"--fault", "put:corrupt:1:checksum"},
		{"--fault", "ls:cancel:1"},
		{"--fault", "wake:refuse"},
		{"--fault", "get#0:refuse"},
		{"--fault", "ls:chunks:3"},
		{"--fault", "chunks"},
		{"--fault", "ls:garbage:block:1"},
		{"--fault", "put:resend-eot"},
		{"--fault", "get:resend-eot:0"},
		{"--fault", "ls:late-cancel:5"},
		{"--fault", "late-cancel"},
		{"--fault", "get:refuse-store"},
		{"--fault", "endless"},
		{"--fault", "endless:block"},
		{"--fault", "put:repeat:1"},
		{"--fault", "get:repeat:0"},
		{"--fault", "cancel:2147483647"},
		{"--fault", "any#2:chunks:3"},
		{"--fault", "stop:echo:1"},
		{"--fault", "garbage:block:1:2"},
		{"--fault", "get:corrupt:1:checksum:2:1"},
		{"--fault", "ls"},
		{"--fault", "get#x:silent"},
		{"--fault", "chatter:0"},
		{"--fault", "chatter:prompt:x"},
		{"--fault", "chatter:block"},
		{"--fault", "put:stray:1"},
		{"--fault", "get:stray:0"},
		{"--fault", "get:stray:1:256"},
		{"--fault", "get:stray:1:x"},
		{"--answer-eot", "some"},
	};
	for (const std::vector<std::string>& arguments : kCases) {
		std::vector<std::string> words = arguments;
		// Every case but the empty one gets a good root in front, so that a missing root cannot be
		// the reason for the refusal.
		if (!words.empty() && words[0] != "--root")
			words.insert(words.begin(), {"--root", root.Path()});
		std::string text;
		EXPECT_EQ(RunWwsim(words, &text), 2) << testing::PrintToString(arguments);
		// A script may read the device path from this output, so a refused start must leave it
		// empty.
		EXPECT_EQ(text, "") << "printed a device path for " << testing::PrintToString(arguments);
	}
	// Every form the help names is accepted (what each does is the business of the fault tests).
	for (const char* fault :
		{"silent", "ls#2:silent", "no-prompt", "any:refuse", "put:refuse", "stop:block:1",
			"hangup:eot", "endless:closing", "garbage:prompt", "garbage:eot", "put:garbage:block:2",
			"corrupt:1:long", "get#3:corrupt:2:header:4", "twice:1", "cancel:0", "get:cancel:3",
			"nak:1", "put:nak:2:3", "chatter", "wake:chatter:5", "resend-eot", "get:resend-eot:3",
			"late-cancel:0", "put:late-cancel:10", "refuse-store", "repeat:2", "chunks:1",
			"any:chunks:3:0", "chatter:prompt", "ls:chatter:status:50", "put:chatter:block:2:10",
			"stray:1", "get:stray:4:0xff", "get#2:stray:8:255"}) {
		std::string text;
		// With --help the simulator ends with 0 and needs no root, yet a bad fault would still be
		// refused. The forms can thus be checked without starting a device.
		EXPECT_EQ(RunWwsim({"--fault", fault, "--help"}, &text), 0) << fault;
	}
	std::string help;
	EXPECT_EQ(RunWwsim({"--help"}, &help), 0);
	for (const char* word : {"--root", "--baud", "--transcript", "--fault", "corrupt:N:HOW",
			 "--keep-control", "resend-eot", "late-cancel:MS", "refuse-store", "endless:PHASE",
			 "repeat:N", "stray:N", "chatter[:PHASE]", "--answer-eot"})
		EXPECT_NE(help.find(word), std::string::npos) << word;
}

} // namespace
