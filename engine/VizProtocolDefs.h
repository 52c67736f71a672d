#pragma once

// The names the link engine shares with its users and with the device: request and result
// codes, message field names, result command numbers, console texts, XMODEM bytes, sizes, and
// the words the engine writes to its log.

#include <SupportDefs.h>

// What codes of the request messages in the engine's queue.
enum : uint32 {
	kVizConnectRequest = 'CNCT',
	kVizDisconnectRequest = 'DCNT',
	kVizListRequest = 'LIST',
	kVizChDirRequest = 'CDIR',
	kVizGetRequest = '_GET',
	kVizPutRequest = '_PUT',
};

// The what code the program's window gives its result template. The engine itself never sets
// or tests the what code of a result: every result is a copy of the template it was given.
enum : uint32 {
	kVizResult = 'VizP',
};

// Field names of request and result messages.
inline constexpr char kVizFieldPort[] = "port";	  // string, connect request and result
inline constexpr char kVizFieldRate[] = "rate";	  // int32 data_rate, connect request
inline constexpr char kVizFieldPath[] = "path";	  // string, chdir request
inline constexpr char kVizFieldName[] = "fname";  // string, get/put request, list/get result
inline constexpr char kVizFieldCmd[] = "cmd";	  // int8, every result
inline constexpr char kVizFieldErrno[] = "errno"; // int32, every result
inline constexpr char kVizFieldData[] = "data";	  // raw data (type code 0), download result
// Listing entry results, when the device's entry line gives them: the size (int64) and the time
// as the device wrote it (string, readable UTF-8).
inline constexpr char kVizFieldSize[] = "fsize";
inline constexpr char kVizFieldTime[] = "ftime";
// Progress results: int8, the transfer's own "cmd" (kVizCmdGet or kVizCmdPut); int64, the
// bytes done so far and the file's size (-1 when it is not known).
inline constexpr char kVizFieldTransfer[] = "transfer";
inline constexpr char kVizFieldDone[] = "done";
inline constexpr char kVizFieldTotal[] = "total";
// Failed download, upload and listing results: the device's last status line (string, UTF-8 as
// the log shows it, control bytes kept: escape it before showing it; without its line end),
// when it sent one since the command, and whether a line that
// starts a transfer (125, 350) came (bool): without one, the device refused the command itself.
// A failed connect whose console answered carries that console's status line the same way.
inline constexpr char kVizFieldDeviceLine[] = "device_line";
inline constexpr char kVizFieldDeviceStarted[] = "device_started";
// bool, connect result: one per port tried, beside its "port": whether a console answered there.
inline constexpr char kVizFieldPortAnswered[] = "port_answered";
// int32, connect result: one per port tried, beside that port's "port" of the same index.
inline constexpr char kVizFieldPortStatus[] = "port_status";
// string, a listing result with kVizUnreadable: the line that could not be read, the device's
// text converted to UTF-8 as for the log (control bytes kept: escape it before showing it).
inline constexpr char kVizFieldReply[] = "reply";

// Values of a connect result's "port_status": what opening that port gave. A port that opened
// and then did not answer has kVizPortOpened. Any other negative value is the port's own status
// for a cause not named here.
enum : int32 {
	kVizPortOpened = B_OK,
	kVizPortPermissionDenied = B_PERMISSION_DENIED, // the user may not open the device
	kVizPortBusy = B_BUSY,							// another program holds it
	kVizPortMissing = B_ENTRY_NOT_FOUND,			// no such device (or it has gone)
	kVizPortNotSerial = B_DEV_INVALID_IOCTL,		// the name is not a serial device
};

// Type code of the "data" field of a download result.
inline constexpr type_code kVizDataType = 0;

// Values of the "cmd" field of a result.
enum : int8 {
	kVizCmdConnect = 0,
	kVizCmdDisconnect = 1,
	kVizCmdList = 2,
	kVizCmdChDir = 3,
	kVizCmdGet = 4,
	kVizCmdPut = 5,
	// While a download or upload runs: how far it has come (kVizFieldTransfer, kVizFieldName,
	// kVizFieldDone, kVizFieldTotal). No "errno".
	kVizCmdProgress = 6,
};

// Progress results: one when the data starts, one at the last block, and between them at most
// one each kVizProgressInterval (ten a second).
inline constexpr bigtime_t kVizProgressInterval = 100000; // microseconds

