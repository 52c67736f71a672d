#pragma once

// VizProtocol: the link engine between the program's window and a WonderWitch device on a
// serial line.
//
// The window's thread calls the request operations (Connect, Disconnect, List, ChDir, Get, Put).
// Each packs its request into a message, appends it to fRequests under fLock, makes sure the
// worker thread "VizCommand" runs, and returns B_WOULD_BLOCK at once. The worker takes the
// requests oldest first, runs one command handler per request and reports every outcome as a
// copy of the invoker's template message, sent with Invoke(). It ends when it finds the queue
// empty; the next request starts a new one.
//
// Lock rules: fLock guards fRequests, fCommandThread, fPort, fConnected and fCurrentDir. The
// worker holds it while it handles a request and lets go of it only around each blocking serial
// call (_Unlocked: every read, write and look at the line, in every phase of every command), so a
// request operation waits at most until the worker's next serial call. Everything else the
// worker does, the log sink's writes and the results it sends included, happens with fLock held;
// the sink must therefore never wait for a lock that a thread calling the request operations may
// hold (the program's window hands the bytes to its own thread by a message).
//
// Conversations: each command handler is the frame of one conversation (its checks, its result
// and what a failure must undo); the phases a reader can name are functions of their own (the
// download's start, blocks and closing; the upload's start, blocks, end of file, closing and
// drain). A phase raises a failure as an exception that its handler catches at its end. Every
// console reply is read by one loop (_ReadReply) that hands each chunk to the phase's decoder
// (VizConsole.h). The decoders hold the bounds in bytes (the listing's is tested as its chunks
// come); every wait is bounded by the port's read time-out, and the settling after a cancel
// also by a deadline of its own.
//
// Text: the device speaks Shift-JIS. LogOutput converts the device's text to UTF-8 for the log.
// Names go back to the device exactly as it wrote them: fCurrentDir holds the device's bytes,
// and the last listing keeps the device's bytes of each name beside the readable UTF-8 form
// that was handed to the window (fListedNames). A name the window passes back (ChDir, Get) is
// looked up there; only a name that listing did not show (one a user typed) is converted from
// UTF-8 to Shift-JIS.
//
// Cancel: Cancel() only counts up fCancels, an atomic, and returns; it takes no lock. Every get
// and put request carries the count as it was when the request was queued, so the ones queued
// before a cancel are told from those queued after it. The worker looks at the count at each
// block boundary of the transfer in progress and when it takes the next request: a transfer
// from before the cancel is ended there, the XMODEM way (two CANs in place of the next answer
// or block, then two erases for a console that keeps control bytes, then the line is let go
// quiet as after every failure), and a queued one is answered B_CANCELED without a byte sent.
//
// Progress: while the blocks of a download or upload go, the worker sends progress results
// (kVizCmdProgress): when the data starts, at the last block, and at most ten a second
// between. The total of an upload is the host file's size; of a download, the size the last
// listing gave for that name (-1 when it gave none). A download counts no more bytes than
// that size, so its progress ends at the file's size and not at the filling of its last block.
//
// Destroying the engine kills a running worker (which is then blocked in serial I/O or waiting
// for fLock, never inside a section that holds it), tells the device when a transfer was under
// way (CAN and its erase, then a short bounded wait for the device's answer, as after any failed
// transfer), deletes the requests still queued without a result, and reports a disconnect when
// connected. The port is closed last.
//
// A disconnect gives the port back: it is closed (which also ends its exclusive use), and list,
// chdir, get and put are handled as before any connect until the next connect.

#include <OS.h>

#include <DataIO.h>
#include <Invoker.h>
#include <List.h>
#include <Locker.h>
#include <Message.h>
#include <Messenger.h>
#include <SerialPort.h>
#include <String.h>
#include <SupportDefs.h>

#include <atomic>
#include <memory>

#include "MallocIOReader.h"
#include "VizConsole.h"

class BHandler;
class BLooper;

class BFile;

class VizProtocol : public BInvoker {
public:
	// The console's line reader (MallocIOReader.h), under the engine's name.
	using MallocIOReader = ::MallocIOReader;

