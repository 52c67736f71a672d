#include "KVCommandLine.h"

#include "KVFileSaver.h"
#include "KVMessages.h"
#include "KVUploadName.h"

#include <Entry.h>
#include <FxImage.h>
#include <File.h>
#include <OS.h>
#include <Path.h>

#include <MessageRunner.h>
#include <Messenger.h>
#include <SerialPortTesting.h>
#include <UTF8.h>
#include <ShiftJISForm.h>
#include <VizProtocol.h>
#include <VizProtocolDefs.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const uint32 kMsgBegin = 'KvBG';
// A signal arrived; int32 "status" is its number.
const uint32 kMsgInterrupt = 'KvSG';
// A cancelled transfer did not end within kStopLimit.
const uint32 kMsgStopLimit = 'KvSL';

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
	{B_FILE_EXISTS, "the file exists"},
	{B_IS_A_DIRECTORY, "it is a directory"},
	{B_NOT_A_DIRECTORY, "a part of the path is not a directory"},
	{B_NAME_TOO_LONG, "the name is too long"},
	{B_DEVICE_FULL, "no space left on the device"},
	{B_READ_ONLY_DEVICE, "the disk is read-only"},
	{B_IO_ERROR, "a read or write failed (input/output error)"},
	{B_NOT_ALLOWED, "the device refused the file"},
	{kVizLineLost, "the line to the device was lost (the device or its cable went away)"},
	{kVizUnreadable, "the answer could not be read"},
	{B_MISMATCHED_VALUES, "the file changed while it was sent"},
	{B_BAD_DATA, "the device sent more than any device holds"},
};

// Whether a message names the status itself too ("... (B_TIMED_OUT)"): only with verbose on.
enum StatusNames {
	kWithoutNames,
	kWithNames,
};

// "the device stopped answering": what the status means here, in plain words; with names (or
// for a status without words of its own) its name follows in brackets.
BString
status_text(status_t status, StatusNames names)
{
	const char* meaning = nullptr;
	for (const StatusMeaning& entry : kMeanings) {
		if (entry.status == status) {
			meaning = entry.meaning;
			break;
		}
	}
	BString text(meaning != nullptr ? meaning : "an unexpected error");
	if (meaning != nullptr && names == kWithoutNames)
		return text;
	const char* name = status_name(status);
	char number[32];
	if (name == nullptr) {
		snprintf(number, sizeof(number), "status %d", static_cast<int>(status));
		name = number;
	}
	return text + " (" + name + ")";
}

// The first signal of each kind that stops the work, and the pipe that wakes the watcher. The
// handler touches nothing else: both are safe to use from it.
std::atomic<int> sSignal(0);
int sSignalPipe[2] = {-1, -1};

extern "C" void
stop_on_signal(int signal)
{
	int expected = 0;
	sSignal.compare_exchange_strong(expected, signal);
	const int saved = errno;
	const char byte = static_cast<char>(signal);
	if (write(sSignalPipe[1], &byte, 1) < 0) {
	}
	errno = saved;
}

const char*
signal_name(int signal)
{
	switch (signal) {
		case SIGINT:
			return "SIGINT";
		case SIGTERM:
			return "SIGTERM";
		case SIGHUP:
			return "SIGHUP";
		default:
			return "a signal";
	}
}

BString
vformat(const char* format, va_list arguments)
{
	va_list copy;
	va_copy(copy, arguments);
	const int length = vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	BString text;
	if (length <= 0)
		return text;
	std::string buffer(static_cast<size_t>(length) + 1, '\0');
	vsnprintf(buffer.data(), buffer.size(), format, arguments);
	text.SetTo(buffer.data(), length);
	return text;
}

// An argument or a device's text inside a message.
BString
shown(const char* text)
{
	return KVTerminalText::Escaped(text, KVTerminalText::kField);
}

BString
shown(const BString& text)
{
	return KVTerminalText::Escaped(text.String(), static_cast<size_t>(text.Length()),
		KVTerminalText::kField);
}

// What happened on one port of a failed connect, from what opening it gave.
BString
PortOpenReason(status_t opened, StatusNames names)
{
	switch (opened) {
		case kVizPortOpened:
			return "opened, no answer";
		case kVizPortPermissionDenied:
			return "permission denied (the user must be in the dialout group: "
				   "sudo adduser $USER dialout, then log in again)";
		case kVizPortBusy:
			return "busy, held by another program";
		case kVizPortMissing:
			return "missing";
		case kVizPortNotSerial:
			return "not a serial device";
		default:
			return status_text(opened, names);
	}
}

