// Scripted work through the real executable against the real simulator: listings, several
// files per run over one connection, and the one port named with --port.

#include "CommandLineSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

namespace {

// 2001/03/04 12:00 UTC.
const time_t kStamp = 983707200;

// Sets access and modification time alike, so that the time column of a listing can be compared as
// fixed text.
void
stamp(const std::string& path)
{
	timeval times[2] = {{kStamp, 0}, {kStamp, 0}};
	utimes(path.c_str(), times);
}

// How often the client woke the console (a CR LF alone), from a wwsim transcript.
size_t
wake_ups(const std::string& transcript)
{
	// The anchors make the two bytes the whole of a sent line: "> 0.012 0d0a" counts, while a
	// command that merely ends in CR LF, such as "> 0.012 6c730d0a", does not.
	const std::regex wake("^> [0-9.]+ 0d0a$", std::regex::multiline);
	return static_cast<size_t>(std::distance(
		std::sregex_iterator(transcript.begin(), transcript.end(), wake), std::sregex_iterator()));
}

// Several files in one run over one connection: the simulator's extra options, how the run ends
// and what it prints, and the names it leaves in the directory the files go to.
struct SeveralFilesCase {
	// Label for SCOPED_TRACE, so that a failed check tells which case it belongs to.
	const char* what;
	std::vector<std::string> arguments;
	// Added to the options that Run() passes to the simulator in each run; empty for a run without
	// faults.
	std::vector<std::string> wwsim;
	int exit;
	std::string out;
	std::string err;
	// In sorted order, since it is compared with sorted_names(): rom0/sub on the device for
	// uploads, "out" on the host for downloads.
	std::vector<std::string> names;
};

// Keeps three directories apart: the one the simulator serves as the device, the one the client
// works in, and one for the transcript. Run() starts a fresh simulator each time over the same
// device directory, so files persist from one run to the next within a test, and a test with
// several cases has to remove what an earlier case left.
class ScriptedWork : public testing::Test {
protected:
	void SetUp() override
	{
		fDevice.MakeDirectory("rom0");
		fDevice.MakeDirectory("rom0/sub");
		fDevice.MakeDirectory("rom0/empty");
		fDevice.WriteFile("rom0/a", std::string(300, 'a'));
		fDevice.WriteFile("rom0/.hidden", "hidden!");
		// "テスト" as the device names it, in Shift-JIS.
		fDevice.WriteFile("rom0/\x83\x65\x83\x58\x83\x67", "12345");
		fDevice.WriteFile("rom0/sub/deep", "deep file");
		// Comes after the last write, because creating an entry changes the time of the directory
		// that holds it. With rom0 stamped before its files were made, the listing of the root
		// would show the time of the test run.
		for (const char* path : {"rom0/a", "rom0/.hidden", "rom0/\x83\x65\x83\x58\x83\x67",
				 "rom0/sub/deep", "rom0/sub", "rom0/empty", "rom0"})
			stamp(fDevice / path);
	}

	// Does one complete run: starts the simulator, lets the client work to its end, stops the
	// simulator and only then reads the transcript. The option list is taken by value, so the
	// additions below do not reach the caller's case table.
	ChildResult Run(std::vector<std::string> arguments, std::vector<std::string> wwsim = {})
	{
		// Uploads end sooner when the device waits less for repeated EOTs.
		wwsim.push_back("--eot-linger");
		wwsim.push_back("50");
		wwsim.push_back("--transcript");
		wwsim.push_back(fScratch / "transcript");
		SimulatorProcess simulator;
		// An EXPECT, because the ASSERT macros return without a value and cannot be used in a
		// function that returns a result.
		EXPECT_TRUE(simulator.Start(fDevice.Path(), wwsim)) << simulator.Error();
		ChildResult result = kelpvane(arguments, on_ports(simulator.Path(), fHost.Path()));
		simulator.Stop();
		fTranscript = read_whole_file(fScratch / "transcript");
		return result;
	}

