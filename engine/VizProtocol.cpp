#include "VizProtocolPrivate.h"

#include <UTF8.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

using namespace VizConsole;
using namespace VizEngine;

namespace {

constexpr char kSubstitute = 26;

// Shift-JIS lead bytes: 0x81-0x9F and 0xE0-0xFC.
bool
IsLeadByte(uint8 byte)
{
	return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

} // namespace

// --- Construction -------------------------------------------------------------------------------

VizProtocol::VizProtocol(BDataIO* log) : VizProtocol(log, NULL, BMessenger())
{
}

VizProtocol::VizProtocol(BDataIO* log, BMessage* message, BMessenger target) :
	BInvoker(message, target),
	fConnected(false),
	fLog(log),
	fRequests(20),
	fLock("VizProtocol"),
	fCommandThread(-1),
	fCurrentDir("/"),
	fPendingLead(-1),
	fInTransfer(false),
	fCancels(0),
	fTransferCancels(0),
	fProgressTransfer(-1),
	fProgressTotal(-1),
	fProgressDone(-1),
	fProgressSent(0),
	fProgressInterval(kVizProgressInterval)
{
}

VizProtocol::VizProtocol(BDataIO* log, BMessage* message, const BHandler* handler,
	const BLooper* looper) :
	VizProtocol(log, message, BMessenger())
{
	BInvoker::SetTarget(handler, looper);
}

VizProtocol::~VizProtocol()
{
	fLock.Lock();
	// The worker is blocked in serial I/O or waiting for fLock: it dies there, and the
	// request it was handling is deleted as its stack unwinds.
	if (fCommandThread >= 0) {
		kill_thread(fCommandThread);
		fCommandThread = -1;
	}
	// A transfer broken off here would leave the device sending or receiving blocks until its
	// own retries run out, deaf to the next connect: tell it first.
	if (fInTransfer) {
		_WriteCancel();
		_Settle();
	}
	for (int32 i = 0; BMessage* request = static_cast<BMessage*>(fRequests.ItemAt(i)); i++)
		delete request;
	fRequests.MakeEmpty();
	if (fConnected)
		CommandDisconnect(NULL);
	fLock.Unlock();
}

// --- Request operations -------------------------------------------------------------------------

status_t
VizProtocol::_Queue(BMessage* request, const char* field, const char* value)
{
	fLock.Lock();
	try {
		if (request == NULL)
			throw VizFailure(B_NO_MEMORY);
		if (field != NULL && request->AddString(field, value) != B_OK)
			throw VizFailure(B_NO_MEMORY);
		if (!fRequests.AddItem(request))
			throw VizFailure(B_NO_MEMORY);
	} catch (const VizFailure& failure) {
		fLock.Unlock();
		delete request;
		return failure.Status();
	}
	fLock.Unlock();
	KickCommandThread();
	return B_WOULD_BLOCK;
}

status_t
VizProtocol::Connect(const char* port, data_rate rate)
{
	if (rate != B_38400_BPS && rate != B_9600_BPS)
		return B_BAD_VALUE;
	BMessage* request = new (std::nothrow) BMessage(kVizConnectRequest);
	if (request != NULL && request->AddInt32(kVizFieldRate, rate) != B_OK) {
		delete request;
		return B_NO_MEMORY;
	}
	return _Queue(request, port != NULL ? kVizFieldPort : NULL, port);
}

status_t
VizProtocol::Disconnect()
{
	return _Queue(new (std::nothrow) BMessage(kVizDisconnectRequest), NULL, NULL);
}

status_t
VizProtocol::List()
{
	return _Queue(new (std::nothrow) BMessage(kVizListRequest), NULL, NULL);
}

status_t
VizProtocol::ChDir(const char* path)
{
	if (path == NULL)
		return B_BAD_VALUE;
	return _Queue(new (std::nothrow) BMessage(kVizChDirRequest), kVizFieldPath, path);
}

status_t
VizProtocol::Get(const char* fname)
{
	return _QueueTransfer(kVizGetRequest, fname);
}

status_t
VizProtocol::Put(const char* fname)
{
	return _QueueTransfer(kVizPutRequest, fname);
}

status_t
VizProtocol::_QueueTransfer(uint32 what, const char* fname)
{
	if (fname == NULL)
		return B_BAD_VALUE;
	fLock.Lock();
	const bool noDirectory = fCurrentDir == "";
	fLock.Unlock();
	if (noDirectory)
		return B_BAD_VALUE;
	// The request carries the cancels counted so far: a later Cancel() is for it.
	BMessage* request = new (std::nothrow) BMessage(what);
	if (request != NULL && request->AddInt32(kVizFieldCancels, fCancels.load()) != B_OK) {
		delete request;
		return B_NO_MEMORY;
	}
	return _Queue(request, kVizFieldName, fname);
}

void
VizProtocol::SetProgressInterval(bigtime_t interval)
{
	fLock.Lock();
	fProgressInterval = interval;
	fLock.Unlock();
}

status_t
VizProtocol::Cancel()
{
	fCancels.fetch_add(1);
	return B_OK;
}

// --- Worker -------------------------------------------------------------------------------------

void
VizProtocol::KickCommandThread()
{
	fLock.Lock();
	if (fCommandThread >= 0) {
		fLock.Unlock();
		return;
	}
	fCommandThread = spawn_thread(CommandThread, "VizCommand", B_NORMAL_PRIORITY, this);
	const thread_id thread = fCommandThread;
	fLock.Unlock();
	if (thread >= 0)
		resume_thread(thread);
}

status_t
VizProtocol::CommandThread(void* data)
{
	return static_cast<VizProtocol*>(data)->CommandMain();
}

status_t
VizProtocol::CommandMain()
{
	fLock.Lock();
	// The queue test and the reset of fCommandThread happen in one holding of fLock, so a
	// request queued before this worker found the queue empty is handled by it, and one queued
	// afterwards starts a new worker.
	while (BMessage* next = static_cast<BMessage*>(fRequests.RemoveItem((int32)0))) {
		// Owned here, so a worker killed in the middle of a handler frees it on its way out.
		std::unique_ptr<BMessage> request(next);
		switch (request->what) {
			case kVizConnectRequest:
				CommandConnect(request.get());
				break;
			case kVizDisconnectRequest:
				CommandDisconnect(request.get());
				break;
			case kVizListRequest:
				CommandList(request.get());
				break;
			case kVizChDirRequest:
				CommandChDir(request.get());
				break;
			case kVizGetRequest:
				CommandGet(request.get());
				break;
			case kVizPutRequest:
				CommandPut(request.get());
				break;
			default:
				break;
		}
	}
	fCommandThread = -1;
	fLock.Unlock();
	return 0;
}

// --- Log ----------------------------------------------------------------------------------------

void
VizProtocol::LogOutput(const char* text, unsigned long length)
{
	if (fLog == NULL || text == NULL)
		return;
	if (length == static_cast<unsigned long>(-1))
		length = strlen(text);
	fStatusLines.Feed(text, length);
	_Convert(text, length, true);
}

void
VizProtocol::_LogWord(const char* word)
{
	if (fLog == NULL || word == NULL)
		return;
	_Convert(word, strlen(word), false);
}

void
VizProtocol::_Convert(const char* text, size_t length, bool deviceText)
{
	// The device's lead byte left over from its last chunk goes in front of this one.
	const size_t carried = deviceText && fPendingLead >= 0 ? 1 : 0;
	const size_t sourceSize = length + carried;
	if (sourceSize == 0)
		return;
	std::unique_ptr<char[]> source;
	const char* input = text;
	if (carried != 0) {
		source.reset(new (std::nothrow) char[sourceSize]);
		if (!source)
			return;
		source[0] = static_cast<char>(fPendingLead);
		memcpy(source.get() + 1, text, length);
		input = source.get();
		fPendingLead = -1;
	}

	const size_t outputSize = sourceSize * 3;
	char* output = static_cast<char*>(malloc(outputSize));
	if (output == NULL)
		return;
	int32 sourceLength = static_cast<int32>(sourceSize);
	int32 outputLength = static_cast<int32>(outputSize);
	int32 state = 0;
	const status_t status = convert_to_utf8(B_SJIS_CONVERSION, input, &sourceLength, output,
		&outputLength, &state, kSubstitute);
	if (status == B_OK) {
		if (outputLength > 0)
			fLog->Write(output, outputLength);
		// A lead byte that ends the chunk waits for its second half in the next chunk.
		if (deviceText && sourceLength == static_cast<int32>(sourceSize) - 1
			&& IsLeadByte(static_cast<uint8>(input[sourceSize - 1]))) {
			fPendingLead = static_cast<uint8>(input[sourceSize - 1]);
		}
	}
	free(output);
}

// --- Cancel and progress ------------------------------------------------------------------------

bool
VizProtocol::_BeginTransfer(const BMessage* request)
{
	// A request without the count (none the request operations made) counts as queued now.
	int32 cancels = fCancels.load();
	request->FindInt32(kVizFieldCancels, &cancels);
	fTransferCancels = cancels;
	fProgressTransfer = -1;
	fStatusLines.Reset();
	return _Canceled();
}

bool
VizProtocol::_Canceled() const
{
	return fCancels.load() != fTransferCancels;
}

void
VizProtocol::_WriteUserCancel()
{
	// Two CANs: many XMODEM peers take a single one for line noise. A console that keeps
	// control bytes gets one erase for each CAN that reached its command line.
	fInTransfer = false;
	const uint8 cancel[] = {kXmodemCAN, kXmodemCAN, kConsoleErase, kConsoleErase};
	_Write(cancel, sizeof(cancel));
	_Settle();
}

void
VizProtocol::_StartProgress(int8 transfer, const char* name, int64 total)
{
	fProgressTransfer = transfer;
	fProgressName = name;
	fProgressTotal = total;
	fProgressDone = -1;
	_SendProgress(0, true);
}

void
VizProtocol::_SendProgress(int64 done, bool force)
{
	BMessage* templateMessage = Message();
	if (fProgressTransfer < 0 || templateMessage == NULL || done == fProgressDone
		|| fProgressInterval == B_INFINITE_TIMEOUT)
		return;
	const bigtime_t now = system_time();
	if (!force && now - fProgressSent < fProgressInterval)
		return;
	BMessage progress(*templateMessage);
	if (progress.AddInt8(kVizFieldCmd, kVizCmdProgress) != B_OK
		|| progress.AddInt8(kVizFieldTransfer, fProgressTransfer) != B_OK
		|| progress.AddString(kVizFieldName, fProgressName.String()) != B_OK
		|| progress.AddInt64(kVizFieldDone, done) != B_OK
		|| progress.AddInt64(kVizFieldTotal, fProgressTotal) != B_OK)
		return;
	fProgressDone = done;
	fProgressSent = now;
	Invoke(&progress);
}

// --- Results ------------------------------------------------------------------------------------

void
VizProtocol::_SendResult(int8 cmd, status_t error, const char* name, const char* reply,
	ResultFacts facts)
{
	BMessage* templateMessage = Message();
	if (templateMessage == NULL)
		return;
	BMessage result(*templateMessage);
	result.AddInt8(kVizFieldCmd, cmd);
	result.AddInt32(kVizFieldErrno, error);
	if (name != NULL)
		result.AddString(kVizFieldName, name);
	if (reply != NULL)
		result.AddString(kVizFieldReply, reply);
	if (facts == kDeviceFacts && error != B_OK) {
		BString line;
		if (fStatusLines.Last().Length() > 0 && DeviceTextToUTF8(fStatusLines.Last(), line) == B_OK)
			result.AddString(kVizFieldDeviceLine, line.String());
		result.AddBool(kVizFieldDeviceStarted, fStatusLines.StartSeen());
	}
	Invoke(&result);
}

void
VizProtocol::_SendEntry(const ListEntry& entry)
{
	BMessage* templateMessage = Message();
	if (templateMessage == NULL)
		return;
	BString shown;
	if (fListedNames->Add(entry.name, shown, entry.hasSize ? entry.size : -1) != B_OK)
		return;
	BMessage result(*templateMessage);
	result.AddInt8(kVizFieldCmd, kVizCmdList);
	result.AddInt32(kVizFieldErrno, B_WOULD_BLOCK);
	result.AddString(kVizFieldName, shown.String());
	if (entry.hasSize)
		result.AddInt64(kVizFieldSize, entry.size);
	BString time;
	if (entry.time.Length() > 0 && NameToReadable(entry.time, time) == B_OK)
		result.AddString(kVizFieldTime, time.String());
	Invoke(&result);
}

BString
VizProtocol::_DeviceName(const char* shown, NameKind kind) const
{
	BString device;
	if (fListedNames && fListedNames->Find(BString(shown), kind, device))
		return device;
	if (NameToShiftJIS(shown, device) != B_OK)
		device = shown;
	return device;
}

// --- Serial calls -------------------------------------------------------------------------------

ssize_t
VizProtocol::_Read(void* buffer, size_t size)
{
	return _Unlocked([&] { return fPort.Read(buffer, size); });
}

ssize_t
VizProtocol::_Write(const void* buffer, size_t size)
{
	return _Unlocked([&] { return fPort.Write(buffer, size); });
}

void
VizProtocol::_TakeLeftOver()
{
	int32 waiting = _Unlocked([&] { return fPort.WaitForInput(); });
	// Only what was there at the look: a device that keeps talking cannot hold the command
	// back, and what comes later is left to the reply's own decoding.
	char chunk[kVizChunkSize];
	while (waiting > 0) {
		const size_t wanted = static_cast<size_t>(waiting) < sizeof(chunk)
			? static_cast<size_t>(waiting)
			: sizeof(chunk);
		const ssize_t got = _Read(chunk, wanted);
		if (got <= 0)
			break;
		LogOutput(chunk, got);
		waiting -= static_cast<int32>(got);
	}
}

status_t
VizProtocol::_SendCommand(const BString& command)
{
	_TakeLeftOver();
	const ssize_t written = _Write(command.String(), command.Length());
	return written == static_cast<ssize_t>(command.Length()) ? B_OK : WriteFailure(written);
}

void
VizProtocol::_WriteCancel()
{
	fInTransfer = false;
	const uint8 cancel[] = {kXmodemCAN, kConsoleErase};
	_Write(cancel, sizeof(cancel));
}

void
VizProtocol::_Settle()
{
	_LetGoQuiet(kVizSettleQuiet, system_time() + kVizSettleLimit, kVizSettleBytes, kLogText);
}

bool
VizProtocol::_LetGoQuiet(bigtime_t quiet, bigtime_t deadline, size_t bytes, QuietLog log)
{
	const bigtime_t timeout = fPort.Timeout();
	if (fPort.SetTimeout(quiet) != B_OK)
		return true;
	size_t taken = 0;
	const ReplyEnd end = _ReadReply(
		[&](const char* chunk, size_t count) {
			if (log == kLogText)
				LogOutput(chunk, count);
			taken += count;
			return taken >= bytes;
		},
		deadline);
	fPort.SetTimeout(timeout);
	return end != kReplyLost;
}
