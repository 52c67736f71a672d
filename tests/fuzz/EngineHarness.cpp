#include "EngineHarness.h"

#include <Looper.h>
#include <Message.h>
#include <VizProtocolDefs.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

constexpr char kRunField[] = "fuzz:run";
constexpr std::chrono::seconds kHardLimit{20};

// Results by session, so a late result of an engine already gone (its destructor reports a
// disconnect) never mixes with the next input's.
class ResultLooper : public BLooper {
public:
	ResultLooper() : BLooper("fuzz results") {}

	void MessageReceived(BMessage* message) override
	{
		int32 run = -1;
		if (message->FindInt32(kRunField, &run) != B_OK) {
			BLooper::MessageReceived(message);
			return;
		}
		EngineResult result;
		message->FindInt8(kVizFieldCmd, &result.cmd);
		message->FindInt32(kVizFieldErrno, &result.error);
		const char* name = nullptr;
		if (message->FindString(kVizFieldName, &name) == B_OK && name != nullptr) {
			result.hasName = true;
			result.name = name;
		}
		const void* data = nullptr;
		ssize_t size = 0;
		if (message->FindData(kVizFieldData, kVizDataType, &data, &size) == B_OK) {
			result.hasData = true;
			result.data.assign(static_cast<const char*>(data), size);
		}
		std::lock_guard<std::mutex> hold(fMutex);
		fResults[run].push_back(std::move(result));
		fChanged.notify_all();
	}

	std::vector<EngineResult> WaitForEnd(int32 run, int8 cmd)
	{
		std::unique_lock<std::mutex> hold(fMutex);
		const bool ended = fChanged.wait_for(hold, kHardLimit, [&] {
			for (const EngineResult& r : fResults[run]) {
				if (r.cmd == cmd && r.error != B_WOULD_BLOCK)
					return true;
			}
			return false;
		});
		if (!ended) {
			fprintf(stderr, "the engine gave no final result for cmd %d\n", cmd);
			abort();
		}
		return fResults[run];
	}

	void Forget(int32 run)
	{
		std::lock_guard<std::mutex> hold(fMutex);
		// Runs before the last two can no longer receive anything.
		fResults.erase(fResults.begin(), fResults.lower_bound(run - 1));
	}

private:
	std::mutex fMutex;
	std::condition_variable fChanged;
	std::map<int32, std::vector<EngineResult>> fResults;
};

ResultLooper* Looper()
{
	static ResultLooper* looper = [] {
		ResultLooper* created = new ResultLooper;
		created->Run();
		return created;
	}();
	return looper;
}

int32 sNextRun = 0;

} // namespace

EngineSession::EngineSession()
	:
	fRun(sNextRun++)
{
	BMessage* templateMessage = new BMessage(kVizResult);
	templateMessage->AddInt32(kRunField, fRun);
	fEngine.reset(new VizProtocol(&fLog, templateMessage, Looper()));
}

EngineSession::~EngineSession()
{
	fEngine.reset();
	Looper()->Forget(fRun);
}

std::vector<EngineResult> EngineSession::WaitForEnd(int8 cmd)
{
	return Looper()->WaitForEnd(fRun, cmd);
}
