#include <MenuBar.h>

#include "QtApplication.h"

#include <QMenuBar>

#include <algorithm>

QWidget*
BMenuBar::_MakeWidget()
{
	BPrivate::EnsureQtApplication();
	QMenuBar* bar = new QMenuBar;
	// The bar stays inside the window, also on desktops with a global menu.
	bar->setNativeMenuBar(false);
	return bar;
}


float
BMenuBar::_FittedHeight() const
{
	QMenuBar* bar = static_cast<QMenuBar*>(Widget());
	int pixels = bar != NULL ? bar->sizeHint().height() : 0;
	return (float)std::max(20, pixels) - 1;
}
