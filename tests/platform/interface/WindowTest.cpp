// The window: its frame and bounds, size limits, resizes coming from the screen, the quit path
// of a close on screen, and the pane layout that the main window builds on these rules.

#include <Box.h>
#include <MenuBar.h>
#include <View.h>
#include <Window.h>

#include "InterfaceTestSupport.h"
#include "InterfaceTesting.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>

using BPrivate::InterfaceTesting;

namespace {

void
ExpectRect(const BRect& expected, const BRect& actual, const std::string& what)
{
	EXPECT_FLOAT_EQ(expected.left, actual.left) << what;
	EXPECT_FLOAT_EQ(expected.top, actual.top) << what;
	EXPECT_FLOAT_EQ(expected.right, actual.right) << what;
	EXPECT_FLOAT_EQ(expected.bottom, actual.bottom) << what;
}


// The main window's pane arithmetic, as its FrameResized does it, on a base view's bounds.
void
LayOutPanes(BView* base, BBox* host, BBox* remote, BBox* log)
{
	// Only remote is moved here. The top left corner of host and the top of log come from their
	// construction and from their resizing modes, so this must run after the base view has its new
	// size.
	BRect b = base->Bounds();
	float w = b.right - b.left;
	float h = b.bottom - b.top;
	// The 30 is three gaps of 10: left, middle and right. A base 700 wide gives panes of 335, at
	// 10 to 345 and 355 to 690. The clamp keeps a base narrower than 30 from producing a negative
	// width.
	float p = std::max(0.0f, (w - 30) * 0.5f);
	// Leaves 10 above the panes, 10 below them, and 120 for the log pane with its bottom gap. A
	// base 380 high gives 240, so the panes end at 250 and the log starts at 260.
	float q = std::max(0.0f, h - 20 - 120);
	host->ResizeTo(p, q);
	remote->MoveTo(w - 10 - p, 10);
	remote->ResizeTo(p, q);
	log->ResizeTo(w - 20, 110);
}

} // namespace


class WindowTest : public ::testing::Test {
protected:
	// Runs before each test body, ahead of the first window: Qt cannot build a widget without an
	// application object.
	void SetUp() override { KVTest::App(); }
};


TEST_F(WindowTest, NewWindowIsHiddenWithItsFrameAndTitle)
{
	bool deleted = false;
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow(BRect(100, 100, 800, 500),
		&deleted);
	window->SetTitle("ケルプベイン");
	ExpectRect(BRect(100, 100, 800, 500), window->Frame(), "frame");
	ExpectRect(BRect(0, 0, 700, 400), window->Bounds(), "bounds");
	EXPECT_TRUE(window->IsHidden());
	EXPECT_STREQ("ケルプベイン", window->Title());
	EXPECT_EQ(B_TITLED_WINDOW, window->Type());
	EXPECT_EQ((uint32)B_CURRENT_WORKSPACE, window->Workspaces());
	QWidget* widget = InterfaceTesting::WidgetOf(window);
	EXPECT_EQ(QString::fromUtf8("ケルプベイン"), widget->windowTitle());
	// A BRect includes both its edges while QRect takes a pixel count, so 100 to 800 is a width of
	// 700 but 701 pixels. The same extra 1 appears wherever a widget's size is compared below.
	EXPECT_EQ(QRect(100, 100, 701, 401), widget->geometry());
	EXPECT_FALSE(widget->isVisible());
	window->Show();
	EXPECT_FALSE(window->IsHidden());
	EXPECT_TRUE(widget->isVisible());
	window->Hide();
	EXPECT_TRUE(window->IsHidden());
	// Quit must be called with the window locked. It also destroys the window, so no Unlock
	// follows and only the deleted flag may be read afterwards.
	window->Lock();
	window->Quit();
	KVTest::Settle();
	EXPECT_TRUE(deleted);
}


