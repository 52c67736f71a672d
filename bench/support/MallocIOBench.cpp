// Throughput of BMallocIO fed one byte per Write, called through BDataIO as a stream's user
// would; and the cost of an uncontended BLocker Lock/Unlock pair. Prints the figures.
//
// Usage: support_bench [megabytes per run, default 64]

#include <DataIO.h>
#include <Locker.h>
#include <OS.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Returns MiB per second for one run. bytes must be at least 1, since the check afterwards looks
// at the last byte.
double
MallocIORun(size_t bytes)
{
	BMallocIO io;
	BDataIO* stream = &io;
	bigtime_t start = system_time();
	for (size_t i = 0; i < bytes; i++) {
		char c = static_cast<char>(i);
		if (stream->Write(&c, 1) != 1) {
			std::fprintf(stderr, "Write failed at %zu\n", i);
			std::exit(1);
		}
	}
	bigtime_t elapsed = system_time() - start;
	// Length and last byte are checked outside the timed part. For 64 MiB the last index is
	// 67108863, whose low byte is 0xff.
	if (io.BufferLength() != bytes
		|| static_cast<const char*>(io.Buffer())[bytes - 1] != static_cast<char>(bytes - 1)) {
		std::fprintf(stderr, "wrong contents\n");
		std::exit(1);
	}
	// system_time() counts microseconds: 64 MiB in 500000 of them is 128 MiB/s.
	return double(bytes) / (1024.0 * 1024.0) / (double(elapsed) / 1e6);
}

// Returns nanoseconds per pair. 200000 microseconds for 10 million pairs give 20.
double
LockerRun(int pairs)
{
	BLocker locker;
	bigtime_t start = system_time();
	for (int i = 0; i < pairs; i++) {
		locker.Lock();
		locker.Unlock();
	}
	bigtime_t elapsed = system_time() - start;
	return double(elapsed) * 1000.0 / pairs;
}

} // namespace

int
main(int argc, char** argv)
{
	// strtoul returns 0 for text that is no number, which then also selects 64.
	size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
	if (megabytes == 0)
		megabytes = 64;
	// An odd count, so index kRuns / 2 of the sorted figures is the true median.
	constexpr int kRuns = 5;

	std::vector<double> rates;
	for (int run = 0; run < kRuns; run++)
		rates.push_back(MallocIORun(megabytes * 1024 * 1024));
	std::sort(rates.begin(), rates.end());
	std::printf("BMallocIO, 1 byte per Write, %zu MiB x %d runs: median %.1f MiB/s "
				"(min %.1f, max %.1f); target >= 50 MB/s\n",
		megabytes, kRuns, rates[kRuns / 2], rates.front(), rates.back());

	std::vector<double> costs;
	for (int run = 0; run < kRuns; run++)
		costs.push_back(LockerRun(10000000));
	std::sort(costs.begin(), costs.end());
	std::printf("BLocker Lock+Unlock, uncontended, 10M pairs x %d runs: median %.1f ns per pair "
				"(min %.1f, max %.1f)\n",
		kRuns, costs[kRuns / 2], costs.front(), costs.back());
	return 0;
}
