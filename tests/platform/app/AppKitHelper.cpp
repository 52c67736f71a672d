// A small program for the Application Kit tests: prints the hooks it sees, with the arguments
// ArgvReceived got and the path GetAppInfo names, then quits.

#include <AppDefs.h>
#include <Application.h>
#include <Path.h>
#include <Roster.h>

#include <cstdio>
#include <cstring>

namespace {

class HelperApp : public BApplication {
public:
	HelperApp() : BApplication("application/x-vnd.kelpvane-test-helper") {}

	void ArgvReceived(int32 argc, char** argv) override
	{
		printf("argv %d", static_cast<int>(argc));
		bool quit = false;
		for (int32 i = 0; i < argc; i++) {
			printf(" [%s]", argv[i]);
			if (strcmp(argv[i], "--quit-in-argv") == 0)
				quit = true;
		}
		printf("\n");
		if (quit)
			PostMessage(B_QUIT_REQUESTED, this, NULL);
		fQuitPosted = quit;
	}

	void ReadyToRun() override
	{
		printf("ready\n");
		app_info info;
		if (GetAppInfo(&info) == B_OK) {
			BPath path(&info.ref);
			printf("path %s\n", path.Path() != NULL ? path.Path() : "(none)");
		} else {
			printf("path (no app_info)\n");
		}
		if (!fQuitPosted)
			PostMessage(B_QUIT_REQUESTED, this, NULL);
	}

private:
	bool fQuitPosted = false;
};

} // namespace

int
main()
{
	HelperApp app;
	if (app.Run() < 0)
		return 1;
	printf("done\n");
	return 0;
}
