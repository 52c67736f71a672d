#include "KVWindow.h"

#include "KVFileSaver.h"
#include "KVPorts.h"
#include "KVSettingsWindow.h"
#include "KVMessages.h"
#include "KVStatusWindow.h"
#include "KVUploadName.h"

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Box.h>
#include <Catalog.h>
#include <Invoker.h>
#include <Directory.h>
#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <ListView.h>
#include <MenuBar.h>
#include <Messenger.h>
#include <NodeMonitor.h>
#include <OS.h>
#include <Path.h>
#include <Screen.h>
#include <StorageDefs.h>
#include <StringItem.h>
#include <View.h>

#include <BfBLogTextView.h>
#include <BfBScrollListView.h>
#include <FxImage.h>
#include <VizConsole.h>
#include <VizProtocol.h>
#include <VizProtocolDefs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace {

const uint32 kDrawingFlags = B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE;

const char* kTransferFailed = B_TRANSLATE_MARK("転送に失敗したですぅ");

// Gathering of log text from other threads: at most this long, or this many bytes.
const bigtime_t kLogWakeInterval = 50000;
const size_t kLogWakeSize = 4096;
// The post order that takes all pending log text: outside a dispatch, or a message never posted.
const int64 kAllPosts = INT64_MAX;
const char* kWriteFailed = B_TRANSLATE_MARK("書き込みに失敗したですぅ");


// What joins a failure's parts: what failed, the name, the cause in brackets.
const char* kNameSeparator = B_TRANSLATE_MARK("：");
const char* kCauseOpen = B_TRANSLATE_MARK("（");
const char* kCauseClose = B_TRANSLATE_MARK("）");

// The log lines of other failures: what failed, then the name and the cause.
const char* kListFailed = B_TRANSLATE_MARK("リストをもらえなかったですぅ");
const char* kChDirFailed = B_TRANSLATE_MARK("ディレクトリにはいれなかったですぅ");
const char* kLineLost = B_TRANSLATE_MARK("うぃっち～との線が切れちゃったですぅ");

// Why a request to the device failed, from its result's status. A line that is gone
// (kVizLineLost) and a write the port no longer takes (B_BUSY) both mean the line is lost.
enum failed_request { kFailedTransfer, kFailedListing };

const char*
device_failure_cause(status_t error, failed_request request = kFailedTransfer)
{
	switch (error) {
		case B_BUSY:
		case kVizLineLost:
			return kLineLost;
		case B_TIMED_OUT:
			return B_TRANSLATE_MARK("うぃっち～がおへんじしなくなったですぅ");
		case B_ERROR:
			// A transfer ends so when the console stays silent after it; a listing or a change
			// of directory for any failure.
			if (request == kFailedTransfer)
				return B_TRANSLATE_MARK("うぃっち～がだまっちゃったですぅ");
			return B_TRANSLATE_MARK("うぃっち～がうけつけてくれなかったですぅ");
		case B_INTERRUPTED:
			return B_TRANSLATE_MARK("うぃっち～がとりけしたですぅ");
		case B_UNSUPPORTED:
		case kVizUnreadable:
			return B_TRANSLATE_MARK("うぃっち～のおへんじがへんですぅ");
		case B_BAD_VALUE:
			return B_TRANSLATE_MARK("データがなんどもこわれてたですぅ");
		case kVizStoreRefused:
			return B_TRANSLATE_MARK("うぃっち～がうけとってくれなかったですぅ");
		case kVizFileChanged:
			return B_TRANSLATE_MARK("おくってるあいだにファイルがかわっちゃったですぅ");
		case kVizTooLarge:
			return B_TRANSLATE_MARK("ファイルがおおきすぎるですぅ");
		case B_NO_MEMORY:
			return B_TRANSLATE_MARK("メモリがたりないですぅ");
		default:
			return B_TRANSLATE_MARK("うまくいかなかったですぅ");
	}
}

// Why a downloaded file could not be written, from the saver's status.
const char*
file_failure_cause(status_t error)
{
	switch (error) {
		case B_IS_A_DIRECTORY:
			return B_TRANSLATE_MARK("おなじなまえのディレクトリがあるですぅ");
		case B_DEVICE_FULL:
			return B_TRANSLATE_MARK("ディスクがいっぱいですぅ");
		case B_PERMISSION_DENIED:
		case B_NOT_ALLOWED:
			return B_TRANSLATE_MARK("かきこむけんりがないですぅ");
		case B_READ_ONLY_DEVICE:
			return B_TRANSLATE_MARK("よみこみせんようのディスクですぅ");
		case B_ENTRY_NOT_FOUND:
		case B_NOT_A_DIRECTORY:
			return B_TRANSLATE_MARK("ディレクトリがなくなっちゃったですぅ");
		case B_NAME_TOO_LONG:
			return B_TRANSLATE_MARK("なまえがながすぎるですぅ");
		case B_BAD_VALUE:
			return B_TRANSLATE_MARK("ホストにはつかえないなまえですぅ");
		case B_NO_MEMORY:
			return B_TRANSLATE_MARK("メモリがたりないですぅ");
		default:
			return B_TRANSLATE_MARK("うまくいかなかったですぅ");
	}
}

// A host directory that cannot be read, and why.
const char* kReadFailed = B_TRANSLATE_MARK("ディレクトリがよめないですぅ");

const char*
read_failure_cause(status_t error)
{
	switch (error) {
		case B_PERMISSION_DENIED:
		case B_NOT_ALLOWED:
			return B_TRANSLATE_MARK("よむけんりがないですぅ");
		case B_ENTRY_NOT_FOUND:
			return B_TRANSLATE_MARK("みつからないですぅ");
		case B_NOT_A_DIRECTORY:
			return B_TRANSLATE_MARK("ディレクトリじゃないですぅ");
		case B_NO_MEMORY:
			return B_TRANSLATE_MARK("メモリがたりないですぅ");
		default:
			return B_TRANSLATE_MARK("うまくいかなかったですぅ");
	}
}

// The log line after a failed connect, and the reasons the window can tell.
// A dropped entry that is not a regular file, and why.
const char* kDropRefused = B_TRANSLATE_MARK("これはおくれないですぅ");
const char* kDropIsDirectory = B_TRANSLATE_MARK("ディレクトリですぅ");
const char* kDropNotFile = B_TRANSLATE_MARK("ふつうのファイルじゃないですぅ");
const char* kDropMissing = B_TRANSLATE_MARK("みつからないですぅ");

// A name from outside as the log shows it: each control character as \xNN, so that a name
// cannot start a line of its own.
BString
shown_name(const char* name)
{
	BString shown;
	for (const char* c = name; *c != '\0'; c++) {
		unsigned char byte = static_cast<unsigned char>(*c);
		if (byte < 0x20 || byte == 0x7F) {
			char escaped[5];
			snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
			shown += escaped;
		} else
			shown += *c;
	}
	return shown;
}

const char* kConnectFailed = B_TRANSLATE_MARK("せつぞくに失敗したですぅ");
const char* kNoPort = B_TRANSLATE_MARK("（シリアルポートがひとつもないですぅ）");
const char* kNoAnswer = B_TRANSLATE_MARK("（コンソールがおへんじしないですぅ）");
const char* kOddAnswer = B_TRANSLATE_MARK("（コンソールのおへんじがへんですぅ）");
const char* kNotOpened = B_TRANSLATE_MARK("（ポートをひらけなかったですぅ）");

