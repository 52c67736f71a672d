#include "KVCommandLine.h"

#include "KVFileSaver.h"
#include "KVMessages.h"

#include <Entry.h>
#include <File.h>
#include <OS.h>
#include <Path.h>

#include <VizProtocol.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const uint32 kMsgBegin = 'KvBG';

// Block payload of the device's XMODEM transfers.
const uint32 kBlockSize = 128;

// The least time between two redraws of the progress line.
const bigtime_t kProgressInterval = 100000;

struct StatusMeaning {
	status_t status;
	const char* meaning;
};

const StatusMeaning kMeanings[] = {
	{B_ERROR, "no answer from the device"},
	{B_TIMED_OUT, "the device stopped answering"},
	{B_INTERRUPTED, "cancelled by the device"},
	{B_BAD_VALUE, "too many damaged blocks"},
	{B_BUSY, "the serial line did not take the data: is the device still connected?"},
	{B_UNSUPPORTED, "the device answered outside the protocol"},
	{B_NO_MEMORY, "out of memory"},
	{B_PERMISSION_DENIED, "permission denied"},
	{B_ENTRY_NOT_FOUND, "no such file or directory"},
	{B_FILE_NOT_FOUND, "no such file or directory"},
	{B_FILE_EXISTS, "file exists"},
	{B_IS_A_DIRECTORY, "is a directory"},
	{B_NOT_A_DIRECTORY, "not a directory"},
	{B_NAME_TOO_LONG, "name too long"},
	{B_DEVICE_FULL, "no space left on the device"},
	{B_READ_ONLY_DEVICE, "read-only file system"},
	{B_IO_ERROR, "input/output error"},
	{B_NOT_ALLOWED, "the device refused the file"},
	{B_MISMATCHED_VALUES, "the file changed while it was sent"},
	{B_BAD_DATA, "the device sent more than any device holds"},
};

// "B_TIMED_OUT (the device stopped answering)": the status by name, and what it means here.
BString
status_text(status_t status)
{
	BString text;
	const char* name = status_name(status);
	if (name != nullptr) {
		text = name;
	} else {
		char number[32];
		snprintf(number, sizeof(number), "status %d", static_cast<int>(status));
		text = number;
	}
	for (const StatusMeaning& entry : kMeanings) {
		if (entry.status == status) {
			text += " (";
			text += entry.meaning;
			text += ")";
			break;
		}
	}
	return text;
}

} // namespace

KVCommandLine::KVCommandLine(BLooper* reportTo, const Options& options)
	:
	BLooper("kelpvane command line"),
	fReportTo(reportTo),
	fOptions(options),
	fEngine(nullptr),
	fState(kIdle),
	fLocalSize(0),
	fAwaitingVerdict(false),
	fVerdictFailed(false),
	fReplyPossible(false),
	fRefused(false),
	fCounting(false),
	fBlocks(0),
	fRetries(0),
	fTransferStart(0),
	fLastProgress(0),
	fProgressShown(false),
	fLineOpen(false),
	fProgressToTerminal(!options.verbose && isatty(STDERR_FILENO) == 1)
{
}

KVCommandLine::~KVCommandLine()
{
	delete fEngine;
}

status_t
KVCommandLine::Start()
{
	thread_id thread = Run();
	if (thread < 0)
		return thread;
	return PostMessage(kMsgBegin);
}

bool
KVCommandLine::SplitDevicePath(const char* path, BString& directory, BString& name)
{
	BString full(path);
	if (full.IsEmpty() || full.EndsWith("/"))
		return false;
	int32 slash = full.FindLast('/');
	if (slash < 0) {
		directory = "";
		name = full;
	} else {
		BString parent;
		full.CopyInto(parent, 0, slash);
		full.CopyInto(name, slash + 1, full.Length() - slash - 1);
		directory = RelativeDeviceDirectory(parent.String());
	}
	return !(name.IsEmpty() || name == "." || name == "..");
}

BString
KVCommandLine::RelativeDeviceDirectory(const char* path)
{
	// Joined component by component, so "//rom0//sub/" gives "rom0/sub".
	BString source(path);
	BString result;
	int32 start = 0;
	while (start <= source.Length()) {
		int32 end = start;
		while (end < source.Length() && source[end] != '/')
			end++;
		if (end > start) {
			BString part;
			source.CopyInto(part, start, end - start);
			if (part != ".") {
				if (!result.IsEmpty())
					result += "/";
				result += part;
			}
		}
		start = end + 1;
	}
	return result;
}

