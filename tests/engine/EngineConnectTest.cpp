// The connect handshake and disconnect, end to end against wwsim over a real pseudo-terminal.

#include "EngineRig.h"

#include <AppDefs.h>
#include <SerialPort.h>
#include <SerialPortTesting.h>
#include <PtyPair.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

class EngineConnectTest : public EngineConnectFixture {
protected:
	std::vector<Result> Only(int8 cmd)
	{
		std::vector<Result> matching;
		for (const Result& r : fRig.Results().Results()) {
			if (r.cmd == cmd)
				matching.push_back(r);
		}
		return matching;
	}
};

TEST_F(EngineConnectTest, ConsoleAnswering200ConnectsAndLogsItsReply)
{
	SimulatorProcess sim;
	StartSim(sim);
	EXPECT_EQ(fRig.ConnectTo(sim.Path()), B_OK);
	const std::vector<Result> results = fRig.Results().Results();
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	EXPECT_EQ(results[0].cmd, kVizCmdConnect);
	// "cmd", "errno", and the port tried with what opening it gave.
	EXPECT_EQ(results[0].fields, 4);
	EXPECT_EQ(results[0].ports,
		(std::vector<std::pair<std::string, int32>>{{sim.Path(), kVizPortOpened}}));

	// The reply is logged from its status on: the echoed CR LF is skipped.
	const std::string log = fRig.Log().Text();
	const std::string head = OpenLine(sim.Path()) + "ok\nconnect ... ok\n200 ";
	EXPECT_EQ(log.substr(0, head.size()), head) << log;
	EXPECT_EQ(log.substr(log.size() - 2), "> ") << log;

	// Connected: a listing now talks to the device.
	const std::vector<Result> listing = fRig.ListNow();
	ASSERT_FALSE(listing.empty());
	EXPECT_EQ(listing.back().error, B_OK) << Describe(listing);
}

TEST_F(EngineConnectTest, OtherStatusFailsButLeavesTheLinkUp)
{
	SimulatorProcess sim;
	StartSim(sim, {"--fault", "wake:garbage:status"});
	EXPECT_EQ(fRig.ConnectTo(sim.Path()), B_ERROR);
	EXPECT_NE(fRig.Log().Text().find("connect ... failed\n"), std::string::npos)
		<< fRig.Log().Text();
	// Connected all the same: the listing goes to the device and succeeds.
	const std::vector<Result> listing = fRig.ListNow();
	ASSERT_FALSE(listing.empty());
	EXPECT_EQ(listing.back().error, B_OK) << Describe(listing);
}

TEST_F(EngineConnectTest, PromptSplitByteByByteIsRecognised)
{
	SimulatorProcess sim;
	StartSim(sim, {"--fault", "chunks:1:1"});
	EXPECT_EQ(fRig.ConnectTo(sim.Path()), B_OK) << fRig.Log().Text();
}

TEST_F(EngineConnectTest, ShiftJisTextSplitByteByByteIsLoggedWhole)
{
	// Every byte of the Japanese banner comes in a read of its own, so each two-byte
	// character is split between two chunks of the log.
	SimulatorProcess sim;
	StartSim(sim, {"--shift-jis", "--fault", "chunks:1:1"});
	EXPECT_EQ(fRig.ConnectTo(sim.Path()), B_OK) << fRig.Log().Text();
	fRig.Log().Clear();
	const std::vector<Result> listing = fRig.ListNow();
	ASSERT_FALSE(listing.empty());
	EXPECT_EQ(listing.back().error, B_OK);
	// "一覧を送ります" and "完了" in UTF-8.
	const std::string log = fRig.Log().Text();
	EXPECT_NE(log.find("125 \xe4\xb8\x80\xe8\xa6\xa7\xe3\x82\x92\xe9\x80\x81\xe3\x82\x8a"
					   "\xe3\x81\xbe\xe3\x81\x99\r\n"),
		std::string::npos)
		<< log;
	EXPECT_NE(log.find("200 \xe5\xae\x8c\xe4\xba\x86\r\n"), std::string::npos) << log;
	EXPECT_EQ(log.find('\x1a'), std::string::npos) << "no substitute characters";
}

TEST_F(EngineConnectTest, EveryListedDeviceIsTriedInTurn)
{
	SimulatorProcess silent;
	SimulatorProcess answering;
	StartSim(silent, {"--fault", "wake:silent"});
	StartSim(answering);
	ScopedPorts ports("/nonexistent/kv-port:" + silent.Path() + ":" + answering.Path());
	fRig.Results().Clear();
	ASSERT_EQ(fRig.Engine().Connect(NULL), B_WOULD_BLOCK);
	ASSERT_TRUE(fRig.Results().WaitForEnd(kVizCmdConnect, kWait));

	const std::string log = fRig.Log().Text();
	const std::string expected = OpenLine("/nonexistent/kv-port") + "failed\n"
		+ OpenLine(silent.Path()) + "ok\nconnect ... failed\n" + OpenLine(answering.Path())
		+ "ok\nconnect ... ok\n200 ";
	EXPECT_EQ(log.substr(0, expected.size()), expected) << log;
	const std::vector<Result> results = fRig.Results().Results();
	ASSERT_EQ(results.size(), 1u) << Describe(results);
	EXPECT_EQ(results[0].error, B_OK);
}

