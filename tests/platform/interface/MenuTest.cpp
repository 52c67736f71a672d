// Menus, items and the menu bar: what the actions show, ownership, and that choosing an item on
// screen (click or shortcut) posts its message to its target.

#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <ListView.h>
#include <SeparatorItem.h>
#include <StringItem.h>
#include <TextView.h>
#include <View.h>

#include "InterfaceTestSupport.h"
#include "InterfaceTesting.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using BPrivate::InterfaceTesting;

namespace {

// Compares menu items, menus and the menu bar with the Qt actions and widgets behind them, then
// works a shown window by mouse and keyboard. The tests without a window set state on the kit
// objects and read it back from the QAction, QMenu or QMenuBar that InterfaceTesting hands out.
// The input tests share a fixture with a bar, one menu, a list and a text view; a chosen item
// posts a message, and the test waits for it in the record of the window or of a handler. These
// records are not cleared during a test, so later checks count on from earlier messages.
const uint32 kConnect = 'KvCN';
const uint32 kDisconnect = 'KvDC';

} // namespace


TEST(MenuItemTest, StateReachesTheAction)
{
	// Each row holds the constructor's arguments, the state to set and the key sequence the action
	// must show. The command key becomes Ctrl and is implied, the option key becomes Alt: 'X' with
	// both gives Ctrl+Alt+X.
	struct Case {
		char shortcut;
		uint32 modifiers;
		bool marked;
		bool enabled;
		QKeySequence sequence;
		const char* name;
	} cases[] = {
		{'C', 0, false, true, QKeySequence("Ctrl+C"), "plain shortcut"},
		{'q', 0, false, true, QKeySequence("Ctrl+Q"), "lower case letter"},
		{'S', B_SHIFT_KEY, false, true, QKeySequence("Ctrl+Shift+S"), "shift"},
		{'X', B_OPTION_KEY | B_COMMAND_KEY, false, true, QKeySequence("Ctrl+Alt+X"), "option"},
		{0, B_SHIFT_KEY, false, true, QKeySequence(), "no shortcut, modifiers ignored"},
		{'P', 0, true, false, QKeySequence("Ctrl+P"), "marked and disabled"},
	};
	for (const Case& c : cases) {
		BMenuItem item("ラベル & more", new BMessage(kConnect), c.shortcut, c.modifiers);
		item.SetMarked(c.marked);
		item.SetEnabled(c.enabled);
		QAction* action = InterfaceTesting::ActionOf(&item);
		ASSERT_NE(nullptr, action) << c.name;
		// Qt takes a single & in an action's text as the mark of a mnemonic, so a literal one has
		// to be doubled.
		EXPECT_EQ(QString::fromUtf8("ラベル && more"), action->text()) << c.name;
		EXPECT_EQ(c.sequence, action->shortcut()) << c.name;
		EXPECT_EQ(c.marked, action->isChecked()) << c.name;
		EXPECT_EQ(c.enabled, action->isEnabled()) << c.name;
		// A start value that no row expects, so the check fails if Shortcut() leaves it unwritten.
		uint32 modifiers = 99;
		// The item returns the character as it was given: 'q' stays 'q' although the action shows
		// Ctrl+Q.
		EXPECT_EQ(c.shortcut, item.Shortcut(&modifiers)) << c.name;
		// Without a shortcut the modifiers read 0, even for the row that passed B_SHIFT_KEY.
		EXPECT_EQ(c.shortcut != 0 ? c.modifiers : 0, modifiers) << c.name;
		EXPECT_EQ(c.marked, item.IsMarked()) << c.name;
		EXPECT_EQ(c.enabled, item.IsEnabled()) << c.name;
	}
}


