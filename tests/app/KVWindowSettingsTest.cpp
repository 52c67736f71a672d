// The settings the window remembers, with real widgets on the offscreen platform: the frame and
// the host directory restored from the file and written back when the window quits, the frame
// moved onto the screen, and a file that cannot be used left as it was.

#include "WindowTestSupport.h"

#include <KVMessages.h>
#include <KVSettings.h>
#include <KVWindow.h>

#include <ListView.h>
#include <Message.h>
#include <Screen.h>
#include <Window.h>

#include <TempDir.h>

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The frame a window has without settings: the laid-out one, on the screen.
BRect
default_frame()
{
	return KVWindow::FrameInArea(BRect(100, 100, 800, 500), BScreen().WorkArea());
}

std::string
describe(BRect rect)
{
	return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", "
		+ std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + ")";
}

class WindowSettingsTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fDir.IsValid());
		ASSERT_TRUE(fDir.MakeDirectory("host"));
		ASSERT_TRUE(fDir.WriteFile("host/a.fx", "a"));
		fPath = fDir.File("config/kelpvane/settings");
	}

	KVWindow* Open()
	{
		KVWindow* window = new KVWindow(test_application());
		window->LoadSettings(fPath.c_str());
		window->Show();
		settle();
		return window;
	}

	void Close(KVWindow* window)
	{
		if (window->Lock())
			window->Quit();
		settle();
	}

	TempDir fDir{"kv-window-settings"};
	std::string fPath;
};

TEST_F(WindowSettingsTest, FrameAndHostDirectoryComeBackAtTheNextStart)
{
	// No file yet: the window as it always was, and no log line about it.
	KVWindow* window = Open();
	EXPECT_TRUE(window->Frame() == default_frame()) << describe(window->Frame());
	EXPECT_EQ(log_text(window), "");
	ASSERT_TRUE(window->Lock());
	window->MoveTo(130, 90);
	window->ResizeTo(600, 420);
	window->ScanDirectory(fDir.Path().c_str());
	window->Unlock();
	Close(window);

	KVSettings saved;
	ASSERT_EQ(saved.Load(fPath.c_str()), B_OK);
	BRect frame;
	ASSERT_TRUE(saved.GetFrame(&frame));
	EXPECT_TRUE(frame == BRect(130, 90, 730, 510)) << describe(frame);

	// The host directory is the one the user went to.
	saved.SetHostDirectory(fDir.File("host").c_str());
	ASSERT_EQ(saved.Save(fPath.c_str()), B_OK);
	window = Open();
	EXPECT_TRUE(window->Frame() == BRect(130, 90, 730, 510)) << describe(window->Frame());
	EXPECT_EQ(std::string(window->HostPath()), fDir.File("host"));
	EXPECT_EQ(log_text(window), "");

	// Going up to the parent, as a double click on ".." does; that is where the next start is.
	BView* pane = window->FindView("host list");
	BListView* list = nullptr;
	for (int32 i = 0; pane != nullptr && i < pane->CountChildren() && list == nullptr; i++)
		list = dynamic_cast<BListView*>(pane->ChildAt(i));
	ASSERT_NE(list, nullptr);
	BMessage invoked(kMsgHostInvoked);
	invoked.AddPointer(KV_FIELD_SOURCE, list);
	invoked.AddInt32(KV_FIELD_INDEX, 0);
	window->PostMessage(&invoked);
	ASSERT_TRUE(QTest::qWaitFor([&] { return fDir.Path() == window->HostPath(); }, 15000));
	Close(window);
	ASSERT_EQ(saved.Load(fPath.c_str()), B_OK);
	EXPECT_EQ(std::string(saved.HostDirectory()), fDir.Path());
}

TEST_F(WindowSettingsTest, AFrameOffEveryScreenIsBroughtBack)
{
	BScreen screen;
	BRect bounds = screen.WorkArea();
	ASSERT_TRUE(bounds.IsValid());
	KVSettings settings;
	settings.SetFrame(
		BRect(bounds.right + 500, bounds.bottom + 500, bounds.right + 900, bounds.bottom + 800));
	ASSERT_EQ(settings.Save(fPath.c_str()), B_OK);
	KVWindow* window = Open();
	BRect frame = window->Frame();
	EXPECT_GE(frame.left, bounds.left) << describe(frame);
	EXPECT_GE(frame.top, bounds.top) << describe(frame);
	EXPECT_LE(frame.right, bounds.right) << describe(frame);
	EXPECT_LE(frame.bottom, bounds.bottom) << describe(frame);
	EXPECT_EQ(frame.Width(), std::min(400.0f, bounds.Width())) << describe(frame);
	Close(window);
}

TEST_F(WindowSettingsTest, AHostDirectoryThatIsGoneIsNotUsed)
{
	for (const std::string& gone : {fDir.File("removed"), fDir.File("host/a.fx")}) {
		KVSettings settings;
		settings.SetHostDirectory(gone.c_str());
		ASSERT_EQ(settings.Save(fPath.c_str()), B_OK);
		KVWindow* window = Open();
		EXPECT_STRNE(window->HostPath(), gone.c_str());
		EXPECT_EQ(log_text(window), "");
		Close(window);
	}
}

TEST_F(WindowSettingsTest, AFileThatCannotBeUsedIsSaidOnceAndKept)
{
	const std::string malformed = "speed=12345\nframe=1 2 3 4\n";
	ASSERT_TRUE(fDir.MakeDirectory("config"));
	ASSERT_TRUE(fDir.MakeDirectory("config/kelpvane"));
	ASSERT_TRUE(fDir.WriteFile("config/kelpvane/settings", malformed));
	KVWindow* window = Open();
	// The defaults, and one line that names the file.
	EXPECT_TRUE(window->Frame() == default_frame()) << describe(window->Frame());
	EXPECT_EQ(window->Settings().Speed(), 38400);
	std::string log = log_text(window);
	EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
	EXPECT_NE(log.find(fPath), std::string::npos) << log;
	// Moving the window is no change of a setting: the file stays as the user left it.
	ASSERT_TRUE(window->Lock());
	window->MoveTo(300, 200);
	window->Unlock();
	Close(window);
	std::string kept;
	ASSERT_TRUE(fDir.ReadFile("config/kelpvane/settings", &kept));
	EXPECT_EQ(kept, malformed);
}

} // namespace