// What a failed write of a host file means, in the words of someone at the desk: which
// directory is missing, a full disk, and so on.
BString
write_cause(const BString& path, status_t status, StatusNames names)
{
	BString directory(".");
	const int32 slash = path.FindLast('/');
	if (slash == 0)
		directory = "/";
	else if (slash > 0)
		path.CopyInto(directory, 0, slash);
	const BString quoted = BString("'") + shown(directory) + "'";
	BString text;
	switch (status) {
		case B_ENTRY_NOT_FOUND:
		case B_FILE_NOT_FOUND:
			text = BString("the directory ") + quoted + " does not exist";
			break;
		case B_NOT_A_DIRECTORY:
			text = quoted + " is not a directory";
			break;
		case B_DEVICE_FULL:
			text = "the disk is full";
			break;
		default:
			return status_text(status, names);
	}
	if (names == kWithNames)
		text = text + " (" + status_name(status) + ")";
	return text;
}

// Why a download cannot be saved to path, as the check before connecting or the save found.
BString
save_failure(const BString& path, status_t status, StatusNames names)
{
	const BString name = BString("'") + shown(path) + "'";
	if (status == B_FILE_EXISTS)
		return name + " exists; use -f to replace it";
	if (status == B_IS_A_DIRECTORY || status == KVFileSaver::kNotAFile) {
		const char* kind = KVFileSaver::KindAt(path.String());
		if (kind == nullptr)
			kind = status == B_IS_A_DIRECTORY ? "a directory" : "not a regular file";
		return name + " is " + kind + "; only regular files are replaced";
	}
	return BString("cannot write ") + name + ": " + write_cause(path, status, names);
}

// The text with each CR LF as a single LF.
std::string
single_line_ends(const char* text, size_t length)
{
	std::string lines;
	lines.reserve(length);
	for (size_t i = 0; i < length; i++) {
		if (!(text[i] == '\r' && i + 1 < length && text[i + 1] == '\n'))
			lines.push_back(text[i]);
	}
	return lines;
}

StatusNames
names_for(const KVOptions& options)
{
	return options.verbose ? kWithNames : kWithoutNames;
}

// The device's own top directories. A host destination that starts with one of them, where the
// host has no such directory, was most likely meant as one more file on the device.
const char* const kDeviceRoots[] = {"rom0", "ram0", "kern"};

bool
looks_like_device_path(const BString& path)
{
	for (const char* root : kDeviceRoots) {
		const BString top = BString("/") + root;
		if ((path == top || path.StartsWith((top + "/").String()))
			&& !KVFileSaver::Exists(top.String()))
			return true;
	}
	return false;
}

// A port as the user would name it: the scan's bare names are the devices of /dev.
BString
whole_port_path(const char* port)
{
	if (strchr(port, '/') != nullptr)
		return port;
	return BString("/dev/") + port;
}

} // namespace

KVCommandLine::KVCommandLine(BLooper* reportTo, const Options& options) :
	BLooper("kelpvane command line"),
	fReportTo(reportTo),
	fOptions(options),
	fEngine(nullptr),
	fState(kIdle),
	fCurrent(0),
	fFailures(0),
	fNamesKnown(false),
	fOutput(stdout),
	fErrors(stderr),
	fStopSignal(0),
	fLastProgress(0),
	fProgressShown(false),
	fLineOpen(false),
	fProgressToTerminal(false)
{
}

KVCommandLine::~KVCommandLine()
{
	delete fEngine;
}

void
KVCommandLine::SetStreams(FILE* output, FILE* errors)
{
	fOutput = output;
	fErrors = errors;
}

