// A menu item is a QAction; an item that holds a submenu stands in its menu by the submenu's own
// menu action.

#include <MenuItem.h>

#include <InterfaceDefs.h>
#include <Menu.h>

#include "QtApplication.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <cctype>

namespace {

QString
ActionText(const char* label)
{
	return QString::fromUtf8(label).replace(QLatin1Char('&'), QLatin1String("&&"));
}


QKeySequence
ShortcutSequence(char shortcut, uint32 modifiers)
{
	if (shortcut == 0)
		return QKeySequence();
	Qt::KeyboardModifiers keys = Qt::ControlModifier;
	if (modifiers & B_SHIFT_KEY)
		keys |= Qt::ShiftModifier;
	if (modifiers & B_OPTION_KEY)
		keys |= Qt::AltModifier;
	if (modifiers & B_CONTROL_KEY)
		keys |= Qt::MetaModifier;
	// Qt's key codes of printable ASCII characters are the characters themselves, letters in
	// upper case.
	int key = std::toupper((unsigned char)shortcut);
	return QKeySequence(QKeyCombination(keys, Qt::Key(key)));
}

} // namespace


void
BMenuItem::_MakeAction(bool separator)
{
	BPrivate::EnsureQtApplication();
	fAction = new QAction;
	if (separator) {
		fAction->setSeparator(true);
		return;
	}
	QObject::connect(fAction, &QAction::triggered, fAction, [this]() {
		// Qt flips a checkable action's state on every trigger; the mark is the item's to set.
		fAction->setChecked(fMarked);
		_Triggered();
	});
}


QAction*
BMenuItem::_Action() const
{
	if (fSubmenu != NULL)
		return fSubmenu->fMenu != NULL ? fSubmenu->fMenu->menuAction() : NULL;
	return fAction;
}


void
BMenuItem::_MirrorAction()
{
	if (fSubmenu != NULL && fSubmenu->fMenu != NULL) {
		fSubmenu->fMenu->setTitle(ActionText(fLabel.String()));
		fSubmenu->fMenu->menuAction()->setEnabled(fEnabled);
		return;
	}
	if (fAction == NULL || fAction->isSeparator())
		return;
	fAction->setText(ActionText(fLabel.String()));
	fAction->setEnabled(fEnabled);
	fAction->setCheckable(fMarked);
	fAction->setChecked(fMarked);
	fAction->setShortcut(ShortcutSequence(fShortcut, fModifiers));
}


void
BMenuItem::_DestroyAction()
{
	delete fAction;
	fAction = NULL;
}
