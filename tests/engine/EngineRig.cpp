/*
 * Lets a test use the engine as if its requests were synchronous. The engine's result messages go
 * to a looper, whose thread unpacks them into plain records under fMutex and signals fChanged. The
 * test thread waits there for a number of results, a request's end or a sync mark, and then takes
 * copies. The stored results are cleared before a request is queued, so that an older end cannot
 * satisfy the new wait.
 */
#include "EngineRig.h"

#include <AppDefs.h>
#include <SerialPort.h>
#include <SerialPortTesting.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

std::string
Describe(const std::vector<Result>& results)
{
	std::string text;
	char line[160];
	for (const Result& r : results) {
		snprintf(line, sizeof(line), "{cmd %d errno %s (%d)%s%s%s data %zu} ", r.cmd,
			status_name(r.error) ? status_name(r.error) : "?", r.error, r.hasName ? " fname " : "",
			r.hasName ? r.name.c_str() : "", r.hasData ? "" : " (no data)", r.data.size());
		text += line;
	}
	return text;
}

ResultLooper::ResultLooper() : BLooper("engine results")
{
}

namespace {
constexpr uint32 kSyncMessage = 'Sync';
}

void
ResultLooper::MessageReceived(BMessage* message)
{
	// Messages are handled in the order they were posted, so once this mark is counted, what was
	// posted before it has been stored.
	if (message->what == kSyncMessage) {
		std::lock_guard<std::mutex> hold(fMutex);
		fSyncs++;
		fChanged.notify_all();
		return;
	}
	if (message->what != kVizResult) {
		BLooper::MessageReceived(message);
		return;
	}
	Result result;
	// The facts a failure carries for the program's readers are counted apart, so that the
	// suites' counts of the result's own fields stand as they are.
	result.fields = message->CountNames(B_ANY_TYPE);
	type_code type = 0;
	// CountNames() counts names, not values, so several ports add one. A result with cmd, errno
	// and the started flag has 3 names and is left with 2.
	for (const char* fact : {kVizFieldDeviceLine, kVizFieldDeviceStarted, kVizFieldPortAnswered}) {
		if (message->GetInfo(fact, &type) == B_OK)
			result.fields--;
	}
	message->FindInt8(kVizFieldCmd, &result.cmd);
	if (result.cmd == kVizCmdProgress) {
		Progress progress;
		progress.fields = result.fields;
		progress.arrived = system_time();
		message->FindInt8(kVizFieldTransfer, &progress.transfer);
		const char* name = NULL;
		if (message->FindString(kVizFieldName, &name) == B_OK)
			progress.name = name;
		message->FindInt64(kVizFieldDone, &progress.done);
		message->FindInt64(kVizFieldTotal, &progress.total);
		// Progress is kept apart from fResults, so it neither counts in WaitForCount() nor ends a
		// WaitForEnd().
		std::lock_guard<std::mutex> hold(fMutex);
		fProgress.push_back(std::move(progress));
		fChanged.notify_all();
		return;
	}
	message->FindInt32(kVizFieldErrno, &result.error);
	const char* name = NULL;
	if (message->FindString(kVizFieldName, &name) == B_OK) {
		result.hasName = true;
		result.name = name;
	}
	result.hasSize = message->FindInt64(kVizFieldSize, &result.size) == B_OK;
	const char* time = NULL;
	if (message->FindString(kVizFieldTime, &time) == B_OK) {
		result.hasTime = true;
		result.time = time;
	}
	const char* reply = NULL;
	if (message->FindString(kVizFieldReply, &reply) == B_OK) {
		result.hasReply = true;
		result.reply = reply;
	}
	int32 count = 0;
	// FindData() needs the type the field was stored with, which GetInfo() supplies. Passing the
	// size to assign() keeps zero bytes in the data.
	if (message->GetInfo(kVizFieldData, &type, &count) == B_OK) {
		const void* data = NULL;
		ssize_t size = 0;
		if (message->FindData(kVizFieldData, type, &data, &size) == B_OK) {
			result.hasData = true;
			result.dataType = type;
			result.data.assign(static_cast<const char*>(data), size);
		}
	}
	const char* port = NULL;
	for (int32 i = 0; message->FindString(kVizFieldPort, i, &port) == B_OK; i++) {
		int32 opened = 1;
		message->FindInt32(kVizFieldPortStatus, i, &opened);
		result.ports.emplace_back(port, opened);
	}
	std::lock_guard<std::mutex> hold(fMutex);
	fResults.push_back(std::move(result));
	fChanged.notify_all();
}

// Results already stored count too, and so do a listing's B_WOULD_BLOCK entries: two files and the
// end make 3.
bool
ResultLooper::WaitForCount(size_t count, std::chrono::milliseconds timeout)
{
	std::unique_lock<std::mutex> hold(fMutex);
	return fChanged.wait_for(hold, timeout, [&] { return fResults.size() >= count; });
}

bool
ResultLooper::WaitForEnd(int8 cmd, std::chrono::milliseconds timeout)
{
	std::unique_lock<std::mutex> hold(fMutex);
	return fChanged.wait_for(hold, timeout, [&] {
		for (const Result& r : fResults) {
			if (r.cmd == cmd && r.error != B_WOULD_BLOCK)
				return true;
		}
		return false;
	});
}

std::vector<Result>
ResultLooper::Results()
{
	std::lock_guard<std::mutex> hold(fMutex);
	return fResults;
}

std::vector<Progress>
ResultLooper::ProgressResults()
{
	std::lock_guard<std::mutex> hold(fMutex);
	return fProgress;
}

