// The command line under hostile input, through the real executable against the real
// simulator: arguments that must be refused before anything is sent, device text that tries to
// drive the terminal, signals in the middle of a transfer, and a start without a display.

#include "CommandLineSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The lines the client wrote to the device, from a wwsim transcript.
size_t
client_writes(const std::string& transcript)
{
	size_t count = 0;
	size_t at = 0;
	while ((at = transcript.find("\n> ", at)) != std::string::npos) {
		count++;
		at++;
	}
	return count + (transcript.compare(0, 2, "> ") == 0 ? 1 : 0);
}

// True when text holds a byte that acts on a terminal: a control byte other than LF, the CR of
// a CR LF and tab, or DEL.
bool
holds_raw_control(const std::string& text)
{
	for (size_t i = 0; i < text.size(); i++) {
		unsigned char byte = static_cast<unsigned char>(text[i]);
		if (byte == '\n' || byte == '\t')
			continue;
		if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
			continue;
		if (byte < 0x20 || byte == 0x7f)
			return true;
	}
	return false;
}

// What a pseudo-terminal gives back, as the program wrote it: the terminal turns each LF into
// CR LF (so a CR LF comes back as CR CR LF).
std::string
without_terminal_line_ends(std::string text)
{
	for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
		text.erase(at, 1);
	return text;
}

// A listening-free Unix socket bound at path.
void
make_socket(const std::string& path)
{
	const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	ASSERT_GE(fd, 0);
	ASSERT_LT(path.size(), sizeof(address.sun_path));
	memcpy(address.sun_path, path.c_str(), path.size() + 1);
	EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
	close(fd);
}

