// The connect handshake: the prompt finder and the status finder over arbitrary replies, and
// the reply collector fed chunk by chunk. The collector must answer at the first chunk that
// completes a "> " and not before, whatever the cut.

#include "FuzzChunks.h"

#include <VizConsole.h>
#include <VizProtocolDefs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace VizConsole;

namespace {

// The end (one past the space) of the first "> " in text, or 0 when there is none.
size_t
FirstPromptEnd(const uint8_t* text, size_t length)
{
	for (size_t i = 1; i < length; i++) {
		if (text[i - 1] == '>' && text[i] == ' ')
			return i + 1;
	}
	return 0;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const uint8_t* text = nullptr;
	size_t textSize = 0;
	const std::vector<FuzzChunk> chunks = CutIntoChunks(data, size, &text, &textSize);

	const size_t promptEnd = FirstPromptEnd(text, textSize);
	FUZZ_EXPECT(FindPrompt(text, textSize, 0) == (promptEnd != 0));

	const size_t status = StatusPosition(text, textSize);
	FUZZ_EXPECT(status <= 5 && status <= textSize);
	for (size_t i = 0; i < status; i++)
		FUZZ_EXPECT(text[i] < '0' || text[i] > '9');
	const bool done = StatusIsDone(text, textSize, status);
	FUZZ_EXPECT(done == (textSize >= status + 3 && memcmp(text + status, "200", 3) == 0));
	// Offsets past the end are a mismatch, never a read beyond the reply.
	FUZZ_EXPECT(!StatusIsDone(text, textSize, textSize + 1));
	FUZZ_EXPECT(!StatusIsDone(text, textSize, static_cast<size_t>(-1)));

	ConnectReply reply;
	size_t fed = 0;
	ConnectReply::Result result = ConnectReply::kMore;
	for (const FuzzChunk& chunk : chunks) {
		result = reply.Append(chunk.bytes, chunk.length);
		fed += chunk.length;
		FUZZ_EXPECT(reply.Length() == fed);
		FUZZ_EXPECT(memcmp(reply.Bytes(), text, fed) == 0);
		if (result != ConnectReply::kMore)
			break;
	}
	if (result == ConnectReply::kAnswered) {
		FUZZ_EXPECT(promptEnd != 0 && promptEnd <= fed && fed - promptEnd < 64);
		FUZZ_EXPECT(reply.StatusOffset() == StatusPosition(text, fed));
		FUZZ_EXPECT(reply.StatusOk() == StatusIsDone(text, fed, reply.StatusOffset()));
	} else if (result == ConnectReply::kOverflow) {
		FUZZ_EXPECT(fed >= kVizConnectReplyLimit);
		FUZZ_EXPECT(promptEnd == 0 || promptEnd > fed);
	} else {
		FUZZ_EXPECT(promptEnd == 0);
	}
	return 0;
}
