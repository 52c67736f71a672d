// convert_to_utf8 from Shift-JIS as a stream reader uses it: the text arrives in chunks, the
// byte a chunk leaves unconsumed (a lead byte whose trail is in the next chunk) is kept and put
// in front of the next chunk, and the destination is sometimes too small for the whole chunk.
// Whatever the cut and the destination sizes, the output must be the output of one conversion
// of the whole text, well-formed UTF-8, and no call may write outside its buffers (exact-size
// heap buffers, so the address sanitizer sees a byte too far).

#include "FuzzChunks.h"
#include "Utf8Check.h"

#include <UTF8.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kSubstitute = 26;

// One call with exact-size buffers; the output is appended. Returns the bytes consumed.
int32
ConvertOnce(const std::string& source, int32 destinationSize, std::string& output)
{
	if (source.empty())
		return 0;
	std::unique_ptr<char[]> src(new char[source.size() > 0 ? source.size() : 1]);
	memcpy(src.get(), source.data(), source.size());
	std::unique_ptr<char[]> dst(new char[destinationSize > 0 ? destinationSize : 1]);
	int32 srcLen = static_cast<int32>(source.size());
	int32 dstLen = destinationSize;
	int32 state = 0;
	const status_t status = convert_to_utf8(B_SJIS_CONVERSION, src.get(), &srcLen, dst.get(),
		&dstLen, &state, kSubstitute);
	FUZZ_EXPECT(status == B_OK);
	FUZZ_EXPECT(srcLen >= 0 && srcLen <= static_cast<int32>(source.size()));
	FUZZ_EXPECT(dstLen >= 0 && dstLen <= destinationSize);
	output.append(dst.get(), dstLen);
	return srcLen;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const uint8_t* text = nullptr;
	size_t textSize = 0;
	const std::vector<FuzzChunk> chunks = CutIntoChunks(data, size, &text, &textSize);
	const std::string all(reinterpret_cast<const char*>(text), textSize);

	// The whole text at once, with room for the worst case (three bytes per byte).
	std::string whole;
	const int32 consumed = ConvertOnce(all, static_cast<int32>(all.size() * 3), whole);
	// Only a lead byte at the very end may be left. (Not always the byte sjis_incomplete_tail
	// names: after a two-byte code without a mapping the converter substitutes the lead byte
	// alone and takes the trail byte as the start of the next character.)
	const int32 tail = static_cast<int32>(all.size()) - consumed;
	FUZZ_EXPECT(tail == 0 || tail == 1);
	if (tail == 1) {
		const uint8_t last = static_cast<uint8_t>(all.back());
		FUZZ_EXPECT((last >= 0x81 && last <= 0x9f) || (last >= 0xe0 && last <= 0xfc));
	}
	FUZZ_EXPECT(IsWellFormedUtf8(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()));

	// In chunks, the unconsumed tail kept, the destination sized from the input's first byte
	// (3 to 8 bytes: a character takes at most 3, or roomy), repeated while the destination
	// filled up.
	const int32 small = size > 0 ? 3 + (data[0] % 6) : 4;
	const bool roomy = size > 0 && (data[0] & 0x80) != 0;
	std::string chunked;
	std::string pending;
	for (const FuzzChunk& chunk : chunks) {
		pending.append(reinterpret_cast<const char*>(chunk.bytes), chunk.length);
		for (;;) {
			const int32 room = roomy ? static_cast<int32>(pending.size() * 3) : small;
			const size_t before = chunked.size();
			const int32 used = ConvertOnce(pending, room, chunked);
			pending.erase(0, used);
			const bool progressed = used > 0 || chunked.size() > before;
			if (!progressed || pending.empty())
				break;
		}
		// Room for one character always brings progress: only a cut-off lead byte is left.
		FUZZ_EXPECT(pending.size() <= 1);
	}
	FUZZ_EXPECT(static_cast<int32>(pending.size()) == tail);
	FUZZ_EXPECT(chunked == whole);

	// The way back: UTF-8 (here the fuzzed bytes themselves, valid or not) to Shift-JIS into a
	// small destination never writes beyond it.
	std::unique_ptr<char[]> src(new char[all.size() > 0 ? all.size() : 1]);
	memcpy(src.get(), all.data(), all.size());
	std::unique_ptr<char[]> dst(new char[small]);
	int32 srcLen = static_cast<int32>(all.size());
	int32 dstLen = small;
	int32 state = 0;
	if (convert_from_utf8(B_SJIS_CONVERSION, src.get(), &srcLen, dst.get(), &dstLen, &state,
			kSubstitute)
		== B_OK) {
		FUZZ_EXPECT(srcLen >= 0 && srcLen <= static_cast<int32>(all.size()));
		FUZZ_EXPECT(dstLen >= 0 && dstLen <= small);
	}
	return 0;
}
