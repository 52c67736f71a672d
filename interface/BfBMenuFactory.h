#pragma once

// BfBMenuFactory: builds menus from constant tables of _BfBMenuElements. A table is read from its
// first element to the first element of type 4 (the end marker), which every table must have:
// the walk has no other bound. Per element type:
//   0  an item: a BMenuItem with a new message of code `what`, the shortcut (when non-zero, with
//      its modifiers), marked when `marked` is non-zero, disabled when `enabled` is zero;
//   1  a separator;
//   2  a submenu, which the record cannot describe: the line "submenu: <label>" is printed on
//      standard output and nothing is added;
//   4  the end of the table;
//   any other value is skipped.
// The menu's name and the items' labels are the program's texts: each is shown as the
// application's catalog translates it (B_TRANSLATE), so a table marks them with
// B_TRANSLATE_MARK. The factory has no state; it keeps no pointer into a table after the call.
//
// Like every change of a menu, the calls belong on the window's thread (or under its lock), or
// before the window is shown.

#include <SupportDefs.h>

class BLooper;
class BMenu;
class BMenuBar;

struct _BfBMenuElements {
	int32 type;
	const char* label;
	uint32 what;
	uint8 marked;
	uint8 enabled;
	char shortcut;
	uint32 modifiers;
};

class BfBMenuFactory {
public:
	BfBMenuFactory() = delete;

	// A new menu titled name holding the table's items; an empty menu for a NULL table. NULL
	// when the menu object cannot be made. An item that cannot be made is left out.
	static BMenu* CreateBMenu(const char* name, const _BfBMenuElements* elements);

	// Builds the menu with CreateBMenu, points its items at target unless target is NULL, and
	// appends it to menuBar. false when the menu could not be made (nothing is added then), and
	// for a NULL menuBar (the menu is deleted).
	static bool AddToBMenuBar(BMenuBar* menuBar, const char* label,
		const _BfBMenuElements* elements, BLooper* target);

	// Appends menu to menuBar; false (and nothing touched) when either is NULL.
	static bool AddBMenuToBMenuBar(BMenuBar* menuBar, BMenu* menu);
};
