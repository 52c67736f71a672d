#pragma once

// BAlert: a small message window with a title, a text and up to three buttons. Go() shows it and
// returns at once; the window's message loop keeps running while the alert is open (it is not
// modal). When a button is pressed the alert closes, sends the invoker given to Go() (if any) a
// copy of its message with "which" (int32, the button's index, 0 for the first), and deletes
// itself together with that invoker. Closed without a button (by the window manager or Escape),
// it sends the same with "which" -1 and deletes itself all the same. So an owner that keeps a
// pointer to an open alert learns when it is gone.
//
// Go() may be called from any thread; the alert is then shown on the GUI thread soon after.

#include <SupportDefs.h>
#include <String.h>

class BInvoker;
class QMessageBox;

enum alert_type { B_EMPTY_ALERT = 0, B_INFO_ALERT, B_IDEA_ALERT, B_WARNING_ALERT, B_STOP_ALERT };

// How the buttons' widths are chosen; the buttons are laid out by the platform's dialog style
// whatever is asked.
enum button_width { B_WIDTH_AS_USUAL = 0, B_WIDTH_FROM_WIDEST, B_WIDTH_FROM_LABEL };

class BAlert {
public:
	// NULL button labels are left out; an alert without any gets one button "OK".
	BAlert(const char* title, const char* text, const char* button0, const char* button1 = NULL,
		const char* button2 = NULL, button_width width = B_WIDTH_AS_USUAL,
		alert_type type = B_INFO_ALERT);
	virtual ~BAlert();

	// Shows the alert; the alert takes invoker over (NULL: nobody is told). B_OK, or B_ERROR when
	// the alert was already shown (the second invoker is deleted).
	status_t Go(BInvoker* invoker = NULL);

	const char* Title() const { return fTitle.String(); }
	const char* Text() const { return fText.String(); }
	// Changes the text, also while the alert is open. Call it on the GUI thread once the alert
	// is shown (as its owner's handlers are).
	void SetText(const char* text);
	int32 CountButtons() const { return fButtonCount; }
	// NULL when index is out of range.
	const char* ButtonLabel(int32 index) const;
	alert_type Type() const { return fType; }

private:
	void _Show();
	void _Pressed(int32 which);

	BString fTitle;
	BString fText;
	BString fButtons[3];
	int32 fButtonCount;
	button_width fWidth;
	alert_type fType;
	BInvoker* fInvoker;
	bool fStarted;
	QMessageBox* fBox;
};
