/*
 * Stores a control's label, value and enabled state and turns an invocation into a message.
 * Invoke() picks the given message or the control's own, stamps a copy, and sends it to the set
 * target or else to the window.
 */
#include <Control.h>

#include <Message.h>
#include <OS.h>
#include <Window.h>

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags) :
	BView(frame, name, resizingMode, flags),
	BInvoker(message, NULL),
	fLabel(label),
	fHasLabel(label != NULL),
	fValue(B_CONTROL_OFF),
	fEnabled(true)
{
}


BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags, QWidget* widget) :
	BView(frame, name, resizingMode, flags, widget),
	BInvoker(message, NULL),
	fLabel(label),
	fHasLabel(label != NULL),
	fValue(B_CONTROL_OFF),
	fEnabled(true)
{
}


BControl::~BControl()
{
}


void
BControl::SetLabel(const char* label)
{
	fHasLabel = (label != NULL);
	fLabel.SetTo(label);
}


const char*
BControl::Label() const
{
	return fHasLabel ? fLabel.String() : NULL;
}


void
BControl::SetValue(int32 value)
{
	fValue = value;
}


void
BControl::SetEnabled(bool enabled)
{
	fEnabled = enabled;
}


status_t
BControl::Invoke(BMessage* message)
{
	BMessage* model = message != NULL ? message : Message();
	if (model == NULL)
		return B_BAD_VALUE;
	// Stamping a copy leaves the model unchanged, so repeated invocations do not pile up "when"
	// and "source" entries in it.
	BMessage copy(*model);
	copy.AddInt64("when", system_time());
	copy.AddPointer("source", this);
	if (Target() == NULL) {
		// Without a target of its own the control speaks to its window.
		BWindow* window = Window();
		if (window == NULL)
			return B_BAD_VALUE;
		return window->PostMessage(&copy);
	}
	// The qualified call is needed: a plain Invoke(&copy) would come back to this override without
	// end.
	return BInvoker::Invoke(&copy);
}
