// Engine benchmark: 1 MiB download and upload through wwsim without pacing, the same file sent by
// lrzsz's sx to rx over a pseudo-terminal for comparison, paced runs at 38400 bps (wwsim paces
// both directions) against the XMODEM stop-and-wait limit, without and with a 16 ms turnaround
// before each of the device's answers, and the engine's heap use during each transfer.
//
// Run by hand: engine_bench [--paced-size BYTES] [--unpaced-only]. Prints a Markdown report on
// standard output.
//
// Heap use is measured by counting the bytes live in malloc: this executable supplies malloc,
// calloc, realloc and free on top of the C library's own, so every allocation of the process
// (the engine's included) passes through the counters.

#include <AppDefs.h>
#include <Looper.h>
#include <Message.h>
#include <SimulatorProcess.h>
#include <TempDir.h>
#include <VizProtocol.h>
#include <VizProtocolDefs.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <random>
#include <signal.h>
#include <string>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// --- Heap counters -------------------------------------------------------------------------------

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long long> sLive{0};
std::atomic<long long> sPeak{0};

void
Count(long long delta)
{
	const long long now = sLive.fetch_add(delta, std::memory_order_relaxed) + delta;
	long long peak = sPeak.load(std::memory_order_relaxed);
	while (now > peak && !sPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
	}
}
}

extern "C" void*
malloc(size_t size)
{
	void* p = __libc_malloc(size);
	if (p != nullptr)
		Count(static_cast<long long>(malloc_usable_size(p)));
	return p;
}

extern "C" void*
calloc(size_t count, size_t size)
{
	void* p = __libc_calloc(count, size);
	if (p != nullptr)
		Count(static_cast<long long>(malloc_usable_size(p)));
	return p;
}

extern "C" void*
realloc(void* old, size_t size)
{
	const long long before = old != nullptr ? static_cast<long long>(malloc_usable_size(old)) : 0;
	// Counted as a fresh block before the old one goes, as realloc may hold both.
	void* p = __libc_realloc(old, size);
	if (p != nullptr) {
		Count(static_cast<long long>(malloc_usable_size(p)));
		Count(-before);
	} else if (size == 0) {
		Count(-before);
	}
	return p;
}

extern "C" void
free(void* p)
{
	if (p != nullptr)
		Count(-static_cast<long long>(malloc_usable_size(p)));
	__libc_free(p);
}

namespace {

using Clock = std::chrono::steady_clock;

double
Seconds(Clock::time_point from, Clock::time_point to)
{
	return std::chrono::duration<double>(to - from).count();
}

// A log sink that keeps only the times of the first and last block marks.
class MarkSink : public BDataIO {
public:
	ssize_t Write(const void* buffer, size_t size) override
	{
		std::lock_guard<std::mutex> hold(fMutex);
		const std::string text(static_cast<const char*>(buffer), size);
		if (text != "o")
			fText += text;
		if (text == kLogTransferOk && !fEnded) {
			fEnded = true;
			fEnd = Clock::now();
		}
		if (text == "o") {
			const Clock::time_point now = Clock::now();
			if (fMarks++ == 0)
				fFirst = now;
			fLast = now;
		}
		return static_cast<ssize_t>(size);
	}

	void Reset()
	{
		std::lock_guard<std::mutex> hold(fMutex);
		fMarks = 0;
		fText.clear();
		fEnded = false;
	}

	// When the XMODEM exchange ended (the engine logged " ... ok"); false when it did not.
	bool ExchangeEnd(Clock::time_point* when)
	{
		std::lock_guard<std::mutex> hold(fMutex);
		*when = fEnd;
		return fEnded;
	}

	// The log of the last request, without its block marks.
	std::string Text()
	{
		std::lock_guard<std::mutex> hold(fMutex);
		return fText;
	}

