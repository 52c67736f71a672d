#include "KVApplication.h"

#include "KVCommandLine.h"
#include "KVMessages.h"
#include "KVTerminalText.h"
#include "KVVersion.h"
#include "KVWindow.h"

#include <AppDefs.h>
#include <Path.h>
#include <Roster.h>
#include <Screen.h>

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <new>

namespace {

const char* kSignature = "application/x-vnd.brackenfold.Kelpvane";

const struct option kLongOptions[] = {
	{"help", no_argument, nullptr, 'h'},
	{"put", no_argument, nullptr, 'p'},
	{"get", no_argument, nullptr, 'g'},
	{"force", no_argument, nullptr, 'f'},
	{"verbose", no_argument, nullptr, 'v'},
	{"list", no_argument, nullptr, 'l'},
	{"port", required_argument, nullptr, 'P'},
	{"version", no_argument, nullptr, 'V'},
	{nullptr, 0, nullptr, 0},
};

const char* kShortOptions = "hpgfvlP:V";

} // namespace

KVApplication::KVApplication()
	:
	BApplication(kSignature),
	fWindow(nullptr),
	fArgvReceived(false),
	fResultCode(0),
	fMode(kNoTransfer),
	fForce(false),
	fVerbose(false),
	fQuitPosted(false),
	fVersion(false),
	fHasDestination(false),
	fHasPort(false),
	fCommandLine(nullptr)
{
}

KVApplication::~KVApplication()
{
	if (fCommandLine != nullptr && fCommandLine->Lock())
		fCommandLine->Quit();
}

void
KVApplication::ArgvReceived(int32 argc, char** argv)
{
	fArgvReceived = true;

	bool put = false;
	bool get = false;
	bool list = false;
	// optind 0 makes glibc's getopt start afresh, also when arguments arrive a second time.
	optind = 0;
	int option;
	while ((option = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
		switch (option) {
			case 'h':
			case ':':
			case '?':
				Help();
				PostMessage(B_QUIT_REQUESTED, this, nullptr);
				fQuitPosted = true;
				break;
			case 'p':
				put = true;
				break;
			case 'g':
				get = true;
				break;
			case 'l':
				list = true;
				break;
			case 'f':
				fForce = true;
				break;
			case 'v':
				fVerbose = true;
				break;
			case 'P':
				fPort = optarg;
				fHasPort = true;
				break;
			case 'V':
				fVersion = true;
				break;
			default:
				break;
		}
	}

	std::vector<BString> positional;
	for (int index = optind; index < argc; index++)
		positional.push_back(BString(argv[index]));

	// The help options (and unknown ones) have already said everything.
	if (fQuitPosted)
		return;

	if (fVersion) {
		printf("%s %s\n", KV_PROGRAM_NAME, KV_VERSION);
		fflush(stdout);
		PostMessage(B_QUIT_REQUESTED, this, nullptr);
		fQuitPosted = true;
		return;
	}

	const int modes = (put ? 1 : 0) + (get ? 1 : 0) + (list ? 1 : 0);
	BString directory;
	BString name;
	if (modes > 1) {
		_UsageError(list ? "--list cannot be used together with --put or --get"
			: "--put and --get cannot be used together");
		return;
	}
	if (modes == 0) {
		_UsageError("no operation given: use --put, --get or --list");
		return;
	}
	if (fHasPort && fPort.IsEmpty()) {
		_UsageError("--port needs the path of a serial port");
		return;
	}
	if (list) {
		if (positional.size() > 1) {
			_UsageError("too many arguments: --list takes one directory");
			return;
		}
		fSources.push_back(positional.empty() ? BString("/") : positional[0]);
		fMode = kList;
		return;
	}
	if (positional.empty()) {
		_UsageError(put ? "--put needs a SOURCE file" : "--get needs a SOURCE path on the device");
		return;
	}
	// With more than one argument the last one is where the files go.
	size_t sources = positional.size() == 1 ? 1 : positional.size() - 1;
	for (size_t index = 0; index < sources; index++) {
		if (get && !KVCommandLine::SplitDevicePath(positional[index].String(), directory, name)) {
			_UsageError("--get needs a file on the device, not a directory");
			fSources.clear();
			return;
		}
		fSources.push_back(positional[index]);
	}
	if (positional.size() > 1) {
		fDestination = positional.back();
		fHasDestination = true;
	}
	fMode = put ? kPut : kGet;
}

void
KVApplication::_UsageError(const char* reason)
{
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

	fWindow = new (std::nothrow) KVWindow(this);
	if (fWindow != nullptr && !fArgvReceived)
		fWindow->Show();

	if (fMode == kNoTransfer || fQuitPosted)
		return;

	KVCommandLine::Options options;
	options.mode = fMode == kPut ? KVCommandLine::kPut
		: fMode == kGet ? KVCommandLine::kGet : KVCommandLine::kList;
	options.sources = fSources;
	options.destination = fDestination;
	options.hasDestination = fHasDestination;
	options.port = fPort;
	options.hasPort = fHasPort;
	options.force = fForce;
	options.verbose = fVerbose;
	options.stopOnSignals = true;

	fCommandLine = new (std::nothrow) KVCommandLine(this, options);
	if (fCommandLine == nullptr || fCommandLine->Start() != B_OK) {
		fprintf(stderr, "kelpvane: out of memory\n");
		fResultCode = 1;
		PostMessage(B_QUIT_REQUESTED, this, nullptr);
	}
}

void
KVApplication::_NoDisplay()
{
	const char* display = getenv("DISPLAY");
	const char* wayland = getenv("WAYLAND_DISPLAY");
	BString which;
	if (wayland != nullptr && wayland[0] != '\0') {
		which = BString(" '") + KVTerminalText::Escaped(wayland, KVTerminalText::kField) + "'";
	} else if (display != nullptr && display[0] != '\0') {
		which = BString(" '") + KVTerminalText::Escaped(display, KVTerminalText::kField) + "'";
	} else {
		which = " (neither DISPLAY nor WAYLAND_DISPLAY is set)";
	}
	fprintf(stderr, "kelpvane: cannot open the display%s; use --get/--put for transfers "
		"without a window\n", which.String());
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
