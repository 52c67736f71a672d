#pragma once

// KVCommandLine: the command-line work, without any window: uploads, downloads and listings.
//
// It is a looper with its own thread that drives the link engine through the same requests the
// window uses: Connect (the port given with --port, or every serial port, or those of
// KELPVANE_PORTS), then for each file ChDir to "/" and to its device directory and Put or Get
// (or, for a listing, List). All files of a run share the one connection. Each engine result
// arrives as a 'VizP' message and moves the work one step on.
//
// Everything that can be checked before connecting is: device paths that hold control
// characters, are not UTF-8 or have no Shift-JIS form refuse the whole run (nothing is sent);
// a host file that cannot be read, or a target that cannot be written, fails that file alone,
// and the others go on. A failed transfer fails its file; the files after it still go, unless
// the serial line no longer takes data. Each file's failure is one line on standard error; with
// several files each success is one line on standard output.
//
// The device files an upload under the name in its header, not under the host's name, and
// replaces a file of that name, as cp and scp do. Where the device's name differs from the
// host's file name (with or without its ".fx", which downloads add), or the file has no header name (the device then picks a "noname" name of its
// own), one note on standard error names it; a single successful upload still prints nothing on
// standard output. For a file without a header name, its device directory is listed before and
// after the upload, and the name the second listing adds is the one the device chose.
//
// Everything written to standard error or output that came from outside (the device's text,
// names, arguments, port names) goes through KVTerminalText, so it cannot drive the terminal.
// With verbose on, the engine's log goes to standard error as it arrives. Otherwise, when
// standard error is a terminal, the engine's progress results drive a one-line display: the
// name, the share, bytes done and total, the rate and the time left (bytes and rate when the
// total is not known), redrawn at most ten times a second and cleared before any message. So
// that a download's total is known, its device directory is listed first while the display is
// on. Everything the command line tells comes from the engine's results, never from its log. A download is saved with KVFileSaver, so a failed one leaves no file and an existing
// target is replaced only when forced.
//
// SIGINT, SIGTERM and SIGHUP stop the work: a running transfer is cancelled through the engine
// (at its next block boundary, the XMODEM way) and its result waited for, at most
// kStopLimit; any other step is cut off at once. Then the engine is destroyed, a save in
// progress is abandoned with its temporary file removed, nothing of a stopped download is
// written, and the exit status is 128 + the signal's number. A second signal of the same kind
// ends the process at once.
//
// When the work ends, the looper posts kMsgCommandLineDone with the exit status (0, 1, or
// 128 + a signal) to the looper that started it.
//
// Threads: the engine's worker calls Write (with the engine lock held); Write touches only the
// verbose log's text under fLogLock, and the error stream. A signal handler only writes a byte to a
// pipe; a watcher thread turns it into a message. Everything else runs on this looper's thread.

#include <DataIO.h>
#include <Looper.h>
#include <String.h>

#include "KVOptions.h"
#include "KVTerminalText.h"
#include "KVTransferMeter.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class BMessageRunner;
class VizProtocol;

class KVCommandLine : public BLooper, public BDataIO {
public:
	typedef KVOptions Options;

	// The longest wait for a cancelled transfer's result after a signal: one block's time-out
	// of the engine and a little more.
	static constexpr bigtime_t kStopLimit = 12000000;

	KVCommandLine(BLooper* reportTo, const Options& options);
	virtual ~KVCommandLine();

	// Starts the looper's thread and the work. A status other than B_OK means nothing was
	// started and nothing will be reported.
	status_t Start();

	// Where messages go: listing lines and successes to output, failures, the progress line and
	// the verbose log to errors (stdout and stderr unless set). Only before Start().
	void SetStreams(FILE* output, FILE* errors);

	virtual void MessageReceived(BMessage* message);

	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);

	// Splits a device path into its directory (relative to "/", without leading or trailing
	// slashes, "" for the root) and its last component. False when the path names no file
	// (empty, ending in "/", or a last component "." or "..").
	static bool SplitDevicePath(const char* path, BString& directory, BString& name);

	// A device directory as a path below "/" for ChDir: "/rom0/" and "rom0" both give "rom0".
	static BString RelativeDeviceDirectory(const char* path);

	// Whether a device path can be sent to the device as it stands. B_OK, or B_BAD_VALUE with
	// reason set: empty, a control character (CR, LF, ESC, ...), not UTF-8, or a character
	// without a Shift-JIS form.
	static status_t CheckDevicePath(const char* path, BString& reason);

private:
	enum State {
		kIdle,
		kConnecting,
		kToRoot,
		kToDirectory,
		kSizing,
		kTransferring,
		// An upload without a header name: its directory is listed before and after it, so
		// that the name the device chose is known.
		kNamesBefore,
		kNamesAfter,
		kListing,
		kFinished,
	};

	// One file of the run.
	struct Job {
		BString source;				// as given on the command line
		BString localPath;			// put: the full host path; get: the host target
		off_t localSize = 0;		// put
		BString deviceDirectory;	// relative to "/"
		BString deviceName;			// get: as given; put: from the file's header (UTF-8)
		bool hasHeaderName = false; // put
	};

	void _Begin();
	bool _CheckDevicePaths();
	void _PrepareUploads();
	bool _PrepareDownloads();
	void _Result(BMessage* message);
	// One result of each kind, in the state the run is in.
	void _ChDirResult();
	void _NamesResult(BMessage* message, int32 error);
	void _ListingResult(BMessage* message, int32 error);
	void _PutResult(BMessage* message, int32 error);
	void _GetResult(BMessage* message, int32 error);
	void _ConnectFailed(BMessage* result);
	BString _FailureCause(BMessage* result, status_t error);
	BString _DeviceSaid(BMessage* result);
	void _NextStep();
	void _StartTransfer();
	void _TransferDone(status_t error);
	void _SaveDownload(BMessage* message);
	void _ListEntry(BMessage* message);
	void _ReadHeaderName(Job& job);
	// After a successful upload: a note where the device files it under another name.
	void _UploadNamed();
	void _NoteDeviceName(const BString& name, const char* why);
	void _Interrupted(int signal);
	// The transfer that a signal cancelled has ended (or did not end in time).
	void _Stopped();
	void _Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
	void _Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
	void _Succeeded(const char* format, ...) __attribute__((format(printf, 2, 3)));
	void _Say(FILE* stream, const BString& text);
	void _Finish(int32 status);
	void _Progress(BMessage* result);
	// Called with fLogLock held.
	void _DrawProgress();
	void _EndProgressLine();

	BLooper* fReportTo;
	Options fOptions;
	VizProtocol* fEngine;
	State fState;

	std::vector<Job> fJobs;
	size_t fCurrent;
	int32 fFailures;
	// List: the directory, relative to "/".
	BString fListDirectory;
	// Uploads without a header name: the names of their directory before the upload, and those
	// that the listing after it adds.
	std::set<std::string> fNamesBefore;
	std::vector<std::string> fNewNames;
	bool fNamesKnown;

	FILE* fOutput;
	FILE* fErrors;

	// The signal that stops the work once the cancelled transfer has ended (0: none), and the
	// timer that bounds that wait.
	int fStopSignal;
	std::unique_ptr<BMessageRunner> fStopTimer;

	// The progress display and the error stream's state; guarded by fLogLock.
	std::mutex fLogLock;
	KVTransferMeter fMeter;
	BString fProgressName;
	bigtime_t fLastProgress;
	bool fProgressShown;
	bool fLineOpen;
	bool fProgressToTerminal;
	KVTerminalText fLogText;
};