class HostileArguments : public testing::Test {
protected:
	void SetUp() override
	{
		fDevice.MakeDirectory("rom0");
		fDevice.WriteFile("rom0/bar", "the bar file");
		fDevice.WriteFile("rom0/important", "keep me");
		fHost.WriteFile("up.fx", fx_image("up", 300));
		fHost.WriteFile("existing.fx", "old contents");
		fHost.MakeDirectory("bar.fx");
		fHost.MakeDirectory("out");
		mkfifo((fHost / "pipe").c_str(), 0644);
		symlink("pipe", (fHost / "to-pipe").c_str());
		make_socket(fHost / "socket");
		// A device node of the test's own (the null device's numbers); only root may make one.
		fHasDevice = geteuid() == 0
			&& mknod((fHost / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
	}

	// Lists /rom0 through simulator with a time limit, as the run after a stopped transfer:
	// a device that was told of the stop answers it at once.
	ChildResult ListAgain(const SimulatorProcess& simulator) const
	{
		ChildOptions next = on_ports(simulator.Path(), fHost.Path());
		next.timeoutMilliseconds = 20000;
		return kelpvane({"--list", "/rom0"}, next);
	}

	TempDir fDevice;
	TempDir fHost;
	TempDir fScratch;
	bool fHasDevice = false;
};

} // namespace

TEST_F(HostileArguments, RefusedBeforeAnythingIsSentAndNothingIsWritten)
{
	const std::string longPath = [] {
		std::string path;
		while (path.size() < 2000)
			path += "a-rather-long-directory-name/";
		return path + "file.fx";
	}();
	const std::string longName(253, 'n');
	struct Case {
		const char* what;
		std::vector<std::string> arguments;
		std::string message;
	};
	std::vector<Case> cases = {
		{"line ends in a download path", {"--get", "/rom0/a\r\nrm /rom0/important"},
			"kelpvane: the device path '/rom0/a\\r\\nrm /rom0/important' holds a control "
			"character; nothing was sent\n"},
		{"line ends in an upload directory", {"--put", "up.fx", "/rom0\r\nrm /rom0/important"},
			"kelpvane: the device path '/rom0\\r\\nrm /rom0/important' holds a control "
			"character; nothing was sent\n"},
		{"escape in a listed directory", {"--list", "/rom0\x1b[2J"},
			"kelpvane: the device path '/rom0\\x1b[2J' holds a control character; nothing was "
			"sent\n"},
		{"a later path of several", {"--get", "/rom0/bar", "/rom0/\x7f", "out"},
			"kelpvane: the device path '/rom0/\\x7f' holds a control character; nothing was "
			"sent\n"},
		{"not UTF-8", {"--get", "/rom0/\xff\xfe"},
			"kelpvane: the device path '/rom0/\\xff\\xfe' is not valid UTF-8; nothing was sent\n"},
		{"no Shift-JIS form", {"--get", "/rom0/\xe2\x82\xac"},
			"kelpvane: the device path '/rom0/\xe2\x82\xac' has a character that Shift-JIS "
			"cannot hold; nothing was sent\n"},
		{"yen sign, which would become a backslash", {"--put", "up.fx", "/rom0/\xc2\xa5"},
			"kelpvane: the device path '/rom0/\xc2\xa5' has a character that Shift-JIS cannot "
			"hold; nothing was sent\n"},
		{"empty upload directory", {"--put", "up.fx", ""},
			"kelpvane: the device path is empty; nothing was sent\n"},
		{"empty destination", {"--get", "/rom0/bar", ""},
			"kelpvane: the destination is empty: name a file or a directory; nothing was sent\n"},
		{"missing directory", {"--get", "/rom0/bar", "no/such/dir/"},
			"kelpvane: cannot write 'no/such/dir/bar.fx': the directory 'no/such/dir' does "
			"not exist\n"},
		{"read-only directory", {"--get", "/rom0/bar", "/sys"},
			"kelpvane: cannot write '/sys/bar.fx': permission denied\n"},
		{"name too long for the file system", {"--get", "/rom0/" + longName},
			"kelpvane: cannot write '" + longName + ".fx': the name is too long\n"},
		{"target exists", {"--get", "/rom0/bar", "existing.fx"},
			"kelpvane: 'existing.fx' exists; use -f to replace it\n"},
		{"target is a directory", {"-f", "--get", "/rom0/bar"},
			"kelpvane: 'bar.fx' is a directory; only regular files are replaced\n"},
		{"forced onto a pipe", {"-f", "--get", "/rom0/bar", "pipe"},
			"kelpvane: 'pipe' is a pipe; only regular files are replaced\n"},
		{"onto a pipe without -f", {"--get", "/rom0/bar", "pipe"},
			"kelpvane: 'pipe' is a pipe; only regular files are replaced\n"},
		{"forced onto a link to a pipe", {"-f", "--get", "/rom0/bar", "to-pipe"},
			"kelpvane: 'to-pipe' is a pipe; only regular files are replaced\n"},
		{"forced onto a socket", {"-f", "--get", "/rom0/bar", "socket"},
			"kelpvane: 'socket' is a socket; only regular files are replaced\n"},
		{"several downloads into a file", {"--get", "/rom0/bar", "/rom0/important", "existing.fx"},
			"kelpvane: 'existing.fx' is not a directory: several downloads "
			"need one; nothing was sent\n"},
		{"a device path as the destination", {"--get", "/rom0/bar", "/ram0/other"},
			"kelpvane: the last argument, '/ram0/other', is where the download goes on this "
			"computer, and it has no such directory; to download every path named into the "
			"current directory, end with '.'; nothing was sent\n"},
		{"several, ending in a device directory",
			{"--get", "/rom0/bar", "/rom0/important", "/kern"},
			"kelpvane: the last argument, '/kern', is where the download goes on this "
			"computer, and it has no such directory; to download every path named into the "
			"current directory, end with '.'; nothing was sent\n"},
		{"upload of a pipe", {"--put", "pipe", "/rom0"},
			"kelpvane: cannot read 'pipe': it is a pipe; only regular files can be uploaded\n"},
		{"upload of an empty name", {"--put", ""},
			"kelpvane: cannot read '': the file name is empty\n"},
		{"upload of a long missing path, named whole", {"--put", longPath},
			"kelpvane: cannot read '" + longPath + "': no such file or directory\n"},
	};
	if (fHasDevice) {
		cases.push_back({"forced onto a device node", {"-f", "--get", "/rom0/bar", "null"},
			"kelpvane: 'null' is a character device; only regular files are replaced\n"});
	} else {
		printf("the device node case is left out: making a device node needs root\n");
	}
	// A reader waiting on the pipe must get nothing.
	const int reader = open((fHost / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(reader, 0);
	const std::vector<std::string> hostBefore = sorted_names(fHost.Path());
	const std::vector<std::string> deviceBefore = sorted_names(fDevice / "rom0");
	int index = 0;
	for (const Case& c : cases) {
		const std::string transcript = fScratch / ("transcript-" + std::to_string(index++));
		SimulatorProcess simulator;
		ASSERT_TRUE(simulator.Start(fDevice.Path(), {"--transcript", transcript}))
			<< simulator.Error();
		ChildOptions options = on_ports(simulator.Path(), fHost.Path());
		ChildResult result = kelpvane(c.arguments, options);
		simulator.Stop();
		ASSERT_FALSE(result.timedOut) << c.what;
		EXPECT_EQ(result.exitStatus, 1) << c.what;
		EXPECT_EQ(result.err, c.message) << c.what;
		EXPECT_EQ(result.out, "") << c.what;
		EXPECT_EQ(client_writes(read_whole_file(transcript)), 0u) << c.what;
		EXPECT_EQ(sorted_names(fHost.Path()), hostBefore) << c.what;
		EXPECT_EQ(sorted_names(fHost / "out"), std::vector<std::string>{}) << c.what;
		EXPECT_EQ(sorted_names(fDevice / "rom0"), deviceBefore) << c.what;
	}
	EXPECT_EQ(read_whole_file(fHost / "existing.fx"), "old contents");
	char byte;
	EXPECT_EQ(read(reader, &byte, 1), 0);
	close(reader);
	const struct {
		const char* name;
		mode_t type;
	} kept[] = {{"pipe", S_IFIFO}, {"to-pipe", S_IFLNK}, {"socket", S_IFSOCK}, {"bar.fx", S_IFDIR},
		{"null", S_IFCHR}};
	for (const auto& k : kept) {
		struct stat info;
		if (std::string(k.name) == "null" && !fHasDevice)
			continue;
		ASSERT_EQ(lstat((fHost / k.name).c_str(), &info), 0) << k.name;
		EXPECT_EQ(info.st_mode & S_IFMT, k.type) << k.name;
	}
}

TEST_F(HostileArguments, ForceOntoALinkReplacesItsTargetAndKeepsTheLink)
{
	fHost.MakeDirectory("real");
	fHost.WriteFile("real/target.fx", "old contents");
	ASSERT_EQ(symlink("real/target.fx", (fHost / "link.fx").c_str()), 0);
	SimulatorProcess simulator;
	ASSERT_TRUE(simulator.Start(fDevice.Path())) << simulator.Error();
	ChildOptions options = on_ports(simulator.Path(), fHost.Path());

	ChildResult kept = kelpvane({"--get", "/rom0/bar", "link.fx"}, options);
	EXPECT_EQ(kept.exitStatus, 1);
	EXPECT_EQ(kept.err, "kelpvane: 'link.fx' exists; use -f to replace it\n");
	EXPECT_EQ(read_whole_file(fHost / "real/target.fx"), "old contents");

	ChildResult forced = kelpvane({"-f", "--get", "/rom0/bar", "link.fx"}, options);
	EXPECT_EQ(forced.exitStatus, 0) << forced.err;
	EXPECT_EQ(forced.err, "");
	char buffer[64];
	const ssize_t length = readlink((fHost / "link.fx").c_str(), buffer, sizeof(buffer));
	ASSERT_GT(length, 0);
	EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "real/target.fx");
	EXPECT_EQ(read_whole_file(fHost / "real/target.fx"), padded("the bar file", 0x1a));
	EXPECT_EQ(sorted_names(fHost / "real"), std::vector<std::string>{"target.fx"});
}

TEST_F(HostileArguments, DeviceTextCannotDriveTheTerminal)
{
	const std::string hostile = "\x1b]0;PWNED\x07\x1b[2J\x1b[31m";
	const std::string shown = "\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[31m";
	for (bool terminal : {false, true}) {
		SCOPED_TRACE(terminal ? "standard error is a terminal" : "standard error is a pipe");
		SimulatorProcess simulator;
		ASSERT_TRUE(simulator.Start(fDevice.Path(), {"--text", "not-found=" + hostile}))
			<< simulator.Error();
		ChildOptions options = on_ports(simulator.Path(), fHost.Path());
		options.errorToTerminal = terminal;
		ChildResult result = kelpvane({"--get", "/rom0/none"}, options);
		EXPECT_EQ(result.exitStatus, 1);
		// On a terminal the progress line comes first.
		const std::string err = without_terminal_line_ends(result.err);
		const std::string message =
			"kelpvane: download of '/rom0/none' failed; the device said: 550 " + shown + "\n";
		if (terminal) {
			ASSERT_GE(err.size(), message.size()) << err;
			EXPECT_EQ(err.substr(err.size() - message.size()), message);
		} else {
			EXPECT_EQ(err, message);
		}

		// The device's log, line by line as it comes.
		ChildResult verbose = kelpvane({"-v", "--get", "/rom0/none"}, options);
		EXPECT_EQ(verbose.exitStatus, 1);
		EXPECT_FALSE(holds_raw_control(without_terminal_line_ends(verbose.err))) << verbose.err;
		EXPECT_NE(verbose.err.find("550 " + shown), std::string::npos) << verbose.err;
	}

	// A console that answers the wake-up with garbage (DEL and bytes that are not Shift-JIS):
	// the refusal quotes it, escaped.
	SimulatorProcess garbage;
	ASSERT_TRUE(garbage.Start(fDevice.Path(), {"--fault", "wake:garbage:status"}))
		<< garbage.Error();
	ChildOptions options = on_ports(garbage.Path(), fHost.Path());
	ChildResult refused = kelpvane({"--get", "/rom0/important"}, options);
	EXPECT_EQ(refused.exitStatus, 1);
	EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;
	EXPECT_FALSE(holds_raw_control(refused.err)) << refused.err;
}

TEST_F(HostileArguments, JapaneseDeviceTextStaysReadable)
{
	SimulatorProcess simulator;
	ASSERT_TRUE(simulator.Start(fDevice.Path(), {"--shift-jis"})) << simulator.Error();
	ChildOptions options = on_ports(simulator.Path(), fHost.Path());
	ChildResult result = kelpvane({"--get", "/rom0/none"}, options);
	EXPECT_EQ(result.exitStatus, 1);
	EXPECT_EQ(result.err,
		"kelpvane: download of '/rom0/none' failed; the device said: 550 "
		"ファイルまたはディレクトリがありません\n");
}

namespace {

// Sends signal to the child once the marks of the first block follow the device's status line
// (the transfer is under way), and only once.
struct SignalInTransfer {
	int signal;
	std::string status;
	bool sent = false;

	void operator()(int pid, const std::string&, const std::string& err)
	{
		if (sent)
			return;
		size_t line = err.find(status);
		if (line == std::string::npos)
			return;
		size_t end = err.find('\n', line);
		if (end == std::string::npos || err.find('o', end) == std::string::npos)
			return;
		sent = true;
		kill(pid, signal);
	}
};

} // namespace

TEST_F(HostileArguments, ASignalDuringADownloadStopsItAndLeavesTheOldFile)
{
	// 64 KiB at 19200 bps is half a minute: every signal lands in the middle.
	fDevice.WriteFile("rom0/big", fx_image("big", 64 * 1024));
	const struct {
		int signal;
		const char* name;
		int exit;
	} cases[] = {
		{SIGINT, "SIGINT", 130},
		{SIGTERM, "SIGTERM", 143},
		{SIGHUP, "SIGHUP", 129},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		fHost.WriteFile("big.fx", "old contents");
		const std::vector<std::string> before = sorted_names(fHost.Path());
		SimulatorProcess simulator;
		ASSERT_TRUE(simulator.Start(fDevice.Path(), {"--baud", "19200"})) << simulator.Error();
		ChildOptions options = on_ports(simulator.Path(), fHost.Path());
		SignalInTransfer sender{c.signal, "125 "};
		options.onOutput = std::ref(sender);
		ChildResult result = kelpvane({"-v", "-f", "--get", "/rom0/big"}, options);
		ASSERT_TRUE(sender.sent) << result.err;
		EXPECT_FALSE(result.timedOut);
		EXPECT_EQ(result.exitStatus, c.exit);
		EXPECT_NE(result.err.find(std::string("kelpvane: download of '/rom0/big' stopped by ")
					  + c.name + "; nothing was written\n"),
			std::string::npos)
			<< result.err;
		// No temporary file, the old file byte for byte.
		EXPECT_EQ(sorted_names(fHost.Path()), before);
		EXPECT_EQ(read_whole_file(fHost / "big.fx"), "old contents");

		// The device was told: it answers the next command at once.
		ChildResult list = ListAgain(simulator);
		EXPECT_EQ(list.exitStatus, 0) << list.err;
		EXPECT_EQ(list.out.find("bar\t"), 0u) << list.out;
	}
}

TEST_F(HostileArguments, CtrlCDuringAnUploadStopsItAndSaysSo)
{
	fHost.WriteFile("big.fx", fx_image("upbig", 64 * 1024));
	SimulatorProcess simulator;
	ASSERT_TRUE(simulator.Start(fDevice.Path(), {"--baud", "19200"})) << simulator.Error();
	ChildOptions options = on_ports(simulator.Path(), fHost.Path());
	SignalInTransfer sender{SIGINT, "350 "};
	options.onOutput = std::ref(sender);
	ChildResult result = kelpvane({"-v", "--put", "big.fx", "/rom0"}, options);
	ASSERT_TRUE(sender.sent) << result.err;
	EXPECT_EQ(result.exitStatus, 130);
	EXPECT_NE(result.err.find("kelpvane: upload of 'big.fx' stopped by SIGINT\n"),
		std::string::npos)
		<< result.err;

	ChildResult list = ListAgain(simulator);
	EXPECT_EQ(list.exitStatus, 0) << list.err;
	// The device keeps no part of the stopped file.
	EXPECT_EQ(list.out.find("upbig"), std::string::npos) << list.out;
	EXPECT_EQ(sorted_names(fDevice / "rom0"), (std::vector<std::string>{"bar", "important"}));
}

TEST(CommandLineWithoutDisplay, NoArgumentsAndNoDisplayIsAnErrorNotAnInvisibleWindow)
{
	const struct {
		const char* what;
		std::optional<std::string> display;
		std::string message;
	} cases[] = {
		{"no display set", std::nullopt,
			"kelpvane: cannot open the display (neither DISPLAY nor WAYLAND_DISPLAY is set); use "
			"--get/--put for transfers without a window\n"},
		{"a display that is not there", std::string(":97"),
			"kelpvane: cannot open the display ':97'; use --get/--put for transfers without a "
			"window\n"},
	};
	for (const auto& c : cases) {
		ChildOptions options;
		options.environment["DISPLAY"] = c.display;
		options.environment["WAYLAND_DISPLAY"] = std::nullopt;
		options.environment["QT_QPA_PLATFORM"] = std::nullopt;
		// A hang guard only: the program answers at once.
		options.timeoutMilliseconds = 10000;
		ChildResult result = kelpvane({}, options);
		EXPECT_FALSE(result.timedOut) << c.what;
		EXPECT_EQ(result.exitStatus, 1) << c.what;
		// Our line alone: Qt's own lines about the display it could not reach are not shown.
		EXPECT_EQ(result.err, c.message) << c.what;
	}
}

TEST(CommandLineWithoutDisplay, ATransferWithAnUnreachableDisplayStartsWithItsOwnLine)
{
	// A stale DISPLAY over SSH: the transfer's error is the first and only line a script sees.
	ChildOptions options;
	options.environment["DISPLAY"] = std::string(":97");
	options.environment["WAYLAND_DISPLAY"] = std::nullopt;
	options.environment["QT_QPA_PLATFORM"] = std::nullopt;
	options.environment["KELPVANE_PORTS"] = std::string("/nonexistent/port");
	options.timeoutMilliseconds = 10000;
	ChildResult result = kelpvane({"--list", "/rom0"}, options);
	EXPECT_FALSE(result.timedOut);
	EXPECT_EQ(result.exitStatus, 1);
	EXPECT_EQ(result.err,
		"kelpvane: no device answered on any port (tried /nonexistent/port: missing)\n");
}

TEST_F(HostileArguments, ADestinationThatGoesAwayDuringTheTransferIsStillReported)
{
	// The checks before connecting pass; the directory is removed while the blocks come in. With
	// -v the cause carries the status's name too.
	fDevice.WriteFile("rom0/mid", fx_image("mid", 4 * 1024));
	fHost.MakeDirectory("later");
	SimulatorProcess simulator;
	ASSERT_TRUE(simulator.Start(fDevice.Path(), {"--baud", "115200"})) << simulator.Error();
	ChildOptions options = on_ports(simulator.Path(), fHost.Path());
	bool removed = false;
	const std::string later = fHost / "later";
	options.onOutput = [&](int, const std::string&, const std::string& err) {
		size_t line = err.find("125 ");
		if (removed || line == std::string::npos
			|| err.find('o', err.find('\n', line)) == std::string::npos)
			return;
		removed = rmdir(later.c_str()) == 0;
	};
	ChildResult result = kelpvane({"-v", "--get", "/rom0/mid", "later/"}, options);
	ASSERT_TRUE(removed);
	EXPECT_EQ(result.exitStatus, 1);
	EXPECT_NE(result.err.find("kelpvane: cannot write 'later/mid.fx': the directory 'later' "
							  "does not exist (B_ENTRY_NOT_FOUND)\n"),
		std::string::npos)
		<< result.err;
}

TEST_F(HostileArguments, ATargetThatBecomesAPipeDuringTheTransferIsRefusedAtTheSave)
{
	// The check before connecting passes; a pipe takes the target's name while the blocks come
	// in, and even -f does not replace it.
	fDevice.WriteFile("rom0/mid", fx_image("mid", 4 * 1024));
	SimulatorProcess simulator;
	ASSERT_TRUE(simulator.Start(fDevice.Path(), {"--baud", "115200"})) << simulator.Error();
	ChildOptions options = on_ports(simulator.Path(), fHost.Path());
	bool made = false;
	const std::string target = fHost / "out/mid.fx";
	options.onOutput = [&](int, const std::string&, const std::string& err) {
		size_t line = err.find("125 ");
		if (made || line == std::string::npos
			|| err.find('o', err.find('\n', line)) == std::string::npos)
			return;
		made = mkfifo(target.c_str(), 0644) == 0;
	};
	ChildResult result = kelpvane({"-v", "-f", "--get", "/rom0/mid", "out/"}, options);
	ASSERT_TRUE(made);
	EXPECT_EQ(result.exitStatus, 1);
	EXPECT_NE(result.err.find("kelpvane: 'out/mid.fx' is a pipe; only regular files are "
							  "replaced\n"),
		std::string::npos)
		<< result.err;
	struct stat info;
	ASSERT_EQ(lstat(target.c_str(), &info), 0);
	EXPECT_TRUE(S_ISFIFO(info.st_mode));
	EXPECT_EQ(sorted_names(fHost / "out"), std::vector<std::string>{"mid.fx"});
}
