#pragma once

// KVApplication: the program's application object.
//
// It reads the command line in ArgvReceived, prints the usage text on request, creates the one
// main window in ReadyToRun and shows it only when the program was started without arguments.
// When the arguments name a transfer (--put, --get) or a listing (--list), ReadyToRun hands it
// to a KVCommandLine, which works without any window and reports its exit status back to the
// application in a kMsgCommandLineDone message; the application then quits. --version prints
// the program's name and version and quits. Started without arguments where no display can be
// opened, the program says so and quits instead of running on with an invisible window.
// ResultCode() is the process exit status that main returns: 0, 1 after a failed transfer (or
// without a display), 128 + the signal's number after SIGINT, SIGTERM or SIGHUP stopped a
// transfer, -1 after the usage text.

#include "KVOptions.h"

#include <Application.h>
#include <String.h>

class KVWindow;
class KVCommandLine;

class KVApplication : public BApplication {
public:
	KVApplication();
	virtual ~KVApplication();

	virtual void ReadyToRun();
	virtual void ArgvReceived(int32 argc, char** argv);
	virtual void MessageReceived(BMessage* message);

	// Writes the usage text to standard error and sets the result code to -1. Never fails; when
	// the executable's path cannot be found the program is named "kelpvane".
	void Help();
	int32 ResultCode();

	// Where the catalogs of the window's texts are for the executable at path: share/locale
	// beside the directory that holds it, as installed (/usr/bin and /usr/share/locale) and in
	// the build tree (app/ and share/locale). An empty string when path has no such parent.
	static BString CatalogDirectory(const char* executable);

	// The window made by ReadyToRun, or NULL (not yet made, or its creation failed).
	KVWindow* Window() const { return fWindow; }

	// What the arguments asked for, as ArgvReceived read them.
	const KVOptions& Options() const { return fOptions; }

private:
	void _UsageError(const char* reason);
	void _NoDisplay();
	// Loads the catalog of the user's language for the window's texts; without one the window
	// speaks Japanese, its own language.
	void _LoadCatalog();
	// Fills in the port and speed the user stored, where the arguments leave them open.
	void _UseStoredSettings(KVOptions& options);

	KVWindow* fWindow;
	bool fArgvReceived;
	int32 fResultCode;

	bool fQuitPosted;
	// The command-line transfer, filled by ArgvReceived and handed to the command line.
	KVOptions fOptions;
	KVCommandLine* fCommandLine;
};