void
KVCommandLine::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kMsgBegin:
			_Begin();
			break;
		case kMsgProtocolResult:
			_Result(message);
			break;
		default:
			BLooper::MessageReceived(message);
			break;
	}
}

void
KVCommandLine::_Begin()
{
	if (fOptions.mode == kPut) {
		fDeviceDirectory = RelativeDeviceDirectory(
			fOptions.hasDestination ? fOptions.destination.String() : "/");

		BEntry entry(fOptions.source.String(), true);
		struct stat info;
		status_t status = entry.GetStat(&info);
		if (status != B_OK) {
			_Fail("cannot read '%s': %s", fOptions.source.String(), status_text(status).String());
			return;
		}
		if (S_ISDIR(info.st_mode)) {
			_Fail("cannot read '%s': %s", fOptions.source.String(),
				status_text(B_IS_A_DIRECTORY).String());
			return;
		}
		BPath path;
		status = entry.GetPath(&path);
		if (status == B_OK && path.Path() == nullptr)
			status = B_ENTRY_NOT_FOUND;
		if (status == B_OK) {
			BFile file(path.Path(), B_READ_ONLY);
			status = file.InitCheck();
		}
		if (status != B_OK) {
			_Fail("cannot read '%s': %s", fOptions.source.String(), status_text(status).String());
			return;
		}
		fLocalPath = path.Path();
		fLocalSize = info.st_size;
	} else {
		if (!SplitDevicePath(fOptions.source.String(), fDeviceDirectory, fDeviceName)) {
			_Fail("'%s' names no file on the device", fOptions.source.String());
			return;
		}
		BString fileName(fDeviceName);
		fileName += ".fx";
		if (!fOptions.hasDestination) {
			fLocalPath = fileName;
		} else {
			fLocalPath = fOptions.destination;
			if (fLocalPath.EndsWith("/") || KVFileSaver::IsDirectory(fLocalPath.String())) {
				if (!fLocalPath.EndsWith("/"))
					fLocalPath += "/";
				fLocalPath += fileName;
			}
		}
		if (!fOptions.force && KVFileSaver::Exists(fLocalPath.String())) {
			_Fail("'%s' exists; use -f to replace it", fLocalPath.String());
			return;
		}
	}

	// The engine gets a template of its own: it deletes it when it is destroyed.
	BMessage* result = new (std::nothrow) BMessage(kMsgProtocolResult);
	if (result != nullptr)
		fEngine = new (std::nothrow) VizProtocol(this, result, nullptr, this);
	if (fEngine == nullptr) {
		delete result;
		_Fail("out of memory");
		return;
	}
	fState = kConnecting;
	fEngine->Connect(nullptr);
}

void
KVCommandLine::_Result(BMessage* message)
{
	int8 command = 0;
	int32 error = 0;
	if (message->FindInt8(KV_FIELD_CMD, &command) != B_OK
		|| message->FindInt32(KV_FIELD_ERRNO, &error) != B_OK)
		return;

	switch (command) {
		case kResultConnect:
			if (fState != kConnecting)
				break;
			if (error != B_OK) {
				_ConnectFailed();
				break;
			}
			fState = kToRoot;
			fEngine->ChDir("/");
			break;
		case kResultChDir:
			if (fState == kToRoot)
				_EnterDirectoryOrTransfer();
			else if (fState == kToDirectory)
				_StartTransfer();
			break;
		case kResultPut:
			if (fState != kTransferring || fOptions.mode != kPut)
				break;
			_EndProgressLine();
			if (error != B_OK) {
				_Fail("upload of '%s' failed: %s%s", fOptions.source.String(),
					status_text(error).String(), _DeviceSaid().String());
				break;
			}
			_Finish(0);
			break;
		case kResultGet:
			if (fState != kTransferring || fOptions.mode != kGet)
				break;
			_EndProgressLine();
			if (error != B_OK) {
				_Fail("download of '%s' failed: %s%s", fOptions.source.String(),
					status_text(error).String(), _DeviceSaid().String());
				break;
			}
			_SaveDownload(message);
			break;
		default:
			break;
	}
}

