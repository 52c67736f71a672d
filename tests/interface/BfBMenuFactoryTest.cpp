// The menu factory over element tables: item state, skipped element types, the submenu line on
// standard output, targets, and the results of the calls.

#include <BfBMenuFactory.h>

#include <AppDefs.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <SeparatorItem.h>

#include "InterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The main window's File menu.
const _BfBMenuElements kFileMenu[] = {
	{0, "せつぞくぅ", 'KvCN', 0, 1, 'C', 0},
	{0, "せつだん～", 'KvDC', 0, 1, 'D', 0},
	{1, nullptr, 0, 0, 1, 0, 0},
	{0, "せっていだよ…", 'KvPR', 0, 0, 'P', 0},
	{1, nullptr, 0, 0, 1, 0, 0},
	{0, "ケルプベインって？…", 'KvAB', 0, 0, 'A', 0},
	{1, nullptr, 0, 0, 1, 0, 0},
	{0, "おしまい♪", B_QUIT_REQUESTED, 0, 1, 'Q', 0},
	{4, nullptr, 0, 0, 0, 0, 0},
};

// The end marker, type 4, comes first, so the table describes no items at all.
const _BfBMenuElements kEndOnly[] = {
	{4, nullptr, 0, 0, 0, 0, 0},
};

bool
IsSeparator(BMenuItem* item)
{
	// Yields false for a null item as well, since dynamic_cast passes null through.
	return dynamic_cast<BSeparatorItem*>(item) != nullptr;
}

} // namespace


// The table holds eight elements before its end marker: five items and three separators. Each
// becomes one menu entry at the same position, and the end marker itself adds none.
TEST(BfBMenuFactoryTest, FileMenuTableBecomesItsMenu)
{
	std::unique_ptr<BMenu> menu(BfBMenuFactory::CreateBMenu("ふぁいる☆", kFileMenu));
	ASSERT_NE(nullptr, menu);
	EXPECT_STREQ("ふぁいる☆", menu->Name());
	EXPECT_EQ(B_ITEMS_IN_COLUMN, menu->Layout());
	// Stops the test on a wrong count, because the loop below dereferences items up to position 7.
	ASSERT_EQ(8, menu->CountItems());

	struct Expected {
		const char* label;
		uint32 what;
		bool enabled;
		char shortcut;
	} items[] = {
		{"せつぞくぅ", 'KvCN', true, 'C'},
		{"せつだん～", 'KvDC', true, 'D'},
		{nullptr, 0, false, 0},
		{"せっていだよ…", 'KvPR', false, 'P'},
		{"ケルプベインって？…", 'KvAB', false, 'A'},
		{"おしまい♪", B_QUIT_REQUESTED, true, 'Q'},
	};
	// Maps each row of items to its menu position. The row with a null label stands for the
	// separator at 2; those at 4 and 6 have no row and are checked after the loop.
	int at[] = {0, 1, 2, 3, 5, 7};
	for (int i = 0; i < 6; i++) {
		BMenuItem* item = menu->ItemAt(at[i]);
		if (items[i].label == nullptr) {
			EXPECT_TRUE(IsSeparator(item)) << at[i];
			continue;
		}
		EXPECT_STREQ(items[i].label, item->Label());
		// An assertion rather than an expectation, since the next two checks read through the
		// message.
		ASSERT_NE(nullptr, item->Message());
		EXPECT_EQ(items[i].what, item->Message()->what);
		EXPECT_EQ(0, item->Message()->CountNames(B_ANY_TYPE)) << "the message has no fields";
		EXPECT_EQ(items[i].enabled, item->IsEnabled()) << item->Label();
		EXPECT_FALSE(item->IsMarked());
		// Starts at 1 so that the 0 expected afterwards can only come from Shortcut writing to it.
		uint32 modifiers = 1;
		EXPECT_EQ(items[i].shortcut, item->Shortcut(&modifiers));
		EXPECT_EQ(0u, modifiers);
		EXPECT_EQ(nullptr, item->Target()) << "no target without AddToBMenuBar";
	}
	EXPECT_TRUE(IsSeparator(menu->ItemAt(4)));
	EXPECT_TRUE(IsSeparator(menu->ItemAt(6)));
}


