#include <MenuBar.h>

#include "QtApplication.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

QWidget*
BMenuBar::_MakeWidget()
{
	BPrivate::EnsureQtApplication();
	QMenuBar* bar = new QMenuBar;
	// The bar stays inside the window, also on desktops with a global menu.
	bar->setNativeMenuBar(false);
	// Tight item padding keeps the bar at the classic 20 pixels where its font allows (the
	// Japanese glyphs of the default font are 17 pixels high); a larger font makes it higher.
	bar->setStyleSheet(
		QStringLiteral("QMenuBar::item { padding: 1px 8px; border: none; background: transparent; }"
					   "QMenuBar::item:selected { background: palette(highlight);"
					   " color: palette(highlighted-text); }"));
	return bar;
}


float
BMenuBar::_FittedHeight() const
{
	QMenuBar* bar = static_cast<QMenuBar*>(Widget());
	int pixels = bar != NULL ? bar->sizeHint().height() : 0;
	return (float)std::max(20, pixels) - 1;
}


void
BMenuBar::StartMenuBar(int32 menuIndex, bool, bool, BRect*)
{
	QMenuBar* bar = static_cast<QMenuBar*>(Widget());
	if (bar == NULL || menuIndex < 0 || menuIndex >= bar->actions().size())
		return;
	QAction* action = bar->actions().at(menuIndex);
	if (action->menu() == NULL)
		return;
	// The window gets the focus first, as for a click, so the menu takes the keys.
	bar->activateWindow();
	bar->setActiveAction(action);
}
