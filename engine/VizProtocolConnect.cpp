#include "VizProtocolPrivate.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

using namespace VizConsole;
using namespace VizEngine;

namespace {

// A failure of one device during the handshake: its text is logged and the next device tried.
class DeviceFailure {
public:
	explicit DeviceFailure(const char* text) : fText(text) {}
	const char* Text() const { return fText; }

private:
	const char* fText;
};

// "open device : %s ... " for a name of any length.
BString
FormatDeviceLine(const BString& name)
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
BString
ListedDeviceName(BSerialPort& port, int32 index)
{
	char buffer[kVizDeviceNameSize] = {};
	status_t status = port.GetDeviceName(index, buffer, sizeof(buffer));
	if (status == B_OK)
		return BString(buffer);
	for (size_t size = 2 * kVizDeviceNameSize;
		 status == B_NAME_TOO_LONG && size <= kVizDeviceNameLimit; size *= 2) {
		std::unique_ptr<char[]> large(new (std::nothrow) char[size]);
		if (!large)
			break;
		status = port.GetDeviceName(index, large.get(), size);
		if (status == B_OK)
			return BString(large.get());
	}
	return BString();
}

} // namespace

// --- Connect and disconnect ---------------------------------------------------------------------

void
VizProtocol::CommandConnect(BMessage* request)
{
	if (fConnected)
		CommandDisconnect(NULL);

	const char* port = NULL;
	const bool named = request != NULL && request->FindString(kVizFieldPort, &port) == B_OK
		&& port != NULL;
	const int32 count = named ? 1 : fPort.CountDevices();
	int32 rate = B_38400_BPS;
	if (request != NULL && request->FindInt32(kVizFieldRate, &rate) == B_OK && rate != B_9600_BPS)
		rate = B_38400_BPS;

	// Every port tried, what opening it gave and whether a console answered, for the result.
	struct Tried {
		BString name;
		status_t opened;
		bool answered;
	};
	std::vector<Tried> tried;
	auto sendResult = [&](status_t error, const BString& deviceLine) {
		BMessage* templateMessage = Message();
		if (templateMessage == NULL)
			return;
		BMessage result(*templateMessage);
		result.AddInt8(kVizFieldCmd, kVizCmdConnect);
		result.AddInt32(kVizFieldErrno, error);
		for (const Tried& port : tried) {
			result.AddString(kVizFieldPort, port.name);
			result.AddInt32(kVizFieldPortStatus, port.opened);
			result.AddBool(kVizFieldPortAnswered, port.answered);
		}
		BString line;
		if (error != B_OK && deviceLine.Length() > 0 && DeviceTextToUTF8(deviceLine, line) == B_OK)
			result.AddString(kVizFieldDeviceLine, line.String());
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
		tried.push_back(Tried{name, opened < 0 ? opened : kVizPortOpened, false});
		if (opened < 0) {
			_LogWord(kLogFailed);
			continue;
		}
		_LogWord(kLogOk);
		fPendingLead = -1;

		const std::unique_ptr<ConnectReply> reply = _Wake(static_cast<data_rate>(rate));
		if (!reply)
			continue;
		const bool done = reply->StatusOk();
		_LogWord(done ? kLogOk : kLogFailed);
		fConnected = true;
		tried.back().answered = true;
		const size_t status = reply->StatusOffset();
		const char* statusText = reinterpret_cast<const char*>(reply->Bytes()) + status;
		const size_t statusLength = reply->Length() - status;
		LogOutput(statusText, statusLength);
		// The console's own line: from its status up to the line's end.
		size_t end = 0;
		while (end < statusLength && statusText[end] != '\r' && statusText[end] != '\n')
			end++;
		sendResult(done ? B_OK : B_ERROR, BString(statusText, static_cast<int32>(end)));
		return;
	}

	fConnected = false;
	sendResult(B_ERROR, BString());
}

