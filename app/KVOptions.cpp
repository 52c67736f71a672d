#include "KVOptions.h"

#include "KVCommandLine.h"

#include <getopt.h>

namespace {

const struct option kLongOptions[] = {
	{"help", no_argument, nullptr, 'h'},
	{"put", no_argument, nullptr, 'p'},
	{"get", no_argument, nullptr, 'g'},
	{"force", no_argument, nullptr, 'f'},
	{"verbose", no_argument, nullptr, 'v'},
	{"list", no_argument, nullptr, 'l'},
	{"port", required_argument, nullptr, 'P'},
	{"baud", required_argument, nullptr, 'b'},
	{"version", no_argument, nullptr, 'V'},
	{nullptr, 0, nullptr, 0},
};

const char* kShortOptions = "hpgfvlP:b:V";

KVOptions::Request
usage_error(BString& reason, const char* text)
{
	reason = text;
	return KVOptions::kUsageError;
}

// The operations the options name, and whether --version was among them.
struct Operations {
	// --baud's text, checked once the options are read.
	const char* baud = nullptr;
	bool put = false;
	bool get = false;
	bool list = false;
	bool version = false;
};

// Reads the options (not the positional arguments) into options and operations.
Operations
read_options(int argc, char** argv, KVOptions& options)
{
	Operations operations;
	// optind 0 makes glibc's getopt start afresh, also when arguments arrive a second time.
	optind = 0;
	int option;
	while ((option = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
		switch (option) {
			case 'p':
				operations.put = true;
				break;
			case 'g':
				operations.get = true;
				break;
			case 'l':
				operations.list = true;
				break;
			case 'f':
				options.force = true;
				break;
			case 'v':
				options.verbose = true;
				break;
			case 'P':
				options.port = optarg;
				options.hasPort = true;
				break;
			case 'b':
				operations.baud = optarg;
				break;
			case 'V':
				operations.version = true;
				break;
			default:
				// -h, and what getopt did not know (it has said so).
				options.helpRequests++;
				break;
		}
	}
	return operations;
}

} // namespace

KVOptions::Request
KVOptions::Parse(int argc, char** argv, KVOptions& options, BString& reason)
{
	options = KVOptions();
	if (argc <= 1)
		return kShowWindow;
	const Operations operations = read_options(argc, argv, options);
	const bool put = operations.put;
	const bool get = operations.get;
	const bool list = operations.list;
	// The help options (and unknown ones) have already said everything.
	if (options.helpRequests > 0)
		return kShowHelp;
	if (operations.version)
		return kShowVersion;

	const int modes = (put ? 1 : 0) + (get ? 1 : 0) + (list ? 1 : 0);
	if (modes > 1) {
		return usage_error(reason,
			list ? "--list cannot be used together with --put or --get"
				 : "--put and --get cannot be used together");
	}
	if (modes == 0)
		return usage_error(reason, "no operation given: use --put, --get or --list");
	if (options.hasPort && options.port.IsEmpty())
		return usage_error(reason, "--port needs the path of a serial port");
	if (operations.baud != nullptr) {
		// Only the speeds the device's console runs at; anything else would only fail later.
		const BString baud(operations.baud);
		if (baud != "38400" && baud != "9600")
			return usage_error(reason, "--baud must be 38400 or 9600 (the speeds the device runs)");
		options.speed = baud == "9600" ? 9600 : 38400;
		options.hasSpeed = true;
	}

	std::vector<BString> positional;
	for (int index = optind; index < argc; index++)
		positional.push_back(BString(argv[index]));

	if (list) {
		if (positional.size() > 1)
			return usage_error(reason, "too many arguments: --list takes one directory");
		options.sources.push_back(positional.empty() ? BString("/") : positional[0]);
		options.mode = kList;
		return kTransfer;
	}
	if (positional.empty()) {
		return usage_error(reason,
			put ? "--put needs a SOURCE file" : "--get needs a SOURCE path on the device");
	}
	// With more than one argument the last one is where the files go.
	const size_t sources = positional.size() == 1 ? 1 : positional.size() - 1;
	for (size_t index = 0; index < sources; index++) {
		BString directory;
		BString name;
		if (get && !KVCommandLine::SplitDevicePath(positional[index].String(), directory, name)) {
			options.sources.clear();
			return usage_error(reason, "--get needs a file on the device, not a directory");
		}
		options.sources.push_back(positional[index]);
	}
	if (positional.size() > 1) {
		options.destination = positional.back();
		options.hasDestination = true;
	}
	options.mode = put ? kPut : kGet;
	return kTransfer;
}
