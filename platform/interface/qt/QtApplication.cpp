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
// The platform list was chosen here and ends in "offscreen", the fallback for a display that
// cannot be reached.
bool sFallbackChosen = false;

// Qt warns on every start where XDG_RUNTIME_DIR is unset (cron, sudo, CI, a command-line
// transfer over SSH) and falls back to a directory of its own, which is all this program needs.
// When the display named by DISPLAY cannot be reached (a stale DISPLAY over SSH), Qt says so in
// two lines before it takes the offscreen fallback chosen here; the program itself tells the
// user what that means where it matters (a window was asked for). These lines would be the
// first a script sees on standard error, so they are dropped; every other message goes where it
// went before.
bool
IsExpectedNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
	if (type == QtWarningMsg
		&& message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
		return true;
	}
	if (!sFallbackChosen || context.category == NULL)
		return false;
	const QLatin1String category(context.category);
	return (category == QLatin1String("qt.qpa.xcb")
			   && message.startsWith(QLatin1String("could not connect to display")))
		|| (category == QLatin1String("qt.qpa.plugin")
			&& message.startsWith(QLatin1String("Could not load the Qt platform plugin")));
}

void
FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
	if (IsExpectedNoise(type, context, message))
		return;
	if (sPreviousMessageHandler != NULL)
		sPreviousMessageHandler(type, context, message);
	else
		fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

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
		sFallbackChosen = hasDisplay || hasWayland;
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

} // namespace BPrivate
