/*
 * Turns the command line into an Options value and builds the help text. ParseOptions walks argv
 * with getopt_long and stores each value straight into the caller's Options, checking whole
 * numbers with ParseInteger on the way. The first bad option ends the parsing with a message in
 * *error, so after a failure the Options may be half filled. The test for a required option comes
 * last, because --help and --make-sample lift it.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <getopt.h>

#include "Texts.h"

namespace wwsim {

namespace {

// The codes begin at 256, above any character value, so that none can collide with 'h' or with the
// '?' that getopt_long returns for an error.
enum {
	kRoot = 256,
	kPathFile,
	kTranscript,
	kMakeSample,
	kBaud,
	kIdleTimeout,
	kNoStdin,
	kShiftJis,
	kText,
	kFault,
	kXmodemTimeout,
	kByteTimeout,
	kRetries,
	kEotLinger,
	kPad,
	kHelp,
	kKeepControl,
	kTurnaround,
	kAnswerEot
};

// The all-zero entry at the end tells getopt_long where the table stops. Since the flag pointers
// are null, it returns the code in the last column. A new option needs an entry here and a case in
// ParseOptions, or it is reported as unknown.
const option kOptions[] = {
	{"root", required_argument, nullptr, kRoot},
	{"path-file", required_argument, nullptr, kPathFile},
	{"transcript", required_argument, nullptr, kTranscript},
	{"make-sample", required_argument, nullptr, kMakeSample},
	{"baud", required_argument, nullptr, kBaud},
	{"idle-timeout", required_argument, nullptr, kIdleTimeout},
	{"no-stdin", no_argument, nullptr, kNoStdin},
	{"shift-jis", no_argument, nullptr, kShiftJis},
	{"text", required_argument, nullptr, kText},
	{"fault", required_argument, nullptr, kFault},
	{"xmodem-timeout", required_argument, nullptr, kXmodemTimeout},
	{"byte-timeout", required_argument, nullptr, kByteTimeout},
	{"retries", required_argument, nullptr, kRetries},
	{"eot-linger", required_argument, nullptr, kEotLinger},
	{"pad", required_argument, nullptr, kPad},
	{"help", no_argument, nullptr, kHelp},
	{"keep-control", no_argument, nullptr, kKeepControl},
	{"turnaround", required_argument, nullptr, kTurnaround},
	{"answer-eot", required_argument, nullptr, kAnswerEot},
	{nullptr, 0, nullptr, 0},
};


// Accepts text only when the whole of it is a number from minimum to maximum, both included;
// *value is untouched on failure. The limits must fit an int for the cast to keep the number.
bool
ParseInteger(const char* text, long minimum, long maximum, int* value)
{
	// strtol sets errno on overflow but does not clear it on success, so an old error would
	// otherwise reject a good number.
	errno = 0;
	char* end = nullptr;
	// Base 0 lets the prefix choose the base: 0x1a gives 26 and 010 gives 8.
	long number = strtol(text, &end, 0);
	if (errno != 0 || end == text || *end != '\0' || number < minimum || number > maximum)
		return false;
	*value = static_cast<int>(number);
	return true;
}

} // namespace


bool
ParseOptions(int argc, char** argv, Options* options, std::string* error)
{
	// getopt_long keeps its position in globals. Starting at 1 makes each call scan argv from the
	// first argument, and with opterr at 0 it prints nothing, which leaves the message to *error.
	optind = 1;
	opterr = 0;
	for (;;) {
		int index = 0;
		int code = getopt_long(argc, argv, "h", kOptions, &index);
		if (code == -1)
			break;
		// optarg is null for options without an argument, and a std::string must not be built from
		// null.
		std::string argument = optarg != nullptr ? optarg : "";
		int value = 0;
		auto bad = [&](const char* what) {
			*error = std::string("bad ") + what + " '" + argument + "'";
			return false;
		};
		switch (code) {
			case kRoot:
				options->root = argument;
				break;
			case kPathFile:
				options->pathFile = argument;
				break;
			case kTranscript:
				options->transcript = argument;
				break;
			case kMakeSample:
				options->makeSample = argument;
				break;
			case kNoStdin:
				options->watchStdin = false;
				break;
			case kShiftJis:
				options->shiftJis = true;
				break;
			case kKeepControl:
				options->keepControl = true;
				break;
			case kText:
				// Kept as given and in order; the NAME=TEXT form is taken apart by Texts::Set, not
				// here.
				options->texts.push_back(argument);
				break;
			case 'h':
			case kHelp:
				options->help = true;
				break;
			case kBaud:
				if (!ParseInteger(optarg, 10, 100000000, &options->baud))
					return bad("--baud");
				break;
			case kAnswerEot:
				if (argument != "first" && argument != "every")
					return bad("--answer-eot");
				options->answerEveryEot = argument == "every";
				break;
			case kTurnaround:
				if (!ParseInteger(optarg, 0, 60000, &options->turnaroundMs))
					return bad("--turnaround");
				break;
			case kIdleTimeout: {
				char* end = nullptr;
				double seconds = strtod(optarg, &end);
				// Written as !(seconds > 0) because strtod also reads "nan", which compares false
				// with everything and so is refused here; "inf" fails the upper limit.
				if (end == optarg || *end != '\0' || !(seconds > 0) || seconds > 86400 * 365)
					return bad("--idle-timeout");
				options->idleTimeoutMs = static_cast<int>(std::ceil(seconds * 1000));
				break;
			}
			case kFault:
				if (!options->faults.Add(argument, error))
					return false;
				break;
			case kXmodemTimeout:
				if (!ParseInteger(optarg, 1, 3600000, &options->timing.timeoutMs))
					return bad("--xmodem-timeout");
				break;
			case kByteTimeout:
				if (!ParseInteger(optarg, 1, 3600000, &options->timing.byteTimeoutMs))
					return bad("--byte-timeout");
				break;
			case kRetries:
				if (!ParseInteger(optarg, 1, 1000, &options->timing.retries))
					return bad("--retries");
				break;
			case kEotLinger:
				if (!ParseInteger(optarg, 1, 3600000, &options->timing.lingerMs))
					return bad("--eot-linger");
				break;
			case kPad:
				// Parsed into an int first, since ParseInteger cannot write to a uint8_t; the
				// range 0 to 255 makes the cast below lossless.
				if (!ParseInteger(optarg, 0, 255, &value))
					return bad("--pad");
				options->timing.pad = static_cast<uint8_t>(value);
				break;
			// Also reached when a required argument is missing, since getopt_long returns '?' for
			// that too.
			default:
				*error = std::string("unknown option '") + argv[optind - 1] + "'";
				return false;
		}
	}
	if (optind < argc) {
		*error = std::string("unexpected argument '") + argv[optind] + "'";
		return false;
	}
	if (!options->help && options->root.empty() && options->makeSample.empty()) {
		*error = "--root DIR is required";
		return false;
	}
	return true;
}


std::string
Usage()
{
	std::string text =
		"Usage: wwsim --root DIR [options]\n"
		"       wwsim --make-sample DIR\n"
		"\n"
		"Simulates a WonderWitch console on a pseudo-terminal. The first line on standard\n"
		"output is the path of the device side; open it as the serial port. Serves until\n"
		"killed (SIGTERM, SIGINT, SIGHUP), until standard input closes, or until the idle\n"
		"time-out; exits after a hangup fault. Diagnostics go to standard error.\n"
		"\n"
		"  --root DIR             host directory that is the device's file system (an empty\n"
		"                         one gets rom0, ram0 and kern); nothing outside it is touched\n"
		"  --make-sample DIR      fill DIR with a small sample tree and exit\n"
		"  --path-file FILE       also write the device path to FILE\n"
		"  --baud N               pace the line to N bps, 8N1 (N/10 bytes a second) both\n"
		"                         ways: output leaves and input arrives at that rate\n"
		"  --turnaround MS        hold the first byte of every answer MS ms (0-60000), as a\n"
		"                         USB serial adapter's latency does (0)\n"
		"  --idle-timeout SECS    exit after SECS without a byte either way\n"
		"  --no-stdin             do not exit when standard input closes\n"
		"  --transcript FILE      record every byte each way (see README)\n"
		"  --shift-jis            Japanese (Shift-JIS) banner, status and error texts\n"
		"  --text NAME=TEXT       replace a text (UTF-8, sent as Shift-JIS); NAME is one of";
	// The names, wrapped to the width of the rest.
	std::string names = Texts::Names();
	// Starts at the full width so that the first name opens a new line; the help text above ends
	// without a line break.
	size_t column = 80;
	for (size_t start = 0; start < names.size();) {
		size_t end = names.find(' ', start);
		if (end == std::string::npos)
			end = names.size();
		std::string word = names.substr(start, end - start);
		// The 1 is the space before the word, and a word keeps its comma. "banner," does not fit
		// after column 80, so it starts a line at 24 and leaves column at 24 + 1 + 7 = 32.
		if (column + 1 + word.size() > 80) {
			text += "\n                        ";
			column = 24;
		}
		text += " " + word;
		column += 1 + word.size();
		start = end + 1;
	}
	text += "\n"
			"  --xmodem-timeout MS    silence that counts as a failed XMODEM try (10000)\n"
			"  --byte-timeout MS      silence inside a received block that makes it short (1000)\n"
			"  --retries N            failed tries in a row before a transfer is given up (10)\n"
			"  --answer-eot WHICH     after an upload: 'every' answers each EOT the sender\n"
			"                         repeats; 'first' answers only the first, as standard XMODEM\n"
			"                         receivers do, and the others reach the command line (first)\n"
			"  --eot-linger MS        with --answer-eot every: after an upload's EOT, answer\n"
			"                         repeated EOTs until the line is quiet this long, then show\n"
			"                         the prompt (300)\n"
			"  --pad BYTE             filling of the last block the device sends (0x1a)\n"
			"  --keep-control         keep control bytes on the command line (as many line\n"
			"                         editors do) and erase the byte before a BS or DEL\n"
			"  --fault FAULT          inject a fault, see below (repeatable)\n"
			"  -h, --help             this text\n"
			"\n";
	text += FaultPlan::Usage();
	return text;
}

} // namespace wwsim