	// Data bytes per second between the first and the last accepted block.
	double BlockRate()
	{
		std::lock_guard<std::mutex> hold(fMutex);
		if (fMarks < 2)
			return 0;
		return (fMarks - 1) * 128.0 / Seconds(fFirst, fLast);
	}

private:
	std::mutex fMutex;
	std::string fText;
	int fMarks = 0;
	Clock::time_point fFirst;
	Clock::time_point fLast;
	bool fEnded = false;
	Clock::time_point fEnd;
};

class Results : public BLooper {
public:
	Results() : BLooper("bench results") {}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != kVizResult) {
			BLooper::MessageReceived(message);
			return;
		}
		int8 cmd = -1;
		int32 error = 0;
		message->FindInt8(kVizFieldCmd, &cmd);
		message->FindInt32(kVizFieldErrno, &error);
		const void* data = nullptr;
		ssize_t size = 0;
		message->FindData(kVizFieldData, kVizDataType, &data, &size);
		std::lock_guard<std::mutex> hold(fMutex);
		if (cmd == fWaitCmd && error != B_WOULD_BLOCK) {
			fDone = true;
			fError = error;
			fSize = size;
			fTime = Clock::now();
		}
		fChanged.notify_all();
	}

	void Expect(int8 cmd)
	{
		std::lock_guard<std::mutex> hold(fMutex);
		fWaitCmd = cmd;
		fDone = false;
	}

	bool Wait(int32* error, ssize_t* size, Clock::time_point* when)
	{
		std::unique_lock<std::mutex> hold(fMutex);
		if (!fChanged.wait_for(hold, std::chrono::minutes(20), [&] { return fDone; }))
			return false;
		*error = fError;
		*size = fSize;
		*when = fTime;
		return true;
	}

private:
	std::mutex fMutex;
	std::condition_variable fChanged;
	int8 fWaitCmd = -1;
	bool fDone = false;
	int32 fError = 0;
	ssize_t fSize = 0;
	Clock::time_point fTime;
};

// Resident set figures of this process in bytes, from /proc/self/status.
long long
StatusField(const char* field)
{
	long long value = -1;
	if (FILE* status = fopen("/proc/self/status", "r")) {
		char line[256];
		const size_t length = strlen(field);
		while (fgets(line, sizeof(line), status)) {
			if (strncmp(line, field, length) == 0 && line[length] == ':')
				value = atoll(line + length + 1) * 1024;
		}
		fclose(status);
	}
	return value;
}

// Sets the peak resident size back to the current one.
void
ResetPeakResident()
{
	if (FILE* refs = fopen("/proc/self/clear_refs", "w")) {
		fputs("5", refs);
		fclose(refs);
	}
}

struct Measure {
	double seconds = 0;
	double exchangeSeconds = 0; // from the request to the end of the XMODEM exchange
	double blockRate = 0;
	long long heapPeak = 0;
	long long residentPeak = 0;
	int32 error = 1;
	ssize_t size = 0;
	// CPU time of the whole process (the engine's worker, the looper that takes the results,
	// the waiting main thread) from the request to its result: far less moved by other load on
	// the machine than the wall-clock figures.
	double userSeconds = 0;
	double systemSeconds = 0;
};

