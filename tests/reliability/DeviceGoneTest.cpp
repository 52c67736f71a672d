// The device disappears mid-transfer, as a USB serial adapter pulled out does: wwsim closes its
// pseudo-terminal at a phase of a download, an upload or a listing and exits. The request must
// end at once with a clear failure (no waiting out the time-out), the worker must not spin on
// the dead line (its CPU time is read from /proc while it waits on the next device), requests
// queued behind on the dead link must each get their result, and the next connect must find a
// device again: the user plugs the adapter back in, it comes back under a new name, and
// The port list (as KELPVANE_PORTS would name it) holds the old name and the new one.
//
// The cases run one after the other: the port list is the process's.

#include "LinkRig.h"

#include <SimulatorProcess.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

// Long enough that "at once" and "after a time-out" are far apart.
constexpr milliseconds kT{800};

// CPU time (user + system, in clock ticks) of the engine's worker thread, found by its name;
// -1 when no such thread exists now.
long long
WorkerTicks()
{
	long long ticks = -1;
	DIR* tasks = opendir("/proc/self/task");
	if (tasks == nullptr)
		return -1;
	while (dirent* entry = readdir(tasks)) {
		const std::string task = std::string("/proc/self/task/") + entry->d_name;
		std::ifstream comm(task + "/comm");
		std::string name;
		if (!std::getline(comm, name) || name != "VizCommand")
			continue;
		std::ifstream statFile(task + "/stat");
		std::string stat;
		std::getline(statFile, stat);
		// Fields after the parenthesised name: state is field 3, utime 14, stime 15.
		const size_t close = stat.rfind(')');
		if (close == std::string::npos)
			continue;
		std::istringstream fields(stat.substr(close + 2));
		std::string field;
		long long utime = 0, stime = 0;
		for (int index = 3; fields >> field; index++) {
			if (index == 14)
				utime = atoll(field.c_str());
			if (index == 15) {
				stime = atoll(field.c_str());
				break;
			}
		}
		ticks = utime + stime;
	}
	closedir(tasks);
	return ticks;
}

enum class Op { kGet, kPut, kList };

struct GoneCase {
	const char* name;
	Op op;
	std::vector<std::string> arguments; // wwsim arguments, the hang-up fault among them
	std::vector<int32> statuses;		// clear failures the phase may end with
};

const size_t kFileSize = 40 * 128 - 50; // 40 blocks

class DeviceGoneTest : public ::testing::Test {
protected:
	static void SetUpTestSuite() { SetTimeScale(kT); }

	void SetUp() override
	{
		ASSERT_TRUE(fRoot.IsValid() && fHost.IsValid());
		ASSERT_TRUE(fRoot.WriteFile("a.fx", Pattern(kFileSize)));
		ASSERT_TRUE(fRoot.MakeDirectory("many"));
		for (int i = 0; i < 200; i++)
			ASSERT_TRUE(fRoot.WriteFile("many/f" + std::to_string(i) + ".fx", ""));
		ASSERT_TRUE(fHost.WriteFile("up.fx", FxImage("up.fx", kFileSize)));
	}

	void TearDown() override { UsePorts("/nonexistent/kelpvane-test-port"); }

	Outcome Transfer(Op op, LinkRig& rig, milliseconds watchdog = kWait)
	{
		switch (op) {
			case Op::kGet:
				return rig.Get("a.fx", watchdog);
			case Op::kPut:
				return rig.Put(fHost.File("up.fx"), watchdog);
			case Op::kList:
				return rig.List(watchdog);
		}
		return Outcome();
	}

	TempDir fRoot{"kv-gone"};
	TempDir fHost{"kv-gone-host"};
};

int8
CmdOf(Op op)
{
	return op == Op::kGet ? kVizCmdGet : op == Op::kPut ? kVizCmdPut : kVizCmdList;
}

