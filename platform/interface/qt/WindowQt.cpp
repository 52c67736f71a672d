// The Qt side of BWindow: a top-level widget whose content area mirrors the window's frame and
// holds the top view's widget, and that reports the user's resizes, moves and close requests
// back to the window.
//
// This file also installs the Qt event loop as the application's loop. The installation is a
// static initializer here, beside BWindow's constructor, so that every program that makes a
// window links it and runs its application on Qt.

#include <Window.h>

#include <AppDefs.h>
#include <EventLoop.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <View.h>

#include "QtApplication.h"
#include "InterfaceTesting.h"
#include "QtEventLoop.h"
#include "ViewWidgetAccess.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QShortcut>
#include <QWidget>

#include <memory>

namespace {

struct InstallQtEventLoop {
	InstallQtEventLoop() { BPrivate::SetEventLoopFactory(&BPrivate::MakeQtEventLoop); }
} sInstallQtEventLoop;

} // namespace


namespace BPrivate {

class WindowWidget : public QWidget {
public:
	explicit WindowWidget(BWindow* owner) : fOwner(owner) {}

	void Disown() { fOwner = nullptr; }
	// Set while the window pushes its own geometry, whose echo is not news.
	bool pushing = false;

protected:
	void resizeEvent(QResizeEvent* event) override
	{
		QWidget::resizeEvent(event);
		if (BView* top = fOwner != nullptr ? fOwner->fTopView : nullptr) {
			if (QWidget* topWidget = ViewWidgetAccess::Widget(top))
				topWidget->setGeometry(0, 0, width(), height());
		}
		_Report();
	}

	void moveEvent(QMoveEvent* event) override
	{
		QWidget::moveEvent(event);
		_Report();
	}

	void closeEvent(QCloseEvent* event) override
	{
		// The window decides, through its quit path, whether and when it goes away.
		event->ignore();
		if (fOwner != nullptr)
			fOwner->_CloseRequested();
	}

private:
	void _Report()
	{
		if (fOwner == nullptr || pushing)
			return;
		QRect area = geometry();
		fOwner->_ScreenGeometryChanged(
			BRect(area.x(), area.y(), area.x() + area.width() - 1, area.y() + area.height() - 1));
	}

	BWindow* fOwner;
};


// Menu shortcuts come before the keys of the focused view, as the command key's shortcuts do on
// the original platform: a view inside a window does not get to claim a Ctrl combination as its
// own shortcut (an editable text would claim Ctrl+V for pasting). The key still reaches the view
// as an ordinary key press when no menu item has that shortcut.
//
// One exception: the copy keys (Ctrl+C, Ctrl+Insert) belong to a focused text that holds a
// selection, as everywhere on the desktop; without a selection they go to the menu as before.
// So selected text is copied, and a menu item on C stays reachable by its key.
class MenuKeyPrecedence : public QObject {
public:
	using QObject::QObject;

protected:
	bool eventFilter(QObject* object, QEvent* event) override
	{
		if (event->type() != QEvent::ShortcutOverride)
			return false;
		QKeyEvent* key = static_cast<QKeyEvent*>(event);
		if ((key->modifiers() & Qt::ControlModifier) == 0)
			return false;
		QWidget* widget = qobject_cast<QWidget*>(object);
		if (widget == nullptr || dynamic_cast<WindowWidget*>(widget->window()) == nullptr)
			return false;
		if (key->matches(QKeySequence::Copy) && _HasSelection(widget)) {
			// Accepted, the key goes to the text as a key press and no shortcut sees it (a
			// read-only text would not claim it itself).
			event->accept();
			return true;
		}
		event->ignore();
		return true;
	}

private:
	static bool _HasSelection(QWidget* widget)
	{
		if (QPlainTextEdit* text = qobject_cast<QPlainTextEdit*>(widget))
			return text->textCursor().hasSelection();
		return false;
	}
};


void
InstallMenuKeyPrecedence()
{
	static bool installed = false;
	if (installed)
		return;
	installed = true;
	QCoreApplication::instance()->installEventFilter(
		new MenuKeyPrecedence(QCoreApplication::instance()));
}

} // namespace BPrivate


BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace) :
	BLooper(title, BPrivate::bind_to_application),
	fFrame(frame),
	fTitle(title),
	fType(type),
	fFlags(flags),
	fWorkspaces(workspace),
	fShowLevel(1),
	fMinWidth(0),
	fMaxWidth(1e6f),
	fMinHeight(0),
	fMaxHeight(1e6f),
	fTopView(NULL),
	fWidget(NULL)
{
	_MakeWidget();
	fTopView = new BView(Bounds(), NULL, B_FOLLOW_ALL_SIDES, 0);
	if (QWidget* topWidget = BPrivate::ViewWidgetAccess::Widget(fTopView))
		topWidget->setParent(fWidget);
	fTopView->_Attach(this);
	_MirrorGeometry();
	_MirrorTitle();
}


BWindow::~BWindow()
{
	if (fWidget != NULL)
		fWidget->Disown();
	fTopView->_Detach();
	delete fTopView;
	fTopView = NULL;
	_DestroyWidget();
}


void
BWindow::Quit()
{
	// Off the GUI thread the widget is left alone; it goes with the window, which the
	// application thread deletes.
	if (fWidget != NULL && BPrivate::IsGuiThread())
		fWidget->hide();
	// The looper ends and deletes the window.
	BLooper::Quit();
}


bool
BWindow::IsActive() const
{
	return fWidget != NULL && fWidget->isActiveWindow();
}


void
BWindow::Activate(bool active)
{
	if (fWidget == NULL || !active || IsHidden())
		return;
	fWidget->raise();
	fWidget->activateWindow();
}