TEST_F(WindowTest, SizeLimitsHoldForTheProgramAndTheScreen)
{
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow(BRect(100, 100, 800, 500));
	window->Lock();
	// The order is minimum width, maximum width, minimum height, maximum height.
	window->SetSizeLimits(100, 10000, 220, 10000);
	QWidget* widget = InterfaceTesting::WidgetOf(window);
	EXPECT_EQ(QSize(101, 221), widget->minimumSize());
	EXPECT_EQ(QSize(10001, 10001), widget->maximumSize());

	// Each row holds the size asked for and the size expected. A request outside the limits is
	// clamped, not refused, and each axis by itself: 20000 x 300 becomes 10000 x 300.
	struct Case {
		float width;
		float height;
		float expectedWidth;
		float expectedHeight;
	} cases[] = {
		{50, 50, 100, 220},
		{20000, 300, 10000, 300},
		{300, 20000, 300, 10000},
		{640, 480, 640, 480},
	};
	for (const Case& c : cases) {
		window->ResizeTo(c.width, c.height);
		EXPECT_EQ(c.expectedWidth, window->Bounds().Width()) << c.width;
		EXPECT_EQ(c.expectedHeight, window->Bounds().Height()) << c.height;
	}
	// Limits that exclude the present size bring it inside.
	window->SetSizeLimits(700, 800, 100, 200);
	// The last row left 640 x 480, so the width is raised to its new minimum of 700 and the height
	// cut to its new maximum of 200.
	EXPECT_EQ(700, window->Bounds().Width());
	EXPECT_EQ(200, window->Bounds().Height());
	window->Unlock();

	window->Show();
	ASSERT_TRUE(KVTest::ShowAndActivate(widget));
	widget->resize(30, 30);
	// The wait watches the height because it is the axis that changes, from 200 to 100. The width
	// already sits at its minimum of 700 and could not show that the resize has arrived.
	EXPECT_TRUE(KVTest::WaitUntil([&] { return window->Bounds().Height() == 100; }));
	EXPECT_EQ(700, window->Bounds().Width()) << "the screen cannot go below the limits";
	EXPECT_EQ(QSize(701, 101), widget->size());
	window->Lock();
	window->Quit();
	KVTest::Settle();
}


TEST_F(WindowTest, AResizeFromTheScreenLaysOutTheViewsAndCallsTheHooks)
{
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow(BRect(100, 100, 800, 500));
	BView* base = new BView(BRect(0, 20, 700, 400), "View", B_FOLLOW_ALL_SIDES, 0);
	BView* right = new BView(BRect(600, 10, 690, 50), "right", B_FOLLOW_RIGHT, 0);
	window->Lock();
	window->AddChild(base);
	base->AddChild(right);
	window->Unlock();
	window->Show();
	QWidget* widget = InterfaceTesting::WidgetOf(window);
	ASSERT_TRUE(KVTest::ShowAndActivate(widget));
	// Forgets any resizes recorded while the window was being shown, so the wait below can only be
	// met by a later one.
	window->resizes.clear();

	widget->resize(801, 451);
	ASSERT_TRUE(KVTest::WaitUntil([&] { return !window->resizes.empty(); }));
	ExpectRect(BRect(0, 0, 800, 450), window->Bounds(), "window bounds");
	ExpectRect(BRect(0, 20, 800, 450), base->Frame(), "base follows all sides");
	// The window grew by 100, so both side edges shift from 600 and 690 to 700 and 790. The width
	// of 90 stays, and the extra height has no effect on this view.
	ExpectRect(BRect(700, 10, 790, 50), right->Frame(), "right moves with the right edge");
	EXPECT_EQ(BPoint(800, 450), window->resizes.back());
	// The height runs from 20 to 450 with both edges counted: 431 pixels.
	EXPECT_EQ(QRect(0, 20, 801, 431), InterfaceTesting::WidgetOf(base)->geometry());
	window->Lock();
	window->Quit();
	KVTest::Settle();
}


