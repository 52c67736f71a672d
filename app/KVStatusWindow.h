#pragma once

// KVStatusWindow: a window of its own beside the main window that shows the transfer in
// progress and lets the user stop it. It is driven by messages only, so it can be shown and
// tested without an engine:
//
// - kMsgTransferCount ("transfers": how many transfers are left, the running one included).
//   When the count leaves 0 a one-shot timer starts; when it fires and transfers are still
//   left, the window shows. When the count comes back to 0 the timer is dropped and the window
//   hides, so a transfer shorter than the delay never shows it.
// - progress results ('VizP' with "cmd" kResultProgress): the direction and the name, the bar
//   (filled by the share when the total is known, moving otherwise), bytes done and total, the
//   rate, the time left; the count shows how many wait behind the one shown.
// - the stop button and Escape: kMsgStopTransfers goes to the stop target (the window that runs
//   the transfers), once per request to stop; the window then says it is stopping until the
//   count falls to 0.
//
// Like every window, it runs on the GUI thread; nothing here waits for anything.

#include <Messenger.h>
#include <Window.h>

#include "KVTransferMeter.h"

#include <memory>

class BButton;
class BMessageRunner;
class BStatusBar;
class BStringView;

class KVStatusWindow : public BWindow {
public:
	// stopTarget receives kMsgStopTransfers. showDelay: how long transfers must have been left
	// before the window shows.
	KVStatusWindow(BMessenger stopTarget, bigtime_t showDelay = kShowDelay);
	virtual ~KVStatusWindow();

	virtual void DispatchMessage(BMessage* message, BHandler* handler);

	// How many transfers the window was told are left.
	int32 Transfers() const { return fTransfers; }

	static constexpr bigtime_t kShowDelay = 500000;

private:
	void _SetTransfers(int32 transfers);
	void _ShowProgress(BMessage* result);
	void _Stop();
	void _ShowQueue();
	void _Clear();

	BMessenger fStopTarget;
	bigtime_t fShowDelay;
	int32 fTransfers;
	bool fStopping;
	// Which transfer the figures are of: its direction and name.
	int8 fDirection;
	BString fName;
	KVTransferMeter fMeter;
	std::unique_ptr<BMessageRunner> fShowTimer;

	BStringView* fTitle;
	BStatusBar* fBar;
	BStringView* fRate;
	BStringView* fQueue;
	BButton* fStop;
};