// The log line for a settings file that cannot be used; the file's path follows.
const char* kSettingsUnreadable = B_TRANSLATE_MARK(
	"せっていファイルがよめないので、はじめのせっていでうごくですぅ：");

// The window's smallest size.
const float kMinWidth = 100;
const float kMinHeight = 220;

// The log line for a double-click that needs the device while the window is disconnected.
const char* kConnectFirst = B_TRANSLATE_MARK("さきに「せつぞくぅ」してほしいですぅ");

// Why a connect failed, from its result: for every port tried, what opening it gave and whether
// a console answered there.
const char*
connect_failure_reason(const BMessage* result)
{
	bool tried = false;
	bool answered = false;
	bool opened = false;
	const char* port = nullptr;
	for (int32 i = 0; result->FindString(kVizFieldPort, i, &port) == B_OK; i++) {
		tried = true;
		int32 status = B_ERROR;
		bool console = false;
		if (result->FindInt32(kVizFieldPortStatus, i, &status) == B_OK && status == kVizPortOpened)
			opened = true;
		if (result->FindBool(kVizFieldPortAnswered, i, &console) == B_OK && console)
			answered = true;
	}
	if (!tried)
		return kNoPort;
	if (answered)
		return kOddAnswer;
	if (opened)
		return kNoAnswer;
	return kNotOpened;
}

// A file name that may be written into the host directory: not empty, not "." or "..", and
// without "/" or NUL, so that it cannot name anything outside that directory.
bool
is_safe_file_name(const char* name, ssize_t size)
{
	if (name == nullptr || size <= 0)
		return false;
	size_t length = strnlen(name, static_cast<size_t>(size));
	// A string field holds its text and one terminating NUL; a NUL before that is part of the name.
	if (length + 1 != static_cast<size_t>(size))
		return false;
	if (length == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
		return false;
	return strchr(name, '/') == nullptr;
}

// The text of the entry a list invocation names by its "source" and "index", or NULL when
// either is missing or the list has no such entry.
const char*
invoked_text(BMessage* message)
{
	BListView* source = nullptr;
	int32 index = 0;
	if (message->FindPointer(KV_FIELD_SOURCE, reinterpret_cast<void**>(&source)) != B_OK
		|| message->FindInt32(KV_FIELD_INDEX, &index) != B_OK || source == nullptr)
		return nullptr;
	BStringItem* item = dynamic_cast<BStringItem*>(source->ItemAt(index));
	return item != nullptr ? item->Text() : nullptr;
}

} // namespace

const _BfBMenuElements KVWindow::meFile[] = {
	{0, B_TRANSLATE_MARK("せつぞくぅ"), kMsgConnect, 0, 1, 'C', 0},
	{0, B_TRANSLATE_MARK("せつだん～"), kMsgDisconnect, 0, 1, 'D', 0},
	{1, nullptr, 0, 0, 1, 0, 0},
	{0, B_TRANSLATE_MARK("せっていだよ…"), kMsgSettings, 0, 1, 'P', 0},
	{1, nullptr, 0, 0, 1, 0, 0},
	{0, B_TRANSLATE_MARK("ケルプベインって？…"), kMsgAbout, 0, 0, 'A', 0},
	{1, nullptr, 0, 0, 1, 0, 0},
	{0, B_TRANSLATE_MARK("おしまい♪"), B_QUIT_REQUESTED, 0, 1, 'Q', 0},
	{4, nullptr, 0, 0, 0, 0, 0},
};

KVWindow::KVWindow(BApplication* application) :
	BWindow(BRect(100, 100, 800, 500), B_TRANSLATE("ケルプベイン"), B_TITLED_WINDOW, 0,
		B_CURRENT_WORKSPACE),
	BDataIO(),
	fApplication(application),
	fMenuBar(nullptr),
	fHostBox(nullptr),
	fRemoteBox(nullptr),
	fLogBox(nullptr),
	fBaseView(nullptr),
	fHostList(nullptr),
	fRemoteList(nullptr),
	fLogView(nullptr),
	fHostPath(""),
	fProtocol(nullptr),
	fProtocolMessage(kMsgProtocolResult),
	fHostCount(0),
	fRemoteCount(0),
	fRemotePath("/"),
	fRemoteShown(false),
	fStatusWindow(nullptr),
	fFailureAlert(nullptr),
	fFailureAlertFirst(nullptr),
	fAskBeforeReplacing(true),
	fWatchingHost(false),
	fHostScanTime(0),
	fConnectsQueued(0),
	fConnectsAnswered(0),
	fDisconnected(false),
	fLastLogNewline(true),
	fKeepSettingsFile(false),
	fSysfsRoot("/sys"),
	fDevRoot("/dev"),
	fWindowThread(find_thread(nullptr)),
	fDispatchOrder(kAllPosts),
	fLogWakeQueued(false),
	fLastLogWake(0),
	fLogHeld(false),
	fLogTimerStop(false)
{
	BMenuBar* menuBar = new (std::nothrow) BMenuBar(BRect(0, 0, 0, 0), B_EMPTY_STRING,
		B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_ITEMS_IN_ROW, true);
	if (menuBar == nullptr)
		return;
	BfBMenuFactory::AddToBMenuBar(menuBar, B_TRANSLATE_MARK("ふぁいる☆"), meFile, this);
	AddChild(menuBar);
	fMenuBar = menuBar;
	// The desktop's keys for the menu: F10, and Alt with the initial of "File".
	AddShortcut(B_F10_KEY, 0, new (std::nothrow) BMessage(kMsgOpenFileMenu));
	AddShortcut('f', B_OPTION_KEY, new (std::nothrow) BMessage(kMsgOpenFileMenu));
	AddShortcut(B_F5_KEY, 0, new (std::nothrow) BMessage(kMsgRefresh));
	BRect m = menuBar->Frame();

	fBaseView = new (std::nothrow)
		BView(BRect(0, m.bottom - m.top + 1, m.right - m.left, 400), "View", B_FOLLOW_ALL_SIDES, 0);
	if (fBaseView != nullptr) {
		AddChild(fBaseView);
		fBaseView->SetViewColor(224, 224, 224, 255);
		BRect b = fBaseView->Bounds();

		fHostBox = new (std::nothrow) BBox(BRect(b.left + 10, b.top + 10, 0, 0), "host",
			B_FOLLOW_LEFT, kDrawingFlags, B_FANCY_BORDER);
		if (fHostBox != nullptr) {
			fHostBox->SetLabel(B_TRANSLATE("びぃ"));
			fHostList = new (std::nothrow) BfBScrollListView(BRect(10, 20, 100, 100), "host list",
				B_FOLLOW_LEFT | B_FOLLOW_TOP, kDrawingFlags, B_SINGLE_SELECTION_LIST,
				B_FANCY_BORDER);
			if (fHostList != nullptr) {
				fHostList->SetInvocationMessage(new (std::nothrow) BMessage(kMsgHostInvoked));
				if (BListView* list = dynamic_cast<BListView*>(fHostList->Target()))
					list->SetDragMessage(new (std::nothrow) BMessage(kMsgHostDragged));
				fHostBox->AddChild(fHostList);
			}
			fBaseView->AddChild(fHostBox);
		}

		fRemoteBox = new (std::nothrow)
			BBox(BRect(0, 0, 0, 0), "remote", B_FOLLOW_RIGHT, kDrawingFlags, B_FANCY_BORDER);
		if (fRemoteBox != nullptr) {
			fRemoteBox->SetLabel(B_TRANSLATE("うぃっち～"));
			fRemoteList = new (std::nothrow) BfBScrollListView(BRect(10, 20, 100, 100),
				"remote list", B_FOLLOW_LEFT | B_FOLLOW_TOP, kDrawingFlags, B_SINGLE_SELECTION_LIST,
				B_FANCY_BORDER);
			if (fRemoteList != nullptr) {
				fRemoteList->SetInvocationMessage(new (std::nothrow) BMessage(kMsgRemoteInvoked));
				if (BListView* list = dynamic_cast<BListView*>(fRemoteList->Target()))
					list->SetDragMessage(new (std::nothrow) BMessage(kMsgRemoteDragged));
				fRemoteBox->AddChild(fRemoteList);
			}
			fBaseView->AddChild(fRemoteBox);
		}

		fLogBox = new (std::nothrow) BBox(BRect(10, (b.bottom - b.top) - 120, 0, 0), "log",
			B_FOLLOW_BOTTOM, kDrawingFlags, B_FANCY_BORDER);
		if (fLogBox != nullptr) {
			fLogBox->SetLabel(B_TRANSLATE("うぐぅ"));
			fLogView = new (std::nothrow) BfBLogTextView(BRect(10, 20, 100, 100), "log view",
				B_FOLLOW_LEFT | B_FOLLOW_TOP, kDrawingFlags, B_FANCY_BORDER);
			if (fLogView != nullptr)
				fLogBox->AddChild(fLogView);
			fBaseView->AddChild(fLogBox);
		}

		FrameResized(0, 0);
	}

	SetSizeLimits(kMinWidth, 10000, kMinHeight, 10000);

	// The frame stays as laid out, but on the screen: on a small or scaled screen it would
	// start beyond its edge.
	BScreen screen;
	if (screen.IsValid()) {
		BRect frame = Frame();
		BRect placed = FrameInArea(frame, screen.WorkArea());
		if (placed.LeftTop() != frame.LeftTop())
			MoveTo(placed.LeftTop());
	}

	// The host list starts in the user's home directory: "/" is the system's tree, where a
	// download would write among the system's files.
	BPath home;
	if (find_directory(B_USER_DIRECTORY, &home) == B_OK && home.Path() != nullptr)
		fHostPath = home.Path();
	else
		fHostPath = "/";
	ScanDirectory(fHostPath.String());
	_ShowPaths();
}