std::unique_ptr<ConnectReply>
VizProtocol::_Wake(data_rate rate)
{
	try {
		fPort.SetStopBits(B_STOP_BITS_1);
		fPort.SetTimeout(kVizReadTimeout);
		if (fPort.SetDataRate(rate) != B_OK)
			throw DeviceFailure(rate == B_9600_BPS ? kLogDataRate9600Failed : kLogDataRateFailed);
		_LogWord(kLogConnect);
		if (_Write(kConsoleLineEnd, 2) != 2)
			throw DeviceFailure(kLogFailed);
	} catch (const DeviceFailure& failure) {
		_LogWord(failure.Text());
		fPort.Close();
		return NULL;
	}

	std::unique_ptr<ConnectReply> reply(new (std::nothrow) ConnectReply);
	if (!reply) {
		_LogWord(kLogFailed);
		return NULL;
	}
	ConnectReply::Result answer = ConnectReply::kMore;
	_ReadReply(
		[&](const char* chunk, size_t count) {
			answer = reply->Append(chunk, count);
			return answer != ConnectReply::kMore;
		},
		LineDeadline(kVizConnectTimeLimit));
	if (answer != ConnectReply::kAnswered) {
		// Silence, or a device that talks on without ever showing the prompt (for longer than
		// the handshake's bound in time or in bytes). The port stays open; the next Open
		// replaces it.
		_LogWord(kLogFailed);
		return NULL;
	}
	return reply;
}

void
VizProtocol::CommandDisconnect(BMessage*)
{
	if (fLog != NULL)
		fLog->Write(kLogDisconnect, strlen(kLogDisconnect));
	// The port is given back (and with it its exclusive use), so that another program, a
	// terminal to look at the device, can open it; until the next connect the other handlers
	// find the engine not connected and send nothing.
	fPort.Close();
	fConnected = false;
	_SendResult(kVizCmdDisconnect, B_OK);
}

// --- Listing and directory change ---------------------------------------------------------------

void
VizProtocol::CommandList(BMessage*)
{
	fStatusLines.Reset();
	status_t result = B_OK;
	// The line that could not be read, for a kVizUnreadable result.
	BString unreadable;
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

		const status_t sent = _SendCommand(command);
		if (sent != B_OK)
			throw VizFailure(sent == kVizLineLost ? kVizLineLost : B_ERROR);

		std::unique_ptr<ListingReply> reply(new (std::nothrow) ListingReply(command));
		if (!reply)
			throw VizFailure(B_ERROR);
		bigtime_t closing = B_INFINITE_TIMEOUT;
		const ReplyEnd end = _ReadReply(
			[&](const char* chunk, size_t count) {
				if (reply->Append(chunk, count) != B_OK)
					throw VizFailure(B_ERROR);
				LogOutput(chunk, count);
				// A device that talks on without ending its listing is given up.
				if (reply->Length() > kVizListReplyLimit)
					throw VizFailure(B_ERROR);

				ListEntry entry;
				ListingReply::Result step;
				while ((step = reply->Next(entry)) == ListingReply::kEntry)
					_SendEntry(entry);
				// Once the entries have ended, the closing line and the prompt are a status line's
				// wait, not the listing's.
				if (reply->State() >= 4 && closing == B_INFINITE_TIMEOUT)
					closing = LineDeadline(kVizReplyTimeLimit);
				if (closing != B_INFINITE_TIMEOUT && system_time() >= closing)
					throw VizFailure(B_ERROR);
				if (step == ListingReply::kFailed)
					throw VizFailure(B_ERROR);
				if (step == ListingReply::kUnreadable) {
					if (NameToUTF8(reply->Line().String(), unreadable) != B_OK)
						unreadable = "";
					throw VizFailure(kVizUnreadable);
				}
				return step == ListingReply::kComplete;
			},
			LineDeadline(
				fPort.DataRate() == B_9600_BPS ? kVizListTimeLimit9600 : kVizListTimeLimit));
		if (end == kReplyLost)
			throw VizFailure(kVizLineLost);
		if (end != kReplyComplete)
			throw VizFailure(B_ERROR);
	} catch (const VizFailure& failure) {
		result = failure.Status();
	}
	_SendResult(kVizCmdList, result, NULL, result == kVizUnreadable ? unreadable.String() : NULL,
		kDeviceFacts);
}

void
VizProtocol::CommandChDir(BMessage* request)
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
