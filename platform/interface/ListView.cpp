/*
 * Keeps the entries in fItems and brackets each change to that array with a pair of calls that
 * keep the widget in step. Invoke() resolves the current entry and leaves the rest to _InvokeAt();
 * invocations and drags both stamp a copy of a message with the entry's index. Items are deleted
 * only in the destructor; the removal methods just let go of them.
 */
#include <ListView.h>

#include <Looper.h>
#include <Message.h>
#include <OS.h>
#include <Window.h>

#include <new>

BListView::BListView(BRect frame, const char* name, list_view_type type, uint32 resizingMode,
	uint32 flags) :
	BView(frame, name, resizingMode, flags, _MakeWidget(type)),
	BInvoker(),
	fListType(type),
	fDragMessage(NULL)
{
	_ConnectWidget();
}


BListView::~BListView()
{
	delete fDragMessage;
	_WillReset();
	// The items die inside the reset bracket and the array is emptied before _DidReset(), so a
	// widget reading the list again meets no deleted item.
	for (int32 i = 0; i < fItems.CountItems(); i++)
		delete static_cast<BListItem*>(fItems.ItemAt(i));
	fItems.MakeEmpty();
	_DidReset();
	_DisconnectWidget();
}


bool
BListView::AddItem(BListItem* item)
{
	return AddItem(item, CountItems());
}


bool
BListView::AddItem(BListItem* item, int32 atIndex)
{
	// atIndex may equal CountItems(), which appends: with 3 entries, 0 to 3 are valid.
	if (item == NULL || atIndex < 0 || atIndex > CountItems())
		return false;
	_WillInsert(atIndex);
	bool added = fItems.AddItem(item, atIndex);
	_DidInsert();
	if (!added) {
		// The widget was told of a row that did not come; let it read the list again.
		_WillReset();
		_DidReset();
	}
	return added;
}


BListItem*
BListView::RemoveItem(int32 index)
{
	if (index < 0 || index >= CountItems())
		return NULL;
	_WillRemove(index);
	BListItem* item = static_cast<BListItem*>(fItems.RemoveItem(index));
	_DidRemove();
	return item;
}


bool
BListView::RemoveItem(BListItem* item)
{
	int32 index = IndexOf(item);
	return index >= 0 && RemoveItem(index) != NULL;
}


void
BListView::MakeEmpty()
{
	_WillReset();
	fItems.MakeEmpty();
	_DidReset();
}


BListItem*
BListView::ItemAt(int32 index) const
{
	return static_cast<BListItem*>(fItems.ItemAt(index));
}


int32
BListView::IndexOf(BListItem* item) const
{
	return item != NULL ? fItems.IndexOf(item) : -1;
}


void
BListView::SetInvocationMessage(BMessage* message)
{
	SetMessage(message);
}


void
BListView::SetDragMessage(BMessage* message)
{
	// Setting the message already held must stop here, or the delete below would free the very
	// object about to be stored.
	if (message == fDragMessage)
		return;
	delete fDragMessage;
	fDragMessage = message;
	_DragMessageChanged();
}


BMessage*
BListView::MakeDragMessage(int32 index) const
{
	if (fDragMessage == NULL || index < 0 || index >= CountItems())
		return NULL;
	BMessage* copy = new (std::nothrow) BMessage(*fDragMessage);
	if (copy == NULL)
		return NULL;
	copy->AddInt64("when", system_time());
	copy->AddPointer("source", this);
	copy->AddInt32("index", index);
	return copy;
}


void
BListView::_Dropped(BMessage* message)
{
	if (BWindow* window = Window())
		window->PostMessage(message, this);
}


status_t
BListView::Invoke(BMessage* message)
{
	// With nothing selected CurrentSelection() gives -1, which _InvokeAt() answers with
	// B_BAD_VALUE.
	return _InvokeAt(message, CurrentSelection());
}


status_t
BListView::_InvokeAt(BMessage* message, int32 index)
{
	BMessage* model = message != NULL ? message : Message();
	if (model == NULL || index < 0 || index >= CountItems())
		return B_BAD_VALUE;
	BMessage copy(*model);
	copy.AddInt64("when", system_time());
	copy.AddPointer("source", this);
	copy.AddInt32("index", index);
	if (Target() == NULL) {
		// Without a target of its own the list speaks to its window.
		BWindow* window = Window();
		if (window == NULL)
			return B_BAD_VALUE;
		return window->PostMessage(&copy);
	}
	return BInvoker::Invoke(&copy);
}