BString
KVCommandLine::_DeviceSaid()
{
	// The device's own error line ("452 ...") says more than the status; progress and success
	// lines say nothing about the failure.
	std::lock_guard<std::mutex> guard(fLogLock);
	const std::string& line = fLastStatusLine;
	if (line.size() < 3 || line.compare(0, 3, "125") == 0 || line.compare(0, 3, "350") == 0
		|| line.compare(0, 3, "200") == 0)
		return BString();
	BString text("; the device said: ");
	text += line.c_str();
	return text;
}

void
KVCommandLine::_ConnectFailed()
{
	std::string ports;
	bool refused;
	std::string refusal;
	std::string lastPort = "the port";
	{
		std::lock_guard<std::mutex> guard(fLogLock);
		for (const std::string& port : fTriedPorts) {
			if (!ports.empty())
				ports += ", ";
			ports += port;
		}
		refused = fRefused;
		refusal = fRefusal;
		if (!fTriedPorts.empty())
			lastPort = fTriedPorts.back();
	}

	if (refused) {
		_Fail("the device on %s refused the connection: %s", lastPort.c_str(), refusal.c_str());
	} else if (ports.empty()) {
		_Fail("no serial port to try (attach the device, or name its port in KELPVANE_PORTS)");
	} else {
		_Fail("no device answered on any port (tried %s)", ports.c_str());
	}
}

void
KVCommandLine::_EnterDirectoryOrTransfer()
{
	if (fDeviceDirectory.IsEmpty()) {
		_StartTransfer();
		return;
	}
	fState = kToDirectory;
	fEngine->ChDir(fDeviceDirectory.String());
}

void
KVCommandLine::_StartTransfer()
{
	fState = kTransferring;
	{
		std::lock_guard<std::mutex> guard(fLogLock);
		fCounting = true;
		fBlocks = 0;
		fRetries = 0;
		fTransferStart = system_time();
		fLastProgress = 0;
		fLastStatusLine.clear();
	}
	if (fOptions.mode == kPut)
		fEngine->Put(fLocalPath.String());
	else
		fEngine->Get(fDeviceName.String());
}

void
KVCommandLine::_SaveDownload(BMessage* message)
{
	const void* data = nullptr;
	ssize_t size = 0;
	if (message->FindData(KV_FIELD_DATA, 0, &data, &size) != B_OK || size < 0) {
		_Fail("download of '%s' failed: the result holds no data", fOptions.source.String());
		return;
	}
	status_t status = KVFileSaver::Save(fLocalPath.String(), data, static_cast<size_t>(size),
		fOptions.force ? KVFileSaver::kReplaceExisting : KVFileSaver::kKeepExisting);
	if (status == B_FILE_EXISTS && !fOptions.force) {
		_Fail("'%s' exists; use -f to replace it", fLocalPath.String());
		return;
	}
	if (status != B_OK) {
		_Fail("cannot write '%s': %s", fLocalPath.String(), status_text(status).String());
		return;
	}
	_Finish(0);
}

void
KVCommandLine::_Fail(const char* format, ...)
{
	char line[1024];
	va_list arguments;
	va_start(arguments, format);
	vsnprintf(line, sizeof(line), format, arguments);
	va_end(arguments);

	{
		std::lock_guard<std::mutex> guard(fLogLock);
		if (fLineOpen)
			fputc('\n', stderr);
		fLineOpen = false;
		fprintf(stderr, "kelpvane: %s\n", line);
		fflush(stderr);
	}
	_Finish(1);
}

void
KVCommandLine::_Finish(int32 status)
{
	if (fState == kFinished)
		return;
	fState = kFinished;
	_EndProgressLine();

	// Destroying the engine stops its worker and closes the port; its farewell goes to the log.
	delete fEngine;
	fEngine = nullptr;

	BMessage done(kMsgCommandLineDone);
	done.AddInt32(KV_FIELD_STATUS, status);
	if (fReportTo != nullptr)
		fReportTo->PostMessage(&done);
}

