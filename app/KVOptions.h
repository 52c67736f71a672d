#pragma once

// KVOptions: what the program's arguments ask for, as one record.
//
// Parse reads the arguments once, with getopt_long, into the record; the application hands the
// record as it is to the command line (KVCommandLine), which does the work. Nothing is checked
// here beyond the arguments' shape: whether files exist, paths can be written or device paths
// can be sent is the command line's business.

#include <String.h>

#include <vector>

struct KVOptions {
	enum Mode {
		kNoTransfer,
		kPut,
		kGet,
		kList,
	};

	// What the arguments ask the program to do.
	enum Request {
		kShowWindow,  // no transfer: the window
		kTransfer,	  // a transfer or a listing, described by the record
		kShowHelp,	  // --help, or an option getopt did not know (it has said so)
		kShowVersion, // --version
		kUsageError,  // the arguments do not fit together; the reason says why
	};

	Mode mode = kNoTransfer;
	// Put: host files. Get: device paths. List: the one device directory.
	std::vector<BString> sources;
	// Put: the device directory. Get: the host file (one source) or directory.
	BString destination;
	bool hasDestination = false;
	// The one serial port to use.
	BString port;
	bool hasPort = false;
	// The line's speed in bps: 38400 (the device's usual) or 9600 (--baud).
	int32 speed = 38400;
	bool hasSpeed = false;
	bool force = false;
	bool verbose = false;
	// Stop on SIGINT, SIGTERM and SIGHUP (see KVCommandLine). The handlers are the process's:
	// only the program itself asks for them, never Parse.
	bool stopOnSignals = false;
	// With kShowHelp: how often the arguments asked for the usage text (each -h, each option
	// getopt did not know); it is shown that many times.
	int32 helpRequests = 0;

	// Fills options from argv (argv[0] is the program). Never fails: the request says what the
	// arguments came to, and with kUsageError, reason says why in one line. getopt itself
	// writes its message for an unknown option or a missing argument to standard error.
	static Request Parse(int argc, char** argv, KVOptions& options, BString& reason);
};
