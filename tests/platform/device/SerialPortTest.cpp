// BSerialPort over pseudo-terminal pairs made by the test: the port opens the device side, the
// test plays the other end on the controller side. Waits that could hang are guarded by a
// watchdog; silences are shortened with the port's time scale.

#include <OS.h>
#include <SerialPort.h>
#include <SerialPortTesting.h>

#include "../kernel/Watchdog.h"
#include "PtyPair.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Sets the process-wide time scale for one test.
class TimeScale {
public:
	explicit TimeScale(double scale) { BPrivate::SetSerialTimeScale(scale); }
	~TimeScale() { BPrivate::SetSerialTimeScale(1.0); }
};

// Sets (or unsets) one environment variable for one test.
class ScopedEnv {
public:
	ScopedEnv(const char* name, const char* value) : fName(name)
	{
		if (const char* old = getenv(name))
			fOld = old;
		if (value != nullptr)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}

	~ScopedEnv()
	{
		if (fOld)
			setenv(fName.c_str(), fOld->c_str(), 1);
		else
			unsetenv(fName.c_str());
	}

private:
	std::string fName;
	std::optional<std::string> fOld;
};

// Names the ports of the device list for one test, as the application does, and gives the
// machine's list back at the end.
class ScopedDeviceList {
public:
	explicit ScopedDeviceList(const std::vector<std::string>& paths)
	{
		BSerialPort::SetDeviceList(&paths);
	}
	~ScopedDeviceList() { BSerialPort::SetDeviceList(nullptr); }
	ScopedDeviceList(const ScopedDeviceList&) = delete;
	ScopedDeviceList& operator=(const ScopedDeviceList&) = delete;
};

std::string
AllByteValues()
{
	std::string bytes;
	for (int i = 0; i < 256; i++)
		bytes += char(i);
	return bytes;
}

using Clock = std::chrono::steady_clock;

TEST(SerialPortTest, ReadReturnsAsSoonAsSomeBytesAreThere)
{
	PtyPair pty(PtyPair::kFresh);
	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	// No time-out at all: only the arrival of bytes can end these reads.
	ASSERT_EQ(port.SetTimeout(B_INFINITE_TIMEOUT), B_OK);
	Watchdog watchdog("reads of partial data");

	ASSERT_TRUE(pty.Send("abc"));
	char buffer[1024];
	ASSERT_EQ(port.Read(buffer, sizeof(buffer)), 3);
	EXPECT_EQ(std::string(buffer, 3), "abc");

	// More bytes than asked for: the rest waits for the next read.
	ASSERT_TRUE(pty.Send("0123456789"));
	ASSERT_EQ(port.Read(buffer, 4), 4);
	EXPECT_EQ(std::string(buffer, 4), "0123");
	ASSERT_EQ(port.Read(buffer, sizeof(buffer)), 6);
	EXPECT_EQ(std::string(buffer, 6), "456789");

	// Bytes that arrive while the read already waits (the pause only makes that likely; the
	// read must deliver them either way).
	thread_id sender = spawn_thread(
		[](void* data) -> status_t {
			snooze(20000);
			return write(static_cast<PtyPair*>(data)->Master(), "late", 4) == 4 ? B_OK : B_ERROR;
		},
		"sender", B_NORMAL_PRIORITY, &pty);
	ASSERT_GE(sender, 0);
	ASSERT_EQ(resume_thread(sender), B_OK);
	ASSERT_EQ(port.Read(buffer, sizeof(buffer)), 4);
	EXPECT_EQ(std::string(buffer, 4), "late");
	status_t result = B_ERROR;
	EXPECT_EQ(wait_for_thread(sender, &result), B_OK);
	EXPECT_EQ(result, B_OK);
}

