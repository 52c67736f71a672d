#pragma once

// BfBScrollListView: a scroll view with both scroll bars around a list view that it creates and
// owns. The caller's frame, resizing mode and flags go to the inner list (whose name is empty);
// the scroll view itself always has the resizing mode B_FOLLOW_LEFT | B_FOLLOW_TOP (its owner
// resizes it) and the flags B_WILL_DRAW | B_FRAME_EVENTS | B_FULL_UPDATE_ON_RESIZE, and keeps
// the inner list 18 (a scroll bar and two borders) smaller than itself in each direction.
//
// The inner list is NULL only when it could not be created; every operation tests it.

#include <ListView.h>
#include <ScrollView.h>

class BfBScrollListView : public BScrollView {
public:
	BfBScrollListView(BRect frame, const char* name, uint32 resizingMode, uint32 flags,
		list_view_type type, border_style border);
	virtual ~BfBScrollListView();

	// Resizes the inner list to newWidth - 18 by newHeight - 18, then lets the scroll view
	// follow.
	virtual void FrameResized(float newWidth, float newHeight);

	// false without an inner list.
	virtual bool AddItem(BListItem* item);
	// The removed item, which the list no longer holds; NULL without an inner list.
	virtual BListItem* RemoveItem(int32 index);
	// The inner list takes message over; without an inner list nothing happens (and the message
	// is neither used nor deleted).
	virtual void SetInvocationMessage(BMessage* message);

private:
	static BListView* _MakeList(BRect frame, uint32 resizingMode, uint32 flags,
		list_view_type type);

	BListView* fList;
};