status_t
KVCommandLine::Start()
{
	fProgressToTerminal = !fOptions.verbose && isatty(fileno(fErrors)) == 1;
	thread_id thread = Run();
	if (thread < 0)
		return thread;

	// The signals that stop the work. The watcher lives as long as the process; after the
	// looper is gone its messages find no target.
	if (fOptions.stopOnSignals && sSignalPipe[0] < 0 && pipe2(sSignalPipe, O_CLOEXEC) == 0) {
		BMessenger target(this);
		std::thread([target]() {
			for (;;) {
				char byte;
				ssize_t got = read(sSignalPipe[0], &byte, 1);
				if (got < 0 && errno == EINTR)
					continue;
				if (got <= 0)
					return;
				BMessage stop(kMsgInterrupt);
				stop.AddInt32(KV_FIELD_STATUS, static_cast<unsigned char>(byte));
				BMessenger(target).SendMessage(&stop);
			}
		}).detach();
		struct sigaction action = {};
		action.sa_handler = stop_on_signal;
		sigemptyset(&action.sa_mask);
		// A second signal of the same kind ends the process the usual way.
		action.sa_flags = SA_RESTART | SA_RESETHAND;
		for (int signal : {SIGINT, SIGTERM, SIGHUP})
			sigaction(signal, &action, nullptr);
	}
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

status_t
KVCommandLine::CheckDevicePath(const char* path, BString& reason)
{
	const size_t length = path != nullptr ? strlen(path) : 0;
	if (length == 0) {
		reason = "the device path is empty";
		return B_BAD_VALUE;
	}
	for (size_t i = 0; i < length; i++) {
		const unsigned char byte = static_cast<unsigned char>(path[i]);
		const bool c1 = byte == 0xc2 && i + 1 < length
			&& static_cast<unsigned char>(path[i + 1]) >= 0x80
			&& static_cast<unsigned char>(path[i + 1]) <= 0x9f;
		if (byte < 0x20 || byte == 0x7f || c1) {
			reason = BString("the device path '") + shown(path) + "' holds a control character";
			return B_BAD_VALUE;
		}
	}
	if (!KVTerminalText::IsValidUTF8(path, length)) {
		reason = BString("the device path '") + shown(path) + "' is not valid UTF-8";
		return B_BAD_VALUE;
	}
	if (!has_sjis_form(path, static_cast<int32>(length))) {
		reason = BString("the device path '") + shown(path)
			+ "' has a character that Shift-JIS cannot hold";
		return B_BAD_VALUE;
	}
	return B_OK;
}

void
KVCommandLine::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kMsgBegin:
			_Begin();
			break;
		case kVizResult:
			_Result(message);
			break;
		case kMsgInterrupt: {
			int32 signal = SIGINT;
			message->FindInt32(KV_FIELD_STATUS, &signal);
			_Interrupted(signal);
			break;
		}
		case kMsgStopLimit:
			_Stopped();
			break;
		default:
			BLooper::MessageReceived(message);
			break;
	}
}

void
KVCommandLine::_Begin()
{
	if (!_CheckDevicePaths())
		return;

	if (fOptions.mode == KVOptions::kList) {
		fListDirectory = RelativeDeviceDirectory(fOptions.sources[0].String());
	} else {
		if (fOptions.mode == KVOptions::kPut)
			_PrepareUploads();
		else if (!_PrepareDownloads())
			return;
		if (fJobs.empty()) {
			_Finish(1);
			return;
		}
	}

	// The engine gets a template of its own: it deletes it when it is destroyed.
	BMessage* result = new (std::nothrow) BMessage(kVizResult);
	if (result != nullptr)
		fEngine = new (std::nothrow) VizProtocol(this, result, nullptr, this);
	if (fEngine == nullptr) {
		delete result;
		_Fail("out of memory");
		return;
	}
	// Without the progress line the engine need not say how far it is.
	if (!fProgressToTerminal)
		fEngine->SetProgressInterval(B_INFINITE_TIMEOUT);
	fState = kConnecting;
	fEngine->Connect(fOptions.hasPort ? fOptions.port.String() : nullptr,
		fOptions.speed == 9600 ? B_9600_BPS : B_38400_BPS);
}

bool
KVCommandLine::_CheckDevicePaths()
{
	// Every device path goes on a console command line: one that could change what the device
	// is told refuses the whole run before anything is sent.
	std::vector<const BString*> paths;
	if (fOptions.mode == KVOptions::kPut) {
		if (fOptions.hasDestination)
			paths.push_back(&fOptions.destination);
	} else {
		for (const BString& source : fOptions.sources)
			paths.push_back(&source);
	}
	for (const BString* path : paths) {
		BString reason;
		if (CheckDevicePath(path->String(), reason) != B_OK) {
			_Fail("%s; nothing was sent", reason.String());
			return false;
		}
	}
	return true;
}