	// No template and no target: SetMessage() and SetTarget() before the first request is
	// handled. Results of requests handled while there is no template are not sent.
	VizProtocol(BDataIO* log);
	// The template and a messenger as target. The engine owns the template.
	VizProtocol(BDataIO* log, BMessage* message, BMessenger target);
	// The template and a handler or looper as target. The engine owns the template.
	VizProtocol(BDataIO* log, BMessage* message, const BHandler* handler,
		const BLooper* looper = NULL);
	virtual ~VizProtocol();

	// Request operations: B_WOULD_BLOCK when queued (the outcome follows as results),
	// B_BAD_VALUE when refused before queuing, B_NO_MEMORY when the request could not be
	// built or queued. A refused request starts no worker.

	// port NULL tries every serial device in turn. The line runs at rate: B_38400_BPS (the
	// device's usual speed) or B_9600_BPS, for a device set to that; any other rate is refused
	// with B_BAD_VALUE.
	status_t Connect(const char* port = NULL, data_rate rate = B_38400_BPS);
	status_t Disconnect();
	status_t List();
	// B_BAD_VALUE for NULL.
	status_t ChDir(const char* path);
	// A device file of the current directory. B_BAD_VALUE for NULL or while fCurrentDir is
	// empty.
	status_t Get(const char* fname);
	// A host file path. B_BAD_VALUE for NULL or while fCurrentDir is empty.
	status_t Put(const char* fname);

	// Stops the download or upload in progress at its next block boundary, and every get and
	// put queued before this call before it starts; each of them ends with a result of
	// B_CANCELED, the one in progress with " ... canceled\n" in the log. Other requests run as
	// queued. Any thread may call it at any time; it returns B_OK at once.
	status_t Cancel();

	// How often progress results may go out between the first and the last of a transfer;
	// kVizProgressInterval unless set. B_INFINITE_TIMEOUT sends none at all, for a creator that
	// shows no progress. Call it on the thread that makes the requests; it holds for the
	// requests queued after it (the queue's lock hands it to the worker).
	void SetProgressInterval(bigtime_t interval);

	// Starts a worker unless one runs. A failed spawn leaves the request queued; the next
	// request operation tries again. Nothing reports the failure.
	void KickCommandThread();

	// Converts a chunk of the device's Shift-JIS text to UTF-8 and writes it to the log sink.
	// length (unsigned long)-1 stands for a NUL-terminated text. A lead byte at the very end
	// of a chunk is kept and joined with the next chunk, so a character split between two
	// serial reads is logged whole. Nothing is written for a NULL text, without a sink, or
	// when the conversion fails. Called by the worker only (and by tests with no worker).
	void LogOutput(const char* text, unsigned long length);

private:
	static status_t CommandThread(void* data);
	status_t CommandMain();

	// Command handlers: called by CommandMain with fLock held; they return with it held
	// exactly once and report only through results.
	void CommandConnect(BMessage* request);
	// Logs "Disconnect\n", closes the port and leaves the engine not connected.
	void CommandDisconnect(BMessage* request);
	void CommandList(BMessage* request);
	void CommandChDir(BMessage* request);
	void CommandGet(BMessage* request);
	void CommandPut(BMessage* request);

	// The phases of the conversations. Each is called by its handler with fLock held and
	// returns with it held; a failure is raised for the handler to catch, with the status of
	// its result.

	// Connect: sets the line up on the opened port, wakes the console and reads its reply up
	// to the prompt. The reply once the console answered; NULL when this device is given up
	// (the reason is logged; the port is closed when the line could not be set up or written).
	// Raises nothing.
	std::unique_ptr<VizConsole::ConnectReply> _Wake(data_rate rate);