// A null table counts as an empty one: both still give a menu, never null, with no items in it.
TEST(BfBMenuFactoryTest, EmptyAndNullTablesGiveEmptyMenus)
{
	std::unique_ptr<BMenu> fromEnd(BfBMenuFactory::CreateBMenu("empty", kEndOnly));
	ASSERT_NE(nullptr, fromEnd);
	EXPECT_EQ(0, fromEnd->CountItems());
	std::unique_ptr<BMenu> fromNull(BfBMenuFactory::CreateBMenu("null", nullptr));
	ASSERT_NE(nullptr, fromNull);
	EXPECT_EQ(0, fromNull->CountItems());

	// An empty table is no failure for the bar either: the call returns true, and the bar gains an
	// entry labelled with the menu's name that opens an empty submenu.
	BMenuBar bar(BRect(0, 0, 0, 0), B_EMPTY_STRING);
	EXPECT_TRUE(BfBMenuFactory::AddToBMenuBar(&bar, "empty", kEndOnly, nullptr));
	ASSERT_EQ(1, bar.CountItems());
	ASSERT_NE(nullptr, bar.SubmenuAt(0));
	EXPECT_EQ(0, bar.SubmenuAt(0)->CountItems());
	EXPECT_STREQ("empty", bar.ItemAt(0)->Label());
}


// Each row pushes one combination: modifiers without a shortcut, mark together with disabled,
// flags other than 0 and 1 (mark 7, enabled 9), and a separator with all its other fields filled
// in.
TEST(BfBMenuFactoryTest, ItemStateEdgeCases)
{
	const _BfBMenuElements table[] = {
		{0, "no shortcut", 'nosc', 0, 1, 0, B_SHIFT_KEY},
		{0, "marked and disabled", 'mkds', 1, 0, 'M', B_SHIFT_KEY},
		{0, "marked", 'mark', 7, 9, 0, 0},
		{1, "separator label", 'sepa', 1, 0, 'S', 3},
		{4, nullptr, 0, 0, 0, 0, 0},
	};
	std::unique_ptr<BMenu> menu(BfBMenuFactory::CreateBMenu("m", table));
	ASSERT_EQ(4, menu->CountItems());

	// The value 99 is neither of the results expected below, so an untouched variable would show
	// up as a failure.
	uint32 modifiers = 99;
	BMenuItem* plain = menu->ItemAt(0);
	EXPECT_EQ(0, plain->Shortcut(&modifiers));
	EXPECT_EQ(0u, modifiers) << "modifiers without a shortcut are dropped";

	BMenuItem* both = menu->ItemAt(1);
	EXPECT_TRUE(both->IsMarked());
	EXPECT_FALSE(both->IsEnabled());
	EXPECT_EQ('M', both->Shortcut(&modifiers));
	EXPECT_EQ((uint32)B_SHIFT_KEY, modifiers);

	EXPECT_TRUE(menu->ItemAt(2)->IsMarked()) << "any non-zero value marks";
	EXPECT_TRUE(menu->ItemAt(2)->IsEnabled());

	BMenuItem* separator = menu->ItemAt(3);
	EXPECT_TRUE(IsSeparator(separator)) << "a separator's other fields have no effect";
	EXPECT_EQ(nullptr, separator->Message());
	EXPECT_STREQ("", separator->Label());
	EXPECT_FALSE(separator->IsMarked());
}