// XMODEM control bytes.
enum : uint8 {
	kXmodemSOH = 0x01,
	kXmodemEOT = 0x04,
	kXmodemACK = 0x06,
	kXmodemNAK = 0x15,
	kXmodemCAN = 0x18,
};

// The console's erase byte (backspace). The engine sends one behind each cancel it writes, as
// XMODEM receivers commonly do: a device that is still in the transfer leaves it on the CAN, and
// a device already back at its console, whose line editor keeps control bytes, erases the CAN
// from its command line again, so the next command line arrives clean.
inline constexpr uint8 kConsoleErase = 0x08;

// XMODEM checksum block: SOH, number, complement, 128 data bytes, checksum.
inline constexpr size_t kXmodemDataSize = 128;
inline constexpr size_t kXmodemBlockSize = 132;
inline constexpr size_t kXmodemDataOffset = 3;
inline constexpr size_t kXmodemChecksumOffset = 131;

// Download: the sixth refused block in a row ends it. Upload: the eleventh NAK in a row for one
// block ends it.
inline constexpr int32 kGetMaxRefusals = 5;
// Download: a sound copy of the block accepted last is acknowledged and dropped (the device did
// not hear the ACK); the sixth copy in a row ends the download like the sixth refusal.
inline constexpr int32 kGetMaxRepeats = 5;
inline constexpr int32 kPutMaxNaks = 10;
// Upload: after a failure the device is cancelled once, and again each time it still asks for a
// block with NAK, up to this many cancels in all.
inline constexpr int32 kVizPutMaxCancels = 3;
// Upload: the end of the file is an EOT and its answer. ACK ends the data phase; NAK, or no
// answer within the read time-out, sends the next EOT, up to this many in all; CAN is the device's
// cancel; any other byte is the first byte of the console's reply to the upload. Standard
// receivers (lrzsz's rx, python3-xmodem) answer only the first EOT, and EOTs sent after it would
// reach the console's command line.
inline constexpr int32 kPutEotCount = 10;

// Failure statuses of the transfers beyond the XMODEM ones.
// Upload: the device answered the end of file with a status of class 4xx or 5xx.
inline constexpr status_t kVizStoreRefused = B_NOT_ALLOWED;
// Upload: the host file shrank or grew while it was sent.
inline constexpr status_t kVizFileChanged = B_MISMATCHED_VALUES;
// Download: the device sent more than kVizGetSizeLimit.
inline constexpr status_t kVizTooLarge = B_BAD_DATA;
// Any request: the port failed or hung up (a USB adapter pulled out, a cable gone).
inline constexpr status_t kVizLineLost = B_DEV_NOT_READY;
// Listing: a line that is no status line where the status was due (a console whose line ends
// come doubled, noise): the answer could not be read. The result carries the line as "reply".
inline constexpr status_t kVizUnreadable = B_BAD_REPLY;

// Serial line and buffers.
inline constexpr bigtime_t kVizReadTimeout = 10000000; // microseconds

// Bounds in time of the waits for a console's text, each beside its bound in bytes below: a
// device that keeps talking without ever sending what is waited for (a program running on it,
// line noise) is given up after this long, however often it sends a byte. All in microseconds of
// the line's time (BSerialPort::SystemDuration), from the start of the wait; the last read of a
// wait waits only for what is left of it.
// Connect: from the wake-up line to the prompt. A console shows it within milliseconds; a port
// whose device has not shown it by then is given up as "opened, no answer", as a silent one is
// after the same 10 s, and the next port is tried.
inline constexpr bigtime_t kVizConnectTimeLimit = 10000000;
// The status lines, the prompt and the closing lines of downloads and uploads, and the drain
// after a failed upload: each is a line or two, sent at once; a device storing an upload in its
// flash may take some seconds before its prompt.
inline constexpr bigtime_t kVizReplyTimeLimit = 30000000;
// Listing: the whole reply. It may take as long as its byte bound (kVizListReplyLimit) takes on
// the line: at 38400 bps (3840 bytes a second, ten bits to a byte) 1 MiB takes 273 s, so the
// bound is 300 s, and four times that at 9600 bps. A console that talks on for ever without
// ending its listing is given up after that long.
inline constexpr bigtime_t kVizListTimeLimit = 300000000;
inline constexpr bigtime_t kVizListTimeLimit9600 = 4 * kVizListTimeLimit;
inline constexpr size_t kVizChunkSize = 1024;	 // one console read
inline constexpr size_t kVizDeviceNameSize = 32; // GetDeviceName buffer
// A listed name too long for that buffer is taken into a larger one, grown up to this size (no
// environment entry can be longer).
inline constexpr size_t kVizDeviceNameLimit = 128 * 1024;
// Connect: a device that sends this much without a prompt is given up.
inline constexpr size_t kVizConnectReplyLimit = 64 * 1024;
// Upload: a device that sends this much after the command without asking for the first block
// is given up, as a start request that never comes.
inline constexpr size_t kVizPutStartReplyLimit = 64 * 1024;
// Every other wait for a console reply (the download's "125" and closing line, the upload's
// prompt after its end of file, the upload's drain after a failure) ends once the device has
// sent this much without what the wait is for.
inline constexpr size_t kVizReplyLimit = 64 * 1024;
// A listing's or a download's reply starts at the device's echo of the command line; text in
// front of it is what the previous exchange left on the line (a device that answered a cancel
// after the settling let the line go: its status line and prompt). More than this in front of
// the echo and the reply is given up, as text that cannot be read.
inline constexpr size_t kVizEchoLimit = 64 * 1024;
// Listing: a reply longer than this is given up (the whole reply is held until the listing
// ends). Some 20,000 entry lines, far more than a device's file system holds.
inline constexpr size_t kVizListReplyLimit = 1024 * 1024;
static_assert(kVizListTimeLimit > static_cast<bigtime_t>(kVizListReplyLimit) * 1000000 / 3840,
	"a listing as long as its byte bound must fit into its time at 38400 bps");
