/*
 * Turns constant tables into menus and hangs them in a menu bar. AddToBMenuBar builds through
 * CreateBMenu, sets the target and then appends, while AddBMenuToBMenuBar takes a menu that
 * already exists.
 */
#include "BfBMenuFactory.h"

#include <Catalog.h>
#include <Looper.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>

#include <cstdio>
#include <new>

namespace {

// A type of 3 falls to the default case: a table of types 0, 1, 3, 4 yields an item and a
// separator, then the walk stops.
enum { kElementItem = 0, kElementSeparator = 1, kElementSubmenu = 2, kElementEnd = 4 };

} // namespace


BMenu*
BfBMenuFactory::CreateBMenu(const char* name, const _BfBMenuElements* elements)
{
	BMenu* menu = new (std::nothrow) BMenu(B_TRANSLATE(name), B_ITEMS_IN_COLUMN);
	if (menu == NULL)
		return NULL;

	for (const _BfBMenuElements* element = elements; element != NULL; element++) {
		if (element->type == kElementEnd)
			break;
		switch (element->type) {
			case kElementItem: {
				BMessage* message = new (std::nothrow) BMessage(element->what);
				BMenuItem* item;
				if (element->shortcut != 0) {
					item = new (std::nothrow) BMenuItem(B_TRANSLATE(element->label), message,
						element->shortcut, element->modifiers);
				} else
					item = new (std::nothrow) BMenuItem(B_TRANSLATE(element->label), message, 0, 0);
				if (item == NULL) {
					// No item took the message over, so it is freed here; the break leaves only
					// the switch, and the walk goes on with the next element.
					delete message;
					break;
				}
				if (element->marked != 0)
					item->SetMarked(true);
				if (element->enabled == 0)
					item->SetEnabled(false);
				menu->AddItem(item);
				break;
			}
			case kElementSeparator:
				menu->AddSeparatorItem();
				break;
			case kElementSubmenu:
				printf("submenu: %s\n", element->label != NULL ? element->label : "");
				break;
			default:
				break;
		}
	}
	return menu;
}


bool
BfBMenuFactory::AddToBMenuBar(BMenuBar* menuBar, const char* label,
	const _BfBMenuElements* elements, BLooper* target)
{
	BMenu* menu = CreateBMenu(label, elements);
	if (menu == NULL)
		return false;
	if (menuBar == NULL) {
		// Nowhere to hang it: the menu would be lost.
		delete menu;
		return false;
	}
	// SetTargetForItems reaches only items already in the menu, so it has to come after the table
	// was walked.
	if (target != NULL)
		menu->SetTargetForItems(target);
	menuBar->AddItem(menu);
	return true;
}


bool
BfBMenuFactory::AddBMenuToBMenuBar(BMenuBar* menuBar, BMenu* menu)
{
	if (menuBar == NULL || menu == NULL)
		return false;
	menuBar->AddItem(menu);
	return true;
}
