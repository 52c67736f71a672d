#pragma once

// The byte pump between the console and the pseudo-terminal.
//
// The console is written as straight-line code that sends replies and waits for input; every wait
// goes through Pump(), one poll() loop that at the same time collects input from the client,
// hands queued output to the pseudo-terminal as fast as the pacing and chunking allow, watches
// standard input and the termination signals, and enforces the idle time-out. So output never
// stalls while the console waits for an answer, and input is never left unread while output is
// blocked. Everything is single-threaded; the master side is non-blocking.
//
// Pacing (--baud) models the line in both directions: output is released to the pseudo-terminal
// at the line's rate (Pacer), and input the client wrote becomes visible to the console only once
// it would have crossed a real line: byte k of a burst that arrives while nothing is in flight
// counts as received at arrival + (k + 1) / rate. The turnaround (--turnaround) holds the first
// byte of every answer, that is output begun while none was queued, that long after the console
// queued it, as a USB serial adapter's latency does; the paced clock of that answer starts when
// the hold ends.
//
// Once the link is closed (a signal, standard input closed, the idle time-out, a hang-up, an I/O
// error) every call returns LinkStatus::kClosed at once and the console unwinds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Pacer.h"

namespace wwsim {

class DevicePty;
class Transcript;

enum class LinkStatus { kOk, kTimedOut, kClosed };

enum class CloseReason { kNone, kSignal, kInputClosed, kIdle, kHangUp, kError };

int64_t MonotonicNow(); // nanoseconds

class Link {
public:
	struct Config {
		int64_t bytesPerSecond = 0; // 0: unpaced
		size_t chunkSize = 0;		// 0: no chunking
		int chunkGapMs = 0;
		int turnaroundMs = 0;  // delay before each answer; 0: none
		int idleTimeoutMs = 0; // 0: none
		int stdinFd = -1;	   // watched for end of file; -1: not watched
		int signalFd = -1;	   // a signalfd for SIGTERM and friends; -1: none
		Transcript* transcript = nullptr;
	};

	Link(DevicePty& pty, const Config& config);

	// Queues bytes for the client. They are written while the console waits (Read, Flush, Pause).
	void Send(const void* data, size_t size);
	void Send(std::string_view text) { Send(text.data(), text.size()); }

	// Waits up to timeoutMs (negative: without limit) for input and returns up to `max` bytes.
	// kTimedOut when nothing came in time (*count 0); kClosed once the link is closed.
	LinkStatus Read(uint8_t* buffer, size_t max, size_t* count, int timeoutMs);
	LinkStatus ReadByte(uint8_t* byte, int timeoutMs);

	// Puts one byte back in front of the unread input.
	void Unread(uint8_t byte);

	// Waits until all queued output has been written; kClosed when the link closed first.
	LinkStatus Flush();

	// Lets `ms` milliseconds pass while output flows and input collects.
	LinkStatus Pause(int ms);

	// Drops the input collected so far (bytes still crossing a paced line are kept).
	void DiscardInput();

	// Writes what is queued, waits (up to a second) until the client has read it, and closes the
	// pseudo-terminal: a hang-up. A pseudo-terminal drops what the client has not read yet when it
	// hangs up, so without the wait the last words before a hang-up would be lost.
	void HangUp();

	bool IsClosed() const { return fReason != CloseReason::kNone; }
	CloseReason Reason() const { return fReason; }

private:
	enum class Until { kInput, kFlushed, kDeadline };

	LinkStatus Pump(Until until, int64_t deadline);
	bool WriteSome(int64_t now); // false when the pseudo-terminal took nothing
	void ReadMaster();
	// Makes the input that has crossed the paced line by `now` visible; all of it when unpaced.
	void ReleaseInput(int64_t now);
	void Close(CloseReason reason);
	size_t Pending() const { return fOutput.size() - fOutputPosition; }
	size_t Available() const { return fInputReleased - fInputPosition; }

	DevicePty& fPty;
	Config fConfig;
	Pacer fPacer;

	Pacer fInputPacer;

	// fInput[fInputPosition, fInputReleased) has arrived and is unread; the bytes behind
	// fInputReleased are still crossing the paced line.
	std::vector<uint8_t> fInput;
	size_t fInputPosition = 0;
	size_t fInputReleased = 0;
	std::vector<uint8_t> fOutput;
	size_t fOutputPosition = 0;

	size_t fChunkUsed = 0;	   // bytes of the current output chunk already written
	int64_t fChunkResume = 0;  // no output before this time (the chunk gap)
	int64_t fAnswerResume = 0; // no output before this time (the turnaround)
	int64_t fLastInputDue = 0; // when the last input byte released had crossed the line
	int64_t fLastActivity = 0;
	CloseReason fReason = CloseReason::kNone;
};

} // namespace wwsim
