// The text view: its own buffer, the insertion point, and the lazy mirror in its widget.

#include <TextView.h>

#include "InterfaceTestSupport.h"
#include "InterfaceTesting.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

using BPrivate::InterfaceTesting;

namespace {

// Compares the byte buffer of a BTextView with the text in its QPlainTextEdit across inserts,
// deletes, scrolling, selections and inserts from a second thread. A change is in the buffer at
// once but reaches the widget later, through the event loop or InterfaceTesting::Flush(), so a
// test must wait or flush before it reads the widget's text through Editor(). The buffer keeps the
// bytes as inserted, while the widget gets whole UTF-8 characters, CR LF as one line end, and no
// control characters besides tabs and line ends.
QPlainTextEdit*
Editor(BTextView* view)
{
	return qobject_cast<QPlainTextEdit*>(InterfaceTesting::WidgetOf(view));
}


BRect
Rect()
{
	return BRect(0, 0, 200, 100);
}

} // namespace


TEST(TextViewTest, InsertFormsAndTheInsertionPoint)
{
	// The steps run in order on one view, so each starts from the text and insertion point the
	// previous one left. Fields a form does not use are 0.
	struct Step {
		int form;
		int32 offset;
		const char* text;
		int32 length;
		const char* expected;
	};
	// form 1: Insert(text); 2: Insert(text, length); 3: Insert(offset, text, length).
	const Step steps[] = {
		{1, 0, "abc", 0, "abc"},
		{2, 0, "defgh", 2, "abcde"},
		{3, 0, ">", 1, ">abcde"},  // before the insertion point: it moves along
		{1, 0, "!", 0, ">abcde!"}, // so the next append still goes to the end
		{3, 3, "-", 1, ">ab-cde!"},
		{2, 0, "x\0yz", 4, ">ab-cde!x"}, // stops at a NUL inside the length
		{2, 0, "ignored", -1, ">ab-cde!x"},
		{2, 0, nullptr, 3, ">ab-cde!x"},
		{3, 1000, "<", 1, ">ab-cde!x<"}, // offset clamped to the end
		{3, -5, "[", 1, "[>ab-cde!x<"},	 // and to the start
		{1, 0, "", 0, "[>ab-cde!x<"},
		{1, 0, "end", 0, "[>ab-cde!x<end"},
	};
	BTextView view(Rect(), "text", BRect(2, 2, 196, 96), B_FOLLOW_NONE);
	for (const Step& step : steps) {
		if (step.form == 1)
			view.Insert(step.text);
		else if (step.form == 2)
			view.Insert(step.text, step.length);
		else
			view.Insert(step.offset, step.text, step.length);
		EXPECT_STREQ(step.expected, view.Text());
		EXPECT_EQ((int32)strlen(step.expected), view.TextLength());
	}
	// Flushed once after all steps, so the widget has to catch up with inserts at the start,
	// middle and end together.
	InterfaceTesting::Flush(&view);
	EXPECT_EQ(QString("[>ab-cde!x<end"), Editor(&view)->toPlainText());
}


TEST(TextViewTest, DeleteAndSetTextKeepBufferAndWidgetEqual)
{
	BTextView view(Rect(), "text", BRect(2, 2, 196, 96), B_FOLLOW_NONE);
	view.Insert("hello world");
	InterfaceTesting::Flush(&view);
	// The end offset is not included: 5 to 11 removes " world".
	view.Delete(5, 11);
	EXPECT_STREQ("hello", view.Text());
	// An end past the text is held at its length, so this removes "lo"; the next call has its
	// start after its end and removes nothing.
	view.Delete(3, 100);
	view.Delete(2, 1);
	EXPECT_STREQ("hel", view.Text());
	view.Insert("p");
	EXPECT_STREQ("help", view.Text()) << "the insertion point came back with the delete";
	InterfaceTesting::Flush(&view);
	EXPECT_EQ(QString("help"), Editor(&view)->toPlainText());
	view.SetText("new");
	view.Insert("!");
	EXPECT_STREQ("!new", view.Text()) << "SetText puts the insertion point at the start";
	view.SetText(nullptr);
	EXPECT_EQ(0, view.TextLength());
	EXPECT_STREQ("", view.Text());
	InterfaceTesting::Flush(&view);
	EXPECT_TRUE(Editor(&view)->toPlainText().isEmpty());
}