bool
ResultLooper::Sync(std::chrono::milliseconds timeout)
{
	int32 target;
	{
		std::lock_guard<std::mutex> hold(fMutex);
		// With 2 marks counted so far, this waits for the third. fMutex is released before
		// posting, because the looper's thread needs it to count the mark.
		target = fSyncs + 1;
	}
	if (PostMessage(kSyncMessage) != B_OK)
		return false;
	std::unique_lock<std::mutex> hold(fMutex);
	return fChanged.wait_for(hold, timeout, [&] { return fSyncs >= target; });
}

// fSyncs stays, as Sync() relies on its running count. A message still on its way is stored after
// the clear.
void
ResultLooper::Clear()
{
	std::lock_guard<std::mutex> hold(fMutex);
	fResults.clear();
	fProgress.clear();
}

EngineRig::EngineRig(double timeoutMs) :
	fLooper(new ResultLooper),
	fOwnsTimeScale(timeoutMs != kSharedTimeScale)
{
	// The scale is relative to the engine's 10 seconds: 200 ms gives 0.02 and 10000 ms gives 1.0.
	if (fOwnsTimeScale)
		BPrivate::SetSerialTimeScale(timeoutMs / 10000.0);
	fLooper->Run();
	fEngine.reset(new VizProtocol(&fLog, new BMessage(kVizResult), NULL, fLooper));
}

EngineRig::~EngineRig()
{
	// Destroyed while fLooper and fLog still exist, since the engine's destructor can report a
	// disconnect to both. After DestroyEngine() this does nothing.
	fEngine.reset();
	// The looper quits on its own thread. (Quit() called from this thread can touch the
	// looper after its thread has deleted it.)
	fLooper->PostMessage(B_QUIT_REQUESTED);
	if (fOwnsTimeScale) {
		BPrivate::SetSerialWriteLimit(0, 0);
		BPrivate::SetSerialTimeScale(1.0);
	}
}

// Looper and log live on, so a test can check what the destructor reported. Queue no request
// afterwards, as fEngine is then null.
void
EngineRig::DestroyEngine()
{
	fEngine.reset();
}

std::vector<Result>
EngineRig::_RunRequest(int8 cmd, const std::function<status_t()>& queue)
{
	fLooper->Clear();
	const status_t queued = queue();
	EXPECT_EQ(queued, B_WOULD_BLOCK);
	// A refused request sends no result, so waiting would last the whole kWait.
	if (queued != B_WOULD_BLOCK)
		return {};
	EXPECT_TRUE(fLooper->WaitForEnd(cmd, kWait)) << "no final result for cmd " << int(cmd);
	return fLooper->Results();
}

std::vector<Result>
EngineRig::ListNow()
{
	return _RunRequest(kVizCmdList, [this] { return fEngine->List(); });
}

std::vector<Result>
EngineRig::GetNow(const char* name)
{
	return _RunRequest(kVizCmdGet, [this, name] { return fEngine->Get(name); });
}

std::vector<Result>
EngineRig::PutNow(const char* path)
{
	return _RunRequest(kVizCmdPut, [this, path] { return fEngine->Put(path); });
}

std::vector<Result>
EngineRig::ChDirNow(const char* path)
{
	return _RunRequest(kVizCmdChDir, [this, path] { return fEngine->ChDir(path); });
}

int32
EngineRig::ConnectTo(const std::string& port)
{
	fLooper->Clear();
	EXPECT_EQ(fEngine->Connect(port.c_str()), B_WOULD_BLOCK);
	if (!fLooper->WaitForEnd(kVizCmdConnect, kWait)) {
		ADD_FAILURE() << "no connect result";
		// 1 stands for no result: B_OK is 0 and the system's error codes are negative, so it
		// cannot be taken for either.
		return 1;
	}
	for (const Result& r : fLooper->Results()) {
		if (r.cmd == kVizCmdConnect)
			return r.error;
	}
	return 1;
}

std::string
OpenLine(const std::string& name)
{
	return "open device : " + name + " ... ";
}

void
UsePorts(const char* list)
{
	if (list == NULL) {
		BSerialPort::SetDeviceList(NULL);
		return;
	}
	std::vector<std::string> paths;
	const std::string value = list;
	// For a:b the first round stores a and moves start to 2; the second finds no colon, stores b
	// and ends. An empty text gives one empty path, not an empty list.
	for (size_t start = 0;;) {
		size_t end = value.find(':', start);
		paths.push_back(value.substr(start, end == std::string::npos ? end : end - start));
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	BSerialPort::SetDeviceList(&paths);
}

ScopedPorts::ScopedPorts(const std::string& value)
{
	UsePorts(value.c_str());
}

namespace {
// The suites find their ports as the program does, from KELPVANE_PORTS read once at start (the
// test's environment names a port that cannot exist), so that a connect that names none never
// reaches the machine's own serial devices.
const bool sPortsFromEnvironment = (UsePorts(getenv("KELPVANE_PORTS")), true);
}

// Goes back to the environment's list, not to the one set before, so an inner scope does not
// restore an outer one.
ScopedPorts::~ScopedPorts()
{
	UsePorts(getenv("KELPVANE_PORTS"));
}

// A failed ASSERT_ returns from this function alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
// to stop the test as well. The log is cleared at the end, but the connect's result stays in the
// looper.
void
StartTranscribedAndConnect(SimulatorProcess& sim, EngineRig& rig, const std::string& root,
	std::vector<std::string> arguments, const std::string& transcript)
{
	arguments.insert(arguments.end(), {"--transcript", transcript});
	ASSERT_TRUE(sim.Start(root, arguments)) << sim.Error();
	ASSERT_EQ(rig.ConnectTo(sim.Path()), B_OK);
	rig.Log().Clear();
}