TEST(SerialPortTest, SilenceEndsWithZeroAfterTheScaledTimeout)
{
	PtyPair pty(PtyPair::kFresh);
	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	TimeScale scale(0.005);
	ASSERT_EQ(port.SetTimeout(10000000), B_OK);
	EXPECT_EQ(port.Timeout(), 10000000);
	Watchdog watchdog("silent read");

	char buffer[16];
	Clock::time_point start = Clock::now();
	EXPECT_EQ(port.Read(buffer, sizeof(buffer)), 0);
	// It waited the whole (scaled) time-out: 10 s * 0.005.
	EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));

	// Bytes sent after a silence are still delivered.
	ASSERT_TRUE(pty.Send("x"));
	EXPECT_EQ(port.Read(buffer, sizeof(buffer)), 1);

	ASSERT_EQ(port.SetTimeout(0), B_OK);
	EXPECT_EQ(port.Read(buffer, sizeof(buffer)), 0);
	EXPECT_EQ(port.SetTimeout(-1), B_BAD_VALUE);
	EXPECT_EQ(port.Timeout(), 0);

	// A caller's own bound over several reads scales alike.
	EXPECT_EQ(BSerialPort::SystemDuration(10000000), 50000);
	EXPECT_EQ(BSerialPort::SystemDuration(B_INFINITE_TIMEOUT), B_INFINITE_TIMEOUT);
}

TEST(SerialPortTest, SystemDurationIsTheLinesTimeWithoutTheSeam)
{
	EXPECT_EQ(BSerialPort::SystemDuration(10000000), 10000000);
	EXPECT_EQ(BSerialPort::SystemDuration(0), 0);
	EXPECT_EQ(BSerialPort::SystemDuration(B_INFINITE_TIMEOUT), B_INFINITE_TIMEOUT);
}