TEST_F(WindowTest, ClosingOnScreenGoesThroughQuitRequested)
{
	bool deleted = false;
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow(BRect(10, 10, 200, 200),
		&deleted);
	window->agreeToQuit = false;
	window->Show();
	QWidget* widget = InterfaceTesting::WidgetOf(window);
	ASSERT_TRUE(KVTest::ShowAndActivate(widget));

	widget->close();
	ASSERT_TRUE(KVTest::WaitUntil([&] { return window->CountReceived(B_QUIT_REQUESTED) == 1; }));
	// The message has arrived, but a wrong deletion might come only after it. Settling first gives
	// the checks below something to catch.
	KVTest::Settle();
	EXPECT_FALSE(deleted) << "QuitRequested said no";
	EXPECT_TRUE(widget->isVisible());

	window->agreeToQuit = true;
	widget->close();
	// The accepted close deletes the window, so the test ends without Lock and Quit, and the
	// condition reads only the flag, not the window.
	ASSERT_TRUE(KVTest::WaitUntil([&] { return deleted; }));
}


TEST_F(WindowTest, FlagsThatFixTheSizeOrRefuseTheClose)
{
	bool deleted = false;
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow(BRect(10, 10, 209, 109), &deleted,
		B_NOT_RESIZABLE | B_NOT_CLOSABLE);
	QWidget* widget = InterfaceTesting::WidgetOf(window);
	// The frame 10 to 209 by 10 to 109 covers 200 x 100 pixels. Equal minimum and maximum sizes
	// are what stop the screen from resizing it.
	EXPECT_EQ(QSize(200, 100), widget->minimumSize());
	EXPECT_EQ(QSize(200, 100), widget->maximumSize());
	window->Show();
	ASSERT_TRUE(KVTest::ShowAndActivate(widget));
	widget->close();
	// Nothing is expected to happen, so there is no condition to wait for; the count is read after
	// settling instead.
	KVTest::Settle();
	EXPECT_EQ(0, window->CountReceived(B_QUIT_REQUESTED)) << "not closable on screen";
	EXPECT_FALSE(deleted);
	// The program may still quit it.
	window->PostMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(KVTest::WaitUntil([&] { return deleted; }));
}


// The main window's layout: a base view below a 20-pixel menu bar and three boxed panes whose
// resizing modes carry them when the window is resized, laid out as the window's FrameResized
// does it.
TEST_F(WindowTest, PaneLayoutFollowsTheWindow)
{
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow(BRect(100, 100, 800, 500));
	// The lock is held from here to Quit. The window is never shown, so the layout is checked
	// without any resize coming from the screen.
	window->Lock();
	BView* base = new BView(BRect(0, 20, 700, 400), "View", B_FOLLOW_ALL_SIDES, 0);
	window->AddChild(base);
	BRect b = base->Bounds();
	ExpectRect(BRect(0, 0, 700, 380), b, "base bounds");
	const uint32 drawing = B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE;
	// Only the left and top values matter in these three frames, since LayOutPanes gives the sizes
	// once the panes are attached. For log the top is 380 - 120 = 260.
	BBox* host = new BBox(BRect(b.left + 10, b.top + 10, 0, 0), "host", B_FOLLOW_LEFT, drawing);
	BBox* remote = new BBox(BRect(0, 0, 0, 0), "remote", B_FOLLOW_RIGHT, drawing);
	BBox* log = new BBox(BRect(10, (b.bottom - b.top) - 120, 0, 0), "log", B_FOLLOW_BOTTOM,
		drawing);
	base->AddChild(host);
	base->AddChild(remote);
	base->AddChild(log);
	LayOutPanes(base, host, remote, log);
	ExpectRect(BRect(10, 10, 345, 250), host->Frame(), "host pane");
	ExpectRect(BRect(355, 10, 690, 250), remote->Frame(), "remote pane");
	ExpectRect(BRect(10, 260, 690, 370), log->Frame(), "log pane");

	// Wider by 100 and higher by 60: the rules move the panes; the layout then sizes them.
	window->ResizeBy(100, 60);
	ExpectRect(BRect(0, 20, 800, 460), base->Frame(), "base follows all sides");
	// Checked before the layout runs again, to separate the two effects: here the panes have only
	// moved and keep their old sizes.
	ExpectRect(BRect(455, 10, 790, 250), remote->Frame(), "remote follows the right");
	ExpectRect(BRect(10, 320, 690, 430), log->Frame(), "log follows the bottom");
	ExpectRect(BRect(10, 10, 345, 250), host->Frame(), "host stays");
	// The base is now 800 x 440, so the panes become (800 - 30) / 2 = 385 wide and 440 - 140 = 300
	// high, with remote starting at 800 - 10 - 385 = 405.
	LayOutPanes(base, host, remote, log);
	ExpectRect(BRect(10, 10, 395, 310), host->Frame(), "host pane, wider by d/2");
	ExpectRect(BRect(405, 10, 790, 310), remote->Frame(), "remote pane, 10 from the right");
	ExpectRect(BRect(10, 320, 790, 430), log->Frame(), "log pane, height kept");

	// The smallest window the main window allows (100 x 220) still leaves positive panes.
	window->ResizeTo(100, 220);
	// The menu bar's 20 leaves a base of 100 x 200, which gives panes of 35 x 60.
	LayOutPanes(base, host, remote, log);
	ExpectRect(BRect(10, 10, 45, 70), host->Frame(), "host pane at the smallest size");
	ExpectRect(BRect(55, 10, 90, 70), remote->Frame(), "remote pane at the smallest size");
	window->Quit();
	KVTest::Settle();
}


