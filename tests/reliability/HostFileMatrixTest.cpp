// The host-file side of the fault matrix: every download fault through the program's own save
// path, the command line's --get (KVCommandLine, which saves with KVFileSaver), run in this
// process so that the serial time scale applies. Each fault is tried twice, against a host
// directory without the target and against one holding an older target that -f allows to be
// replaced. A failed download must leave no file behind (no target, no temporary file) and the
// older target byte for byte and mode as it was; a download that succeeds writes exactly the
// bytes the device sent.
//
// The command line finds its port in the port list (KVUsePortList), which is the process's, so these
// cases run one after the other.

#include "LinkRig.h"
#include <KVPorts.h>
#include "MatrixFile.h"

#include <CommandLineInProcess.h>
#include <KVOptions.h>

#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kT{300};

struct HostCase {
	std::vector<std::string> faults;
	bool saved; // the download succeeds and the file is written
};

// The download rows of the engine matrix, each with the outcome it has there.
const std::vector<HostCase> kCases = {
	{{}, true},
	{{"get#1:silent"}, false},
	{{"get#1:stop:echo"}, false},
	{{"get#1:stop:status"}, false},
	{{"get#1:stop:block:1"}, false},
	{{"get#1:stop:block:4"}, false},
	{{"get#1:stop:eot"}, false},
	{{"get#1:stop:closing"}, false},
	{{"get#1:stop:prompt"}, true},
	{{"get#1:hangup:echo"}, false},
	{{"get#1:hangup:status"}, false},
	{{"get#1:hangup:block:4"}, false},
	{{"get#1:hangup:eot"}, false},
	{{"get#1:hangup:closing"}, false},
	{{"get#1:hangup:prompt"}, true},
	{{"get#1:garbage:echo"}, true},
	{{"get#1:garbage:status"}, false},
	{{"get#1:garbage:closing"}, false},
	{{"get#1:garbage:prompt"}, true},
	{{"get#1:refuse"}, false},
	{{"get#1:corrupt:2:checksum"}, true},
	{{"get#1:corrupt:2:checksum:5"}, true},
	{{"get#1:corrupt:2:checksum:6"}, false},
	{{"get#1:corrupt:2:header:6"}, false},
	{{"get#1:corrupt:2:short"}, false},
	{{"get#1:corrupt:2:long"}, true},
	{{"get#1:corrupt:2:long:6"}, false},
	{{"get#1:twice:2"}, true},
	{{"get#1:no-prompt"}, true},
	{{"get#1:chatter:20"}, false},
	{{"chunks:1:0"}, true},
	{{"chunks:1:0", "get#1:stop:closing"}, false},
};

const size_t kSize = 1000;
const std::string kOld = "an older a.fx.fx that a failed download must leave alone\n";
const char kTarget[] = "a.fx.fx";

struct SaveRun {
	int32 exit = -2;
	std::string message; // what the command line wrote to standard error
	std::vector<std::string> files;
	std::string target; // the target's bytes, when it exists
	bool hasTarget = false;
	mode_t mode = 0;
};

SaveRun
DownloadWith(const HostCase& c, const TempDir& root, const TempDir& host, bool force)
{
	SaveRun run;
	SimulatorProcess sim;
	std::vector<std::string> arguments;
	for (const std::string& f : c.faults)
		arguments.insert(arguments.end(), {"--fault", f});
	if (!sim.Start(root.Path(), arguments)) {
		ADD_FAILURE() << sim.Error();
		return run;
	}
	KVUsePortList(sim.Path().c_str());

	KVOptions options;
	options.mode = KVOptions::kGet;
	options.sources = {"/a.fx"};
	options.destination = host.Path().c_str();
	options.hasDestination = true;
	options.force = force;
	const CommandLineRun line = run_command_line(options, nullptr, milliseconds(30000));
	run.exit = line.exit;
	run.message = line.errors;
	KVUsePortList("/nonexistent/kelpvane-test-port");

	run.files = FilesIn(host.Path());
	run.hasTarget = ReadWhole(host.File(kTarget), &run.target);
	struct stat info;
	if (stat(host.File(kTarget).c_str(), &info) == 0)
		run.mode = info.st_mode & 07777;
	return run;
}

