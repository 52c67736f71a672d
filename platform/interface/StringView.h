#pragma once

// BStringView: one line of text that the program sets and the user only reads. The text is the
// view's own; its widget shows it aligned inside the view's frame, cut at the frame's edge when
// it is too long.

#include <String.h>
#include <View.h>

class BStringView : public BView {
public:
	// text NULL counts as the empty text.
	BStringView(BRect frame, const char* name, const char* text,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
	virtual ~BStringView();

	// NULL counts as the empty text. Never returns NULL.
	void SetText(const char* text);
	const char* Text() const { return fText.String(); }

	void SetAlignment(alignment flag);
	alignment Alignment() const { return fAlignment; }

private:
	static QWidget* _MakeWidget();
	void _MirrorText();

	BString fText;
	alignment fAlignment;
};
