#pragma once

// BMenuBar: a menu whose items (usually submenus) stand in a row along the top of a window. With
// resize-to-fit on, attaching the bar to a window sizes it to the width of its parent and to the
// height the bar needs for its font (19, that is 20 pixels, with the default font; never less),
// keeping its left-top corner.

#include <Menu.h>

class BMenuBar : public BMenu {
public:
	BMenuBar(BRect frame, const char* title, uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
		menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
	virtual ~BMenuBar();

	virtual void AttachedToWindow();

	bool ResizeToFit() const { return fResizeToFit; }

private:
	static QWidget* _MakeWidget();
	// The bar's height in the classic convention (pixels - 1).
	float _FittedHeight() const;

	bool fResizeToFit;
};
