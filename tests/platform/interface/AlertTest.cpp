// Alerts: shown without blocking, a button press tells the invoker which button it was, and the
// alert goes away by itself.

#include <Alert.h>
#include <Invoker.h>

#include "InterfaceTestSupport.h"
#include "InterfaceTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Drives alerts through their whole life and checks each step from both sides: the alert object's
// own answers and the real message box on screen. The box is found by its text, pressed or closed
// with simulated input, and the resulting message is picked up by a recording window acting as the
// invoker's target. Results that arrive through the event loop are waited for before they are
// checked. Tests that open a window end by locking it, quitting it and letting the loop settle, so
// nothing is left for the next test.
const uint32 kAlertDone = 'AlDn';

// Returns nullptr when no visible box has exactly this text, so the tests use it both to find an
// alert and to prove it has gone. Hidden top-level widgets are skipped, because Qt lists them too.
QMessageBox*
OpenBox(const QString& text)
{
	for (QWidget* widget : QApplication::topLevelWidgets()) {
		QMessageBox* box = qobject_cast<QMessageBox*>(widget);
		if (box != nullptr && box->isVisible() && box->text() == text)
			return box;
	}
	return nullptr;
}

} // namespace


TEST(AlertTest, GoReturnsAtOnceAndTheButtonPressIsReported)
{
	KVTest::App();
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow();
	// Two labels and a null third give two buttons, numbered from 0: the second label is button 1,
	// and asking for button 2 yields null.
	BAlert* alert = new BAlert("ケルプベイン", "転送に失敗したですぅ", "いいえ", "はい、ですぅ",
		nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	EXPECT_EQ(2, alert->CountButtons());
	EXPECT_STREQ("はい、ですぅ", alert->ButtonLabel(1));
	EXPECT_EQ(nullptr, alert->ButtonLabel(2));
	EXPECT_EQ(B_OK, alert->Go(new BInvoker(new BMessage(kAlertDone), window)));

	// No waiting here: Go() was called on this thread, so the box must already be visible when it
	// returns.
	QMessageBox* box = OpenBox(QString::fromUtf8("転送に失敗したですぅ"));
	ASSERT_NE(nullptr, box);
	EXPECT_EQ(QString::fromUtf8("ケルプベイン"), box->windowTitle());
	EXPECT_EQ(Qt::NonModal, box->windowModality());
	EXPECT_EQ(QMessageBox::Information, box->icon());

	// The window's loop keeps running while the alert is open.
	window->PostMessage('ping');
	ASSERT_TRUE(KVTest::WaitUntil([&] { return window->CountReceived('ping') == 1; }));

	QAbstractButton* yes = nullptr;
	for (QAbstractButton* button : box->buttons()) {
		if (button->text() == QString::fromUtf8("はい、ですぅ"))
			yes = button;
	}
	ASSERT_NE(nullptr, yes);
	QTest::mouseClick(yes, Qt::LeftButton);
	ASSERT_TRUE(KVTest::WaitUntil([&] { return window->CountReceived(kAlertDone) == 1; }));
	// Starts at a value the press cannot report, so the 1 below can only come from the message.
	int32 which = -1;
	EXPECT_EQ(B_OK, window->Last(kAlertDone)->FindInt32("which", &which));
	EXPECT_EQ(1, which);
	// Looks the box up again by text instead of using the box pointer, which may no longer be
	// valid once the alert has closed.
	EXPECT_TRUE(KVTest::WaitUntil(
		[&] { return OpenBox(QString::fromUtf8("転送に失敗したですぅ")) == nullptr; }));
	window->Lock();
	window->Quit();
	KVTest::Settle();
}


TEST(AlertTest, ItsTextChangesWhileOpenAndClosingWithoutAButtonIsReported)
{
	KVTest::App();
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow();
	BAlert* alert = new BAlert("ケルプベイン", "転送に失敗したですぅ", "はい、ですぅ");
	EXPECT_EQ(B_OK, alert->Go(new BInvoker(new BMessage(kAlertDone), window)));
	ASSERT_NE(nullptr, OpenBox(QString::fromUtf8("転送に失敗したですぅ")));
	alert->SetText("転送に失敗したですぅ\nbar");
	EXPECT_STREQ("転送に失敗したですぅ\nbar", alert->Text());
	QMessageBox* box = OpenBox(QString::fromUtf8("転送に失敗したですぅ\nbar"));
	ASSERT_NE(nullptr, box);

	// Closed as the window manager closes it, without a button: the invoker hears -1, once.
	box->close();
	ASSERT_TRUE(KVTest::WaitUntil([&] { return window->CountReceived(kAlertDone) == 1; }));
	// Starts at 0, a real button index, so that -1 has to come from the message.
	int32 which = 0;
	EXPECT_EQ(B_OK, window->Last(kAlertDone)->FindInt32("which", &which));
	EXPECT_EQ(-1, which);
	// Lets a second report arrive if there were one; the count must still be 1 afterwards.
	KVTest::Settle();
	EXPECT_EQ(1, window->CountReceived(kAlertDone));
	EXPECT_EQ(nullptr, OpenBox(QString::fromUtf8("転送に失敗したですぅ\nbar")));
	window->Lock();
	window->Quit();
	KVTest::Settle();
}


TEST(AlertTest, WithoutAnInvokerTheAlertStillClosesAndGoesAway)
{
	KVTest::App();
	BAlert* alert = new BAlert("title", "書き込みに失敗したですぅ", "はい、ですぅ");
	EXPECT_EQ(B_OK, alert->Go(nullptr));
	QMessageBox* box = OpenBox(QString::fromUtf8("書き込みに失敗したですぅ"));
	ASSERT_NE(nullptr, box);
	ASSERT_EQ(1, box->buttons().size());
	QTest::mouseClick(box->buttons()[0], Qt::LeftButton);
	EXPECT_TRUE(KVTest::WaitUntil(
		[&] { return OpenBox(QString::fromUtf8("書き込みに失敗したですぅ")) == nullptr; }));
}


TEST(AlertTest, AnAlertMadeOnAnotherThreadShowsOnTheGuiThread)
{
	KVTest::App();
	BAlert* alert = new BAlert("title", "from a worker", nullptr);
	EXPECT_EQ(1, alert->CountButtons()) << "an alert always has a button";
	// Starts as an error so that B_OK proves Go() ran on the worker. The worker writes it by
	// reference, and join() makes reading it afterwards well defined.
	status_t result = B_ERROR;
	std::thread worker([&] { result = alert->Go(nullptr); });
	// The GUI thread blocks here, so Go() must return without waiting for the box to be shown;
	// otherwise neither thread could proceed. That is also why the box is waited for below.
	worker.join();
	EXPECT_EQ(B_OK, result);
	QMessageBox* box = nullptr;
	ASSERT_TRUE(KVTest::WaitUntil([&] { return (box = OpenBox("from a worker")) != nullptr; }));
	QTest::mouseClick(box->buttons()[0], Qt::LeftButton);
	EXPECT_TRUE(KVTest::WaitUntil([&] { return OpenBox("from a worker") == nullptr; }));
}
