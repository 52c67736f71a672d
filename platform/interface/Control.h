#pragma once

// BControl: a view the user acts on (a button, a check box), with a label, a value, an enabled
// state and a message it sends when the user invokes it. The control is an invoker: the message
// goes to the target set with SetTarget, or to the control's window when no target was set.
// Every message it sends is a copy of its message with "when" (int64, system time) and "source"
// (pointer to the control) added.
//
// The label, value and enabled state are the control's own; a subclass with a widget shows them
// by overriding the setters and calling the control's version first.

#include <Invoker.h>
#include <String.h>
#include <View.h>

enum { B_CONTROL_OFF = 0, B_CONTROL_ON = 1 };

class BControl : public BView, public BInvoker {
public:
	// label NULL: no label. The control takes message over (it may be NULL: then the control
	// sends nothing).
	BControl(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode, uint32 flags);
	virtual ~BControl();

	// NULL removes the label.
	virtual void SetLabel(const char* label);
	// NULL when the control has no label.
	const char* Label() const;

	virtual void SetValue(int32 value);
	int32 Value() const { return fValue; }

	// A disabled control ignores the user and sends nothing when clicked; Invoke() still sends.
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const { return fEnabled; }

	// Sends message (or a copy of the control's message) with "when" and "source". B_BAD_VALUE
	// when there is no message, or no target and no window; otherwise what posting returns.
	virtual status_t Invoke(BMessage* message = NULL);

protected:
	// For subclasses that render with their own widget (see BView).
	BControl(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode, uint32 flags, QWidget* widget);

private:
	BString fLabel;
	bool fHasLabel;
	int32 fValue;
	bool fEnabled;
};
