#pragma once

// BMenu: an ordered list of BMenuItems, shown as a pop-up Qt menu. A menu hangs in a menu bar (or
// in another menu) through a BMenuItem that holds it as its submenu. A menu owns its items:
// deleting it deletes them, and with them their messages and submenus.

#include <List.h>
#include <View.h>

class BMenuItem;
class BWindow;
class QMenu;
namespace BPrivate {
class InterfaceTesting;
}

enum menu_layout { B_ITEMS_IN_ROW = 0, B_ITEMS_IN_COLUMN = 1, B_ITEMS_IN_MATRIX = 2 };

class BMenu : public BView {
public:
	BMenu(const char* title, menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BMenu();

	// false for a NULL item, an item already in a menu, or an index beyond CountItems(); the
	// caller then still owns the item.
	bool AddItem(BMenuItem* item);
	bool AddItem(BMenuItem* item, int32 index);
	// Adds an item that holds submenu. false for a NULL submenu or one already in a menu.
	bool AddItem(BMenu* submenu);
	bool AddItem(BMenu* submenu, int32 index);
	bool AddSeparatorItem();

	// The removed item, which the caller then owns; NULL when index is out of range.
	BMenuItem* RemoveItem(int32 index);
	bool RemoveItem(BMenuItem* item);

	// NULL when index is out of range.
	BMenuItem* ItemAt(int32 index) const;
	BMenu* SubmenuAt(int32 index) const;
	int32 CountItems() const { return fItems.CountItems(); }
	// -1 when the item is not in this menu.
	int32 IndexOf(BMenuItem* item) const;
	// The first item with this label, or with this message code; NULL when there is none.
	// Submenus are searched too.
	BMenuItem* FindItem(const char* label) const;
	BMenuItem* FindItem(uint32 command) const;

	// Points every item now in the menu at target (NULL: back to the window). Returns the first
	// error of an item's SetTarget, B_OK otherwise.
	virtual status_t SetTargetForItems(BHandler* target);

	menu_layout Layout() const { return fLayout; }
	// The item that holds this menu, and the menu that item is in; NULL for a top menu.
	BMenuItem* Superitem() const { return fSuperitem; }
	BMenu* Supermenu() const;

protected:
	// For BMenuBar, whose widget shows the items itself.
	BMenu(BRect frame, const char* title, uint32 resizingMode, uint32 flags, menu_layout layout,
		QWidget* widget);

private:
	friend class BMenuItem;
	friend class BPrivate::InterfaceTesting;

	// The window of the menu bar the menu hangs in, or NULL.
	BWindow* _OwningWindow() const;
	static QMenu* _MakeMenu(const char* title);
	void _MirrorInsert(BMenuItem* item, int32 index);
	void _MirrorRemove(BMenuItem* item);
	void _DestroyMenu();

	BList fItems;
	menu_layout fLayout;
	BMenuItem* fSuperitem;
	// The pop-up that shows the items; NULL for a menu bar.
	QMenu* fMenu;
};
