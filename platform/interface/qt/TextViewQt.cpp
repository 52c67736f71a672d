// The text view's widget: a QPlainTextEdit fed by BTextView::_Flush() from a single-shot timer of
// one frame (kFlushInterval), started by the first change after a flush. So however the changes
// come (a burst within one event, or one per event of a busy loop), the document is updated at
// most once a frame.

#include <TextView.h>

#include <Window.h>

#include "QtApplication.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>
#include <QTimer>

namespace BPrivate {

const int kFlushInterval = 15; // milliseconds

class TextViewWidget : public QPlainTextEdit {
public:
	TextViewWidget()
	{
		fTimer.setSingleShot(true);
		fTimer.setInterval(kFlushInterval);
		QObject::connect(&fTimer, &QTimer::timeout, this, [this]() {
			if (fOwner != nullptr)
				fOwner->_Flush();
		});
		QObject::connect(document(), &QTextDocument::contentsChanged, this, [this]() {
			if (fOwner != nullptr && !fPushing && !isReadOnly())
				fOwner->_TakeWidgetText(toPlainText().toUtf8().toStdString());
		});
		setFrameShape(QFrame::NoFrame);
	}

	~TextViewWidget() override { fOwner = nullptr; }

	void SetOwner(BTextView* owner) { fOwner = owner; }
	void Schedule()
	{
		if (!fTimer.isActive())
			fTimer.start();
	}
	void CancelSchedule() { fTimer.stop(); }

	void DropFront(size_t characters)
	{
		fPushing = true;
		// Other cursors, the user's selection among them, move with the text that stays.
		QScrollBar* bar = verticalScrollBar();
		bool atEnd = bar->value() == bar->maximum();
		QTextCursor cursor(document());
		cursor.setPosition(std::min((int)characters, document()->characterCount() - 1),
			QTextCursor::KeepAnchor);
		cursor.removeSelectedText();
		if (atEnd)
			bar->setValue(bar->maximum());
		fPushing = false;
	}

	void SetAll(const QString& text)
	{
		fPushing = true;
		setPlainText(text);
		fPushing = false;
	}

	void Append(const QString& text)
	{
		fPushing = true;
		// A cursor or selection that reaches the end would grow with the text inserted there;
		// the user's selection stays what the user made.
		QTextCursor user = textCursor();
		int anchor = user.anchor();
		int position = user.position();
		QTextCursor cursor(document());
		cursor.movePosition(QTextCursor::End);
		cursor.insertText(text);
		if (user.anchor() != anchor || user.position() != position) {
			QScrollBar* bar = verticalScrollBar();
			int value = bar->value();
			user.setPosition(anchor);
			user.setPosition(position, QTextCursor::KeepAnchor);
			setTextCursor(user);
			bar->setValue(value);
		}
		fPushing = false;
	}

	// Scrolls through the scroll bar only: the widget's cursor, and so a selection the user
	// holds, is left alone. The end goes to the bottom; another position comes to the top
	// line unless it is in view already.
	void ScrollTo(int position)
	{
		QScrollBar* bar = verticalScrollBar();
		if (position < 0) {
			bar->setValue(bar->maximum());
			return;
		}
		QTextCursor cursor(document());
		cursor.setPosition(std::min(position, document()->characterCount() - 1));
		if (viewport()->rect().contains(cursorRect(cursor)))
			return;
		QTextBlock block = cursor.block();
		int line = block.firstLineNumber();
		if (QTextLayout* layout = block.layout()) {
			QTextLine inBlock = layout->lineForTextPosition(cursor.positionInBlock());
			if (inBlock.isValid())
				line += inBlock.lineNumber();
		}
		bar->setValue(line);
	}

protected:
	void contextMenuEvent(QContextMenuEvent* event) override
	{
		if (fOwner == nullptr || fOwner->fCopyLabel.empty() || !isReadOnly()) {
			QPlainTextEdit::contextMenuEvent(event);
			return;
		}
		// The program's own labels; the object names are Qt's, so the items are found the
		// same way as in Qt's own menu.
		QMenu* menu = new QMenu(this);
		menu->setAttribute(Qt::WA_DeleteOnClose);
		QAction* copyItem = menu->addAction(QString::fromUtf8(fOwner->fCopyLabel.c_str()), this,
			&QPlainTextEdit::copy);
		copyItem->setObjectName(QStringLiteral("edit-copy"));
		copyItem->setEnabled(textCursor().hasSelection());
		QAction* all = menu->addAction(QString::fromUtf8(fOwner->fSelectAllLabel.c_str()), this,
			&QPlainTextEdit::selectAll);
		all->setObjectName(QStringLiteral("select-all"));
		all->setEnabled(!document()->isEmpty());
		menu->popup(event->globalPos());
	}