TEST(TextViewTest, WidgetShowsWholeCharactersAndLineEndsOnce)
{
	BTextView view(Rect(), "log", BRect(2, 2, 196, 96), B_FOLLOW_NONE);
	// "う" is E3 81 86; it arrives split across two inserts.
	view.Insert("ok \xE3\x81", 5);
	InterfaceTesting::Flush(&view);
	EXPECT_EQ(QString("ok "), Editor(&view)->toPlainText()) << "half a character waits";
	// The last byte of the character comes with a CR whose LF follows in the next insert.
	view.Insert("\x86\r", 2);
	view.Insert("\nnext", 5);
	InterfaceTesting::Flush(&view);
	EXPECT_EQ(QString::fromUtf8("ok う\nnext"), Editor(&view)->toPlainText());
	// A line end counted twice would give 3 blocks.
	EXPECT_EQ(2, Editor(&view)->document()->blockCount()) << "CR LF split over two inserts";
	EXPECT_STREQ("ok \xE3\x81\x86\r\nnext", view.Text()) << "the buffer keeps every byte";
}


TEST(TextViewTest, ChangesReachTheWidgetThroughTheEventLoop)
{
	BTextView view(Rect(), "log", BRect(2, 2, 196, 96), B_FOLLOW_NONE);
	view.Insert("one");
	view.Insert("two");
	// No Flush() here: the update the view schedules by itself has to bring both inserts over.
	EXPECT_TRUE(KVTest::WaitUntil([&] { return Editor(&view)->toPlainText() == "onetwo"; }));
}


TEST(TextViewTest, ScrollToTheEndShowsTheLastLine)
{
	BView parent(BRect(0, 0, 300, 200), "parent", B_FOLLOW_NONE, 0);
	BTextView* view = new BTextView(BRect(0, 0, 200, 60), "log", BRect(2, 2, 196, 56),
		B_FOLLOW_NONE);
	parent.AddChild(view);
	QWidget* top = InterfaceTesting::WidgetOf(&parent);
	top->show();
	for (int i = 0; i < 200; i++) {
		std::string line = "line " + std::to_string(i) + "\n";
		view->Insert(line.c_str());
		// The event loop does not run inside this loop, so the wish to scroll must last until the
		// flush has put the lines into the widget.
		view->ScrollToOffset(view->TextLength());
	}
	InterfaceTesting::Flush(view);
	QScrollBar* bar = Editor(view)->verticalScrollBar();
	EXPECT_GT(bar->maximum(), 0);
	EXPECT_EQ(bar->maximum(), bar->value());

	view->ScrollToOffset(0);
	InterfaceTesting::Flush(view);
	EXPECT_EQ(0, bar->value());
	top->hide();
}


TEST(TextViewTest, EditableSelectableAndTextRect)
{
	BTextView view(Rect(), "text", BRect(2, 2, 196, 96), B_FOLLOW_NONE);
	EXPECT_TRUE(view.IsEditable());
	EXPECT_FALSE(Editor(&view)->isReadOnly());
	view.MakeEditable(false);
	EXPECT_FALSE(view.IsEditable());
	EXPECT_TRUE(Editor(&view)->isReadOnly());
	EXPECT_TRUE(view.IsSelectable());
	view.MakeSelectable(false);
	EXPECT_FALSE(view.IsSelectable());
	view.SetTextRect(BRect(2, 2, 78, 76));
	EXPECT_EQ(BRect(2, 2, 78, 76), view.TextRect());
}


TEST(TextViewTest, AThreadHoldingTheWindowLockMayInsert)
{
	KVTest::App();
	KVTest::RecordingWindow* window = new KVTest::RecordingWindow();
	BTextView* view = new BTextView(BRect(0, 0, 200, 100), "log", BRect(2, 2, 196, 96),
		B_FOLLOW_NONE);
	window->Lock();
	window->AddChild(view);
	window->Unlock();
	// The worker touches the view under the window's lock and never the widget, since Qt widgets
	// belong to the main thread. That thread is blocked in join(), so the text reaches the widget
	// only in the wait below.
	std::thread worker([&] {
		for (int i = 0; i < 50; i++) {
			ASSERT_TRUE(window->Lock());
			view->Insert("ab");
			view->ScrollToOffset(view->TextLength());
			window->Unlock();
		}
	});
	worker.join();
	std::string expected;
	for (int i = 0; i < 50; i++)
		expected += "ab";
	EXPECT_TRUE(KVTest::WaitUntil(
		[&] { return Editor(view)->toPlainText() == QString::fromStdString(expected); }));
	// The lock covers reading the buffer and is needed by Quit(), which deletes the window and the
	// view.
	window->Lock();
	EXPECT_EQ(expected, view->Text());
	window->Quit();
	KVTest::Settle();
}