TEST(SerialPortTest, RawEightBitLineBothWays)
{
	PtyPair pty(PtyPair::kFresh);
	BSerialPort port;
	int fd = port.Open(pty.SlavePath().c_str());
	ASSERT_GE(fd, 0);
	EXPECT_EQ(port.SetStopBits(B_STOP_BITS_1), B_OK);
	EXPECT_EQ(port.SetDataRate(B_38400_BPS), B_OK);
	ASSERT_EQ(port.SetTimeout(B_INFINITE_TIMEOUT), B_OK);
	Watchdog watchdog("raw line");

	struct termios settings;
	ASSERT_EQ(tcgetattr(fd, &settings), 0);
	EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
	EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
	EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
	EXPECT_EQ(settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
	EXPECT_EQ(settings.c_oflag & OPOST, 0u);
	EXPECT_EQ(cfgetospeed(&settings), speed_t(B38400));
	EXPECT_EQ(cfgetispeed(&settings), speed_t(B38400));
	EXPECT_EQ(port.DataRate(), B_38400_BPS);

	// Every byte value passes unchanged, NUL, CR, LF, ^C, ^D, ^Q, ^S and DEL included.
	const std::string bytes = AllByteValues();
	ASSERT_EQ(port.Write(bytes.data(), bytes.size()), ssize_t(bytes.size()));
	EXPECT_EQ(pty.Receive(bytes.size()), bytes);

	ASSERT_TRUE(pty.Send(bytes));
	std::string received;
	while (received.size() < bytes.size()) {
		char buffer[512];
		ssize_t got = port.Read(buffer, sizeof(buffer));
		ASSERT_GT(got, 0);
		received.append(buffer, got);
	}
	EXPECT_EQ(received, bytes);
	// Nothing was echoed back to the sender.
	EXPECT_FALSE(pty.HasPending());
}

TEST(SerialPortTest, SettingsAreCheckedAndKeptForTheNextOpen)
{
	PtyPair pty(PtyPair::kFresh);
	BSerialPort port;
	EXPECT_EQ(port.DataRate(), B_9600_BPS);
	EXPECT_EQ(port.SetDataRate(B_19200_BPS), B_OK);
	EXPECT_EQ(port.SetDataRate(data_rate(99)), B_BAD_VALUE);
	EXPECT_EQ(port.SetStopBits(stop_bits(5)), B_BAD_VALUE);
	EXPECT_EQ(port.SetDataBits(data_bits(7)), B_BAD_VALUE);
	EXPECT_EQ(port.SetParityMode(parity_mode(3)), B_BAD_VALUE);
	EXPECT_EQ(port.SetFlowControl(4), B_BAD_VALUE);
	EXPECT_EQ(port.DataRate(), B_19200_BPS);

	int fd = port.Open(pty.SlavePath().c_str());
	ASSERT_GE(fd, 0);
	struct termios settings;
	ASSERT_EQ(tcgetattr(fd, &settings), 0);
	EXPECT_EQ(cfgetospeed(&settings), speed_t(B19200));

	// A pseudo-terminal keeps itself at 8 data bits without parity whatever it is told, so
	// those two settings can only be seen on real hardware.
	struct Case {
		const char* what;
		status_t (*apply)(BSerialPort&);
		tcflag_t cflagMask;
		tcflag_t cflag;
	};
	const Case cases[] = {
		{"2 stop bits", [](BSerialPort& p) { return p.SetStopBits(B_STOP_BITS_2); }, CSTOPB,
			CSTOPB},
		{"1 stop bit", [](BSerialPort& p) { return p.SetStopBits(B_STOP_BITS_1); }, CSTOPB, 0},
		{"rts/cts", [](BSerialPort& p) { return p.SetFlowControl(B_HARDWARE_CONTROL); }, CRTSCTS,
			CRTSCTS},
		{"no flow control", [](BSerialPort& p) { return p.SetFlowControl(B_NOFLOW_CONTROL); },
			CRTSCTS, 0},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(c.apply(port), B_OK) << c.what;
		ASSERT_EQ(tcgetattr(fd, &settings), 0);
		EXPECT_EQ(settings.c_cflag & c.cflagMask, c.cflag) << c.what;
	}
	EXPECT_EQ(port.SetFlowControl(B_SOFTWARE_CONTROL), B_OK);
	ASSERT_EQ(tcgetattr(fd, &settings), 0);
	EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
}

TEST(SerialPortTest, CloseRestoresTheLineSettingsFoundAtOpen)
{
	PtyPair pty(PtyPair::kFresh);
	struct termios before;
	ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
	ASSERT_NE(before.c_lflag & ICANON, 0u); // a fresh terminal is in line mode

	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	struct termios during;
	ASSERT_EQ(tcgetattr(pty.Slave(), &during), 0);
	EXPECT_EQ(during.c_lflag & ICANON, 0u);

	port.Close();
	struct termios after;
	ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
	EXPECT_EQ(after.c_lflag, before.c_lflag);
	EXPECT_EQ(after.c_iflag, before.c_iflag);
	EXPECT_EQ(after.c_oflag, before.c_oflag);
	EXPECT_EQ(after.c_cflag, before.c_cflag);
	port.Close(); // a second close does nothing
}

TEST(SerialPortTest, APortHeldElsewhereIsBusy)
{
	PtyPair pty(PtyPair::kFresh);
	BSerialPort first;
	BSerialPort second;
	ASSERT_GE(first.Open(pty.SlavePath().c_str()), 0);
	EXPECT_EQ(second.Open(pty.SlavePath().c_str()), B_BUSY);
	char byte;
	EXPECT_EQ(second.Read(&byte, 1), B_NO_INIT);

	// The holder still works, and once it lets go the port can be had.
	ASSERT_EQ(first.Write("k", 1), 1);
	EXPECT_EQ(pty.Receive(1), "k");
	first.Close();
	EXPECT_GE(second.Open(pty.SlavePath().c_str()), 0);
}

TEST(SerialPortTest, ReopeningReplacesTheOpenPort)
{
	PtyPair one(PtyPair::kFresh);
	PtyPair two(PtyPair::kFresh);
	BSerialPort port;
	ASSERT_GE(port.Open(one.SlavePath().c_str()), 0);
	// Reopening the same device on the same object works: the old hold is let go first.
	ASSERT_GE(port.Open(one.SlavePath().c_str()), 0);
	ASSERT_GE(port.Open(two.SlavePath().c_str()), 0);

	BSerialPort other;
	EXPECT_GE(other.Open(one.SlavePath().c_str()), 0) << "the first device is still held";

	ASSERT_EQ(port.SetTimeout(B_INFINITE_TIMEOUT), B_OK);
	Watchdog watchdog("read after reopen");
	ASSERT_TRUE(two.Send("2"));
	char byte = 0;
	ASSERT_EQ(port.Read(&byte, 1), 1);
	EXPECT_EQ(byte, '2');

	// A failed reopen leaves the port closed, not on the old device.
	EXPECT_LT(port.Open("/nonexistent/kelpvane-device"), 0);
	EXPECT_EQ(port.Read(&byte, 1), B_NO_INIT);
	EXPECT_EQ(port.Write("x", 1), B_NO_INIT);
}

TEST(SerialPortTest, OpenFailures)
{
	std::string file = (std::filesystem::temp_directory_path() / "kv-not-a-tty-XXXXXX").string();
	int fd = mkstemp(file.data());
	ASSERT_GE(fd, 0);
	close(fd);
	const std::string directory = std::filesystem::temp_directory_path().string();

	struct Case {
		const char* name;
		status_t status;
	};
	const Case cases[] = {
		{nullptr, B_BAD_VALUE},
		{"", B_BAD_VALUE},
		{"/nonexistent/kelpvane-device", B_ENTRY_NOT_FOUND},
		{file.c_str(), B_DEV_INVALID_IOCTL},
		{directory.c_str(), B_DEV_INVALID_IOCTL},
		// A bare name is looked up in /dev: /dev/null exists but is no terminal.
		{"null", B_DEV_INVALID_IOCTL},
		{"/nonexistent-dir/ttyUSB0", B_ENTRY_NOT_FOUND},
		{"kelpvane-no-such-device", B_ENTRY_NOT_FOUND},
	};
	for (const Case& c : cases) {
		BSerialPort port;
		EXPECT_EQ(port.Open(c.name), c.status) << (c.name ? c.name : "NULL");
	}
	unlink(file.c_str());
}

TEST(SerialPortTest, ClosedPortAndBadArguments)
{
	BSerialPort port;
	char buffer[4];
	EXPECT_EQ(port.Read(buffer, sizeof(buffer)), B_NO_INIT);
	EXPECT_EQ(port.Write(buffer, sizeof(buffer)), B_NO_INIT);
	port.ClearInput();
	port.ClearOutput();
	port.Close();

	PtyPair pty(PtyPair::kFresh);
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	EXPECT_EQ(port.Read(nullptr, 4), B_BAD_VALUE);
	EXPECT_EQ(port.Write(nullptr, 4), B_BAD_VALUE);
	EXPECT_EQ(port.Read(buffer, 0), 0);
	EXPECT_EQ(port.Write(buffer, 0), 0);
}

TEST(SerialPortTest, ClearInputDropsWhatWasNotRead)
{
	PtyPair pty(PtyPair::kFresh);
	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	ASSERT_EQ(port.SetTimeout(B_INFINITE_TIMEOUT), B_OK);
	Watchdog watchdog("clear input");
	ASSERT_TRUE(pty.Send("old"));
	// The bytes must have reached the device side before they can be dropped.
	struct pollfd pfd = {pty.Slave(), POLLIN, 0};
	ASSERT_EQ(poll(&pfd, 1, 5000), 1);
	port.ClearInput();
	ASSERT_TRUE(pty.Send("new"));
	char buffer[8];
	ASSERT_EQ(port.Read(buffer, sizeof(buffer)), 3);
	EXPECT_EQ(std::string(buffer, 3), "new");
}

TEST(SerialPortTest, WaitForInputCountsWithoutWaitingOrTaking)
{
	BSerialPort closed;
	EXPECT_EQ(closed.WaitForInput(), B_NO_INIT);

	PtyPair pty(PtyPair::kFresh);
	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	// No time-out at all: a look that waited would never come back.
	ASSERT_EQ(port.SetTimeout(B_INFINITE_TIMEOUT), B_OK);
	Watchdog watchdog("looks at the input");
	EXPECT_EQ(port.WaitForInput(), 0);

	ASSERT_TRUE(pty.Send("hello"));
	// The line hands the bytes over on its own time: wait until they have all arrived (the
	// watchdog bounds the wait), then the count must stay put until they are read.
	int32 waiting = 0;
	while ((waiting = port.WaitForInput()) >= 0 && waiting < 5)
		sched_yield();
	ASSERT_EQ(waiting, 5);
	EXPECT_EQ(port.WaitForInput(), 5);
	char buffer[16];
	ASSERT_EQ(port.Read(buffer, 2), 2);
	EXPECT_EQ(port.WaitForInput(), 3);
	ASSERT_EQ(port.Read(buffer, sizeof(buffer)), 3);
	EXPECT_EQ(std::string(buffer, 3), "llo");
	EXPECT_EQ(port.WaitForInput(), 0);

	port.Close();
	EXPECT_EQ(port.WaitForInput(), B_NO_INIT);
}

TEST(SerialPortTest, HangUpIsAnErrorNotSilence)
{
	PtyPair pty(PtyPair::kFresh);
	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	ASSERT_EQ(port.SetTimeout(B_INFINITE_TIMEOUT), B_OK);
	Watchdog watchdog("read after hang-up");

	pty.CloseMaster();
	char buffer[16];
	// With no time-out only a reported hang-up can end these reads.
	EXPECT_LT(port.Read(buffer, sizeof(buffer)), 0);
	EXPECT_LT(port.Read(buffer, sizeof(buffer)), 0);
	EXPECT_LT(port.Write("x", 1), 0);
}

TEST(SerialPortTest, StalledWriteReturnsWhatTheLineTook)
{
	PtyPair pty(PtyPair::kFresh);
	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	TimeScale scale(0.005);
	ASSERT_EQ(port.SetTimeout(10000000), B_OK);
	Watchdog watchdog("stalled write");

	// Nobody reads the other side, so the line's buffer fills up.
	std::vector<char> big(4 * 1024 * 1024, 'w');
	ssize_t written = port.Write(big.data(), big.size());
	EXPECT_GT(written, 0);
	EXPECT_LT(written, ssize_t(big.size()));
}

TEST(SerialPortTest, WriteLimitSeamMakesShortWrites)
{
	PtyPair pty(PtyPair::kFresh);
	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);

	BPrivate::SetSerialWriteLimit(3, 1);
	EXPECT_EQ(port.Write("0123456789", 10), 3);
	EXPECT_EQ(pty.Receive(3), "012");
	// Only the next write was limited.
	EXPECT_EQ(port.Write("abcdef", 6), 6);
	EXPECT_EQ(pty.Receive(6), "abcdef");

	BPrivate::SetSerialWriteLimit(0, 2);
	EXPECT_EQ(port.Write("xy", 2), 0);
	EXPECT_EQ(port.Write("xy", 2), 0);
	EXPECT_EQ(port.Write("xy", 2), 2);
	EXPECT_EQ(pty.Receive(2), "xy");

	BPrivate::SetSerialWriteLimit(1, -1);
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(port.Write("zz", 2), 1);
	BPrivate::SetSerialWriteLimit(1, 0);
	EXPECT_EQ(port.Write("zz", 2), 2);
	EXPECT_EQ(pty.Receive(7), "zzzzzzz");
	EXPECT_FALSE(pty.HasPending());
}

