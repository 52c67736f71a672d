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

// Result template handed to the link engine; results are copies of it.
const uint32 kMsgProtocolResult = 'VizP';

// Log text that another thread handed to the window; the text itself waits in the window's
// pending buffer, the message only wakes the window's thread to append it.
const uint32 kMsgLogText = 'KvLT';

// A command-line transfer ended; int32 "status" is the process exit status.
const uint32 kMsgCommandLineDone = 'KvCD';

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
};