TEST(MenuTest, ItemsKeepTheirOrderInMenuAndWidget)
{
	BMenu menu("ふぁいる☆");
	BMenuItem* first = new BMenuItem("first", new BMessage(kConnect));
	BMenuItem* third = new BMenuItem("third", new BMessage(kDisconnect));
	EXPECT_TRUE(menu.AddItem(first));
	EXPECT_TRUE(menu.AddSeparatorItem());
	EXPECT_TRUE(menu.AddItem(third));
	EXPECT_FALSE(menu.AddItem(first)) << "already in a menu";
	EXPECT_FALSE(menu.AddItem((BMenuItem*)nullptr));
	BMenuItem* second = new BMenuItem("second", nullptr);
	// Three items are held, so 5 is past the end. The refused item stays the caller's and then
	// goes in at 1, which moves the separator to 2 and "third" to 3.
	EXPECT_FALSE(menu.AddItem(second, 5));
	EXPECT_TRUE(menu.AddItem(second, 1));

	ASSERT_EQ(4, menu.CountItems());
	EXPECT_EQ(first, menu.ItemAt(0));
	EXPECT_EQ(second, menu.ItemAt(1));
	EXPECT_NE(nullptr, dynamic_cast<BSeparatorItem*>(menu.ItemAt(2)));
	EXPECT_FALSE(menu.ItemAt(2)->IsEnabled());
	EXPECT_EQ(nullptr, menu.ItemAt(4));
	EXPECT_EQ(&menu, third->Menu());
	// FindItem() searches by message constant or by label, depending on the argument.
	EXPECT_EQ(third, menu.FindItem(kDisconnect));
	EXPECT_EQ(second, menu.FindItem("second"));
	EXPECT_EQ(nullptr, menu.FindItem("none"));

	QList<QAction*> actions = InterfaceTesting::MenuOf(&menu)->actions();
	ASSERT_EQ(4, actions.size());
	EXPECT_EQ(QString("first"), actions[0]->text());
	EXPECT_EQ(QString("second"), actions[1]->text());
	EXPECT_TRUE(actions[2]->isSeparator());
	EXPECT_EQ(QString("third"), actions[3]->text());

	// Removal hands the item back: it has no menu any more, its action has left the widget before
	// the delete, and the caller must delete it.
	EXPECT_EQ(second, menu.RemoveItem(1));
	EXPECT_EQ(nullptr, second->Menu());
	EXPECT_EQ(3, InterfaceTesting::MenuOf(&menu)->actions().size());
	EXPECT_EQ(nullptr, menu.RemoveItem(9));
	delete second;
	EXPECT_EQ(3, menu.CountItems());
}


TEST(MenuTest, ASubmenuHangsInTheBarThroughItsItem)
{
	BMenuBar bar(BRect(0, 0, 0, 0), B_EMPTY_STRING);
	BMenu* menu = new BMenu("File");
	menu->AddItem(new BMenuItem("quit", new BMessage(B_QUIT_REQUESTED), 'Q'));
	// The bar makes an item around the menu and labels it with the menu's name; that item is what
	// ItemAt(0) returns below.
	EXPECT_TRUE(bar.AddItem(menu));
	EXPECT_FALSE(bar.AddItem(menu)) << "a menu hangs in one place";
	ASSERT_EQ(1, bar.CountItems());
	EXPECT_EQ(menu, bar.SubmenuAt(0));
	EXPECT_EQ(menu, bar.ItemAt(0)->Submenu());
	EXPECT_EQ(&bar, menu->Supermenu());
	EXPECT_STREQ("File", bar.ItemAt(0)->Label());
	EXPECT_EQ(B_ITEMS_IN_ROW, bar.Layout());
	EXPECT_EQ(B_ITEMS_IN_COLUMN, menu->Layout());
	EXPECT_NE(nullptr, bar.FindItem(B_QUIT_REQUESTED)) << "found in the submenu";

	QMenuBar* widget = qobject_cast<QMenuBar*>(InterfaceTesting::WidgetOf(&bar));
	ASSERT_NE(nullptr, widget);
	ASSERT_EQ(1, widget->actions().size());
	// The very same QAction, not a copy, so choosing it in the bar opens this menu's popup.
	EXPECT_EQ(InterfaceTesting::MenuOf(menu)->menuAction(), widget->actions()[0]);
}


