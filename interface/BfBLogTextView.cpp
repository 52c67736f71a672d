/*
 * Keeps a growing log limited in size and read-only for the user. Program text enters through the
 * three Insert overloads, each of which ends in _Bound to trim the oldest part. FrameResized
 * refits the text view when the scroll view changes size.
 */
#include "BfBLogTextView.h"

#include <Catalog.h>

#include <cstring>
#include <new>

BfBLogTextView::BfBLogTextView(BRect frame, const char* name, uint32 resizingMode, uint32 flags,
	border_style border) :
	BScrollView(name, _MakeText(frame, name, resizingMode, flags), B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_FRAME_EVENTS | B_FULL_UPDATE_ON_RESIZE, false, true, border),
	fText(static_cast<BTextView*>(Target()))
{
	if (fText != NULL) {
		fText->MakeEditable(false);
		// The log's context menu speaks the window's language.
		fText->SetContextMenuLabels(B_TRANSLATE("コピーするですぅ"),
			B_TRANSLATE("ぜんぶえらぶですぅ"));
	}
}


BfBLogTextView::~BfBLogTextView()
{
}


// Static because it runs while the base class's arguments are evaluated, before the object exists;
// the constructor gets the view back through Target().
BTextView*
BfBLogTextView::_MakeText(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
{
	// The text view's own coordinates, so the frame's position drops out: a frame of (10, 10, 310,
	// 210) gives (2, 2, 296, 196).
	BRect textRect(2, 2, (frame.right - frame.left) - 4, (frame.bottom - frame.top) - 4);
	return new (std::nothrow) BTextView(frame, name, textRect, resizingMode, flags);
}


void
BfBLogTextView::FrameResized(float newWidth, float newHeight)
{
	BScrollView::FrameResized(newWidth, newHeight);
	if (fText == NULL)
		return;
	BRect bounds = Bounds();
	float width = bounds.right - bounds.left;
	float height = bounds.bottom - bounds.top;
	fText->ResizeTo(width - B_V_SCROLL_BAR_WIDTH - 4, height);
	fText->SetTextRect(BRect(2, 2, width - 4 - 4 - B_V_SCROLL_BAR_WIDTH, height - 4));
}


void
BfBLogTextView::Insert(const char* text, const text_run_array* runs)
{
	if (fText == NULL)
		return;
	fText->Insert(text, runs);
	_Bound();
}


void
BfBLogTextView::Insert(const char* text, int32 length, const text_run_array* runs)
{
	if (fText == NULL)
		return;
	fText->Insert(text, length, runs);
	_Bound();
}


// offset counts in the text kept now; a trim shifts what remains, so an offset taken before an
// earlier insert may point elsewhere.
void
BfBLogTextView::Insert(int32 offset, const char* text, int32 length, const text_run_array* runs)
{
	if (fText == NULL)
		return;
	fText->Insert(offset, text, length, runs);
	_Bound();
}


int32
BfBLogTextView::TextLength() const
{
	return fText != NULL ? fText->TextLength() : -1;
}


void
BfBLogTextView::ScrollToOffset(int32 offset)
{
	if (fText != NULL)
		fText->ScrollToOffset(offset);
}


const char*
BfBLogTextView::Text() const
{
	return fText != NULL ? fText->Text() : "";
}


void
BfBLogTextView::_Bound()
{
	int32 length = fText->TextLength();
	if (length <= kTextLimit)
		return;
	const char* text = fText->Text();
	// The first line that starts within the last kTextKept bytes is the oldest one kept.
	int32 cut = length - kTextKept;
	// The search starts one byte early, so a newline just before cut leaves cut in place, and it
	// skips the last byte, so a final newline cannot empty the log. With 4194305 bytes cut starts
	// at 1048577; a first newline at 1048600 moves it to 1048601.
	const void* lineEnd = memchr(text + cut - 1, '\n', (size_t)(length - cut));
	if (lineEnd != NULL)
		cut = (int32)(static_cast<const char*>(lineEnd) - text) + 1;
	else {
		// One line longer than what is kept: it loses its front, at a character boundary.
		while (cut < length && ((unsigned char)text[cut] & 0xC0) == 0x80)
			cut++;
	}
	fText->Delete(0, cut);
}
