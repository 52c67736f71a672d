// The list view: its item array, what its widget shows, and invocation by real input.

#include <ListView.h>
#include <ScrollView.h>
#include <StringItem.h>
#include <Window.h>

#include "InterfaceTestSupport.h"
#include "InterfaceTesting.h"

#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using BPrivate::InterfaceTesting;

namespace {

// Puts a BListView through its item array, its single selection, the rows its Qt widget shows and
// the message it sends when an entry is invoked. The first four tests need no window; where the
// display matters they read the widget's model through Shown(). The invocation tests share a
// fixture that shows a window, sends mouse and key events to the widget and then runs the event
// loop until the posted message has arrived. The last test checks that the scroll view's bar and
// the widget's own hidden bar move each other.
const uint32 kInvoked = 'Kvhv';

// The counter goes up with each construction and down with each destruction, which tells a test
// whether the list or the caller deleted an item. The counter must outlive the items.
class CountedItem : public BStringItem {
public:
	CountedItem(const char* text, int* alive) : BStringItem(text), fAlive(alive) { ++*fAlive; }
	~CountedItem() override { --*fAlive; }

private:
	int* fAlive;
};


QListView*
ListWidget(BListView* list)
{
	// The cast gives null if the view's widget is not a QListView; callers use the result
	// unchecked.
	return qobject_cast<QListView*>(InterfaceTesting::WidgetOf(list));
}


QStringList
Shown(BListView* list)
{
	QStringList texts;
	// Reading the model rather than the screen works for a list that was never shown.
	QAbstractItemModel* model = ListWidget(list)->model();
	for (int row = 0; row < model->rowCount(); row++)
		texts << model->data(model->index(row, 0)).toString();
	return texts;
}

} // namespace


TEST(ListViewTest, ItemsAreAddedAndRemovedByPosition)
{
	int alive = 0;
	BListView list(BRect(0, 0, 100, 100), "list");
	BStringItem* a = new CountedItem("a", &alive);
	BStringItem* b = new CountedItem("b", &alive);
	BStringItem* c = new CountedItem("c", &alive);

	EXPECT_FALSE(list.AddItem(nullptr));
	EXPECT_TRUE(list.AddItem(b));
	EXPECT_TRUE(list.AddItem(a, 0));
	// With two items held, positions 0 to 2 are valid. A refused item stays the caller's, so c can
	// be offered again until position 2 takes it at the end.
	EXPECT_FALSE(list.AddItem(c, 3)) << "beyond the end";
	EXPECT_FALSE(list.AddItem(c, -1));
	EXPECT_TRUE(list.AddItem(c, 2));
	EXPECT_EQ(3, list.CountItems());
	EXPECT_EQ((QStringList{"a", "b", "c"}), Shown(&list));
	EXPECT_EQ(1, list.IndexOf(b));
	EXPECT_EQ(nullptr, list.ItemAt(3));

	EXPECT_EQ(nullptr, list.RemoveItem(3));
	EXPECT_EQ(nullptr, list.RemoveItem(-1));
	EXPECT_EQ(b, list.RemoveItem(1));
	EXPECT_EQ(-1, list.IndexOf(b));
	EXPECT_EQ((QStringList{"a", "c"}), Shown(&list));
	EXPECT_EQ(3, alive) << "a removed item is the caller's, not deleted";

	// Emptying the way the window does: position 0 until the list gives none.
	while (BListItem* item = list.RemoveItem((int32)0))
		delete item;
	EXPECT_TRUE(list.IsEmpty());
	EXPECT_TRUE(Shown(&list).isEmpty());
	// The loop above never saw b, which left the list earlier, so the count reaches 0 only with
	// this delete.
	delete b;
	EXPECT_EQ(0, alive);
}


TEST(ListViewTest, ItemsStillHeldAreDeletedWithTheList)
{
	// Declared outside the inner block because the item destructors still write to it when the
	// list goes.
	int alive = 0;
	{
		BListView list(BRect(0, 0, 100, 100), "list");
		list.AddItem(new CountedItem("x", &alive));
		list.AddItem(new CountedItem("y", &alive));
		EXPECT_EQ(2, alive);
	}
	EXPECT_EQ(0, alive);
}