// The line runs at the speed the connect asks for: the pseudo-terminal's own settings show it
// while the device side sees the wake-up.
TEST_F(EngineConnectTest, TheLineRunsAtTheSpeedAsked)
{
	struct Case {
		data_rate rate;
		speed_t expected;
	} cases[] = {{B_9600_BPS, B9600}, {B_38400_BPS, B38400}};
	for (const Case& c : cases) {
		PtyPair line(PtyPair::kRaw);
		ASSERT_TRUE(line.Error().empty()) << line.Error();
		struct termios settings;
		ASSERT_EQ(tcgetattr(line.Slave(), &settings), 0);
		cfsetspeed(&settings, c.expected == B9600 ? B38400 : B9600);
		ASSERT_EQ(tcsetattr(line.Slave(), TCSANOW, &settings), 0);
		fRig.Results().Clear();
		ASSERT_EQ(fRig.Engine().Connect(line.SlavePath().c_str(), c.rate), B_WOULD_BLOCK);
		EXPECT_EQ(line.Receive(2), "\r\n") << c.expected;
		ASSERT_EQ(tcgetattr(line.Slave(), &settings), 0);
		EXPECT_EQ(cfgetospeed(&settings), c.expected);
		EXPECT_EQ(cfgetispeed(&settings), c.expected);
		// Nobody answers: the connect ends after the (scaled) time-out.
		ASSERT_TRUE(fRig.Results().WaitForEnd(kVizCmdConnect, kWait));
	}
	// A speed the device cannot run is refused before anything is queued.
	fRig.Results().Clear();
	for (data_rate rate : {B_19200_BPS, B_115200_BPS, B_0_BPS})
		EXPECT_EQ(fRig.Engine().Connect(NULL, rate), B_BAD_VALUE) << rate;
	EXPECT_TRUE(fRig.Results().Sync());
	EXPECT_TRUE(fRig.Results().Results().empty());
}

TEST_F(EngineConnectTest, NoDeviceAtAllLogsNothing)
{
	ScopedPorts ports("");
	fRig.Results().Clear();
	ASSERT_EQ(fRig.Engine().Connect(NULL), B_WOULD_BLOCK);
	ASSERT_TRUE(fRig.Results().WaitForEnd(kVizCmdConnect, kWait));
	EXPECT_EQ(fRig.Log().Text(), "");
	const std::vector<Result> results = fRig.Results().Results();
	ASSERT_EQ(results.size(), 1u);
	EXPECT_EQ(results[0].error, B_ERROR);
	// Not connected: the listing fails without talking to anyone.
	const std::vector<Result> listing = fRig.ListNow();
	ASSERT_EQ(listing.size(), 1u);
	EXPECT_EQ(listing[0].error, B_ERROR);
}