// The process's user and system CPU time so far.
void
ProcessTimes(double* user, double* system)
{
	struct rusage usage = {};
	getrusage(RUSAGE_SELF, &usage);
	*user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
	*system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

const char*
Name(status_t status)
{
	const char* name = status_name(status);
	return name != nullptr ? name : "?";
}

std::string
RandomData(size_t size, unsigned seed)
{
	std::mt19937 random(seed);
	std::string data(size, '\0');
	for (char& c : data)
		c = static_cast<char>(random());
	return data;
}

bool
WriteFile(const std::string& path, const std::string& data)
{
	FILE* file = fopen(path.c_str(), "wb");
	if (file == nullptr)
		return false;
	const bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
	return fclose(file) == 0 && ok;
}

class Bench {
public:
	Bench() : fResults(new Results)
	{
		fResults->Run();
		fEngine = new VizProtocol(&fSink, new BMessage(kVizResult), nullptr, fResults);
	}

	~Bench()
	{
		delete fEngine;
		fResults->PostMessage(B_QUIT_REQUESTED);
	}

	bool Connect(const std::string& port)
	{
		Measure m = Run(kVizCmdConnect, [&] { return fEngine->Connect(port.c_str()); });
		return m.error == B_OK;
	}

	template <typename Request>
	Measure Run(int8 cmd, Request request)
	{
		Measure m;
		fSink.Reset();
		fResults->Expect(cmd);
		const long long base = sLive.load();
		sPeak.store(base);
		ResetPeakResident();
		const long long resident = StatusField("VmRSS");
		double userBefore = 0;
		double systemBefore = 0;
		ProcessTimes(&userBefore, &systemBefore);
		const Clock::time_point start = Clock::now();
		if (request() != B_WOULD_BLOCK)
			return m;
		Clock::time_point end;
		if (!fResults->Wait(&m.error, &m.size, &end))
			return m;
		m.seconds = Seconds(start, end);
		ProcessTimes(&m.userSeconds, &m.systemSeconds);
		m.userSeconds -= userBefore;
		m.systemSeconds -= systemBefore;
		Clock::time_point exchangeEnd;
		if (fSink.ExchangeEnd(&exchangeEnd))
			m.exchangeSeconds = Seconds(start, exchangeEnd);
		m.heapPeak = sPeak.load() - base;
		m.residentPeak = StatusField("VmHWM") - resident;
		m.blockRate = fSink.BlockRate();
		if (m.error != B_OK)
			fprintf(stderr, "request failed (%s); its log:\n%s\n", Name(m.error),
				fSink.Text().c_str());
		return m;
	}

	VizProtocol& Engine() { return *fEngine; }

private:
	MarkSink fSink;
	Results* fResults;
	VizProtocol* fEngine = nullptr;
};

pid_t
Spawn(const std::vector<std::string>& argv, const char* directory, int in = -1, int out = -1)
{
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	if (directory != nullptr && chdir(directory) != 0)
		_exit(126);
	if (in >= 0)
		dup2(in, 0);
	if (out >= 0)
		dup2(out, 1);
	const int null = open("/dev/null", O_WRONLY);
	dup2(null, 2);
	std::vector<char*> args;
	for (const std::string& a : argv)
		args.push_back(const_cast<char*>(a.c_str()));
	args.push_back(nullptr);
	execvp(args[0], args.data());
	_exit(127);
}

// sx sends the file to rx, which runs behind socat on the master side of a pseudo-terminal
// (on a bare pseudo-terminal rx can swallow its own last ACK). Seconds, or < 0 on failure.
double
LrzszSeconds(const std::string& directory, const std::string& file, size_t size)
{
	const std::string link = directory + "/lrzsz-pty";
	unlink(link.c_str());
	const pid_t socat = Spawn(
		{"socat", "PTY,link=" + link + ",raw,echo=0", "EXEC:rx -q received.bin"},
		directory.c_str());
	for (int i = 0; i < 500 && access(link.c_str(), F_OK) != 0; i++)
		usleep(10000);
	const int line = open(link.c_str(), O_RDWR | O_NOCTTY);
	if (line < 0) {
		kill(socat, SIGTERM);
		waitpid(socat, nullptr, 0);
		return -1;
	}
	const Clock::time_point start = Clock::now();
	const pid_t sx = Spawn({"sx", "-q", file}, directory.c_str(), line, line);
	int status = 0;
	waitpid(sx, &status, 0);
	const Clock::time_point end = Clock::now();
	close(line);
	int socatStatus = 0;
	waitpid(socat, &socatStatus, 0);
	struct stat info;
	const std::string received = directory + "/received.bin";
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(received.c_str(), &info) != 0
		|| static_cast<size_t>(info.st_size) < size) {
		return -1;
	}
	return Seconds(start, end);
}