TEST_F(DeviceGoneTest, TransferFailsAtOnceWorkerSleepsNextConnectFindsADevice)
{
	const std::vector<std::string> quick = {"--xmodem-timeout", "40", "--eot-linger", "30"};
	auto with = [&](std::vector<std::string> arguments) {
		arguments.insert(arguments.end(), quick.begin(), quick.end());
		return arguments;
	};
	const std::vector<GoneCase> cases = {
		{"download, after the first block", Op::kGet, with({"--fault", "get:hangup:block:1"}),
			{kVizLineLost}},
		{"download, mid-file", Op::kGet, with({"--fault", "get:hangup:block:20"}), {kVizLineLost}},
		{"download, at line speed", Op::kGet,
			with({"--baud", "38400", "--fault", "get:hangup:block:3"}), {kVizLineLost}},
		{"download, after the end of file", Op::kGet, with({"--fault", "get:hangup:eot"}),
			{kVizLineLost}},
		{"upload, after the first block", Op::kPut, with({"--fault", "put:hangup:block:1"}),
			{kVizLineLost}},
		{"upload, mid-file", Op::kPut, with({"--fault", "put:hangup:block:20"}), {kVizLineLost}},
		{"upload, at the end of file", Op::kPut, with({"--fault", "put:hangup:eot"}),
			{kVizLineLost}},
		{"listing of 200 entries, before the closing line", Op::kList,
			with({"--fault", "ls:hangup:closing"}), {kVizLineLost}},
	};

	for (const GoneCase& c : cases) {
		SCOPED_TRACE(c.name);
		SimulatorProcess unplugged;
		ASSERT_TRUE(unplugged.Start(fRoot.Path(), c.arguments)) << unplugged.Error();
		LinkRig rig;
		ASSERT_EQ(rig.Connect(unplugged.Path()).Final(kVizCmdConnect), B_OK);
		if (c.op == Op::kList) {
			ASSERT_EQ(rig.ChDir("many").Final(kVizCmdChDir), B_OK);
		}

		// The device goes away mid-request: a clear failure, without waiting out a time-out.
		const Outcome failed = Transfer(c.op, rig);
		ASSERT_TRUE(failed.finished);
		const int32 status = failed.Final(CmdOf(c.op));
		EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
			<< StatusName(status);
		EXPECT_EQ(failed.Count(CmdOf(c.op)) - failed.Entries().size(), 1u);
		EXPECT_LT(failed.elapsed, kT / 2) << "waited for the time-out on a line that is gone";
		if (c.op == Op::kGet) {
			EXPECT_NE(failed.log.find(" ... FAILED\n"), std::string::npos) << failed.log;
		}
		EXPECT_TRUE(unplugged.WaitForExit(5000));

		// Requests queued on the dead link each get their result at once; a connect to a
		// device that never answers then keeps the worker waiting a time-out: it must sleep.
		SimulatorProcess mute;
		ASSERT_TRUE(mute.Start(fRoot.Path(), {"--fault", "wake:silent"})) << mute.Error();
		rig.Looper().Clear();
		rig.Log().Clear();
		const auto start = std::chrono::steady_clock::now();
		ASSERT_EQ(rig.Engine().List(), B_WOULD_BLOCK);
		ASSERT_EQ(rig.Engine().Get("a.fx"), B_WOULD_BLOCK);
		ASSERT_EQ(rig.Engine().Put(fHost.File("up.fx").c_str()), B_WOULD_BLOCK);
		ASSERT_EQ(rig.Engine().Connect(mute.Path().c_str()), B_WOULD_BLOCK);
		ASSERT_TRUE(rig.Log().WaitFor("connect ... ", kWait)) << rig.Log().Text();
		const auto dead = std::chrono::steady_clock::now() - start;
		EXPECT_LT(dead, kT / 2) << "requests on the dead link waited for a time-out";
		const long long before = WorkerTicks();
		// The measuring window: the worker is blocked in its read of the silent device.
		std::this_thread::sleep_for(kT / 2);
		const long long after = WorkerTicks();
		ASSERT_GE(before, 0) << "no worker thread while a connect waits";
		if (after >= 0) {
			EXPECT_LE(after - before, 2) << "the worker burnt CPU while waiting (clock ticks)";
		}
		ASSERT_TRUE(rig.Looper().WaitForEnd(kVizCmdConnect, kWait));
		const Outcome queued = rig.Resume(kVizCmdConnect, kWait);
		std::vector<std::pair<int8, int32>> finals;
		for (const Result& r : queued.results) {
			if (r.error != B_WOULD_BLOCK)
				finals.push_back({r.cmd, r.error});
		}
		const std::vector<std::pair<int8, int32>> expected = {{kVizCmdList, kVizLineLost},
			{kVizCmdGet, kVizLineLost}, {kVizCmdPut, kVizLineLost}, {kVizCmdDisconnect, B_OK},
			{kVizCmdConnect, B_ERROR}};
		EXPECT_EQ(finals, expected) << Describe(queued.results);

		// Plugged back in under a new name: the old one is tried first and fails to open. An
		// unplugged adapter's node is gone; the old pseudo-terminal's number, in contrast, may
		// already serve another test's simulator, so a name that cannot exist stands for it.
		SimulatorProcess replugged;
		ASSERT_TRUE(replugged.Start(fRoot.Path(), quick)) << replugged.Error();
		const std::string gone = fRoot.Path() + "/unplugged-adapter";
		const std::string ports = gone + ":" + replugged.Path();
		UsePorts(ports.c_str());
		const Outcome found = rig.Run(
			kVizCmdConnect, [&] { return rig.Engine().Connect(); }, kWait);
		EXPECT_EQ(found.Final(kVizCmdConnect), B_OK) << found.log;
		EXPECT_NE(found.log.find("open device : " + replugged.Path() + " ... ok\nconnect ... ok\n"),
			std::string::npos)
			<< found.log;

		const Outcome done = Transfer(c.op, rig);
		EXPECT_EQ(done.Final(CmdOf(c.op)), B_OK) << done.log;
		if (c.op == Op::kGet) {
			ASSERT_FALSE(done.results.empty());
			EXPECT_EQ(done.results.back().data, Padded(Pattern(kFileSize), 0x1a));
		} else if (c.op == Op::kPut) {
			std::string stored;
			EXPECT_TRUE(fRoot.ReadFile("up.fx", &stored));
			EXPECT_EQ(stored, Padded(FxImage("up.fx", kFileSize), 0x00));
			unlink(fRoot.File("up.fx").c_str());
		} else {
			EXPECT_EQ(done.Entries().size(), 200u);
		}
	}
}

} // namespace