// Builds a menu with an enabled item at 0, a disabled one at 1 and a marked one at 2, on the
// shortcuts C, P and D. After SetUp() the window owns the bar, the list and the text view, and the
// bar owns the menu.
class MenuInputTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		KVTest::App();
		fWindow = new KVTest::RecordingWindow(BRect(100, 100, 800, 500));
		// The frame starts without a size; the last argument asks the bar to fit itself to its
		// window.
		fBar = new BMenuBar(BRect(0, 0, 0, 0), B_EMPTY_STRING, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
			B_ITEMS_IN_ROW, true);
		fMenu = new BMenu("ふぁいる☆");
		fConnect = new BMenuItem("せつぞくぅ", new BMessage(kConnect), 'C');
		fDisabled = new BMenuItem("せっていだよ…", new BMessage('KvPR'), 'P');
		fDisabled->SetEnabled(false);
		fMarked = new BMenuItem("marked", new BMessage(kDisconnect), 'D');
		fMarked->SetMarked(true);
		fMenu->AddItem(fConnect);
		fMenu->AddItem(fDisabled);
		fMenu->AddItem(fMarked);
		fBar->AddItem(fMenu);
		fList = new BListView(BRect(10, 40, 200, 200), "list");
		fList->AddItem(new BStringItem("entry"));
		fText = new BTextView(BRect(210, 40, 600, 200), "text", BRect(2, 2, 386, 156),
			B_FOLLOW_NONE);
		fText->Insert("some log text");
		fText->MakeEditable(true);
		fWindow->Lock();
		fWindow->AddChild(fBar);
		fWindow->AddChild(fList);
		fWindow->AddChild(fText);
		fWindow->Unlock();
		fWindow->Show();
		fWidget = InterfaceTesting::WidgetOf(fWindow);
		ASSERT_TRUE(KVTest::ShowAndActivate(fWidget));
	}

	void TearDown() override
	{
		fWindow->Lock();
		// Deletes the window and all views and items in it, so the fixture's pointers are dead
		// from here on.
		fWindow->Quit();
		KVTest::Settle();
	}

	// Opens the menu from the bar and clicks the item, as a user does.
	void ClickItem(BMenuItem* item)
	{
		QMenuBar* bar = qobject_cast<QMenuBar*>(InterfaceTesting::WidgetOf(fBar));
		QMenu* popup = InterfaceTesting::MenuOf(fMenu);
		QTest::mouseClick(bar, Qt::LeftButton, {},
			bar->actionGeometry(popup->menuAction()).center());
		// The popup must be up before the item can be clicked. A failed ASSERT leaves only this
		// helper, not the calling test.
		ASSERT_TRUE(KVTest::WaitUntil([&] { return popup->isVisible(); }));
		QTest::mouseClick(popup, Qt::LeftButton, {},
			popup->actionGeometry(InterfaceTesting::ActionOf(item)).center());
		KVTest::Settle();
		// Clicking a disabled item does not close a QMenu, and an open popup would take the next
		// click meant for the bar.
		if (popup->isVisible())
			popup->hide();
	}

	KVTest::RecordingWindow* fWindow = nullptr;
	BMenuBar* fBar = nullptr;
	BMenu* fMenu = nullptr;
	BMenuItem* fConnect = nullptr;
	BMenuItem* fDisabled = nullptr;
	BMenuItem* fMarked = nullptr;
	BListView* fList = nullptr;
	BTextView* fText = nullptr;
	QWidget* fWidget = nullptr;
};


TEST_F(MenuInputTest, TheBarFitsTheWindowWidthAndItsOwnHeight)
{
	BRect frame = fBar->Frame();
	EXPECT_EQ(0, frame.left);
	EXPECT_EQ(0, frame.top);
	// The window runs from 100 to 800, so its right edge in its own coordinates is 700; 50 more
	// gives 750 below.
	EXPECT_EQ(700, frame.right);
	EXPECT_GE(frame.bottom, 19);
	fWindow->Lock();
	fWindow->ResizeBy(50, 10);
	fWindow->Unlock();
	EXPECT_EQ(750, fBar->Frame().right) << "left-right follows the window";
	EXPECT_EQ(frame.bottom, fBar->Frame().bottom);
}


TEST_F(MenuInputTest, ClickingAnItemPostsItsMessageToTheWindow)
{
	ClickItem(fConnect);
	ASSERT_TRUE(KVTest::WaitUntil([&] { return fWindow->CountReceived(kConnect) == 1; }));
	const BMessage* message = fWindow->Last(kConnect);
	void* source = nullptr;
	int32 index = -1;
	EXPECT_EQ(B_OK, message->FindPointer("source", &source));
	EXPECT_EQ(static_cast<void*>(fConnect), source);
	EXPECT_EQ(B_OK, message->FindInt32("index", &index));
	// The index is the item's position in its menu.
	EXPECT_EQ(0, index);

	// Choosing a marked item leaves its mark alone; a disabled item sends nothing.
	ClickItem(fMarked);
	ClickItem(fDisabled);
	ASSERT_TRUE(KVTest::WaitUntil([&] { return fWindow->CountReceived(kDisconnect) == 1; }));
	// Lets a message wrongly posted by the disabled item arrive, so that the zero count below
	// proves something.
	KVTest::Settle();
	EXPECT_TRUE(fMarked->IsMarked());
	EXPECT_TRUE(InterfaceTesting::ActionOf(fMarked)->isChecked());
	EXPECT_EQ(0, fWindow->CountReceived('KvPR'));
}