void
KVCommandLine::_PrepareUploads()
{
	const BString directory = RelativeDeviceDirectory(
		fOptions.hasDestination ? fOptions.destination.String() : "/");
	for (const BString& source : fOptions.sources) {
		const BString name = shown(source);
		if (source.IsEmpty()) {
			_Report("cannot read '': the file name is empty");
			continue;
		}
		struct stat info;
		if (stat(source.String(), &info) != 0) {
			_Report("cannot read '%s': %s", name.String(),
				status_text(status_from_errno(errno), names_for(fOptions)).String());
			continue;
		}
		if (S_ISDIR(info.st_mode)) {
			_Report("cannot read '%s': %s", name.String(),
				status_text(B_IS_A_DIRECTORY, names_for(fOptions)).String());
			continue;
		}
		if (!S_ISREG(info.st_mode)) {
			_Report("cannot read '%s': it is %s; only regular files can be uploaded", name.String(),
				KVFileSaver::FileKind(info.st_mode));
			continue;
		}
		BEntry entry(source.String(), true);
		BPath path;
		status_t status = entry.GetPath(&path);
		if (status == B_OK && path.Path() == nullptr)
			status = B_ENTRY_NOT_FOUND;
		if (status == B_OK) {
			BFile file(path.Path(), B_READ_ONLY);
			status = file.InitCheck();
		}
		if (status != B_OK) {
			_Report("cannot read '%s': %s", name.String(),
				status_text(status, names_for(fOptions)).String());
			continue;
		}
		Job job;
		job.source = source;
		job.localPath = path.Path();
		job.localSize = info.st_size;
		job.deviceDirectory = directory;
		_ReadHeaderName(job);
		fJobs.push_back(job);
	}
}

bool
KVCommandLine::_PrepareDownloads()
{
	const bool several = fOptions.sources.size() > 1;
	BString into;
	bool intoDirectory = false;
	if (fOptions.hasDestination) {
		if (fOptions.destination.IsEmpty()) {
			_Fail("the destination is empty: name a file or a directory; nothing was sent");
			return false;
		}
		if (looks_like_device_path(fOptions.destination)) {
			_Fail("the last argument, '%s', is where the download goes on this computer, and "
				  "it has no such directory; to download every path named into the current "
				  "directory, end with '.'; nothing was sent",
				shown(fOptions.destination).String());
			return false;
		}
		intoDirectory = fOptions.destination.EndsWith("/")
			|| KVFileSaver::IsDirectory(fOptions.destination.String());
		if (several && !intoDirectory) {
			_Fail("'%s' is not a directory: several downloads need one; nothing was sent",
				shown(fOptions.destination).String());
			return false;
		}
		into = fOptions.destination;
		if (intoDirectory && !into.EndsWith("/"))
			into += "/";
	}

	for (const BString& source : fOptions.sources) {
		Job job;
		job.source = source;
		if (!SplitDevicePath(source.String(), job.deviceDirectory, job.deviceName)) {
			_Report("'%s' names no file on the device", shown(source).String());
			continue;
		}
		BString fileName(job.deviceName);
		fileName += ".fx";
		if (!fOptions.hasDestination)
			job.localPath = fileName;
		else if (intoDirectory)
			job.localPath = into + fileName;
		else
			job.localPath = into;

		bool twice = false;
		for (const Job& earlier : fJobs)
			twice = twice || earlier.localPath == job.localPath;
		if (twice) {
			_Report("download of '%s' skipped: an earlier file of this run goes to '%s'",
				shown(source).String(), shown(job.localPath).String());
			continue;
		}

		const status_t status = KVFileSaver::CanSave(job.localPath.String(),
			fOptions.force ? KVFileSaver::kReplaceExisting : KVFileSaver::kKeepExisting);
		if (status != B_OK) {
			_Report("%s", save_failure(job.localPath, status, names_for(fOptions)).String());
			continue;
		}
		fJobs.push_back(job);
	}
	return true;
}

void
KVCommandLine::_ReadHeaderName(Job& job)
{
	// A header that cannot be read counts as none; the upload itself then says why it fails.
	job.hasHeaderName = KVUploadName::Read(job.localPath.String(), job.deviceName);
}

void
KVCommandLine::_UploadNamed()
{
	const Job& job = fJobs[fCurrent];
	if (job.hasHeaderName) {
		const int32 slash = job.source.FindLast('/');
		BString hostName;
		job.source.CopyInto(hostName, slash + 1, job.source.Length() - slash - 1);
		// A download of "game" is saved as "game.fx": uploading that file back keeps its name.
		if (!KVUploadName::SameName(hostName, job.deviceName))
			_NoteDeviceName(job.deviceName, "the name in its header");
		_TransferDone(B_OK);
		return;
	}
	fNewNames.clear();
	fState = kNamesAfter;
	fEngine->List();
}

void
KVCommandLine::_NoteDeviceName(const BString& name, const char* why)
{
	_Say(fErrors,
		BString("kelpvane: uploaded '") + shown(fJobs[fCurrent].source) + "' as '" + shown(name)
			+ "' (" + why + ")\n");
}

