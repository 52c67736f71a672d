#pragma once

// BListView: a vertical list of BListItems, one selectable entry per line. The items are kept in
// the view's own array, in order; the widget shows them through a model that reads that array.
//
// Invoking an entry (a double click on it, or Enter while it is the current entry) sends a copy
// of the invocation message with "when" (int64, system time), "source" (pointer to this
// BListView) and "index" (int32, the invoked entry's position) to the target, which is the
// view's window unless another was set.
//
// Drag and drop: with a drag message set, an entry dragged from the list carries a copy of that
// message with "when", "source" and "index" as an invocation has them; the copy is only ever
// handed to a list of this program. A drop on the list is posted to its window with the list
// as handler: a carried message as it is, and files from another program (a file manager's
// file URLs) as B_SIMPLE_DATA with the local path of each, in the order given, as the strings
// "refs". Only file URLs without a host are taken; a drop that leaves no message is ignored.
//
// The list does not delete an item it gives back (RemoveItem); the items it still holds when it
// is destroyed are deleted with it.

#include <Invoker.h>
#include <List.h>
#include <ListItem.h>
#include <View.h>

namespace BPrivate {
class ListViewWidget;
}

enum list_view_type { B_SINGLE_SELECTION_LIST = 0, B_MULTIPLE_SELECTION_LIST = 1 };

class BListView : public BView, public BInvoker {
public:
	BListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	virtual ~BListView();

	// false for a NULL item, an index beyond CountItems() or no memory.
	virtual bool AddItem(BListItem* item);
	virtual bool AddItem(BListItem* item, int32 atIndex);
	// The removed item, or NULL when index is out of range.
	virtual BListItem* RemoveItem(int32 index);
	// false when the item is not in the list.
	virtual bool RemoveItem(BListItem* item);
	// Removes every item without deleting any.
	virtual void MakeEmpty();

	// NULL when index is out of range.
	BListItem* ItemAt(int32 index) const;
	BListItem* FirstItem() const { return ItemAt(0); }
	BListItem* LastItem() const { return ItemAt(CountItems() - 1); }
	// -1 when the item is not in the list.
	int32 IndexOf(BListItem* item) const;
	int32 CountItems() const { return fItems.CountItems(); }
	bool IsEmpty() const { return CountItems() == 0; }

	// The list takes the message over (and deletes the one it held); NULL means no invocation.
	virtual void SetInvocationMessage(BMessage* message);
	BMessage* InvocationMessage() const { return Message(); }
	// Sends message (or the invocation message) with "when", "source" and "index" for the
	// current entry; B_BAD_VALUE when there is neither a message nor a current entry.
	virtual status_t Invoke(BMessage* message = NULL);

	// The list takes the message over (and deletes the one it held); NULL means entries are
	// not dragged.
	void SetDragMessage(BMessage* message);
	BMessage* DragMessage() const { return fDragMessage; }
	// The message an entry dragged from the list carries, or NULL without a drag message or
	// an entry at index; the caller owns it.
	BMessage* MakeDragMessage(int32 index) const;

	list_view_type ListType() const { return fListType; }
	// The position of the index-th selected entry, or -1.
	int32 CurrentSelection(int32 index = 0) const;
	// An index out of range changes nothing.
	void Select(int32 index, bool extend = false);
	void DeselectAll();
	bool IsItemSelected(int32 index) const;
	// Repaints the entry, after its text changed.
	void InvalidateItem(int32 index);

private:
	friend class BPrivate::ListViewWidget;

	static QWidget* _MakeWidget(list_view_type type);
	void _ConnectWidget();
	void _DisconnectWidget();
	void _WillInsert(int32 index);
	void _DidInsert();
	void _WillRemove(int32 index);
	void _DidRemove();
	void _WillReset();
	void _DidReset();
	// Sends the invocation message for the entry at index.
	status_t _InvokeAt(BMessage* message, int32 index);

	void _DragMessageChanged();
	// Posts a dropped message to the window, with the list as handler.
	void _Dropped(BMessage* message);

	BList fItems;
	list_view_type fListType;
	BMessage* fDragMessage;
};
