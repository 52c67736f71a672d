// The kelpvane executable from the outside: the usage text and its exit status, and the
// command-line transfers against the real simulator over a pseudo-terminal.

#include "CommandLineSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int kUsageExit = 255; // -1 as an exit status

// The usage text's lines: those of the first release, exactly as they were, and after them
// (marked) the lines of the options added since.
struct UsageLine {
	// Set for lines that came after the first release; the order test counts them to be sure the
	// table still marks some.
	bool added;
	// Carries its own line breaks, so the entries joined in order give the whole text, and one
	// entry may span several lines.
	std::string text;
};

// The program argument has to be the path the child prints for itself, which is why the callers
// pass the resolved one; it appears in the first two entries.
std::vector<UsageLine>
usage_lines(const std::string& program)
{
	std::vector<UsageLine> lines = {
		{false, "Usage: " + program + " [OPTIONS] [SOURCE] [DESTINATION]\n"},
		{true,
			"       " + program
				+ " [OPTIONS] --put FILE... DIR | --get PATH... DIR | --list [DIR]\n"},
		{false, "\nThis is a data transfer program between BeOS and WonderWitch.\n\n"},
		{false, "Operation mode:\n"},
		{false, "  -p, --put      upload data to WonderWitch\n"},
		{false, "  -g, --get      wodnload data from WonderWitch\n"},
		{true, "  -l, --list     list a directory of WonderWitch (default /)\n"},
		{false, "\n"},
		{false, "Other options:\n"},
		{false, "  -f, --force    force overwrite\n"},
		{false, "  -h, --help     show this message\n"},
		{false, "  -v, --verbose  output logs to stderr\n"},
		{true, "  -P, --port PATH  use only the serial port PATH\n"},
		{true, "  -b, --baud N   line speed: 38400 (the default) or 9600\n"},
		{true, "  -V, --version  show the name and version and exit\n"},
		{false, "\n"},
		{false, "ex)\n"},
		{false, "  --put foo.fx /rom0\n"},
		{false, "      # upload 'foo.fx' to WonderWitch:/rom0/foo\n"},
		{false, "  --get /rom0/bar\n"},
		{false, "      # download 'bar' to ./bar.fx\n"},
		{true, "  --put a.fx b.fx /rom0\n"},
		{true, "      # upload 'a.fx' and 'b.fx' to WonderWitch:/rom0\n"},
		{true, "  --get /rom0/a /ram0/b out\n"},
		{true, "      # download 'a' and 'b' to out/a.fx and out/b.fx\n"},
		{true, "  --list /rom0\n"},
		{true, "      # name, size and time of each entry of WonderWitch:/rom0\n"},
	};
	// The contact is the maintainer's address; a build whose maintainer setting names no
	// mailbox that can receive mail names no contact at all.
	if (std::string(KV_CONTACT_ADDRESS).empty())
		return lines;
	lines.push_back({false, "\n"});
	lines.push_back({false, "Report bugs to <" KV_CONTACT_ADDRESS ">.\n"});
	return lines;
}

std::string
usage_text(const std::string& program)
{
	std::string text;
	for (const UsageLine& line : usage_lines(program))
		text += line.text;
	return text;
}

// Counts the places where piece starts in text. The search resumes one character after each hit,
// so overlapping occurrences count too.
size_t
count_of(const std::string& text, const std::string& piece)
{
	size_t count = 0;
	for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
		count++;
	return count;
}

// Resolves links and relative parts of the build's path, since the usage text shows the full path.
// When realpath fails the configured path is used as it is. The result is copied into a string
// before the local buffer goes away.
std::string
absolute_kelpvane()
{
	char resolved[PATH_MAX];
	return realpath(kelpvane_path(), resolved) != nullptr ? resolved : kelpvane_path();
}

} // namespace

