#pragma once

// KVWindow: the program's one window, with the host list, the remote (device) list and the log.
//
// The window is a BWindow that is also a BDataIO: it is the link engine's log sink. It builds
// its File menu from the table meFile, lays its three framed panes out in FrameResized, lists
// host directories itself (ScanDirectory) and turns menu commands and invoked list entries into
// engine requests. The engine's results arrive as 'VizP' messages in the window's own loop and
// are applied by VizDispatch: listings fill the remote list, downloads are saved into the host
// directory that was shown when they were asked for, failed transfers raise an alert, and a
// failed connect leaves one line in the log that says so and, where it can be told, why. Each
// pane shows its full directory as the tool tip of its box and its list.
//
// The engine answers requests in the order they were queued, one result each, except that a
// download or a change of directory handled while no device is connected gets none. The link
// state changes only while a connect request is handled, so every such silent request was
// queued before a connect whose result has come in. The window therefore keeps what it needs
// of each download and directory change it asked for (the host directory, the path) in queue
// order, takes the oldest with each result, and forgets those queued before a connect once
// that connect's result arrives. So the device directory shown is the engine's, and a download
// lands where the user was when asking for it.
//
// While transfers run, a status window of their own (KVStatusWindow) shows the one in progress
// and how many wait behind it; the window tells it how many downloads and uploads are still
// unanswered each time that changes, hands it the engine's progress results, and cancels the
// engine's transfers when it asks to stop. A cancelled transfer raises no alert.
//
// Quitting deletes the engine, which stops a running transfer and lets go of the port; the
// window is hidden first, so it goes away at once.
//
// Threads and locks: everything but Write runs on the window's thread (the application thread,
// which owns the Qt widgets). The engine's worker calls Write, often while it holds the engine
// lock; the window's thread calls engine requests while it holds the window's lock. So Write on
// another thread never takes the window's lock: it appends the bytes to fPendingLog under
// fPendingLock (a plain mutex, held only to append or take the buffer, never while calling
// out) and posts a kMsgLogText to wake the window's thread, which appends the text. Wake-ups are
// gathered (see Write), and the window's thread takes whatever is pending before each message it
// handles and before text written on its own thread, so the log always shows the bytes in the
// order they were written and before the results that followed them. A piece that is held back
// and is not taken by a later wake-up or message is posted by a small timer thread
// (fLogTimer) once the gathering interval has passed, so no text waits longer than that.

#include <DataIO.h>
#include <Message.h>
#include <Messenger.h>
#include <NodeMonitor.h>
#include <String.h>
#include <Window.h>

#include <BfBMenuFactory.h>

#include "KVSettings.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>

class BAlert;
class BApplication;
class BBox;
class BDirectory;
class BMenuBar;
class BView;
class BfBLogTextView;
class BfBScrollListView;
class KVStatusWindow;
class VizProtocol;

class KVWindow : public BWindow, public BDataIO {
public:
	// The window is hidden when the constructor returns. A failed platform call leaves the
	// window with fewer views (see the construction steps); nothing is reported.
	KVWindow(BApplication* application);
	virtual ~KVWindow();

	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void Quit();
	virtual void FrameResized(float newWidth, float newHeight);