// Types 3, 5 and -1 leave no trace, type 2 prints its label but adds no item, and type 4 ends the
// walk even though a valid row follows. Of eight rows only "first" and "second" become items, at
// positions 0 and 1 with no gaps.
TEST(BfBMenuFactoryTest, UnknownTypesAreSkippedAndSubmenusOnlyPrintALine)
{
	const _BfBMenuElements table[] = {
		{3, "three", 'thre', 0, 1, 0, 0},
		{0, "first", 'frst', 0, 1, 0, 0},
		{5, "five", 'five', 0, 1, 0, 0},
		{2, "サブ", 'subm', 0, 1, 'S', 0},
		{-1, "minus", 'mins', 0, 1, 0, 0},
		{0, "second", 'scnd', 0, 1, 0, 0},
		{4, nullptr, 0, 0, 0, 0, 0},
		{0, "after the end", 'aftr', 0, 1, 0, 0},
	};
	// Capturing has to begin before the menu is created, because the line is printed while the
	// table is being read.
	testing::internal::CaptureStdout();
	std::unique_ptr<BMenu> menu(BfBMenuFactory::CreateBMenu("m", table));
	fflush(stdout);
	std::string out = testing::internal::GetCapturedStdout();
	// Comparing the whole output also shows that the skipped types and the ordinary items print
	// nothing.
	EXPECT_EQ("submenu: サブ\n", out);
	ASSERT_EQ(2, menu->CountItems());
	EXPECT_STREQ("first", menu->ItemAt(0)->Label());
	EXPECT_STREQ("second", menu->ItemAt(1)->Label());
	EXPECT_EQ(nullptr, menu->FindItem("after the end"));
}


TEST(BfBMenuFactoryTest, AddToBMenuBarAimsEveryItemAtTheTarget)
{
	// The application object has to exist before a window can be created.
	KVTest::App();
	// Allocated with new because Quit deletes the window; the test must not delete it too.
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow();
	BMenuBar bar(BRect(0, 0, 0, 0), B_EMPTY_STRING);
	// The lock stays held until Quit, which requires it. All target checks come before that call,
	// while the window still exists.
	window->Lock();
	EXPECT_TRUE(BfBMenuFactory::AddToBMenuBar(&bar, "ふぁいる☆", kFileMenu, window));
	BMenu* menu = bar.SubmenuAt(0);
	ASSERT_NE(nullptr, menu);
	EXPECT_STREQ("ふぁいる☆", bar.ItemAt(0)->Label());
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		// Separators carry no message to send, so their target is left out of the check.
		if (!IsSeparator(item)) {
			EXPECT_EQ(window, item->Target()) << item->Label();
		}
	}
	// Ends the window and its lock together, so no Unlock follows.
	window->Quit();
	KVTest::Settle();
}


TEST(BfBMenuFactoryTest, AddBMenuToBMenuBarRefusesNulls)
{
	BMenuBar bar(BRect(0, 0, 0, 0), B_EMPTY_STRING);
	// A plain pointer, because the two refused calls leave the menu with the caller and the
	// accepted one hands it to the bar.
	BMenu* menu = new BMenu("m");
	EXPECT_FALSE(BfBMenuFactory::AddBMenuToBMenuBar(nullptr, menu));
	EXPECT_FALSE(BfBMenuFactory::AddBMenuToBMenuBar(&bar, nullptr));
	EXPECT_EQ(0, bar.CountItems());
	EXPECT_EQ(nullptr, menu->Supermenu()) << "the menu was not touched";
	EXPECT_TRUE(BfBMenuFactory::AddBMenuToBMenuBar(&bar, menu));
	EXPECT_EQ(menu, bar.SubmenuAt(0));
	// Without a target the items are added untargeted.
	EXPECT_TRUE(BfBMenuFactory::AddToBMenuBar(&bar, "untargeted", kFileMenu, nullptr));
	// The menu added by hand already sits at index 0, so the new one is found at index 1.
	ASSERT_EQ(2, bar.CountItems());
	BMenu* untargeted = bar.SubmenuAt(1);
	ASSERT_NE(nullptr, untargeted);
	EXPECT_EQ(8, untargeted->CountItems());
	for (int32 i = 0; i < untargeted->CountItems(); i++)
		EXPECT_EQ(nullptr, untargeted->ItemAt(i)->Target()) << i;
	// A bar that is missing: nothing to hang the menu in, and nothing lost.
	EXPECT_FALSE(BfBMenuFactory::AddToBMenuBar(nullptr, "lost", kFileMenu, nullptr));
}