TEST(TextViewTest, ControlCharactersAreNotShownButKept)
{
	// Each row is inserted into a fresh view whole, and once more one byte at a time.
	struct Case {
		std::string bytes;
		const char* shown;
	};
	const Case cases[] = {
		{"\x15ooo ... ok\n", "ooo ... ok\n"}, // the NAK in front of the marks
		{"a\tb\r\nc", "a\tb\nc"},			  // tab and line feed stay
		{std::string("\x01\x04\x06\x18\x1a\x1b[0m\x7f", 10), "[0m"},
		{"\x0b\x0c\x08x", "x"},							  // vertical tab, form feed, backspace
		{"\xc2\x85\xc2\x9f\xe3\x81\x86", "\xe3\x81\x86"}, // C1 controls in UTF-8, then う
	};
	for (const Case& c : cases) {
		// The second round flushes after every byte, so the filter meets each unfinished state.
		// After C2, for instance, it must wait for 85 to know that the pair is a control character
		// to drop.
		for (int split = 0; split < 2; split++) {
			BTextView view(Rect(), "log", BRect(2, 2, 196, 96), B_FOLLOW_NONE);
			if (split == 0) {
				view.Insert(c.bytes.data(), (int32)c.bytes.size());
			} else {
				for (char byte : c.bytes) {
					view.Insert(&byte, 1);
					InterfaceTesting::Flush(&view);
				}
			}
			InterfaceTesting::Flush(&view);
			EXPECT_EQ(QString::fromUtf8(c.shown), Editor(&view)->toPlainText())
				<< testing::PrintToString(c.bytes) << " split " << split;
			EXPECT_EQ(c.bytes, std::string(view.Text())) << testing::PrintToString(c.bytes);
		}
	}
}


TEST(TextViewTest, ASelectionStaysWhileTextIsAppendedAndScrolled)
{
	// -1 stands for the end of the text, known only once it is in the widget. For "first
	// line\nsecond line" that is 22, and 11 is where the second line begins.
	struct Case {
		const char* how;
		int anchor;
		int position;
		const char* selected;
	};
	const Case cases[] = {
		{"inside the text", 0, 5, "first"},
		{"up to the end", 11, -1, "second line"},
		{"from the end backwards", -1, 11, "second line"},
	};
	for (const Case& c : cases) {
		BView parent(BRect(0, 0, 300, 200), "parent", B_FOLLOW_NONE, 0);
		BTextView* view = new BTextView(BRect(0, 0, 200, 60), "log", BRect(2, 2, 196, 56),
			B_FOLLOW_NONE);
		view->MakeEditable(false);
		parent.AddChild(view);
		QWidget* top = InterfaceTesting::WidgetOf(&parent);
		top->show();
		QPlainTextEdit* editor = Editor(view);
		view->Insert("first line\nsecond line");
		InterfaceTesting::Flush(view);

		// The selection is made on screen: a click, then Shift+arrows from there.
		int end = editor->document()->characterCount() - 1;
		int anchor = c.anchor < 0 ? end : c.anchor;
		int position = c.position < 0 ? end : c.position;
		// A separate cursor, used just to find where the anchor is on screen; the editor's own
		// cursor moves only through the click.
		QTextCursor place(editor->document());
		place.setPosition(anchor);
		QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier,
			editor->cursorRect(place).center());
		ASSERT_EQ(anchor, editor->textCursor().position()) << c.how;
		// One key press moves one character: from 0 to 5 takes five to the right, from 22 to 11
		// eleven to the left.
		Qt::Key arrow = position > anchor ? Qt::Key_Right : Qt::Key_Left;
		for (int i = 0; i < std::abs(position - anchor); i++)
			QTest::keyClick(editor, arrow, Qt::ShiftModifier);
		ASSERT_EQ(QString(c.selected), editor->textCursor().selectedText()) << c.how;

		// Flushing at every tenth line gives the widget text in batches. Where the selection
		// touches the old end, the inserts happen right at its edge, and it must not grow with
		// them.
		for (int i = 0; i < 100; i++) {
			std::string line = "\nmore " + std::to_string(i);
			view->Insert(line.c_str());
			view->ScrollToOffset(view->TextLength());
			if (i % 10 == 0)
				InterfaceTesting::Flush(view);
		}
		InterfaceTesting::Flush(view);
		EXPECT_EQ(QString(c.selected), editor->textCursor().selectedText()) << c.how;
		// Anchor and position are checked apart, because a selection turned round would still give
		// the same text.
		EXPECT_EQ(anchor, editor->textCursor().anchor()) << c.how;
		EXPECT_EQ(position, editor->textCursor().position()) << c.how;
		QScrollBar* bar = editor->verticalScrollBar();
		EXPECT_GT(bar->maximum(), 0) << c.how;
		// The view followed the new text although the cursor stayed with the selection.
		EXPECT_EQ(bar->maximum(), bar->value()) << c.how << ": the end is in view";
		top->hide();
	}
}
