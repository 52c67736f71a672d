// BMallocIO and the stream interfaces' defaults: positions, gaps, sizes, bad arguments.

#include <DataIO.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

// The impossible sizes below must come back as B_NO_MEMORY under the sanitizers too, instead of
// stopping the program.
extern "C" const char*
__asan_default_options()
{
	return "allocator_may_return_null=1";
}

extern "C" const char*
__tsan_default_options()
{
	return "allocator_may_return_null=1";
}

namespace {

std::string
Contents(const BMallocIO& io)
{
	return std::string(static_cast<const char*>(io.Buffer()), io.BufferLength());
}

TEST(BMallocIO, WriteOneByteAtATime)
{
	BMallocIO io;
	io.SetBlockSize(7);
	std::string expected;
	for (int i = 0; i < 10000; i++) {
		char c = static_cast<char>(i * 31);
		ASSERT_EQ(io.Write(&c, 1), 1);
		expected += c;
	}
	EXPECT_EQ(io.BufferLength(), expected.size());
	EXPECT_EQ(io.Position(), 10000);
	EXPECT_EQ(Contents(io), expected);
	off_t size = -1;
	EXPECT_EQ(io.GetSize(&size), B_OK);
	EXPECT_EQ(size, 10000);
}

// Writing past the end leaves zeros in between, also where old contents were cut off.
TEST(BMallocIO, GapsReadAsZero)
{
	BMallocIO io;
	EXPECT_EQ(io.WriteAt(5, "ab", 2), 2);
	EXPECT_EQ(Contents(io), std::string("\0\0\0\0\0ab", 7));
	EXPECT_EQ(io.Position(), 0); // WriteAt does not move it

	BMallocIO stale;
	ASSERT_EQ(stale.Write("XXXXXXXXXX", 10), 10);
	ASSERT_EQ(stale.SetSize(2), B_OK);
	EXPECT_EQ(stale.WriteAt(6, "y", 1), 1);
	EXPECT_EQ(Contents(stale), std::string("XX\0\0\0\0y", 7));
	ASSERT_EQ(stale.SetSize(1), B_OK);
	ASSERT_EQ(stale.SetSize(4), B_OK);
	EXPECT_EQ(Contents(stale), std::string("X\0\0\0", 4));

	// Seeking past the end and writing there fills the gap the same way.
	BMallocIO seek;
	ASSERT_EQ(seek.Write("abc", 3), 3);
	ASSERT_EQ(seek.Seek(3, SEEK_END), 6);
	EXPECT_EQ(seek.BufferLength(), 3u); // a seek alone does not grow it
	ASSERT_EQ(seek.Write("d", 1), 1);
	EXPECT_EQ(Contents(seek), std::string("abc\0\0\0d", 7));
}

TEST(BMallocIO, SeekModes)
{
	struct Case {
		off_t start;
		off_t offset;
		uint32 mode;
		off_t result;
		off_t position;
	};
	// The stream holds 10 bytes; each case starts at `start`.
	const Case kCases[] = {
		{4, 2, SEEK_SET, 2, 2},
		{4, 3, SEEK_CUR, 7, 7},
		{4, -4, SEEK_CUR, 0, 0},
		{4, -5, SEEK_CUR, B_BAD_VALUE, 4},
		{4, -3, SEEK_END, 7, 7},
		{4, 5, SEEK_END, 15, 15},
		{4, -11, SEEK_END, B_BAD_VALUE, 4},
		{4, -1, SEEK_SET, B_BAD_VALUE, 4},
		{4, 1, 99, B_BAD_VALUE, 4},
		{4, INT64_MAX, SEEK_CUR, B_BAD_VALUE, 4},
	};
	for (const Case& c : kCases) {
		BMallocIO io;
		ASSERT_EQ(io.Write("0123456789", 10), 10);
		ASSERT_EQ(io.Seek(c.start, SEEK_SET), c.start);
		EXPECT_EQ(io.Seek(c.offset, c.mode), c.result) << c.offset << " mode " << c.mode;
		EXPECT_EQ(io.Position(), c.position) << c.offset << " mode " << c.mode;
	}
}

TEST(BMallocIO, ReadFollowsPosition)
{
	BMallocIO io;
	ASSERT_EQ(io.Write("hello world", 11), 11);
	ASSERT_EQ(io.Seek(6, SEEK_SET), 6);
	char buffer[16] = {};
	EXPECT_EQ(io.Read(buffer, sizeof(buffer)), 5);
	EXPECT_STREQ(buffer, "world");
	EXPECT_EQ(io.Read(buffer, sizeof(buffer)), 0); // at the end
	EXPECT_EQ(io.ReadAt(11, buffer, 1), 0);
	EXPECT_EQ(io.ReadAt(100, buffer, 1), 0);
	EXPECT_EQ(io.ReadAt(4, buffer, 3), 3);
	EXPECT_EQ(std::string(buffer, 3), "o w");
	// Overwriting in the middle keeps the length.
	EXPECT_EQ(io.WriteAt(0, "J", 1), 1);
	EXPECT_EQ(Contents(io), "Jello world");
}

TEST(BMallocIO, SetSize)
{
	BMallocIO io;
	ASSERT_EQ(io.Write("abcdef", 6), 6);
	EXPECT_EQ(io.SetSize(3), B_OK);
	EXPECT_EQ(Contents(io), "abc");
	EXPECT_EQ(io.Position(), 6); // the position is not moved back
	EXPECT_EQ(io.SetSize(5), B_OK);
	EXPECT_EQ(Contents(io), std::string("abc\0\0", 5));
	EXPECT_EQ(io.SetSize(-1), B_BAD_VALUE);
	EXPECT_EQ(io.BufferLength(), 5u);
	EXPECT_EQ(io.SetSize(0), B_OK);
	EXPECT_EQ(io.BufferLength(), 0u);
	// Growing to an impossible size fails and changes nothing.
	EXPECT_EQ(io.SetSize(INT64_MAX), B_NO_MEMORY);
	EXPECT_EQ(io.BufferLength(), 0u);
	EXPECT_EQ(io.WriteAt(INT64_MAX - 1, "ab", 2), B_NO_MEMORY);
	EXPECT_EQ(io.BufferLength(), 0u);
}

TEST(BMallocIO, BadArguments)
{
	BMallocIO io;
	char c = 'x';
	EXPECT_EQ(io.WriteAt(-1, &c, 1), B_BAD_VALUE);
	EXPECT_EQ(io.ReadAt(-1, &c, 1), B_BAD_VALUE);
	EXPECT_EQ(io.Write(nullptr, 1), B_BAD_VALUE);
	EXPECT_EQ(io.Read(nullptr, 1), B_BAD_VALUE);
	EXPECT_EQ(io.Write(nullptr, 0), 0);
	EXPECT_EQ(io.GetSize(nullptr), B_BAD_VALUE);
	EXPECT_EQ(io.BufferLength(), 0u);
	EXPECT_EQ(io.Position(), 0);
}

// A minimal stream over a fixed array, to exercise BPositionIO's own Read, Write and GetSize.
class ArrayIO : public BPositionIO {
public:
	ssize_t ReadAt(off_t position, void* buffer, size_t size) override
	{
		if (position < 0 || position >= kSize)
			return 0;
		size = std::min<size_t>(size, size_t(kSize - position));
		memcpy(buffer, fData + position, size);
		return static_cast<ssize_t>(size);
	}
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override
	{
		if (position < 0 || position >= kSize)
			return B_DEVICE_FULL;
		size = std::min<size_t>(size, size_t(kSize - position));
		memcpy(fData + position, buffer, size);
		return static_cast<ssize_t>(size);
	}
	off_t Seek(off_t position, uint32 mode) override
	{
		off_t base = mode == SEEK_SET ? 0 : mode == SEEK_CUR ? fPosition : kSize;
		fPosition = base + position;
		return fPosition;
	}
	off_t Position() const override { return fPosition; }