BRect
KVWindow::FrameInArea(BRect frame, BRect area)
{
	if (area.right < area.left || area.bottom < area.top)
		return frame;
	float width = frame.right - frame.left;
	float height = frame.bottom - frame.top;
	float left = std::max(area.left, std::min(frame.left, area.right - width));
	float top = std::max(area.top, std::min(frame.top, area.bottom - height));
	return BRect(left, top, left + width, top + height);
}

status_t
KVWindow::ShowHostDirectory(const char* path)
{
	if (path == nullptr || path[0] != '/')
		return B_BAD_VALUE;
	BEntry entry(path, true);
	struct stat info;
	BPath normalized;
	status_t status = entry.GetStat(&info);
	if (status != B_OK)
		return status;
	if (!S_ISDIR(info.st_mode))
		return B_NOT_A_DIRECTORY;
	status = entry.GetPath(&normalized);
	if (status != B_OK || normalized.Path() == nullptr)
		return status != B_OK ? status : B_ERROR;
	fHostPath = normalized.Path();
	ScanDirectory(fHostPath.String());
	_ShowPaths();
	return B_OK;
}

KVWindow::~KVWindow()
{
	{
		std::lock_guard<std::mutex> guard(fPendingLock);
		fLogTimerStop = true;
	}
	fLogTimerWake.notify_all();
	if (fLogTimer.joinable())
		fLogTimer.join();
}

void
KVWindow::FrameResized(float, float)
{
	// The layout needs the base view and all three boxes.
	if (fBaseView == nullptr || fHostBox == nullptr || fRemoteBox == nullptr || fLogBox == nullptr)
		return;

	BRect b = fBaseView->Bounds();
	float width = b.right - b.left;
	float height = b.bottom - b.top;

	float paneWidth = (width - 30) * 0.5f;
	float paneHeight = height - 20 - 120;
	if (paneWidth < 0)
		paneWidth = 0;
	if (paneHeight < 0)
		paneHeight = 0;

	fHostBox->ResizeTo(paneWidth, paneHeight);
	fRemoteBox->MoveTo(width - 10 - paneWidth, 10);
	fRemoteBox->ResizeTo(paneWidth, paneHeight);
	fLogBox->ResizeTo(width - 20, 110);

	if (fHostList != nullptr)
		fHostList->ResizeTo(paneWidth - 20, paneHeight - 30);
	if (fRemoteList != nullptr)
		fRemoteList->ResizeTo(paneWidth - 20, paneHeight - 30);
	if (fLogView != nullptr)
		fLogView->ResizeTo(width - 40, 80);
}

void
KVWindow::ScanDirectory(const char* path)
{
	if (!Lock())
		return;

	if (fHostList != nullptr) {
		_EmptyList(fHostList, fHostCount);
		fHostNames.clear();
		_AppendEntry(fHostList, fHostCount, "..");
		_StopWatchingHost();
		fHostScanTime = system_time();
		fHostRemovals.clear();

		BDirectory directory(path);
		status_t status = directory.InitCheck();
		if (status == B_OK) {
			// Watched before it is read, so nothing made meanwhile is missed; what the walk
			// lists as well is listed once.
			_WatchHost(directory);
			BEntry entry;
			while ((status = directory.GetNextEntry(&entry, false)) == B_OK) {
				char name[B_FILE_NAME_LENGTH];
				if (entry.GetName(name) != B_OK || KVFileSaver::IsTemporaryName(name))
					continue;
				if (fHostNames.insert(name).second)
					_AppendEntry(fHostList, fHostCount, name);
			}
			if (status == B_ENTRY_NOT_FOUND)
				status = B_OK;
		}
		if (status != B_OK)
			_LogFailure(kReadFailed, BString(path), read_failure_cause(status));
	}

	Unlock();
}

void
KVWindow::_WatchHost(const BDirectory& directory)
{
	node_ref ref;
	if (get_node_ref(&directory, &ref) != B_OK)
		return;
	if (watch_node(&ref, B_WATCH_DIRECTORY, BMessenger(this)) == B_OK) {
		fWatchedHost = ref;
		fWatchingHost = true;
	}
}

void
KVWindow::_StopWatchingHost()
{
	if (!fWatchingHost)
		return;
	watch_node(&fWatchedHost, B_STOP_WATCHING, BMessenger(this));
	fWatchingHost = false;
}