TEST(SerialPortTest, WriteLimitIsTakenOncePerWriteAcrossThreads)
{
	PtyPair pty(PtyPair::kFresh);
	const int kThreads = 4;
	const int kWritesEach = 50;
	BPrivate::SetSerialWriteLimit(1, 60);

	struct Worker {
		BSerialPort port;
		int shortWrites = 0;
	};
	// Each thread has its own port object on a device of its own.
	std::vector<std::unique_ptr<PtyPair>> ptys;
	std::vector<std::unique_ptr<Worker>> workers;
	for (int i = 0; i < kThreads; i++) {
		ptys.push_back(std::make_unique<PtyPair>(PtyPair::kFresh));
		workers.push_back(std::make_unique<Worker>());
		ASSERT_GE(workers.back()->port.Open(ptys.back()->SlavePath().c_str()), 0);
	}
	Watchdog watchdog("writes from several threads");
	std::vector<thread_id> threads;
	for (auto& worker : workers) {
		thread_id thread = spawn_thread(
			[](void* data) -> status_t {
				auto* w = static_cast<Worker*>(data);
				for (int i = 0; i < kWritesEach; i++) {
					if (w->port.Write("ab", 2) == 1)
						w->shortWrites++;
				}
				return B_OK;
			},
			"writer", B_NORMAL_PRIORITY, worker.get());
		ASSERT_GE(thread, 0);
		threads.push_back(thread);
	}
	for (thread_id thread : threads)
		ASSERT_EQ(resume_thread(thread), B_OK);
	int shortWrites = 0;
	for (size_t i = 0; i < threads.size(); i++) {
		status_t result;
		EXPECT_EQ(wait_for_thread(threads[i], &result), B_OK);
		shortWrites += workers[i]->shortWrites;
	}
	EXPECT_EQ(shortWrites, 60);
	BPrivate::SetSerialWriteLimit(0, 0);
}

