// The command line under hostile input, through the real executable against the real
// simulator: arguments that must be refused before anything is sent, device text that tries to
// drive the terminal, signals in the middle of a transfer, and a start without a display.

#include "CommandLineSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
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
	const Case cases[] = {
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
			"kelpvane: cannot write 'no/such/dir/bar.fx': B_ENTRY_NOT_FOUND (no such file or "
			"directory)\n"},
		{"read-only directory", {"--get", "/rom0/bar", "/sys"},
			"kelpvane: cannot write '/sys/bar.fx': B_PERMISSION_DENIED (permission denied)\n"},
		{"name too long for the file system", {"--get", "/rom0/" + longName},
			"kelpvane: cannot write '" + longName + ".fx': B_NAME_TOO_LONG (name too long)\n"},
		{"target exists", {"--get", "/rom0/bar", "existing.fx"},
			"kelpvane: 'existing.fx' exists; use -f to replace it\n"},
		{"target is a directory", {"-f", "--get", "/rom0/bar"},
			"kelpvane: cannot write 'bar.fx': B_IS_A_DIRECTORY (is a directory)\n"},
		{"several downloads into a file", {"--get", "/rom0/bar", "/rom0/important",
			"existing.fx"}, "kelpvane: 'existing.fx' is not a directory: several downloads "
			"need one; nothing was sent\n"},
		{"upload of a pipe", {"--put", "pipe", "/rom0"},
			"kelpvane: cannot read 'pipe': it is a pipe; only regular files can be uploaded\n"},
		{"upload of an empty name", {"--put", ""},
			"kelpvane: cannot read '': the file name is empty\n"},
		{"upload of a long missing path, named whole", {"--put", longPath},
			"kelpvane: cannot read '" + longPath + "': B_ENTRY_NOT_FOUND (no such file or "
			"directory)\n"},
	};
	const std::vector<std::string> hostBefore = sorted_names(fHost.Path());
	const std::vector<std::string> deviceBefore = sorted_names(fDevice / "rom0");
	int index = 0;
	for (const Case& c : cases) {
		const std::string transcript = fScratch / ("transcript-" + std::to_string(index++));
		SimulatorProcess simulator;
		ASSERT_TRUE(simulator.Start(fDevice.Path(), {"--transcript", transcript})) << simulator.Error();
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
}

TEST_F(HostileArguments, DeviceTextCannotDriveTheTerminal)
{
	const std::string hostile = "\x1b]0;PWNED\x07\x1b[2J\x1b[31m";
	const std::string shown = "\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[31m";
	for (bool terminal : {false, true}) {
		SCOPED_TRACE(terminal ? "standard error is a terminal" : "standard error is a pipe");
		SimulatorProcess simulator;
		ASSERT_TRUE(simulator.Start(fDevice.Path(), {"--text", "not-found=" + hostile})) << simulator.Error();
		ChildOptions options = on_ports(simulator.Path(), fHost.Path());
		options.errorToTerminal = terminal;
		ChildResult result = kelpvane({"--get", "/rom0/none"}, options);
		EXPECT_EQ(result.exitStatus, 1);
		// On a terminal the progress line comes first.
		const std::string err = without_terminal_line_ends(result.err);
		const std::string message = "kelpvane: download of '/rom0/none' failed; the device said: 550 "
			+ shown + "\n";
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
	ASSERT_TRUE(garbage.Start(fDevice.Path(), {"--fault", "wake:garbage:status"})) << garbage.Error();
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
	EXPECT_EQ(result.err, "kelpvane: download of '/rom0/none' failed; the device said: 550 "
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
			+ c.name + "; nothing was written\n"), std::string::npos) << result.err;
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
		std::string::npos) << result.err;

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
	// The checks before connecting pass; the directory is removed while the blocks come in.
	fDevice.WriteFile("rom0/mid", fx_image("mid", 4 * 1024));
	fHost.MakeDirectory("later");
	SimulatorProcess simulator;
	ASSERT_TRUE(simulator.Start(fDevice.Path(), {"--baud", "115200"})) << simulator.Error();
	ChildOptions options = on_ports(simulator.Path(), fHost.Path());
	bool removed = false;
	const std::string later = fHost / "later";
	options.onOutput = [&](int, const std::string&, const std::string& err) {
		size_t line = err.find("125 ");
		if (removed || line == std::string::npos || err.find('o', err.find('\n', line)) ==
				std::string::npos)
			return;
		removed = rmdir(later.c_str()) == 0;
	};
	ChildResult result = kelpvane({"-v", "--get", "/rom0/mid", "later/"}, options);
	ASSERT_TRUE(removed);
	EXPECT_EQ(result.exitStatus, 1);
	EXPECT_NE(result.err.find("kelpvane: cannot write 'later/mid.fx': B_ENTRY_NOT_FOUND (no "
		"such file or directory)\n"), std::string::npos) << result.err;
}
