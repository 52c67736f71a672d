/*
 * Describes the screens by asking Qt afresh for each rectangle; only a validity flag and an index
 * are kept. The index counts through a list with the primary screen first, and one outside that
 * list gives an empty rectangle. SetToNext() moves the index on, after which Frame() and
 * WorkArea() answer for that screen.
 */
#include <Screen.h>

#include "QtApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QList>
#include <QRect>
#include <QScreen>

#include <cstdlib>
#include <cstring>

BScreen::BScreen() : fValid(false), fIndex(0)
{
	QApplication* application = BPrivate::EnsureQtApplication();
	if (application == NULL)
		return;
	const char* chosen = getenv("QT_QPA_PLATFORM");
	const bool chosenByUser = chosen != NULL && chosen[0] != '\0';
	if (QGuiApplication::platformName() == QLatin1String("offscreen") && !chosenByUser)
		return;
	fValid = QGuiApplication::primaryScreen() != NULL;
}


namespace {

// The screens, the primary one first.
QList<QScreen*>
ScreensInOrder()
{
	QList<QScreen*> screens = QGuiApplication::screens();
	QScreen* primary = QGuiApplication::primaryScreen();
	if (primary != NULL && screens.removeOne(primary))
		screens.prepend(primary);
	return screens;
}


BRect
ScreenRect(int32 index, bool available)
{
	if (BPrivate::EnsureQtApplication() == NULL)
		return BRect(0, 0, -1, -1);
	QList<QScreen*> screens = ScreensInOrder();
	if (index < 0 || index >= screens.size())
		return BRect(0, 0, -1, -1);
	QScreen* screen = screens.at(index);
	QRect rect = available ? screen->availableGeometry() : screen->geometry();
	// BRect edges are inclusive: left 0 and width 1920 give right 1919.
	return BRect(rect.left(), rect.top(), rect.left() + rect.width() - 1,
		rect.top() + rect.height() - 1);
}

} // namespace


BRect
BScreen::Frame() const
{
	return ScreenRect(fIndex, false);
}


BRect
BScreen::WorkArea() const
{
	return ScreenRect(fIndex, true);
}


status_t
BScreen::SetToNext()
{
	if (BPrivate::EnsureQtApplication() == NULL || fIndex + 1 >= ScreensInOrder().size())
		return B_ERROR;
	fIndex++;
	return B_OK;
}