namespace {

// A stable name (udev's /dev/serial/by-id link, far longer than 31 characters) follows the
// adapter: pulled out, the link goes with it; plugged back in under a new kernel name, the same
// link points at it again. The next connect over the unchanged port list finds it.
TEST_F(DeviceGoneTest, AStableNameFindsTheDeviceAgainWhenItComesBack)
{
	const std::vector<std::string> quick = {"--xmodem-timeout", "40", "--eot-linger", "30"};
	TempDir links("kv-gone-by-id");
	const std::string link = links.File("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
	ASSERT_GT(link.size(), 60u);
	UsePorts(link.c_str());

	std::vector<std::string> arguments = quick;
	arguments.insert(arguments.end(), {"--fault", "get:hangup:block:1"});
	SimulatorProcess unplugged;
	ASSERT_TRUE(unplugged.Start(fRoot.Path(), arguments)) << unplugged.Error();
	ASSERT_EQ(symlink(unplugged.Path().c_str(), link.c_str()), 0);
	LinkRig rig;
	const Outcome first = rig.Run(
		kVizCmdConnect, [&] { return rig.Engine().Connect(); }, kWait);
	ASSERT_EQ(first.Final(kVizCmdConnect), B_OK) << first.log;

	const Outcome failed = Transfer(Op::kGet, rig);
	ASSERT_TRUE(failed.finished);
	EXPECT_NE(failed.Final(kVizCmdGet), B_OK);
	EXPECT_TRUE(unplugged.WaitForExit(5000));
	ASSERT_EQ(unlink(link.c_str()), 0);

	// While the adapter is out its name leads nowhere.
	const Outcome absent = rig.Run(
		kVizCmdConnect, [&] { return rig.Engine().Connect(); }, kWait);
	EXPECT_EQ(absent.Final(kVizCmdConnect), B_ERROR);
	EXPECT_NE(absent.log.find("open device : " + link + " ... failed\n"), std::string::npos)
		<< absent.log;

	SimulatorProcess replugged;
	ASSERT_TRUE(replugged.Start(fRoot.Path(), quick)) << replugged.Error();
	// Under the same kernel name or a new one, the link leads to it.
	ASSERT_EQ(symlink(replugged.Path().c_str(), link.c_str()), 0);
	const Outcome found = rig.Run(
		kVizCmdConnect, [&] { return rig.Engine().Connect(); }, kWait);
	EXPECT_EQ(found.Final(kVizCmdConnect), B_OK) << found.log;
	EXPECT_NE(found.log.find("open device : " + link + " ... ok\nconnect ... ok\n"),
		std::string::npos)
		<< found.log;

	const Outcome done = Transfer(Op::kGet, rig);
	EXPECT_EQ(done.Final(kVizCmdGet), B_OK) << done.log;
	ASSERT_FALSE(done.results.empty());
	EXPECT_EQ(done.results.back().data, Padded(Pattern(kFileSize), 0x1a));
}

} // namespace
