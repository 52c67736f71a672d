#pragma once

// Message codes and field names of the application and its main window.

#include <SupportDefs.h>

// Commands of the File menu.
const uint32 kMsgConnect = 'KvCN';
const uint32 kMsgDisconnect = 'KvDC';
const uint32 kMsgSettings = 'KvPR';
const uint32 kMsgAbout = 'KvAB';

// Invocations of the host and remote lists; they carry "source" and "index".
const uint32 kMsgHostInvoked = 'Kvhv';
const uint32 kMsgRemoteInvoked = 'Kvrv';
// Entries dragged from the host and remote lists; they carry "source" and "index" (and
// "when"), and arrive where they are dropped.
const uint32 kMsgHostDragged = 'Kvhd';
const uint32 kMsgRemoteDragged = 'Kvrd';

// Result template handed to the link engine; results are copies of it.
const uint32 kMsgProtocolResult = 'VizP';

// Log text that another thread handed to the window; the text itself waits in the window's
// pending buffer, the message only wakes the window's thread to append it.
const uint32 kMsgLogText = 'KvLT';

// The status window: the user asked to stop the transfers (its button or Escape), sent to the
// window that runs them; and how many transfers are left, running and queued, int32
// "transfers", sent to the status window whenever that number changes.
const uint32 kMsgStopTransfers = 'KvST';
const uint32 kMsgTransferCount = 'KvTC';

// A command-line transfer ended; int32 "status" is the process exit status.
const uint32 kMsgCommandLineDone = 'KvCD';

// F10 or Alt+F: open the File menu from the keyboard.
const uint32 kMsgOpenFileMenu = 'KvFM';

// The answer to the replace question: int32 "which" (0 replace), strings "path", "host name"
// and "device name" of the upload asked about.
const uint32 kMsgReplaceAnswer = 'KvRA';

// F5: read both panes again.
const uint32 kMsgRefresh = 'KvRF';

// The window's failure alert was closed (by its button, or by the window manager).
const uint32 kMsgFailureAlertClosed = 'KvFA';
// The settings window's choice, for the main window.
const uint32 kMsgSettingsChosen = 'KvSC';

// Fields of the list invocations.
#define KV_FIELD_SOURCE "source"
#define KV_FIELD_INDEX "index"

// Fields of the engine's results.
#define KV_FIELD_CMD "cmd"
#define KV_FIELD_ERRNO "errno"
#define KV_FIELD_FNAME "fname"
#define KV_FIELD_DATA "data"
// Optional fields of a listing entry: int64 size and string time, as the device's line gives them.
#define KV_FIELD_FSIZE "fsize"
#define KV_FIELD_FTIME "ftime"

// Fields of a progress result: int8 "transfer" (kResultGet or kResultPut), with "fname", int64
// "done" (bytes so far) and int64 "total" (the file's size, -1 when it is not known).
#define KV_FIELD_TRANSFER "transfer"
#define KV_FIELD_DONE "done"
#define KV_FIELD_TOTAL "total"

// Field of kMsgTransferCount.
#define KV_FIELD_TRANSFERS "transfers"

// Field of kMsgCommandLineDone.
#define KV_FIELD_STATUS "status"

// Values of "cmd" in the engine's results.
enum {
	kResultConnect = 0,
	kResultDisconnect = 1,
	kResultListEntry = 2,
	kResultChDir = 3,
	kResultGet = 4,
	kResultPut = 5,
	kResultProgress = 6,
};

// Fields of kMsgSettingsChosen: the port ("" for every port) and the speed in bps.
#define KV_FIELD_PORT "port"
#define KV_FIELD_SPEED "speed"
