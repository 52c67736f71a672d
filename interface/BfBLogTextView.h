#pragma once

// BfBLogTextView: a scroll view with a vertical scroll bar around a read-only text view that it
// creates and owns. The caller's frame, name, resizing mode and flags go to the inner text view
// (which bears the same name); the scroll view itself always has the resizing mode
// B_FOLLOW_LEFT | B_FOLLOW_TOP and the flags B_WILL_DRAW | B_FRAME_EVENTS |
// B_FULL_UPDATE_ON_RESIZE. On a resize the inner view becomes 18 narrower than the scroll view
// and as high as its bounds, with its text rectangle 2 in from its left and top and 4 in from its
// right and bottom edges.
//
// The log is bounded: once its text grows beyond kTextLimit bytes, the oldest whole lines are
// dropped until at most kTextKept bytes are left (a single line longer than that loses its
// front, cut at a character boundary). So memory, select-all and copy stay bounded however long
// the session runs, and trimming happens once per kTextLimit - kTextKept bytes appended, not
// with each insert. Text() gives the text that is kept.
//
// The inner view is NULL only when it could not be created; every operation tests it.

#include <ScrollView.h>
#include <TextView.h>

class BfBLogTextView : public BScrollView {
public:
	BfBLogTextView(BRect frame, const char* name, uint32 resizingMode, uint32 flags,
		border_style border);
	virtual ~BfBLogTextView();

	virtual void FrameResized(float newWidth, float newHeight);

	// The forwarding operations do nothing without an inner view.
	virtual void Insert(const char* text, const text_run_array* runs);
	virtual void Insert(const char* text, int32 length, const text_run_array* runs);
	virtual void Insert(int32 offset, const char* text, int32 length, const text_run_array* runs);
	// -1 without an inner view.
	virtual int32 TextLength() const;
	virtual void ScrollToOffset(int32 offset);

	// The text kept; "" without an inner view.
	const char* Text() const;

	static const int32 kTextLimit = 4 * 1024 * 1024;
	static const int32 kTextKept = 3 * 1024 * 1024;

private:
	// Drops the oldest lines once the text is longer than kTextLimit.
	void _Bound();
	static BTextView* _MakeText(BRect frame, const char* name, uint32 resizingMode, uint32 flags);

	BTextView* fText;
};