TEST(ListViewTest, ChangedTextShowsAfterInvalidateItem)
{
	BListView list(BRect(0, 0, 100, 100), "list");
	BStringItem* item = new BStringItem("old");
	list.AddItem(item);
	item->SetText("新しい");
	list.InvalidateItem(0);
	EXPECT_EQ((QStringList{"新しい"}), Shown(&list));
	item->SetText(nullptr);
	EXPECT_STREQ("", item->Text());
	EXPECT_EQ(0u, item->OutlineLevel());
	EXPECT_TRUE(item->IsExpanded());
}


TEST(ListViewTest, SelectionIsSingleInASingleSelectionList)
{
	BListView list(BRect(0, 0, 100, 100), "list", B_SINGLE_SELECTION_LIST);
	for (const char* text : {"a", "b", "c"})
		list.AddItem(new BStringItem(text));
	EXPECT_EQ(-1, list.CurrentSelection());
	list.Select(1);
	// The second argument asks to extend the selection; in a single selection list item 2 replaces
	// item 1 instead.
	list.Select(2, true);
	EXPECT_EQ(2, list.CurrentSelection());
	// Asks for the second selected item; -1 says there is none.
	EXPECT_EQ(-1, list.CurrentSelection(1));
	EXPECT_FALSE(list.IsItemSelected(1));
	list.Select(7);
	EXPECT_EQ(2, list.CurrentSelection()) << "out of range changes nothing";
	list.DeselectAll();
	EXPECT_EQ(-1, list.CurrentSelection());
}


// Shows a list of three entries, "..", "games/" and "bar" at 0 to 2, in an active window. The
// window owns the list once it is added.
class ListInvocationTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		KVTest::App();
		fWindow = new KVTest::RecordingWindow(BRect(100, 100, 400, 400));
		fList = new BListView(BRect(10, 10, 200, 250), "list");
		for (const char* text : {"..", "games/", "bar"})
			fList->AddItem(new BStringItem(text));
		fWindow->Lock();
		fWindow->AddChild(fList);
		fWindow->Unlock();
		fWindow->Show();
		// A fatal failure here keeps the test body from sending input to a window that is not
		// active.
		ASSERT_TRUE(KVTest::ShowAndActivate(InterfaceTesting::WidgetOf(fWindow)));
	}

	void TearDown() override
	{
		fWindow->Lock();
		// Quit() needs the lock held and deletes the window with its views, so neither pointer may
		// be used afterwards.
		fWindow->Quit();
		KVTest::Settle();
	}

	QPoint Centre(int row)
	{
		QListView* widget = ListWidget(fList);
		// visualRect() is in viewport coordinates, so clicks at this point must go to the
		// viewport, not to the list widget.
		return widget->visualRect(widget->model()->index(row, 0)).center();
	}

	void ExpectInvocation(int32 index)
	{
		// The message is posted, not delivered at once. Once the count is 1, Last() below cannot
		// return null.
		ASSERT_TRUE(KVTest::WaitUntil([&] { return fWindow->CountReceived(kInvoked) == 1; }));
		const BMessage* message = fWindow->Last(kInvoked);
		void* source = nullptr;
		int32 got = -1;
		int64 when = 0;
		EXPECT_EQ(B_OK, message->FindPointer("source", &source));
		EXPECT_EQ(static_cast<void*>(fList), source);
		EXPECT_EQ(B_OK, message->FindInt32("index", &got));
		EXPECT_EQ(index, got);
		EXPECT_EQ(B_OK, message->FindInt64("when", &when));
		EXPECT_GT(when, 0);
	}

	KVTest::RecordingWindow* fWindow = nullptr;
	BListView* fList = nullptr;
};


TEST_F(ListInvocationTest, DoubleClickPostsTheInvocationMessageWithSourceAndIndex)
{
	fList->SetInvocationMessage(new BMessage(kInvoked));
	QWidget* viewport = ListWidget(fList)->viewport();
	// Qt 6 reports a double click only after a click.
	QTest::mouseClick(viewport, Qt::LeftButton, {}, Centre(2));
	EXPECT_EQ(2, fList->CurrentSelection());
	// Gives a message wrongly posted by the single click the chance to arrive before the count is
	// read.
	KVTest::Settle();
	EXPECT_EQ(0, fWindow->CountReceived(kInvoked)) << "a single click does not invoke";
	QTest::mouseDClick(viewport, Qt::LeftButton, {}, Centre(2));
	ExpectInvocation(2);
}


