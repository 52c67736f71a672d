// The scrolling list pane and the log pane: the sizes and rectangles their resize handlers give,
// where the caller's settings go, forwarding, the results without an inner view, and invoking a
// list entry by real input.

#include <BfBLogTextView.h>
#include <BfBScrollListView.h>

#include <ListView.h>
#include <StringItem.h>
#include <TextView.h>

#include "FailingAllocation.h"
#include "InterfaceTestSupport.h"
#include "InterfaceTesting.h"

#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using BPrivate::InterfaceTesting;

namespace {

// The flags a caller passes in; the tests expect them unchanged on the inner view.
const uint32 kDrawing = B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE;
// The flags expected on the pane itself. B_FRAME_EVENTS is what makes the pane receive
// FrameResized, on which sizing the inner view depends.
const uint32 kScrollFlags = B_WILL_DRAW | B_FRAME_EVENTS | B_FULL_UPDATE_ON_RESIZE;

void
ExpectRect(const BRect& expected, const BRect& actual, const std::string& what)
{
	// Compares side by side, so that a failure names the edge that is off.
	EXPECT_FLOAT_EQ(expected.left, actual.left) << what;
	EXPECT_FLOAT_EQ(expected.top, actual.top) << what;
	EXPECT_FLOAT_EQ(expected.right, actual.right) << what;
	EXPECT_FLOAT_EQ(expected.bottom, actual.bottom) << what;
}


BListView*
InnerList(BfBScrollListView& view)
{
	// Gives null when the pane has no target as well as when the target is of another type, so
	// callers assert the result before using it.
	return dynamic_cast<BListView*>(view.Target());
}


BTextView*
InnerText(BfBLogTextView& view)
{
	return dynamic_cast<BTextView*>(view.Target());
}

} // namespace


// The resizing mode and flags given by the caller go to the inner list, while the pane keeps left
// and top following and its own flags whichever mode is passed.
TEST(BfBScrollListViewTest, InnerListTakesTheCallersSettingsAndKeepsEighteenLess)
{
	// Pane size first, then the list size expected from it, 18 less on both axes: 315 - 18 = 297
	// and 210 - 18 = 192. A width of 15 gives -3, so small sizes are not held at zero.
	struct Case {
		float width;
		float height;
		float innerWidth;
		float innerHeight;
	} cases[] = {
		{100, 80, 82, 62},
		{315, 210, 297, 192},
		{15, 40, -3, 22},
	};
	// With B_FOLLOW_ALL_SIDES the list also has a following mode of its own, yet the same sizes
	// must come out.
	for (uint32 mode : {(uint32)(B_FOLLOW_LEFT | B_FOLLOW_TOP), (uint32)B_FOLLOW_ALL_SIDES}) {
		BfBScrollListView view(BRect(10, 20, 100, 100), "host list", mode, kDrawing,
			B_SINGLE_SELECTION_LIST, B_FANCY_BORDER);
		BListView* inner = InnerList(view);
		ASSERT_NE(nullptr, inner);
		EXPECT_STREQ("host list", view.Name());
		EXPECT_STREQ("", inner->Name());
		EXPECT_EQ((uint32)(B_FOLLOW_LEFT | B_FOLLOW_TOP), view.ResizingMode());
		EXPECT_EQ(kScrollFlags, view.Flags());
		EXPECT_EQ(mode, inner->ResizingMode());
		EXPECT_EQ(kDrawing, inner->Flags());
		EXPECT_EQ(B_SINGLE_SELECTION_LIST, inner->ListType());
		EXPECT_TRUE(view.HasHorizontalScrollBar());
		EXPECT_TRUE(view.HasVerticalScrollBar());
		EXPECT_EQ(B_FANCY_BORDER, view.Border());
		// The rectangle passed in is the list's, 90 by 80. The pane keeps its left top corner and
		// grows by 18 each way: 10 + 90 + 18 = 118 and 20 + 80 + 18 = 118. The list keeps its size
		// and moves to (2, 2) inside the pane.
		ExpectRect(BRect(10, 20, 118, 118), view.Frame(), "in the list's place, around it");
		ExpectRect(BRect(2, 2, 92, 82), inner->Frame(), "list inside the border");
		for (const Case& c : cases) {
			view.ResizeTo(c.width, c.height);
			EXPECT_FLOAT_EQ(c.innerWidth, inner->Bounds().Width()) << c.width;
			EXPECT_FLOAT_EQ(c.innerHeight, inner->Bounds().Height()) << c.height;
		}
		// The main window's list at its example size spans (10, 20, 325, 230) in its box.
		view.ResizeTo(315, 210);
		ExpectRect(BRect(10, 20, 325, 230), view.Frame(), "example size");
	}
}