void
KVCommandLine::_Result(BMessage* message)
{
	int8 command = 0;
	int32 error = 0;
	if (message->FindInt8(kVizFieldCmd, &command) != B_OK)
		return;
	if (command == kVizCmdProgress) {
		_Progress(message);
		return;
	}
	if (message->FindInt32(kVizFieldErrno, &error) != B_OK)
		return;
	// After a signal only the cancelled transfer's own result counts.
	if (fStopSignal != 0) {
		if (command == kVizCmdGet || command == kVizCmdPut)
			_Stopped();
		return;
	}

	switch (command) {
		case kVizCmdConnect:
			if (fState != kConnecting)
				break;
			if (error != B_OK) {
				_ConnectFailed(message);
				break;
			}
			_NextStep();
			break;
		case kVizCmdChDir:
			_ChDirResult();
			break;
		case kVizCmdList:
			if (fState == kNamesBefore || fState == kNamesAfter)
				_NamesResult(message, error);
			else if (fState == kSizing) {
				// The listing only told the engine the sizes; a failed one leaves the total
				// unknown, and the download goes on.
				if (error != B_WOULD_BLOCK)
					_StartTransfer();
			} else if (fState == kListing)
				_ListingResult(message, error);
			break;
		case kVizCmdPut:
			if (fState == kTransferring && fOptions.mode == KVOptions::kPut)
				_PutResult(message, error);
			break;
		case kVizCmdGet:
			if (fState == kTransferring && fOptions.mode == KVOptions::kGet)
				_GetResult(message, error);
			break;
		default:
			break;
	}
}

void
KVCommandLine::_ChDirResult()
{
	if (fState == kToRoot) {
		const BString& directory = fOptions.mode == KVOptions::kList
			? fListDirectory
			: fJobs[fCurrent].deviceDirectory;
		if (directory.IsEmpty()) {
			_StartTransfer();
		} else {
			fState = kToDirectory;
			fEngine->ChDir(directory.String());
		}
	} else if (fState == kToDirectory) {
		_StartTransfer();
	}
}

void
KVCommandLine::_NamesResult(BMessage* message, int32 error)
{
	const char* name = nullptr;
	if (error == B_WOULD_BLOCK) {
		if (message->FindString(kVizFieldName, &name) == B_OK && name != nullptr) {
			if (fState == kNamesBefore)
				fNamesBefore.insert(name);
			else if (fNamesBefore.count(name) == 0)
				fNewNames.push_back(name);
		}
		return;
	}
	if (fState == kNamesBefore) {
		// A failed listing leaves the name unknown; the upload goes on.
		fNamesKnown = error == B_OK;
		_StartTransfer();
		return;
	}
	// Only a listing before and after, that differ by one name, tells which the device chose.
	if (fNamesKnown && error == B_OK && fNewNames.size() == 1) {
		_NoteDeviceName(fNewNames[0].c_str(), "it has no header name");
	} else {
		_Say(fErrors,
			BString("kelpvane: uploaded '") + shown(fJobs[fCurrent].source)
				+ "' under a name of the device's choosing (it has no header name)\n");
	}
	_TransferDone(B_OK);
}

void
KVCommandLine::_ListingResult(BMessage* message, int32 error)
{
	if (error == B_WOULD_BLOCK) {
		_ListEntry(message);
		return;
	}
	if (error == B_OK) {
		_Finish(0);
		return;
	}
	// An answer that was no listing carries the line where it stopped; otherwise the device's
	// own line says why.
	BString said = _DeviceSaid(message);
	const char* reply = NULL;
	if (error == kVizUnreadable && message->FindString(kVizFieldReply, &reply) == B_OK) {
		_Fail("listing of '%s' failed: the answer could not be read at the line '%s'",
			shown(fOptions.sources[0]).String(), shown(reply).String());
	} else if (!said.IsEmpty()) {
		_Fail("listing of '%s' failed%s", shown(fOptions.sources[0]).String(), said.String());
	} else {
		_Fail("listing of '%s' failed: %s", shown(fOptions.sources[0]).String(),
			status_text(error, names_for(fOptions)).String());
	}
}

void
KVCommandLine::_PutResult(BMessage* message, int32 error)
{
	_EndProgressLine();
	if (error != B_OK) {
		_Report("upload of '%s' failed%s", shown(fJobs[fCurrent].source).String(),
			_FailureCause(message, error).String());
		_TransferDone(error);
		return;
	}
	if (fOptions.sources.size() > 1) {
		_Succeeded("uploaded '%s' to WonderWitch:/%s", shown(fJobs[fCurrent].source).String(),
			shown(fJobs[fCurrent].deviceDirectory).String());
	}
	_UploadNamed();
}

void
KVCommandLine::_GetResult(BMessage* message, int32 error)
{
	_EndProgressLine();
	if (error != B_OK) {
		_Report("download of '%s' failed%s", shown(fJobs[fCurrent].source).String(),
			_FailureCause(message, error).String());
		_TransferDone(error);
		return;
	}
	_SaveDownload(message);
}

