// The load cases at full size, end to end against wwsim, with their time and memory.
//
// Memory is measured two ways, both for the whole process and relative to the start of each
// request: the peak of the bytes live in malloc (this executable puts malloc, calloc, realloc,
// the aligned allocators and free over the C library's own and counts each block's usable
// size), and the peak resident size (VmHWM, reset through /proc/self/clear_refs before each
// request). The receiver of the results reads the downloaded bytes in place in the message, so
// the figures are the engine's and the message delivery's, not a copy made by the benchmark.
//
// Each case runs --runs times (3 by default); the tables give the median and the range.

#include <Looper.h>
#include <Message.h>
#include <AppDefs.h>
#include <DataIO.h>
#include <SerialPortTesting.h>
#include <VizProtocol.h>
#include <VizProtocolDefs.h>

#include <SimulatorProcess.h>
#include <TempDir.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Counting allocator.
extern "C" {
// These are the C library's own entry points under their internal names. The wrappers below call
// them because calling malloc or free from inside malloc or free would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

// Both counters are constant-initialised, so they are valid even for allocations made before main,
// while other static objects are still being constructed.
std::atomic<long long> sLive{0};
std::atomic<long long> sPeak{0};

// Adds delta to the live total and raises the peak if needed. fetch_add returns the old total, so
// adding delta gives the total right after this change, whatever other threads do. With 100 live,
// a peak of 120 and a delta of 30, now is 130 and becomes the peak; a later delta of -30 leaves it
// at 130.
void
Count(long long delta)
{
	const long long now = sLive.fetch_add(delta, std::memory_order_relaxed) + delta;
	long long peak = sPeak.load(std::memory_order_relaxed);
	// A failed exchange reloads peak, so the loop also ends when another thread has meanwhile
	// stored a value at least as high.
	while (now > peak && !sPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
	}
}

// Counts a new block by its usable size, not the size asked for, because free() learns only the
// pointer and must subtract exactly what was added here.
void*
Counted(void* p)
{
	if (p != nullptr)
		Count(static_cast<long long>(malloc_usable_size(p)));
	return p;
}

} // namespace

extern "C" void*
malloc(size_t size)
{
	return Counted(__libc_malloc(size));
}

extern "C" void*
calloc(size_t count, size_t size)
{
	return Counted(__libc_calloc(count, size));
}

extern "C" void*
realloc(void* old, size_t size)
{
	// The old size has to be read first: after a successful realloc the old pointer may no longer
	// be looked at. A block growing from 24 to 40 usable bytes then counts as +16.
	const long long before = old != nullptr ? static_cast<long long>(malloc_usable_size(old)) : 0;
	void* p = __libc_realloc(old, size);
	// A null result has two meanings. With size 0 the old block was freed and its bytes come off
	// the total; otherwise the allocation failed, the old block is still live and nothing is
	// counted.
	if (p != nullptr)
		Count(static_cast<long long>(malloc_usable_size(p)) - before);
	else if (size == 0 && old != nullptr)
		Count(-before);
	return p;
}

extern "C" void
free(void* p)
{
	// The size must be asked for before the block is released.
	if (p != nullptr)
		Count(-static_cast<long long>(malloc_usable_size(p)));
	__libc_free(p);
}

extern "C" void*
memalign(size_t alignment, size_t size)
{
	return Counted(__libc_memalign(alignment, size));
}

extern "C" void*
aligned_alloc(size_t alignment, size_t size)
{
	return Counted(__libc_memalign(alignment, size));
}

extern "C" int
posix_memalign(void** out, size_t alignment, size_t size)
{
	// posix_memalign reports failure through its return value and leaves *out as it was, unlike
	// memalign, which returns null.
	void* p = Counted(__libc_memalign(alignment, size));
	if (p == nullptr)
		return ENOMEM;
	*out = p;
	return 0;
}