void
KVWindow::_HostChanged(BMessage* message)
{
	int32 opcode = 0;
	int32 device = 0;
	if (!fWatchingHost || fHostList == nullptr || message->FindInt32("opcode", &opcode) != B_OK
		|| message->FindInt32("device", &device) != B_OK
		|| static_cast<dev_t>(device) != fWatchedHost.device)
		return;
	const int64 shown = static_cast<int64>(fWatchedHost.node);
	auto in = [&](const char* field) {
		int64 node = -1;
		return message->FindInt64(field, &node) == B_OK && node == shown;
	};
	const char* name = nullptr;
	bool named = message->FindString("name", &name) == B_OK && name != nullptr;
	int64 node = 0;
	message->FindInt64("node", &node);

	bool added = false;
	bool removed = false;
	switch (opcode) {
		case B_ENTRY_CREATED:
			if (!in("directory"))
				return;
			if (!named) {
				// The kernel dropped events: the directory is read again.
				ScanDirectory(fHostPath.String());
				return;
			}
			added = true;
			break;
		case B_ENTRY_REMOVED:
			if (!in("directory"))
				return;
			if (node == shown) {
				// The directory shown is gone; the scan says so in the log.
				ScanDirectory(fHostPath.String());
				return;
			}
			removed = named;
			break;
		case B_ENTRY_MOVED:
			added = named && in("to directory");
			removed = named && in("from directory");
			break;
		default:
			return;
	}
	if (removed && fHostNames.erase(name) > 0) {
		// The list's own order stays; the entry goes from where it is (never "..", the first).
		for (int32 index = fHostCount - 1; index > 0; index--) {
			BListView* list = dynamic_cast<BListView*>(fHostList->Target());
			BStringItem* item = list != nullptr ? dynamic_cast<BStringItem*>(list->ItemAt(index))
												: nullptr;
			if (item != nullptr && strcmp(item->Text(), name) == 0) {
				delete fHostList->RemoveItem(index);
				fHostCount--;
				// Kept for invocations already on their way (see HostViewSelected); a
				// second's worth is more than any of them waits.
				bigtime_t now = system_time();
				while (!fHostRemovals.empty() && fHostRemovals.front().first < now - 1000000)
					fHostRemovals.pop_front();
				fHostRemovals.emplace_back(now, index);
				break;
			}
		}
	}
	// A save's temporary file (there until it is renamed over its target) is never shown.
	if (added && !KVFileSaver::IsTemporaryName(name) && fHostNames.insert(name).second)
		_AppendEntry(fHostList, fHostCount, name);
}

void
KVWindow::_Refresh()
{
	// Both panes read again: the host directory, and the device's by a new listing.
	ScanDirectory(fHostPath.String());
	if (fRemoteShown && fProtocol != nullptr) {
		_ResetRemoteList();
		fProtocol->List();
	}
}

void
KVWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	// Log text written before this message was sent is shown before the message acts; text
	// written after it waits until the message has acted, so the window's own lines come in
	// the order of the events they report.
	fDispatchOrder = BPrivate::PostOrder(message);
	if (fDispatchOrder == 0)
		fDispatchOrder = kAllPosts;
	_AppendPendingLog();

	switch (message->what) {
		case kMsgProtocolResult:
			VizDispatch(message);
			break;
		case kMsgConnect:
			RemoteConnect();
			break;
		case kMsgDisconnect:
			RemoteDisconnect();
			break;
		case kMsgHostInvoked:
			HostViewSelected(message);
			break;
		case kMsgRemoteInvoked:
			RemoteViewSelected(message);
			break;
		case B_SIMPLE_DATA:
		case kMsgHostDragged:
		case kMsgRemoteDragged:
			_Dropped(message, handler);
			break;
		case kMsgLogText:
			// Appended above.
			break;
		case kMsgReplaceAnswer:
			_ReplaceAnswered(message);
			break;
		case B_NODE_MONITOR:
			_HostChanged(message);
			break;
		case kMsgRefresh:
			_Refresh();
			break;
		case kMsgOpenFileMenu:
			if (fMenuBar != nullptr)
				fMenuBar->StartMenuBar(0);
			break;
		case kMsgStopTransfers:
			if (fProtocol != nullptr)
				fProtocol->Cancel();
			break;
		case kMsgFailureAlertClosed:
			fFailureAlert = nullptr;
			fFailureAlertText = "";
			break;
		case kMsgSettings:
			_OpenSettingsWindow();
			break;
		case kMsgSettingsChosen: {
			const char* port = nullptr;
			int32 speed = 0;
			if (message->FindString(KV_FIELD_PORT, &port) == B_OK
				&& message->FindInt32(KV_FIELD_SPEED, &speed) == B_OK)
				SetConnection(port, speed);
			break;
		}
		default:
			BWindow::DispatchMessage(message, handler);
			break;
	}
	fDispatchOrder = kAllPosts;
}

void
KVWindow::HostViewSelected(BMessage* message)
{
	// The list follows its directory: an entry removed after the user invoked one (but before
	// the invocation arrived) moved the entries behind it up by one. The index is taken back
	// to the list the user saw; an entry that went meanwhile, or a list read again, is not
	// acted on.
	if (!_HostIndexStill(message))
		return;
	const char* invoked = invoked_text(message);
	if (invoked == nullptr)
		return;

	BString path(fHostPath);
	path += "/";
	path += invoked;

	BEntry entry(path.String(), true);
	struct stat info;
	if (entry.GetStat(&info) != B_OK)
		return;
	BPath normalized;
	if (entry.GetPath(&normalized) != B_OK || normalized.Path() == nullptr)
		return;

	if (S_ISDIR(info.st_mode)) {
		fHostPath = normalized.Path();
		ScanDirectory(fHostPath.String());
		_ShowPaths();
	} else if (fProtocol != nullptr && !_RefusedWhileDisconnected()) {
		_AskOrUpload(normalized.Path(), invoked);
	}
}

bool
KVWindow::_HostIndexStill(BMessage* message)
{
	int64 when = 0;
	int32 index = 0;
	if (message->FindInt64("when", &when) == B_OK
		&& message->FindInt32(KV_FIELD_INDEX, &index) == B_OK) {
		if (fHostScanTime > when)
			return false;
		for (const auto& [removedAt, removed] : fHostRemovals) {
			if (removedAt <= when)
				continue;
			if (removed == index)
				return false;
			if (removed < index)
				index--;
		}
		message->ReplaceInt32(KV_FIELD_INDEX, index);
	}
	return true;
}

void
KVWindow::_Dropped(BMessage* message, BHandler* handler)
{
	BListView* host = fHostList != nullptr ? dynamic_cast<BListView*>(fHostList->Target())
										   : nullptr;
	BListView* remote = fRemoteList != nullptr ? dynamic_cast<BListView*>(fRemoteList->Target())
											   : nullptr;
	if (handler == nullptr)
		return;
	if (handler == remote && message->what != kMsgRemoteDragged) {
		_DroppedOnRemote(message);
	} else if (handler == host && message->what == kMsgRemoteDragged) {
		// A device file goes where a double click on it would take it; a directory is not
		// downloaded.
		const char* dragged = invoked_text(message);
		if (dragged == nullptr)
			return;
		BString text(dragged);
		if (text.EndsWith("/") || text == "..") {
			_LogFailure(kDropRefused, shown_name(dragged), kDropIsDirectory);
			return;
		}
		RemoteViewSelected(message);
	}
}