TEST(BfBScrollListViewTest, ForwardsToTheInnerList)
{
	BfBScrollListView view(BRect(10, 20, 100, 100), "remote list", B_FOLLOW_LEFT | B_FOLLOW_TOP,
		kDrawing, B_SINGLE_SELECTION_LIST, B_FANCY_BORDER);
	BListView* inner = InnerList(view);
	BStringItem* dots = new BStringItem("..");
	EXPECT_TRUE(view.AddItem(dots));
	EXPECT_FALSE(view.AddItem(nullptr));
	EXPECT_EQ(1, inner->CountItems());
	// Index 1 is one past the only item: null comes back and the list stays as it was.
	EXPECT_EQ(nullptr, view.RemoveItem(1));
	// Removing hands the item back to the caller, which is why the test deletes it.
	EXPECT_EQ(dots, view.RemoveItem(0));
	EXPECT_EQ(0, inner->CountItems());
	delete dots;

	// The same pointer must come back from the inner list: the message is passed on rather than
	// copied, and belongs to the list from then on.
	BMessage* message = new BMessage('Kvrv');
	view.SetInvocationMessage(message);
	EXPECT_EQ(message, inner->InvocationMessage());
}


TEST(BfBScrollListViewTest, WithoutAnInnerListEveryOperationIsQuiet)
{
	// Has to be armed right before the constructor, so that the allocation that fails is the
	// pane's own one for its list.
	KVTest::FailNextNothrowAllocation(sizeof(BListView));
	BfBScrollListView view(BRect(10, 20, 100, 100), "host list", B_FOLLOW_ALL_SIDES, kDrawing,
		B_SINGLE_SELECTION_LIST, B_FANCY_BORDER);
	// Without this the checks below might run against a pane that did get its list and so prove
	// nothing.
	ASSERT_TRUE(KVTest::NothrowAllocationFailed());
	EXPECT_EQ(nullptr, view.Target());
	EXPECT_EQ(0, view.CountChildren());
	EXPECT_EQ((uint32)(B_FOLLOW_LEFT | B_FOLLOW_TOP), view.ResizingMode());

	// May live on the stack because the refused AddItem takes no ownership.
	BStringItem item("x");
	EXPECT_FALSE(view.AddItem(&item));
	EXPECT_EQ(nullptr, view.RemoveItem(0));
	BMessage message('Kvhv');
	view.SetInvocationMessage(&message); // neither used nor deleted
	// Runs the resize path with no list to size; the pane itself must still take the new width.
	view.ResizeTo(100, 80);
	EXPECT_FLOAT_EQ(100, view.Bounds().Width());
}


