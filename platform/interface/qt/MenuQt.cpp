// A menu's items are Qt actions in the menu's widget: a QMenu for a pop-up menu, the QMenuBar of
// a menu bar. Items keep their order in the widget as in the menu.

#include <Menu.h>

#include <MenuItem.h>

#include "MenuItemAccess.h"
#include "QtApplication.h"

#include <QMenu>

QMenu*
BMenu::_MakeMenu(const char* title)
{
	BPrivate::EnsureQtApplication();
	QMenu* menu = new QMenu;
	menu->setTitle(QString::fromUtf8(title != NULL ? title : "")
					   .replace(QLatin1Char('&'), QLatin1String("&&")));
	return menu;
}


void
BMenu::_MirrorInsert(BMenuItem* item, int32 index)
{
	QWidget* container = fMenu != NULL ? static_cast<QWidget*>(fMenu) : Widget();
	QAction* action = BPrivate::MenuItemAccess::Action(item);
	if (container == NULL || action == NULL)
		return;
	BMenuItem* next = ItemAt(index + 1);
	container->insertAction(next != NULL ? BPrivate::MenuItemAccess::Action(next) : nullptr,
		action);
}


void
BMenu::_MirrorRemove(BMenuItem* item)
{
	QWidget* container = fMenu != NULL ? static_cast<QWidget*>(fMenu) : Widget();
	QAction* action = BPrivate::MenuItemAccess::Action(item);
	if (container != NULL && action != NULL)
		container->removeAction(action);
}


void
BMenu::_DestroyMenu()
{
	delete fMenu;
	fMenu = NULL;
}
