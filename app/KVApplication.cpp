/*
 * Decides at start-up whether the program runs as a window or as a command-line job, and keeps the
 * exit status that main hands back. ArgvReceived, which runs before ReadyToRun and only if there
 * are arguments, records its findings in fOptions, fArgvReceived and fQuitPosted. ReadyToRun reads
 * those to choose between showing the window, starting a KVCommandLine and doing nothing more.
 * Each ending sets fResultCode where it differs from 0 and posts B_QUIT_REQUESTED, so the quit
 * happens later, from the message loop.
 */
#include "KVApplication.h"

#include "KVCommandLine.h"
#include "KVMessages.h"
#include "KVPorts.h"
#include "KVSettings.h"
#include "KVTerminalText.h"
#include "KVVersion.h"
#include "KVWindow.h"

#include <AppDefs.h>
#include <LocaleRoster.h>
#include <Path.h>
#include <Roster.h>
#include <Screen.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

const char* kSignature = "application/x-vnd.brackenfold.Kelpvane";

// The catalogs' name, and the language the window's texts are written in.
const char* kCatalogDomain = "kelpvane";
const char* kSourceLanguage = "ja";

} // namespace

KVApplication::KVApplication() :
	BApplication(kSignature),
	fWindow(nullptr),
	fArgvReceived(false),
	fResultCode(0),
	fQuitPosted(false),
	fCommandLine(nullptr)
{
}

KVApplication::~KVApplication()
{
	// Quit() needs the looper locked and deletes it, so there is no delete here. Lock() fails if
	// the looper is already gone.
	if (fCommandLine != nullptr && fCommandLine->Lock())
		fCommandLine->Quit();
}

void
KVApplication::ArgvReceived(int32 argc, char** argv)
{
	// Set before parsing, so that even faulty arguments count as a command-line start: no display
	// is required and no window is shown.
	fArgvReceived = true;
	BString reason;
	switch (KVOptions::Parse(argc, argv, fOptions, reason)) {
		case KVOptions::kShowHelp:
			for (int32 shown = 0; shown < fOptions.helpRequests; shown++)
				Help();
			// The quit is only queued and ReadyToRun can still run before it is handled;
			// fQuitPosted keeps it from starting a transfer then.
			PostMessage(B_QUIT_REQUESTED, this, nullptr);
			fQuitPosted = true;
			break;
		case KVOptions::kShowVersion:
			printf("%s %s\n", KV_PROGRAM_NAME, KV_VERSION);
			fflush(stdout);
			PostMessage(B_QUIT_REQUESTED, this, nullptr);
			fQuitPosted = true;
			break;
		case KVOptions::kUsageError:
			_UsageError(reason.String());
			break;
		case KVOptions::kShowWindow:
		// Nothing to do yet: ReadyToRun acts on the mode that Parse left in fOptions.
		case KVOptions::kTransfer:
			break;
	}
}

void
KVApplication::_UsageError(const char* reason)
{
	// Help() sets the result code to -1, which a shell sees as 255.
	fprintf(stderr, "kelpvane: %s\n", reason);
	Help();
	PostMessage(B_QUIT_REQUESTED, this, nullptr);
	fQuitPosted = true;
}

void
KVApplication::Help()
{
	BString program("kelpvane");
	app_info info;
	if (GetAppInfo(&info) == B_OK) {
		BPath path(&info.ref);
		if (path.InitCheck() == B_OK && path.Path() != nullptr)
			program = path.Path();
	}

	fprintf(stderr, "Usage: %s [OPTIONS] [SOURCE] [DESTINATION]\n", program.String());
	fprintf(stderr, "       %s [OPTIONS] --put FILE... DIR | --get PATH... DIR | --list [DIR]\n",
		program.String());
	fputs("\nThis is a data transfer program between BeOS and WonderWitch.\n\n", stderr);
	fputs("Operation mode:\n", stderr);
	fputs("  -p, --put      upload data to WonderWitch\n", stderr);
	fputs("  -g, --get      wodnload data from WonderWitch\n", stderr);
	fputs("  -l, --list     list a directory of WonderWitch (default /)\n", stderr);
	fputs("\n", stderr);
	fputs("Other options:\n", stderr);
	fputs("  -f, --force    force overwrite\n", stderr);
	fputs("  -h, --help     show this message\n", stderr);
	fputs("  -v, --verbose  output logs to stderr\n", stderr);
	fputs("  -P, --port PATH  use only the serial port PATH\n", stderr);
	fputs("  -b, --baud N   line speed: 38400 (the default) or 9600\n", stderr);
	fputs("  -V, --version  show the name and version and exit\n", stderr);
	fputs("\n", stderr);
	fputs("ex)\n", stderr);
	fputs("  --put foo.fx /rom0\n", stderr);
	fputs("      # upload 'foo.fx' to WonderWitch:/rom0/foo\n", stderr);
	fputs("  --get /rom0/bar\n", stderr);
	fputs("      # download 'bar' to ./bar.fx\n", stderr);
	fputs("  --put a.fx b.fx /rom0\n", stderr);
	fputs("      # upload 'a.fx' and 'b.fx' to WonderWitch:/rom0\n", stderr);
	fputs("  --get /rom0/a /ram0/b out\n", stderr);
	fputs("      # download 'a' and 'b' to out/a.fx and out/b.fx\n", stderr);
	fputs("  --list /rom0\n", stderr);
	fputs("      # name, size and time of each entry of WonderWitch:/rom0\n", stderr);
	if (KV_CONTACT_ADDRESS[0] != '\0') {
		fputs("\n", stderr);
		fprintf(stderr, "Report bugs to <%s>.\n", KV_CONTACT_ADDRESS);
	}
	fflush(stderr);

	fResultCode = -1;
}