TEST(BfBLogTextViewTest, InnerViewSizeAndTextRectangle)
{
	BfBLogTextView view(BRect(10, 20, 100, 100), "log view", B_FOLLOW_LEFT | B_FOLLOW_TOP, kDrawing,
		B_FANCY_BORDER);
	BTextView* inner = InnerText(view);
	ASSERT_NE(nullptr, inner);
	EXPECT_STREQ("log view", view.Name());
	EXPECT_STREQ("log view", inner->Name());
	EXPECT_FALSE(inner->IsEditable());
	EXPECT_EQ((uint32)(B_FOLLOW_LEFT | B_FOLLOW_TOP), view.ResizingMode());
	EXPECT_EQ(kScrollFlags, view.Flags());
	EXPECT_EQ(kDrawing, inner->Flags());
	EXPECT_FALSE(view.HasHorizontalScrollBar());
	EXPECT_TRUE(view.HasVerticalScrollBar());
	// Starts 2 in from the left and top and ends 4 short of the text view's width and height: 90 -
	// 4 = 86 and 80 - 4 = 76.
	ExpectRect(BRect(2, 2, 86, 76), inner->TextRect(), "text rect from the frame");
	// Without a horizontal scroll bar the height grows by only 4 while the width grows by 18: 20 +
	// 80 + 4 = 104, 10 + 90 + 18 = 118.
	ExpectRect(BRect(10, 20, 118, 104), view.Frame(), "in the text's place, around it");

	// The inner view loses 18 in width but keeps the full height, and the text rectangle follows
	// from it: 670 - 18 = 652, then 652 - 4 = 648. At width 20 the view is 2 wide and the text's
	// right edge lands at -2, so nothing is clamped here either.
	struct Case {
		float width;
		float height;
		BRect inner;
		BRect text;
	} cases[] = {
		{100, 80, BRect(0, 0, 82, 80), BRect(2, 2, 78, 76)},
		{670, 80, BRect(0, 0, 652, 80), BRect(2, 2, 648, 76)},
		{20, 10, BRect(0, 0, 2, 10), BRect(2, 2, -2, 6)},
	};
	for (const Case& c : cases) {
		view.ResizeTo(c.width, c.height);
		ExpectRect(c.inner, inner->Bounds(), "inner bounds");
		ExpectRect(c.text, inner->TextRect(), "text rect");
	}
}


// Covers the three forms of Insert: a whole string, its first bytes, and bytes placed at an
// offset.
TEST(BfBLogTextViewTest, ForwardsTheLogOperations)
{
	BfBLogTextView view(BRect(10, 20, 100, 100), "log view", B_FOLLOW_LEFT | B_FOLLOW_TOP, kDrawing,
		B_FANCY_BORDER);
	view.Insert("open device : /dev/ttyUSB0 ... ", nullptr);
	// The length counts bytes and cuts the string after the line feed, so "ignored" never arrives.
	view.Insert("ok\nignored", 3, nullptr);
	view.Insert(0, ">", 1, nullptr);
	EXPECT_STREQ(">open device : /dev/ttyUSB0 ... ok\n", InnerText(view)->Text());
	// 31 bytes from the first call, 3 from the second and 1 put in front make 35.
	EXPECT_EQ(35, view.TextLength());
	view.ScrollToOffset(view.TextLength());
	EXPECT_EQ(35, view.TextLength());
}


