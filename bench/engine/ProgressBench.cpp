// What progress results cost: 1 MiB downloads and uploads through wwsim without pacing, by one
// engine that sends progress results in one run (as for the window and a terminal's command
// line) and none in the next (SetProgressInterval(B_INFINITE_TIMEOUT)), in turn over the same
// simulator, so that drift of the machine falls on both alike.
//
// Run by hand: engine_progress_bench [RUNS]. Prints one line per direction: the medians, their
// ratio, and how many progress results a transfer brought.

#include <Looper.h>
#include <Message.h>
#include <SimulatorProcess.h>
#include <TempDir.h>
#include <VizProtocol.h>
#include <VizProtocolDefs.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

class NullSink : public BDataIO {
public:
	ssize_t Write(const void*, size_t size) override { return static_cast<ssize_t>(size); }
};

// Counts progress results and waits for the end of a request.
class Results : public BLooper {
public:
	Results() : BLooper("bench results") {}
	void MessageReceived(BMessage* message) override
	{
		int8 cmd = -1;
		int32 error = 0;
		if (message->FindInt8(kVizFieldCmd, &cmd) != B_OK)
			return;
		std::lock_guard<std::mutex> hold(fMutex);
		if (cmd == kVizCmdProgress) {
			fProgress++;
			return;
		}
		if (message->FindInt32(kVizFieldErrno, &error) != B_OK || error == B_WOULD_BLOCK)
			return;
		fEnds.push_back({cmd, error});
		fChanged.notify_all();
	}
	// The errno of the next end of a request of cmd; 1 after a minute.
	int32 Wait(int8 cmd)
	{
		std::unique_lock<std::mutex> hold(fMutex);
		auto found = [&] {
			return std::find_if(fEnds.begin(), fEnds.end(), [&](const std::pair<int8, int32>& e) {
				return e.first == cmd;
			}) != fEnds.end();
		};
		if (!fChanged.wait_for(hold, std::chrono::seconds(60), found))
			return 1;
		auto it = std::find_if(fEnds.begin(), fEnds.end(),
			[&](const std::pair<int8, int32>& e) { return e.first == cmd; });
		int32 error = it->second;
		fEnds.erase(it);
		return error;
	}
	int TakeProgress()
	{
		std::lock_guard<std::mutex> hold(fMutex);
		int count = fProgress;
		fProgress = 0;
		return count;
	}

private:
	std::mutex fMutex;
	std::condition_variable fChanged;
	std::vector<std::pair<int8, int32>> fEnds;
	int fProgress = 0;
};

double
NowMs()
{
	return std::chrono::duration<double, std::milli>(
		std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

double
Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values.empty() ? 0 : values[values.size() / 2];
}

struct Rig {
	SimulatorProcess sim;
	NullSink sink;
	Results* results = nullptr;
	std::unique_ptr<VizProtocol> engine;
};

bool
Start(Rig& rig, const TempDir& device)
{
	if (!rig.sim.Start(device.Path(), {"--eot-linger", "20"}))
		return false;
	rig.results = new Results;
	rig.results->Run();
	rig.engine.reset(new VizProtocol(&rig.sink, new BMessage(kVizResult), nullptr, rig.results));
	rig.engine->Connect(rig.sim.Path().c_str());
	if (rig.results->Wait(kVizCmdConnect) != B_OK)
		return false;
	// Listed, so the download's progress has its total as in the program.
	rig.engine->List();
	return rig.results->Wait(kVizCmdList) == B_OK;
}

} // namespace


int
main(int argc, char** argv)
{
	const int runs = argc >= 2 ? atoi(argv[1]) : 7;
	TempDir device("kv-bench-device");
	TempDir host("kv-bench-host");
	std::string big(1 << 20, '\0');
	for (size_t i = 0; i < big.size(); i++)
		big[i] = static_cast<char>((i * 131) >> 3);
	device.WriteFile("big", big);
	host.WriteFile("up.fx", big);

	Rig rig;
	if (!Start(rig, device)) {
		fprintf(stderr, "no simulator or no connect\n");
		return 1;
	}
	struct Direction {
		const char* name;
		int8 cmd;
	} const directions[] = {{"download", kVizCmdGet}, {"upload", kVizCmdPut}};
	for (const Direction& direction : directions) {
		std::vector<double> on;
		std::vector<double> off;
		int progress = 0;
		for (int run = 0; run < runs; run++) {
			for (bool withProgress : {true, false}) {
				rig.engine->SetProgressInterval(
					withProgress ? kVizProgressInterval : B_INFINITE_TIMEOUT);
				rig.results->TakeProgress();
				const double start = NowMs();
				if (direction.cmd == kVizCmdGet)
					rig.engine->Get("big");
				else
					rig.engine->Put(host.File("up.fx").c_str());
				if (rig.results->Wait(direction.cmd) != B_OK) {
					fprintf(stderr, "%s failed\n", direction.name);
					return 1;
				}
				(withProgress ? on : off).push_back(NowMs() - start);
				const int taken = rig.results->TakeProgress();
				if (withProgress)
					progress = taken;
				else if (taken != 0)
					fprintf(stderr, "progress results came while switched off\n");
			}
		}
		const double medianOn = Median(on);
		const double medianOff = Median(off);
		printf("1 MiB %s, unpaced: with progress %.1f ms, without %.1f ms (medians of %d), "
			   "ratio %.4f, %d progress results a transfer\n",
			direction.name, medianOn, medianOff, runs, medianOn / medianOff, progress);
	}
	rig.engine.reset();
	rig.results->PostMessage(B_QUIT_REQUESTED);
	return 0;
}