TEST_F(WindowTest, AShortcutPostsItsMessageOnlyForItsOwnKeys)
{
	const uint32 kStop = 'Kvst';
	const uint32 kOther = 'Kvot';
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow();
	window->Lock();
	// Carries kOther so that a failed replacement shows: if this entry survived, Escape would
	// raise the kOther count, which must still be 0 after the first three key clicks.
	window->AddShortcut(B_ESCAPE, 0, new BMessage(kOther));
	window->AddShortcut(B_ESCAPE, 0, new BMessage(kStop)); // replaces the first
	window->AddShortcut('W', B_COMMAND_KEY, new BMessage(kOther));
	window->AddShortcut(0x01, 0, new BMessage(kOther)); // no key the kit can name
	EXPECT_TRUE(window->HasShortcut(B_ESCAPE, 0));
	EXPECT_FALSE(window->HasShortcut(B_ESCAPE, B_SHIFT_KEY));
	EXPECT_FALSE(window->HasShortcut(0x01, 0));
	window->Unlock();
	window->Show();
	QWidget* widget = InterfaceTesting::WidgetOf(window);
	ASSERT_TRUE(KVTest::ShowAndActivate(widget));

	QTest::keyClick(widget, Qt::Key_Escape);
	QTest::keyClick(widget, Qt::Key_Escape, Qt::ShiftModifier); // not that shortcut
	QTest::keyClick(widget, Qt::Key_W);							// without Ctrl
	ASSERT_TRUE(KVTest::WaitUntil([&] { return window->CountReceived(kStop) == 1; }));
	// The wait ends at the first kStop. Settling lets a second one, or a stray kOther, arrive
	// before the exact counts are checked.
	KVTest::Settle();
	EXPECT_EQ(1, window->CountReceived(kStop));
	EXPECT_EQ(0, window->CountReceived(kOther));

	// Qt's Control modifier is what matches B_COMMAND_KEY here.
	QTest::keyClick(widget, Qt::Key_W, Qt::ControlModifier);
	ASSERT_TRUE(KVTest::WaitUntil([&] { return window->CountReceived(kOther) == 1; }));

	window->Lock();
	window->RemoveShortcut(B_ESCAPE, 0);
	EXPECT_FALSE(window->HasShortcut(B_ESCAPE, 0));
	window->Unlock();
	QTest::keyClick(widget, Qt::Key_Escape);
	KVTest::Settle();
	// Counts add up over the whole test, so 1 is still the first Escape and the press after the
	// removal added nothing.
	EXPECT_EQ(1, window->CountReceived(kStop));

	window->Lock();
	window->Quit();
	KVTest::Settle();
}