void
KVWindow::_DroppedOnRemote(BMessage* message)
{
	// The files in the order given, each checked as it is now: entries of the host list are
	// taken by name in the host directory shown, paths from another program as they are.
	std::vector<BString> paths;
	if (message->what == kMsgHostDragged) {
		BListView* host = fHostList != nullptr ? dynamic_cast<BListView*>(fHostList->Target())
											   : nullptr;
		BListView* source = nullptr;
		if (message->FindPointer(KV_FIELD_SOURCE, reinterpret_cast<void**>(&source)) != B_OK
			|| source != host || !_HostIndexStill(message))
			return;
		const char* dragged = invoked_text(message);
		if (dragged == nullptr)
			return;
		BString path(fHostPath);
		path += "/";
		path += dragged;
		paths.push_back(path);
	} else {
		const char* path = nullptr;
		for (int32 i = 0; message->FindString("refs", i, &path) == B_OK; i++) {
			if (path != nullptr && path[0] == '/')
				paths.push_back(BString(path));
		}
	}

	for (const BString& path : paths) {
		BPath parsed(path.String());
		const char* leaf = parsed.InitCheck() == B_OK ? parsed.Leaf() : nullptr;
		BString name = shown_name(leaf != nullptr ? leaf : path.String());
		struct stat info;
		if (stat(path.String(), &info) != 0) {
			_LogFailure(kDropRefused, name, kDropMissing);
			continue;
		}
		if (!S_ISREG(info.st_mode)) {
			_LogFailure(kDropRefused, name,
				S_ISDIR(info.st_mode) ? kDropIsDirectory : kDropNotFile);
			continue;
		}
		if (fProtocol == nullptr || _RefusedWhileDisconnected())
			return;
		_AskOrUpload(path.String(), leaf != nullptr ? leaf : path.String());
	}
}