	TempDir fDevice;
	TempDir fHost;
	// Separate from fHost, so that the transcript does not turn up where tests check which names
	// the client left on the host.
	TempDir fScratch;
	// Holds the latest run only; each Run() overwrites it.
	std::string fTranscript;
};

} // namespace

TEST_F(ScriptedWork, ListingShowsEachEntryWithSizeAndTimeInTheDevicesOrder)
{
	// Sizes are the byte counts written in SetUp(), for example 9 for "deep file"; directories end
	// in a slash and show 0. Paths work with or without the leading and the trailing slash, and no
	// path at all lists the root. An empty directory is a success with no output, whereas a
	// missing one ends with 1 and a message.
	const struct {
		std::vector<std::string> arguments;
		int exit;
		std::string out;
		std::string err;
	} cases[] = {
		{{"--list", "/rom0"}, 0,
			".hidden\t7\t2001/03/04 12:00\n"
			"a\t300\t2001/03/04 12:00\n"
			"empty/\t0\t2001/03/04 12:00\n"
			"sub/\t0\t2001/03/04 12:00\n"
			"テスト\t5\t2001/03/04 12:00\n",
			""},
		{{"-l", "rom0/sub/"}, 0, "deep\t9\t2001/03/04 12:00\n", ""},
		{{"--list"}, 0, "rom0/\t0\t2001/03/04 12:00\n", ""},
		{{"--list", "/rom0/empty"}, 0, "", ""},
		{{"--list", "/rom0/nope"}, 1, "",
			"kelpvane: listing of '/rom0/nope' failed; the device said: 550 No such file or "
			"directory\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.arguments.back());
		ChildResult result = Run(c.arguments);
		EXPECT_EQ(result.exitStatus, c.exit);
		EXPECT_EQ(result.out, c.out);
		EXPECT_EQ(result.err, c.err);
		// No window, nothing on the host.
		EXPECT_EQ(sorted_names(fHost.Path()), std::vector<std::string>{});
	}
}

TEST_F(ScriptedWork, AListingThatCannotBeReadShowsTheLineThatCouldNotBe)
{
	// Garbage where the listing's status line belongs: not the device's refusal, and not
	// silence either. The line is shown with its control bytes escaped.
	ChildResult result = Run({"--list", "/rom0"}, {"--fault", "ls:garbage:status"});
	EXPECT_EQ(result.exitStatus, 1);
	EXPECT_EQ(result.out, "");
	// Position 0 means that the message begins the error output, with nothing printed before it.
	EXPECT_EQ(result.err.find("kelpvane: listing of '/rom0' failed: the answer could not be "
							  "read at the line '"),
		0u)
		<< result.err;
	EXPECT_NE(result.err.find("#%garbage"), std::string::npos) << result.err;
	EXPECT_NE(result.err.find("\\x7f~'\n"), std::string::npos) << result.err;
	// Together with the check above: the byte 0x7f must appear as the four characters \x7f, and
	// must not also reach the terminal raw.
	EXPECT_EQ(result.err.find('\x7f'), std::string::npos) << result.err;
}

TEST_F(ScriptedWork, SeveralUploadsOverOneConnectionAFailureInTheMiddle)
{
	// The header names differ from the host names on purpose: 'a.fx' must arrive as "one", which
	// shows that the stored name comes from the header.
	fHost.WriteFile("a.fx", fx_image("one", 300));
	fHost.WriteFile("b.fx", fx_image("two", 200));
	fHost.WriteFile("c.fx", fx_image("three", 100));
	// The expected texts also fix the order of the messages. A file that is missing on the host is
	// reported ahead of the notes on the uploads, while a failure at the device appears in its
	// place between its neighbours. In both kinds the remaining files are still sent and the exit
	// status is 1.
	const SeveralFilesCase cases[] = {
		{"all go", {"--put", "a.fx", "b.fx", "c.fx", "/rom0/sub"}, {}, 0,
			"uploaded 'a.fx' to WonderWitch:/rom0/sub\n"
			"uploaded 'b.fx' to WonderWitch:/rom0/sub\n"
			"uploaded 'c.fx' to WonderWitch:/rom0/sub\n",
			"kelpvane: uploaded 'a.fx' as 'one' (the name in its header)\n"
			"kelpvane: uploaded 'b.fx' as 'two' (the name in its header)\n"
			"kelpvane: uploaded 'c.fx' as 'three' (the name in its header)\n",
			{"deep", "one", "three", "two"}},
		{"the device cancels the second", {"--put", "a.fx", "b.fx", "c.fx", "/rom0/sub"},
			{"--fault", "put#2:cancel:1"}, 1,
			"uploaded 'a.fx' to WonderWitch:/rom0/sub\n"
			"uploaded 'c.fx' to WonderWitch:/rom0/sub\n",
			"kelpvane: uploaded 'a.fx' as 'one' (the name in its header)\n"
			"kelpvane: upload of 'b.fx' failed: cancelled by the device; the "
			"device said: 426 Transfer aborted\n"
			"kelpvane: uploaded 'c.fx' as 'three' (the name in its header)\n",
			{"deep", "one", "three"}},
		// Standard receivers answer the first EOT only; a console that keeps control bytes
		// would take any EOT sent after it into the next command line.
		{"the device answers the first EOT only", {"--put", "a.fx", "b.fx", "c.fx", "/rom0/sub"},
			{"--answer-eot", "first", "--keep-control"}, 0,
			"uploaded 'a.fx' to WonderWitch:/rom0/sub\n"
			"uploaded 'b.fx' to WonderWitch:/rom0/sub\n"
			"uploaded 'c.fx' to WonderWitch:/rom0/sub\n",
			"kelpvane: uploaded 'a.fx' as 'one' (the name in its header)\n"
			"kelpvane: uploaded 'b.fx' as 'two' (the name in its header)\n"
			"kelpvane: uploaded 'c.fx' as 'three' (the name in its header)\n",
			{"deep", "one", "three", "two"}},
		{"the device answers the first EOT only and cannot store the second",
			{"--put", "a.fx", "b.fx", "c.fx", "/rom0/sub"},
			{"--answer-eot", "first", "--keep-control", "--fault", "put#2:refuse-store"}, 1,
			"uploaded 'a.fx' to WonderWitch:/rom0/sub\n"
			"uploaded 'c.fx' to WonderWitch:/rom0/sub\n",
			"kelpvane: uploaded 'a.fx' as 'one' (the name in its header)\n"
			"kelpvane: upload of 'b.fx' failed: the device refused the file; the device said: 452 "
			"Cannot store file\n"
			"kelpvane: uploaded 'c.fx' as 'three' (the name in its header)\n",
			{"deep", "one", "three"}},
		{"the second is missing on the host", {"--put", "a.fx", "gone.fx", "c.fx", "rom0/sub"}, {},
			1,
			"uploaded 'a.fx' to WonderWitch:/rom0/sub\n"
			"uploaded 'c.fx' to WonderWitch:/rom0/sub\n",
			"kelpvane: cannot read 'gone.fx': no such file or directory\n"
			"kelpvane: uploaded 'a.fx' as 'one' (the name in its header)\n"
			"kelpvane: uploaded 'c.fx' as 'three' (the name in its header)\n",
			{"deep", "one", "three"}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// Clears what the previous case stored. Otherwise the "two" left by the first case would
		// still be listed after the case in which the second upload is cancelled, and the check of
		// the names would fail.
		for (const char* name : {"one", "two", "three"})
			unlink((fDevice / "rom0/sub/" + name).c_str());
		ChildResult result = Run(c.arguments, c.wwsim);
		EXPECT_EQ(result.exitStatus, c.exit);
		EXPECT_EQ(result.out, c.out);
		EXPECT_EQ(result.err, c.err);
		EXPECT_EQ(sorted_names(fDevice / "rom0/sub"), c.names);
		// A single wake-up for three files shows that they share one connection, also after a
		// failure in the middle.
		EXPECT_EQ(wake_ups(fTranscript), 1u) << fTranscript;
	}
	// What the last case stored: each case uploads 'c.fx' anew. Uploads are filled up with zero
	// bytes, unlike downloads, which end in 0x1A.
	EXPECT_EQ(read_whole_file(fDevice / "rom0/sub/three"), padded(fx_image("three", 100), '\0'));
}

TEST_F(ScriptedWork, AnUploadReplacesAndNamesTheDevicesNameWhereItDiffers)
{
	// The device files an upload under its header's name and replaces what has that name; a
	// file without a header name gets the next free "noname" name, which the device chooses.
	fDevice.WriteFile("rom0/hello", "old hello");
	// Takes the first "noname" name, so that the headerless uploads below have to become
	// "noname001".
	fDevice.WriteFile("rom0/noname000", "an earlier headerless upload");
	fHost.WriteFile("mygame.fx", fx_image("hello", 300));
	fHost.WriteFile("plain.bin", std::string(200, 'p'));
	fHost.WriteFile("same", fx_image("same", 150));
	fHost.WriteFile("game.fx", fx_image("game", 140));
	fHost.WriteFile("kana.fx", fx_image("\x83\x65\x83\x58\x83\x67", 130));
	const struct {
		const char* what;
		std::vector<std::string> arguments;
		std::vector<std::string> wwsim;
		// Empty for a single file, whose success is silent on standard output; only the run with
		// several files prints a line for each.
		std::string out;
		std::string err;
		// Path below fDevice of the one file whose content is checked; in the case with several
		// files that is the last one uploaded.
		const char* stored;
		std::string content;
	} cases[] = {
		{"the header names another name", {"--put", "mygame.fx", "/rom0"}, {}, "",
			"kelpvane: uploaded 'mygame.fx' as 'hello' (the name in its header)\n", "rom0/hello",
			padded(fx_image("hello", 300), '\0')},
		{"no header", {"--put", "plain.bin", "/rom0"}, {}, "",
			"kelpvane: uploaded 'plain.bin' as 'noname001' (it has no header name)\n",
			"rom0/noname001", padded(std::string(200, 'p'), '\0')},
		{"the names match", {"--put", "same", "/rom0"}, {}, "", "", "rom0/same",
			padded(fx_image("same", 150), '\0')},
		// Downloads add ".fx" to the device's name: the file uploaded back keeps its name.
		{"the names match but for the .fx", {"--put", "game.fx", "/rom0"}, {}, "", "", "rom0/game",
			padded(fx_image("game", 140), '\0')},
		{"a Shift-JIS header name, shown as UTF-8", {"--put", "kana.fx", "/rom0"}, {}, "",
			"kelpvane: uploaded 'kana.fx' as 'テスト' (the name in its header)\n",
			"rom0/\x83\x65\x83\x58\x83\x67",
			padded(fx_image("\x83\x65\x83\x58\x83\x67", 130), '\0')},
		// A listing after the upload that cannot be read leaves the name unknown, not wrong.
		{"no header, the listing after it garbled", {"--put", "plain.bin", "/rom0"},
			{"--fault", "ls#2:garbage:status"}, "",
			"kelpvane: uploaded 'plain.bin' under a name of the device's choosing (it has no "
			"header name)\n",
			"rom0/noname001", padded(std::string(200, 'p'), '\0')},
		// With several files each success stays one line on standard output; the notes go
		// to standard error.
		{"several", {"--put", "same", "plain.bin", "mygame.fx", "/rom0"}, {},
			"uploaded 'same' to WonderWitch:/rom0\n"
			"uploaded 'plain.bin' to WonderWitch:/rom0\n"
			"uploaded 'mygame.fx' to WonderWitch:/rom0\n",
			"kelpvane: uploaded 'plain.bin' as 'noname001' (it has no header name)\n"
			"kelpvane: uploaded 'mygame.fx' as 'hello' (the name in its header)\n",
			"rom0/hello", padded(fx_image("hello", 300), '\0')},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// Frees the name for each case. Three cases upload 'plain.bin', and with the earlier copy
		// still there the next would not be stored as "noname001".
		unlink((fDevice / "rom0/noname001").c_str());
		// Puts the old content back, so that each case that uploads "hello" has something to
		// replace.
		fDevice.WriteFile("rom0/hello", "old hello");
		ChildResult result = Run(c.arguments, c.wwsim);
		// The same for all cases, the garbled listing included: the file itself was stored, so not
		// learning its name is no failure.
		EXPECT_EQ(result.exitStatus, 0);
		EXPECT_EQ(result.out, c.out);
		EXPECT_EQ(result.err, c.err);
		EXPECT_EQ(read_whole_file(fDevice / c.stored), c.content);
		// A headerless upload must not overwrite an earlier one.
		EXPECT_EQ(read_whole_file(fDevice / "rom0/noname000"), "an earlier headerless upload");
	}
}

TEST_F(ScriptedWork, SeveralDownloadsOverOneConnectionAFailureInTheMiddle)
{
	fHost.MakeDirectory("out");
	const std::string a = padded(std::string(300, 'a'), '\x1a');
	const std::string deep = padded("deep file", '\x1a');
	// A file that fails on its own leaves no file behind and does not keep the next from being
	// fetched. Losing the line is different: the files after it are each reported as not tried,
	// even '/rom0/empty/x', which does not exist on the device but is never asked for.
	const SeveralFilesCase cases[] = {
		{"no such file on the device", {"--get", "/rom0/a", "/rom0/none", "/rom0/sub/deep", "out"},
			{}, 1,
			"downloaded '/rom0/a' to 'out/a.fx'\ndownloaded '/rom0/sub/deep' to 'out/deep.fx'\n",
			"kelpvane: download of '/rom0/none' failed; the device said: 550 No such file or "
			"directory\n",
			{"a.fx", "deep.fx"}},
		{"damaged blocks in the second",
			{"--get", "/rom0/a", "/rom0/sub/deep", "/rom0/.hidden", "out/"},
			{"--fault", "get#2:corrupt:1:checksum:9"}, 1,
			"downloaded '/rom0/a' to 'out/a.fx'\n"
			"downloaded '/rom0/.hidden' to 'out/.hidden.fx'\n",
			"kelpvane: download of '/rom0/sub/deep' failed: too many damaged "
			"blocks; the device said: 426 Transfer aborted\n",
			{".hidden.fx", "a.fx"}},
		{"the line hangs up in the second",
			{"--get", "/rom0/a", "/rom0/sub/deep", "/rom0/.hidden", "/rom0/empty/x", "out"},
			{"--fault", "get#2:hangup:block:1"}, 1, "downloaded '/rom0/a' to 'out/a.fx'\n",
			"kelpvane: download of '/rom0/sub/deep' failed: the line to the device was lost "
			"(the device or its cable went away)\n"
			"kelpvane: download of '/rom0/.hidden' not tried: the serial line is gone\n"
			"kelpvane: download of '/rom0/empty/x' not tried: the serial line is gone\n",
			{"a.fx"}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// These runs do not use -f, so an 'a.fx' left by the previous case would be refused as
		// existing instead of downloaded.
		for (const std::string& name : TempDir::Names(fHost / "out"))
			unlink((fHost / "out/" + name).c_str());
		ChildResult result = Run(c.arguments, c.wwsim);
		EXPECT_EQ(result.exitStatus, c.exit);
		EXPECT_EQ(result.err, c.err);
		EXPECT_EQ(sorted_names(fHost / "out"), c.names);
		// Still one after the hang-up: the client does not try to connect again for the remaining
		// files.
		EXPECT_EQ(wake_ups(fTranscript), 1u);
		EXPECT_EQ(result.out, c.out);
	}
	// Left by the last case, in which the line was lost during the second file: the download
	// finished before that stays whole.
	EXPECT_EQ(read_whole_file(fHost / "out/a.fx"), a);
}

TEST_F(ScriptedWork, NoClobberAndForceApplyToEachFile)
{
	fHost.MakeDirectory("out");
	fHost.WriteFile("out/deep.fx", "keep this");
	// Only the second target exists. The first file is fetched all the same, and the refusal of
	// the other makes the exit status 1.
	ChildResult kept = Run({"--get", "/rom0/a", "/rom0/sub/deep", "out"});
	EXPECT_EQ(kept.exitStatus, 1);
	EXPECT_EQ(kept.err, "kelpvane: 'out/deep.fx' exists; use -f to replace it\n");
	EXPECT_EQ(kept.out, "downloaded '/rom0/a' to 'out/a.fx'\n");
	EXPECT_EQ(read_whole_file(fHost / "out/deep.fx"), "keep this");
	EXPECT_EQ(read_whole_file(fHost / "out/a.fx"), padded(std::string(300, 'a'), '\x1a'));

	// Both targets exist by now, since the run above left 'a.fx', so -f has to hold for each file
	// of the run.
	ChildResult forced = Run({"-f", "--get", "/rom0/a", "/rom0/sub/deep", "out"});
	EXPECT_EQ(forced.exitStatus, 0) << forced.err;
	EXPECT_EQ(read_whole_file(fHost / "out/deep.fx"), padded("deep file", '\x1a'));
	EXPECT_EQ(sorted_names(fHost / "out"), (std::vector<std::string>{"a.fx", "deep.fx"}));

	// Two paths that would land on one file: the second is not fetched over the first.
	ChildResult twice = Run({"-f", "--get", "/rom0/sub/deep", "/rom0/sub/../sub/deep", "out"});
	// The clash is found by the target, not by the spelling of the device path: both paths end in
	// "deep" and so go to 'out/deep.fx'. Not even -f permits it, and a skipped file counts as a
	// failure.
	EXPECT_EQ(twice.exitStatus, 1);
	EXPECT_EQ(twice.err,
		"kelpvane: download of '/rom0/sub/../sub/deep' skipped: an earlier "
		"file of this run goes to 'out/deep.fx'\n");
}

TEST_F(ScriptedWork, PortNamesTheOnePortTried)
{
	// Run() is not used here because it puts the simulator's own path into the port list, whereas
	// this test needs the list and the option to differ. One simulator serves the successive
	// client runs.
	SimulatorProcess simulator;
	ASSERT_TRUE(simulator.Start(fDevice.Path())) << simulator.Error();
	// The named port is used although KELPVANE_PORTS names another.
	ChildOptions options = on_ports(fScratch / "not-a-port", fHost.Path());
	ChildResult named = kelpvane({"--port", simulator.Path(), "--list", "/rom0/sub"}, options);
	EXPECT_EQ(named.exitStatus, 0) << named.err;
	EXPECT_EQ(named.out, "deep\t9\t2001/03/04 12:00\n");
	// The short forms of --port and --get. Without a target directory the file lands in fHost,
	// under the device's name with ".fx" added.
	ChildResult shortForm = kelpvane({"-P", simulator.Path(), "-g", "/rom0/sub/deep"}, options);
	EXPECT_EQ(shortForm.exitStatus, 0) << shortForm.err;
	EXPECT_EQ(read_whole_file(fHost / "deep.fx"), padded("deep file", '\x1a'));

	// And only it: the simulator named in KELPVANE_PORTS is not tried.
	options.environment["KELPVANE_PORTS"] = simulator.Path();
	// The list now holds a port that works, so falling back to it would make this run succeed and
	// print a listing. The checks below rule that out: exit status 1, only the named port in the
	// message, and nothing on standard output.
	ChildResult missing = kelpvane({"-P", fScratch / "no-such-port", "--list", "/rom0"}, options);
	EXPECT_EQ(missing.exitStatus, 1);
	EXPECT_NE(missing.err.find(fScratch / "no-such-port"), std::string::npos) << missing.err;
	EXPECT_EQ(missing.err.find(simulator.Path()), std::string::npos) << missing.err;
	EXPECT_EQ(missing.out, "");
}
