#pragma once

// KVLogFacts: the facts the command line still learns from the engine's log text, in one place.
//
// Fed every piece the engine writes to its log, in order, it follows the connect handshake (a
// console that answered with a refusal, and its line), remembers the console's last status line
// ("452 no space left on the device") and whether a line that starts a transfer (125, 350) came
// since the last StartCommand, and counts the block marks while counting is on. It knows the
// engine's log words and nothing else of the engine.
//
// Not thread-safe: its owner feeds and reads it under one lock of its own.

#include <SupportDefs.h>

#include <string>

class KVLogFacts {
public:
	KVLogFacts() = default;

	// One piece of the engine's log, as one Write call gave it. Never fails.
	void Feed(const char* text, size_t size);

	// A command is about to be sent: forget the status line and the start seen so far. With
	// counting on, the block marks that follow are counted from zero.
	void StartCommand(bool counting);
	void StopCounting() { fCounting = false; }

	// After a failed connect: whether a console answered the handshake with a line of its own,
	// and that line ("no status line" when it was empty).
	bool Refused() const { return fRefused; }
	const std::string& Refusal() const { return fRefusal; }

	// The console's last status line since StartCommand, without its line end; "" for none.
	const std::string& LastStatusLine() const { return fLastStatusLine; }
	// Whether a status line that starts a transfer came since StartCommand.
	bool StartSeen() const { return fStartSeen; }

	bool IsCounting() const { return fCounting; }
	uint32 Blocks() const { return fBlocks; }
	uint32 Retries() const { return fRetries; }

private:
	void _FollowHandshake(const std::string& piece);
	void _TakeLines(const std::string& piece);

	// The connect handshake: after the connect word comes the verdict, and after a failed
	// verdict the console's reply, if one answered.
	bool fAwaitingVerdict = false;
	bool fReplyPossible = false;
	bool fRefused = false;
	std::string fRefusal;

	// The line being read, and what the status lines said.
	std::string fLine;
	std::string fLastStatusLine;
	bool fStartSeen = false;

	bool fCounting = false;
	uint32 fBlocks = 0;
	uint32 fRetries = 0;
};