std::string
Machine()
{
	std::string model = "unknown CPU";
	if (FILE* cpu = fopen("/proc/cpuinfo", "r")) {
		char line[512];
		while (fgets(line, sizeof(line), cpu)) {
			if (strncmp(line, "model name", 10) == 0) {
				const char* colon = strchr(line, ':');
				model = colon ? colon + 2 : line;
				model.erase(model.find_last_not_of("\n") + 1);
				break;
			}
		}
		fclose(cpu);
	}
	return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs";
}

// A bare XMODEM client over the same simulator: raw termios, one write and one poll-and-read
// per step, nothing else (no log, no lock, no messages). Its times are the floor that the
// pseudo-terminal and wwsim set; the engine's are compared with them in the same run.
class BareClient {
public:
	explicit BareClient(const std::string& path)
	{
		fFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
		if (fFd < 0)
			return;
		termios settings;
		tcgetattr(fFd, &settings);
		cfmakeraw(&settings);
		tcsetattr(fFd, TCSANOW, &settings);
	}

	~BareClient()
	{
		if (fFd >= 0)
			close(fFd);
	}

	// Seconds from the command to the closing prompt, and to the end of the exchange; < 0 on
	// failure.
	// Data bytes per second between the first and the last accepted block of the last
	// transfer, timed as the engine's block marks are.
	double BlockRate() const
	{
		return fMarks < 2 ? 0 : (fMarks - 1) * 128.0 / Seconds(fFirst, fLast);
	}

	bool Get(const std::string& name, size_t size, double* whole, double* exchange)
	{
		fMarks = 0;
		const Clock::time_point start = Clock::now();
		if (!Send("get /" + name + "\r\n") || Until("\r\n").empty()
			|| Until("\r\n").substr(0, 3) != "125") {
			return false;
		}
		std::string control = "\x15";
		size_t received = 0;
		for (;;) {
			if (!Send(control))
				return false;
			const std::string first = Exactly(1);
			if (first == "\x04")
				break;
			if (first != "\x01" || Exactly(131).size() != 131)
				return false;
			received += 128;
			control = "\x06";
			Mark();
		}
		*exchange = Seconds(start, Clock::now());
		if (!Send("\x06") || Until("> ").empty())
			return false;
		*whole = Seconds(start, Clock::now());
		return received >= size;
	}

	bool Put(const std::string& data, double* whole, double* exchange)
	{
		fMarks = 0;
		const Clock::time_point start = Clock::now();
		if (!Send("put /\r\n") || Until("\x15").find("350") == std::string::npos)
			return false;
		uint8_t block[132];
		for (size_t at = 0, number = 1; at < data.size(); at += 128, number++) {
			memset(block + 3, 0, 128);
			memcpy(block + 3, data.data() + at, std::min<size_t>(128, data.size() - at));
			block[0] = 1;
			block[1] = static_cast<uint8_t>(number);
			block[2] = static_cast<uint8_t>(~number);
			uint8_t sum = 0;
			for (size_t i = 3; i < 131; i++)
				sum = static_cast<uint8_t>(sum + block[i]);
			block[131] = sum;
			if (write(fFd, block, sizeof(block)) != static_cast<ssize_t>(sizeof(block))
				|| Exactly(1) != "\x06") {
				return false;
			}
			Mark();
		}
		if (!Send("\x04") || Exactly(1) != "\x06")
			return false;
		*exchange = Seconds(start, Clock::now());
		if (Until("> ").empty())
			return false;
		*whole = Seconds(start, Clock::now());
		return true;
	}

private:
	void Mark()
	{
		const Clock::time_point now = Clock::now();
		if (fMarks++ == 0)
			fFirst = now;
		fLast = now;
	}