void
BWindow::_MakeWidget()
{
	BPrivate::EnsureQtApplication();
	BPrivate::InstallMenuKeyPrecedence();
	fWidget = new BPrivate::WindowWidget(this);
	Qt::WindowFlags hints = Qt::Window;
	if (fType == B_BORDERED_WINDOW) {
		hints |= Qt::FramelessWindowHint;
	} else if ((fFlags & (B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE)) != 0) {
		hints |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
		if ((fFlags & B_NOT_CLOSABLE) == 0)
			hints |= Qt::WindowCloseButtonHint;
		if ((fFlags & B_NOT_ZOOMABLE) == 0)
			hints |= Qt::WindowMaximizeButtonHint;
		if ((fFlags & B_NOT_MINIMIZABLE) == 0)
			hints |= Qt::WindowMinimizeButtonHint;
	}
	if (fType == B_FLOATING_WINDOW)
		hints |= Qt::Tool;
	fWidget->setWindowFlags(hints);
	if (fType == B_MODAL_WINDOW)
		fWidget->setWindowModality(Qt::ApplicationModal);
	_MirrorLimits();
}


void
BWindow::_MirrorGeometry()
{
	if (fWidget == NULL)
		return;
	fWidget->pushing = true;
	fWidget->setGeometry(BPrivate::PixelRect(fFrame));
	fWidget->pushing = false;
	if (QWidget* topWidget = BPrivate::ViewWidgetAccess::Widget(fTopView))
		topWidget->setGeometry(0, 0, fWidget->width(), fWidget->height());
	_MirrorLimits();
}


void
BWindow::_MirrorLimits()
{
	if (fWidget == NULL)
		return;
	auto pixels = [](float size) { return (int)std::min<float>(size + 1, QWIDGETSIZE_MAX); };
	QSize minimum(pixels(fMinWidth), pixels(fMinHeight));
	QSize maximum(pixels(fMaxWidth), pixels(fMaxHeight));
	QRect current = BPrivate::PixelRect(fFrame);
	if ((fFlags & (B_NOT_RESIZABLE | B_NOT_H_RESIZABLE)) != 0) {
		minimum.setWidth(current.width());
		maximum.setWidth(current.width());
	}
	if ((fFlags & (B_NOT_RESIZABLE | B_NOT_V_RESIZABLE)) != 0) {
		minimum.setHeight(current.height());
		maximum.setHeight(current.height());
	}
	fWidget->pushing = true;
	fWidget->setMinimumSize(minimum);
	fWidget->setMaximumSize(maximum);
	fWidget->pushing = false;
}


void
BWindow::_MirrorTitle()
{
	if (fWidget != NULL)
		fWidget->setWindowTitle(QString::fromUtf8(fTitle.String()));
}


void
BWindow::_MirrorVisibility()
{
	if (fWidget == NULL)
		return;
	fWidget->pushing = true;
	fWidget->setVisible(!IsHidden());
	fWidget->pushing = false;
}


void
BWindow::_DestroyWidget()
{
	delete fWidget;
	fWidget = NULL;
}


QWidget*
BPrivate::InterfaceTesting::WidgetOf(const BWindow* window)
{
	return window != NULL ? window->fWidget : NULL;
}


// A window's own shortcuts are QShortcuts on its top-level widget, with the window as their
// context, so they act only while that window has the focus. Each shortcut holds its message;
// deleting the shortcut (replaced, removed, or with the window's widget) deletes the message.
// Activation posts a copy to the window's looper, so the message is handled like every other,
// in the window's dispatch.

#include <memory>

namespace {

QKeySequence
Sequence(uint32 key, uint32 modifiers)
{
	int code;
	if (key == B_ESCAPE)
		code = Qt::Key_Escape;
	else if (key >= B_F1_KEY && key <= B_F12_KEY)
		code = Qt::Key_F1 + (int)(key - B_F1_KEY);
	else if (key > 0x20 && key < 0x7f)
		code = QChar((char16_t)key).toUpper().unicode();
	else
		return QKeySequence();
	Qt::KeyboardModifiers keys;
	if (modifiers & B_COMMAND_KEY)
		keys |= Qt::ControlModifier;
	if (modifiers & B_SHIFT_KEY)
		keys |= Qt::ShiftModifier;
	if (modifiers & B_OPTION_KEY)
		keys |= Qt::AltModifier;
	if (modifiers & B_CONTROL_KEY)
		keys |= Qt::MetaModifier;
	return QKeySequence(QKeyCombination(keys, Qt::Key(code)));
}


QShortcut*
Find(QWidget* widget, const QKeySequence& sequence)
{
	if (widget == nullptr || sequence.isEmpty())
		return nullptr;
	for (QShortcut* shortcut : widget->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) {
		if (shortcut->key() == sequence)
			return shortcut;
	}
	return nullptr;
}

} // namespace


void
BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target)
{
	std::shared_ptr<BMessage> owned(message);
	QWidget* widget = fWidget;
	QKeySequence sequence = Sequence(key, modifiers);
	if (owned == nullptr || widget == nullptr || sequence.isEmpty())
		return;
	delete Find(widget, sequence);
	QShortcut* shortcut = new QShortcut(sequence, widget);
	shortcut->setContext(Qt::WindowShortcut);
	QObject::connect(shortcut, &QShortcut::activated, shortcut,
		[this, owned, target]() { PostMessage(owned.get(), target); });
}


void
BWindow::RemoveShortcut(uint32 key, uint32 modifiers)
{
	delete Find(fWidget, Sequence(key, modifiers));
}


bool
BWindow::HasShortcut(uint32 key, uint32 modifiers) const
{
	return Find(fWidget, Sequence(key, modifiers)) != nullptr;
}
