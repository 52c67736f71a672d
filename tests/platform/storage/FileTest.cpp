// BFile on real files: the open modes and what they allow, reading a file block by block with
// the size taken by seeking, positions, sizes, and the cases that must fail instead of hang.

#include <File.h>

#include "TempDir.h"
#include "../kernel/Watchdog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks BFile against files on disk. Put and Contents write and read those files with standard
// streams, so most of what is expected of the contents does not rest on BFile checking itself. Two
// table tests cover the open modes, each row in a directory of its own; the others follow a single
// object through a series of calls in which every position depends on the calls before. The FIFO
// test runs under a Watchdog, because an open that waits for the other end would otherwise hang
// the program.
std::string
Contents(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is flushed and closed on return, so a BFile opened next sees all the bytes.
void
Put(const std::string& path, const std::string& contents)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << contents;
}

TEST(FileTest, OpenModes)
{
	struct Case {
		const char* what;
		bool exists;
		uint32 mode;
		status_t status;
		const char* write;	  // written after opening, if not nullptr
		const char* expected; // the file's contents afterwards; nullptr: no file
	};
	// Creating does not empty an existing file: "AB" over "abcdef" leaves "ABcdef", and
	// B_ERASE_FILE is what leaves "AB" alone. The refused opens on an existing file expect
	// "abcdef" afterwards, so a rejected mode must not have touched the file.
	const Case cases[] = {
		{"read missing", false, B_READ_ONLY, B_ENTRY_NOT_FOUND, nullptr, nullptr},
		{"write missing", false, B_WRITE_ONLY, B_ENTRY_NOT_FOUND, nullptr, nullptr},
		{"create", false, B_WRITE_ONLY | B_CREATE_FILE, B_OK, "new", "new"},
		{"create keeps the rest", true, B_WRITE_ONLY | B_CREATE_FILE, B_OK, "AB", "ABcdef"},
		{"erase", true, B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE, B_OK, "AB", "AB"},
		{"erase without writing", true, B_READ_WRITE | B_ERASE_FILE, B_OK, nullptr, ""},
		{"append", true, B_WRITE_ONLY | B_OPEN_AT_END, B_OK, "XY", "abcdefXY"},
		{"fail if exists", true, B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS, B_FILE_EXISTS,
			nullptr, "abcdef"},
		{"fail if exists, new", false, B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS, B_OK, "n",
			"n"},
		{"access mode 3", true, B_ACCESS_MODE_MASK, B_BAD_VALUE, nullptr, "abcdef"},
		{"unknown bit", true, B_READ_ONLY | 0x40, B_BAD_VALUE, nullptr, "abcdef"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		TempDir dir;
		std::string path = dir / "f";
		if (c.exists)
			Put(path, "abcdef");
		{
			// The inner block destroys the BFile before the contents are read back through another
			// stream.
			BFile file(path.c_str(), c.mode);
			ASSERT_EQ(file.InitCheck(), c.status);
			if (c.write != nullptr) {
				EXPECT_EQ(file.Write(c.write, strlen(c.write)), ssize_t(strlen(c.write)));
			}
		}
		struct stat st;
		if (c.expected == nullptr) {
			// A failed open must not leave a new file behind.
			EXPECT_NE(stat(path.c_str(), &st), 0);
		} else {
			EXPECT_EQ(Contents(path), c.expected);
		}
	}
}

TEST(FileTest, WhatTheModeAllows)
{
	struct Case {
		uint32 mode;
		bool readable;
		bool writable;
	};
	const Case cases[] = {
		{B_READ_ONLY, true, false},
		{B_WRITE_ONLY, false, true},
		{B_READ_WRITE, true, true},
	};
	for (const Case& c : cases) {
		TempDir dir;
		Put(dir / "f", "data");
		BFile file((dir / "f").c_str(), c.mode);
		ASSERT_EQ(file.InitCheck(), B_OK);
		EXPECT_EQ(file.IsReadable(), c.readable);
		EXPECT_EQ(file.IsWritable(), c.writable);
		char buffer[4];
		EXPECT_EQ(file.Read(buffer, 4), c.readable ? 4 : B_NOT_ALLOWED);
		// Read has already moved the position to the end, so four bytes here show that ReadAt goes
		// by its own offset.
		EXPECT_EQ(file.ReadAt(0, buffer, 4), c.readable ? 4 : B_NOT_ALLOWED);
		EXPECT_EQ(file.WriteAt(0, "DA", 2), c.writable ? 2 : B_NOT_ALLOWED);
		// Comes last, because cutting the file to two bytes would leave the reads above short.
		EXPECT_EQ(file.SetSize(2), c.writable ? B_OK : B_NOT_ALLOWED);
	}
}

TEST(FileTest, ReadBlockByBlockAfterSeekingForTheSize)
{
	TempDir dir;
	std::string bytes;
	// The values wrap after 255, so the 300 bytes include nulls and every other byte value, and a
	// read that treated them as text would show.
	for (int i = 0; i < 300; i++)
		bytes += char(i & 0xff);
	Put(dir / "f", bytes);

	BFile file((dir / "f").c_str(), B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	EXPECT_EQ(file.Seek(0, SEEK_END), 300);
	EXPECT_EQ(file.Position(), 300);
	// Without going back, the first read would start at the end and give 0.
	EXPECT_EQ(file.Seek(0, SEEK_SET), 0);

	std::string read;
	char block[128];
	ssize_t sizes[4];
	for (ssize_t& size : sizes) {
		size = file.Read(block, sizeof(block));
		// An error is negative and would turn into a huge length in append.
		if (size > 0)
			read.append(block, size);
	}
	// 128 + 128 + 44 make the 300 bytes; the fourth read gives 0, which marks the end and is no
	// error.
	EXPECT_EQ(sizes[0], 128);
	EXPECT_EQ(sizes[1], 128);
	EXPECT_EQ(sizes[2], 44);
	EXPECT_EQ(sizes[3], 0);
	EXPECT_EQ(read, bytes);

	off_t size = -1;
	EXPECT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 300);
}

TEST(FileTest, PositionsAndSizes)
{
	TempDir dir;
	BFile file((dir / "f").c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(file.InitCheck(), B_OK);
	EXPECT_EQ(file.Write("0123456789", 10), 10);
	EXPECT_EQ(file.Seek(-3, SEEK_CUR), 7);
	// The file becomes "01ab456789" while the position stays at 7, so the next read gets just the
	// three bytes "789" although it asks for eight.
	EXPECT_EQ(file.WriteAt(2, "ab", 2), 2);
	EXPECT_EQ(file.Position(), 7); // WriteAt leaves the position alone
	char buffer[8] = {};
	EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 3);
	EXPECT_EQ(std::string(buffer, 3), "789");
	EXPECT_EQ(file.ReadAt(0, buffer, 4), 4);
	EXPECT_EQ(std::string(buffer, 4), "01ab");

	// Leaves "01ab". The position is still 10 from the read above, now past the end, and the check
	// after the failed seeks relies on that.
	EXPECT_EQ(file.SetSize(4), B_OK);
	off_t size = -1;
	EXPECT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 4);
	EXPECT_EQ(file.SetSize(-1), B_BAD_VALUE);

	EXPECT_EQ(file.Seek(-1, SEEK_SET), B_BAD_VALUE);
	EXPECT_EQ(file.Seek(0, 7), B_BAD_VALUE);
	EXPECT_EQ(file.Position(), 10); // failed seeks leave it alone
	EXPECT_EQ(file.Read(nullptr, 1), B_BAD_VALUE);
	EXPECT_EQ(file.Write(nullptr, 1), B_BAD_VALUE);
	EXPECT_EQ(file.ReadAt(-1, buffer, 1), B_BAD_VALUE);
	EXPECT_EQ(file.GetSize(nullptr), B_BAD_VALUE);
}