// Fills a log with text made of lines of lineLength bytes (the last byte a line feed, 0 for no
// line feed at all) until it has grown past its limit, then returns what it kept.
TEST(BfBLogTextViewTest, KeepsTheNewestWholeLinesWithinItsBound)
{
	// The length may never exceed the limit; the kept size is roughly what has to survive a trim.
	const int32 limit = BfBLogTextView::kTextLimit;
	const int32 kept = BfBLogTextView::kTextKept;
	struct Case {
		const char* what;
		std::string line;
	} cases[] = {
		{"short lines", std::string(79, 'a') + "\n"},
		{"lines of Japanese", std::string("\xe3\x81\x86\xe3\x81\x90\xe3\x81\x85") + "\n"},
		{"lines longer than what is kept", std::string(kept + 100, 'b') + "\n"},
		{"one line without an end", std::string("\xe3\x81\x86")},
	};
	for (const Case& c : cases) {
		// The parent lives for one case and deletes the pane, its child, at the end of it.
		BView parent(BRect(0, 0, 700, 200), "parent", B_FOLLOW_NONE, 0);
		BfBLogTextView* view = new BfBLogTextView(BRect(10, 20, 100, 100), "log view",
			B_FOLLOW_LEFT | B_FOLLOW_TOP, kDrawing, B_FANCY_BORDER);
		parent.AddChild(view);
		// Numbered pieces, so that what is kept shows whether the newest text stayed.
		int64_t written = 0;
		int32 pieces = 0;
		std::string last;
		// Going past twice the limit forces at least one trim in every case. The total is kept in
		// 64 bits so that doubling the limit cannot overflow.
		while (written <= 2 * static_cast<int64_t>(limit)) {
			last = c.line;
			// Text without a line feed gets no number and stays a run of three-byte characters, so
			// a trim has no line start to cut at.
			if (c.line.back() == '\n')
				last = std::to_string(pieces) + ":" + c.line;
			view->Insert(last.c_str(), static_cast<int32>(last.size()), nullptr);
			// True when this piece carries the total over a multiple of 1048576: 1048500 + 86 =
			// 1048586 shifts to 1 where 1048500 shifts to 0.
			bool megabyte = (written >> 20)
				!= ((written + static_cast<int64_t>(last.size())) >> 20);
			written += static_cast<int64_t>(last.size());
			pieces++;
			// Checked after every insertion, since a limit exceeded only between trims would not
			// show at the end.
			ASSERT_LE(view->TextLength(), limit) << c.what << " after " << written;
			// The widget follows the trims: it shows what the buffer keeps (checked once a MiB
			// where lines end; Qt lays a line of megabytes out slowly, so such a one at the end).
			bool check = c.line.back() == '\n' && c.line.size() < 1000 ? megabyte : false;
			// The second condition holds only on the last pass, so every case compares widget and
			// buffer at least once.
			if (check || written > 2 * static_cast<int64_t>(limit)) {
				InterfaceTesting::Flush(InnerText(*view));
				QPlainTextEdit* editor = qobject_cast<QPlainTextEdit*>(
					InterfaceTesting::WidgetOf(InnerText(*view)));
				ASSERT_NE(editor, nullptr);
				ASSERT_EQ(editor->toPlainText().toStdString(), std::string(view->Text()))
					<< c.what << " after " << written;
			}
		}
		std::string text(view->Text());
		// The string built from Text() stops at the first zero byte, so equal sizes also show that
		// the text has none inside.
		EXPECT_EQ(static_cast<size_t>(view->TextLength()), text.size());
		// The newest text is kept; of a newest line longer than the bound, its end.
		EXPECT_GE(text.size(), std::min(last.size(), static_cast<size_t>(kept) - 3)) << c.what;
		// The last piece can be longer than all the text kept, so only as much of its end as can
		// be there is compared. The inner minimum also keeps the start of substr from going below
		// zero.
		std::string tail = last.substr(last.size() - std::min(last.size(), text.size()));
		EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.what;
		if (c.line.back() == '\n' && c.line.size() < static_cast<size_t>(kept)) {
			// Whole lines only, the newest ones, nothing in between lost.
			int first = std::atoi(text.c_str());
			// Rebuilds the text from the number it starts with: "812:aaa" gives 812, and every
			// piece from there to the newest must follow. A cut inside a line would leave a wrong
			// number, or 0 when letters come first, and the comparison fails.
			std::string expected;
			for (int32 piece = first; piece < pieces; piece++)
				expected += std::to_string(piece) + ":" + c.line;
			EXPECT_EQ(text.size(), expected.size()) << c.what;
			EXPECT_TRUE(text == expected) << c.what << ": not the pieces from " << first;
			// Cutting at a line start can cost up to one line more than the kept size asks for.
			// The last piece has the highest number and so is as long as any before it.
			EXPECT_GE(text.size(), static_cast<size_t>(kept) - last.size()) << c.what;
		}
		// Never a character cut in two at the front.
		EXPECT_NE(static_cast<unsigned char>(text[0]) & 0xC0, 0x80u) << c.what;
	}
}


