// A program with one window, for the loop tests: it shows the window, prints the Qt platform that
// was chosen, and quits through B_QUIT_REQUESTED. A timer ends it with status 3 if the quit does
// not arrive, so a broken quit path fails the test instead of hanging it.

#include <AppDefs.h>
#include <Application.h>
#include <Window.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

namespace {

class ProbeApplication : public BApplication {
public:
	ProbeApplication() : BApplication("application/x-vnd.kelpvane-interface-probe") {}

	void ReadyToRun() override
	{
		BWindow* window = new BWindow(BRect(100, 100, 300, 200), "probe", B_TITLED_WINDOW, 0);
		window->Show();
		printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
		fflush(stdout);
		QTimer::singleShot(10000, [] { QCoreApplication::exit(3); });
		PostMessage(B_QUIT_REQUESTED);
	}
};

} // namespace


int
main()
{
	ProbeApplication application;
	application.Run();
	return 0;
}