TEST_F(ListInvocationTest, EnterInvokesTheCurrentEntry)
{
	fList->SetInvocationMessage(new BMessage(kInvoked));
	fList->Select(1);
	QTest::keyClick(ListWidget(fList), Qt::Key_Return);
	ExpectInvocation(1);
}


TEST_F(ListInvocationTest, WithoutAnInvocationMessageNothingIsSent)
{
	QWidget* viewport = ListWidget(fList)->viewport();
	QTest::mouseClick(viewport, Qt::LeftButton, {}, Centre(0));
	QTest::mouseDClick(viewport, Qt::LeftButton, {}, Centre(0));
	// Key_Enter is the keypad's key; Key_Return, used above, is the main one.
	QTest::keyClick(ListWidget(fList), Qt::Key_Enter);
	KVTest::Settle();
	for (const BMessage& message : fWindow->received)
		EXPECT_EQ(B_QUIT_REQUESTED, message.what) << "unexpected message";
	EXPECT_EQ(B_BAD_VALUE, fList->Invoke());
}


TEST_F(ListInvocationTest, AnotherTargetReceivesTheMessageInTheWindowsLooper)
{
	KVTest::RecordingHandler handler;
	fWindow->Lock();
	// The handler must belong to a looper before it can be a target, and it lives on the stack, so
	// it is removed again before the test ends.
	fWindow->AddHandler(&handler);
	fWindow->Unlock();
	fList->SetInvocationMessage(new BMessage(kInvoked));
	fList->SetTarget(&handler);
	fList->Select(0);
	QTest::keyClick(ListWidget(fList), Qt::Key_Enter);
	ASSERT_TRUE(KVTest::WaitUntil([&] { return handler.received.size() == 1; }));
	int32 index = -1;
	EXPECT_EQ(B_OK, handler.received[0].FindInt32("index", &index));
	EXPECT_EQ(0, index);
	// The window records in DispatchMessage(), before the handler gets the message, so its count
	// rises too.
	EXPECT_EQ(1, fWindow->CountReceived(kInvoked)) << "delivered by the window's looper";
	fWindow->Lock();
	fWindow->RemoveHandler(&handler);
	fWindow->Unlock();
}


TEST(ScrollViewBarsTest, TheScrollViewsBarsDriveTheList)
{
	BView parent(BRect(0, 0, 300, 300), "parent", B_FOLLOW_NONE, 0);
	BListView* list = new BListView(BRect(10, 10, 150, 110), "list");
	for (int i = 0; i < 200; i++)
		list->AddItem(new BStringItem(("entry " + std::to_string(i)).c_str()));
	BScrollView* scroll = new BScrollView("scroll", list, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false,
		true, B_FANCY_BORDER);
	parent.AddChild(scroll);
	QWidget* top = InterfaceTesting::WidgetOf(&parent);
	top->show();
	KVTest::Settle();

	QListView* widget = ListWidget(list);
	EXPECT_EQ(Qt::ScrollBarAlwaysOff, widget->verticalScrollBarPolicy());
	// Direct children only, since the list widget inside has scroll bars of its own deeper down.
	QList<QScrollBar*> bars = InterfaceTesting::WidgetOf(scroll)->findChildren<QScrollBar*>(
		QString(), Qt::FindDirectChildrenOnly);
	ASSERT_EQ(1, bars.size());
	QScrollBar* ours = bars[0];
	EXPECT_EQ(Qt::Vertical, ours->orientation());
	// The list spans 10 to 150, both ends included, so it is 141 wide and 101 high. Behind a
	// border of 2 the bar starts at 2 + 141 = 143.
	EXPECT_EQ(QRect(143, 2, 14, 101), ours->geometry()) << "right of the list, inside the border";
	EXPECT_GT(ours->maximum(), 0);
	EXPECT_EQ(widget->verticalScrollBar()->maximum(), ours->maximum());

	// Checked both ways: moving this bar moves the list, then scrolling the list moves this bar.
	ours->setValue(ours->maximum());
	EXPECT_EQ(widget->verticalScrollBar()->maximum(), widget->verticalScrollBar()->value());
	widget->scrollToTop();
	EXPECT_EQ(0, ours->value());
	top->hide();
}
