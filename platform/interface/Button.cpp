/*
 * Passes label and enabled state to BControl first, then calls _MirrorButton(), which therefore
 * runs after the new value is stored.
 */
#include <Button.h>

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags) :
	BControl(frame, name, label, message, resizingMode, flags, _MakeWidget())
{
	_ConnectWidget();
	_MirrorButton();
}


BButton::~BButton()
{
}


void
BButton::SetLabel(const char* label)
{
	BControl::SetLabel(label);
	_MirrorButton();
}


void
BButton::SetEnabled(bool enabled)
{
	BControl::SetEnabled(enabled);
	_MirrorButton();
}