	// A copy is the plain text of the selection; a rich-text copy of a long log costs a second
	// for every few megabytes.
	QMimeData* createMimeDataFromSelection() const override
	{
		QMimeData* data = new QMimeData;
		data->setText(textCursor().selection().toPlainText());
		return data;
	}

private:
	BTextView* fOwner = nullptr;
	bool fPushing = false;
	QTimer fTimer;
};

} // namespace BPrivate


using BPrivate::TextViewWidget;


namespace {

// The length of the longest prefix of text that does not end inside a UTF-8 sequence.
size_t
CompleteLength(const std::string& text)
{
	size_t length = text.size();
	size_t start = length;
	while (start > 0 && length - start < 4 && ((unsigned char)text[start - 1] & 0xC0) == 0x80)
		start--;
	if (start == 0)
		return length;
	unsigned char lead = (unsigned char)text[start - 1];
	size_t need = 1;
	if ((lead & 0xE0) == 0xC0)
		need = 2;
	else if ((lead & 0xF0) == 0xE0)
		need = 3;
	else if ((lead & 0xF8) == 0xF0)
		need = 4;
	return (length - (start - 1) < need) ? start - 1 : length;
}


// What the widget shows of the buffer's bytes: control characters other than the line feed and
// the tab have no glyph (a font draws them as boxes) and are left out, the carriage return
// among them. The same bytes always give the same text, so offsets map alike in every chunk.
QString
Shown(const char* bytes, size_t length)
{
	QString text = QString::fromUtf8(bytes, (qsizetype)length);
	text.removeIf([](QChar c) {
		return c.category() == QChar::Other_Control && c != QLatin1Char('\n')
			&& c != QLatin1Char('\t');
	});
	return text;
}

} // namespace


QWidget*
BTextView::_MakeWidget()
{
	BPrivate::EnsureQtApplication();
	return new TextViewWidget;
}


void
BTextView::_MirrorSettings()
{
	TextViewWidget* widget = static_cast<TextViewWidget*>(Widget());
	if (widget == nullptr)
		return;
	widget->SetOwner(this);
	widget->setReadOnly(!fEditable);
	// An undo history would keep every piece of text ever appended to a read-only view.
	widget->setUndoRedoEnabled(fEditable);
	Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
	if (fSelectable)
		flags |= Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
	if (fEditable)
		flags |= Qt::TextEditable;
	widget->setTextInteractionFlags(flags);
	widget->document()->setDocumentMargin(std::max(0.0f, fTextRect.left));
}


void
BTextView::_ScheduleFlush()
{
	TextViewWidget* widget = static_cast<TextViewWidget*>(Widget());
	if (widget == nullptr)
		return;
	if (BPrivate::IsGuiThread()) {
		widget->Schedule();
		return;
	}
	// A thread that holds the window's lock may change the text; the timer is the GUI
	// thread's to start. The widget is deleted only on the GUI thread, so it is alive when the
	// queued call runs, or the call is dropped with it.
	QMetaObject::invokeMethod(
		widget, [widget] { widget->Schedule(); }, Qt::QueuedConnection);
}


void
BTextView::_Flush()
{
	TextViewWidget* widget = static_cast<TextViewWidget*>(Widget());
	if (widget == nullptr)
		return;
	// The buffer may be changed by a thread that holds the window's lock; read it under that
	// lock too.
	BWindow* window = Window();
	if (window != nullptr && !window->Lock())
		return;
	widget->CancelSchedule();
	_FlushLocked(widget);
	if (window != nullptr)
		window->Unlock();
}


size_t
BTextView::_ShownLength(const char* bytes, size_t length)
{
	return (size_t)Shown(bytes, length).size();
}


void
BTextView::_FlushLocked(BPrivate::TextViewWidget* widget)
{
	size_t complete = CompleteLength(fText);
	if (fFrontDropPending > 0 && !fResetPending)
		widget->DropFront(fFrontDropPending);
	fFrontDropPending = 0;
	if (fResetPending) {
		widget->SetAll(Shown(fText.data(), complete));
		fShownLength = complete;
		fResetPending = false;
	} else if (complete > fShownLength) {
		widget->Append(Shown(fText.data() + fShownLength, complete - fShownLength));
		fShownLength = complete;
	}
	if (fScrollRequest >= 0) {
		int32 offset = fScrollRequest;
		fScrollRequest = -1;
		if ((size_t)offset >= fShownLength)
			widget->ScrollTo(-1);
		else
			widget->ScrollTo((int)Shown(fText.data(), (size_t)offset).size());
	}
}
