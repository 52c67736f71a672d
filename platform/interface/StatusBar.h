#pragma once

// BStatusBar: a bar that fills as work goes on, with a line of text above it. The line holds,
// from the left, the label and the text, and at the right end the trailing text and the trailing
// label; the labels name what is measured, the texts carry the changing figures. The bar is
// filled by the current value's share of the maximum value; the value is held between 0 and
// the maximum.
//
// When the extent of the work is not known the bar can be made indeterminate: it then shows
// movement instead of a share, and the value is still kept (and may be shown in the texts).
// Everything is the view's own state; its widget only mirrors it.

#include <String.h>
#include <View.h>

class BStatusBar : public BView {
public:
	// NULL labels are empty. The maximum starts at 100, the value at 0.
	BStatusBar(BRect frame, const char* name, const char* label = NULL,
		const char* trailingLabel = NULL);
	virtual ~BStatusBar();

	// Value 0, the texts emptied, the labels set anew (NULL: empty); the maximum and the
	// indeterminate state are kept.
	virtual void Reset(const char* label = NULL, const char* trailingLabel = NULL);

	// NULL counts as the empty text.
	virtual void SetText(const char* text);
	virtual void SetTrailingText(const char* text);
	// A maximum of 0 or less leaves an empty bar.
	virtual void SetMaxValue(float max);

	// Adds delta to the value (held between 0 and the maximum); a text that is not NULL
	// replaces the text, a trailing text that is not NULL the trailing text.
	virtual void Update(float delta, const char* text = NULL, const char* trailingText = NULL);
	// As Update, with the value itself in place of a change.
	void SetTo(float value, const char* text = NULL, const char* trailingText = NULL);

	// true: the bar shows movement, not the value's share.
	void SetIndeterminate(bool indeterminate);
	bool IsIndeterminate() const { return fIndeterminate; }

	float CurrentValue() const { return fValue; }
	float MaxValue() const { return fMax; }
	// Never NULL.
	const char* Label() const { return fLabel.String(); }
	const char* TrailingLabel() const { return fTrailingLabel.String(); }
	const char* Text() const { return fText.String(); }
	const char* TrailingText() const { return fTrailingText.String(); }

private:
	static QWidget* _MakeWidget();
	void _SetValue(float value);
	void _MirrorTexts();
	void _MirrorBar();

	BString fLabel;
	BString fTrailingLabel;
	BString fText;
	BString fTrailingText;
	float fValue;
	float fMax;
	bool fIndeterminate;
};
