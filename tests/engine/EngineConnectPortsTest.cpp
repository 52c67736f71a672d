// The ports a connect tries: each one's full name, however long, and what opening it gave, as
// the connect result reports them. End to end against wwsim over real pseudo-terminals.

#include "EngineRig.h"

#include <SerialPort.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using PortList = std::vector<std::pair<std::string, int32>>;

class EngineConnectPortsTest : public EngineConnectFixture {
protected:
	// Connects over the listed ports and returns the one connect result. A connect made while
	// connected disconnects first; ConnectLog() is the log without that.
	Result ConnectListed()
	{
		fRig.Results().Clear();
		fRig.Log().Clear();
		EXPECT_EQ(fRig.Engine().Connect(NULL), B_WOULD_BLOCK);
		EXPECT_TRUE(fRig.Results().WaitForEnd(kVizCmdConnect, kWait));
		std::vector<Result> connects;
		for (const Result& r : fRig.Results().Results()) {
			if (r.cmd == kVizCmdConnect)
				connects.push_back(r);
		}
		EXPECT_EQ(connects.size(), 1u) << Describe(fRig.Results().Results());
		return connects.empty() ? Result() : connects.back();
	}

	std::string ConnectLog()
	{
		const std::string disconnect = "Disconnect\n";
		std::string log = fRig.Log().Text();
		if (log.compare(0, disconnect.size(), disconnect) == 0)
			log.erase(0, disconnect.size());
		return log;
	}

	TempDir fNodes{"kv-engine-nodes"};
};

// Each cause of a failed open has its own status; the window's log keeps its plain "failed".
TEST_F(EngineConnectPortsTest, EveryPortTriedIsReportedWithWhatOpeningItGave)
{
	SimulatorProcess held;
	SimulatorProcess silent;
	SimulatorProcess answering;
	StartSim(held);
	StartSim(silent, {"--fault", "wake:silent"});
	StartSim(answering);
	ASSERT_TRUE(fNodes.WriteFile("plain-file", "not a terminal"));
	std::filesystem::create_directory(fNodes.File("a-directory"));

	// Another program holds this one.
	BSerialPort holder;
	ASSERT_GE(holder.Open(held.Path().c_str()), 0);

	const PortList failing = {
		{fNodes.File("no-such-port"), kVizPortMissing},
		{fNodes.File("plain-file"), kVizPortNotSerial},
		{fNodes.File("a-directory"), kVizPortNotSerial},
		{held.Path(), kVizPortBusy},
		{silent.Path(), kVizPortOpened},
	};
	std::string list;
	std::string log;
	for (const auto& [name, status] : failing) {
		list += (list.empty() ? "" : ":") + name;
		log += OpenLine(name)
			+ (status == kVizPortOpened ? "ok\nconnect ... failed\n" : "failed\n");
	}

	{
		ScopedPorts ports(list);
		const Result result = ConnectListed();
		EXPECT_EQ(result.error, B_ERROR);
		EXPECT_EQ(result.ports, failing);
		EXPECT_EQ(ConnectLog(), log);
	}

	// Once a console answers, the result still names every port tried before it.
	PortList all = failing;
	all.emplace_back(answering.Path(), kVizPortOpened);
	ScopedPorts ports(list + ":" + answering.Path());
	const Result result = ConnectListed();
	EXPECT_EQ(result.error, B_OK);
	EXPECT_EQ(result.ports, all);
	const std::string head = log + OpenLine(answering.Path()) + "ok\nconnect ... ok\n";
	EXPECT_EQ(ConnectLog().substr(0, head.size()), head);
}

// A listed name is tried under its full name whatever its length: 31 characters fit the
// engine's 32-byte name buffer, longer ones (udev's /dev/serial/by-id names) do not.
TEST_F(EngineConnectPortsTest, ListedNamesOfAnyLengthAreTriedWhole)
{
	SimulatorProcess sim;
	StartSim(sim);
	const std::string base = fNodes.Path() + "/";
	ASSERT_LT(base.size(), 31u);
	const std::string byId = "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
	const std::vector<std::string> names = {
		base + std::string(31 - base.size(), 'a'),
		base + std::string(32 - base.size(), 'b'),
		base + byId,
		base + std::string(200, 'd') + "/" + std::string(200, 'e'),
	};
	for (const std::string& name : names) {
		SCOPED_TRACE(name.size());
		std::filesystem::create_directories(std::filesystem::path(name).parent_path());
		ASSERT_EQ(symlink(sim.Path().c_str(), name.c_str()), 0) << name;
		ScopedPorts ports(name);
		const Result result = ConnectListed();
		EXPECT_EQ(result.error, B_OK);
		EXPECT_EQ(result.ports, (PortList{{name, kVizPortOpened}}));
		const std::string head = OpenLine(name) + "ok\nconnect ... ok\n";
		EXPECT_EQ(ConnectLog().substr(0, head.size()), head);
	}
}

// No port at all: a result without any port.
TEST_F(EngineConnectPortsTest, NoPortGivesAResultWithoutPorts)
{
	ScopedPorts ports("");
	const Result result = ConnectListed();
	EXPECT_EQ(result.error, B_ERROR);
	EXPECT_EQ(result.ports, PortList{});
	EXPECT_EQ(result.fields, 2);
}

} // namespace