TEST(SerialPortTest, KilledReaderLeavesThePortUsable)
{
	PtyPair pty(PtyPair::kFresh);
	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	ASSERT_EQ(port.SetTimeout(B_INFINITE_TIMEOUT), B_OK);
	Watchdog watchdog("kill a blocked reader");

	thread_id reader = spawn_thread(
		[](void* data) -> status_t {
			char buffer[16];
			return static_cast<BSerialPort*>(data)->Read(buffer, sizeof(buffer));
		},
		"reader", B_NORMAL_PRIORITY, &port);
	ASSERT_GE(reader, 0);
	ASSERT_EQ(resume_thread(reader), B_OK);
	snooze(20000); // not for correctness: only makes it likely the reader is inside poll()
	EXPECT_EQ(kill_thread(reader), B_OK);

	port.Close();
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	ASSERT_TRUE(pty.Send("ok"));
	char buffer[4];
	EXPECT_EQ(port.Read(buffer, sizeof(buffer)), 2);
}

// A thread being killed may still leave a scope normally before its next wait: the port's
// destructor then restores and closes the line with the kill pending. That must neither end
// the process nor leave the device held.
TEST(SerialPortTest, DestructorClosesWithAKillPending)
{
	PtyPair pty(PtyPair::kFresh);
	struct Victim {
		const char* path;
		std::atomic<bool> ready{false};
		std::atomic<bool> killPending{false};
		std::atomic<bool> dropped{false};
		pthread_t handle{};
	} victim;
	victim.path = pty.SlavePath().c_str();
	Watchdog watchdog("kill with a port going out of scope");

	thread_id thread = spawn_thread(
		[](void* data) -> status_t {
			auto* v = static_cast<Victim*>(data);
			pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
			v->handle = pthread_self();
			{
				BSerialPort port;
				if (port.Open(v->path) < 0)
					return B_ERROR;
				v->ready = true;
				while (!v->killPending)
					sched_yield();
				pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
			}
			v->dropped = true;
			for (;;)
				snooze(1000);
			return B_OK;
		},
		"victim", B_NORMAL_PRIORITY, &victim);
	ASSERT_GE(thread, 0);
	ASSERT_EQ(resume_thread(thread), B_OK);
	while (!victim.ready)
		sched_yield();
	ASSERT_EQ(pthread_cancel(victim.handle), 0);
	victim.killPending = true;
	EXPECT_EQ(kill_thread(thread), B_OK);
	EXPECT_TRUE(victim.dropped);

	BSerialPort again;
	EXPECT_GE(again.Open(pty.SlavePath().c_str()), 0)
		<< "the killed thread's port still holds the device";
}