void
KVCommandLine::_ShowProgress(bool force)
{
	// Called with fLogLock held.
	if (!fProgressToTerminal || !fCounting)
		return;
	bigtime_t now = system_time();
	if (!force && fLastProgress != 0 && now - fLastProgress < kProgressInterval)
		return;
	fLastProgress = now;

	uint64 bytes = static_cast<uint64>(fBlocks) * kBlockSize;
	double seconds = (now - fTransferStart) / 1e6;
	double rate = seconds > 0 ? bytes / 1024.0 / seconds : 0;
	char line[160];
	int length = snprintf(line, sizeof(line), "\r%s %llu bytes, %u blocks, %.1f KiB/s",
		fOptions.mode == kPut ? "put" : "get", static_cast<unsigned long long>(bytes), fBlocks,
		rate);
	if (fOptions.mode == kPut && fLocalSize > 0 && length > 0
		&& static_cast<size_t>(length) < sizeof(line)) {
		uint64 percent = bytes * 100 / static_cast<uint64>(fLocalSize);
		if (percent > 100)
			percent = 100;
		snprintf(line + length, sizeof(line) - length, ", %llu%%",
			static_cast<unsigned long long>(percent));
	}
	if (fRetries > 0) {
		size_t used = strlen(line);
		snprintf(line + used, sizeof(line) - used, ", %u repeated", fRetries);
	}
	fputs(line, stderr);
	fputs("\033[K", stderr);
	fflush(stderr);
	fProgressShown = true;
	fLineOpen = true;
}

void
KVCommandLine::_EndProgressLine()
{
	std::lock_guard<std::mutex> guard(fLogLock);
	if (fProgressShown && fCounting)
		_ShowProgress(true);
	fCounting = false;
	if (fLineOpen && fProgressShown) {
		fputc('\n', stderr);
		fflush(stderr);
		fLineOpen = false;
	}
	fProgressShown = false;
}

ssize_t
KVCommandLine::Read(void*, size_t)
{
	return B_ERROR;
}

ssize_t
KVCommandLine::Write(const void* buffer, size_t size)
{
	if (buffer == nullptr || size == 0)
		return static_cast<ssize_t>(size);
	const char* text = static_cast<const char*>(buffer);
	std::string piece(text, size);

	std::lock_guard<std::mutex> guard(fLogLock);

	// Follow the connect handshake, to name the ports tried and tell a refusing console from a
	// silent one: after "connect ... " comes the verdict, and after a failed verdict the console's
	// reply, if one answered.
	static const char kOpenDevice[] = "open device : ";
	static const char kOpenTail[] = " ... ";
	if (piece.compare(0, sizeof(kOpenDevice) - 1, kOpenDevice) == 0) {
		std::string name = piece.substr(sizeof(kOpenDevice) - 1);
		if (name.size() >= sizeof(kOpenTail) - 1
			&& name.compare(name.size() - (sizeof(kOpenTail) - 1), std::string::npos, kOpenTail) == 0)
			name.resize(name.size() - (sizeof(kOpenTail) - 1));
		fTriedPorts.push_back(name);
		fAwaitingVerdict = false;
		fReplyPossible = false;
	} else if (piece == "connect ... ") {
		fAwaitingVerdict = true;
		fReplyPossible = false;
	} else if (fAwaitingVerdict) {
		fAwaitingVerdict = false;
		fVerdictFailed = piece == "failed\n";
		fReplyPossible = fVerdictFailed;
	} else if (fReplyPossible) {
		fReplyPossible = false;
		fRefused = true;
		std::string line = piece.substr(0, piece.find_first_of("\r\n"));
		fRefusal = line.empty() ? "no status line" : line;
	}

	if (fCounting) {
		if (piece == "o")
			fBlocks++;
		else if (piece == "x")
			fRetries++;
	}

	// Remember the last status line of the console ("452 No such file"), for failures.
	for (char c : piece) {
		if (c == '\n') {
			if (fLine.size() >= 3 && isdigit(static_cast<unsigned char>(fLine[0]))
				&& isdigit(static_cast<unsigned char>(fLine[1]))
				&& isdigit(static_cast<unsigned char>(fLine[2])))
				fLastStatusLine = fLine;
			fLine.clear();
		} else if (c != '\r' && fLine.size() < 200) {
			fLine.push_back(c);
		}
	}

	if (fOptions.verbose) {
		fwrite(text, 1, size, stderr);
		fflush(stderr);
		fLineOpen = text[size - 1] != '\n';
	} else if (fCounting) {
		_ShowProgress(false);
	}
	return static_cast<ssize_t>(size);
}
