/*
 * Turns messages into a small progress window. DispatchMessage takes four message kinds for itself
 * and passes the others to BWindow. The count from _SetTransfers decides when the window shows and
 * hides, while progress messages go through fMeter, which supplies the percentage, rate and time
 * left for the views. A count of 0 runs _Clear, which also ends the stopping state that _Stop
 * began. A view that could not be allocated stays null, so each use of one is guarded.
 */
#include "KVStatusWindow.h"

#include "KVMessages.h"

#include <Button.h>
#include <Catalog.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <MessageRunner.h>
#include <OS.h>
#include <StatusBar.h>
#include <String.h>
#include <StringView.h>
#include <View.h>

#include <cfloat>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace {

// The timer's message: the delay has passed.
const uint32 kMsgShowDelayPassed = 'KvSD';

const char* kTitle = B_TRANSLATE_MARK("てんそうちゅうですぅ");
const char* kDownloading = B_TRANSLATE_MARK("だうんろーどちゅう♪ %s");
const char* kUploading = B_TRANSLATE_MARK("あっぷろーどちゅう♪ %s");
const char* kPreparing = B_TRANSLATE_MARK("じゅんびちゅうですぅ…");
const char* kRate = B_TRANSLATE_MARK("%s/びょう");
// Plain conversions (not PRId64), so that the catalog tools see the same format text.
const char* kLeftMinutes = B_TRANSLATE_MARK("のこり %lld ふん %02lld びょう");
const char* kLeftSeconds = B_TRANSLATE_MARK("のこり %lld びょう");
const char* kLeftUnknown = B_TRANSLATE_MARK("のこりはわからないですぅ");
const char* kQueued = B_TRANSLATE_MARK("あと %d こ まってるですぅ");
const char* kStopLabel = B_TRANSLATE_MARK("とめるですぅ");
const char* kStopping = B_TRANSLATE_MARK("とめてるですぅ…");


// The attribute lets the compiler check literal formats; a translated format is only known at run
// time and has to keep the same conversions in the same order.
BString Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

BString
Printed(const char* format, ...)
{
	// vsnprintf stops at this size, so a very long file name is cut at 511 bytes plus the NUL
	// instead of overrunning the buffer.
	char buffer[512];
	va_list arguments;
	va_start(arguments, format);
	vsnprintf(buffer, sizeof(buffer), format, arguments);
	va_end(arguments);
	return BString(buffer);
}


// Bytes as a person reads them: B below 10 KiB, KiB with one decimal below 10 MiB, MiB above.
BString
Bytes(int64 bytes)
{
	// For example, 10239 gives "10239 B", 10240 gives "10.0 KiB", and 10485760 gives "10.0 MiB".
	if (bytes < 10 * 1024)
		return Printed("%" PRId64 " B", bytes);
	if (bytes < 10 * 1024 * 1024)
		return Printed("%.1f KiB", bytes / 1024.0);
	return Printed("%.1f MiB", bytes / (1024.0 * 1024.0));
}

} // namespace


KVStatusWindow::KVStatusWindow(BMessenger stopTarget, bigtime_t showDelay) :
	BWindow(BRect(140, 540, 499, 669), B_TRANSLATE(kTitle), B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_CLOSABLE),
	fStopTarget(stopTarget),
	fShowDelay(showDelay),
	fTransfers(0),
	fStopping(false),
	fDirection(-1),
	fTitle(nullptr),
	fBar(nullptr),
	fRate(nullptr),
	fQueue(nullptr),
	fStop(nullptr)
{
	BView* base = new (std::nothrow) BView(Bounds(), "status", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	if (base == nullptr)
		return;
	AddChild(base);
	base->SetViewColor(224, 224, 224, 255);
	BRect b = base->Bounds();
	float right = b.right - 10;

	fTitle = new (std::nothrow)
		BStringView(BRect(10, 8, right, 27), "name", B_TRANSLATE(kPreparing));
	if (fTitle != nullptr)
		base->AddChild(fTitle);
	fBar = new (std::nothrow) BStatusBar(BRect(10, 32, right, 70), "bar");
	if (fBar != nullptr)
		base->AddChild(fBar);
	fRate = new (std::nothrow) BStringView(BRect(10, 74, right, 93), "rate", NULL);
	if (fRate != nullptr)
		base->AddChild(fRate);
	fQueue = new (std::nothrow) BStringView(BRect(10, 100, right - 110, 119), "queue", NULL);
	if (fQueue != nullptr)
		base->AddChild(fQueue);
	fStop = new (std::nothrow) BButton(BRect(right - 99, 96, right, 121), "stop",
		B_TRANSLATE(kStopLabel), new (std::nothrow) BMessage(kMsgStopTransfers));
	if (fStop != nullptr)
		base->AddChild(fStop);
	// Escape sends the same message as the button, so _Stop alone decides whether a request goes
	// out.
	AddShortcut(B_ESCAPE, 0, new (std::nothrow) BMessage(kMsgStopTransfers));
	// Runs last because it fills in the idle state of the views made above and skips those that
	// are null.
	_Clear();
}


KVStatusWindow::~KVStatusWindow()
{
}


void
KVStatusWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	switch (message->what) {
		case kMsgTransferCount: {
			int32 transfers = 0;
			if (message->FindInt32(KV_FIELD_TRANSFERS, &transfers) == B_OK)
				_SetTransfers(transfers);
			return;
		}
		case kMsgShowDelayPassed:
			// The count is checked again because a timer message already in the queue still
			// arrives after _SetTransfers has dropped the timer.
			fShowTimer.reset();
			if (fTransfers > 0 && IsHidden())
				Show();
			return;
		case kMsgProtocolResult:
			_ShowProgress(message);
			return;
		case kMsgStopTransfers:
			_Stop();
			return;
	}
	BWindow::DispatchMessage(message, handler);
}


