#include <Screen.h>

#include "QtApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <cstring>

BScreen::BScreen()
	:
	fValid(false)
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

BRect
ScreenRect(bool available)
{
	if (BPrivate::EnsureQtApplication() == NULL)
		return BRect(0, 0, -1, -1);
	QScreen* screen = QGuiApplication::primaryScreen();
	if (screen == NULL)
		return BRect(0, 0, -1, -1);
	QRect rect = available ? screen->availableGeometry() : screen->geometry();
	return BRect(rect.left(), rect.top(), rect.left() + rect.width() - 1,
		rect.top() + rect.height() - 1);
}

}	// namespace


BRect
BScreen::Frame() const
{
	return ScreenRect(false);
}


BRect
BScreen::WorkArea() const
{
	return ScreenRect(true);
}
