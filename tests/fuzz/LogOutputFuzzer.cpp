// The engine's log path: device text handed to LogOutput chunk by chunk, a Shift-JIS lead byte
// at the end of a chunk kept for the next one. Whatever the cut, the log must read as the
// conversion of the whole text in one piece and be well-formed UTF-8; a NUL-terminated call
// (length -1) must log the text up to its NUL.

#include "FuzzChunks.h"
#include "StringSink.h"
#include "Utf8Check.h"

#include <VizProtocol.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const uint8_t* text = nullptr;
	size_t textSize = 0;
	const std::vector<FuzzChunk> chunks = CutIntoChunks(data, size, &text, &textSize);

	StringSink chunkedLog;
	{
		VizProtocol engine(&chunkedLog);
		for (const FuzzChunk& chunk : chunks) {
			// Exact-size copies, so a read past the chunk is seen.
			std::vector<char> copy(chunk.bytes, chunk.bytes + chunk.length);
			engine.LogOutput(copy.data(), copy.size());
		}
	}

	StringSink wholeLog;
	{
		VizProtocol engine(&wholeLog);
		std::vector<char> copy(text, text + textSize);
		engine.LogOutput(copy.data(), copy.size());
	}
	const std::string chunked = chunkedLog.Text();
	FUZZ_EXPECT(chunked == wholeLog.Text());
	FUZZ_EXPECT(IsWellFormedUtf8(reinterpret_cast<const uint8_t*>(chunked.data()), chunked.size()));

	// Up to the first NUL, as a C string.
	const size_t cLength = strnlen(reinterpret_cast<const char*>(text), textSize);
	StringSink cLog;
	StringSink cWholeLog;
	{
		std::string cText(reinterpret_cast<const char*>(text), cLength);
		VizProtocol engine(&cLog);
		engine.LogOutput(cText.c_str(), static_cast<unsigned long>(-1));
		VizProtocol reference(&cWholeLog);
		reference.LogOutput(cText.data(), cText.size());
	}
	FUZZ_EXPECT(cLog.Text() == cWholeLog.Text());

	// Without a sink or a text: nothing, and no crash.
	VizProtocol silent(nullptr);
	silent.LogOutput(reinterpret_cast<const char*>(text), textSize);
	silent.LogOutput(nullptr, 3);
	return 0;
}