	bool Send(const std::string& bytes)
	{
		return write(fFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
	}

	// Waits up to 10 s for each byte.
	bool ReadSome(std::string* into, size_t most)
	{
		pollfd ready{fFd, POLLIN, 0};
		if (poll(&ready, 1, 10000) <= 0)
			return false;
		char buffer[1024];
		const ssize_t got = read(fFd, buffer, std::min(most, sizeof(buffer)));
		if (got <= 0)
			return false;
		into->append(buffer, got);
		return true;
	}

	std::string Exactly(size_t count)
	{
		std::string bytes;
		while (bytes.size() < count && ReadSome(&bytes, count - bytes.size())) {
		}
		return bytes;
	}

	// Bytes up to and including `end`, read one at a time; empty on a time-out.
	std::string Until(const char* end)
	{
		std::string bytes;
		while (bytes.find(end) == std::string::npos) {
			if (!ReadSome(&bytes, 1))
				return std::string();
		}
		return bytes;
	}

	int fFd = -1;
	int fMarks = 0;
	Clock::time_point fFirst;
	Clock::time_point fLast;
};

// One download and one upload of paced.bin against a wwsim started with `arguments`.
struct BareRates {
	double get = 0;
	double put = 0;
};

bool
PacedRun(const TempDir& root, const TempDir& host, const std::vector<std::string>& arguments,
	Measure* get, Measure* put, BareRates* bare, const std::string& data)
{
	SimulatorProcess sim;
	if (!sim.Start(root.Path(), arguments)) {
		fprintf(stderr, "wwsim: %s\n", sim.Error().c_str());
		return false;
	}
	Bench bench;
	if (!bench.Connect(sim.Path())) {
		fprintf(stderr, "connect failed\n");
		return false;
	}
	*get = bench.Run(kVizCmdGet, [&] { return bench.Engine().Get("paced.bin"); });
	const std::string upload = host.File("paced.bin");
	*put = bench.Run(kVizCmdPut, [&] { return bench.Engine().Put(upload.c_str()); });

	SimulatorProcess bareSim;
	if (!bareSim.Start(root.Path(), arguments)) {
		fprintf(stderr, "wwsim: %s\n", bareSim.Error().c_str());
		return false;
	}
	BareClient client(bareSim.Path());
	double whole = 0;
	double exchange = 0;
	if (client.Get("paced.bin", data.size(), &whole, &exchange))
		bare->get = client.BlockRate();
	if (client.Put(data, &whole, &exchange))
		bare->put = client.BlockRate();
	return true;
}

} // namespace