BString
KVCommandLine::_FailureCause(BMessage* result, status_t error)
{
	// A console that answers a command with its own error line ("550 No such file") in place of
	// the line that starts the transfer (125 or 350) has refused it: its line is the cause, and the engine's "outside the
	// protocol" would only mislead. Any other failure is named by its status, followed by what
	// the device said last.
	BString said = _DeviceSaid(result);
	bool started = false;
	result->FindBool(kVizFieldDeviceStarted, &started);
	if (error == B_UNSUPPORTED && !started && !said.IsEmpty())
		return said;
	BString text(": ");
	text += status_text(error, names_for(fOptions));
	text += said;
	return text;
}

BString
KVCommandLine::_DeviceSaid(BMessage* result)
{
	// The device's own error line ("452 ...") says more than the status; progress and success
	// lines say nothing about the failure.
	const char* deviceLine = nullptr;
	std::string line;
	if (result->FindString(kVizFieldDeviceLine, &deviceLine) == B_OK && deviceLine != nullptr)
		line = deviceLine;
	for (const char* status : {kConsoleStatusStart, kConsoleStatusPut, kConsoleStatusDone}) {
		if (line.compare(0, strlen(status), status) == 0)
			return BString();
	}
	if (line.size() < 3)
		return BString();
	BString text("; the device said: ");
	text += shown(line.c_str());
	return text;
}

void
KVCommandLine::_ConnectFailed(BMessage* result)
{
	// The connect result names every port tried and what opening it gave.
	std::string ports;
	std::string lastPort = "the port";
	const char* port = nullptr;
	for (int32 i = 0; result->FindString(kVizFieldPort, i, &port) == B_OK; i++) {
		int32 opened = kVizPortOpened;
		result->FindInt32(kVizFieldPortStatus, i, &opened);
		if (!ports.empty())
			ports += "; ";
		const BString path = whole_port_path(port);
		ports += shown(path).String();
		ports += ": ";
		ports += PortOpenReason(opened, names_for(fOptions)).String();
		lastPort = shown(path).String();
	}

	// A console that answered and still failed the connect refused it, with its line.
	bool refused = false;
	bool answered = false;
	for (int32 i = 0; result->FindBool(kVizFieldPortAnswered, i, &answered) == B_OK; i++)
		refused = refused || answered;
	const char* deviceLine = nullptr;
	BString refusal("no status line");
	if (result->FindString(kVizFieldDeviceLine, &deviceLine) == B_OK && deviceLine != nullptr
		&& deviceLine[0] != '\0')
		refusal = shown(deviceLine);

	if (refused) {
		_Fail("the device on %s refused the connection: %s", lastPort.c_str(), refusal.String());
	} else if (ports.empty()) {
		_Fail("no serial port to try (attach the device, or name its port in KELPVANE_PORTS)");
	} else {
		_Fail("no device answered on any port (tried %s)", ports.c_str());
	}
}

void
KVCommandLine::_NextStep()
{
	if (fOptions.mode != KVOptions::kList && fCurrent >= fJobs.size()) {
		_Finish(fFailures == 0 ? 0 : 1);
		return;
	}
	// A directory change is the engine's own business: it costs no exchange with the device.
	fState = kToRoot;
	fEngine->ChDir("/");
}

void
KVCommandLine::_StartTransfer()
{
	if (fOptions.mode == KVOptions::kList) {
		fState = kListing;
		fEngine->List();
		return;
	}
	const Job& job = fJobs[fCurrent];
	if (fOptions.mode == KVOptions::kPut && !job.hasHeaderName && fState != kNamesBefore) {
		fNamesBefore.clear();
		fNamesKnown = false;
		fState = kNamesBefore;
		fEngine->List();
		return;
	}
	if (fProgressToTerminal && fOptions.mode == KVOptions::kGet && fState != kSizing) {
		// The listing gives the engine the file's size, so the progress can tell how much is
		// left.
		fState = kSizing;
		fEngine->List();
		return;
	}
	fState = kTransferring;
	{
		std::lock_guard<std::mutex> guard(fLogLock);
		fLastProgress = 0;
		fProgressName = shown(fOptions.mode == KVOptions::kPut ? job.source : job.deviceName);
	}
	if (fOptions.mode == KVOptions::kPut)
		fEngine->Put(job.localPath.String());
	else
		fEngine->Get(job.deviceName.String());
}

