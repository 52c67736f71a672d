#include "EngineHarness.h"

#include "FuzzChunks.h"

#include <Looper.h>
#include <Message.h>
#include <OS.h>
#include <VizProtocolDefs.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr char kRunField[] = "fuzz:run";
constexpr uint32 kSyncMessage = 'fSyn';
constexpr std::chrono::seconds kHardLimit{20};

// Results by session, so that no result of one input (the engine's destructor reports a
// disconnect) can mix with the next input's.
class ResultLooper : public BLooper {
public:
	ResultLooper() : BLooper("fuzz results") {}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kSyncMessage) {
			// Handed to the waiting thread, which deletes it: the looper frees nothing of
			// this input after the wait is over.
			std::lock_guard<std::mutex> hold(fMutex);
			fSyncMessage.reset(DetachCurrentMessage());
			fSyncs++;
			fChanged.notify_all();
			return;
		}
		int32 run = -1;
		if (message->FindInt32(kRunField, &run) != B_OK) {
			BLooper::MessageReceived(message);
			return;
		}
		EngineResult result;
		message->FindInt8(kVizFieldCmd, &result.cmd);
		if (result.cmd == kVizCmdProgress) {
			CheckProgress(run, message);
			return;
		}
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

	// Waits until every message posted before the call has been handled, then drops the
	// session's results: an input leaves nothing behind (libFuzzer looks for leaks whenever
	// an input allocated more than it freed, which is slow).
	void Forget(int32 run)
	{
		int32 target;
		{
			std::lock_guard<std::mutex> hold(fMutex);
			target = fSyncs + 1;
		}
		FUZZ_EXPECT(PostMessage(kSyncMessage) == B_OK);
		std::unique_lock<std::mutex> hold(fMutex);
		FUZZ_EXPECT(fChanged.wait_for(hold, kHardLimit, [&] { return fSyncs >= target; }));
		fSyncMessage.reset();
		fResults.erase(run);
		fProgressDone.erase(run);
	}

private:
	// Progress results are not outcomes: they are checked here and kept out of the list. The
	// bytes done never go back within a transfer and never pass a known total.
	void CheckProgress(int32 run, BMessage* message)
	{
		int8 transfer = -1;
		int64 done = -1;
		int64 total = -2;
		FUZZ_EXPECT(message->FindInt8(kVizFieldTransfer, &transfer) == B_OK);
		FUZZ_EXPECT(transfer == kVizCmdGet || transfer == kVizCmdPut);
		FUZZ_EXPECT(message->FindInt64(kVizFieldDone, &done) == B_OK && done >= 0);
		FUZZ_EXPECT(message->FindInt64(kVizFieldTotal, &total) == B_OK && total >= -1);
		FUZZ_EXPECT(total == -1 || done <= total);
		std::lock_guard<std::mutex> hold(fMutex);
		int64& last = fProgressDone[run];
		FUZZ_EXPECT(done >= last);
		last = done;
	}

	std::mutex fMutex;
	std::condition_variable fChanged;
	std::map<int32, std::vector<EngineResult>> fResults;
	std::map<int32, int64> fProgressDone;
	int32 fSyncs = 0;
	std::unique_ptr<BMessage> fSyncMessage;
};

// The threads of this process as the system counts them. A thread that ended without being
// waited for is detached by the Kernel Kit and still runs its thread-local destructors (the
// text converters' caches) after its result is out; it leaves this list only once it is gone.
size_t
CountThreads()
{
	size_t count = 0;
	DIR* tasks = opendir("/proc/self/task");
	FUZZ_EXPECT(tasks != nullptr);
	while (struct dirent* entry = readdir(tasks)) {
		if (entry->d_name[0] != '.')
			count++;
	}
	closedir(tasks);
	return count;
}

// Waits until no more threads run than before the session: the engine's worker has ended, so
// nothing of this input is still being freed when libFuzzer looks for leaks, and a worker that
// never ends (spinning, or stuck in a wait) stops the fuzzer.
void
WaitForThreadsToEnd(size_t baseline)
{
	const auto deadline = std::chrono::steady_clock::now() + kHardLimit;
	while (CountThreads() > baseline) {
		if (std::chrono::steady_clock::now() >= deadline) {
			fprintf(stderr, "a thread of the engine did not end\n");
			abort();
		}
		std::this_thread::yield();
	}
}

// The Kernel Kit keeps the result of every thread that ended without being waited for, up to
// 1,024 of them, and every engine worker is such a thread. Until that store is full, each input
// ends with one allocation more than it freed, and libFuzzer then runs a whole leak check after
// it (milliseconds). Filling the store once, before the first input, keeps inputs balanced.
int32
EndAtOnce(void* data)
{
	static_cast<std::atomic<int32>*>(data)->fetch_add(1);
	return 0;
}

void
FillEndedThreadStore()
{
	constexpr int32 kThreads = 1100;
	const size_t before = CountThreads();
	std::atomic<int32> ended{0};
	int32 started = 0;
	for (int32 i = 0; i < kThreads; i++) {
		const thread_id thread = spawn_thread(EndAtOnce, "fuzz warm-up", B_NORMAL_PRIORITY, &ended);
		if (thread >= 0 && resume_thread(thread) == B_OK)
			started++;
	}
	// Every thread has run its function before the counter goes out of scope.
	const auto deadline = std::chrono::steady_clock::now() + kHardLimit;
	while (ended.load() < started && std::chrono::steady_clock::now() < deadline)
		std::this_thread::yield();
	FUZZ_EXPECT(ended.load() == started);
	WaitForThreadsToEnd(before);
}

ResultLooper*
Looper()
{
	static ResultLooper* looper = [] {
		FillEndedThreadStore();
		ResultLooper* created = new ResultLooper;
		created->Run();
		return created;
	}();
	return looper;
}

int32 sNextRun = 0;


} // namespace

EngineSession::EngineSession() : fRun(sNextRun++)
{
	Looper();
	fThreadsBefore = CountThreads();
	BMessage* templateMessage = new BMessage(kVizResult);
	templateMessage->AddInt32(kRunField, fRun);
	fEngine.reset(new VizProtocol(&fLog, templateMessage, Looper()));
}

EngineSession::~EngineSession()
{
	fEngine.reset();
	Looper()->Forget(fRun);
	WaitForThreadsToEnd(fThreadsBefore);
}

std::vector<EngineResult>
EngineSession::WaitForEnd(int8 cmd)
{
	return Looper()->WaitForEnd(fRun, cmd);
}