// Each case runs the program once and expects status 255, nothing on standard output and the usage
// text on standard error, as many times as the case says.
TEST(CommandLineUsage, HelpAndBadArguments)
{
	const std::string usage = usage_text(absolute_kelpvane());
	struct Case {
		std::vector<std::string> arguments;
		// How often the complete usage text must appear: "-h -h" prints it twice, once per option.
		size_t usages;
		// A line of our own before the usage text, or empty.
		std::string reason;
	};
	const Case cases[] = {
		{{"-h", "-h"}, 2, ""},
		{{"--help"}, 1, ""},
		{{"--help", "--put"}, 1, ""},
		{{"-x"}, 1, ""},
		{{"--verbose"}, 1, "kelpvane: no operation given: use --put, --get or --list\n"},
		{{"-f", "some.fx"}, 1, "kelpvane: no operation given: use --put, --get or --list\n"},
		{{"-P", "/dev/null"}, 1, "kelpvane: no operation given: use --put, --get or --list\n"},
		{{"--list", "-g", "/rom0/a"}, 1,
			"kelpvane: --list cannot be used together with --put or --get\n"},
		{{"--get", "/rom0/a", "--port"}, 1, ""},
		{{"--list", "--port="}, 1, "kelpvane: --port needs the path of a serial port\n"},
		{{"-p", "-g", "a.fx"}, 1, "kelpvane: --put and --get cannot be used together\n"},
		{{"--put"}, 1, "kelpvane: --put needs a SOURCE file\n"},
		{{"-g", "-v"}, 1, "kelpvane: --get needs a SOURCE path on the device\n"},
		{{"--get", "/rom0/"}, 1, "kelpvane: --get needs a file on the device, not a directory\n"},
		{{"--get", "/rom0/.."}, 1, "kelpvane: --get needs a file on the device, not a directory\n"},
		{{"--get", "/rom0/a", "/rom0/", "out"}, 1,
			"kelpvane: --get needs a file on the device, not a directory\n"},
		{{"-l", "/rom0", "/ram0"}, 1, "kelpvane: too many arguments: --list takes one directory\n"},
	};
	for (const Case& c : cases) {
		// Two arguments are enough to tell the cases apart in a failure message.
		std::string label = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
		ChildResult result = kelpvane(c.arguments);
		// Fatal, because the status and output of a run that was cut off would only add misleading
		// failures.
		ASSERT_FALSE(result.timedOut) << label;
		EXPECT_EQ(result.exitStatus, kUsageExit) << label;
		EXPECT_EQ(count_of(result.err, usage), c.usages) << label << "\n" << result.err;
		EXPECT_EQ(result.out, "") << label;
		if (!c.reason.empty()) {
			// Exact equality: the reason comes first, the usage text follows directly and nothing
			// comes after it.
			EXPECT_EQ(result.err, c.reason + usage) << label;
		} else if (c.arguments[0] != "-x" && c.arguments.back() != "--port") {
			// Together with the count above, the size shows that standard error holds nothing but
			// the usage text. For "-x" and for a closing "--port" without its value just the count
			// is checked, which leaves room for a further message there.
			EXPECT_EQ(result.err.size(), c.usages * usage.size()) << label << "\n" << result.err;
		}
	}
}

TEST(CommandLineUsage, TheFirstReleasesLinesStandAsTheyWereInTheirOrder)
{
	// Scripts and documents quote the old usage text: its lines are kept byte for byte, in
	// their order, and only lines for the new options come between them.
	const std::string usage = kelpvane({"--help"}).err;
	// Position in the printed text up to which the lines have been matched.
	size_t at = 0;
	size_t added = 0;
	for (const UsageLine& line : usage_lines(absolute_kelpvane())) {
		// The search starts where the previous line ended and must hit right there. A hit further
		// on means an unknown line in between, and no hit means a line that was changed, dropped
		// or moved.
		size_t found = usage.find(line.text, at);
		ASSERT_EQ(found, at) << "line: " << line.text << "\nin:\n" << usage;
		at = found + line.text.size();
		added += line.added ? 1 : 0;
	}
	// Nothing may follow the last expected line.
	EXPECT_EQ(at, usage.size());
	// Every new option has a line.
	for (const char* option : {"--list", "--port", "--version", "-l,", "-P,", "-V,"})
		EXPECT_NE(usage.find(option), std::string::npos) << option;
	EXPECT_GT(added, 0u);
}

