// wwsim: a WonderWitch console on a pseudo-terminal. See README.md and --help.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "Console.h"
#include "DevicePty.h"
#include "DeviceRoot.h"
#include "Link.h"
#include "Options.h"
#include "SampleTree.h"
#include "Texts.h"
#include "Transcript.h"

using namespace wwsim;

namespace {

// Returns 1 so that main can report and leave in one statement. Status 1 stands for a failure at
// run time; a bad command line exits with 2 instead.
int
Fail(const std::string& message)
{
	fprintf(stderr, "wwsim: %s\n", message.c_str());
	return 1;
}


// Returns false with the reason in *error. The temporary file lies beside the target, so the
// rename stays in one directory and replaces an existing file in one step.
bool
WritePathFile(const std::string& file, const std::string& devicePath, std::string* error)
{
	// Written under a temporary name and renamed, so a reader never sees half a path.
	std::string temporary = file + ".tmp";
	FILE* out = fopen(temporary.c_str(), "w");
	if (out == nullptr || fprintf(out, "%s\n", devicePath.c_str()) < 0 || fclose(out) != 0
		|| rename(temporary.c_str(), file.c_str()) != 0) {
		*error = "cannot write " + file + ": " + strerror(errno);
		return false;
	}
	return true;
}

} // namespace


int
main(int argc, char** argv)
{
	Options options;
	std::string error;
	if (!ParseOptions(argc, argv, &options, &error)) {
		fprintf(stderr, "wwsim: %s\nTry 'wwsim --help'.\n", error.c_str());
		return 2;
	}
	if (options.help) {
		fputs(Usage().c_str(), stdout);
		return 0;
	}
	if (!options.makeSample.empty()) {
		if (!MakeSampleTree(options.makeSample, &error))
			return Fail(error);
		return 0;
	}

	Texts texts;
	if (!Texts::Defaults(options.shiftJis, &texts, &error))
		return Fail(error);
	// Assignments go over the defaults, so Defaults() has to run first. A bad one counts as a
	// usage error and exits with 2, as in option parsing.
	for (const std::string& assignment : options.texts) {
		if (!texts.Set(assignment, &error)) {
			fprintf(stderr, "wwsim: %s\nTry 'wwsim --help'.\n", error.c_str());
			return 2;
		}
	}
	DeviceRoot root;
	if (!root.Open(options.root, &error))
		return Fail(error);
	Transcript transcript;
	if (!options.transcript.empty() && !transcript.Open(options.transcript, &error))
		return Fail(error);

	sigset_t signals;
	sigemptyset(&signals);
	sigaddset(&signals, SIGTERM);
	sigaddset(&signals, SIGINT);
	sigaddset(&signals, SIGHUP);
	// The signals must be blocked for signalfd to deliver them; otherwise their default action
	// would end the process before the descriptor could be read.
	sigprocmask(SIG_BLOCK, &signals, nullptr);
	int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
	if (signalFd < 0)
		return Fail(std::string("signalfd: ") + strerror(errno));
	// A write to a closed pipe now fails with EPIPE instead of killing the process.
	signal(SIGPIPE, SIG_IGN);

	DevicePty pty;
	if (!pty.Open(&error))
		return Fail(error);
	if (!options.pathFile.empty() && !WritePathFile(options.pathFile, pty.SlavePath(), &error))
		return Fail(error);
	printf("%s\n", pty.SlavePath().c_str());
	// Into a pipe, stdout is fully buffered, so without the flush a script waiting for the path
	// would get nothing while the console runs.
	fflush(stdout);
	transcript.Note("device " + pty.SlavePath());

	// A paced line releases a byte every 260 us at 38400 bps; the kernel's default timer slack
	// (50 us) would make each wake-up late by up to a fifth of a byte and the line slower than
	// the rate it stands for.
	if (options.baud > 0 || options.turnaroundMs > 0)
		prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

	Link::Config config;
	// Ten bits go over the line for each byte (start, eight data, stop): 38400 bps gives 3840
	// bytes per second, one about every 260 us.
	config.bytesPerSecond = options.baud / 10;
	config.turnaroundMs = options.turnaroundMs;
	if (const Fault* chunks = options.faults.Chunks()) {
		config.chunkSize = chunks->size;
		config.chunkGapMs = chunks->milliseconds;
	}
	config.idleTimeoutMs = options.idleTimeoutMs;
	if (options.watchStdin) {
		config.stdinFd = STDIN_FILENO;
		// The current flags are read first so that adding O_NONBLOCK keeps the others.
		fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
	}
	config.signalFd = signalFd;
	config.transcript = transcript.IsOpen() ? &transcript : nullptr;

	// Locals are destroyed in reverse order, so the console goes before the link, and the link
	// before the pty.
	Link link(pty, config);
	Console console(link, root, texts, options.faults, options.timing, config.transcript);
	console.SetKeepControl(options.keepControl);
	console.SetAnswerEveryEot(options.answerEveryEot);
	console.Run();

	// A hang-up or idle time-out is a normal end: it is noted on stderr but still exits with 0.
	// Only kError gives 1.
	switch (link.Reason()) {
		case CloseReason::kHangUp:
			fprintf(stderr, "wwsim: hung up (fault)\n");
			break;
		case CloseReason::kIdle:
			fprintf(stderr, "wwsim: idle time-out\n");
			break;
		case CloseReason::kError:
			return Fail("pseudo-terminal error");
		default:
			break;
	}
	close(signalFd);
	return 0;
}
