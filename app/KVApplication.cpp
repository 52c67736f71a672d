#include "KVApplication.h"

#include "KVCommandLine.h"
#include "KVMessages.h"
#include "KVWindow.h"

#include <AppDefs.h>
#include <Path.h>
#include <Roster.h>

#include <cstdio>
#include <getopt.h>
#include <new>

#ifndef KV_CONTACT_ADDRESS
#define KV_CONTACT_ADDRESS "kelpvane@localhost"
#endif

namespace {

const char* kSignature = "application/x-vnd.brackenfold.Kelpvane";

const struct option kLongOptions[] = {
	{"help", no_argument, nullptr, 'h'},
	{"put", no_argument, nullptr, 'p'},
	{"get", no_argument, nullptr, 'g'},
	{"force", no_argument, nullptr, 'f'},
	{"verbose", no_argument, nullptr, 'v'},
	{nullptr, 0, nullptr, 0},
};

const char* kShortOptions = "hpgfv";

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
	fHasDestination(false),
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
	// optind 0 makes glibc's getopt start afresh, also when arguments arrive a second time.
	optind = 0;
	int option;
	while ((option = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
		switch (option) {
			case 'h':
			case '?':
			case ':':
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
			case 'f':
				fForce = true;
				break;
			case 'v':
				fVerbose = true;
				break;
			default:
				break;
		}
	}

	int32 positional = 0;
	if (optind < argc) {
		fSource = argv[optind++];
		positional++;
	}
	if (optind < argc) {
		fDestination = argv[optind++];
		fHasDestination = true;
		positional++;
	}
	const bool extra = optind < argc;
	BString directory;
	BString name;

	// The help options (and unknown ones) have already said everything.
	if (fQuitPosted)
		return;

	if (put && get)
		_UsageError("--put and --get cannot be used together");
	else if (!put && !get)
		_UsageError("no operation given: use --put or --get");
	else if (positional == 0)
		_UsageError(put ? "--put needs a SOURCE file" : "--get needs a SOURCE path on the device");
	else if (extra)
		_UsageError("too many arguments: at most SOURCE and DESTINATION");
	else if (get && !KVCommandLine::SplitDevicePath(fSource.String(), directory, name))
		_UsageError("--get needs a file on the device, not a directory");
	else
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
	fputs("\nThis is a data transfer program between BeOS and WonderWitch.\n\n", stderr);
	fputs("Operation mode:\n", stderr);
	fputs("  -p, --put      upload data to WonderWitch\n", stderr);
	fputs("  -g, --get      wodnload data from WonderWitch\n", stderr);
	fputs("\n", stderr);
	fputs("Other options:\n", stderr);
	fputs("  -f, --force    force overwrite\n", stderr);
	fputs("  -h, --help     show this message\n", stderr);
	fputs("  -v, --verbose  output logs to stderr\n", stderr);
	fputs("\n", stderr);
	fputs("ex)\n", stderr);
	fputs("  --put foo.fx /rom0\n", stderr);
	fputs("      # upload 'foo.fx' to WonderWitch:/rom0/foo\n", stderr);
	fputs("  --get /rom0/bar\n", stderr);
	fputs("      # download 'bar' to ./bar.fx\n", stderr);
	fputs("\n", stderr);
	fprintf(stderr, "Report bugs to <%s>.\n", KV_CONTACT_ADDRESS);
	fflush(stderr);

	fResultCode = -1;
}

void
KVApplication::ReadyToRun()
{
	fWindow = new (std::nothrow) KVWindow(this);
	if (fWindow != nullptr && !fArgvReceived)
		fWindow->Show();

	if (fMode == kNoTransfer || fQuitPosted)
		return;

	KVCommandLine::Options options;
	options.mode = fMode == kPut ? KVCommandLine::kPut : KVCommandLine::kGet;
	options.source = fSource;
	options.destination = fDestination;
	options.hasDestination = fHasDestination;
	options.force = fForce;
	options.verbose = fVerbose;

	fCommandLine = new (std::nothrow) KVCommandLine(this, options);
	if (fCommandLine == nullptr || fCommandLine->Start() != B_OK) {
		fprintf(stderr, "kelpvane: out of memory\n");
		fResultCode = 1;
		PostMessage(B_QUIT_REQUESTED, this, nullptr);
	}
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
