// The button: its state on the widget, and invocation by real clicks and keys, to the window or
// to a target of its own.

#include <Button.h>
#include <Window.h>

#include "InterfaceTestSupport.h"
#include "InterfaceTesting.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using BPrivate::InterfaceTesting;

namespace {

// Checks a button at two levels. The plain tests build one on the stack without a window and
// compare its state with the Qt widget behind it, or call Invoke() directly. The fixture tests put
// one in a shown, active window, press it with simulated mouse and key events, and read the
// messages that reach the window or a handler. Since those messages travel through the loop, their
// arrival is waited for.
const uint32 kStop = 'Kvst';


// Gives nullptr if the widget behind the button is not a QPushButton, which the first test asserts
// against.
QPushButton*
ButtonWidget(BButton* button)
{
	return qobject_cast<QPushButton*>(InterfaceTesting::WidgetOf(button));
}

} // namespace


TEST(ButtonTest, LabelAndEnabledStateReachTheWidget)
{
	BButton button(BRect(0, 0, 79, 23), "stop", "とめる & やめる", new BMessage(kStop));
	QPushButton* widget = ButtonWidget(&button);
	ASSERT_NE(nullptr, widget);
	EXPECT_STREQ("とめる & やめる", button.Label());
	// Qt turns a single ampersand into a shortcut marker, so a literal one has to be doubled on
	// the widget while Label() keeps the original text.
	EXPECT_EQ(QString("とめる && やめる"), widget->text()) << "an ampersand is no mnemonic";
	// Rectangle edges are inclusive: 0 to 79 covers 80 pixels and 0 to 23 covers 24.
	EXPECT_EQ(QRect(0, 0, 80, 24), widget->geometry());
	EXPECT_TRUE(widget->isEnabled());

	button.SetLabel(NULL);
	EXPECT_EQ(nullptr, button.Label());
	EXPECT_TRUE(widget->text().isEmpty());
	button.SetEnabled(false);
	EXPECT_FALSE(button.IsEnabled());
	EXPECT_FALSE(widget->isEnabled());
	EXPECT_EQ(kStop, button.Command());
}


TEST(ButtonTest, InvokeWithoutMessageOrWindowSendsNothing)
{
	BButton loose(BRect(0, 0, 79, 23), "loose", "x", new BMessage(kStop));
	EXPECT_EQ(B_BAD_VALUE, loose.Invoke()) << "no target and no window";
	// Neither button has a window or a target; this one lacks a message as well, and the error is
	// the same.
	BButton silent(BRect(0, 0, 79, 23), "silent", "x", NULL);
	EXPECT_EQ(B_BAD_VALUE, silent.Invoke());
}


class ButtonInputTest : public testing::Test {
protected:
	void SetUp() override
	{
		KVTest::App();
		fWindow = new KVTest::RecordingWindow(BRect(100, 100, 400, 200));
		fButton = new BButton(BRect(10, 10, 109, 39), "stop", "とめる", new BMessage(kStop));
		// The window is a looper, so its view tree is changed under its lock. From AddChild() on
		// the button belongs to the window, which is why TearDown() does not delete it.
		fWindow->Lock();
		fWindow->AddChild(fButton);
		fWindow->Unlock();
		fWindow->Show();
		ASSERT_TRUE(KVTest::ShowAndActivate(InterfaceTesting::WidgetOf(fWindow)));
	}

	void TearDown() override
	{
		// Quit() has to be called with the window locked, and it destroys the window together with
		// the button; neither pointer may be used afterwards.
		fWindow->Lock();
		fWindow->Quit();
		KVTest::Settle();
	}

	KVTest::RecordingWindow* fWindow = nullptr;
	BButton* fButton = nullptr;
};


TEST_F(ButtonInputTest, AClickOrSpaceSendsTheMessageToTheWindowWithWhenAndSource)
{
	QPushButton* widget = ButtonWidget(fButton);
	QTest::mouseClick(widget, Qt::LeftButton);
	widget->setFocus();
	QTest::keyClick(widget, Qt::Key_Space);
	ASSERT_TRUE(KVTest::WaitUntil([&] { return fWindow->CountReceived(kStop) == 2; }));
	const BMessage* sent = fWindow->Last(kStop);
	void* source = nullptr;
	EXPECT_EQ(B_OK, sent->FindPointer("source", &source));
	EXPECT_EQ(fButton, source);
	int64 when = 0;
	EXPECT_EQ(B_OK, sent->FindInt64("when", &when));
	EXPECT_GT(when, 0);
}


TEST_F(ButtonInputTest, ADisabledButtonIgnoresClicksAndATargetOfItsOwnGetsThem)
{
	KVTest::RecordingHandler handler;
	fWindow->Lock();
	// A handler can only be a target once it belongs to a looper, so it joins the window before
	// SetTarget().
	fWindow->AddHandler(&handler);
	fWindow->Unlock();
	ASSERT_EQ(B_OK, fButton->SetTarget(&handler));

	// The disabled click comes first. Had it sent a message, that would be in the list along with
	// the second click's, and the size would be 2 instead of 1.
	fButton->SetEnabled(false);
	QTest::mouseClick(ButtonWidget(fButton), Qt::LeftButton);
	fButton->SetEnabled(true);
	QTest::mouseClick(ButtonWidget(fButton), Qt::LeftButton);
	ASSERT_TRUE(KVTest::WaitUntil([&] { return !handler.received.empty(); }));
	KVTest::Settle();
	ASSERT_EQ(1u, handler.received.size()) << "the click while disabled sent nothing";
	EXPECT_EQ(kStop, handler.received[0].what);

	// The handler lives on this function's stack, so it leaves the window before it goes out of
	// scope.
	fWindow->Lock();
	fWindow->RemoveHandler(&handler);
	fWindow->Unlock();
}
