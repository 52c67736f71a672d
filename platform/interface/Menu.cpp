/*
 * Keeps a menu's items in order, along with the links that form the menu tree: an item's fMenu
 * names the menu holding it, its fSubmenu the menu it opens, and that menu's fSuperitem points
 * back. Adding and removing update array, link and Qt mirror together; searches follow the links
 * down, _OwningWindow() follows them up.
 */
#include <Menu.h>

#include <MenuItem.h>
#include <Message.h>
#include <SeparatorItem.h>

#include <cstring>
#include <new>

BMenu::BMenu(const char* title, menu_layout layout) :
	BView(BRect(0, 0, 0, 0), title, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW, NULL),
	fLayout(layout),
	fSuperitem(NULL),
	fMenu(_MakeMenu(title))
{
}


BMenu::BMenu(BRect frame, const char* title, uint32 resizingMode, uint32 flags, menu_layout layout,
	QWidget* widget) :
	BView(frame, title, resizingMode, flags, widget),
	fLayout(layout),
	fSuperitem(NULL),
	fMenu(NULL)
{
}


BMenu::~BMenu()
{
	// Each item leaves the array and the mirror and loses its fMenu link before it is deleted, so
	// its destructor finds no way back into this half-destroyed menu.
	while (fItems.CountItems() > 0) {
		BMenuItem* item = static_cast<BMenuItem*>(fItems.RemoveItem(fItems.CountItems() - 1));
		_MirrorRemove(item);
		item->fMenu = NULL;
		delete item;
	}
	// The item that holds this menu may outlive it, so its pointer is cleared rather than left
	// dangling.
	if (fSuperitem != NULL)
		fSuperitem->fSubmenu = NULL;
	_DestroyMenu();
}


bool
BMenu::AddItem(BMenuItem* item)
{
	return AddItem(item, CountItems());
}


bool
BMenu::AddItem(BMenuItem* item, int32 index)
{
	// An item with fMenu set already has an owner; taking it again would make two menus delete it.
	if (item == NULL || item->fMenu != NULL || index < 0 || index > CountItems())
		return false;
	if (!fItems.AddItem(item, index))
		return false;
	item->fMenu = this;
	_MirrorInsert(item, index);
	return true;
}


bool
BMenu::AddItem(BMenu* submenu)
{
	return AddItem(submenu, CountItems());
}


bool
BMenu::AddItem(BMenu* submenu, int32 index)
{
	if (submenu == NULL || submenu == this || submenu->fSuperitem != NULL)
		return false;
	BMenuItem* item = new (std::nothrow) BMenuItem(submenu);
	if (item == NULL)
		return false;
	if (!AddItem(item, index)) {
		// The caller keeps the submenu.
		item->fSubmenu = NULL;
		// Both links are cut before the delete, so the submenu survives the item and can be added
		// again.
		submenu->fSuperitem = NULL;
		delete item;
		return false;
	}
	return true;
}


bool
BMenu::AddSeparatorItem()
{
	BSeparatorItem* separator = new (std::nothrow) BSeparatorItem;
	if (separator == NULL)
		return false;
	if (!AddItem(separator)) {
		delete separator;
		return false;
	}
	return true;
}


BMenuItem*
BMenu::RemoveItem(int32 index)
{
	BMenuItem* item = ItemAt(index);
	if (item == NULL)
		return NULL;
	_MirrorRemove(item);
	fItems.RemoveItem(index);
	item->fMenu = NULL;
	return item;
}


bool
BMenu::RemoveItem(BMenuItem* item)
{
	int32 index = IndexOf(item);
	return index >= 0 && RemoveItem(index) != NULL;
}


BMenuItem*
BMenu::ItemAt(int32 index) const
{
	return static_cast<BMenuItem*>(fItems.ItemAt(index));
}


BMenu*
BMenu::SubmenuAt(int32 index) const
{
	BMenuItem* item = ItemAt(index);
	return item != NULL ? item->Submenu() : NULL;
}


int32
BMenu::IndexOf(BMenuItem* item) const
{
	return item != NULL ? fItems.IndexOf(item) : -1;
}


BMenuItem*
BMenu::FindItem(const char* label) const
{
	if (label == NULL)
		return NULL;
	for (int32 i = 0; i < CountItems(); i++) {
		BMenuItem* item = ItemAt(i);
		// An item with a submenu does not match by its own label; its submenu is searched in
		// place, before the items that follow.
		if (item->Submenu() == NULL && strcmp(item->Label(), label) == 0)
			return item;
		if (item->Submenu() != NULL) {
			if (BMenuItem* found = item->Submenu()->FindItem(label))
				return found;
		}
	}
	return NULL;
}


BMenuItem*
BMenu::FindItem(uint32 command) const
{
	for (int32 i = 0; i < CountItems(); i++) {
		BMenuItem* item = ItemAt(i);
		// Unlike the label search, this can return an item that has a submenu, if its own message
		// carries the code.
		if (item->Message() != NULL && item->Message()->what == command)
			return item;
		if (item->Submenu() != NULL) {
			if (BMenuItem* found = item->Submenu()->FindItem(command))
				return found;
		}
	}
	return NULL;
}


status_t
BMenu::SetTargetForItems(BHandler* target)
{
	status_t result = B_OK;
	for (int32 i = 0; i < CountItems(); i++) {
		status_t status = ItemAt(i)->SetTarget(target);
		// The first error is kept, but the loop goes on so that later items are still given the
		// target.
		if (status != B_OK && result == B_OK)
			result = status;
	}
	return result;
}


BMenu*
BMenu::Supermenu() const
{
	return fSuperitem != NULL ? fSuperitem->Menu() : NULL;
}


BWindow*
BMenu::_OwningWindow() const
{
	// The nearest menu on the way up that is attached to a window decides.
	for (const BMenu* menu = this; menu != NULL; menu = menu->Supermenu()) {
		if (menu->Window() != NULL)
			return menu->Window();
	}
	return NULL;
}