	// Download: sends the command and waits for "125" (a silent device starts the exchange
	// anyway); receives the blocks into data up to the EOT, acknowledges it and logs the end
	// of the marks; reads the closing line and answers any EOT sent again. A cancel by the
	// device is logged by the blocks phase and raised as already logged.
	void _GetStart(const BString& fname);
	void _GetBlocks(BMallocIO& data);
	// Reads one block's bytes after a NAK or ACK was written, passing over line noise in front
	// of the block (VizConsole::BlockStart, at most kGetNoiseLimit bytes): what they are once
	// reading stopped (see VizConsole::ClassifyStopped), kHeldTooMany also for too much noise;
	// count is set to the bytes held. A failed read raises kVizLineLost.
	VizConsole::HeldState _ReceiveBlock(uint8* held, size_t size, size_t& count, uint8 expected,
		bool acceptedBefore);
	void _GetClosing();
	// The bytes a download's progress counts: those received, no more than the total.
	int64 _GetProgressBytes(const BMallocIO& data) const;

	// Upload: sends the command and reads the start reply: kGo, kRefused (a NAK came last: the
	// device asks for blocks), or kNeedMore, kOverflow when it never asked. Raises the
	// command's and the send's failures only.
	VizConsole::PutStartReply::Result _PutStart();
	// Sends the file block by block, each until it is acknowledged, and checks that the file
	// is still the one it was (size, -1 when unknown). A cancel or an unknown answer of the
	// device is logged and raised as already logged.
	void _PutBlocks(BFile& file, off_t size);
	// One sealed block, sent again on each NAK until the device acknowledges it.
	void _PutBlock(const uint8* block);
	// Ends the file with EOT until its answer ends the data phase (kPutEotCount): -1 after an
	// ACK, or the answer byte that began the console's reply. A cancel of the device is logged
	// and raised as already logged.
	int32 _PutEnd();
	// Reads up to the prompt, firstByte (when not -1) first; an error status before it fails
	// the upload.
	void _PutClosing(int32 firstByte);
	// After a failure while the device asked for blocks: cancels it and lets it finish what it
	// has to say, up to its prompt, cancelling again while it still asks with NAK. Raises
	// nothing.
	void _PutDrain();

	// Request operations' common part: queues request with field set to value (no field when
	// field is NULL). B_WOULD_BLOCK, or B_NO_MEMORY when it could not be built or queued.
	status_t _Queue(BMessage* request, const char* field, const char* value);
	// Get and Put: B_BAD_VALUE for a NULL name or while fCurrentDir is empty; otherwise as
	// _Queue with the name as "fname".
	status_t _QueueTransfer(uint32 what, const char* fname);

	// The one place where the worker lets go of fLock: runs call (a blocking serial call) with
	// fLock released and returns its result with fLock held again. Called with fLock held.
	// Deliberately not RAII: a worker killed inside the call unwinds without taking fLock,
	// which its killer holds.
	template <typename Call>
	auto _Unlocked(Call call) -> decltype(call());
	ssize_t _Read(void* buffer, size_t size);
	ssize_t _Write(const void* buffer, size_t size);
	// How a reply read by _ReadReply ended.
	enum ReplyEnd {
		kReplyComplete, // take completed it
		kReplyQuiet,	// a read gave nothing within the port's time-out
		kReplyTimeUp,	// the bound in time passed before the reply was complete
		kReplyLost,		// a read failed: the line is gone
	};
	// Reads one console reply: hands every chunk read to take, which returns true once the
	// reply is complete and raises a failure when the reply fails. deadline is the system time
	// by which the reply must be complete (LineDeadline for a bound in the line's
	// time, such as kVizReplyTimeLimit), B_INFINITE_TIMEOUT for none: the read that would pass
	// it waits only for what is left, and the port's time-out is restored after. Called with
	// fLock held.
	template <typename Take>
	ReplyEnd _ReadReply(Take take, bigtime_t deadline = B_INFINITE_TIMEOUT);