TEST(FileTest, ThingsThatAreNotRegularFiles)
{
	TempDir dir;
	ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
	EXPECT_EQ(BFile((dir / "d").c_str(), B_READ_ONLY).InitCheck(), B_IS_A_DIRECTORY);
	EXPECT_EQ(BFile((dir / "d").c_str(), B_WRITE_ONLY).InitCheck(), B_IS_A_DIRECTORY);
	EXPECT_EQ(BFile("", B_READ_ONLY).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BFile(static_cast<const char*>(nullptr), B_READ_ONLY).InitCheck(), B_BAD_VALUE);

	// A FIFO nobody writes to: opening must not wait for a writer, reading finds nothing, and it
	// cannot seek. Opening it for writing without a reader fails at once.
	ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
	// Declared before the FIFO's BFile objects, so it is destroyed after them and covers their
	// closing as well as their opening. It allows the default ten seconds.
	Watchdog watchdog("FIFO open");
	BFile fifo((dir / "fifo").c_str(), B_READ_ONLY);
	ASSERT_EQ(fifo.InitCheck(), B_OK);
	char byte;
	// Has to come before the writer is opened: an empty FIFO reads as ended only while nobody has
	// it open for writing.
	EXPECT_EQ(fifo.Read(&byte, 1), 0);
	EXPECT_LT(fifo.Seek(0, SEEK_END), 0);
	BFile writer((dir / "fifo").c_str(), B_WRITE_ONLY);
	EXPECT_EQ(writer.InitCheck(), B_OK); // the reader above is there
	// Closes the only reader. The first writer is still open, but it does not count as one, so the
	// next open for writing has to fail.
	fifo.Unset();
	BFile lonelyWriter((dir / "fifo").c_str(), B_WRITE_ONLY);
	EXPECT_LT(lonelyWriter.InitCheck(), 0);
}

TEST(FileTest, UnsetFile)
{
	BFile file;
	char buffer[1];
	off_t size;
	EXPECT_EQ(file.InitCheck(), B_NO_INIT);
	EXPECT_EQ(file.Read(buffer, 1), B_NO_INIT);
	EXPECT_EQ(file.Write(buffer, 1), B_NO_INIT);
	EXPECT_EQ(file.ReadAt(0, buffer, 1), B_NO_INIT);
	EXPECT_EQ(file.WriteAt(0, buffer, 1), B_NO_INIT);
	EXPECT_EQ(file.Seek(0, SEEK_SET), B_NO_INIT);
	EXPECT_EQ(file.Position(), B_NO_INIT);
	EXPECT_EQ(file.GetSize(&size), B_NO_INIT);
	EXPECT_EQ(file.SetSize(0), B_NO_INIT);
	EXPECT_FALSE(file.IsReadable());
	EXPECT_FALSE(file.IsWritable());

	// A file that failed to open is as unset as one never opened.
	TempDir dir;
	Put(dir / "f", "x");
	BFile reopened((dir / "f").c_str(), B_READ_WRITE);
	ASSERT_EQ(reopened.InitCheck(), B_OK);
	// A failed SetTo has already let go of the earlier file: "f" was open for reading and writing,
	// yet reading now gives B_NO_INIT.
	EXPECT_EQ(reopened.SetTo((dir / "missing").c_str(), B_READ_ONLY), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(reopened.Read(buffer, 1), B_NO_INIT);
	EXPECT_FALSE(reopened.IsWritable());
}

} // namespace
