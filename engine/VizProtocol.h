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
// worker holds it while it handles a request and releases it around every blocking serial
// read and write (the download's block exchange runs without it as a whole), so a request
// operation waits at most until the worker's next serial call. The worker writes to the log
// sink and sends results while it holds fLock; the sink must therefore never wait for a lock
// that a thread calling the request operations may hold (the program's window hands the bytes
// to its own thread by a message).
//
// Text: the device speaks Shift-JIS. LogOutput converts the device's text to UTF-8 for the log;
// listed names are handed to the window in UTF-8, fCurrentDir is kept in UTF-8, and directories
// and names are converted back to Shift-JIS in the commands sent to the device.
//
// Destroying the engine kills a running worker (which is then blocked in serial I/O or waiting
// for fLock, never inside a section that holds it), tells the device when a transfer was under
// way (CAN and its erase, then a short bounded wait for the device's answer, as after any failed
// transfer), deletes the requests still queued without a result, and reports a disconnect when
// connected. Only then is the port closed.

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

class BHandler;
class BLooper;

class VizProtocol : public BInvoker {
public:
	// Cuts the bytes gathered in a BMallocIO into lines while the caller keeps appending. A
	// line ends at LF; a CR right before the LF is dropped; a leading "." of a line other than
	// "." alone is dropped (dot-stuffing); the text is cut at its first NUL byte.
	class MallocIOReader {
	public:
		MallocIOReader(BMallocIO* io);

		// The next complete line as a new string that the caller deletes, or NULL when no
		// complete line follows the position (the position is then unchanged) or there is no
		// buffer. Also NULL when the string cannot be allocated; the line is then skipped.
		BString* ReadLine();
		void Rewind();

		int64 Position() const { return fPosition; }

	private:
		BMallocIO* fIO;
		int64 fPosition;
		// How far the partial line behind fPosition has been searched for its LF.
		int64 fScanned;
	};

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

	// port NULL tries every serial device in turn.
	status_t Connect(const char* port = NULL);
	status_t Disconnect();
	status_t List();
	// B_BAD_VALUE for NULL.
	status_t ChDir(const char* path);
	// A device file of the current directory. B_BAD_VALUE for NULL or while fCurrentDir is
	// empty.
	status_t Get(const char* fname);
	// A host file path. B_BAD_VALUE for NULL or while fCurrentDir is empty.
	status_t Put(const char* fname);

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
	void CommandDisconnect(BMessage* request);
	void CommandList(BMessage* request);
	void CommandChDir(BMessage* request);
	void CommandGet(BMessage* request);
	void CommandPut(BMessage* request);

	status_t _Queue(BMessage* request, const char* field, const char* value);
	// Takes the bytes already waiting on the port when it looks, without waiting for more,
	// and logs them as device text: what the device said after the last reply the engine
	// read (its answer to a download's cancel, a prompt behind a closing line), which would
	// otherwise be read as the start of the next reply. Called with fLock held right before a
	// command is written; releases it around each serial call and returns with it held.
	// Nothing is taken when the look fails; a failed read ends the taking.
	void _TakeLeftOver();
	// Sends one console command line in one write: first takes what the device left on the
	// line (_TakeLeftOver), then writes with fLock released. Called with fLock held and returns
	// with it held; true when the port took the whole line.
	bool _SendCommand(const BString& command);
	// Writes the cancel and its erase (kXmodemCAN, kConsoleErase) with fLock released and
	// clears fInTransfer. Called with fLock held; returns with it held. The result of the write
	// is not tested: the line may be gone.
	void _WriteCancel();
	// Lets the line go quiet after a cancel: reads and logs what the device still says until
	// nothing came for kVizSettleQuiet, at most kVizSettleLimit and kVizSettleBytes. Called
	// with fLock held; releases it around each read and returns with it held.
	void _Settle();
	// A progress word: converted like device text but outside its stream, so it neither
	// takes nor leaves a pending lead byte.
	void _LogWord(const char* word);
	void _Convert(const char* text, size_t length, bool deviceText);
	// A copy of the template with "cmd" and "errno" added, sent to the target. Nothing when
	// there is no template.
	void _SendResult(int8 cmd, status_t error, const char* name = NULL);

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
};