	static constexpr off_t kSize = 8;
	char fData[kSize] = {};
	off_t fPosition = 0;
};

TEST(BPositionIO, DefaultsGoThroughPosition)
{
	ArrayIO io;
	EXPECT_EQ(io.Write("abcdef", 6), 6);
	EXPECT_EQ(io.Write("ghij", 4), 2); // short write at the end
	EXPECT_EQ(io.Position(), 8);
	EXPECT_EQ(io.Write("k", 1), B_DEVICE_FULL);
	EXPECT_EQ(io.Position(), 8); // a failure does not move it
	io.Seek(2, SEEK_SET);
	char buffer[8] = {};
	EXPECT_EQ(io.Read(buffer, 3), 3);
	EXPECT_EQ(std::string(buffer, 3), "cde");
	EXPECT_EQ(io.Position(), 5);
	off_t size = 0;
	EXPECT_EQ(io.GetSize(&size), B_OK);
	EXPECT_EQ(size, 8);
	EXPECT_EQ(io.Position(), 5); // GetSize went back
	EXPECT_EQ(io.SetSize(4), B_NOT_ALLOWED);

	BDataIO plain;
	EXPECT_EQ(plain.Read(buffer, 1), B_NOT_ALLOWED);
	EXPECT_EQ(plain.Write(buffer, 1), B_NOT_ALLOWED);
}

} // namespace