// Download: the most a file may hold. The whole file is held in memory; no device's storage
// comes near this, so a device that sends more is cancelled.
inline constexpr size_t kVizGetSizeLimit = 16 * 1024 * 1024;

// Download: a block refused (bad framing, number, complement, checksum, or a byte too many) is
// asked for again only once the line has been quiet this long, so that the rest of a block that
// was out of frame is not taken as the start of the next try; at most kGetQuietLimit and
// kGetQuietBytes. Standard receivers do the same.
inline constexpr bigtime_t kGetQuiet = 100000;		 // microseconds
inline constexpr bigtime_t kGetQuietLimit = 1000000; // microseconds
inline constexpr size_t kGetQuietBytes = 4 * 1024;
// Download: bytes that cannot start a block (anything but SOH, EOT and CAN) in front of a block
// are line noise and passed over, up to this many for one block; past it the block is refused.
inline constexpr size_t kGetNoiseLimit = 1024;

// After a cancel: the line must have been quiet this long before the next command, so that the
// device's late answer to the cancel (its status line and prompt) is taken and logged instead of
// being read as the reply to that command. The settling ends after kVizSettleLimit or
// kVizSettleBytes in any case.
inline constexpr bigtime_t kVizSettleQuiet = 250000;  // microseconds
inline constexpr bigtime_t kVizSettleLimit = 2000000; // microseconds
inline constexpr size_t kVizSettleBytes = 64 * 1024;

// Console texts.
inline constexpr char kConsoleLineEnd[] = "\r\n";
inline constexpr char kConsolePrompt[] = "> ";
inline constexpr char kConsoleListCommand[] = "ls -l ";
inline constexpr char kConsoleGetCommand[] = "get ";
inline constexpr char kConsolePutCommand[] = "put ";
inline constexpr char kConsoleStatusStart[] = "125";
inline constexpr char kConsoleStatusDone[] = "200";
inline constexpr char kConsoleStatusPut[] = "350";

// Log words.
inline constexpr char kLogOpenDevice[] = "open device : %s ... ";
inline constexpr char kLogOk[] = "ok\n";
inline constexpr char kLogFailed[] = "failed\n";
inline constexpr char kLogDataRateFailed[] = "... data rate set to 38400bps: failed\n";
inline constexpr char kLogDataRate9600Failed[] = "... data rate set to 9600bps: failed\n";
inline constexpr char kLogConnect[] = "connect ... ";
inline constexpr char kLogBlockOk[] = "o";
inline constexpr char kLogBlockRefused[] = "x";
inline constexpr char kLogTransferOk[] = " ... ok\n";
inline constexpr char kLogTransferFailed[] = " ... FAILED\n";
inline constexpr char kLogCanceled[] = " ... canceled by remote\n";
// The user's cancel (VizProtocol::Cancel) ended the transfer.
inline constexpr char kLogCanceledHere[] = " ... canceled\n";
inline constexpr char kLogUnknownResponse[] = " ... unknown response\n";
inline constexpr char kLogDisconnect[] = "Disconnect\n";
