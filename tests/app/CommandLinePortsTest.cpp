// The serial ports of the command line, through the real executable: what it says when a port
// does not open (one reason per port), and ports named by long, stable paths (udev's
// /dev/serial/by-id names) in KELPVANE_PORTS and with --port.

#include "CommandLineSupport.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

const uid_t kNobody = 65534;
const char kSetpriv[] = "/usr/bin/setpriv";

// Holds a pseudo-terminal's device side (the fixture keeps it open) as another program would:
// with an exclusive lock, or in the terminal's exclusive mode.
enum Hold { kLock, kExclusiveMode };
void
HoldAs(const PtyPair& pty, Hold hold)
{
	ASSERT_TRUE(pty.Error().empty()) << pty.Error();
	if (hold == kLock)
		ASSERT_EQ(flock(pty.Slave(), LOCK_EX | LOCK_NB), 0) << strerror(errno);
	else
		ASSERT_EQ(ioctl(pty.Slave(), TIOCEXCL), 0) << strerror(errno);
}

std::string
tried(const std::vector<std::pair<std::string, std::string>>& ports)
{
	std::string text = "kelpvane: no device answered on any port (tried ";
	for (size_t i = 0; i < ports.size(); i++)
		text += (i > 0 ? "; " : "") + ports[i].first + ": " + ports[i].second;
	return text + ")\n";
}

const char kPermissionDenied[] = "permission denied (the user must be in the dialout group: "
								 "sudo adduser $USER dialout, then log in again)";

} // namespace

// Ports that do not open, each for its own reason, as the user running the test meets them.
TEST(CommandLinePorts, EachPortThatDoesNotOpenSaysWhy)
{
	TempDir host;
	host.WriteFile("plain-file", "not a terminal");
	host.MakeDirectory("a-directory");
	PtyPair held(PtyPair::kFresh);
	HoldAs(held, kLock);

	const std::vector<std::pair<std::string, std::string>> ports = {
		{host / "no-such-port", "missing"},
		{host / "plain-file", "not a serial device"},
		{host / "a-directory", "not a serial device"},
		{held.SlavePath(), "busy, held by another program"},
	};
	std::string list;
	for (const auto& port : ports)
		list += (list.empty() ? "" : ":") + port.first;
	ChildOptions options = on_ports(list, host.Path());
	ChildResult result = kelpvane({"--get", "/rom0/bar"}, options);
	ASSERT_FALSE(result.timedOut);
	EXPECT_EQ(result.exitStatus, 1);
	EXPECT_EQ(result.err, tried(ports));
	EXPECT_EQ(sorted_names(host.Path()), (std::vector<std::string>{"a-directory", "plain-file"}));
}

// As a user without privileges (not in the dialout group, not root): a port the user may not
// open, and one that another program holds in the terminal's exclusive mode.
TEST(CommandLinePorts, PermissionDeniedAndExclusiveModeAsAnUnprivilegedUser)
{
	if (geteuid() != 0 || access(kSetpriv, X_OK) != 0)
		GTEST_SKIP() << "needs root and " << kSetpriv << " to run the program as another user";

	TempDir host;
	ASSERT_EQ(chmod(host.Path().c_str(), 0777), 0);
	// The program's own runtime directory, owned by the user it runs as.
	host.MakeDirectory("runtime");
	ASSERT_EQ(chown((host / "runtime").c_str(), kNobody, kNobody), 0);
	ASSERT_EQ(chmod((host / "runtime").c_str(), 0700), 0);

	PtyPair forbidden(PtyPair::kFresh);
	ASSERT_EQ(chmod(forbidden.SlavePath().c_str(), 0600), 0);
	PtyPair held(PtyPair::kFresh);
	ASSERT_EQ(chmod(held.SlavePath().c_str(), 0666), 0);
	HoldAs(held, kExclusiveMode);

	const std::vector<std::pair<std::string, std::string>> ports = {
		{forbidden.SlavePath(), kPermissionDenied},
		{held.SlavePath(), "busy, held by another program"},
	};
	ChildOptions options;
	options.environment["KELPVANE_PORTS"] = forbidden.SlavePath() + ":" + held.SlavePath();
	options.environment["XDG_RUNTIME_DIR"] = host / "runtime";
	options.environment["HOME"] = host.Path();
	options.directory = host.Path();
	ChildResult result = run_child({kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
									   "--", kelpvane_path(), "--get", "/rom0/bar"},
		options);
	ASSERT_FALSE(result.timedOut);
	if (result.exitStatus == 127 || result.err.find("setpriv:") == 0)
		GTEST_SKIP() << "cannot run as another user here: " << result.err;
	EXPECT_EQ(result.exitStatus, 1) << result.err;
	EXPECT_EQ(result.err, tried(ports));
}

class CommandLineStablePortName : public testing::Test {
protected:
	void SetUp() override
	{
		fDevice.MakeDirectory("rom0");
		fDevice.WriteFile("rom0/bar", fBar);
		// The name udev gives an FTDI cable, far beyond 31 characters, as a link to the port.
		fLink = fLinks / "serial-by-id-usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
		ASSERT_GE(fLink.size(), 60u);
	}

	// The file as it comes back: its last block filled up with 0x1A.
	std::string Padded() const { return padded(fBar, '\x1a'); }

	const std::string fBar = std::string(300, 'b') + "end of bar";
	TempDir fDevice;
	TempDir fHost;
	TempDir fLinks;
	std::string fLink;
};

// The long name is tried whole, whether it comes from KELPVANE_PORTS or from --port.
TEST_F(CommandLineStablePortName, ALongLinkToThePortWorksInThePortList)
{
	SimulatorProcess simulator;
	ASSERT_TRUE(simulator.Start(fDevice.Path())) << simulator.Error();
	ASSERT_EQ(symlink(simulator.Path().c_str(), fLink.c_str()), 0);

	ChildOptions options = on_ports(fLink, fHost.Path());
	ChildResult result = kelpvane({"-v", "--get", "/rom0/bar"}, options);
	EXPECT_EQ(result.exitStatus, 0) << result.err;
	EXPECT_EQ(result.err.find("open device : " + fLink + " ... ok\n"), 0u) << result.err;
	EXPECT_EQ(read_whole_file(fHost / "bar.fx"), Padded());
}

TEST_F(CommandLineStablePortName, ALongLinkToThePortWorksWithThePortOption)
{
	ChildOptions options;
	options.directory = fHost.Path();
	SimulatorProcess simulator;
	ASSERT_TRUE(simulator.Start(fDevice.Path())) << simulator.Error();
	ASSERT_EQ(symlink(simulator.Path().c_str(), fLink.c_str()), 0);
	// The option tries exactly that port: the list in the environment names none that works.
	options.environment["KELPVANE_PORTS"] = fHost / "not-this-one";
	for (const char* option : {"--port", "-P"}) {
		SCOPED_TRACE(option);
		unlink((fHost / "bar.fx").c_str());
		ChildResult result = kelpvane({"-v", option, fLink, "--get", "/rom0/bar"}, options);
		EXPECT_EQ(result.exitStatus, 0) << result.err;
		EXPECT_EQ(result.err.find("open device : " + fLink + " ... ok\n"), 0u) << result.err;
		EXPECT_EQ(result.err.find("not-this-one"), std::string::npos) << result.err;
		EXPECT_EQ(read_whole_file(fHost / "bar.fx"), Padded());
	}
}
