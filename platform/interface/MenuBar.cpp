/*
 * Fits a menu bar to its parent when it is attached to a window.
 */
#include <MenuBar.h>

BMenuBar::BMenuBar(BRect frame, const char* title, uint32 resizingMode, menu_layout layout,
	bool resizeToFit) :
	BMenu(frame, title, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS, layout, _MakeWidget()),
	fResizeToFit(resizeToFit)
{
}


BMenuBar::~BMenuBar()
{
}


void
BMenuBar::AttachedToWindow()
{
	if (!fResizeToFit || Parent() == NULL)
		return;
	// With a parent 299 wide and the bar's left at 10, the width becomes 289, so the right edges
	// meet.
	ResizeTo(Parent()->Bounds().Width() - Frame().left, _FittedHeight());
}
