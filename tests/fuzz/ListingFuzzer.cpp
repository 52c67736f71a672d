// The listing: the entry line parser on every line of the input, and the reply decoder fed the
// input chunk by chunk against the same decoder fed it whole. Lines decide entries and
// failures, so both must report the same entries and the same failure; only the completion may
// come earlier in chunks (a prompt can end a chunk and be followed by more bytes).

#include "FuzzChunks.h"

#include <String.h>
#include <VizConsole.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace VizConsole;

namespace {

struct Outcome {
	std::vector<std::string> entries;
	ListingReply::Result last = ListingReply::kNeedMore;
};

// Calls Next until it wants more; false once the reply is over.
bool
Drain(ListingReply& reply, Outcome& outcome)
{
	for (;;) {
		BString name;
		const ListingReply::Result result = reply.Next(name);
		if (result == ListingReply::kEntry) {
			outcome.entries.emplace_back(name.String(), name.Length());
			continue;
		}
		outcome.last = result;
		return result == ListingReply::kNeedMore;
	}
}

void
CheckEntryParser(const std::string& lineText)
{
	const BString line(lineText.c_str());
	BString name("unchanged");
	const bool entry = ParseListEntry(line, name);
	const std::string text(line.String(), line.Length());
	const size_t space = text.find(' ');
	if (!entry) {
		FUZZ_EXPECT(name == "unchanged");
		FUZZ_EXPECT(space == std::string::npos || text.compare(0, space, ".") == 0
			|| text.compare(0, space, "..") == 0);
		return;
	}
	FUZZ_EXPECT(space != std::string::npos);
	std::string expected = text.substr(0, space);
	const size_t attributes = text.find_first_not_of(' ', space);
	if (attributes != std::string::npos && text[attributes] == 'd')
		expected += '/';
	FUZZ_EXPECT(std::string(name.String(), name.Length()) == expected);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const uint8_t* text = nullptr;
	size_t textSize = 0;
	const std::vector<FuzzChunk> chunks = CutIntoChunks(data, size, &text, &textSize);

	const std::string all(reinterpret_cast<const char*>(text), textSize);
	size_t start = 0;
	while (start <= all.size()) {
		size_t end = all.find('\n', start);
		if (end == std::string::npos)
			end = all.size();
		CheckEntryParser(all.substr(start, end - start));
		start = end + 1;
	}

	ListingReply chunked;
	Outcome fromChunks;
	for (const FuzzChunk& chunk : chunks) {
		FUZZ_EXPECT(chunked.Append(chunk.bytes, chunk.length) == B_OK);
		if (!Drain(chunked, fromChunks))
			break;
	}

	ListingReply whole;
	Outcome fromWhole;
	FUZZ_EXPECT(whole.Append(text, textSize) == B_OK);
	Drain(whole, fromWhole);

	FUZZ_EXPECT(fromChunks.entries == fromWhole.entries);
	if (fromWhole.last == ListingReply::kFailed)
		FUZZ_EXPECT(fromChunks.last == ListingReply::kFailed);
	if (fromWhole.last == ListingReply::kComplete)
		FUZZ_EXPECT(fromChunks.last == ListingReply::kComplete);
	if (fromChunks.last == ListingReply::kFailed)
		FUZZ_EXPECT(fromWhole.last == ListingReply::kFailed);
	return 0;
}