TEST(SerialPortTest, DeviceListNamedByTheApplication)
{
	struct Case {
		std::vector<std::string> named;
		std::vector<std::string> expected;
	};
	const Case cases[] = {
		{{"/dev/pts/7"}, {"/dev/pts/7"}},
		{{"/a", "/b/c", "", "/d"}, {"/a", "/b/c", "/d"}},
		{{}, {}},
		{{""}, {}},
	};
	for (const Case& c : cases) {
		const std::string what = testing::PrintToString(c.named);
		ScopedDeviceList list(c.named);
		BSerialPort port;
		ASSERT_EQ(port.CountDevices(), int32(c.expected.size())) << what;
		for (size_t i = 0; i < c.expected.size(); i++) {
			char name[32];
			ASSERT_EQ(port.GetDeviceName(int32(i), name, sizeof(name)), B_OK);
			EXPECT_EQ(name, c.expected[i]);
		}
		char name[32] = "garbage";
		EXPECT_EQ(port.GetDeviceName(int32(c.expected.size()), name, sizeof(name)), B_BAD_INDEX);
		EXPECT_STREQ(name, "");
		EXPECT_EQ(port.GetDeviceName(-1, name, sizeof(name)), B_BAD_INDEX);
	}
}

TEST(SerialPortTest, DeviceNamesAreNeverCut)
{
	// 31 bytes fit a 32-byte buffer, 32 do not.
	const std::string fits = "/" + std::string(30, 'f');
	const std::string tooLong = "/" + std::string(31, 'l');
	ScopedDeviceList list({fits, tooLong});
	BSerialPort port;
	ASSERT_EQ(port.CountDevices(), 2);
	char name[32];
	ASSERT_EQ(port.GetDeviceName(0, name, sizeof(name)), B_OK);
	EXPECT_EQ(name, fits);
	memset(name, 'x', sizeof(name));
	EXPECT_EQ(port.GetDeviceName(1, name, sizeof(name)), B_NAME_TOO_LONG);
	EXPECT_STREQ(name, "");
	char big[64];
	ASSERT_EQ(port.GetDeviceName(1, big, sizeof(big)), B_OK);
	EXPECT_EQ(big, tooLong);

	EXPECT_EQ(port.GetDeviceName(0, nullptr, 32), B_BAD_VALUE);
	EXPECT_EQ(port.GetDeviceName(0, name, 0), B_BAD_VALUE);
}