namespace {

using Clock = std::chrono::steady_clock;

// A 10 s serial time-out of 2 s: long replies never see a spurious one.
const double kTimeScale = 0.2;

// Peak resident size of this process in KiB, or -1 if the status file has no such line. atoll
// skips the blanks after the label and stops at the unit.
long long
ResidentPeakKiB()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.compare(0, 6, "VmHWM:") == 0)
			return atoll(line.c_str() + 6);
	}
	return -1;
}

long long
ResidentKiB()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.compare(0, 6, "VmRSS:") == 0)
			return atoll(line.c_str() + 6);
	}
	return -1;
}

void
ResetResidentPeak()
{
	// Writing 5 makes the kernel set VmHWM back to the current resident size. The temporary stream
	// is destroyed at the end of the statement, which flushes the write before the caller goes on.
	std::ofstream("/proc/self/clear_refs") << "5";
}

// Repeatable test bytes. i * seed alone repeats every 256 bytes, so swapped stretches of that
// length would compare equal; i / 251 shifts the values as the data goes on. With seed 11, byte 0
// is 11, byte 1 is 22 and byte 251 is 2773 & 0xff = 213.
std::string
Pattern(size_t size, unsigned seed)
{
	std::string data(size, '\0');
	for (size_t i = 0; i < size; i++)
		data[i] = static_cast<char>((i * seed + i / 251 + seed) & 0xff);
	return data;
}

// Fills data up to a whole number of 128-byte blocks. For 250 bytes, 250 % 128 is 122, so 6 pad
// bytes make 256. The outer % 128 keeps an exact multiple from gaining a whole block of padding.
std::string
Padded(const std::string& data, char pad)
{
	std::string padded = data;
	padded.append((128 - data.size() % 128) % 128, pad);
	return padded;
}

// Counts the bytes written; keeps nothing.
class CountingSink : public BDataIO {
public:
	ssize_t Write(const void*, size_t size) override
	{
		fBytes += size;
		return static_cast<ssize_t>(size);
	}
	// Atomic, so that main can read the count while another thread is writing.
	std::atomic<size_t> fBytes{0};
};

// Receives results without copying their data: a download is compared in place.
class Receiver : public BLooper {
public:
	Receiver() : BLooper("bench results") {}

	// Runs in the looper's thread while main sleeps in WaitFinals. A result with B_WOULD_BLOCK is
	// an intermediate one, such as a single entry of a listing; a result with another code ends
	// its request and counts as final.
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
		std::lock_guard<std::mutex> hold(fMutex);
		fResults++;
		if (cmd == kVizCmdList && error == B_WOULD_BLOCK)
			fEntries++;
		if (cmd == kVizCmdGet && error == B_OK) {
			// FindData hands out a pointer into the message, valid only while the message lives,
			// so the comparison is done here. The sizes are compared before memcmp, which
			// therefore never reads past either buffer. Without an expected string fDataOk becomes
			// false.
			const void* data = nullptr;
			ssize_t size = 0;
			fDataOk = message->FindData(kVizFieldData, kVizDataType, &data, &size) == B_OK
				&& fExpected != nullptr && size_t(size) == fExpected->size()
				&& memcmp(data, fExpected->data(), size) == 0;
		}
		if (error != B_WOULD_BLOCK) {
			fFinals++;
			fLast = error;
			fLastCmd = cmd;
		}
		fChanged.notify_all();
	}

	// Call this before queuing a request, or its results may be counted and then wiped. The
	// expected string is kept by pointer and must outlive the request. fLast and fLastCmd keep
	// their old values, so they mean something only once a new final result has arrived.
	void Reset(const std::string* expected = nullptr)
	{
		std::lock_guard<std::mutex> hold(fMutex);
		fResults = fEntries = fFinals = 0;
		fDataOk = false;
		fExpected = expected;
	}

	// Waits until count final results arrived (at most timeout).
	bool WaitFinals(size_t count, std::chrono::seconds timeout)
	{
		std::unique_lock<std::mutex> hold(fMutex);
		// The predicate is tested before sleeping, so results that came in before this call are
		// not missed.
		return fChanged.wait_for(hold, timeout, [&] { return fFinals >= count; });
	}

	std::mutex fMutex;
	std::condition_variable fChanged;
	size_t fResults = 0;
	size_t fEntries = 0;
	size_t fFinals = 0;
	int32 fLast = 0;
	int8 fLastCmd = -1;
	bool fDataOk = false;
	const std::string* fExpected = nullptr;
};

