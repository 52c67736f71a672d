#include <Screen.h>

#include "QtApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QList>
#include <QRect>
#include <QScreen>

#include <cstdlib>
#include <cstring>

BScreen::BScreen()
	:
	fValid(false),
	fIndex(0)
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
screens_in_order()
{
	QList<QScreen*> screens = QGuiApplication::screens();
	QScreen* primary = QGuiApplication::primaryScreen();
	if (primary != NULL && screens.removeOne(primary))
		screens.prepend(primary);
	return screens;
}

} // namespace

BRect
BScreen::Frame() const
{
	if (BPrivate::EnsureQtApplication() == NULL)
		return BRect(0, 0, -1, -1);
	QList<QScreen*> screens = screens_in_order();
	if (fIndex >= screens.size())
		return BRect(0, 0, -1, -1);
	QRect geometry = screens.at(fIndex)->geometry();
	return BRect(geometry.left(), geometry.top(), geometry.right(), geometry.bottom());
}

status_t
BScreen::SetToNext()
{
	if (BPrivate::EnsureQtApplication() == NULL || fIndex + 1 >= screens_in_order().size())
		return B_ERROR;
	fIndex++;
	return B_OK;
}
