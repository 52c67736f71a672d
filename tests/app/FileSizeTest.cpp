// file_size over real files of sizes around the 32-bit boundaries, and its refusals.

#include <BeSocket.h>
#include <Main.h>

#include <gtest/gtest.h>

#include "TempDir.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The fixture is built anew for each test, so the tests share no directory and no files.
class FileSizeTest : public ::testing::Test {
protected:
	TempDir fDir{"file-size-test"};
};

} // namespace


TEST_F(FileSizeTest, GivesTheLow32BitsOfTheSize)
{
	struct Case {
		int64_t size;
		// The low 32 bits of size read as a signed int: 2^31 becomes INT32_MIN, 2^32 - 1 becomes
		// -1, and 2^32 + 5 becomes 5.
		int expected;
	};
	// Large sizes are sparse files: nothing is written but the length.
	const Case cases[] = {
		{0, 0},
		{1, 1},
		{4096, 4096},
		{INT32_MAX, INT32_MAX},
		{int64_t(1) << 31, INT32_MIN},
		{(int64_t(1) << 32) - 1, -1},
		{int64_t(1) << 32, 0},
		{(int64_t(1) << 32) + 5, 5},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.size);
		std::string path = fDir / ("f" + std::to_string(c.size));
		// The third argument is a pointer, so the creation mode 0600 has to travel as a pointer
		// value.
		int fd = BeSocket::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC,
			reinterpret_cast<void*>(static_cast<uintptr_t>(0600)));
		ASSERT_GE(fd, 0);
		// fd is an index into descinfo and not a platform descriptor, so the platform call needs
		// the nativefd stored there.
		ASSERT_EQ(::ftruncate(BeSocket::descinfo[fd].nativefd, c.size), 0);
		EXPECT_EQ(file_size(fd), c.expected);
		EXPECT_EQ(BeSocket::close(fd), 0);
	}
}


TEST_F(FileSizeTest, IsMinusOneWhenThereIsNoFileToMeasure)
{
	int fds[2];
	ASSERT_EQ(BeSocket::pipe(fds), 0);
	int s = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(s, 0);
	std::string path = fDir / "closed";
	int closed = BeSocket::creat(path.c_str(), 0600);
	ASSERT_GE(closed, 0);
	ASSERT_EQ(BeSocket::write(closed, "abc", 3), 3);
	// Measuring once while the file is open shows that the -1 expected later comes from the close.
	ASSERT_EQ(file_size(closed), 3);
	ASSERT_EQ(BeSocket::close(closed), 0);
	// A file entry whose platform descriptor is gone: the platform fstat fails.
	int broken = BeSocket::open(path.c_str(), O_RDONLY, nullptr);
	ASSERT_GE(broken, 0);
	const int brokenNative = BeSocket::descinfo[broken].nativefd;
	::close(brokenNative);

	struct Case {
		const char* name;
		int fd;
	};
	// Filled in after the last open, so lastdesc is read when no further descriptor will be handed
	// out.
	const Case cases[] = {
		{"pipe read end", fds[0]},
		{"pipe write end", fds[1]},
		{"standard input", 0},
		{"socket", s},
		{"closed file", closed},
		{"platform fstat fails", broken},
		{"never handed out", BeSocket::lastdesc + 1},
		{"negative", -1},
		{"beyond the table", INT_MAX},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(file_size(c.fd), -1);
	}
	// The platform descriptor is closed already, so the entry is marked free by hand instead of
	// going through BeSocket::close.
	BeSocket::descinfo[broken].kind = DESC_FREE;
	BeSocket::close(fds[0]);
	BeSocket::close(fds[1]);
	BeSocket::close(s);
}
