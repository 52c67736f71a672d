/*
 * Each piece goes first to the handshake steps and the block marks, which compare it with the
 * engine's log words, and then to the line reader, which joins characters until a newline. The
 * first two therefore depend on how the engine cuts its writes, while a status line may arrive in
 * several pieces. StartCommand clears what belongs to one command, but not the handshake or a
 * half-read line.
 */
#include "KVLogFacts.h"

#include <VizProtocolDefs.h>

#include <cctype>
#include <cstring>

namespace {

// A console line longer than this is cut: a status line is short.
const size_t kLineLimit = 200;

bool
starts_with(const std::string& text, const char* prefix, size_t length)
{
	return text.compare(0, length, prefix, length) == 0;
}

bool
starts_with(const std::string& text, const char* prefix)
{
	return starts_with(text, prefix, strlen(prefix));
}

} // namespace

void
KVLogFacts::Feed(const char* text, size_t size)
{
	if (text == nullptr || size == 0)
		return;
	const std::string piece(text, size);
	_FollowHandshake(piece);
	if (fCounting) {
		if (piece == kLogBlockOk)
			fBlocks++;
		else if (piece == kLogBlockRefused)
			fRetries++;
	}
	_TakeLines(piece);
}

void
KVLogFacts::StartCommand(bool counting)
{
	fLastStatusLine.clear();
	fStartSeen = false;
	fCounting = counting;
	fBlocks = 0;
	fRetries = 0;
}

void
KVLogFacts::_FollowHandshake(const std::string& piece)
{
	// Each port's attempt begins with the open word, up to where it names the port.
	const size_t openLength = strcspn(kLogOpenDevice, "%");
	if (starts_with(piece, kLogOpenDevice, openLength)) {
		fAwaitingVerdict = false;
		fReplyPossible = false;
	} else if (piece == kLogConnect) {
		fAwaitingVerdict = true;
		fReplyPossible = false;
	} else if (fAwaitingVerdict) {
		// The piece after the connect word is the verdict, whatever it holds; only kLogFailed lets
		// the next one count as a reply.
		fAwaitingVerdict = false;
		fReplyPossible = piece == kLogFailed;
	} else if (fReplyPossible) {
		fReplyPossible = false;
		fRefused = true;
		const std::string line = piece.substr(0, piece.find_first_of("\r\n"));
		fRefusal = line.empty() ? "no status line" : line;
	}
}

void
KVLogFacts::_TakeLines(const std::string& piece)
{
	for (char c : piece) {
		if (c == '\n') {
			if (fLine.size() >= 3 && isdigit(static_cast<unsigned char>(fLine[0]))
				&& isdigit(static_cast<unsigned char>(fLine[1]))
				&& isdigit(static_cast<unsigned char>(fLine[2]))) {
				fLastStatusLine = fLine;
				if (starts_with(fLine, kConsoleStatusStart)
					|| starts_with(fLine, kConsoleStatusPut))
					fStartSeen = true;
			}
			fLine.clear();
		} else if (c != '\r' && fLine.size() < kLineLimit) {
			// Excess characters are dropped up to the newline, so a cut line's tail is not read as
			// a new line.
			fLine.push_back(c);
		}
	}
}