TEST_F(MenuInputTest, ShortcutsPostToTheTargetAndSkipDisabledItems)
{
	KVTest::RecordingHandler handler;
	fWindow->Lock();
	fWindow->AddHandler(&handler);
	fWindow->Unlock();
	// Sets the target of the items now in the menu, all three here.
	EXPECT_EQ(B_OK, fMenu->SetTargetForItems(&handler));

	QTest::keyClick(fWidget, Qt::Key_C, Qt::ControlModifier);
	QTest::keyClick(fWidget, Qt::Key_P, Qt::ControlModifier);
	QTest::keyClick(fWidget, Qt::Key_D, Qt::ControlModifier);
	// C and D give one message each and the disabled P gives none. The size is asserted again
	// after Settle() to catch a late third one.
	ASSERT_TRUE(KVTest::WaitUntil([&] { return handler.received.size() == 2; }));
	KVTest::Settle();
	ASSERT_EQ(2u, handler.received.size());
	EXPECT_EQ(kConnect, handler.received[0].what);
	EXPECT_EQ(kDisconnect, handler.received[1].what);

	// Back to the default target: the window.
	EXPECT_EQ(B_OK, fMenu->SetTargetForItems(nullptr));
	QTest::keyClick(fWidget, Qt::Key_C, Qt::ControlModifier);
	// Two, because the window had already recorded the first kConnect while dispatching it to the
	// handler. The handler's own count must stay at 2.
	ASSERT_TRUE(KVTest::WaitUntil([&] { return fWindow->CountReceived(kConnect) == 2; }));
	EXPECT_EQ(2u, handler.received.size());
	fWindow->Lock();
	fWindow->RemoveHandler(&handler);
	fWindow->Unlock();
}


// Ctrl+C is also the copy key of lists and editable text; a menu item with that shortcut comes first, as
// the command key's menu shortcuts do on the original platform.
TEST_F(MenuInputTest, MenuShortcutsWinOverTheFocusedViewsOwnKeys)
{
	for (BView* view : {(BView*)fList, (BView*)fText}) {
		QWidget* focus = InterfaceTesting::WidgetOf(view);
		focus->setFocus();
		ASSERT_TRUE(KVTest::WaitUntil([&] { return focus->hasFocus(); })) << view->Name();
		// Taken afresh for each view, since the messages of the previous round are still in the
		// record.
		int before = fWindow->CountReceived(kConnect);
		QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
		EXPECT_TRUE(KVTest::WaitUntil([&] {
			return fWindow->CountReceived(kConnect) == before + 1;
		})) << view->Name();
	}
	// A Ctrl key that no menu item claims still reaches the view: Ctrl+A selects the text.
	QPlainTextEdit* editor = qobject_cast<QPlainTextEdit*>(InterfaceTesting::WidgetOf(fText));
	ASSERT_NE(nullptr, editor);
	// Brings the inserted text into the widget first; otherwise Ctrl+A could find nothing to
	// select.
	InterfaceTesting::Flush(fText);
	EXPECT_FALSE(editor->textCursor().hasSelection());
	QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
	EXPECT_EQ(QString("some log text"), editor->textCursor().selectedText());

	// With text selected, the copy keys copy it and the menu item on C is not chosen; with
	// the selection gone, Ctrl+C is the menu's again.
	int before = fWindow->CountReceived(kConnect);
	for (Qt::Key key : {Qt::Key_C, Qt::Key_Insert}) {
		// Reset for each key, so that text copied in the first round cannot pass for a copy in the
		// second.
		QGuiApplication::clipboard()->setText("before");
		QTest::keyClick(editor, key, Qt::ControlModifier);
		EXPECT_EQ(QString("some log text"), QGuiApplication::clipboard()->text()) << key;
	}
	KVTest::Settle();
	EXPECT_EQ(before, fWindow->CountReceived(kConnect));
	// End moves the cursor without Shift, which drops the selection.
	QTest::keyClick(editor, Qt::Key_End);
	ASSERT_FALSE(editor->textCursor().hasSelection());
	QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
	EXPECT_TRUE(KVTest::WaitUntil([&] { return fWindow->CountReceived(kConnect) == before + 1; }));
}
