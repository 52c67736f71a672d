#pragma once

// Cutting a fuzz input into the chunks that successive serial reads would deliver.
//
// The first byte of an input chooses the cut: chunk lengths follow from it by a small linear
// congruential sequence (1 to 64 bytes each), so one input byte moves every boundary and the
// rest of the input is the text itself. Seeds are a text with one byte in front.

#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzChunk {
	const uint8_t* bytes;
	size_t length;
};

inline std::vector<FuzzChunk>
CutIntoChunks(const uint8_t* data, size_t size, const uint8_t** text = nullptr,
	size_t* textSize = nullptr)
{
	std::vector<FuzzChunk> chunks;
	if (size == 0) {
		if (text != nullptr)
			*text = data;
		if (textSize != nullptr)
			*textSize = 0;
		return chunks;
	}
	uint32_t seed = data[0];
	data++;
	size--;
	if (text != nullptr)
		*text = data;
	if (textSize != nullptr)
		*textSize = size;
	size_t offset = 0;
	while (offset < size) {
		seed = seed * 1103515245u + 12345u;
		size_t length = 1 + ((seed >> 16) % 64);
		if (length > size - offset)
			length = size - offset;
		chunks.push_back({data + offset, length});
		offset += length;
	}
	return chunks;
}

// Stops the fuzzer with a message when an expectation about the code under test fails; the
// fuzzer records the input as a crash.
#define FUZZ_EXPECT(condition) \
	do { \
		if (!(condition)) { \
			fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, #condition); \
			abort(); \
		} \
	} while (0)