void
KVApplication::ReadyToRun()
{
	if (!fArgvReceived) {
		BScreen screen;
		if (!screen.IsValid()) {
			_NoDisplay();
			return;
		}
	}

	// Loaded ahead of the window, so the catalog is in place for any text looked up while the
	// window is built.
	_LoadCatalog();
	fWindow = new (std::nothrow) KVWindow(this);
	// The command line leaves the window's settings alone.
	if (fWindow != nullptr && !fArgvReceived) {
		fWindow->LoadSettings(KVSettings::DefaultPath().String());
		fWindow->Show();
	}

	if (fOptions.mode == KVOptions::kNoTransfer || fQuitPosted)
		return;

	// A copy, so Options() keeps reporting the arguments alone, without the stored port and speed.
	KVOptions options = fOptions;
	options.stopOnSignals = true;
	_UseStoredSettings(options);
	fCommandLine = new (std::nothrow) KVCommandLine(this, options);
	// After a failed start no kMsgCommandLineDone arrives, so the status and the quit are settled
	// here.
	if (fCommandLine == nullptr || fCommandLine->Start() != B_OK) {
		fprintf(stderr, "kelpvane: out of memory\n");
		fResultCode = 1;
		PostMessage(B_QUIT_REQUESTED, this, nullptr);
	}
}

void
KVApplication::_UseStoredSettings(KVOptions& options)
{
	// The port the settings window stored is the one to use unless --port or KELPVANE_PORTS
	// names the ports; its speed unless --baud gives one. A file that cannot be read gives
	// nothing: every port, at 38400 bps.
	const bool portGiven = options.hasPort || KVPortListNamed();
	if (portGiven && options.hasSpeed)
		return;
	KVSettings stored;
	if (stored.Load(KVSettings::DefaultPath().String()) != B_OK)
		return;
	// With --baud 9600 and no port named, a stored port is taken while the speed stays 9600.
	// hasPort must be set along with it, because KVCommandLine otherwise passes no port to
	// Connect.
	if (!portGiven && stored.Port()[0] != '\0') {
		options.port = stored.Port();
		options.hasPort = true;
	}
	// hasSpeed stays false; KVCommandLine reads speed without asking for it.
	if (!options.hasSpeed)
		options.speed = stored.Speed();
}

BString
KVApplication::CatalogDirectory(const char* executable)
{
	// "/usr/bin/kelpvane" gives "/usr/bin", then "/usr", then "/usr/share/locale". A program
	// directly in "/" has no second parent and gives the empty string.
	BPath program(executable);
	BPath bin;
	BPath prefix;
	if (program.InitCheck() != B_OK || program.GetParent(&bin) != B_OK
		|| bin.GetParent(&prefix) != B_OK || prefix.Append("share/locale") != B_OK)
		return BString("");
	return BString(prefix.Path());
}

void
KVApplication::_LoadCatalog()
{
	app_info info;
	if (GetAppInfo(&info) != B_OK)
		return;
	BPath program(&info.ref);
	if (program.InitCheck() != B_OK)
		return;
	BString directory = CatalogDirectory(program.Path());
	// No catalog for the language (or none installed) leaves the Japanese texts.
	if (!directory.IsEmpty())
		BLocaleRoster::Default()->LoadCatalog(kCatalogDomain, directory.String(), kSourceLanguage);
}

void
KVApplication::_NoDisplay()
{
	const char* display = getenv("DISPLAY");
	const char* wayland = getenv("WAYLAND_DISPLAY");
	BString which;
	// A variable set to nothing counts as unset, and Wayland is named first if both are set. The
	// values come from the environment, so they are escaped before they reach the terminal.
	if (wayland != nullptr && wayland[0] != '\0') {
		which = BString(" '") + KVTerminalText::Escaped(wayland, KVTerminalText::kField) + "'";
	} else if (display != nullptr && display[0] != '\0') {
		which = BString(" '") + KVTerminalText::Escaped(display, KVTerminalText::kField) + "'";
	} else {
		which = " (neither DISPLAY nor WAYLAND_DISPLAY is set)";
	}
	fprintf(stderr,
		"kelpvane: cannot open the display%s; use --get/--put for transfers "
		"without a window\n",
		which.String());
	fflush(stderr);
	fResultCode = 1;
	PostMessage(B_QUIT_REQUESTED, this, nullptr);
	fQuitPosted = true;
}

void
KVApplication::MessageReceived(BMessage* message)
{
	if (message->what == kMsgCommandLineDone) {
		int32 status = 1;
		message->FindInt32(KV_FIELD_STATUS, &status);
		// Taken over unchanged: a transfer stopped by SIGINT (2) reports 128 + 2 = 130.
		fResultCode = status;
		PostMessage(B_QUIT_REQUESTED, this, nullptr);
		return;
	}
	BApplication::MessageReceived(message);
}

int32
KVApplication::ResultCode()
{
	return fResultCode;
}
