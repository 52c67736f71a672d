#include "QtApplication.h"

#include <QApplication>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <errno.h>

namespace {

QtMessageHandler sPreviousMessageHandler = NULL;
bool sMessageFilterInstalled = false;

// Qt warns on every start where XDG_RUNTIME_DIR is unset (cron, sudo, CI, a command-line
// transfer over SSH) and falls back to a directory of its own, which is all this program needs.
// The warning would be the first line a script sees on standard error, so it is dropped; every
// other message goes where it went before.
void
FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
	if (type == QtWarningMsg
		&& message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
		return;
	}
	if (sPreviousMessageHandler != NULL)
		sPreviousMessageHandler(type, context, message);
	else
		fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}	// namespace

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

	if (!sMessageFilterInstalled) {
		sPreviousMessageHandler = qInstallMessageHandler(FilterQtMessages);
		sMessageFilterInstalled = true;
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