int
main(int argc, char** argv)
{
	size_t pacedSize = 64 * 1024;
	bool unpacedOnly = false;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--paced-size") == 0 && i + 1 < argc)
			pacedSize = strtoul(argv[++i], nullptr, 10);
		else if (strcmp(argv[i], "--unpaced-only") == 0)
			unpacedOnly = true;
	}
	constexpr size_t kSize = 1024 * 1024;

	TempDir root("kv-bench-root");
	TempDir host("kv-bench-host");
	const std::string big = RandomData(kSize, 1);
	const std::string paced = RandomData(pacedSize, 2);
	constexpr size_t kOddSize = 1536 * 1024;
	const std::string odd = RandomData(kOddSize, 3);
	if (!WriteFile(root.File("big.bin"), big) || !WriteFile(root.File("paced.bin"), paced)
		|| !WriteFile(root.File("odd.bin"), odd) || !WriteFile(host.File("big.bin"), big)
		|| !WriteFile(host.File("paced.bin"), paced)) {
		fprintf(stderr, "cannot write the test files\n");
		return 1;
	}

	printf("Machine: %s\n\n", Machine().c_str());

	// Unpaced, 1 MiB each way.
	Measure get;
	Measure put;
	Measure getOdd;
	{
		SimulatorProcess sim;
		if (!sim.Start(root.Path())) {
			fprintf(stderr, "wwsim: %s\n", sim.Error().c_str());
			return 1;
		}
		Bench bench;
		if (!bench.Connect(sim.Path())) {
			fprintf(stderr, "connect failed\n");
			return 1;
		}
		get = bench.Run(kVizCmdGet, [&] { return bench.Engine().Get("big.bin"); });
		const std::string upload = host.File("big.bin");
		put = bench.Run(kVizCmdPut, [&] { return bench.Engine().Put(upload.c_str()); });
		getOdd = bench.Run(kVizCmdGet, [&] { return bench.Engine().Get("odd.bin"); });
	}
	double bareGet = -1;
	double bareGetExchange = -1;
	double barePut = -1;
	double barePutExchange = -1;
	{
		SimulatorProcess sim;
		if (!sim.Start(root.Path())) {
			fprintf(stderr, "wwsim: %s\n", sim.Error().c_str());
			return 1;
		}
		BareClient bare(sim.Path());
		if (!bare.Get("big.bin", kSize, &bareGet, &bareGetExchange)
			|| !bare.Put(big, &barePut, &barePutExchange)) {
			fprintf(stderr, "the bare client failed\n");
		}
	}
	const double lrzsz = LrzszSeconds(host.Path(), "big.bin", kSize);

	printf("| 1 MiB, no pacing | whole request s | KiB/s | to the end of the exchange s | "
		   "KiB/s | status |\n|---|---|---|---|---|---|\n");
	printf("| engine download (wwsim) | %.3f | %.0f | %.3f | %.0f | %s, %zd bytes |\n", get.seconds,
		kSize / 1024.0 / get.seconds, get.exchangeSeconds, kSize / 1024.0 / get.exchangeSeconds,
		Name(get.error), get.size);
	printf("| engine upload (wwsim) | %.3f | %.0f | %.3f | %.0f | %s |\n", put.seconds,
		kSize / 1024.0 / put.seconds, put.exchangeSeconds, kSize / 1024.0 / put.exchangeSeconds,
		Name(put.error));
	printf("| bare client download (wwsim) | %.3f | %.0f | %.3f | %.0f | reference |\n", bareGet,
		kSize / 1024.0 / bareGet, bareGetExchange, kSize / 1024.0 / bareGetExchange);
	printf("| bare client upload (wwsim) | %.3f | %.0f | %.3f | %.0f | reference |\n", barePut,
		kSize / 1024.0 / barePut, barePutExchange, kSize / 1024.0 / barePutExchange);
	printf("| lrzsz sx -> rx (pty + socat) | %.3f | %.0f | | | %s |\n\n", lrzsz,
		kSize / 1024.0 / lrzsz, lrzsz > 0 ? "ok" : "FAILED");
	if (lrzsz > 0) {
		printf("Throughput ratio engine / lrzsz, whole request: download %.2f, upload %.2f; "
			   "to the end of the exchange: download %.2f, upload %.2f\n\n",
			lrzsz / get.seconds, lrzsz / put.seconds, lrzsz / get.exchangeSeconds,
			lrzsz / put.exchangeSeconds);
		printf("Bare client / lrzsz, to the end of the exchange: download %.2f, upload %.2f\n\n",
			lrzsz / bareGetExchange, lrzsz / barePutExchange);
	}
	printf("CPU time of the process during the request, user + system: download %.1f + %.1f ms, "
		   "upload %.1f + %.1f ms\n\n",
		1000 * get.userSeconds, 1000 * get.systemSeconds, 1000 * put.userSeconds,
		1000 * put.systemSeconds);
	printf("| memory above the start of the request | heap peak (malloc'd) | resident peak |\n"
		   "|---|---|---|\n");
	const struct {
		const char* name;
		const Measure& m;
		size_t size;
	} memory[] = {
		{"download 1 MiB", get, kSize},
		{"download 1.5 MiB", getOdd, kOddSize},
		{"upload 1 MiB", put, kSize},
	};
	for (const auto& row : memory) {
		printf("| %s (%s) | %.1f KiB (%.2f x the file) | %.1f KiB (%.2f x the file) |\n", row.name,
			Name(row.m.error), row.m.heapPeak / 1024.0, row.m.heapPeak / double(row.size),
			row.m.residentPeak / 1024.0, row.m.residentPeak / double(row.size));
	}
	printf("\n");

	if (unpacedOnly)
		return 0;

	// Paced at 38400 bps, then with a 16 ms turnaround before each of the device's answers.
	const double limit = 38400.0 / 10 * 128 / 133;
	constexpr int kTurnaroundMs = 16;
	Measure pacedGet;
	Measure pacedPut;
	Measure turnGet;
	Measure turnPut;
	BareRates pacedBare;
	BareRates turnBare;
	if (!PacedRun(root, host, {"--baud", "38400"}, &pacedGet, &pacedPut, &pacedBare, paced)
		|| !PacedRun(root, host, {"--baud", "38400", "--turnaround", std::to_string(kTurnaroundMs)},
			&turnGet, &turnPut, &turnBare, paced)) {
		return 1;
	}
	printf("| %zu KiB at 38400 bps | whole request s | bytes/s | %% of %.0f | block phase "
		   "bytes/s | %% of %.0f | status |\n|---|---|---|---|---|---|---|\n",
		pacedSize / 1024, limit, limit);
	for (const auto& [name, m] : {std::pair{"download", pacedGet}, {"upload", pacedPut},
			 {"download, 16 ms turnaround", turnGet}, {"upload, 16 ms turnaround", turnPut}}) {
		const double rate = pacedSize / m.seconds;
		printf("| %s | %.2f | %.0f | %.1f | %.0f | %.1f | %s |\n", name, m.seconds, rate,
			100 * rate / limit, m.blockRate, 100 * m.blockRate / limit, Name(m.error));
	}
	for (const auto& [name, rate] :
		{std::pair{"bare client download", pacedBare.get}, {"bare client upload", pacedBare.put},
			{"bare client download, 16 ms turnaround", turnBare.get},
			{"bare client upload, 16 ms turnaround", turnBare.put}}) {
		printf("| %s | | | | %.0f | %.1f | reference |\n", name, rate, 100 * rate / limit);
	}
	// The end of a paced upload against a device that answers every EOT and against one that,
	// like the standard receivers, answers only the first (its reply follows at once).
	printf("\n| %zu KiB upload at 38400 bps | whole request s | bytes/s | %% of %.0f | "
		   "status |\n|---|---|---|---|---|\n",
		pacedSize / 1024, limit);
	for (const char* which : {"every", "first"}) {
		SimulatorProcess sim;
		Bench bench;
		if (!sim.Start(root.Path(), {"--baud", "38400", "--answer-eot", which})
			|| !bench.Connect(sim.Path())) {
			fprintf(stderr, "wwsim or connect failed\n");
			return 1;
		}
		const std::string upload = host.File("paced.bin");
		const Measure m = bench.Run(kVizCmdPut, [&] { return bench.Engine().Put(upload.c_str()); });
		const double rate = pacedSize / m.seconds;
		printf("| device answers %s EOT | %.2f | %.0f | %.1f | %s |\n",
			strcmp(which, "every") == 0 ? "every" : "the first", m.seconds, rate,
			100 * rate / limit, Name(m.error));
	}

	// One block and its answer take 133 bytes of line time; the turnaround adds to each.
	const double blockSeconds = 133 / 3840.0;
	const double expectedLoss = kTurnaroundMs / 1000.0 / (blockSeconds + kTurnaroundMs / 1000.0);
	printf("\nShare lost to the %d ms turnaround (block phase against the run without it): "
		   "download %.1f %%, upload %.1f %%; one turnaround per block predicts %.1f %% "
		   "(%.0f bytes/s).\n",
		kTurnaroundMs, 100 * (1 - turnGet.blockRate / pacedGet.blockRate),
		100 * (1 - turnPut.blockRate / pacedPut.blockRate), 100 * expectedLoss,
		limit * (1 - expectedLoss));
	return 0;
}
