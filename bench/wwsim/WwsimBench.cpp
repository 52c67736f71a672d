// wwsim_bench [MiB] [rounds]: a download and an upload of MiB mebibytes (default 4) through an
// unpaced wwsim, each `rounds` times (default 5), against the fixtures' plain XMODEM peer. Prints
// the time and rate of each round and the median. The simulator must never be what limits an
// engine benchmark: the goal is at least 1 MB/s each way.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SimulatorProcess.h"
#include "TempDir.h"
#include "TerminalClient.h"
#include "XmodemPeer.h"

namespace {

constexpr int kWaitMs = 10000;

double
Seconds(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}


std::string
Image(size_t size)
{
	std::string image(size, '\0');
	for (size_t i = 0; i < size; i++)
		image[i] = static_cast<char>(i * 31 + i / 977);
	image.replace(0, 4, "#!ws");
	image.replace(0x40, 16, std::string("bench\0\0\0\0\0\0\0\0\0\0\0", 16));
	return image;
}


void
Report(const char* what, size_t bytes, std::vector<double> seconds)
{
	for (double s : seconds)
		printf("  %s %zu bytes: %.3f s, %.2f MB/s\n", what, bytes, s, bytes / s / 1e6);
	std::sort(seconds.begin(), seconds.end());
	double median = seconds[seconds.size() / 2];
	printf("%s median: %.3f s, %.2f MB/s (%.2f MiB/s)\n", what, median, bytes / median / 1e6,
		bytes / median / 1048576.0);
}

} // namespace


int
main(int argc, char** argv)
{
	size_t mebibytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 4;
	int rounds = argc > 2 ? atoi(argv[2]) : 5;
	if (mebibytes == 0 || rounds <= 0) {
		fprintf(stderr, "usage: wwsim_bench [MiB] [rounds]\n");
		return 2;
	}
	const size_t size = mebibytes * 1048576;
	TempDir root("wwsim-bench");
	const std::string image = Image(size);
	if (!root.IsValid() || !root.MakeDirectory("ram0") || !root.WriteFile("ram0/file", image)) {
		fprintf(stderr, "cannot prepare the root\n");
		return 1;
	}
	SimulatorProcess simulator;
	TerminalClient line;
	if (!simulator.Start(root.Path(), {"--eot-linger", "1"}) || !line.Open(simulator.Path())) {
		fprintf(stderr, "cannot start wwsim: %s %s\n", simulator.Error().c_str(),
			line.Error().c_str());
		return 1;
	}

	std::vector<double> gets;
	std::vector<double> puts;
	for (int round = 0; round < rounds; round++) {
		line.Write("get /ram0/file\r\n");
		line.ReadUntil("\r\n", kWaitMs);
		line.ReadUntil("\r\n", kWaitMs);
		XmodemPeer receiver(line, kWaitMs);
		std::string data;
		auto start = std::chrono::steady_clock::now();
		if (!receiver.Receive(&data) || data != image) {
			fprintf(stderr, "download failed: %s\n", receiver.Error().c_str());
			return 1;
		}
		gets.push_back(Seconds(start));
		line.ReadUntil("> ", kWaitMs);

		line.Write("put /ram0\r\n");
		XmodemPeer sender(line, kWaitMs);
		start = std::chrono::steady_clock::now();
		// Timed up to the prompt: the file is stored by then.
		if (!sender.Send(image) || line.ReadUntil("> ", kWaitMs) != "> ") {
			fprintf(stderr, "upload failed: %s\n", sender.Error().c_str());
			return 1;
		}
		puts.push_back(Seconds(start));
		std::string stored;
		if (!root.ReadFile("ram0/bench", &stored) || stored != image) {
			fprintf(stderr, "upload stored wrongly\n");
			return 1;
		}
	}
	Report("get", size, gets);
	Report("put", size, puts);
	return 0;
}