void
KVCommandLine::_TransferDone(status_t error)
{
	if (fState == kFinished)
		return;
	if (error != B_OK)
		fFailures++;
	fCurrent++;
	// A serial line that is gone, or no longer takes data, will not take the next file either.
	if (error == B_BUSY || error == kVizLineLost) {
		for (; fCurrent < fJobs.size(); fCurrent++) {
			_Report("%s of '%s' not tried: the serial line is gone",
				fOptions.mode == KVOptions::kPut ? "upload" : "download",
				shown(fJobs[fCurrent].source).String());
		}
		_Finish(1);
		return;
	}
	_NextStep();
}

void
KVCommandLine::_SaveDownload(BMessage* message)
{
	const Job& job = fJobs[fCurrent];
	const void* data = nullptr;
	ssize_t size = 0;
	if (message->FindData(kVizFieldData, 0, &data, &size) != B_OK || size < 0) {
		_Report("download of '%s' failed: the result holds no data", shown(job.source).String());
		_TransferDone(B_ERROR);
		return;
	}
	status_t status = KVFileSaver::Save(job.localPath.String(), data, static_cast<size_t>(size),
		fOptions.force ? KVFileSaver::kReplaceExisting : KVFileSaver::kKeepExisting,
		[]() { return sSignal.load() != 0; });
	if (status == B_CANCELED && sSignal.load() != 0) {
		_Interrupted(sSignal.load());
		return;
	}
	if (status != B_OK) {
		_Report("%s", save_failure(job.localPath, status, names_for(fOptions)).String());
		_TransferDone(status);
		return;
	}
	if (fOptions.sources.size() > 1) {
		_Succeeded("downloaded '%s' to '%s'", shown(job.source).String(),
			shown(job.localPath).String());
	}
	_TransferDone(B_OK);
}

void
KVCommandLine::_ListEntry(BMessage* message)
{
	const char* name = nullptr;
	if (message->FindString(kVizFieldName, &name) != B_OK || name == nullptr)
		return;
	// One entry a line; a tab in a name is escaped, so the fields stay apart.
	BString line = KVTerminalText::Escaped(name, KVTerminalText::kField);
	int64 size = 0;
	if (message->FindInt64(kVizFieldSize, &size) == B_OK) {
		char number[32];
		snprintf(number, sizeof(number), "\t%lld", static_cast<long long>(size));
		line += number;
		const char* time = nullptr;
		if (message->FindString(kVizFieldTime, &time) == B_OK && time != nullptr) {
			line += "\t";
			line += KVTerminalText::Escaped(time, KVTerminalText::kField);
		}
	}
	line += "\n";
	_Say(fOutput, line);
}

void
KVCommandLine::_Interrupted(int signal)
{
	if (fState == kFinished || fStopSignal != 0)
		return;
	if ((fState == kTransferring || fState == kSizing) && fEngine != nullptr
		&& fOptions.mode != KVOptions::kList) {
		// The transfer is cancelled the XMODEM way; its result ends the work.
		fStopSignal = signal;
		fEngine->Cancel();
		BMessage limit(kMsgStopLimit);
		fStopTimer.reset(new (std::nothrow) BMessageRunner(BMessenger(this), &limit,
			static_cast<bigtime_t>(kStopLimit * BPrivate::SerialTimeScale()), 1));
		if (fState == kSizing || fStopTimer == nullptr || fStopTimer->InitCheck() != B_OK)
			_Stopped();
		return;
	}
	fStopSignal = signal;
	_Stopped();
}

void
KVCommandLine::_Stopped()
{
	if (fState == kFinished)
		return;
	fStopTimer.reset();
	const int signal = fStopSignal;
	_EndProgressLine();
	const char* by = signal_name(signal);
	switch (fState) {
		case kSizing:
		case kNamesBefore:
		case kTransferring:
		case kToRoot:
		case kToDirectory:
			if (fOptions.mode == KVOptions::kList) {
				_Report("listing of '%s' stopped by %s", shown(fOptions.sources[0]).String(), by);
			} else if (fOptions.mode == KVOptions::kPut) {
				_Report("upload of '%s' stopped by %s", shown(fJobs[fCurrent].source).String(), by);
			} else {
				_Report("download of '%s' stopped by %s; nothing was written",
					shown(fJobs[fCurrent].source).String(), by);
			}
			break;
		case kListing:
			_Report("listing of '%s' stopped by %s", shown(fOptions.sources[0]).String(), by);
			break;
		default:
			_Report("stopped by %s", by);
			break;
	}
	// Destroying the engine in _Finish tells the device to cancel what it was still doing.
	_Finish(128 + signal);
}

void
KVCommandLine::_Fail(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	BString text = vformat(format, arguments);
	va_end(arguments);
	_Say(fErrors, BString("kelpvane: ") + text + "\n");
	_Finish(1);
}

