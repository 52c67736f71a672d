// The connect time on a desktop that has a built-in serial port with nothing on it (a UART that
// never answers) and the device on a USB adapter.
//
// The device list is the machine's own kind (no KELPVANE_PORTS): a made-up /sys/class/tty with
// ttyS0 (an 8250 UART that exists) and the adapter, and a stand-in for /dev in which each name
// leads to a pseudo-terminal: ttyS0 to one that nobody ever answers on, the adapter's name to
// wwsim. The engine runs at its real 10-second time-out. Each case connects RUNS times (5 by
// default) with a fresh engine and prints the median and the range of the time from Connect to
// its result, and which port answered.
//
// The reference case puts the device on a built-in name behind the silent one (ttyS0, then
// ttyS1): the order a plain name sort gave ttyUSB0 behind ttyS0. It runs once; it costs the full
// time-out.

#include <AppDefs.h>
#include <DataIO.h>
#include <Looper.h>
#include <Message.h>
#include <SerialPort.h>
#include <SerialPortTesting.h>
#include <VizProtocol.h>
#include <VizProtocolDefs.h>

#include <PtyPair.h>
#include <SimulatorProcess.h>
#include <TempDir.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The log goes nowhere; the benchmark reads only the result.
class NullLog : public BDataIO {
public:
	ssize_t Write(const void*, size_t size) override { return static_cast<ssize_t>(size); }
	ssize_t Read(void*, size_t) override { return B_ERROR; }
};

// Receives the connect result on its own thread and hands its time and ports to the waiter.
class ResultWaiter : public BLooper {
public:
	void MessageReceived(BMessage* message) override
	{
		int8 cmd = -1;
		if (message->what != kVizResult || message->FindInt8(kVizFieldCmd, &cmd) != B_OK
			|| cmd != kVizCmdConnect) {
			BLooper::MessageReceived(message);
			return;
		}
		std::lock_guard<std::mutex> hold(fMutex);
		fArrived = Clock::now();
		message->FindInt32(kVizFieldErrno, &fError);
		fAnswered.clear();
		const char* port = NULL;
		for (int32 i = 0; message->FindString(kVizFieldPort, i, &port) == B_OK; i++)
			fAnswered = port;
		fDone = true;
		fChanged.notify_all();
	}

	void Reset()
	{
		std::lock_guard<std::mutex> hold(fMutex);
		fDone = false;
	}

	// False when no result came within the limit.
	bool Wait(Clock::time_point* arrived, int32* error, std::string* port)
	{
		std::unique_lock<std::mutex> hold(fMutex);
		if (!fChanged.wait_for(hold, std::chrono::seconds(60), [&] { return fDone; }))
			return false;
		*arrived = fArrived;
		*error = fError;
		*port = fAnswered;
		return true;
	}

private:
	std::mutex fMutex;
	std::condition_variable fChanged;
	bool fDone = false;
	Clock::time_point fArrived;
	int32 fError = 0;
	std::string fAnswered;
};

struct Port {
	std::string name;	// the kernel's name
	std::string driver; // its driver in the made-up sysfs tree
	const char* type;	// the serial core's UART type, or NULL
	std::string target; // the pseudo-terminal the name leads to
};

// A made-up /sys/class/tty and /dev for one set of ports.
class FakeMachine {
public:
	explicit FakeMachine(const std::vector<Port>& ports)
	{
		const fs::path root = fDir.Path();
		for (const Port& port : ports) {
			const fs::path entry = root / "class" / port.name;
			fs::create_directories(entry / "device");
			fs::create_directories(root / "drivers" / port.driver);
			fs::create_directory_symlink(root / "drivers" / port.driver, entry / "device/driver");
			if (port.type != NULL)
				std::ofstream(entry / "type") << port.type;
			fs::create_directories(root / "dev");
			fs::create_symlink(port.target, root / "dev" / port.name);
		}
		BPrivate::SetSerialDeviceDirectory((root / "class").c_str());
		BPrivate::SetSerialDeviceNodeDirectory((root / "dev").c_str());
	}

