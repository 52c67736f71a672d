/*
 * Starts a command line with its own looper, blocks the calling thread until the end message
 * reaches a second looper or the time limit passes, then collects what was written. The handler
 * and the waiting thread share the status and the done flag under one mutex. The line is quit
 * before the looper it reports to, and the streams are read only after both.
 */
#include "CommandLineInProcess.h"

#include <KVCommandLine.h>
#include <KVMessages.h>

#include <Looper.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Receives the command line's end.
class DoneLooper : public BLooper {
public:
	DoneLooper() : BLooper("command line done") {}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != kMsgCommandLineDone) {
			BLooper::MessageReceived(message);
			return;
		}
		// A message without a status field leaves -1 here, distinct from the -2 of a time-out.
		int32 status = -1;
		message->FindInt32(KV_FIELD_STATUS, &status);
		std::lock_guard<std::mutex> hold(fMutex);
		fStatus = status;
		fDone = true;
		fChanged.notify_all();
	}

	// The exit status, or -2 when none came within the time-out.
	int32 Wait(std::chrono::milliseconds timeout)
	{
		std::unique_lock<std::mutex> hold(fMutex);
		// The predicate covers an end that arrives before the wait begins, and spurious wake-ups.
		return fChanged.wait_for(hold, timeout, [&] { return fDone; }) ? fStatus : -2;
	}

private:
	std::mutex fMutex;
	std::condition_variable fChanged;
	bool fDone = false;
	int32 fStatus = -1;
};

std::string
contents(FILE* stream)
{
	std::string text;
	fflush(stream);
	rewind(stream);
	char buffer[4096];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), stream)) > 0)
		text.append(buffer, got);
	return text;
}

} // namespace

CommandLineRun
run_command_line(const KVOptions& options, FILE* errors, std::chrono::milliseconds timeout)
{
	CommandLineRun run;
	FILE* output = tmpfile();
	FILE* caught = errors != nullptr ? errors : tmpfile();
	if (output == nullptr || caught == nullptr) {
		ADD_FAILURE() << "no temporary file for the messages";
		return run;
	}
	DoneLooper* done = new DoneLooper;
	done->Run();
	KVCommandLine* line = new KVCommandLine(done, options);
	line->SetStreams(output, caught);
	if (line->Start() != B_OK) {
		ADD_FAILURE() << "command line not started";
		delete line;
	} else {
		run.exit = done->Wait(timeout);
		// A looper must be locked by the thread that calls Quit().
		if (line->Lock())
			line->Quit();
	}
	if (done->Lock())
		done->Quit();
	run.output = contents(output);
	fclose(output);
	if (errors == nullptr) {
		run.errors = contents(caught);
		fclose(caught);
	}
	return run;
}