TEST_F(EngineConnectTest, DeviceFailuresAreLoggedAndEndWithoutAnswer)
{
	struct Case {
		const char* name;
		std::vector<std::string> faults;
		ssize_t writeLimit; // bytes the wake-up write may hand over; -1 no limit
		const char* tail;
	};
	const Case cases[] = {
		{"silent console", {"--fault", "wake:silent"}, -1, "ok\nconnect ... failed\n"},
		{"wake-up written short", {}, 1, "ok\nconnect ... failed\n"},
		// Long chatter lines reach the 64 KiB limit after some 65 lines.
		{"chatter without a prompt",
			{"--fault", "wake:chatter:1", "--text", "chatter=" + std::string(1000, 'z')}, -1,
			"ok\nconnect ... failed\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess sim;
		StartSim(sim, c.faults);
		fRig.Log().Clear();
		if (c.writeLimit >= 0)
			BPrivate::SetSerialWriteLimit(c.writeLimit, 1);
		EXPECT_EQ(fRig.ConnectTo(sim.Path()), B_ERROR);
		BPrivate::SetSerialWriteLimit(0, 0);
		EXPECT_EQ(fRig.Log().Text(), OpenLine(sim.Path()) + c.tail);
		ASSERT_EQ(fRig.Results().Results().size(), 1u);
		const std::vector<Result> listing = fRig.ListNow();
		ASSERT_EQ(listing.size(), 1u);
		EXPECT_EQ(listing[0].error, B_ERROR) << "not connected after a failed connect";
	}
}

TEST_F(EngineConnectTest, ConnectWhileConnectedDisconnectsFirst)
{
	SimulatorProcess sim;
	StartSim(sim);
	ASSERT_EQ(fRig.ConnectTo(sim.Path()), B_OK);
	fRig.Log().Clear();
	EXPECT_EQ(fRig.ConnectTo(sim.Path()), B_OK);
	const std::vector<Result> results = fRig.Results().Results();
	ASSERT_EQ(results.size(), 2u) << Describe(results);
	EXPECT_EQ(results[0].cmd, kVizCmdDisconnect);
	EXPECT_EQ(results[0].error, B_OK);
	EXPECT_EQ(results[1].cmd, kVizCmdConnect);
	const std::string head = "Disconnect\n" + OpenLine(sim.Path()) + "ok\n";
	EXPECT_EQ(fRig.Log().Text().substr(0, head.size()), head);
}

TEST_F(EngineConnectTest, DisconnectReportsAndFreesThePort)
{
	TempDir records("kv-engine-transcript");
	const std::string transcript = records.File("t");
	// The lines of the transcript that hold bytes the engine wrote.
	auto writes = [&] {
		std::string text;
		if (!records.ReadFile("t", &text))
			return -1;
		int count = text.compare(0, 2, "> ") == 0 ? 1 : 0;
		for (size_t at = 0; (at = text.find("\n> ", at)) != std::string::npos; at++)
			count++;
		return count;
	};
	SimulatorProcess sim;
	StartSim(sim, {"--transcript", transcript});
	ASSERT_EQ(fRig.ConnectTo(sim.Path()), B_OK);
	ASSERT_GT(writes(), 0);
	// While connected the port is the engine's alone.
	BSerialPort other;
	EXPECT_EQ(other.Open(sim.Path().c_str()), B_BUSY);
	fRig.Log().Clear();
	fRig.Results().Clear();
	ASSERT_EQ(fRig.Engine().Disconnect(), B_WOULD_BLOCK);
	ASSERT_TRUE(fRig.Results().WaitForEnd(kVizCmdDisconnect, kWait));
	EXPECT_EQ(fRig.Log().Text(), "Disconnect\n");
	const std::vector<Result> results = fRig.Results().Results();
	ASSERT_EQ(results.size(), 1u);
	EXPECT_EQ(results[0].error, B_OK);
	EXPECT_EQ(results[0].fields, 2);
	// The port is given back at once, exclusive use and all.
	EXPECT_GE(other.Open(sim.Path().c_str()), 0) << "the engine still holds the port";
	other.Close();
	const int written = writes();

	// Not connected any more: a listing fails, chdir, get and put send nothing and report
	// nothing, as before any connect; the device hears nothing and says nothing.
	ASSERT_EQ(fRig.Engine().ChDir("rom0"), B_WOULD_BLOCK);
	ASSERT_EQ(fRig.Engine().Get("a.fx"), B_WOULD_BLOCK);
	ASSERT_EQ(fRig.Engine().Put("/nonexistent"), B_WOULD_BLOCK);
	const std::vector<Result> listing = fRig.ListNow();
	ASSERT_EQ(listing.size(), 1u) << Describe(listing);
	EXPECT_EQ(listing[0].cmd, kVizCmdList);
	EXPECT_EQ(listing[0].error, B_ERROR);
	EXPECT_EQ(fRig.Log().Text(), "Disconnect\n");
	EXPECT_EQ(writes(), written);

	// A connect takes the port again and the device answers where it was left.
	ASSERT_EQ(fRig.ConnectTo(sim.Path()), B_OK);
	EXPECT_EQ(other.Open(sim.Path().c_str()), B_BUSY);
	const std::vector<Result> again = fRig.ListNow();
	ASSERT_FALSE(again.empty());
	EXPECT_EQ(again.back().error, B_OK) << Describe(again);
}

TEST_F(EngineConnectTest, WithoutALogSinkEverythingButTheLogWorks)
{
	SimulatorProcess sim;
	StartSim(sim);
	ResultLooper* looper = new ResultLooper;
	looper->Run();
	{
		VizProtocol engine(NULL, new BMessage(kVizResult), NULL, looper);
		ASSERT_EQ(engine.Connect(sim.Path().c_str()), B_WOULD_BLOCK);
		ASSERT_EQ(engine.List(), B_WOULD_BLOCK);
		ASSERT_EQ(engine.Disconnect(), B_WOULD_BLOCK);
		ASSERT_TRUE(looper->WaitForEnd(kVizCmdDisconnect, kWait));
	}
	ASSERT_TRUE(looper->Sync());
	std::string sequence;
	for (const Result& r : looper->Results()) {
		if (r.error != B_WOULD_BLOCK)
			sequence += std::to_string(r.cmd) + ":" + std::to_string(r.error) + " ";
	}
	// The disconnect left the engine not connected: the destructor reports no second one.
	EXPECT_EQ(sequence, "0:0 2:0 1:0 ");
	looper->PostMessage(B_QUIT_REQUESTED);
}

TEST_F(EngineConnectTest, LongPortNameIsUsedWhole)
{
	SimulatorProcess sim;
	StartSim(sim);
	TempDir links("kv-engine-links");
	const std::string link = links.File("a-port-name-well-beyond-thirty-one-characters");
	ASSERT_GT(link.size(), 31u);
	ASSERT_EQ(symlink(sim.Path().c_str(), link.c_str()), 0);
	EXPECT_EQ(fRig.ConnectTo(link), B_OK);
	const std::string head = OpenLine(link) + "ok\n";
	EXPECT_EQ(fRig.Log().Text().substr(0, head.size()), head);
}

} // namespace