	// Takes the bytes already waiting on the port when it looks, without waiting for more,
	// and logs them as device text: what the device said after the last reply the engine
	// read (its answer to a download's cancel, a prompt behind a closing line), which would
	// otherwise be read as the start of the next reply. Called right before a command is
	// written. Nothing is taken when the look fails; a failed read ends the taking.
	void _TakeLeftOver();
	// Sends one console command line in one write, after _TakeLeftOver. B_OK when the port
	// took the whole line; kVizLineLost when the port failed; B_BUSY when it took less.
	status_t _SendCommand(const BString& command);
	// Writes the cancel and its erase (kXmodemCAN, kConsoleErase) and clears fInTransfer. The
	// result of the write is not tested: the line may be gone.
	void _WriteCancel();
	// Lets the line go quiet after a cancel: reads and logs what the device still says until
	// nothing came for kVizSettleQuiet, at most kVizSettleLimit and kVizSettleBytes.
	void _Settle();
	// Lets the line go quiet: reads until nothing came for quiet (in the line's time), at most
	// until deadline (system time) and bytes; logs what it read as device text when log is
	// kLogText. False when the line is gone.
	enum QuietLog { kDropText, kLogText };
	bool _LetGoQuiet(bigtime_t quiet, bigtime_t deadline, size_t bytes, QuietLog log);
	// A progress word: converted like device text but outside its stream, so it neither
	// takes nor leaves a pending lead byte.
	void _LogWord(const char* word);
	void _Convert(const char* text, size_t length, bool deviceText);
	// Whether the transfer the worker handles was cancelled (Cancel() was called after it was
	// queued). _BeginTransfer takes the request's count and returns the same for it.
	bool _BeginTransfer(const BMessage* request);
	bool _Canceled() const;
	// Ends the transfer in progress on a cancel: the CANs and their erases, then the line is
	// let go quiet (_Settle).
	void _WriteUserCancel();
	// A progress result: sent when force is set or kVizProgressInterval has passed since the
	// last one, and the same bytes done are never sent twice in a row. _StartProgress begins a
	// new transfer's series and sends its first.
	void _StartProgress(int8 transfer, const char* name, int64 total);
	void _SendProgress(int64 done, bool force);
	// A copy of the template with "cmd" and "errno" added, and "fname" and "reply" when given,
	// sent to the target. With kDeviceFacts, a failure also carries what the device's status
	// lines said since the handler began (kVizFieldDeviceLine, kVizFieldDeviceStarted).
	// Nothing when there is no template.
	enum ResultFacts { kNoDeviceFacts, kDeviceFacts };
	void _SendResult(int8 cmd, status_t error, const char* name = NULL, const char* reply = NULL,
		ResultFacts facts = kNoDeviceFacts);
	// One listing entry result: "fname" the entry's shown name (fListedNames keeps its device
	// bytes), "fsize" and "ftime" when the entry line gives them. Nothing when there is no
	// template or the name cannot be kept.
	void _SendEntry(const VizConsole::ListEntry& entry);
	// The device's bytes for a name the window passes back: from the last listing when it
	// showed the name (as a file or as a directory), otherwise the name converted to
	// Shift-JIS. Called with fLock held.
	BString _DeviceName(const char* shown, VizConsole::NameKind kind) const;

	BSerialPort fPort;
	bool fConnected;
	BDataIO* fLog;
	BList fRequests;
	BLocker fLock;
	thread_id fCommandThread;
	BString fCurrentDir;

	// A Shift-JIS lead byte that ended the last chunk of device text, or -1. Touched by the
	// worker only.
	int32 fPendingLead;
	// True from the moment a download or upload command is written until its handler has
	// ended the exchange (the device may then be sending or receiving blocks). Written by the
	// worker with fLock held; read by the destructor after the worker is gone.
	bool fInTransfer;

	// The names of the last listing of fCurrentDir (none before the first); emptied when the
	// directory changes. Touched by the worker only, with fLock held.
	std::unique_ptr<VizConsole::ListedNames> fListedNames;

	// The device's status lines since the get, put or listing in progress began; fed with all
	// device text by LogOutput. Worker only.
	VizConsole::StatusLines fStatusLines;

	// Counts the calls of Cancel(); the only member any thread may touch without fLock.
	std::atomic<int32> fCancels;
	// The count the transfer in progress was queued under. Worker only.
	int32 fTransferCancels;
	// The progress series of the transfer in progress. Worker only.
	int8 fProgressTransfer;
	BString fProgressName;
	int64 fProgressTotal;
	int64 fProgressDone;
	bigtime_t fProgressSent;
	bigtime_t fProgressInterval;
};
