/*
 * Wraps a list view in a scroll view and forwards item and message calls to it. The list is made
 * before the base class is built, passed to it as its target, and fetched back into fList, which
 * the forwarding calls test first.
 */
#include "BfBScrollListView.h"

#include <new>

BfBScrollListView::BfBScrollListView(BRect frame, const char* name, uint32 resizingMode,
	uint32 flags, list_view_type type, border_style border) :
	BScrollView(name, _MakeList(frame, resizingMode, flags, type), B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_FRAME_EVENTS | B_FULL_UPDATE_ON_RESIZE, true, true, border),
	fList(static_cast<BListView*>(Target()))
{
}


BfBScrollListView::~BfBScrollListView()
{
}


BListView*
BfBScrollListView::_MakeList(BRect frame, uint32 resizingMode, uint32 flags, list_view_type type)
{
	return new (std::nothrow) BListView(frame, B_EMPTY_STRING, type, resizingMode, flags);
}


void
BfBScrollListView::FrameResized(float newWidth, float newHeight)
{
	// With scroll bars of 14, a new size of 300 by 200 makes the list 282 by 182.
	if (fList != NULL)
		fList->ResizeTo(newWidth - B_V_SCROLL_BAR_WIDTH - 4, newHeight - B_H_SCROLL_BAR_HEIGHT - 4);
	BScrollView::FrameResized(newWidth, newHeight);
}


bool
BfBScrollListView::AddItem(BListItem* item)
{
	return fList != NULL ? fList->AddItem(item) : false;
}


BListItem*
BfBScrollListView::RemoveItem(int32 index)
{
	return fList != NULL ? fList->RemoveItem(index) : NULL;
}


void
BfBScrollListView::SetInvocationMessage(BMessage* message)
{
	if (fList != NULL)
		fList->SetInvocationMessage(message);
}