void
KVCommandLine::_Report(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	BString text = vformat(format, arguments);
	va_end(arguments);
	fFailures++;
	_Say(fErrors, BString("kelpvane: ") + text + "\n");
}

void
KVCommandLine::_Succeeded(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	BString text = vformat(format, arguments);
	va_end(arguments);
	_Say(fOutput, text + "\n");
}

void
KVCommandLine::_Say(FILE* stream, const BString& text)
{
	// Every message goes out here. Its parts from outside were made safe where the message was
	// put together; the whole is passed through once more, so nothing can slip past.
	BString safe = KVTerminalText::Escaped(text.String(), static_cast<size_t>(text.Length()));
	std::lock_guard<std::mutex> guard(fLogLock);
	if (fLineOpen && stream == fErrors) {
		// The progress line is cleared; an open line of the verbose log is ended.
		if (fProgressShown)
			fputs("\r\033[K", fErrors);
		else
			fputc('\n', fErrors);
	}
	if (stream == fErrors)
		fLineOpen = false;
	fwrite(safe.String(), 1, static_cast<size_t>(safe.Length()), stream);
	fflush(stream);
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
	{
		std::lock_guard<std::mutex> guard(fLogLock);
		if (fOptions.verbose) {
			BString held;
			fLogText.Flush(held);
			fwrite(held.String(), 1, static_cast<size_t>(held.Length()), fErrors);
			fflush(fErrors);
		}
	}

	BMessage done(kMsgCommandLineDone);
	done.AddInt32(KV_FIELD_STATUS, status);
	if (fReportTo != nullptr)
		fReportTo->PostMessage(&done);
}

void
KVCommandLine::_Progress(BMessage* result)
{
	if (!fProgressToTerminal || fState != kTransferring || fStopSignal != 0)
		return;
	int64 done = 0;
	int64 total = -1;
	if (result->FindInt64(kVizFieldDone, &done) != B_OK
		|| result->FindInt64(kVizFieldTotal, &total) != B_OK)
		return;
	std::lock_guard<std::mutex> guard(fLogLock);
	const bigtime_t now = system_time();
	if (!fProgressShown || done < fMeter.Done())
		fMeter.Start(total, now);
	fMeter.Update(done, now);
	// The engine sends at most ten a second, and one more at each end; the last counts.
	const bool last = total >= 0 && done >= total;
	if (!last && fLastProgress != 0 && now - fLastProgress < kProgressInterval)
		return;
	fLastProgress = now;
	_DrawProgress();
}

void
KVCommandLine::_DrawProgress()
{
	char figures[160];
	const double rate = fMeter.Rate();
	const int64 done = fMeter.Done();
	const int64 total = fMeter.Total();
	if (total >= 0) {
		const int64 left = fMeter.SecondsLeft();
		char eta[32] = "--:--";
		if (left >= 0) {
			snprintf(eta, sizeof(eta), "%lld:%02lld", static_cast<long long>(left / 60),
				static_cast<long long>(left % 60));
		}
		snprintf(figures, sizeof(figures), " %3d%% %lld/%lld bytes %.1f KiB/s %s left",
			static_cast<int>(fMeter.Percent()), static_cast<long long>(done),
			static_cast<long long>(total), rate / 1024.0, eta);
	} else {
		snprintf(figures, sizeof(figures), " %lld bytes %.1f KiB/s", static_cast<long long>(done),
			rate / 1024.0);
	}
	// The name was made safe for the terminal when the transfer began.
	fputs("\r", fErrors);
	fputs(fProgressName.String(), fErrors);
	fputs(figures, fErrors);
	fputs("\033[K", fErrors);
	fflush(fErrors);
	fProgressShown = true;
	fLineOpen = true;
}

void
KVCommandLine::_EndProgressLine()
{
	std::lock_guard<std::mutex> guard(fLogLock);
	if (fProgressShown && fLineOpen) {
		// Cleared: what follows (a message, the next file's line, the shell) starts clean.
		fputs("\r\033[K", fErrors);
		fflush(fErrors);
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

	std::lock_guard<std::mutex> guard(fLogLock);
	if (fOptions.verbose) {
		BString safe;
		fLogText.Feed(text, size, safe);
		// The device ends its lines with CR LF; here a line ends as every other line does.
		const std::string lines = single_line_ends(safe.String(),
			static_cast<size_t>(safe.Length()));
		fwrite(lines.data(), 1, lines.size(), fErrors);
		fflush(fErrors);
		fLineOpen = text[size - 1] != '\n';
	}
	return static_cast<ssize_t>(size);
}
