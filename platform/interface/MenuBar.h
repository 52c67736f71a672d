#pragma once

// BMenuBar: a menu whose items (usually submenus) stand in a row along the top of a window. With
// resize-to-fit on, attaching the bar to a window sizes it to the width of its parent and to the
// height the bar needs for its font (19, that is 20 pixels, with the default font; never less),
// keeping its left-top corner.

#include <Menu.h>

class BMenuBar : public BMenu {
public:
	BMenuBar(BRect frame, const char* title,
		uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
		menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
	virtual ~BMenuBar();

	virtual void AttachedToWindow();

	bool ResizeToFit() const { return fResizeToFit; }

	// Opens the menu of the item at menuIndex, as a click on it would, for keyboard use (F10
	// and the like). sticky and showMenu are accepted; the menu is always shown and stays open
	// until an item is chosen or it is closed. specialRect is not used. An index out of range,
	// or an item without a submenu, does nothing.
	void StartMenuBar(int32 menuIndex, bool sticky = true, bool showMenu = false,
		BRect* specialRect = NULL);

private:
	static QWidget* _MakeWidget();
	// The bar's height in the classic convention (pixels - 1).
	float _FittedHeight() const;

	bool fResizeToFit;
};