TEST(CommandLineUsage, VersionNamesTheBuildsVersion)
{
	for (const char* option : {"--version", "-V"}) {
		ChildResult result = kelpvane({option});
		EXPECT_EQ(result.exitStatus, 0) << option << result.err;
		// The version macro is joined to its neighbours as a string literal, so the build has to
		// define it with its quotes.
		EXPECT_EQ(result.out, std::string("kelpvane " KV_PROJECT_VERSION "\n")) << option;
		EXPECT_EQ(result.err, "") << option;
	}
	// The help wins, as it does over everything else.
	ChildResult both = kelpvane({"--version", "--help"});
	// Help given second still decides the exit status, and the version line is not printed at all.
	EXPECT_EQ(both.exitStatus, kUsageExit);
	EXPECT_EQ(both.out, "");
}

TEST(CommandLineUsage, ProgramIsNamedByItsFullPathWhenStartedThroughARelativeOne)
{
	std::string full = absolute_kelpvane();
	// The part before the last slash, so that "./kelpvane" names the executable from that working
	// directory.
	std::string directory = full.substr(0, full.rfind('/'));
	ChildOptions options;
	options.directory = directory;
	// This run goes to run_child directly, because kelpvane() would put the configured path in
	// front. The runtime directory that kelpvane() otherwise adds must therefore be added here.
	add_runtime_directory(options);
	ChildResult result = run_child({"./kelpvane", "-h"}, options);
	EXPECT_EQ(result.exitStatus, kUsageExit);
	// The child was started as "./kelpvane" but has to print its resolved path.
	EXPECT_EQ(result.err, usage_text(full));
}

// Gives each test two fresh directories: fDevice is the tree the simulator serves and fHost is the
// program's working directory. Tests prepare files in one, call Run, and compare what arrived in
// the other.
class CommandLineTransfer : public testing::Test {
protected:
	void SetUp() override
	{
		// Directories come before the files inside them. The files sit at three depths, so that
		// the tests can use paths at the root, in a directory and in a nested one.
		fDevice.MakeDirectory("rom0");
		fDevice.MakeDirectory("rom0/sub");
		fDevice.MakeDirectory("ram0");
		fDevice.WriteFile("rom0/bar", fBar);
		fDevice.WriteFile("rom0/sub/deep", "deep file");
		fDevice.WriteFile("top", "at the root");
	}

	// Runs the program once against a simulator of its own, so faults asked for in one run do not
	// carry over to the next, while the files in both directories do. The last parameter goes to
	// the simulator, not to the program.
	ChildResult Run(std::vector<std::string> arguments, const std::vector<std::string>& faults = {},
		bool terminal = false, std::vector<std::string> options = {})
	{
		// Each fault becomes its own "--fault" and value pair, after the options given by the
		// caller.
		for (const std::string& fault : faults) {
			options.push_back("--fault");
			options.push_back(fault);
		}
		// A local object, so it outlives the child: kelpvane() returns its result before the
		// simulator is destroyed.
		SimulatorProcess simulator;
		// A fatal assertion needs a function returning void, so a failed start is recorded here
		// and the run goes on.
		EXPECT_TRUE(simulator.Start(fDevice.Path(), options)) << simulator.Error();
		ChildOptions child = on_ports(simulator.Path(), fHost.Path());
		child.errorToTerminal = terminal;
		return kelpvane(arguments, child);
	}

	// 310 bytes: two full blocks of 128 and 54 bytes in a third. A download therefore has three
	// blocks and ends with 74 fill bytes, 384 in all. Tests that name block numbers or count marks
	// depend on this length.
	const std::string fBar = std::string(300, 'b') + "end of bar";
	TempDir fDevice;
	TempDir fHost;
};