// What one run of one case gave. The two memory figures have different units, bytes and KiB, and
// the report converts each to MiB.
struct Sample {
	double seconds = 0;
	long long heapPeak = 0;		// bytes over the start of the request
	long long residentPeak = 0; // KiB over the resident size at the start
	bool ok = false;
	std::string note;
};

// One engine with its log sink and its result receiver, built anew for each run.
struct Rig {
	Rig()
	{
		receiver = new Receiver;
		receiver->Run();
		engine = new VizProtocol(&sink, new BMessage(kVizResult), nullptr, receiver);
	}
	~Rig()
	{
		// The engine goes first, while the receiver it reports to and the sink still exist; sink
		// is a member and is destroyed only after this body. The looper is asked to quit instead
		// of being deleted, because a running BLooper deletes itself when it quits.
		delete engine;
		receiver->PostMessage(B_QUIT_REQUESTED);
	}
	CountingSink sink;
	Receiver* receiver;
	VizProtocol* engine;
};

// Runs queue() and waits for finals final results, measuring time and memory.
Sample
Measure(Rig& rig, size_t finals, const std::function<void()>& queue,
	const std::string* expected = nullptr)
{
	// The order matters: counters are cleared and both baselines taken before queue() runs, so
	// that everything the request allocates falls inside the measurement.
	Sample s;
	rig.receiver->Reset(expected);
	ResetResidentPeak();
	const long long residentStart = ResidentKiB();
	const long long heapStart = sLive.load();
	// Starting the peak at the current total means it can only rise from there, so heapPeak is
	// never negative.
	sPeak.store(heapStart);
	const auto start = Clock::now();
	queue();
	// Too few final results within ten minutes make the sample fail, but its time and memory are
	// still recorded.
	s.ok = rig.receiver->WaitFinals(finals, std::chrono::seconds(600));
	s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
	s.heapPeak = sPeak.load() - heapStart;
	s.residentPeak = ResidentPeakKiB() - residentStart;
	return s;
}

// Connects and waits for the one final result. True only if it arrived within 30 s and was B_OK.
bool
Connect(Rig& rig, const std::string& port)
{
	rig.receiver->Reset();
	rig.engine->Connect(port.c_str());
	return rig.receiver->WaitFinals(1, std::chrono::seconds(30)) && rig.receiver->fLast == B_OK;
}

bool
ChDir(Rig& rig, const char* path)
{
	rig.receiver->Reset();
	rig.engine->ChDir(path);
	return rig.receiver->WaitFinals(1, std::chrono::seconds(30)) && rig.receiver->fLast == B_OK;
}

// Takes a copy, so the caller's order is untouched by the sort. The vector must not be empty. For
// an even count this is the upper of the two middle values: of 1, 2, 3, 4 it gives 3.
template <typename T>
T
Median(std::vector<T> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

std::string
Format(const char* format, double value)
{
	char text[64];
	snprintf(text, sizeof(text), format, value);
	return text;
}

// Median with the extremes, as in "2.10 (1.95 to 2.40)". The values must not be empty.
std::string
Range(const std::vector<double>& values, const char* format)
{
	const auto [low, high] = std::minmax_element(values.begin(), values.end());
	return Format(format, Median(values)) + " (" + Format(format, *low) + " to "
		+ Format(format, *high) + ")";
}

// One line of the report table, with a sample added by each run.
struct Row {
	std::string name;
	std::vector<Sample> samples;
	double size = 0; // bytes the memory figures are compared with (0: none)
	std::string check;
};

std::string
Machine()
{
	std::string cpu = "unknown CPU";
	std::ifstream info("/proc/cpuinfo");
	std::string line;
	while (std::getline(info, line)) {
		if (line.compare(0, 10, "model name") == 0) {
			// Skips the colon and the blank after it. The first processor's name is enough, so the
			// loop stops here.
			cpu = line.substr(line.find(':') + 2);
			break;
		}
	}
	utsname name;
	uname(&name);
	char text[512];
	snprintf(text, sizeof(text), "%s, %u CPUs, Linux %s", cpu.c_str(),
		std::thread::hardware_concurrency(), name.release);
	return text;
}

} // namespace

