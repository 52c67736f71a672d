/*
 * Stores a line of text and its alignment and mirrors them to the widget.
 */
#include <StringView.h>

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
	uint32 flags) :
	BView(frame, name, resizingMode, flags, _MakeWidget()),
	fText(text),
	fAlignment(B_ALIGN_LEFT)
{
	_MirrorText();
}


BStringView::~BStringView()
{
}


void
BStringView::SetText(const char* text)
{
	// NULL is compared as the empty text, so clearing an empty view does nothing.
	if (fText == (text != NULL ? text : ""))
		return;
	fText.SetTo(text);
	_MirrorText();
}


void
BStringView::SetAlignment(alignment flag)
{
	fAlignment = flag;
	_MirrorText();
}