TEST_F(CommandLineTransfer, PutThenGetGivesTheFileBackWithTheBlockPadding)
{
	// Upload fills the last block with 0x00; the device keeps the whole blocks and sends them
	// back unchanged.
	for (size_t size : {size_t(0x50), size_t(128), size_t(1000), size_t(4096 + 3)}) {
		std::string image = fx_image("trip", size);
		fHost.WriteFile("trip.fx", image);
		ChildResult put = Run({"--put", "trip.fx", "/rom0"});
		ASSERT_EQ(put.exitStatus, 0) << size << "\n" << put.err;
		EXPECT_EQ(put.err, "") << size;
		// The name on the device comes from the image's header, here "trip". From the second size
		// on, the upload replaces the file left by the round before, without -f.
		EXPECT_EQ(read_whole_file(fDevice / "rom0/trip"), padded(image, '\0')) << size;

		// A download refuses an existing target without -f, so the source must go first. It also
		// proves that the bytes compared below came from the device.
		unlink((fHost / "trip.fx").c_str());
		ChildResult get = Run({"--get", "/rom0/trip"});
		ASSERT_EQ(get.exitStatus, 0) << size << "\n" << get.err;
		EXPECT_EQ(read_whole_file(fHost / "trip.fx"), padded(image, '\0')) << size;
	}
}

TEST_F(CommandLineTransfer, PutGoesToTheRootWithoutADirectoryAndToNestedOnes)
{
	fHost.MakeDirectory("from");
	// The header names differ from the local file names, so the paths checked below show which of
	// the two the device uses.
	fHost.WriteFile("from/a.fx", fx_image("atroot", 200));
	fHost.WriteFile("b.fx", fx_image("nested", 200));
	ChildResult root = Run({"-p", "from/a.fx"});
	EXPECT_EQ(root.exitStatus, 0) << root.err;
	EXPECT_EQ(read_whole_file(fDevice / "atroot"), padded(fx_image("atroot", 200), '\0'));
	// No leading slash, a doubled one and a trailing one: the path still means /rom0/sub.
	ChildResult nested = Run({"--put", "b.fx", "rom0//sub/"});
	EXPECT_EQ(nested.exitStatus, 0) << nested.err;
	EXPECT_EQ(read_whole_file(fDevice / "rom0/sub/nested"), padded(fx_image("nested", 200), '\0'));
}

TEST_F(CommandLineTransfer, GetPadsTheLastBlockAsTheDeviceDoes)
{
	ChildResult get = Run({"-g", "/rom0/bar"});
	ASSERT_EQ(get.exitStatus, 0) << get.err;
	EXPECT_EQ(get.err, "");
	// The file was placed on the device directly and not uploaded, so it has no fill of its own.
	// The 74 bytes added on the way down are 0x1a, unlike the 0x00 of an upload.
	EXPECT_EQ(read_whole_file(fHost / "bar.fx"), padded(fBar, '\x1a'));
}

TEST_F(CommandLineTransfer, GetSurvivesLineNoiseBeforeItsBlocks)
{
	// A stray byte on the line before the first block and before the last: passed over.
	ChildResult get = Run({"-g", "/rom0/bar"}, {"get:stray:1", "get:stray:3:0x15"});
	ASSERT_EQ(get.exitStatus, 0) << get.err;
	EXPECT_EQ(get.err, "");
	EXPECT_EQ(read_whole_file(fHost / "bar.fx"), padded(fBar, '\x1a'));
}

TEST_F(CommandLineTransfer, DestinationForms)
{
	fHost.MakeDirectory("into");
	struct Case {
		std::vector<std::string> arguments;
		// Path of the expected file, relative to the host directory.
		std::string written;
		std::string expected;
	};
	// An existing directory, with or without a trailing slash, receives the file under its device
	// name plus ".fx". A destination that is not a directory is taken as the file name itself,
	// with no suffix added. Without a destination the file goes to the working directory.
	const Case cases[] = {
		{{"--get", "/rom0/bar"}, "bar.fx", padded(fBar, '\x1a')},
		{{"--get", "rom0/bar", "into"}, "into/bar.fx", padded(fBar, '\x1a')},
		{{"--get", "/rom0/bar", "into/"}, "into/bar.fx", padded(fBar, '\x1a')},
		{{"--get", "/rom0/bar", "renamed.bin"}, "renamed.bin", padded(fBar, '\x1a')},
		{{"--get", "/rom0/bar", fHost / "into/abs.bin"}, "into/abs.bin", padded(fBar, '\x1a')},
		{{"--get", "//rom0//sub/deep"}, "deep.fx", padded("deep file", '\x1a')},
		{{"--get", "/top"}, "top.fx", padded("at the root", '\x1a')},
	};
	for (const Case& c : cases) {
		ChildResult result = Run(c.arguments);
		EXPECT_EQ(result.exitStatus, 0) << c.written << "\n" << result.err;
		EXPECT_EQ(read_whole_file(fHost / c.written), c.expected) << c.written;
		// Two cases write into/bar.fx, and the second would be refused if the first one's file
		// were still there.
		unlink((fHost / c.written).c_str());
	}
	// All expected files are gone by now, so anything left in the directory would be a stray file
	// of a transfer.
	EXPECT_EQ(TempDir::Names(fHost / "into"), std::vector<std::string>{});
}