void
KVWindow::_AskOrUpload(const char* path, const char* hostName)
{
	// The device files an upload under the name in its header, not under the host's name; the
	// name is read in the form the device's listing shows.
	BString headerName;
	KVUploadName::Read(path, headerName);
	std::string deviceName = headerName.String();

	bool listed = false;
	if (!deviceName.empty() && fRemoteShown && fRemoteList != nullptr) {
		BListView* list = dynamic_cast<BListView*>(fRemoteList->Target());
		for (int32 i = 1; list != nullptr && i < list->CountItems(); i++) {
			BStringItem* item = dynamic_cast<BStringItem*>(list->ItemAt(i));
			if (item != nullptr && deviceName == item->Text())
				listed = true;
		}
	}
	if (!listed || !fAskBeforeReplacing) {
		_Upload(path, hostName, deviceName);
		return;
	}

	std::string question = std::string(B_TRANSLATE("うぃっち～にはもう「")) + deviceName
		+ B_TRANSLATE("」があるですぅ。うわがきしちゃう？");
	BAlert* alert = new (std::nothrow)
		BAlert(B_TRANSLATE("ケルプベイン"), question.c_str(), B_TRANSLATE("うわがきするですぅ"),
			B_TRANSLATE("やめとくですぅ"), nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
	BMessage* answer = new (std::nothrow) BMessage(kMsgReplaceAnswer);
	BInvoker* invoker = answer != nullptr ? new (std::nothrow) BInvoker(answer, this) : nullptr;
	if (alert == nullptr || invoker == nullptr) {
		// Without a question nothing is replaced.
		delete alert;
		delete invoker;
		if (invoker == nullptr)
			delete answer;
		return;
	}
	answer->AddString("path", path);
	answer->AddString("host name", hostName);
	answer->AddString("device name", deviceName.c_str());
	alert->Go(invoker);
}

void
KVWindow::_Upload(const char* path, const char* hostName, const std::string& deviceName)
{
	if (fProtocol == nullptr || fProtocol->Put(path) != B_WOULD_BLOCK)
		return;
	fPendingPuts.push_back(Pending{BString(hostName), fHostPath, fConnectsQueued});
	_TransfersChanged();
	// Where the device's name differs from the host's, the log says which it will be.
	if (deviceName.empty())
		_LogLine((std::string(hostName) + " → " + FxImage::kNoNamePrefix + "…").c_str());
	else if (!KVUploadName::SameName(BString(hostName), BString(deviceName.c_str())))
		_LogLine((std::string(hostName) + " → " + deviceName).c_str());
}

void
KVWindow::_ReplaceAnswered(BMessage* message)
{
	int32 which = -1;
	const char* path = nullptr;
	const char* hostName = nullptr;
	const char* deviceName = nullptr;
	if (message->FindInt32("which", &which) != B_OK || which != 0
		|| message->FindString("path", &path) != B_OK
		|| message->FindString("host name", &hostName) != B_OK
		|| message->FindString("device name", &deviceName) != B_OK)
		return;
	if (fProtocol != nullptr && !_RefusedWhileDisconnected())
		_Upload(path, hostName, deviceName);
}

void
KVWindow::RemoteViewSelected(BMessage* message)
{
	const char* invoked = invoked_text(message);
	if (invoked == nullptr)
		return;
	if (fProtocol == nullptr || _RefusedWhileDisconnected())
		return;

	BString text(invoked);
	if (text.EndsWith("/") || text == "..") {
		if (text != "..")
			text.Truncate(text.Length() - 1);
		if (fProtocol->ChDir(text.String()) == B_WOULD_BLOCK)
			fPendingChDirs.push_back(Pending{text, BString(), fConnectsQueued});
	} else if (fProtocol->Get(text.String()) == B_WOULD_BLOCK) {
		// The download goes where the user is now, wherever the host list is when it ends.
		fPendingGets.push_back(Pending{text, fHostPath, fConnectsQueued});
		_TransfersChanged();
	}
}

void
KVWindow::RemoteConnect()
{
	if (!_MakeEngine())
		return;
	// The port the user chose, unless KELPVANE_PORTS names the ports for this run; NULL tries
	// every port.
	const char* port = fSettings.Port();
	if (port[0] == '\0' || KVPortListNamed())
		port = nullptr;
	const data_rate rate = fSettings.Speed() == 9600 ? B_9600_BPS : B_38400_BPS;
	if (fProtocol->Connect(port, rate) != B_WOULD_BLOCK)
		return;
	fConnectsQueued++;
	fDisconnected = false;
}

void
KVWindow::RemoteDisconnect()
{
	if (!_MakeEngine())
		return;
	if (fProtocol->Disconnect() == B_WOULD_BLOCK)
		fDisconnected = true;
}

bool
KVWindow::_RefusedWhileDisconnected()
{
	if (fDisconnected)
		_LogLine(B_TRANSLATE(kConnectFirst));
	return fDisconnected;
}

bool
KVWindow::_MakeEngine()
{
	if (fProtocol != nullptr)
		return true;
	// The engine owns its template and deletes it with itself; it gets a copy of the window's,
	// since the window deletes the engine when it quits.
	BMessage* results = new (std::nothrow) BMessage(fProtocolMessage);
	if (results == nullptr)
		return false;
	fProtocol = new (std::nothrow) VizProtocol(this, results, nullptr, this);
	if (fProtocol == nullptr)
		delete results;
	return fProtocol != nullptr;
}

void
KVWindow::_AppendEntry(BfBScrollListView* list, int32& count, const char* text)
{
	BStringItem* item = new (std::nothrow) BStringItem(text, 0, true);
	if (item == nullptr)
		return;
	if (list->AddItem(item))
		count++;
	else
		delete item;
}

void
KVWindow::_EmptyList(BfBScrollListView* list, int32& count)
{
	// Taking the entries from the end leaves the same empty list as taking the first one again
	// and again, without moving the rest each time (a host directory may hold 100000 entries).
	for (int32 index = count - 1; index >= 0; index--)
		delete list->RemoveItem(index);
	count = 0;
	while (BListItem* item = list->RemoveItem(static_cast<int32>(0)))
		delete item;
}

void
KVWindow::_ResetRemoteList()
{
	if (fRemoteList == nullptr)
		return;
	_EmptyList(fRemoteList, fRemoteCount);
	_AppendEntry(fRemoteList, fRemoteCount, "..");
}

void
KVWindow::VizDispatch(BMessage* message)
{
	int8 command = 0;
	int32 error = 0;
	if (message->FindInt8(KV_FIELD_CMD, &command) != B_OK)
		return;
	if (command == kResultProgress) {
		// Progress carries no status; it is for the status window only.
		if (fStatusWindow != nullptr)
			fStatusWindow->PostMessage(message);
		return;
	}
	if (message->FindInt32(KV_FIELD_ERRNO, &error) != B_OK)
		return;

	bool listFollows = false;
	switch (command) {
		case kResultConnect:
			listFollows = _ConnectResult(message, error);
			break;
		case kResultChDir:
			listFollows = _ChDirResult(error);
			break;
		case kResultPut:
			listFollows = _PutResult(error);
			break;
		case kResultDisconnect:
			_LogLine("Disconnect OK");
			// The engine has let go of the device: its entries can no longer be asked for.
			if (fDisconnected && fRemoteList != nullptr)
				_EmptyList(fRemoteList, fRemoteCount);
			break;
		case kResultListEntry:
			_ListResult(message, error);
			break;
		case kResultGet:
			_GetResult(message, error);
			break;
		default:
			break;
	}

	// A result that was on its way when the user disconnected lists nothing.
	if (listFollows && fProtocol != nullptr && !fDisconnected)
		fProtocol->List();
}


bool
KVWindow::_ConnectResult(const BMessage* message, int32 error)
{
	_ConnectAnswered();
	if (error != B_OK) {
		_ConnectFailed(message);
		return false;
	}
	fRemoteShown = true;
	_ShowPaths();
	_ResetRemoteList();
	return true;
}


bool
KVWindow::_ChDirResult(int32 error)
{
	Pending change;
	if (_TakePending(fPendingChDirs, change) && error == B_OK) {
		fRemotePath = VizConsole::JoinDirectory(fRemotePath, change.text.String());
		_ShowPaths();
	}
	if (error == B_OK) {
		_ResetRemoteList();
		return true;
	}
	_LogFailure(kChDirFailed, change.text, device_failure_cause(error, kFailedListing));
	_LineLostIf(error);
	return false;
}


bool
KVWindow::_PutResult(int32 error)
{
	Pending asked;
	bool pending = _TakePending(fPendingPuts, asked);
	BString name = pending ? asked.text : BString();
	if (pending)
		_TransfersChanged();
	if (error == B_OK) {
		_ResetRemoteList();
		return true;
	}
	if (error != B_CANCELED) {
		// A cancel was the user's wish; it needs no alert.
		_ReportFailure(kTransferFailed, name, device_failure_cause(error));
		_LineLostIf(error);
	}
	return false;
}


void
KVWindow::_ListResult(const BMessage* message, int32 error)
{
	const char* name = nullptr;
	if (error == B_WOULD_BLOCK) {
		if (message->FindString(KV_FIELD_FNAME, &name) == B_OK && name != nullptr
			&& fRemoteList != nullptr)
			_AppendEntry(fRemoteList, fRemoteCount, name);
	} else if (error != B_OK) {
		_LogFailure(kListFailed, fRemotePath, device_failure_cause(error, kFailedListing));
		_LineLostIf(error);
	}
}


void
KVWindow::_GetResult(BMessage* message, int32 error)
{
	// A result this window did not ask for (none is pending) goes where the host list is.
	Pending asked;
	bool pending = _TakePending(fPendingGets, asked);
	BString directory = pending ? asked.hostPath : fHostPath;
	if (pending)
		_TransfersChanged();
	const void* data = nullptr;
	ssize_t size = 0;
	const char* name = nullptr;
	if (error == B_OK && message->FindData(KV_FIELD_DATA, 0, &data, &size) == B_OK
		&& message->FindString(KV_FIELD_FNAME, &name) == B_OK) {
		_SaveDownload(message, directory);
		return;
	}
	if (error == B_CANCELED)
		return;
	if (message->FindString(KV_FIELD_FNAME, &name) != B_OK || name == nullptr)
		name = asked.text.String();
	// A success without its file is no answer the window can use.
	_ReportFailure(kTransferFailed, name,
		device_failure_cause(error != B_OK ? error : B_UNSUPPORTED));
	_LineLostIf(error);
}


void
KVWindow::_SaveDownload(BMessage* message, const BString& directory)
{
	const void* data = nullptr;
	ssize_t size = 0;
	const void* nameData = nullptr;
	ssize_t nameSize = 0;
	if (message->FindData(KV_FIELD_DATA, 0, &data, &size) != B_OK || size < 0
		|| message->FindData(KV_FIELD_FNAME, B_STRING_TYPE, &nameData, &nameSize) != B_OK) {
		_ReportFailure(kWriteFailed, directory, file_failure_cause(B_BAD_VALUE));
		return;
	}

	// The name comes from the device; one that could leave the host directory is not written.
	const char* fname = static_cast<const char*>(nameData);
	if (!is_safe_file_name(fname, nameSize)) {
		// Shown as the device gave it, up to its first NUL; the log shows no control bytes.
		BString shown;
		shown.SetTo(fname, strnlen(fname, static_cast<size_t>(std::max<ssize_t>(nameSize, 0))));
		_ReportFailure(kWriteFailed, shown, file_failure_cause(B_BAD_VALUE));
		return;
	}

	BString name(fname);
	name += ".fx";
	BString path(directory);
	if (directory != "/")
		path += "/";
	path += name;

	// The download replaces an existing file of that name; it goes to a temporary file first,
	// so a failed save leaves the old file as it was.
	status_t saved = KVFileSaver::Save(path.String(), data, static_cast<size_t>(size),
		KVFileSaver::kReplaceExisting);
	if (saved != B_OK) {
		_ReportFailure(kWriteFailed, path, file_failure_cause(saved));
		return;
	}

	// The host list shows the file only when it shows that directory, and only once.
	if (fHostList != nullptr && directory == fHostPath && fHostNames.insert(name.String()).second)
		_AppendEntry(fHostList, fHostCount, name.String());
}

bool
KVWindow::_TakePending(std::deque<Pending>& queue, Pending& taken)
{
	if (queue.empty())
		return false;
	taken = queue.front();
	queue.pop_front();
	return true;
}

void
KVWindow::_ConnectAnswered()
{
	fConnectsAnswered++;
	// Requests queued before this connect have all been handled; those still waiting were
	// handled while no device was connected and get no result.
	auto answered = [this](const Pending& pending) { return pending.connects < fConnectsAnswered; };
	while (!fPendingChDirs.empty() && answered(fPendingChDirs.front()))
		fPendingChDirs.pop_front();
	size_t transfers = fPendingGets.size() + fPendingPuts.size();
	while (!fPendingGets.empty() && answered(fPendingGets.front()))
		fPendingGets.pop_front();
	while (!fPendingPuts.empty() && answered(fPendingPuts.front()))
		fPendingPuts.pop_front();
	if (fPendingGets.size() + fPendingPuts.size() != transfers)
		_TransfersChanged();
}

void
KVWindow::_TransfersChanged()
{
	int32 transfers = static_cast<int32>(fPendingGets.size() + fPendingPuts.size());
	if (fStatusWindow == nullptr) {
		if (transfers == 0)
			return;
		fStatusWindow = new (std::nothrow) KVStatusWindow(BMessenger(this));
		if (fStatusWindow == nullptr)
			return;
	}
	BMessage count(kMsgTransferCount);
	count.AddInt32(KV_FIELD_TRANSFERS, transfers);
	fStatusWindow->PostMessage(&count);
}

void
KVWindow::_ConnectFailed(const BMessage* result)
{
	std::string line(B_TRANSLATE(kConnectFailed));
	line += B_TRANSLATE(connect_failure_reason(result));
	_LogLine(line.c_str());
}

void
KVWindow::_LogLine(const char* line)
{
	// Text written before the current message goes first; then the line starts a line of its
	// own, whatever the device's text ended with.
	_AppendPendingLog();
	std::string text;
	if (fLogView != nullptr && fLogView->TextLength() > 0 && !fLastLogNewline)
		text += "\n";
	text += line;
	text += "\n";
	LogOutput(text.c_str(), 0xFFFFFFFF);
}

void
KVWindow::_ShowPaths()
{
	const char* host = fHostPath.String();
	if (fHostBox != nullptr)
		fHostBox->SetToolTip(host);
	if (fHostList != nullptr)
		fHostList->SetToolTip(host);
	const char* remote = fRemoteShown ? fRemotePath.String() : "";
	if (fRemoteBox != nullptr)
		fRemoteBox->SetToolTip(remote);
	if (fRemoteList != nullptr)
		fRemoteList->SetToolTip(remote);
}

void
KVWindow::_LogFailure(const char* what, const BString& name, const char* cause)
{
	std::string line(B_TRANSLATE(what));
	if (name.Length() > 0)
		line += std::string(B_TRANSLATE(kNameSeparator)) + name.String();
	line += std::string(B_TRANSLATE(kCauseOpen)) + B_TRANSLATE(cause) + B_TRANSLATE(kCauseClose);
	_LogLine(line.c_str());
}

void
KVWindow::_ReportFailure(const char* what, const BString& name, const char* cause)
{
	_LogFailure(what, name, cause);

	// One alert at a time: its first line is what failed first, each failure one line below
	// it; a failure of another kind names its kind on its line.
	std::string entry;
	if (fFailureAlert != nullptr && fFailureAlertFirst != what)
		entry += std::string(B_TRANSLATE(what)) + B_TRANSLATE(kNameSeparator);
	if (name.Length() > 0) {
		entry += std::string(name.String()) + B_TRANSLATE(kCauseOpen) + B_TRANSLATE(cause)
			+ B_TRANSLATE(kCauseClose);
	} else {
		entry += B_TRANSLATE(cause);
	}
	if (fFailureAlert != nullptr) {
		fFailureAlertText += "\n";
		fFailureAlertText += entry.c_str();
		fFailureAlert->SetText(fFailureAlertText.String());
		return;
	}
	BAlert* alert = new (std::nothrow) BAlert(B_TRANSLATE("ケルプベイン"), "",
		B_TRANSLATE("はい、ですぅ"), nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	if (alert == nullptr)
		return;
	fFailureAlertFirst = what;
	fFailureAlertText = B_TRANSLATE(what);
	fFailureAlertText += "\n";
	fFailureAlertText += entry.c_str();
	alert->SetText(fFailureAlertText.String());
	// Go returns at once: the window's loop (and the log) keeps running while the alert is
	// open. The alert deletes itself when it closes and tells the window so, by its button or
	// not.
	BMessage* closed = new (std::nothrow) BMessage(kMsgFailureAlertClosed);
	BInvoker* invoker = closed != nullptr ? new (std::nothrow) BInvoker(closed, this) : nullptr;
	if (invoker == nullptr)
		delete closed;
	if (alert->Go(invoker) == B_OK && invoker != nullptr)
		fFailureAlert = alert;
}

void
KVWindow::_LineLostIf(status_t error)
{
	if ((error != B_BUSY && error != kVizLineLost) || fRemoteList == nullptr)
		return;
	// The device's files are no longer there to invoke: the list is emptied until the next
	// connect lists them again.
	_EmptyList(fRemoteList, fRemoteCount);
	fRemoteShown = false;
	_ShowPaths();
}

bool
KVWindow::_OnWindowThread() const
{
	return find_thread(nullptr) == fWindowThread;
}

void
KVWindow::_InsertLog(const char* text, size_t length)
{
	if (fLogView == nullptr || text == nullptr)
		return;
	if (!Lock())
		return;
	fLogView->Insert(text, static_cast<int32>(length), nullptr);
	fLogView->ScrollToOffset(fLogView->TextLength());
	Unlock();
	if (length > 0)
		fLastLogNewline = text[length - 1] == '\n';
}

void
KVWindow::_AppendPendingLog()
{
	std::string taken;
	bool rest = false;
	{
		std::lock_guard<std::mutex> guard(fPendingLock);
		// The text written before the message being dispatched was posted; the marks are in
		// the order of their posts, so that is everything before the first later mark.
		size_t cut = fPendingLog.size();
		while (!fPendingMarks.empty() && fPendingMarks.front().posts < fDispatchOrder)
			fPendingMarks.pop_front();
		if (!fPendingMarks.empty())
			cut = fPendingMarks.front().offset;
		taken.assign(fPendingLog, 0, cut);
		fPendingLog.erase(0, cut);
		for (PendingMark& mark : fPendingMarks)
			mark.offset -= cut;
		rest = !fPendingLog.empty();
		fLogWakeQueued = rest;
	}
	if (!taken.empty())
		_InsertLog(taken.data(), taken.size());
	// What stays belongs after the current message; a wake-up of its own brings it.
	if (rest)
		PostMessage(kMsgLogText);
}

void
KVWindow::LogOutput(const char* text, uint32 length)
{
	if (fLogView == nullptr || text == nullptr)
		return;
	size_t size = length == 0xFFFFFFFF ? strlen(text) : length;
	// Text that another thread wrote earlier goes first.
	if (_OnWindowThread())
		_AppendPendingLog();
	_InsertLog(text, size);
}

ssize_t
KVWindow::Read(void*, size_t)
{
	return B_ERROR;
}

ssize_t
KVWindow::Write(const void* buffer, size_t size)
{
	if (buffer == nullptr || size == 0)
		return static_cast<ssize_t>(size);

	if (_OnWindowThread()) {
		LogOutput(static_cast<const char*>(buffer), static_cast<uint32>(size));
		return static_cast<ssize_t>(size);
	}

	// One wake-up per piece would cost the writer a message per XMODEM block; the transfer marks
	// are gathered for a moment instead. A piece that ends a line or a progress word ("connect
	// ... ") wakes the window at once, so nothing the user waits to read is held back; what is
	// held is appended by the next wake-up, or before the next message the window handles.
	const char* bytes = static_cast<const char*>(buffer);
	char last = bytes[size - 1];
	bool wake = false;
	{
		std::lock_guard<std::mutex> guard(fPendingLock);
		// Marked with the posts made so far: a message posted after this text gets a later
		// number, and the text is shown before it; a message posted before it, after.
		int64 posts = BPrivate::PostsSoFar();
		if (fPendingMarks.empty() || fPendingMarks.back().posts != posts)
			fPendingMarks.push_back(PendingMark{posts, fPendingLog.size()});
		fPendingLog.append(bytes, size);
		bigtime_t now = system_time();
		if (!fLogWakeQueued
			&& (last == '\n' || last == ' ' || now - fLastLogWake >= kLogWakeInterval
				|| fPendingLog.size() >= kLogWakeSize)) {
			fLogWakeQueued = true;
			fLastLogWake = now;
			wake = true;
		} else if (!fLogWakeQueued && !fLogHeld) {
			// Held back: unless something takes it first, the timer posts it in time.
			fLogHeld = true;
			if (!fLogTimer.joinable()) {
				try {
					fLogTimer = std::thread(&KVWindow::_LogTimerLoop, this);
				} catch (const std::system_error&) {
					// Without the timer the text waits for the next wake-up or message.
				}
			}
			fLogTimerWake.notify_one();
		}
	}
	if (wake)
		PostMessage(kMsgLogText);
	return static_cast<ssize_t>(size);
}

void
KVWindow::_LogTimerLoop()
{
	// Posts the wake-up for text that Write held back, once the interval since the last wake-up
	// has passed. It never takes the window's lock, only fPendingLock, and not while posting.
	std::unique_lock<std::mutex> lock(fPendingLock);
	while (!fLogTimerStop) {
		if (!fLogHeld) {
			fLogTimerWake.wait(lock);
			continue;
		}
		if (fLogWakeQueued || fPendingLog.empty()) {
			// A wake-up on its way, or the window's thread already took the text.
			fLogHeld = false;
			continue;
		}
		bigtime_t now = system_time();
		bigtime_t due = fLastLogWake + kLogWakeInterval;
		if (now < due) {
			fLogTimerWake.wait_for(lock, std::chrono::microseconds(due - now));
			continue;
		}
		fLogHeld = false;
		fLogWakeQueued = true;
		fLastLogWake = now;
		lock.unlock();
		PostMessage(kMsgLogText);
		lock.lock();
	}
}

void
KVWindow::LoadSettings(const char* path)
{
	fSettingsPath = path != nullptr ? path : "";
	fKeepSettingsFile = false;
	if (fSettingsPath.IsEmpty())
		return;
	status_t status = fSettings.Load(fSettingsPath.String());
	fSavedSettings = fSettings;
	if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
		fKeepSettingsFile = true;
		BString line(B_TRANSLATE(kSettingsUnreadable));
		line += fSettingsPath;
		line += "\n";
		LogOutput(line.String(), 0xFFFFFFFF);
	}

	BRect frame;
	if (fSettings.GetFrame(&frame)) {
		std::vector<BRect> screens;
		BScreen screen;
		do {
			BRect each = screen.WorkArea();
			if (each.IsValid())
				screens.push_back(each);
		} while (screen.SetToNext() == B_OK);
		frame = KVSettings::VisibleFrame(frame, screens, kMinWidth, kMinHeight);
		MoveTo(frame.left, frame.top);
		ResizeTo(frame.Width(), frame.Height());
	}

	// A directory that is gone (or no longer one) leaves the host list where it starts.
	if (fSettings.HostDirectory()[0] != '\0')
		ShowHostDirectory(fSettings.HostDirectory());
}

void
KVWindow::SetDeviceRoots(const char* sysfsRoot, const char* devRoot)
{
	fSysfsRoot = sysfsRoot;
	fDevRoot = devRoot;
}

BWindow*
KVWindow::SettingsWindow() const
{
	if (!fSettingsWindow.IsValid())
		return nullptr;
	BLooper* looper = nullptr;
	fSettingsWindow.Target(&looper);
	return dynamic_cast<BWindow*>(looper);
}

void
KVWindow::_OpenSettingsWindow()
{
	// One settings window at a time; the port list is read each time one is made.
	if (BWindow* open = SettingsWindow()) {
		open->Activate();
		return;
	}
	KVSettingsWindow* window = new (std::nothrow) KVSettingsWindow(BMessenger(this),
		fSettings.Port(), fSettings.Speed(), fSysfsRoot.String(), fDevRoot.String());
	if (window == nullptr)
		return;
	fSettingsWindow = BMessenger(window);
	window->Show();
}

status_t
KVWindow::SetConnection(const char* port, int32 speed)
{
	if (!KVSettings::IsValidSpeed(speed))
		return B_BAD_VALUE;
	fSettings.SetPort(port);
	fSettings.SetSpeed(speed);
	fKeepSettingsFile = false;
	if (fSettingsPath.IsEmpty() || fSettings == fSavedSettings)
		return B_OK;
	status_t status = fSettings.Save(fSettingsPath.String());
	if (status == B_OK)
		fSavedSettings = fSettings;
	return status;
}

void
KVWindow::_SaveSettings()
{
	if (fSettingsPath.IsEmpty() || fKeepSettingsFile || fSettings == fSavedSettings)
		return;
	// Nobody is left to tell when this fails at the end; the next start has the old file.
	if (fSettings.Save(fSettingsPath.String()) == B_OK)
		fSavedSettings = fSettings;
}

void
KVWindow::Quit()
{
	_StopWatchingHost();
	if (!fSettingsPath.IsEmpty()) {
		fSettings.SetFrame(Frame());
		fSettings.SetHostDirectory(fHostPath.String());
		_SaveSettings();
	}
	if (fApplication != nullptr) {
		fApplication->PostMessage(B_QUIT_REQUESTED, fApplication, nullptr);
		fApplication = nullptr;
	}
	// Gone from the screen first; then the engine stops its transfer (the device is told) and
	// closes the port. What it logs and reports while it ends is dropped with the window.
	if (!IsHidden() && _OnWindowThread())
		Hide();
	delete fProtocol;
	fProtocol = nullptr;
	if (fStatusWindow != nullptr && fStatusWindow->Lock()) {
		fStatusWindow->Quit();
		fStatusWindow = nullptr;
	}
	BWindow::Quit();
}
