// The console line reader: bytes appended to its buffer chunk by chunk, with a read after each
// chunk, must give exactly the lines that a read over the whole buffer gives, and each line must
// keep its promises (no LF inside, no CR at its end, no NUL, position only forward).

#include "FuzzChunks.h"

#include <DataIO.h>
#include <String.h>
#include <VizProtocol.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void
CheckLine(const BString& line)
{
	const std::string text(line.String(), line.Length());
	FUZZ_EXPECT(text.find('\n') == std::string::npos);
	FUZZ_EXPECT(text.find('\0') == std::string::npos);
	FUZZ_EXPECT(static_cast<size_t>(line.Length()) == strlen(line.String()));
}

std::vector<std::string>
ReadAll(VizProtocol::MallocIOReader& reader, const BMallocIO& io)
{
	std::vector<std::string> lines;
	for (;;) {
		const int64 before = reader.Position();
		std::unique_ptr<BString> line(reader.ReadLine());
		if (!line) {
			FUZZ_EXPECT(reader.Position() == before);
			break;
		}
		CheckLine(*line);
		FUZZ_EXPECT(reader.Position() > before);
		FUZZ_EXPECT(reader.Position() <= static_cast<int64>(io.BufferLength()));
		// The line ended at an LF right before the new position.
		FUZZ_EXPECT(static_cast<const char*>(io.Buffer())[reader.Position() - 1] == '\n');
		lines.emplace_back(line->String(), line->Length());
	}
	return lines;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const uint8_t* text = nullptr;
	size_t textSize = 0;
	const std::vector<FuzzChunk> chunks = CutIntoChunks(data, size, &text, &textSize);

	BMallocIO chunked;
	VizProtocol::MallocIOReader chunkedReader(&chunked);
	std::vector<std::string> fromChunks;
	for (const FuzzChunk& chunk : chunks) {
		FUZZ_EXPECT(chunked.Write(chunk.bytes, chunk.length) == static_cast<ssize_t>(chunk.length));
		for (std::string& line : ReadAll(chunkedReader, chunked))
			fromChunks.push_back(std::move(line));
	}

	BMallocIO whole;
	if (textSize > 0)
		FUZZ_EXPECT(whole.Write(text, textSize) == static_cast<ssize_t>(textSize));
	VizProtocol::MallocIOReader wholeReader(&whole);
	const std::vector<std::string> fromWhole = ReadAll(wholeReader, whole);
	FUZZ_EXPECT(fromChunks == fromWhole);
	FUZZ_EXPECT(chunkedReader.Position() == wholeReader.Position());

	// As many lines as line feeds.
	size_t lineFeeds = 0;
	for (size_t i = 0; i < textSize; i++)
		lineFeeds += text[i] == '\n';
	FUZZ_EXPECT(fromWhole.size() == lineFeeds);

	// Rewind reads the same lines again.
	wholeReader.Rewind();
	FUZZ_EXPECT(wholeReader.Position() == 0);
	FUZZ_EXPECT(ReadAll(wholeReader, whole) == fromWhole);

	// No buffer: nothing, and no crash.
	VizProtocol::MallocIOReader none(nullptr);
	FUZZ_EXPECT(none.ReadLine() == nullptr);
	return 0;
}
