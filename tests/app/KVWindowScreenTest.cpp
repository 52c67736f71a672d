// The main window on a screen too small for its frame: run with QT_SCALE_FACTOR=2, so that the
// offscreen platform's screen is half as large in window coordinates as the frame expects.

#include <KVWindow.h>

#include <Application.h>
#include <Screen.h>

#include <QTest>

#include <gtest/gtest.h>

TEST(WindowScreen, TheFrameIsMovedOntoTheScreenAndKeepsItsSize)
{
	BApplication application("application/x-vnd.brackenfold.Kelpvane");
	BScreen screen;
	ASSERT_TRUE(screen.IsValid());
	BRect area = screen.WorkArea();
	// The frame (100, 100, 800, 500) runs off this screen to the right and the bottom.
	ASSERT_LT(area.right, 800);
	ASSERT_LT(area.bottom, 500);

	KVWindow* window = new KVWindow(&application);
	window->Show();
	QTest::qWait(1);
	BRect frame = window->Frame();
	EXPECT_EQ(frame.right - frame.left, 700);
	EXPECT_EQ(frame.bottom - frame.top, 400);
	// Too large for the area: its left and top edges are the area's, so the menu bar and the
	// upper panes are on the screen.
	EXPECT_EQ(frame.left, area.left);
	EXPECT_EQ(frame.top, area.top);
	if (window->Lock())
		window->Quit();
}
