// The status window alone, with real widgets on the offscreen platform, driven by the messages
// the main window sends it: when it shows and hides, what it shows of a transfer, and that its
// stop button and Escape ask the stop target to stop.

#include <KVMessages.h>
#include <KVStatusWindow.h>

#include <Application.h>
#include <Button.h>
#include <Handler.h>
#include <Message.h>
#include <StatusBar.h>
#include <StringView.h>
#include <Window.h>

#include <qt/InterfaceTesting.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using BPrivate::InterfaceTesting;

namespace {

// The delay the tests give the window: short, so that the tests that wait it out are quick.
const bigtime_t kTestDelay = 20000;

// Makes the application object in SetUp, which gtest runs before the first test, rather than
// during static initialisation. Nothing deletes it, so it outlasts every window.
class ApplicationEnvironment : public testing::Environment {
public:
	void SetUp() override { new BApplication("application/x-vnd.kelpvane-status-test"); }
};

// Registered by a static initialiser, so it is in place before the tests run. gtest takes
// ownership of the environment.
const testing::Environment* sEnvironment = testing::AddGlobalTestEnvironment(
	new ApplicationEnvironment);


// The window that runs the transfers, as far as the status window sees it.
class StopTarget : public BWindow {
public:
	StopTarget() : BWindow(BRect(0, 0, 99, 99), "main", B_TITLED_WINDOW, 0) {}
	// Counts stop requests and keeps them from the base class; everything else takes the normal
	// path.
	void DispatchMessage(BMessage* message, BHandler* handler) override
	{
		if (message->what == kMsgStopTransfers)
			stops++;
		else
			BWindow::DispatchMessage(message, handler);
	}
	int stops = 0;
};


// The count includes the transfer that is running, so Count(3) leaves two waiting.
BMessage
Count(int32 transfers)
{
	BMessage message(kMsgTransferCount);
	message.AddInt32(KV_FIELD_TRANSFERS, transfers);
	return message;
}


// Builds a progress report as the main window passes it on. A total of -1 means the size is
// unknown.
BMessage
Progress(int8 direction, const char* name, int64 done, int64 total)
{
	BMessage message(kMsgProtocolResult);
	message.AddInt8(KV_FIELD_CMD, kResultProgress);
	message.AddInt8(KV_FIELD_TRANSFER, direction);
	message.AddString(KV_FIELD_FNAME, name);
	message.AddInt64(KV_FIELD_DONE, done);
	message.AddInt64(KV_FIELD_TOTAL, total);
	return message;
}


class StatusWindowTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The target comes first because the window is given a messenger to it.
		fTarget = new StopTarget;
		fWindow = new KVStatusWindow(BMessenger(fTarget), kTestDelay);
	}

	void TearDown() override
	{
		// A window must be locked before Quit, which also deletes it, so there is no delete here.
		// The status window goes before the target it sends to.
		fWindow->Lock();
		fWindow->Quit();
		fTarget->Lock();
		fTarget->Quit();
		QCoreApplication::processEvents();
	}

	void Post(BMessage message) { ASSERT_EQ(B_OK, fWindow->PostMessage(&message)); }

	// Lets the window handle everything posted so far.
	void Settle()
	{
		// Several rounds, because handling one event may post another. This does not wait for the
		// delay to run out, which the "not before the delay" check relies on.
		for (int i = 0; i < 3; i++)
			QCoreApplication::processEvents(QEventLoop::AllEvents);
	}

	bool Shown() { return InterfaceTesting::WidgetOf(fWindow)->isVisible(); }

	// Reads the label of the real widget, so the tests see what is displayed. A missing view gives
	// a text that matches no expectation instead of a crash.
	std::string Text(const char* view)
	{
		BStringView* string = dynamic_cast<BStringView*>(fWindow->FindView(view));
		if (string == nullptr)
			return "<no such view>";
		QLabel* label = qobject_cast<QLabel*>(InterfaceTesting::WidgetOf(string));
		return label->text().toStdString();
	}

	BStatusBar* Bar() { return dynamic_cast<BStatusBar*>(fWindow->FindView("bar")); }

	QPushButton* StopButton()
	{
		return qobject_cast<QPushButton*>(InterfaceTesting::WidgetOf(fWindow->FindView("stop")));
	}

	StopTarget* fTarget = nullptr;
	KVStatusWindow* fWindow = nullptr;
};

} // namespace


TEST_F(StatusWindowTest, ShowsOnceTransfersRanTheDelayAndHidesWhenNoneIsLeft)
{
	Post(Count(3));
	Settle();
	EXPECT_FALSE(Shown()) << "not before the delay";
	// Runs the event loop until the delay of 20 ms has passed; 5000 ms is just the limit for a
	// slow machine.
	ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(); }, 5000));
	EXPECT_EQ("あと 2 こ まってるですぅ", Text("queue"));
	EXPECT_EQ("じゅんびちゅうですぅ…", Text("name"));
	EXPECT_TRUE(Bar()->IsIndeterminate()) << "nothing known before the first progress";

	Post(Count(2));
	Settle();
	EXPECT_EQ("あと 1 こ まってるですぅ", Text("queue"));
	Post(Count(1));
	Settle();
	EXPECT_EQ("", Text("queue"));
	Post(Count(0));
	Settle();
	EXPECT_FALSE(Shown());
	EXPECT_EQ(0, fWindow->Transfers());
}