int
main(int argc, char** argv)
{
	int runs = 3;
	const char* writeTo = nullptr;
	// At least one run is forced, so --runs 0 or a word gives 1 and Median always has a value. An
	// option without its value falls through to the usage message.
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
			runs = std::max(1, atoi(argv[++i]));
		else if (strcmp(argv[i], "--write") == 0 && i + 1 < argc)
			writeTo = argv[++i];
		else {
			fprintf(stderr, "usage: %s [--runs N] [--write FILE]\n", argv[0]);
			return 2;
		}
	}
	BPrivate::SetSerialTimeScale(kTimeScale);

	const int kEntries = 100000;
	const size_t kSize = 16 * 1024 * 1024;
	const int kRounds = 125; // eight requests each

	TempDir root("kv-bench-root");
	TempDir host("kv-bench-host");
	const std::string data = Pattern(kSize, 11);
	// The expected download is the file padded to whole blocks. 16 MiB is exactly 131072 blocks of
	// 128 bytes, so here nothing is added.
	const std::string sent = Padded(data, 0x1a);
	std::ofstream(root.File("big.fx"), std::ios::binary) << data;
	std::string image = Pattern(kSize, 13);
	image.replace(0, 4, "#!ws");
	// The name and its zero bytes are 5 + 11 = 16 characters, the length replaced, so the image
	// keeps its size.
	image.replace(0x40, 16, std::string("up.fx") + std::string(11, '\0'));
	std::ofstream(host.File("up.fx"), std::ios::binary) << image;
	root.MakeDirectory("games");
	root.WriteFile("games/b.fx", Pattern(200, 5));
	root.MakeDirectory("drop");
	host.WriteFile("small.fx", Pattern(250, 3).replace(0, 4, "#!ws"));

	const auto madeStart = Clock::now();
	const std::string many = root.File("many");
	mkdir(many.c_str(), 0755);
	char name[32];
	for (int i = 0; i < kEntries; i++) {
		snprintf(name, sizeof(name), "/e%06d", i);
		// Each descriptor is closed at once; keeping 100,000 open would run into the process
		// limit.
		close(open((many + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
	}
	const double madeSeconds = std::chrono::duration<double>(Clock::now() - madeStart).count();
	fprintf(stderr, "made %d entries in %.1f s\n", kEntries, madeSeconds);

	Row listing{"listing of 100,000 entries", {}, 0, ""};
	Row download{"download 16 MiB", {}, double(kSize), ""};
	Row upload{"upload 16 MiB", {}, double(kSize), ""};
	Row queued{"1,000 queued requests", {}, 0, ""};
	size_t replyBytes = 0;

	for (int run = 0; run < runs; run++) {
		// Each run gets a fresh simulator. Rig is declared after it and so destroyed before it,
		// which means the engine is gone before its peer.
		SimulatorProcess sim;
		if (!sim.Start(root.Path(), {"--eot-linger", "20"})) {
			fprintf(stderr, "wwsim: %s\n", sim.Error().c_str());
			return 1;
		}
		Rig rig;
		if (!Connect(rig, sim.Path())) {
			fprintf(stderr, "no connect\n");
			return 1;
		}

		// Listing.
		ChDir(rig, "many");
		// The growth of the log during the listing is taken as the size of the reply. The report
		// uses the figure of the last run.
		const size_t logBefore = rig.sink.fBytes;
		Sample s = Measure(rig, 1, [&] { rig.engine->List(); });
		replyBytes = rig.sink.fBytes - logBefore;
		s.ok = s.ok && rig.receiver->fLast == B_OK && rig.receiver->fEntries == size_t(kEntries);
		s.note = std::to_string(rig.receiver->fEntries) + " entries";
		listing.samples.push_back(s);
		// The download below names its file relative to the current directory, so the listing's
		// directory must be left first.
		ChDir(rig, "/");
		fprintf(stderr, "listing %.2f s %s\n", s.seconds, s.ok ? "ok" : "FAILED");

		// Download.
		s = Measure(
			rig, 1, [&] { rig.engine->Get("big.fx"); }, &sent);
		s.ok = s.ok && rig.receiver->fLast == B_OK && rig.receiver->fDataOk;
		download.samples.push_back(s);
		fprintf(stderr, "download %.2f s %s\n", s.seconds, s.ok ? "ok" : "FAILED");

		// Upload.
		unlink(root.File("up.fx").c_str());
		// The copy stored by the previous run has just been removed, so a match below can come
		// only from this upload.
		s = Measure(rig, 1, [&] { rig.engine->Put(host.File("up.fx").c_str()); });
		std::string stored;
		root.ReadFile("up.fx", &stored);
		s.ok = s.ok && rig.receiver->fLast == B_OK && stored == Padded(image, 0x00);
		upload.samples.push_back(s);
		fprintf(stderr, "upload %.2f s %s\n", s.seconds, s.ok ? "ok" : "FAILED");

		// A thousand requests queued at once.
		const std::string small = host.File("small.fx");
		// Every round steps into games and drop and back out of each, so it ends where it began
		// and the relative names hold for all 125 rounds. The uploads land in drop, leaving the
		// directory listed at the start of a round unchanged.
		s = Measure(rig, size_t(kRounds) * 8, [&] {
			for (int round = 0; round < kRounds; round++) {
				rig.engine->List();
				rig.engine->ChDir("games");
				rig.engine->List();
				rig.engine->Get("b.fx");
				rig.engine->ChDir("..");
				rig.engine->ChDir("drop");
				rig.engine->Put(small.c_str());
				rig.engine->ChDir("..");
			}
		});
		// WaitFinals is satisfied by 1,000 results or more; the equality also rejects a surplus
		// seen by now.
		s.ok = s.ok && rig.receiver->fFinals == size_t(kRounds) * 8;
		queued.samples.push_back(s);
		fprintf(stderr, "queue %.2f s %s\n", s.seconds, s.ok ? "ok" : "FAILED");
	}

	// The report.
	std::ostringstream out;
	time_t now = time(nullptr);
	char date[32];
	strftime(date, sizeof(date), "%Y-%m-%d", gmtime(&now));
	out << "# Reliability under load: time and memory\n\n"
		<< "Measured with `bench/reliability/reliability_bench` (build target `reliability_bench`,\n"
		<< "RelWithDebInfo), run by hand on " << date << " on " << Machine() << "; runs: " << runs
		<< ",\nwhile other builds and test suites ran on the same machine. One wwsim over a "
		<< "pseudo-terminal,\nno line pacing. Figures are medians with the range over the runs in "
		<< "brackets.\n\n"
		<< "Memory is for the whole process, relative to the start of the request: *heap* is the "
		<< "peak of the\nbytes live in malloc (counted by the benchmark's own allocator wrapper), "
		<< "*resident* the peak\nresident size (VmHWM, reset before the request). The receiver "
		<< "reads a download's bytes in\nplace in the result message, so no copy of the "
		<< "benchmark's own is counted. The resident figure counts pages touched, freed blocks "
		<< "that the\nallocator had not yet returned to the system included; the heap figure "
		<< "is what was live at\nonce. The design bounds: a download holds the file at most "
		<< "twice (the accumulator, then the\nresult message), an upload reads the host file "
		<< "block by block.\n\n"
		<< "| request | seconds | heap peak | resident peak | checked |\n"
		<< "|---|---|---|---|---|\n";
	for (Row* row : {&listing, &download, &upload, &queued}) {
		std::vector<double> seconds, heap, resident;
		bool ok = true;
		for (const Sample& s : row->samples) {
			seconds.push_back(s.seconds);
			// Bytes become MiB here, and KiB become MiB on the next line, so both columns share a
			// unit.
			heap.push_back(double(s.heapPeak) / 1048576.0);
			resident.push_back(double(s.residentPeak) / 1024.0);
			ok = ok && s.ok;
		}
		std::string heapText = Range(heap, "%.1f") + " MiB";
		std::string residentText = Range(resident, "%.1f") + " MiB";
		if (row->size > 0) {
			// The median is turned back into bytes before the division: 24 MiB for the 16 MiB file
			// prints as 1.50.
			heapText += ", " + Format("%.2f", Median(heap) * 1048576.0 / row->size) + " x the file";
			residentText += ", " + Format("%.2f", Median(resident) * 1048576.0 / row->size)
				+ " x the file";
		}
		// Rows are told apart by address, which is why the loop goes over pointers and not copies.
		// One failed run marks the whole row as failed.
		const char* check = row == &listing ? "every entry delivered, B_OK"
			: row == &download				? "bytes equal, B_OK"
			: row == &upload				? "stored bytes equal, B_OK"
											: "1,000 final results, in order of queuing";
		out << "| " << row->name << " | " << Range(seconds, "%.2f") << " | " << heapText << " | "
			<< residentText << " | " << (ok ? check : "**FAILED**") << " |\n";
	}
	auto medianHeap = [](const Row& row) {
		std::vector<double> heap;
		for (const Sample& s : row.samples)
			heap.push_back(double(s.heapPeak));
		return Median(heap);
	};
	// Ratios of bytes to bytes. The limit of 2.01 below leaves about 164 KiB, a hundredth of 16
	// MiB, for allocations other than the two copies of the file; the upload as a whole must stay
	// under that same hundredth.
	const double downloadTimes = medianHeap(download) / double(kSize);
	const double uploadTimes = medianHeap(upload) / double(kSize);
	out << "\nAgainst the design: the download's heap peak is " << Format("%.2f", downloadTimes)
		<< " x the file (bound: 2, the accumulator and then the result message; "
		<< (downloadTimes <= 2.01 ? "met" : "**exceeded**") << "); the upload's is "
		<< Format("%.3f", uploadTimes) << " x the file ("
		<< (uploadTimes < 0.01 ? "block by block: met" : "**more than block by block**")
		<< "). The listing's heap peak is "
		<< Format("%.2f", medianHeap(listing) / double(replyBytes))
		<< " x its reply, which the accumulator holds whole until the end.\n";
	out << "\nThe listing's reply was " << replyBytes << " bytes ("
		<< Format("%.1f", double(replyBytes) / 1048576.0) << " MiB) as logged. Making the "
		<< kEntries << " empty files of the listing took " << Format("%.1f", madeSeconds)
		<< " s. The test suite "
		<< "(tests/reliability, LoadTest) runs the same cases smaller, for correctness only: "
		<< "20,000\nentries, 2 MiB each way, and the same 1,000 requests.\n";
	const std::string report = out.str();
	// Progress lines go to stderr, so redirected standard output holds just the report.
	fputs(report.c_str(), stdout);
	if (writeTo != nullptr) {
		std::ofstream file(writeTo, std::ios::trunc);
		file << report;
		// Writing to a stream that failed to open does nothing and leaves it failed, so this one
		// test covers the open as well.
		if (!file) {
			fprintf(stderr, "cannot write %s\n", writeTo);
			return 1;
		}
	}
	return 0;
}