TEST(BfBLogTextViewTest, WithoutAnInnerViewEveryOperationIsQuiet)
{
	// Makes the pane's allocation of its text view fail, so it must be the last call before the
	// constructor.
	KVTest::FailNextNothrowAllocation(sizeof(BTextView));
	BfBLogTextView view(BRect(10, 20, 100, 100), "log view", B_FOLLOW_ALL_SIDES, kDrawing,
		B_FANCY_BORDER);
	ASSERT_TRUE(KVTest::NothrowAllocationFailed());
	EXPECT_EQ(nullptr, view.Target());
	// The value -1 tells a pane without a text view from an empty log, whose length is 0.
	EXPECT_EQ(-1, view.TextLength());
	view.Insert("text", nullptr);
	view.Insert("text", 4, nullptr);
	view.Insert(0, "text", 4, nullptr);
	view.ScrollToOffset(10);
	view.ResizeTo(100, 80);
	EXPECT_EQ(-1, view.TextLength());
	EXPECT_EQ(0, view.CountChildren());
}


// Drives the Qt widget behind the list with mouse and keyboard events and reads the resulting
// messages from the window that holds the pane.
TEST(BfBScrollListViewInputTest, DoubleClickAndEnterInvokeWithTheInnerListAsSource)
{
	KVTest::App();
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow(BRect(100, 100, 500, 400));
	BfBScrollListView* pane = new BfBScrollListView(BRect(10, 20, 100, 100), "host list",
		B_FOLLOW_LEFT | B_FOLLOW_TOP, kDrawing, B_SINGLE_SELECTION_LIST, B_FANCY_BORDER);
	pane->SetInvocationMessage(new BMessage('Kvhv'));
	for (const char* name : {"..", "bin", "etc", "home"})
		pane->AddItem(new BStringItem(name));
	// The pane was filled while it belonged to no window; from AddChild on, changes to it need the
	// window's lock.
	window->Lock();
	window->AddChild(pane);
	pane->ResizeTo(300, 200);
	window->Unlock();
	window->Show();
	// The key press needs an active window, so the test stops here if it does not become one.
	ASSERT_TRUE(KVTest::ShowAndActivate(InterfaceTesting::WidgetOf(window)));

	BListView* inner = InnerList(*pane);
	QListView* widget = qobject_cast<QListView*>(InterfaceTesting::WidgetOf(inner));
	ASSERT_NE(nullptr, widget);
	// Row 3 is "home"; its centre comes from the widget's own layout, after the resize and the
	// show.
	QPoint centre = widget->visualRect(widget->model()->index(3, 0)).center();
	// The single click must only select: the count of two below leaves no room for a message from
	// it.
	QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, centre);
	QTest::mouseDClick(widget->viewport(), Qt::LeftButton, {}, centre);
	// Moves the selection to "bin", so that Return reports a different row than the double click
	// did.
	inner->Select(1);
	QTest::keyClick(widget, Qt::Key_Return);

	// Messages reach the window asynchronously, so the test waits for both before looking at them.
	ASSERT_TRUE(KVTest::WaitUntil([&] { return window->CountReceived('Kvhv') == 2; }));
	// In the order sent: the double click on row 3, then Return on row 1.
	int32 expected[] = {3, 1};
	int n = 0;
	for (const BMessage& message : window->received) {
		// The window records its other messages too; only the invocations count here.
		if (message.what != 'Kvhv')
			continue;
		void* source = nullptr;
		int32 index = -1;
		EXPECT_EQ(B_OK, message.FindPointer("source", &source));
		// The source is the inner list and not the pane, so a receiver has to compare it with the
		// pane's Target().
		EXPECT_EQ(static_cast<void*>(inner), source);
		EXPECT_EQ(B_OK, message.FindInt32("index", &index));
		EXPECT_EQ(expected[n++], index);
	}
	// Quit needs the lock and deletes the window along with the pane, so neither may be used
	// afterwards.
	window->Lock();
	window->Quit();
	KVTest::Settle();
}
