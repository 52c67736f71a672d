/*
 * Keeps the value, maximum and texts of a progress bar and mirrors them after a change. Changes of
 * value or maximum go through _SetValue, which holds the value in range before the bar is
 * mirrored.
 */
#include <StatusBar.h>

BStatusBar::BStatusBar(BRect frame, const char* name, const char* label,
	const char* trailingLabel) :
	BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW, _MakeWidget()),
	fLabel(label),
	fTrailingLabel(trailingLabel),
	fValue(0),
	fMax(100),
	fIndeterminate(false)
{
	_MirrorTexts();
	_MirrorBar();
}


BStatusBar::~BStatusBar()
{
}


void
BStatusBar::Reset(const char* label, const char* trailingLabel)
{
	fLabel.SetTo(label);
	fTrailingLabel.SetTo(trailingLabel);
	fText.SetTo(NULL);
	fTrailingText.SetTo(NULL);
	fValue = 0;
	_MirrorTexts();
	_MirrorBar();
}


void
BStatusBar::SetText(const char* text)
{
	fText.SetTo(text);
	_MirrorTexts();
}


void
BStatusBar::SetTrailingText(const char* text)
{
	fTrailingText.SetTo(text);
	_MirrorTexts();
}


void
BStatusBar::SetMaxValue(float max)
{
	fMax = max;
	// Setting the same value again pulls it down to a smaller maximum: 80 becomes 50 when the
	// maximum drops to 50.
	_SetValue(fValue);
}


void
BStatusBar::Update(float delta, const char* text, const char* trailingText)
{
	SetTo(fValue + delta, text, trailingText);
}


void
BStatusBar::SetTo(float value, const char* text, const char* trailingText)
{
	if (text != NULL)
		fText.SetTo(text);
	if (trailingText != NULL)
		fTrailingText.SetTo(trailingText);
	if (text != NULL || trailingText != NULL)
		_MirrorTexts();
	_SetValue(value);
}


void
BStatusBar::SetIndeterminate(bool indeterminate)
{
	if (fIndeterminate == indeterminate)
		return;
	fIndeterminate = indeterminate;
	_MirrorBar();
}


void
BStatusBar::_SetValue(float value)
{
	// The upper limit is applied first, so with a negative maximum the value still ends at 0.
	if (value > fMax)
		value = fMax;
	if (value < 0)
		value = 0;
	fValue = value;
	_MirrorBar();
}
