#include "VizProtocol.h"

#include "VizConsole.h"
#include "VizProtocolDefs.h"

#include <File.h>
#include <UTF8.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

using namespace VizConsole;

namespace {

// An internal failure: raised inside one function and caught at its end, where it becomes the
// function's return value or its final result. Never leaves the function.
class VizFailure {
public:
	explicit VizFailure(status_t status) : fStatus(status) {}
	status_t Status() const { return fStatus; }

private:
	status_t fStatus;
};

// A failure of one device during the handshake: its text is logged and the next device tried.
class DeviceFailure {
public:
	explicit DeviceFailure(const char* text) : fText(text) {}
	const char* Text() const { return fText; }

private:
	const char* fText;
};

constexpr char kSubstitute = 26;

// "open device : %s ... " for a name of any length.
BString FormatDeviceLine(const BString& name)
{
	char text[kVizChunkSize];
	const int needed = snprintf(text, sizeof(text), kLogOpenDevice, name.String());
	if (needed >= 0 && static_cast<size_t>(needed) < sizeof(text))
		return BString(text);
	std::unique_ptr<char[]> large(new (std::nothrow) char[needed + 1]);
	if (!large)
		return BString(name);
	snprintf(large.get(), needed + 1, kLogOpenDevice, name.String());
	return BString(large.get());
}

// The name of listed device index: through the 32-byte buffer, or a larger one for a name
// that does not fit (a /dev/serial/by-id path). Empty when the port has no such device.
BString ListedDeviceName(BSerialPort& port, int32 index)
{
	char buffer[kVizDeviceNameSize] = {};
	status_t status = port.GetDeviceName(index, buffer, sizeof(buffer));
	if (status == B_OK)
		return BString(buffer);
	for (size_t size = 2 * kVizDeviceNameSize; status == B_NAME_TOO_LONG
		&& size <= kVizDeviceNameLimit; size *= 2) {
		std::unique_ptr<char[]> large(new (std::nothrow) char[size]);
		if (!large)
			break;
		status = port.GetDeviceName(index, large.get(), size);
		if (status == B_OK)
			return BString(large.get());
	}
	return BString();
}

// Shift-JIS lead bytes: 0x81-0x9F and 0xE0-0xFC.
bool IsLeadByte(uint8 byte)
{
	return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

// Releases fLock around one blocking serial call and tracks whether the caller holds it, so a
// failure path knows whether to take it again. Deliberately not RAII: a worker killed inside
// the serial call unwinds without taking the lock, which its killer holds.
class LockState {
public:
	explicit LockState(BLocker& lock) : fLock(lock), fHeld(true) {}

	void Release()
	{
		if (fHeld) {
			fLock.Unlock();
			fHeld = false;
		}
	}

	void Take()
	{
		if (!fHeld) {
			fLock.Lock();
			fHeld = true;
		}
	}

	bool Held() const { return fHeld; }

private:
	BLocker& fLock;
	bool fHeld;
};

} // namespace

// --- Construction -------------------------------------------------------------------------------

VizProtocol::VizProtocol(BDataIO* log)
	:
	BInvoker(),
	fConnected(false),
	fLog(log),
	fRequests(20),
	fLock("VizProtocol"),
	fCommandThread(-1),
	fCurrentDir("/"),
	fPendingLead(-1),
	fInTransfer(false)
{
}

VizProtocol::VizProtocol(BDataIO* log, BMessage* message, BMessenger target)
	:
	BInvoker(message, target),
	fConnected(false),
	fLog(log),
	fRequests(20),
	fLock("VizProtocol"),
	fCommandThread(-1),
	fCurrentDir("/"),
	fPendingLead(-1),
	fInTransfer(false)
{
}

VizProtocol::VizProtocol(BDataIO* log, BMessage* message, const BHandler* handler,
	const BLooper* looper)
	:
	BInvoker(message, handler, looper),
	fConnected(false),
	fLog(log),
	fRequests(20),
	fLock("VizProtocol"),
	fCommandThread(-1),
	fCurrentDir("/"),
	fPendingLead(-1),
	fInTransfer(false)
{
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

status_t VizProtocol::_Queue(BMessage* request, const char* field, const char* value)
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

status_t VizProtocol::Connect(const char* port)
{
	return _Queue(new (std::nothrow) BMessage(kVizConnectRequest),
		port != NULL ? kVizFieldPort : NULL, port);
}

status_t VizProtocol::Disconnect()
{
	return _Queue(new (std::nothrow) BMessage(kVizDisconnectRequest), NULL, NULL);
}

status_t VizProtocol::List()
{
	return _Queue(new (std::nothrow) BMessage(kVizListRequest), NULL, NULL);
}

status_t VizProtocol::ChDir(const char* path)
{
	if (path == NULL)
		return B_BAD_VALUE;
	return _Queue(new (std::nothrow) BMessage(kVizChDirRequest), kVizFieldPath, path);
}

status_t VizProtocol::Get(const char* fname)
{
	if (fname == NULL)
		return B_BAD_VALUE;
	fLock.Lock();
	const bool noDirectory = fCurrentDir == "";
	fLock.Unlock();
	if (noDirectory)
		return B_BAD_VALUE;
	return _Queue(new (std::nothrow) BMessage(kVizGetRequest), kVizFieldName, fname);
}

status_t VizProtocol::Put(const char* fname)
{
	if (fname == NULL)
		return B_BAD_VALUE;
	fLock.Lock();
	const bool noDirectory = fCurrentDir == "";
	fLock.Unlock();
	if (noDirectory)
		return B_BAD_VALUE;
	return _Queue(new (std::nothrow) BMessage(kVizPutRequest), kVizFieldName, fname);
}

// --- Worker -------------------------------------------------------------------------------------

void VizProtocol::KickCommandThread()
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

status_t VizProtocol::CommandThread(void* data)
{
	return static_cast<VizProtocol*>(data)->CommandMain();
}

status_t VizProtocol::CommandMain()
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

void VizProtocol::LogOutput(const char* text, unsigned long length)
{
	if (fLog == NULL || text == NULL)
		return;
	if (length == static_cast<unsigned long>(-1))
		length = strlen(text);
	_Convert(text, length, true);
}

void VizProtocol::_LogWord(const char* word)
{
	if (fLog == NULL || word == NULL)
		return;
	_Convert(word, strlen(word), false);
}

void VizProtocol::_Convert(const char* text, size_t length, bool deviceText)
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

// --- Results ------------------------------------------------------------------------------------

void VizProtocol::_SendResult(int8 cmd, status_t error, const char* name)
{
	BMessage* templateMessage = Message();
	if (templateMessage == NULL)
		return;
	BMessage result(*templateMessage);
	result.AddInt8(kVizFieldCmd, cmd);
	result.AddInt32(kVizFieldErrno, error);
	if (name != NULL)
		result.AddString(kVizFieldName, name);
	Invoke(&result);
}

void VizProtocol::_SendEntry(const ListEntry& entry)
{
	BMessage* templateMessage = Message();
	if (templateMessage == NULL)
		return;
	BString shown;
	if (fListedNames->Add(entry.name, shown) != B_OK)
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

BString VizProtocol::_DeviceName(const char* shown, NameKind kind) const
{
	BString device;
	if (fListedNames && fListedNames->Find(BString(shown), kind, device))
		return device;
	if (NameToShiftJIS(shown, device) != B_OK)
		device = shown;
	return device;
}

// --- Left-over device output -------------------------------------------------------------------

void VizProtocol::_TakeLeftOver()
{
	LockState lock(fLock);
	lock.Release();
	int32 waiting = fPort.WaitForInput();
	lock.Take();
	// Only what was there at the look: a device that keeps talking cannot hold the command
	// back, and what comes later is left to the reply's own decoding.
	char chunk[kVizChunkSize];
	while (waiting > 0) {
		const size_t wanted = static_cast<size_t>(waiting) < sizeof(chunk)
			? static_cast<size_t>(waiting) : sizeof(chunk);
		lock.Release();
		const ssize_t got = fPort.Read(chunk, wanted);
		lock.Take();
		if (got <= 0)
			break;
		LogOutput(chunk, got);
		waiting -= static_cast<int32>(got);
	}
}

void VizProtocol::_WriteCancel()
{
	fInTransfer = false;
	const uint8 cancel[] = {kXmodemCAN, kConsoleErase};
	LockState lock(fLock);
	lock.Release();
	fPort.Write(cancel, sizeof(cancel));
	lock.Take();
}

void VizProtocol::_Settle()
{
	LockState lock(fLock);
	if (fPort.SetTimeout(kVizSettleQuiet) != B_OK)
		return;
	const bigtime_t deadline = system_time() + kVizSettleLimit;
	size_t taken = 0;
	char chunk[kVizChunkSize];
	while (taken < kVizSettleBytes && system_time() < deadline) {
		lock.Release();
		const ssize_t got = fPort.Read(chunk, sizeof(chunk));
		lock.Take();
		if (got <= 0)
			break;
		LogOutput(chunk, got);
		taken += got;
	}
	fPort.SetTimeout(kVizReadTimeout);
}

bool VizProtocol::_SendCommand(const BString& command)
{
	_TakeLeftOver();
	LockState lock(fLock);
	lock.Release();
	const ssize_t written = fPort.Write(command.String(), command.Length());
	lock.Take();
	return written == static_cast<ssize_t>(command.Length());
}

// --- Connect and disconnect ---------------------------------------------------------------------

void VizProtocol::CommandConnect(BMessage* request)
{
	if (fConnected)
		CommandDisconnect(NULL);

	const char* port = NULL;
	const bool named = request != NULL
		&& request->FindString(kVizFieldPort, &port) == B_OK && port != NULL;
	const int32 count = named ? 1 : fPort.CountDevices();
	LockState lock(fLock);

	// Every port tried and what opening it gave, for the result.
	std::vector<std::pair<BString, status_t>> tried;
	auto sendResult = [&](status_t error) {
		BMessage* templateMessage = Message();
		if (templateMessage == NULL)
			return;
		BMessage result(*templateMessage);
		result.AddInt8(kVizFieldCmd, kVizCmdConnect);
		result.AddInt32(kVizFieldErrno, error);
		for (const auto& [triedName, opened] : tried) {
			result.AddString(kVizFieldPort, triedName);
			result.AddInt32(kVizFieldPortStatus, opened);
		}
		Invoke(&result);
	};

	for (int32 index = 0; index < count; index++) {
		// Every name is used whole, however long: a named port as it is, a listed one through
		// the 32-byte buffer or, when it does not fit, a larger one.
		BString name;
		if (named)
			name = port;
		else
			name = ListedDeviceName(fPort, index);

		_LogWord(FormatDeviceLine(name).String());

		const status_t opened = fPort.Open(name.String());
		tried.emplace_back(name, opened < 0 ? opened : kVizPortOpened);
		if (opened < 0) {
			_LogWord(kLogFailed);
			continue;
		}
		_LogWord(kLogOk);
		fPendingLead = -1;

		try {
			fPort.SetStopBits(B_STOP_BITS_1);
			fPort.SetTimeout(kVizReadTimeout);
			if (fPort.SetDataRate(B_38400_BPS) != B_OK)
				throw DeviceFailure(kLogDataRateFailed);
			_LogWord(kLogConnect);

			lock.Release();
			const ssize_t written = fPort.Write(kConsoleLineEnd, 2);
			lock.Take();
			if (written != 2)
				throw DeviceFailure(kLogFailed);
		} catch (const DeviceFailure& failure) {
			_LogWord(failure.Text());
			fPort.Close();
			continue;
		}

		std::unique_ptr<ConnectReply> reply(new (std::nothrow) ConnectReply);
		if (!reply) {
			_LogWord(kLogFailed);
			continue;
		}
		char chunk[kVizChunkSize];
		ConnectReply::Result answer = ConnectReply::kMore;
		while (answer == ConnectReply::kMore) {
			lock.Release();
			const ssize_t got = fPort.Read(chunk, sizeof(chunk));
			lock.Take();
			if (got <= 0)
				break;
			answer = reply->Append(chunk, got);
		}
		if (answer != ConnectReply::kAnswered) {
			// Silence, or a device that talks on without ever showing the prompt. The port
			// stays open; the next Open replaces it.
			_LogWord(kLogFailed);
			continue;
		}

		const bool done = reply->StatusOk();
		_LogWord(done ? kLogOk : kLogFailed);
		fConnected = true;
		const size_t status = reply->StatusOffset();
		LogOutput(reinterpret_cast<const char*>(reply->Bytes()) + status,
			reply->Length() - status);
		sendResult(done ? B_OK : B_ERROR);
		return;
	}

	fConnected = false;
	sendResult(B_ERROR);
}

void VizProtocol::CommandDisconnect(BMessage*)
{
	if (fLog != NULL)
		fLog->Write(kLogDisconnect, strlen(kLogDisconnect));
	_SendResult(kVizCmdDisconnect, B_OK);
}

// --- Listing and directory change ---------------------------------------------------------------

void VizProtocol::CommandList(BMessage*)
{
	LockState lock(fLock);
	status_t result = B_OK;
	try {
		if (!fConnected)
			throw VizFailure(B_ERROR);
		BString command;
		if (ListCommand(fCurrentDir, command) != B_OK)
			throw VizFailure(B_ERROR);
		// The names of this listing replace those of the last one.
		if (!fListedNames)
			fListedNames.reset(new (std::nothrow) ListedNames);
		if (!fListedNames)
			throw VizFailure(B_ERROR);
		fListedNames->Clear();

		if (!_SendCommand(command))
			throw VizFailure(B_ERROR);

		std::unique_ptr<ListingReply> reply(new (std::nothrow) ListingReply);
		if (!reply)
			throw VizFailure(B_ERROR);
		char chunk[kVizChunkSize];
		for (;;) {
			lock.Release();
			const ssize_t got = fPort.Read(chunk, sizeof(chunk));
			lock.Take();
			if (got <= 0)
				throw VizFailure(B_ERROR);
			if (reply->Append(chunk, got) != B_OK)
				throw VizFailure(B_ERROR);
			LogOutput(chunk, got);
			// A device that talks on without ending its listing is given up.
			if (reply->Length() > kVizListReplyLimit)
				throw VizFailure(B_ERROR);

			ListEntry entry;
			ListingReply::Result step;
			while ((step = reply->Next(entry)) == ListingReply::kEntry)
				_SendEntry(entry);
			if (step == ListingReply::kFailed)
				throw VizFailure(B_ERROR);
			if (step == ListingReply::kComplete)
				break;
		}
	} catch (const VizFailure& failure) {
		result = failure.Status();
	}
	lock.Take();
	_SendResult(kVizCmdList, result);
}

void VizProtocol::CommandChDir(BMessage* request)
{
	if (!fConnected)
		return;
	const char* path = NULL;
	if (request == NULL || request->FindString(kVizFieldPath, &path) != B_OK)
		path = NULL;
	if (path != NULL && strcmp(path, "/") != 0 && strcmp(path, "..") != 0) {
		const BString device = _DeviceName(path, kDirectoryName);
		fCurrentDir = JoinDirectory(fCurrentDir, device.String());
	} else {
		fCurrentDir = JoinDirectory(fCurrentDir, path);
	}
	// The listed names were those of the directory left.
	if (fListedNames)
		fListedNames->Clear();
	_SendResult(kVizCmdChDir, B_OK);
}

// --- Download -----------------------------------------------------------------------------------

void VizProtocol::CommandGet(BMessage* request)
{
	const char* requested = NULL;
	if (!fConnected || request == NULL
		|| request->FindString(kVizFieldName, &requested) != B_OK || requested == NULL) {
		return;
	}
	const BString fname(requested);
	LockState lock(fLock);
	std::unique_ptr<BMessage> success;
	status_t result = B_OK;
	// The word that ends the marks of a failed download: " ... FAILED\n" unless the device
	// cancelled.
	const char* failureWord = kLogTransferFailed;

	try {
		BString command;
		status_t status = GetCommand(fCurrentDir, _DeviceName(fname.String(), kFileName),
			command);
		if (status != B_OK)
			throw VizFailure(status);

		fInTransfer = true;
		if (!_SendCommand(command))
			throw VizFailure(B_BUSY);

		// Wait for "125". A silent device is not a failure here: the exchange starts anyway.
		{
			std::unique_ptr<GetStartReply> start(new (std::nothrow) GetStartReply);
			if (!start)
				throw VizFailure(B_NO_MEMORY);
			char chunk[kVizChunkSize];
			for (;;) {
				lock.Release();
				const ssize_t got = fPort.Read(chunk, sizeof(chunk));
				lock.Take();
				if (got <= 0)
					break;
				const GetStartReply::Result step = start->Append(chunk, got);
				LogOutput(chunk, got);
				if (step == GetStartReply::kRefused || step == GetStartReply::kOverflow)
					throw VizFailure(B_UNSUPPORTED);
				if (step == GetStartReply::kStarted)
					break;
			}
		}

		std::unique_ptr<BMallocIO> data(new (std::nothrow) BMallocIO);
		if (!data)
			throw VizFailure(B_NO_MEMORY);

		// Block exchange, without the lock as a whole.
		lock.Release();
		uint8 held[kVizChunkSize];
		uint8 expected = 1;
		uint8 control = kXmodemNAK;
		int32 refused = 0;
		int32 repeats = 0;
		bool accepted = false;
		for (;;) {
			if (fPort.Write(&control, 1) != 1)
				throw VizFailure(B_BUSY);
			size_t count = 0;
			HeldState state = kHeldMore;
			for (;;) {
				const ssize_t got = fPort.Read(held + count, sizeof(held) - count);
				if (got <= 0)
					break;
				count += got;
				state = ClassifyHeld(held, count);
				if (state == kHeldTooMany)
					throw VizFailure(B_UNSUPPORTED);
				if (state != kHeldMore)
					break;
			}
			const HeldState stopped = state == kHeldCancel ? kHeldCancel
				: ClassifyStopped(held, count);
			if (stopped == kHeldCancel) {
				// The device gave up: what follows its cancel is console text.
				lock.Take();
				_LogWord(kLogCanceled);
				LogOutput(reinterpret_cast<const char*>(held) + 2, count - 2);
				failureWord = NULL;
				throw VizFailure(B_INTERRUPTED);
			}
			if (stopped == kHeldEnd)
				break;
			if (stopped != kHeldBlock)
				throw VizFailure(B_UNSUPPORTED);

			switch (CheckBlock(held, expected, accepted)) {
				case kBlockGood:
					refused = 0;
					repeats = 0;
					if (data->BufferLength() + kXmodemDataSize > kVizGetSizeLimit)
						throw VizFailure(kVizTooLarge);
					if (data->Write(held + kXmodemDataOffset, kXmodemDataSize)
							!= static_cast<ssize_t>(kXmodemDataSize)) {
						throw VizFailure(B_NO_MEMORY);
					}
					expected++;
					accepted = true;
					control = kXmodemACK;
					_LogWord(kLogBlockOk);
					break;
				case kBlockRepeat:
					// The device did not hear our ACK and sent the block again; a device
					// stuck on one block is given up like one whose blocks are all bad.
					if (++repeats > kGetMaxRepeats)
						throw VizFailure(B_BAD_VALUE);
					control = kXmodemACK;
					break;
				default:
					if (++refused > kGetMaxRefusals)
						throw VizFailure(B_BAD_VALUE);
					control = kXmodemNAK;
					_LogWord(kLogBlockRefused);
					break;
			}
		}

		// End of file.
		_LogWord(kLogTransferOk);
		const uint8 ack = kXmodemACK;
		fPort.Write(&ack, 1);
		lock.Take();

		BMessage* templateMessage = Message();
		if (templateMessage == NULL)
			throw VizFailure(B_NO_INIT);
		success.reset(new (std::nothrow) BMessage(*templateMessage));
		if (!success)
			throw VizFailure(B_NO_MEMORY);
		status = success->AddInt8(kVizFieldCmd, kVizCmdGet);
		if (status == B_OK) {
			status = success->AddData(kVizFieldData, kVizDataType, data->Buffer(),
				data->BufferLength(), true, 1);
		}
		if (status == B_OK)
			status = success->AddString(kVizFieldName, fname.String());
		if (status != B_OK)
			throw VizFailure(status);
		// The message holds its own copy; the accumulator's goes now.
		data.reset();

		std::unique_ptr<ClosingReply> closing(new (std::nothrow) ClosingReply);
		if (!closing)
			throw VizFailure(B_NO_MEMORY);
		char chunk[kVizChunkSize];
		for (;;) {
			lock.Release();
			const ssize_t got = fPort.Read(chunk, sizeof(chunk));
			lock.Take();
			if (got <= 0)
				throw VizFailure(B_ERROR);
			size_t endOfFiles = 0;
			const ClosingReply::Result step = closing->Append(chunk, got, &endOfFiles);
			// The device sent its EOT again (they come first in the chunk): it did not hear
			// the ACK, and waits for one. The EOTs are not console text.
			LogOutput(chunk + endOfFiles, got - endOfFiles);
			for (size_t i = 0; i < endOfFiles; i++) {
				lock.Release();
				fPort.Write(&ack, 1);
				lock.Take();
			}
			if (step == ClosingReply::kBadStatus || step == ClosingReply::kOverflow)
				throw VizFailure(B_UNSUPPORTED);
			if (step == ClosingReply::kDone)
				break;
		}
		fInTransfer = false;
		success->AddInt32(kVizFieldErrno, B_OK);
		Invoke(success.get());
		return;
	} catch (const VizFailure& failure) {
		result = failure.Status();
	}

	// A failure in the block exchange comes here without the lock.
	lock.Take();
	if (failureWord != NULL)
		_LogWord(failureWord);
	_WriteCancel();
	_Settle();
	success.reset();
	_SendResult(kVizCmdGet, result);
}

// --- Upload -------------------------------------------------------------------------------------

namespace {

// Fills data with up to 128 bytes of the file, reading until the block is full or the file has
// ended: the count (0 at the end of the file), or the read's error status.
ssize_t ReadBlock(BFile& file, uint8* data)
{
	size_t count = 0;
	while (count < kXmodemDataSize) {
		const ssize_t got = file.Read(data + count, kXmodemDataSize - count);
		if (got < 0)
			return got;
		if (got == 0)
			break;
		count += got;
	}
	return static_cast<ssize_t>(count);
}

} // namespace

void VizProtocol::CommandPut(BMessage* request)
{
	const char* path = NULL;
	if (!fConnected || request == NULL
		|| request->FindString(kVizFieldName, &path) != B_OK || path == NULL) {
		return;
	}
	LockState lock(fLock);
	bool transfer = false;
	// The word that ends the marks of an upload that failed once the device asked for blocks:
	// " ... FAILED\n" unless the failure logged its own.
	const char* failureWord = kLogTransferFailed;
	status_t result = B_OK;

	try {
		BFile file(path, B_READ_ONLY);
		status_t status = file.InitCheck();
		if (status != B_OK)
			throw VizFailure(status);
		// The file is read to its end, whatever its size says; the size only tells whether it
		// changed under the upload. Some files report 0 and still hold bytes (pipes, kernel
		// files): for those the bytes read are the file.
		off_t size = -1;
		if (file.GetSize(&size) != B_OK)
			size = -1;

		BString command;
		status = PutCommand(fCurrentDir, command);
		if (status != B_OK)
			throw VizFailure(status);
		const size_t commandLength = command.Length();

		fInTransfer = true;
		if (!_SendCommand(command))
			throw VizFailure(B_BUSY);

		char chunk[kVizChunkSize];
		{
			BMallocIO reply;
			bool started = false;
			for (;;) {
				lock.Release();
				const ssize_t got = fPort.Read(chunk, sizeof(chunk));
				if (got <= 0)
					break;
				lock.Take();
				if (reply.Write(chunk, got) != got)
					throw VizFailure(B_NO_MEMORY);
				LogOutput(chunk, got);
				const PutStart start = CheckPutStart(
					static_cast<const uint8*>(reply.Buffer()), reply.BufferLength(),
					command.String(), commandLength);
				if (start == kPutRefused) {
					// A NAK came last: whatever stood before it, the device asks for blocks
					// and must be cancelled.
					transfer = true;
					throw VizFailure(B_UNSUPPORTED);
				}
				if (start == kPutGo) {
					started = true;
					break;
				}
				// Without this bound a device that keeps talking would hold the upload, and
				// every request queued behind it, for as long as it talks.
				if (reply.BufferLength() > kVizPutStartReplyLimit)
					break;
			}
			lock.Take();
			if (!started)
				throw VizFailure(B_UNSUPPORTED);
		}

		transfer = true;
		uint8 block[kXmodemBlockSize];
		uint8 number = 1;
		off_t read = 0;
		for (;;) {
			// The last block is filled with 0x00.
			memset(block + kXmodemDataOffset, 0, kXmodemDataSize);
			const ssize_t got = ReadBlock(file, block + kXmodemDataOffset);
			if (got < 0)
				throw VizFailure(static_cast<status_t>(got));
			if (got == 0)
				break;
			read += got;
			if (size > 0 && read > size)
				throw VizFailure(kVizFileChanged);
			SealBlock(block, number);
			int32 naks = 0;
			for (;;) {
				lock.Release();
				if (fPort.Write(block, sizeof(block)) != static_cast<ssize_t>(sizeof(block))) {
					lock.Take();
					throw VizFailure(B_BUSY);
				}
				uint8 answer = 0;
				const ssize_t answered = fPort.Read(&answer, 1);
				lock.Take();
				if (answered != 1)
					throw VizFailure(B_TIMED_OUT);
				if (answer == kXmodemACK) {
					_LogWord(kLogBlockOk);
					number++;
					break;
				}
				if (answer == kXmodemNAK) {
					_LogWord(kLogBlockRefused);
					if (++naks > kPutMaxNaks)
						throw VizFailure(B_BAD_VALUE);
					continue;
				}
				if (answer == kXmodemCAN) {
					_LogWord(kLogCanceled);
					failureWord = NULL;
					throw VizFailure(B_INTERRUPTED);
				}
				_LogWord(kLogUnknownResponse);
				failureWord = NULL;
				throw VizFailure(B_UNSUPPORTED);
			}
		}
		// Every byte sent was the file's; it must also still be the file it was.
		off_t sizeAtEnd = -1;
		if (size >= 0 && (file.GetSize(&sizeAtEnd) != B_OK || sizeAtEnd != size
				|| (size > 0 && read != size))) {
			throw VizFailure(kVizFileChanged);
		}

		for (int32 i = 0; i < kPutEotCount; i++) {
			const uint8 eot = kXmodemEOT;
			lock.Release();
			if (fPort.Write(&eot, 1) != 1) {
				lock.Take();
				throw VizFailure(B_BUSY);
			}
			uint8 answer = 0;
			const ssize_t got = fPort.Read(&answer, 1);
			lock.Take();
			if (got != 1)
				throw VizFailure(B_TIMED_OUT);
		}

		_LogWord(kLogTransferOk);
		transfer = false;
		// The prompt ends the upload; an error status before it (a full file system) fails it.
		BMallocIO prompt;
		for (;;) {
			lock.Release();
			const ssize_t got = fPort.Read(chunk, sizeof(chunk));
			lock.Take();
			if (got <= 0)
				throw VizFailure(B_ERROR);
			LogOutput(chunk, got);
			if (prompt.Write(chunk, got) != got)
				throw VizFailure(B_NO_MEMORY);
			const uint8* text = static_cast<const uint8*>(prompt.Buffer());
			if (EndsWithPrompt(text, prompt.BufferLength())) {
				if (FindErrorStatus(text, prompt.BufferLength(), NULL)) {
					_LogWord(kLogTransferFailed);
					throw VizFailure(kVizStoreRefused);
				}
				break;
			}
			if (prompt.BufferLength() > kVizReplyLimit) {
				_LogWord(kLogFailed);
				throw VizFailure(B_UNSUPPORTED);
			}
		}

		fInTransfer = false;
		BMessage* templateMessage = Message();
		if (templateMessage == NULL)
			throw VizFailure(B_NO_INIT);
		BMessage done(*templateMessage);
		status = done.AddInt8(kVizFieldCmd, kVizCmdPut);
		if (status == B_OK)
			status = done.AddInt32(kVizFieldErrno, B_OK);
		if (status != B_OK)
			throw VizFailure(status);
		Invoke(&done);
		return;
	} catch (const VizFailure& failure) {
		result = failure.Status();
	}

	lock.Take();
	if (transfer) {
		// The device asked for blocks and may still be receiving: cancel, so that it leaves
		// its receive state, then let it finish what it has to say, up to its prompt.
		if (failureWord != NULL)
			_LogWord(failureWord);
		_WriteCancel();
		BMallocIO drain;
		char chunk[kVizChunkSize];
		int32 cancels = 1;
		while (drain.BufferLength() <= kVizReplyLimit) {
			lock.Release();
			const ssize_t got = fPort.Read(chunk, sizeof(chunk));
			lock.Take();
			if (got <= 0)
				break;
			LogOutput(chunk, got);
			// A NAK last: the device still receives and asks for a block (the cancel went
			// into the rest of a block cut short). Cancel again, a few times at most.
			if (static_cast<uint8>(chunk[got - 1]) == kXmodemNAK
				&& cancels < kVizPutMaxCancels) {
				cancels++;
				_WriteCancel();
			}
			if (drain.Write(chunk, got) != got)
				break;
			if (EndsWithPrompt(static_cast<const uint8*>(drain.Buffer()), drain.BufferLength()))
				break;
		}
	}
	fInTransfer = false;
	_SendResult(kVizCmdPut, result);
}