// A made-up /sys/class/tty: what the machine's device list keeps, what it leaves out, and its
// order: USB adapters and CDC ACM devices before the built-in ports. Only names are listed;
// nothing is opened.
TEST(SerialPortTest, MachineDeviceListPutsUsbPortsFirstAndKeepsRealPortsOnly)
{
	namespace fs = std::filesystem;
	TempDir sysfs("kv-sysfs");
	ASSERT_TRUE(sysfs.IsValid());
	const fs::path root = sysfs.Path();
	for (const char* driver : {"usb-serial", "cdc_acm", "serial8250", "uart-pl011", "xr_usb"})
		fs::create_directories(root / "drivers" / driver);
	fs::create_directories(root / "bus/usb");

	struct Device {
		const char* name;
		const char* driver; // nullptr: no device/driver link
		const char* type;	// nullptr: no type attribute
		bool onUsbBus;		// a device/subsystem link to the USB bus
	};
	const Device devices[] = {
		{"ttyS0", "serial8250", "4\n", false},
		{"ttyS1", "serial8250", "0\n", false}, // legacy slots without a UART
		{"ttyS2", "serial8250", "0", false},
		{"ttyS3", "serial8250", "4\n", false},
		{"ttyS10", "serial8250", "4\n", false},
		{"ttyAMA0", "uart-pl011", nullptr, false},
		{"ttyUSB10", "usb-serial", nullptr, false},
		{"ttyUSB2", "usb-serial", nullptr, false},
		{"ttyUSB0", "usb-serial", nullptr, false},
		{"ttyACM0", "cdc_acm", nullptr, false},
		{"ttyXRUSB0", "xr_usb", nullptr, true}, // another USB driver's own naming
		{"tty0", nullptr, nullptr, false},		// a virtual console
		{"console", nullptr, nullptr, false},
		{"ptmx", nullptr, nullptr, false},
	};
	for (const Device& d : devices) {
		fs::create_directories(root / "class" / d.name);
		if (d.driver != nullptr) {
			fs::create_directories(root / "class" / d.name / "device");
			fs::create_directory_symlink(root / "drivers" / d.driver,
				root / "class" / d.name / "device/driver");
		}
		if (d.onUsbBus)
			fs::create_directory_symlink(root / "bus/usb",
				root / "class" / d.name / "device/subsystem");
		if (d.type != nullptr)
			std::ofstream(root / "class" / d.name / "type") << d.type;
	}

	{
		// The kit reads no environment: only the application names ports.
		ScopedEnv env("KELPVANE_PORTS", "/not/for/the/kit");
		BPrivate::SetSerialDeviceDirectory((root / "class").c_str());
		BSerialPort port;
		std::vector<std::string> listed;
		int32 count = port.CountDevices();
		for (int32 i = 0; i < count; i++) {
			char name[32];
			ASSERT_EQ(port.GetDeviceName(i, name, sizeof(name)), B_OK);
			listed.push_back(name);
		}
		BPrivate::SetSerialDeviceDirectory(nullptr);
		const std::vector<std::string> expected = {
			"ttyACM0",
			"ttyUSB0",
			"ttyUSB2",
			"ttyUSB10",
			"ttyXRUSB0",
			"ttyAMA0",
			"ttyS0",
			"ttyS3",
			"ttyS10",
		};
		EXPECT_EQ(listed, expected);

		// The application's list wins over the machine's, until it is taken back.
		BPrivate::SetSerialDeviceDirectory((root / "class").c_str());
		{
			ScopedDeviceList ports({"/only/this"});
			EXPECT_EQ(port.CountDevices(), 1);
		}
		EXPECT_EQ(port.CountDevices(), int32(expected.size()));
		BPrivate::SetSerialDeviceDirectory(nullptr);
	}
}

