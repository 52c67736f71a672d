#pragma once

// KVCommandLine: one upload or download from the command line, without any window.
//
// It is a looper with its own thread that drives the link engine through the same requests the
// window uses: Connect (every serial port, or those of KELPVANE_PORTS), ChDir to "/" and then to
// the device directory, then Put or Get. Each engine result arrives as a 'VizP' message and
// moves the transfer one step on. It is also the engine's log sink: with verbose on, the log goes
// to standard error as it arrives; otherwise only the transfer marks are counted for a one-line
// progress display, shown when standard error is a terminal. A download is saved with
// KVFileSaver, so a failed one leaves no file and an existing target is replaced only when
// forced. When the transfer ends, the looper posts kMsgCommandLineDone with the exit status
// (0 or 1) to the looper that started it; every failure has written one line to standard error.
//
// Threads: the engine's worker calls Write (with the engine lock held); Write touches only the
// log-tracking state under fLogLock and standard error. Everything else runs on this looper's
// thread.

#include <DataIO.h>
#include <Looper.h>
#include <String.h>

#include <mutex>
#include <string>
#include <vector>

class VizProtocol;

class KVCommandLine : public BLooper, public BDataIO {
public:
	enum Mode {
		kPut,
		kGet,
	};

	struct Options {
		Mode mode = kGet;
		BString source;
		BString destination;
		bool hasDestination = false;
		bool force = false;
		bool verbose = false;
	};

	KVCommandLine(BLooper* reportTo, const Options& options);
	virtual ~KVCommandLine();

	// Starts the looper's thread and the transfer. A status other than B_OK means nothing was
	// started and nothing will be reported.
	status_t Start();

	virtual void MessageReceived(BMessage* message);

	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);

	// Splits a device path into its directory (relative to "/", without leading or trailing
	// slashes, "" for the root) and its last component. False when the path names no file
	// (empty, ending in "/", or a last component "." or "..").
	static bool SplitDevicePath(const char* path, BString& directory, BString& name);

	// A device directory as a path below "/" for ChDir: "/rom0/" and "rom0" both give "rom0".
	static BString RelativeDeviceDirectory(const char* path);

private:
	enum State {
		kIdle,
		kConnecting,
		kToRoot,
		kToDirectory,
		kTransferring,
		kFinished,
	};

	void _Begin();
	void _Result(BMessage* message);
	void _ConnectFailed(BMessage* result);
	BString _DeviceSaid();
	void _EnterDirectoryOrTransfer();
	void _StartTransfer();
	void _SaveDownload(BMessage* message);
	void _Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
	void _Finish(int32 status);
	void _ShowProgress(bool force);
	void _EndProgressLine();

	BLooper* fReportTo;
	Options fOptions;
	VizProtocol* fEngine;
	State fState;

	// Put: the full host path and its size. Get: the device name and the host target.
	BString fLocalPath;
	off_t fLocalSize;
	BString fDeviceDirectory;
	BString fDeviceName;

	// Log tracking, written by the engine's worker; guarded by fLogLock.
	std::mutex fLogLock;
	std::vector<std::string> fTriedPorts;
	bool fAwaitingVerdict;
	bool fVerdictFailed;
	bool fReplyPossible;
	bool fRefused;
	std::string fRefusal;
	std::string fLine;
	std::string fLastStatusLine;
	bool fCounting;
	uint32 fBlocks;
	uint32 fRetries;
	bigtime_t fTransferStart;
	bigtime_t fLastProgress;
	bool fProgressShown;
	bool fLineOpen;
	bool fProgressToTerminal;
};
