#pragma once

// BfBLogTextView: a scroll view with a vertical scroll bar around a read-only text view that it
// creates and owns. The caller's frame, name, resizing mode and flags go to the inner text view
// (which bears the same name); the scroll view itself always has the resizing mode
// B_FOLLOW_LEFT | B_FOLLOW_TOP and the flags B_WILL_DRAW | B_FRAME_EVENTS |
// B_FULL_UPDATE_ON_RESIZE. On a resize the inner view becomes 18 narrower than the scroll view
// and as high as its bounds, with its text rectangle 2 in from its left and top and 4 in from its
// right and bottom edges.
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

private:
	static BTextView* _MakeText(BRect frame, const char* name, uint32 resizingMode, uint32 flags);

	BTextView* fText;
};