// A bare name opens in the device-node directory (/dev, or the seam's stand-in); a name with a
// slash is a path as it stands.
TEST(SerialPortTest, BareNamesOpenInTheDeviceNodeDirectory)
{
	namespace fs = std::filesystem;
	TempDir nodeDirectory("kv-dev");
	ASSERT_TRUE(nodeDirectory.IsValid());
	const fs::path nodes = nodeDirectory.Path();
	PtyPair pty(PtyPair::kFresh);
	fs::create_symlink(pty.SlavePath().c_str(), nodes / "ttyUSB0");

	BPrivate::SetSerialDeviceNodeDirectory(nodes.c_str());
	BSerialPort port;
	EXPECT_GE(port.Open("ttyUSB0"), 0);
	ASSERT_EQ(port.Write("u", 1), 1);
	EXPECT_EQ(pty.Receive(1), "u");
	EXPECT_EQ(port.Open("ttyUSB1"), B_ENTRY_NOT_FOUND);
	EXPECT_GE(port.Open(pty.SlavePath().c_str()), 0);
	BPrivate::SetSerialDeviceNodeDirectory(nullptr);
	EXPECT_EQ(port.Open("kelpvane-no-such-device"), B_ENTRY_NOT_FOUND);
}

// Runs open(2) on path as a user without privileges, whom exclusive mode binds (the kernel lets
// a privileged process through). The errno of the open, or 0 when it opened. Skips the test when
// privileges cannot be dropped.
int
OpenAsUnprivilegedUser(const char* path)
{
	if (geteuid() != 0) {
		int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
		int error = fd < 0 ? errno : 0;
		if (fd >= 0)
			close(fd);
		return error;
	}
	const uid_t nobody = 65534;
	pid_t child = fork();
	if (child == 0) {
		if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
			_exit(255);
		int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
		_exit(fd < 0 ? (errno & 0x7f) : 0);
	}
	if (child < 0)
		return -1;
	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// While the port is ours no other program's plain open(2) gets the device; once it is closed
// they can again.
TEST(SerialPortTest, ExclusiveModeKeepsOtherOpensOutWhileOpen)
{
	PtyPair pty(PtyPair::kFresh);
	// Any user may open the device as far as its permissions go.
	ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0666), 0);
	const int before = OpenAsUnprivilegedUser(pty.SlavePath().c_str());
	if (before == 255)
		GTEST_SKIP() << "cannot run as an unprivileged user here";
	ASSERT_EQ(before, 0) << strerror(before);

	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	EXPECT_EQ(OpenAsUnprivilegedUser(pty.SlavePath().c_str()), EBUSY);
	// The port itself works as ever.
	ASSERT_EQ(port.Write("x", 1), 1);
	EXPECT_EQ(pty.Receive(1), "x");

	port.Close();
	EXPECT_EQ(OpenAsUnprivilegedUser(pty.SlavePath().c_str()), 0)
		<< "exclusive mode outlived Close";

	// A port that fails to open leaves no exclusive mode behind either.
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	EXPECT_EQ(port.Open("/nonexistent/kelpvane-device"), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(OpenAsUnprivilegedUser(pty.SlavePath().c_str()), 0);
}

// A pseudo-terminal has no low-latency mode: the port opens and works without it.
TEST(SerialPortTest, LowLatencyModeIsSkippedWhereTheDriverHasNone)
{
	PtyPair pty(PtyPair::kFresh);
	struct serial_struct serial;
	ASSERT_NE(ioctl(pty.Slave(), TIOCGSERIAL, &serial), 0)
		<< "this pseudo-terminal offers serial settings after all";

	BSerialPort port;
	ASSERT_GE(port.Open(pty.SlavePath().c_str()), 0);
	ASSERT_EQ(port.SetTimeout(B_INFINITE_TIMEOUT), B_OK);
	Watchdog watchdog("read on a pseudo-terminal without low latency");
	ASSERT_TRUE(pty.Send("l"));
	char byte = 0;
	ASSERT_EQ(port.Read(&byte, 1), 1);
	EXPECT_EQ(byte, 'l');
	port.Close();
	EXPECT_GE(port.Open(pty.SlavePath().c_str()), 0);
}

} // namespace