	// Read reads nothing and returns B_ERROR. Write always returns size; from the window's thread
	// it appends to the log at once, from any other thread it hands the bytes to the window's
	// thread and returns without waiting.
	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);

	// Refills the host list with ".." and the entries of path; a path that cannot be read
	// leaves ".." alone.
	void ScanDirectory(const char* path);

	void HostViewSelected(BMessage* message);
	void RemoteViewSelected(BMessage* message);
	void RemoteConnect();
	void RemoteDisconnect();
	void VizDispatch(BMessage* message);

	// Appends text to the log and scrolls to its end; length 0xFFFFFFFF means up to the NUL.
	// Does nothing without a log view or text. Call it on the window's thread.
	void LogOutput(const char* text, uint32 length);

	// Reads the settings at path (see KVSettings) and restores what they remember: the frame,
	// moved onto a screen when it would be off every one, and the host directory, when it still
	// is one. A file that cannot be read or is malformed leaves the defaults and one log line,
	// and is not written over until the user changes a setting. When the window quits, its
	// frame and host directory are written back if they changed. An empty path remembers
	// nothing. Call it on the window's thread, before the window is shown.
	void LoadSettings(const char* path);
	const KVSettings& Settings() const { return fSettings; }
	// The user changed the port or the speed (the settings window): they apply to the next
	// connect and are written to the settings file at once, also over a file that could not be
	// read. B_OK, or why the file could not be written (the choice still applies).
	status_t SetConnection(const char* port, int32 speed);
	// Where the settings window reads the machine's serial ports: "/sys" and "/dev" unless a
	// test made up a machine.
	void SetDeviceRoots(const char* sysfsRoot, const char* devRoot);
	// The settings window while it is open, or NULL.
	BWindow* SettingsWindow() const;

	// The current host directory, an absolute path; the user's home directory at start.
	const char* HostPath() const { return fHostPath.String(); }
	// Shows the host directory path (absolute; links followed), as when the user enters it;
	// for the settings, which remember the directory last shown. B_BAD_VALUE for a relative
	// path, B_NOT_A_DIRECTORY, or the error of looking it up; the list stays as it was then.
	status_t ShowHostDirectory(const char* path);
	// Whether an upload asks before it replaces a file the device's listing shows (on at
	// start); for the settings.
	void SetAskBeforeReplacing(bool ask) { fAskBeforeReplacing = ask; }
	bool AskBeforeReplacing() const { return fAskBeforeReplacing; }
	// The device's current directory as the window follows the engine's; "/" at start.
	const char* RemotePath() const { return fRemotePath.String(); }
	// The status window of the transfers; NULL until the first transfer was asked for.
	KVStatusWindow* StatusWindow() const { return fStatusWindow; }

	static const _BfBMenuElements meFile[];

	// frame moved (never resized) so that it lies in area where it fits: its right and
	// bottom edges pulled in, then its left and top edges pushed out to the area's. An invalid
	// area leaves the frame as it is.
	static BRect FrameInArea(BRect frame, BRect area);