	~FakeMachine()
	{
		BPrivate::SetSerialDeviceDirectory(NULL);
		BPrivate::SetSerialDeviceNodeDirectory(NULL);
	}

private:
	TempDir fDir{"kv-bench-machine"};
};

struct Timing {
	std::vector<double> seconds;
	std::string answered;
	bool failed = false;
};

Timing
Measure(ResultWaiter* waiter, int runs)
{
	Timing timing;
	for (int run = 0; run < runs; run++) {
		NullLog log;
		waiter->Reset();
		VizProtocol* engine = new VizProtocol(&log, new BMessage(kVizResult), NULL, waiter);
		const Clock::time_point start = Clock::now();
		engine->Connect(NULL);
		Clock::time_point arrived;
		int32 error = B_ERROR;
		std::string port;
		if (!waiter->Wait(&arrived, &error, &port) || error != B_OK) {
			timing.failed = true;
			delete engine;
			break;
		}
		timing.seconds.push_back(std::chrono::duration<double>(arrived - start).count());
		timing.answered = port;
		delete engine;
	}
	return timing;
}

void
Print(const char* what, const Timing& timing)
{
	if (timing.failed || timing.seconds.empty()) {
		printf("%-58s  no device answered\n", what);
		return;
	}
	std::vector<double> sorted = timing.seconds;
	std::sort(sorted.begin(), sorted.end());
	printf("%-58s  %9.3f ms  (%.3f to %.3f ms, %zu runs)  answered on %s\n", what,
		sorted[sorted.size() / 2] * 1000, sorted.front() * 1000, sorted.back() * 1000,
		sorted.size(), timing.answered.c_str());
}

} // namespace

int
main(int argc, char** argv)
{
	const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
	BSerialPort::SetDeviceList(NULL); // the machine's own kind of list
	BPrivate::SetSerialTimeScale(1.0);

	TempDir root("kv-bench-device");
	fs::create_directories(fs::path(root.Path()) / "rom0");
	SimulatorProcess device;
	if (!device.Start(root.Path())) {
		fprintf(stderr, "wwsim did not start: %s\n", device.Error().c_str());
		return 1;
	}
	// The silent UART: a pseudo-terminal whose other end nobody writes to.
	PtyPair silent;
	if (!silent.Open()) {
		fprintf(stderr, "no pseudo-terminal: %s\n", silent.Error().c_str());
		return 1;
	}

	ResultWaiter* waiter = new ResultWaiter;
	waiter->Run();

	printf("connect time, engine time-out 10 s, made-up device list with pseudo-terminals\n\n");
	{
		FakeMachine machine({
			{"ttyS0", "serial8250", "4\n", silent.SlavePath()},
			{"ttyUSB0", "usb-serial", NULL, device.Path()},
		});
		Print("ttyS0 silent, device on ttyUSB0", Measure(waiter, runs));
	}
	{
		FakeMachine machine({
			{"ttyS0", "serial8250", "4\n", silent.SlavePath()},
			{"ttyS1", "serial8250", "4\n", "/nonexistent/kelpvane-legacy-slot"},
			{"ttyS2", "serial8250", "0\n", "/nonexistent/kelpvane-legacy-slot"},
			{"ttyACM0", "cdc_acm", NULL, device.Path()},
		});
		Print("ttyS0 silent, ttyS2 legacy slot, device on ttyACM0", Measure(waiter, runs));
	}
	{
		FakeMachine machine({
			{"ttyS0", "serial8250", "4\n", silent.SlavePath()},
			{"ttyS1", "serial8250", "4\n", device.Path()},
		});
		Print("reference: ttyS0 silent, device on ttyS1 (tried second)", Measure(waiter, 1));
	}

	waiter->PostMessage(B_QUIT_REQUESTED);
	return 0;
}
