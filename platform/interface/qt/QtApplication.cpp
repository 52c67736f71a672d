#include "QtApplication.h"

#include <QApplication>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <errno.h>

namespace BPrivate {

QApplication*
EnsureQtApplication()
{
	if (QApplication* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
		return existing;

	// Qt keeps references to argc and argv for the life of the application.
	static int argc = 1;
	static char name[64];
	static char platformOption[] = "-platform";
	static char platform[64];
	static char* argv[4] = {name, NULL, NULL, NULL};
	snprintf(name, sizeof(name), "%s",
		program_invocation_short_name != NULL ? program_invocation_short_name : "kelpvane");

	const char* chosen = getenv("QT_QPA_PLATFORM");
	if (chosen == NULL || chosen[0] == '\0') {
		const char* display = getenv("DISPLAY");
		const char* wayland = getenv("WAYLAND_DISPLAY");
		bool hasDisplay = (display != NULL && display[0] != '\0');
		bool hasWayland = (wayland != NULL && wayland[0] != '\0');
		if (!hasDisplay && !hasWayland)
			snprintf(platform, sizeof(platform), "offscreen");
		else if (hasWayland)
			snprintf(platform, sizeof(platform), "wayland;xcb;offscreen");
		else
			snprintf(platform, sizeof(platform), "xcb;offscreen");
		// A command-line option, so that programs this one starts see the environment unchanged.
		argv[1] = platformOption;
		argv[2] = platform;
		argc = 3;
	}

	QApplication* application = new QApplication(argc, argv);
	// Windows end through their own quit path; closing the last one must not stop the loop.
	application->setQuitOnLastWindowClosed(false);
	return application;
}


bool
IsGuiThread()
{
	QCoreApplication* application = QCoreApplication::instance();
	return application != NULL && QThread::currentThread() == application->thread();
}


QRect
PixelRect(const BRect& rect)
{
	int left = (int)std::lround(rect.left);
	int top = (int)std::lround(rect.top);
	int right = (int)std::lround(rect.right);
	int bottom = (int)std::lround(rect.bottom);
	return QRect(left, top, std::max(0, right - left + 1), std::max(0, bottom - top + 1));
}

}	// namespace BPrivate