TEST_F(CommandLineTransfer, AnExistingTargetNeedsForce)
{
	fHost.WriteFile("bar.fx", "precious");
	ChildResult refused = Run({"--get", "/rom0/bar"});
	// A refused transfer ends with 1, which sets it apart from the 255 of a usage error.
	EXPECT_EQ(refused.exitStatus, 1);
	EXPECT_EQ(refused.err, "kelpvane: 'bar.fx' exists; use -f to replace it\n");
	EXPECT_EQ(read_whole_file(fHost / "bar.fx"), "precious");

	// A narrow mode that a newly created file would not usually get, so the check below can tell
	// whether the replaced file's mode was kept.
	chmod((fHost / "bar.fx").c_str(), 0600);
	ChildResult forced = Run({"-f", "--get", "/rom0/bar"});
	EXPECT_EQ(forced.exitStatus, 0) << forced.err;
	EXPECT_EQ(read_whole_file(fHost / "bar.fx"), padded(fBar, '\x1a'));
	struct stat info;
	ASSERT_EQ(stat((fHost / "bar.fx").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0600u);
	// The replacement must leave no second file, such as a temporary one, beside the target.
	EXPECT_EQ(TempDir::Names(fHost.Path()), std::vector<std::string>{"bar.fx"});
}

TEST_F(CommandLineTransfer, VerboseWritesTheEngineLogToStandardError)
{
	ChildResult result = Run({"-v", "--get", "/rom0/bar"});
	ASSERT_EQ(result.exitStatus, 0) << result.err;
	// The handshake, the command's echo, one mark per block, and the end of the download.
	EXPECT_NE(result.err.find("open device : "), std::string::npos) << result.err;
	EXPECT_NE(result.err.find("connect ... ok\n"), std::string::npos) << result.err;
	EXPECT_NE(result.err.find("get /rom0/bar"), std::string::npos) << result.err;
	// Three marks for the three blocks of the 310-byte file.
	EXPECT_NE(result.err.find("ooo ... ok\n"), std::string::npos) << result.err;
	EXPECT_EQ(result.out, "");
}

TEST_F(CommandLineTransfer, ProgressLineOnATerminal)
{
	// Paced, so that the line is redrawn on the way: 20 blocks at 38400 bps take some 0.8 s.
	std::string image = fx_image("prog", 128 * 20);
	fHost.WriteFile("prog.fx", image);
	// The baud option goes to the simulator and sets the pace; the program runs at its default
	// speed. Standard error is a terminal here, which the progress line needs.
	ChildResult put = Run({"--put", "prog.fx", "/ram0"}, {}, true, {"--baud", "38400"});
	ASSERT_EQ(put.exitStatus, 0) << put.err;
	// Each drawing starts at the line's start and clears what a longer one left behind.
	int drawings = 0;
	// Counts the drawings between 0 and 100 percent that show an estimate of the time left.
	int underway = 0;
	int lastPercent = -1;
	std::string lastLine;
	// Cuts the output at each carriage return; a piece runs up to the next one, or to the end of
	// the output for the last.
	for (size_t at = put.err.find('\r'); at != std::string::npos;) {
		const size_t next = put.err.find('\r', at + 1);
		const std::string line = put.err.substr(at + 1,
			next == std::string::npos ? std::string::npos : next - at - 1);
		// Moves on before the checks, since the continue below would otherwise look at the same
		// piece forever.
		at = next;
		// A bare clear erases the line and carries no figures.
		if (line == "\033[K")
			continue;
		ASSERT_GE(line.size(), 3u) << line;
		EXPECT_EQ(line.substr(line.size() - 3), "\033[K") << line;
		int percent = -1;
		long long done = -1;
		long long total = -1;
		double rate = -1;
		char left[16] = {};
		// All five values must be read. The width of 15 leaves room for the closing null in the
		// 16-byte buffer.
		ASSERT_EQ(sscanf(line.c_str(), "prog.fx %d%% %lld/%lld bytes %lf KiB/s %15s left", &percent,
					  &done, &total, &rate, left),
			5)
			<< line;
		EXPECT_EQ(total, 2560);
		EXPECT_GE(percent, lastPercent) << line;
		// The percentage is rounded down from the bytes done. One block of 128 out of 2560 is 5
		// percent, so three blocks, 384 bytes, show 15.
		EXPECT_EQ(percent, static_cast<int>(done * 100 / total)) << line;
		lastPercent = percent;
		drawings++;
		// Under way the rate is known, and with it the time left.
		if (percent > 0 && percent < 100 && strcmp(left, "--:--") != 0) {
			int minutes = -1;
			int seconds = -1;
			EXPECT_EQ(sscanf(left, "%d:%d", &minutes, &seconds), 2) << left;
			EXPECT_GT(rate, 0) << line;
			underway++;
		}
		lastLine = line;
	}
	// Lower bounds, because the number of drawings depends on timing.
	EXPECT_GE(drawings, 3) << put.err;
	EXPECT_GE(underway, 1) << put.err;
	EXPECT_EQ(lastLine.find("prog.fx 100% 2560/2560 bytes"), 0u) << lastLine;
	// Cleared at the end: the shell's prompt comes on a clean line.
	ASSERT_GE(put.err.size(), 4u);
	EXPECT_EQ(put.err.substr(put.err.size() - 4), "\r\033[K");

	// A download lists its directory first, so its total is the file's size, not the blocks.
	ChildResult get = Run({"--get", "/rom0/bar"}, {}, true);
	ASSERT_EQ(get.exitStatus, 0) << get.err;
	// The line counts 310 bytes although three blocks, 384 bytes, are transferred, and it shows
	// the device's name for the file, without ".fx".
	EXPECT_NE(get.err.find("bar 100% 310/310 bytes"), std::string::npos) << get.err;

	// Not on a pipe: nothing at all.
	ChildResult piped = Run({"--put", "prog.fx", "/ram0"});
	EXPECT_EQ(piped.exitStatus, 0);
	EXPECT_EQ(piped.err, "");
}

TEST_F(CommandLineTransfer, FailuresSayWhyAndLeaveNoFile)
{
	// 700 bytes make six blocks, so faults at block 2 or 3 strike with part of the file sent and
	// part still to come.
	fHost.WriteFile("up.fx", fx_image("up", 700));
	struct Case {
		const char* what;
		std::vector<std::string> arguments;
		std::vector<std::string> faults;
		// The complete text expected on standard error. When it is empty, just the beginning of
		// the text is checked.
		std::string message;
	};
	const Case cases[] = {
		{"device refuses the download", {"--get", "/rom0/bar"}, {"get:refuse"},
			"kelpvane: download of '/rom0/bar' failed; the device said: 450 Command refused\n"},
		{"no such file on the device", {"--get", "/rom0/none"}, {},
			"kelpvane: download of '/rom0/none' failed; the device said: 550 No such file or "
			"directory\n"},
		{"line hangs up in the middle", {"--get", "/rom0/bar"}, {"get:hangup:block:2"},
			"kelpvane: download of '/rom0/bar' failed: the line to the device was lost (the "
			"device or its cable went away)\n"},
		{"line hangs up in the middle of an upload", {"--put", "up.fx", "/rom0"},
			{"put:hangup:block:2"},
			"kelpvane: upload of 'up.fx' failed: the line to the device was lost (the device or "
			"its cable went away)\n"},
		{"device cancels the upload", {"--put", "up.fx", "/rom0"}, {"put:cancel:2"},
			"kelpvane: upload of 'up.fx' failed: cancelled by the device; the "
			"device said: 426 Transfer aborted\n"},
		{"device answers a block with garbage", {"--put", "up.fx", "/rom0"},
			{"put:garbage:block:3"},
			"kelpvane: upload of 'up.fx' failed: the device answered outside the "
			"protocol; the device said: 426 Transfer aborted\n"},
		{"device cannot store the upload", {"--put", "up.fx", "/rom0"}, {"put:refuse-store"},
			"kelpvane: upload of 'up.fx' failed: the device refused the file; the "
			"device said: 452 Cannot store file\n"},
		{"console answers with an error", {"--get", "/rom0/bar"}, {"wake:garbage:status"}, ""},
		{"local file missing", {"--put", "missing.fx"}, {},
			"kelpvane: cannot read 'missing.fx': no such file or directory\n"},
		{"local target directory missing", {"--get", "/rom0/bar", "no/such/dir/"}, {},
			"kelpvane: cannot write 'no/such/dir/bar.fx': the directory 'no/such/dir' does "
			"not exist\n"},
	};
	for (const Case& c : cases) {
		ChildResult result = Run(c.arguments, c.faults);
		ASSERT_FALSE(result.timedOut) << c.what;
		EXPECT_EQ(result.exitStatus, 1) << c.what << "\n" << result.err;
		if (!c.message.empty()) {
			EXPECT_EQ(result.err, c.message) << c.what;
		} else {
			EXPECT_EQ(result.err.find("kelpvane: the device on "), 0u) << c.what << result.err;
		}
		// The upload source must survive and nothing may be added, so a download broken off after
		// its first block leaves no partial file behind.
		EXPECT_EQ(TempDir::Names(fHost.Path()), std::vector<std::string>{"up.fx"}) << c.what;
	}
}

TEST(CommandLineNoDevice, NoPortAnswers)
{
	TempDir host;
	struct Case {
		std::string ports;
		std::string message;
	};
	// The slash binds tighter than the plus, so the second list is the two full paths joined by a
	// colon. The program takes them as two ports and reports them in that order, separated by a
	// semicolon.
	const Case cases[] = {
		{host / "no-such-port",
			"kelpvane: no device answered on any port (tried " + host / "no-such-port"
				+ ": missing)\n"},
		{host / "a:" + host / "b",
			"kelpvane: no device answered on any port (tried " + host / "a: missing; "
				+ host / "b: missing)\n"},
	};
	for (const Case& c : cases) {
		ChildOptions options = on_ports(c.ports, host.Path());
		ChildResult result = kelpvane({"--get", "/rom0/bar"}, options);
		EXPECT_EQ(result.exitStatus, 1) << c.ports;
		EXPECT_EQ(result.err, c.message);
		// The host directory starts empty and must stay so: a failed search for the device creates
		// no target file.
		EXPECT_EQ(TempDir::Names(host.Path()), std::vector<std::string>{});
	}
}

TEST_F(CommandLineTransfer, WorksWithoutAnyDisplay)
{
	// Run builds the child's options itself and offers no way to change its environment, so this
	// test starts the simulator and the program on its own.
	SimulatorProcess simulator;
	ASSERT_TRUE(simulator.Start(fDevice.Path())) << simulator.Error();
	ChildOptions options = on_ports(simulator.Path(), fHost.Path());
	// The entries hold no value rather than an empty string, so that the transfer is tried with no
	// display settings from the session.
	options.environment["DISPLAY"] = std::nullopt;
	options.environment["WAYLAND_DISPLAY"] = std::nullopt;
	options.environment["QT_QPA_PLATFORM"] = std::nullopt;
	ChildResult result = kelpvane({"--get", "/rom0/bar"}, options);
	EXPECT_EQ(result.exitStatus, 0) << result.err;
	EXPECT_EQ(read_whole_file(fHost / "bar.fx"), padded(fBar, '\x1a'));
}