TEST_F(StatusWindowTest, ATransferShorterThanTheDelayNeverShowsIt)
{
	Post(Count(1));
	Post(Count(0));
	Settle();
	// The delay is in microseconds and qWaitFor takes milliseconds: 10 * 20000 / 1000 waits 200
	// ms, ten times the delay, so a timer left running would have fired.
	EXPECT_FALSE(QTest::qWaitFor([&] { return Shown(); }, (int)(10 * kTestDelay / 1000)))
		<< "the timer went with the transfers";
}


// The views are updated whether or not the window is visible, so this test does not wait for it to
// show.
TEST_F(StatusWindowTest, ProgressShowsDirectionNameBytesAndShare)
{
	struct Case {
		int8 direction;
		const char* name;
		int64 done;
		int64 total;
		const char* title;
		bool moving;
		const char* bytes;
		const char* share;
		// The bar's value is the number of bytes done: 131072 of 262144 gives "50%". With an
		// unknown total there is no share and the bar just moves. An empty file is 0 of 0, which
		// has no quotient, so it counts as complete: "100%" with the value 1.
		float value;
	} const cases[] = {
		{kResultGet, "bar", 0, 262144, "だうんろーどちゅう♪ bar", false, "0 B / 256.0 KiB", "0%",
			0},
		{kResultGet, "bar", 131072, 262144, "だうんろーどちゅう♪ bar", false,
			"128.0 KiB / 256.0 KiB", "50%", 131072},
		{kResultGet, "unlisted", 8192, -1, "だうんろーどちゅう♪ unlisted", true, "8192 B", "",
			8192},
		{kResultPut, "<b>ゲーム</b>.fx", 20971520, 20971520, "あっぷろーどちゅう♪ <b>ゲーム</b>.fx",
			false, "20.0 MiB / 20.0 MiB", "100%", 20971520},
		{kResultPut, "empty.fx", 0, 0, "あっぷろーどちゅう♪ empty.fx", false, "0 B / 0 B", "100%",
			1},
	};
	Post(Count(1));
	for (const Case& c : cases) {
		Post(Progress(c.direction, c.name, c.done, c.total));
		Settle();
		EXPECT_EQ(c.title, Text("name")) << c.name;
		EXPECT_EQ(c.moving, Bar()->IsIndeterminate()) << c.name;
		EXPECT_STREQ(c.bytes, Bar()->Text()) << c.name;
		EXPECT_STREQ(c.share, Bar()->TrailingText()) << c.name;
		EXPECT_EQ(c.value, Bar()->CurrentValue()) << c.name;
		if (c.total < 0) {
			EXPECT_NE(std::string::npos, Text("rate").find("のこりはわからないですぅ"))
				<< Text("rate");
		}
	}
	// Not progress: ignored.
	BMessage other(kMsgProtocolResult);
	// The same kind of message, but its command is kResultGet instead of kResultProgress, so the
	// name "x" must not replace that of the last case.
	other.AddInt8(KV_FIELD_CMD, kResultGet);
	other.AddInt8(KV_FIELD_TRANSFER, kResultGet);
	other.AddString(KV_FIELD_FNAME, "x");
	other.AddInt64(KV_FIELD_DONE, 1);
	other.AddInt64(KV_FIELD_TOTAL, 2);
	Post(other);
	Settle();
	EXPECT_EQ("あっぷろーどちゅう♪ empty.fx", Text("name"));
}


// Follows one stop request through to the next transfer. While stopping, the button is disabled
// and Escape sends nothing more; a count of 0 ends that state.
TEST_F(StatusWindowTest, TheStopButtonAndEscapeAskOnceEachTime)
{
	Post(Count(2));
	ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(); }, 5000));
	QWidget* widget = InterfaceTesting::WidgetOf(fWindow);
	widget->activateWindow();
	ASSERT_TRUE(QTest::qWaitForWindowActive(widget));

	QTest::mouseClick(StopButton(), Qt::LeftButton);
	ASSERT_TRUE(QTest::qWaitFor([&] { return fTarget->stops == 1; }, 5000));
	EXPECT_FALSE(StopButton()->isEnabled());
	EXPECT_EQ("とめてるですぅ…", Text("queue"));
	QTest::keyClick(widget, Qt::Key_Escape);
	Settle();
	EXPECT_EQ(1, fTarget->stops) << "asked once while stopping";

	// The engine's results come in; then a new transfer can be stopped with Escape.
	Post(Count(0));
	Settle();
	EXPECT_FALSE(Shown());
	Post(Count(1));
	ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(); }, 5000));
	widget->activateWindow();
	ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
	// The button was disabled by the first stop, so this shows that the new transfer starts
	// afresh.
	EXPECT_TRUE(StopButton()->isEnabled());
	QTest::keyClick(widget, Qt::Key_Escape);
	// The counter is not reset between the two stops, so the second request makes it 2.
	ASSERT_TRUE(QTest::qWaitFor([&] { return fTarget->stops == 2; }, 5000));
}
