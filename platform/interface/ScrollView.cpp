/*
 * Wraps a target view in a larger frame and adopts it as a child. The frame is worked out while
 * the base class is constructed, before the target is moved inside the border.
 */
#include <ScrollView.h>

BScrollView::BScrollView(const char* name, BView* target, uint32 resizingMode, uint32 flags,
	bool horizontal, bool vertical, border_style border) :
	BView(_FrameAround(target, horizontal, vertical, border), name, resizingMode, flags,
		_MakeWidget(horizontal, vertical, border)),
	fTarget(NULL),
	fHorizontal(horizontal),
	fVertical(vertical),
	fBorder(border)
{
	// A target that already has a parent stays there, and fTarget remains NULL.
	if (target == NULL || target->Parent() != NULL)
		return;
	float inset = BorderSize(border);
	target->MoveTo(inset, inset);
	AddChild(target);
	// AddChild reports no result and may refuse the view, so the parent link shows whether it
	// worked.
	if (target->Parent() == this) {
		fTarget = target;
		_ConnectTarget();
	}
}


BScrollView::~BScrollView()
{
}


void
BScrollView::FrameResized(float, float)
{
}


float
BScrollView::BorderSize(border_style border)
{
	switch (border) {
		case B_FANCY_BORDER:
			return 2;
		case B_PLAIN_BORDER:
			return 1;
		default:
			return 0;
	}
}


BRect
BScrollView::_FrameAround(const BView* target, bool horizontal, bool vertical, border_style border)
{
	BRect frame = target != NULL ? target->Frame() : BRect(0, 0, 0, 0);
	float inset = BorderSize(border);
	frame.right += 2 * inset;
	frame.bottom += 2 * inset;
	if (vertical)
		frame.right += B_V_SCROLL_BAR_WIDTH;
	if (horizontal)
		frame.bottom += B_H_SCROLL_BAR_HEIGHT;
	return frame;
}
