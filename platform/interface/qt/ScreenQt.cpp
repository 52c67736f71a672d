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
