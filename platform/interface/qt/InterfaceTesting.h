#pragma once

// For tests (and the lists' own drags): the Qt objects behind the kit's objects, so that a test
// can click and type at them with Qt's test functions, and a way to push a text view's gathered
// changes to its widget without waiting for the event loop.

#include <ListView.h>
#include <Menu.h>
#include <MenuItem.h>
#include <TextView.h>
#include <View.h>
#include <Window.h>

#include "MenuItemAccess.h"
#include "ViewWidgetAccess.h"

#include <QMenu>
#include <QMimeData>
#include <QWidget>

namespace BPrivate {

class InterfaceTesting {
public:
	static QWidget* WidgetOf(const BView* view) { return ViewWidgetAccess::Widget(view); }
	static QWidget* WidgetOf(const BWindow* window);
	static QAction* ActionOf(const BMenuItem* item) { return MenuItemAccess::Action(item); }
	static QMenu* MenuOf(const BMenu* menu) { return menu != NULL ? menu->fMenu : NULL; }
	static void Flush(BTextView* view) { view->_Flush(); }
	// The data a drag of the list's entry at index carries (the caller owns it), or NULL
	// when the list drags nothing from there.
	static QMimeData* DragDataOf(const BListView* list, int32 index);
};

} // namespace BPrivate