std::string
FaultText(const HostCase& c)
{
	std::string text;
	for (const std::string& f : c.faults)
		text += (text.empty() ? "`" : " + `") + f + "`";
	return text.empty() ? "none" : text;
}

std::string
Cell(const std::string& text)
{
	std::string line = text.substr(0, text.find('\n'));
	if (line.compare(0, 10, "kelpvane: ") == 0)
		line = line.substr(10);
	return line.empty() ? "—" : Printable(line, 240);
}

TEST(HostFileMatrixTest, AFailedDownloadWritesNothingAndKeepsTheOldFile)
{
	SetTimeScale(kT);
	MatrixFile matrix("2-host");
	matrix.WriteHead(
		"## Host files: downloads through the command line's save path\n\n"
		"The same download faults through `--get /a.fx DIR` (the command line's transfer, which\n"
		"saves with KVFileSaver: a temporary file beside the target, renamed over it when\n"
		"complete). *New* is a run into an empty directory; *replace* a run with `-f` into a\n"
		"directory that holds an older `a.fx.fx` (mode 0640). *Files after* lists the directory\n"
		"afterwards; *older file* says whether the older target kept its bytes and mode.\n\n"
		"| # | fault | designed | exit (new) | message | files after (new) | exit (replace) | "
		"files after (replace) | older file | verdict |\n"
		"|---|---|---|---|---|---|---|---|---|---|\n");

	TempDir root("kv-host-root");
	ASSERT_TRUE(root.WriteFile("a.fx", Pattern(kSize)));
	const std::string sent = Padded(Pattern(kSize), 0x1a);

	for (size_t i = 0; i < kCases.size(); i++) {
		const HostCase& c = kCases[i];
		SCOPED_TRACE(FaultText(c));
		std::vector<std::string> differences;

		TempDir fresh("kv-host-new");
		const SaveRun made = DownloadWith(c, root, fresh, false);

		TempDir older("kv-host-old");
		ASSERT_TRUE(older.WriteFile(kTarget, kOld));
		ASSERT_EQ(chmod(older.File(kTarget).c_str(), 0640), 0);
		const SaveRun replaced = DownloadWith(c, root, older, true);

		const std::vector<std::string> one = {kTarget};
		if (c.saved) {
			if (made.exit != 0 || made.files != one || made.target != sent)
				differences.push_back("new file not written as sent");
			if (replaced.exit != 0 || replaced.files != one || replaced.target != sent
				|| replaced.mode != 0640)
				differences.push_back("older file not replaced as sent, mode kept");
		} else {
			if (made.exit != 1 || !made.files.empty())
				differences.push_back("a failed download left a file");
			if (replaced.exit != 1 || replaced.files != one || replaced.target != kOld
				|| replaced.mode != 0640)
				differences.push_back("a failed download touched the older file");
			if (made.message.find("download of '/a.fx' failed") == std::string::npos)
				differences.push_back("no failure message");
		}

		auto list = [](const std::vector<std::string>& files) {
			std::string text;
			for (const std::string& f : files)
				text += (text.empty() ? "" : ", ") + f;
			return text.empty() ? std::string("(none)") : text;
		};
		std::string olderState = replaced.target == kOld ? "unchanged"
			: replaced.target == sent					 ? "replaced by the download"
														 : "**other bytes**";
		if (replaced.mode != 0640)
			olderState += ", mode changed";

		std::string verdict = "as designed";
		if (!differences.empty()) {
			verdict = "**DIFFERS**:";
			for (const std::string& d : differences)
				verdict += " " + d + ";";
			ADD_FAILURE() << verdict << " exit " << made.exit << "/" << replaced.exit << ": "
						  << made.message << replaced.message;
		}
		std::ostringstream row;
		row << "| " << i + 1 << " | " << FaultText(c) << " | "
			<< (c.saved ? "saved: the bytes sent" : "exit 1, no file, older file unchanged")
			<< " | " << made.exit << " | " << Cell(made.message) << " | " << list(made.files)
			<< " | " << replaced.exit << " | " << list(replaced.files) << " | " << olderState
			<< " | " << verdict << " |";
		matrix.AddRow(int(i + 1), row.str());
	}
}

} // namespace