private:
	// A request the engine answers later, with what the window needs to apply its result.
	struct Pending {
		BString text;	  // the device file's name, or the path of the change of directory
		BString hostPath; // downloads: the host directory shown when it was asked for
		int32 connects;	  // connect requests queued before this one
	};

	// Creates the engine unless there is one; false when it cannot be made.
	bool _MakeEngine();
	void _ResetRemoteList();
	void _ShowPaths();
	// Logs the failure line, with the reason the connect's result gives.
	void _ConnectFailed(const BMessage* result);
	// One result of each kind; those that return true want a new listing.
	bool _ConnectResult(const BMessage* message, int32 error);
	bool _ChDirResult(int32 error);
	bool _PutResult(int32 error);
	void _ListResult(const BMessage* message, int32 error);
	void _GetResult(BMessage* message, int32 error);
	void _ConnectAnswered();
	// While disconnected: logs that a connect must come first and returns true.
	bool _RefusedWhileDisconnected();
	// The oldest pending request of the kind, or false when none waits.
	bool _TakePending(std::deque<Pending>& queue, Pending& taken);
	void _AppendEntry(BfBScrollListView* list, int32& count, const char* text);
	void _EmptyList(BfBScrollListView* list, int32& count);
	void _SaveDownload(BMessage* message, const BString& directory);
	// Tells the status window how many transfers are unanswered; makes it on first need.
	void _TransfersChanged();
	// One log line "what：name（cause）" of the window's own.
	void _LogFailure(const char* what, const BString& name, const char* cause);
	// The log line, and the failure alert: what (its kind's text) as the first line of a new
	// one, or one more line in the one still open.
	void _ReportFailure(const char* what, const BString& name, const char* cause);
	// After a result that says the line is gone, the device list is emptied.
	void _LineLostIf(status_t error);
	// The host list follows the directory it shows: watched from its scan on, each entry
	// created, removed or moved in or out is added or removed (B_NODE_MONITOR).
	void _WatchHost(const BDirectory& directory);
	void _StopWatchingHost();
	void _HostChanged(BMessage* message);
	// F5: both panes read again.
	void _Refresh();
	// An upload: asked first when the name the device will give the file (from its header) is
	// in the device's listing already, unless asking is off; then queued.
	void _AskOrUpload(const char* path, const char* hostName);
	// A drop on a list (handler): files onto the remote list are uploaded, a device file
	// onto the host list is downloaded.
	void _Dropped(BMessage* message, BHandler* handler);
	void _DroppedOnRemote(BMessage* message);
	// Takes a host list index back to the list the user saw at "when"; false when that entry
	// went meanwhile or the list was read again.
	bool _HostIndexStill(BMessage* message);
	void _Upload(const char* path, const char* hostName, const std::string& deviceName);
	void _ReplaceAnswered(BMessage* message);
	bool _OnWindowThread() const;
	// Appends the text other threads wrote before the message being dispatched was posted.
	void _AppendPendingLog();
	// One line of the window's own, on a line of its own; line has no line feed.
	void _LogLine(const char* line);
	void _InsertLog(const char* text, size_t length);
	void _LogTimerLoop();
	// Writes the settings unless they are as on disk, or the file on disk is one that could
	// not be read.
	void _SaveSettings();
	void _OpenSettingsWindow();

	BApplication* fApplication;
	BMenuBar* fMenuBar;
	BBox* fHostBox;
	BBox* fRemoteBox;
	BBox* fLogBox;
	BView* fBaseView;
	BfBScrollListView* fHostList;
	BfBScrollListView* fRemoteList;
	BfBLogTextView* fLogView;
	BString fHostPath;
	VizProtocol* fProtocol;
	BMessage fProtocolMessage;

	// Entries this window put into each list (the lists hold nothing else).
	int32 fHostCount;
	int32 fRemoteCount;
	// The names in the host list, so that a download already listed is not listed twice.
	std::unordered_set<std::string> fHostNames;

	// The device's current directory as the engine keeps it; shown once a connect succeeded.
	BString fRemotePath;
	bool fRemoteShown;
	std::deque<Pending> fPendingGets;
	std::deque<Pending> fPendingChDirs;
	std::deque<Pending> fPendingPuts;
	KVStatusWindow* fStatusWindow;
	// The failure alert while it is open (it deletes itself and posts
	// kMsgFailureAlertClosed), its text, and the kind of failure its first line names.
	BAlert* fFailureAlert;
	BString fFailureAlertText;
	const char* fFailureAlertFirst;
	// Whether an upload that replaces a listed device file is asked about first.
	bool fAskBeforeReplacing;
	// The host directory being watched, while fWatchingHost.
	node_ref fWatchedHost;
	bool fWatchingHost;
	// When the host list was last read, and the entries removed from it since (when, index).
	bigtime_t fHostScanTime;
	std::deque<std::pair<bigtime_t, int32>> fHostRemovals;
	int32 fConnectsQueued;
	int32 fConnectsAnswered;
	// A disconnect was asked for and no connect since: the device's list, chdir, get and put
	// are not sent (the engine has given the port back).
	bool fDisconnected;
	bool fLastLogNewline;


	// What the user chose and the window remembers; fSavedSettings is what the file holds.
	KVSettings fSettings;
	KVSettings fSavedSettings;
	BString fSettingsPath;
	// The file could not be read: it is kept until the user changes a setting.
	bool fKeepSettingsFile;
	BMessenger fSettingsWindow;
	BString fSysfsRoot;
	BString fDevRoot;

	thread_id fWindowThread;
	// The post order of the message being dispatched (see BPrivate::PostOrder).
	int64 fDispatchOrder;
	// Where the text written after a number of posts starts in fPendingLog.
	struct PendingMark {
		int64 posts;
		size_t offset;
	};
	// Guarded by fPendingLock.
	std::mutex fPendingLock;
	std::string fPendingLog;
	std::deque<PendingMark> fPendingMarks;
	bool fLogWakeQueued;
	bigtime_t fLastLogWake;
	// Text is pending that no wake-up has been posted for; the timer posts one.
	bool fLogHeld;
	bool fLogTimerStop;
	std::condition_variable fLogTimerWake;
	// Started by the first held piece; stopped and joined by the destructor.
	std::thread fLogTimer;
};