void
KVStatusWindow::_SetTransfers(int32 transfers)
{
	if (transfers < 0)
		transfers = 0;
	// Only the step up from 0 starts the timer. A change from 1 to 3 leaves it running, so further
	// transfers do not put off the moment the window shows.
	int32 before = fTransfers;
	fTransfers = transfers;
	if (transfers == 0) {
		fShowTimer.reset();
		if (!IsHidden())
			Hide();
		_Clear();
		return;
	}
	if (before == 0 && IsHidden()) {
		BMessage passed(kMsgShowDelayPassed);
		fShowTimer.reset(
			new (std::nothrow) BMessageRunner(BMessenger(this), &passed, fShowDelay, 1));
	}
	_ShowQueue();
}


void
KVStatusWindow::_ShowProgress(BMessage* result)
{
	int8 cmd = -1;
	int8 direction = -1;
	const char* name = nullptr;
	int64 done = 0;
	int64 total = -1;
	// A message lacking any of these fields, or of another command or direction, is dropped whole,
	// before any view or the meter has changed.
	if (result->FindInt8(KV_FIELD_CMD, &cmd) != B_OK || cmd != kResultProgress
		|| result->FindInt8(KV_FIELD_TRANSFER, &direction) != B_OK
		|| (direction != kResultGet && direction != kResultPut)
		|| result->FindString(KV_FIELD_FNAME, &name) != B_OK
		|| result->FindInt64(KV_FIELD_DONE, &done) != B_OK
		|| result->FindInt64(KV_FIELD_TOTAL, &total) != B_OK)
		return;

	bigtime_t now = system_time();
	// This has to come before fMeter.Update, which overwrites Done(). The last test catches the
	// same file starting over: 4096 bytes after 20480 is a new run.
	if (direction != fDirection || fName != name || done < fMeter.Done()) {
		// A new transfer: new figures.
		fDirection = direction;
		fName = name;
		fMeter.Start(total, now);
		if (fTitle != nullptr) {
			fTitle->SetText(
				Printed(B_TRANSLATE(direction == kResultGet ? kDownloading : kUploading), name)
					.String());
		}
		if (fBar != nullptr) {
			fBar->Reset();
			// An unknown total (-1) gives a moving bar; an empty file (0) gets a maximum of 1 and
			// is set to 1 below, so it shows as full.
			fBar->SetIndeterminate(total < 0);
			// Without a total the bar moves; its value only has to hold the bytes.
			fBar->SetMaxValue(total > 0 ? (float)total : total == 0 ? 1 : FLT_MAX);
		}
	}
	fMeter.Update(done, now);

	BString bytes = Bytes(done);
	BString share;
	// Without a total the share stays empty, as Percent() would return -1.
	if (total >= 0) {
		bytes += " / ";
		bytes += Bytes(total);
		share = Printed("%" PRId32 "%%", fMeter.Percent());
	}
	if (fBar != nullptr)
		fBar->SetTo(total == 0 ? 1 : (float)done, bytes.String(), share.String());

	if (fRate != nullptr) {
		BString line;
		double rate = fMeter.Rate();
		if (rate > 0)
			line = Printed(B_TRANSLATE(kRate), Bytes((int64)rate).String());
		// -1 means no total or no rate yet, and ends in the "unknown" text. 125 seconds are shown
		// as 2 minutes and 05 seconds.
		int64 left = fMeter.SecondsLeft();
		if (!line.IsEmpty())
			line += "　";
		if (left >= 60)
			line += Printed(B_TRANSLATE(kLeftMinutes), (long long)(left / 60),
				(long long)(left % 60));
		else if (left >= 0)
			line += Printed(B_TRANSLATE(kLeftSeconds), (long long)left);
		else
			line += B_TRANSLATE(kLeftUnknown);
		fRate->SetText(line.String());
	}
}


void
KVStatusWindow::_Stop()
{
	// fStopping stays set until _Clear, so repeated clicks or Escape presses send nothing more
	// during the same stop.
	if (fTransfers == 0 || fStopping)
		return;
	fStopping = true;
	fStopTarget.SendMessage(kMsgStopTransfers);
	if (fStop != nullptr)
		fStop->SetEnabled(false);
	_ShowQueue();
}


void
KVStatusWindow::_ShowQueue()
{
	if (fQueue == nullptr)
		return;
	// Stopping takes precedence over the queue length. The count includes the running transfer, so
	// 3 left means 2 waiting.
	if (fStopping)
		fQueue->SetText(B_TRANSLATE(kStopping));
	else if (fTransfers > 1)
		fQueue->SetText(Printed(B_TRANSLATE(kQueued), (int)(fTransfers - 1)).String());
	else
		fQueue->SetText(NULL);
}


void
KVStatusWindow::_Clear()
{
	// With direction, name and meter back at their starting values, the next progress message
	// counts as a new transfer even if it names the same file again.
	fStopping = false;
	fDirection = -1;
	fName = "";
	fMeter = KVTransferMeter();
	if (fTitle != nullptr)
		fTitle->SetText(B_TRANSLATE(kPreparing));
	if (fBar != nullptr) {
		fBar->Reset();
		fBar->SetIndeterminate(true);
	}
	if (fRate != nullptr)
		fRate->SetText(NULL);
	if (fStop != nullptr)
		fStop->SetEnabled(true);
	// Comes after fStopping is reset; otherwise the line would still say that it is stopping.
	_ShowQueue();
}
