// The descriptor table: numbering, kinds, refusals, the calls on each kind, closing, and the
// free-entry search once every number has been handed out.

#include "BeSocketTestSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

namespace {

// Differences between the table as it is and a table nothing has touched yet; empty when equal.
std::string
DifferenceFromFreshTable()
{
	std::ostringstream out;
	if (BeSocket::lastdesc != 2)
		out << "lastdesc " << BeSocket::lastdesc << "\n";
	if (BeSocket::descptr != -1)
		out << "descptr " << BeSocket::descptr << "\n";
	struct Expected {
		int32 nativefd, kind;
		uint32 flags;
	};
	const Expected standard[3] = {{0, 1, 0x1}, {1, 1, 0x2}, {1, 1, 0x2}};
	for (int i = 0; i < 3; i++) {
		const DescInfo& entry = BeSocket::descinfo[i];
		if (entry.nativefd != standard[i].nativefd || entry.kind != standard[i].kind
			|| entry.flags != standard[i].flags)
			out << "entry " << i << ": " << entry.nativefd << "/" << entry.kind << "/"
				<< entry.flags << "\n";
	}
	for (int i = 3; i < BeSocket::kTableSize; i++) {
		const DescInfo& entry = BeSocket::descinfo[i];
		if (entry.nativefd != 0 || entry.kind != 0 || entry.flags != 0 || entry.peekbyte != 0)
			out << "entry " << i << " not zero\n";
	}
	return out.str();
}

// Points one platform descriptor at a pipe for the life of the object, and back afterwards.
class PlatformFdRedirect {
public:
	PlatformFdRedirect(int platformFd, bool forReading) : fPlatformFd(platformFd)
	{
		std::fflush(nullptr);
		fSaved = ::dup(platformFd);
		EXPECT_EQ(::pipe(fPipe), 0);
		EXPECT_GE(::dup2(forReading ? fPipe[0] : fPipe[1], platformFd), 0);
	}

	~PlatformFdRedirect()
	{
		::dup2(fSaved, fPlatformFd);
		::close(fSaved);
		::close(fPipe[0]);
		::close(fPipe[1]);
	}

	int ReadEnd() const { return fPipe[0]; }
	int WriteEnd() const { return fPipe[1]; }

private:
	int fPlatformFd;
	int fSaved = -1;
	int fPipe[2] = {-1, -1};
};

} // namespace


// The static table as the process starts with it, seen in a process of its own (re-executed, so
// no other case has touched the table), and the first number it hands out.
TEST(BeSocketFreshProcessDeathTest, StartsWithStandardEntriesAndHandsOutThree)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			std::string difference = DifferenceFromFreshTable();
			int fd = BeSocket::open("/dev/null", O_RDONLY, nullptr);
			if (fd != 3)
				difference += "first open gave " + std::to_string(fd) + "\n";
			std::fputs(difference.c_str(), stderr);
			std::_Exit(difference.empty() ? 0 : 1);
		},
		testing::ExitedWithCode(0), "");
}


TEST_F(BeSocketTest, ResetGivesTheFreshTable)
{
	int fds[2];
	ASSERT_EQ(BeSocket::pipe(fds), 0);
	ASSERT_EQ(BeSocket::close(fds[0]), 0);
	ASSERT_EQ(BeSocket::close(fds[1]), 0);
	BeSocketTesting::ResetTable();
	EXPECT_EQ(DifferenceFromFreshTable(), "");
}


TEST_F(BeSocketTest, NumbersFilesPipesAndSocketsInOrder)
{
	ASSERT_EQ(OpenFile("a", "hello"), 3);
	EXPECT_EQ(BeSocket::descinfo[3].kind, DESC_FILE);

	int fds[2] = {-1, -1};
	ASSERT_EQ(BeSocket::pipe(fds), 0);
	EXPECT_EQ(fds[0], 4);
	EXPECT_EQ(fds[1], 5);
	EXPECT_EQ(BeSocket::descinfo[4].kind, DESC_STREAM);
	EXPECT_EQ(BeSocket::descinfo[4].flags, 0x1u);
	EXPECT_EQ(BeSocket::descinfo[5].kind, DESC_STREAM);
	EXPECT_EQ(BeSocket::descinfo[5].flags, 0x2u);
	EXPECT_EQ(BeSocket::lastdesc, 5);

	// The numbers reach the platform objects behind them.
	char buffer[8] = {};
	EXPECT_EQ(BeSocket::write(5, "xyz", 3), 3);
	EXPECT_EQ(BeSocket::read(4, buffer, sizeof(buffer)), 3);
	EXPECT_STREQ(buffer, "xyz");
	std::memset(buffer, 0, sizeof(buffer));
	EXPECT_EQ(BeSocket::read(3, buffer, sizeof(buffer)), 5);
	EXPECT_STREQ(buffer, "hello");

	int s = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
	EXPECT_EQ(s, 6);
	EXPECT_EQ(BeSocket::descinfo[6].kind, DESC_SOCKET);
	EXPECT_EQ(BeSocket::descinfo[6].flags, 0x3u);
	EXPECT_EQ(BeSocket::descptr, -1);
}


// A creating call whose platform call fails keeps the numbering (its numbers stay counted), but
// what it reserved is a free entry: no call takes it for a file on platform descriptor 0, whose
// standard input a read would consume and a close would close.
TEST_F(BeSocketTest, FailedCreationUsesUpItsNumbersAndLeavesThemFree)
{
	struct Case {
		const char* name;
		std::function<int()> create;
		int numbers; // numbers the call reserves, its own and those of objects it needs
	};
	const std::string missing = Path("missing/file");
	int listener = -1;
	const std::vector<Case> cases = {
		{"open", [&] { return BeSocket::open(missing.c_str(), O_RDONLY, nullptr); }, 1},
		{"creat", [&] { return BeSocket::creat(missing.c_str(), 0600); }, 1},
		{"socket", [] { return BeSocket::socket(-1, SOCK_STREAM, 0); }, 1},
		{"pipe",
			[] {
				// No platform descriptor above those already open can be made.
				rlimit limit;
				EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
				rlimit none = limit;
				none.rlim_cur = static_cast<rlim_t>(LowestFreePlatformFd());
				EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
				int fds[2] = {-5, -5};
				int result = BeSocket::pipe(fds);
				int error = errno;
				EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
				errno = error;
				EXPECT_EQ(fds[0], -5);
				return result;
			},
			2},
		{"accept",
			[&] {
				// A socket that does not listen accepts nothing.
				listener = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
				EXPECT_GE(listener, 3);
				return BeSocket::accept(listener, nullptr, nullptr);
			},
			2},
	};

	// The process's standard input holds one byte that nothing may take.
	PlatformFdRedirect input(0, true);
	ASSERT_EQ(::write(input.WriteEnd(), "s", 1), 1);

	int next = 3;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		errno = 0;
		EXPECT_EQ(c.create(), -1);
		EXPECT_NE(errno, 0) << "the platform's errno is passed back";
		next += c.numbers;
		EXPECT_EQ(BeSocket::lastdesc, next - 1) << "the numbers stay counted";

		const int failed = next - 1;
		EXPECT_EQ(BeSocket::descinfo[failed].kind, DESC_FREE);
		char buffer[4];
		struct stat info;
		errno = kErrnoSentinel;
		EXPECT_EQ(BeSocket::read(failed, buffer, sizeof(buffer)), -1);
		EXPECT_EQ(BeSocket::write(failed, "w", 1), -1);
		EXPECT_EQ(BeSocket::fstat(failed, &info), -1);
		EXPECT_EQ(BeSocket::lseek(failed, 0, SEEK_SET), -1);
		EXPECT_EQ(BeSocket::fcntl(failed, F_GETFL, nullptr), -1);
		EXPECT_EQ(BeSocket::close(failed), -1);
		EXPECT_EQ(errno, kErrnoSentinel) << "a refusal, not a platform call";
		EXPECT_NE(::fcntl(0, F_GETFD), -1) << "platform descriptor 0 was closed";
	}
	if (listener >= 0) {
		EXPECT_EQ(BeSocket::close(listener), 0);
	}

	// The byte is still there: nothing read the standard input.
	char byte = 0;
	EXPECT_EQ(::read(input.ReadEnd(), &byte, 1), 1);
	EXPECT_EQ(byte, 's');
	EXPECT_EQ(OpenFile("a"), next);
}


TEST_F(BeSocketTest, CreatAndOpenModeReachThePlatform)
{
	std::string path = Path("created");
	int fd = BeSocket::creat(path.c_str(), 0640);
	ASSERT_EQ(fd, 3);
	EXPECT_EQ(BeSocket::descinfo[fd].kind, DESC_FILE);
	EXPECT_EQ(BeSocket::write(fd, "abc", 3), 3);
	EXPECT_EQ(BeSocket::lseek(fd, 0, SEEK_END), 3);
	struct stat info;
	ASSERT_EQ(BeSocket::fstat(fd, &info), 0);
	EXPECT_EQ(info.st_size, 3);
	mode_t mask = ::umask(0);
	::umask(mask);
	EXPECT_EQ(info.st_mode & 0777, 0640u & ~mask);

	std::string other = Path("opened");
	int fd2 = BeSocket::open(other.c_str(), O_CREAT | O_WRONLY,
		reinterpret_cast<void*>(static_cast<uintptr_t>(0600)));
	ASSERT_EQ(fd2, 4);
	ASSERT_EQ(::stat(other.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0600u & ~mask);

	// A 64-bit offset survives the layer.
	const int64 far = (int64(1) << 33) + 7;
	EXPECT_EQ(BeSocket::lseek(fd2, far, SEEK_SET), far);
}


TEST_F(BeSocketTest, StandardDescriptorsReachPlatformZeroAndOne)
{
	struct Case {
		int layerFd;
		int platformFd;
	};
	for (Case c : {Case{1, 1}, Case{2, 1}}) {
		SCOPED_TRACE(c.layerFd);
		char got[4] = {};
		{
			PlatformFdRedirect redirect(c.platformFd, false);
			EXPECT_EQ(BeSocket::write(c.layerFd, "ok", 2), 2);
			EXPECT_EQ(::read(redirect.ReadEnd(), got, sizeof(got)), 2);
		}
		EXPECT_STREQ(got, "ok");
	}

	PlatformFdRedirect input(0, true);
	ASSERT_EQ(::write(input.WriteEnd(), "in", 2), 2);
	char got[4] = {};
	EXPECT_EQ(BeSocket::read(0, got, sizeof(got)), 2);
	EXPECT_STREQ(got, "in");
	EXPECT_EQ(BeSocket::descinfo[0].kind, DESC_STREAM);
}


// Every call on a number that is not a live entry of the right kind is refused with -1 and
// leaves errno alone and the table as it was.
TEST_F(BeSocketTest, RefusesBadNumbersFreeEntriesAndWrongKinds)
{
	ASSERT_EQ(OpenFile("file"), 3);
	int fds[2];
	ASSERT_EQ(BeSocket::pipe(fds), 0); // 4 and 5
	LoopbackConnection connection;
	ASSERT_TRUE(MakeLoopbackConnection(connection)); // 6, 7, 8
	int closedFd = OpenFile("closed");
	ASSERT_EQ(closedFd, 9);
	ASSERT_EQ(BeSocket::close(closedFd), 0);
	ASSERT_EQ(OpenFile("odd"), 10);
	BeSocket::descinfo[10].kind = 7; // a kind no call knows
	const int file = 3, stream = 4, sock = connection.server, odd = 10;

	char buffer[4];
	sockaddr_in address = {};
	int length = sizeof(address);
	sockaddr* addr = reinterpret_cast<sockaddr*>(&address);
	struct stat info;
	struct Call {
		const char* name;
		std::function<long(int)> call;
		std::vector<int> refusedKinds; // besides bad numbers and free entries
	};
	const std::vector<Call> calls = {
		{"read", [&](int fd) { return BeSocket::read(fd, buffer, 1); }, {odd}},
		{"write", [&](int fd) { return BeSocket::write(fd, "x", 1); }, {odd}},
		{"close", [&](int fd) { return BeSocket::close(fd); }, {odd}},
		{"send", [&](int fd) { return BeSocket::send(fd, "x", 1, 0); }, {file, stream, odd}},
		{"recv", [&](int fd) { return BeSocket::recv(fd, buffer, 1, 0); }, {file, stream, odd}},
		{"sendto", [&](int fd) { return BeSocket::sendto(fd, "x", 1, 0, nullptr, 0); },
			{file, stream, odd}},
		{"recvfrom", [&](int fd) { return BeSocket::recvfrom(fd, buffer, 1, 0, addr, &length); },
			{file, stream, odd}},
		{"listen", [&](int fd) { return BeSocket::listen(fd, 1); }, {file, stream, odd}},
		{"connect", [&](int fd) { return BeSocket::connect(fd, addr, sizeof(address)); },
			{file, stream, odd}},
		{"bind", [&](int fd) { return BeSocket::bind(fd, addr, sizeof(address)); },
			{file, stream, odd}},
		{"accept", [&](int fd) { return BeSocket::accept(fd, addr, &length); },
			{file, stream, odd}},
		{"shutdown", [&](int fd) { return BeSocket::shutdown(fd, 2); }, {file, stream, odd}},
		{"closesocket", [&](int fd) { return BeSocket::closesocket(fd); }, {file, stream, odd}},
		{"lseek", [&](int fd) { return BeSocket::lseek(fd, 0, SEEK_SET); }, {stream, sock, odd}},
		{"fstat", [&](int fd) { return BeSocket::fstat(fd, &info); }, {stream, sock, odd}},
		{"fcntl", [&](int fd) { return BeSocket::fcntl(fd, F_GETFL, nullptr); }, {sock, odd}},
	};
	const std::vector<int> badNumbers = {-1, INT_MIN, BeSocket::lastdesc + 1, 1000, 1023, 1024,
		INT_MAX, closedFd};

	std::vector<DescInfo> before(BeSocket::descinfo, BeSocket::descinfo + BeSocket::kTableSize);
	const int32 lastdesc = BeSocket::lastdesc;
	const int platformFd = LowestFreePlatformFd();
	for (const Call& c : calls) {
		std::vector<int> refused = badNumbers;
		refused.insert(refused.end(), c.refusedKinds.begin(), c.refusedKinds.end());
		for (int fd : refused) {
			SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(fd));
			errno = kErrnoSentinel;
			EXPECT_EQ(c.call(fd), -1);
			EXPECT_EQ(errno, kErrnoSentinel);
			EXPECT_EQ(std::memcmp(before.data(), BeSocket::descinfo, sizeof(BeSocket::descinfo)), 0)
				<< "the table changed";
			EXPECT_EQ(BeSocket::lastdesc, lastdesc) << "a number was reserved";
			EXPECT_EQ(LowestFreePlatformFd(), platformFd) << "a platform object was made";
		}
	}

	// The calls that fit each kind do reach the platform.
	EXPECT_GE(BeSocket::fcntl(file, F_GETFL, nullptr), 0);
	EXPECT_GE(BeSocket::fcntl(stream, F_GETFL, nullptr), 0);
	EXPECT_EQ(BeSocket::lseek(file, 0, SEEK_SET), 0);
	EXPECT_EQ(BeSocket::fstat(file, &info), 0);
}


TEST_F(BeSocketTest, SocketCallsCarryDataBothWays)
{
	LoopbackConnection c;
	ASSERT_TRUE(MakeLoopbackConnection(c));
	EXPECT_EQ(c.listener, 3);
	EXPECT_EQ(c.client, 4);
	EXPECT_EQ(c.server, 5);
	EXPECT_EQ(BeSocket::descinfo[c.server].kind, DESC_SOCKET);
	EXPECT_EQ(BeSocket::descinfo[c.server].flags, 0x3u);

	char buffer[16] = {};
	EXPECT_EQ(BeSocket::write(c.client, "one", 3), 3);
	EXPECT_EQ(BeSocket::recv(c.server, buffer, 3, MSG_WAITALL | MSG_PEEK), 3)
		<< "flags reach the platform";
	EXPECT_EQ(BeSocket::read(c.server, buffer, sizeof(buffer)), 3);
	EXPECT_STREQ(buffer, "one");

	EXPECT_EQ(BeSocket::send(c.server, "two", 3, 0), 3);
	sockaddr_in from = {};
	int fromLength = sizeof(from);
	std::memset(buffer, 0, sizeof(buffer));
	EXPECT_EQ(BeSocket::recvfrom(c.client, buffer, 3, MSG_WAITALL,
				  reinterpret_cast<sockaddr*>(&from), &fromLength),
		3);
	EXPECT_STREQ(buffer, "two");

	EXPECT_EQ(BeSocket::sendto(c.client, "3", 1, 0, nullptr, 0), 1);
	EXPECT_EQ(BeSocket::recv(c.server, buffer, 1, MSG_WAITALL), 1);
	EXPECT_EQ(buffer[0], '3');
}


// shutdown only changes the layer's flags; the platform connection stays as it was.
TEST_F(BeSocketTest, ShutdownChangesOnlyTheLayersFlags)
{
	struct Case {
		int how;
		uint32 flags;
	};
	const Case cases[] = {{0, 0x2}, {1, 0x1}, {2, 0x0}, {7, 0x3}, {3, 0x3}, {-1, 0x3}};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.how);
		BeSocketTesting::ResetTable();
		LoopbackConnection connection;
		ASSERT_TRUE(MakeLoopbackConnection(connection));
		const int s = connection.server;
		const int peer = BeSocket::descinfo[connection.client].nativefd;

		EXPECT_EQ(BeSocket::shutdown(s, c.how), 0);
		EXPECT_EQ(BeSocket::descinfo[s].flags, c.flags);
		EXPECT_EQ(BeSocket::descinfo[s].kind, DESC_SOCKET);

		const bool canRead = (c.flags & DESC_READ) != 0;
		const bool canWrite = (c.flags & DESC_WRITE) != 0;
		char buffer[4];
		ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
		EXPECT_EQ(BeSocket::read(s, buffer, 1), canRead ? 1 : -1);
		EXPECT_EQ(BeSocket::recv(s, buffer, 1, 0), canRead ? 1 : -1);
		EXPECT_EQ(BeSocket::recvfrom(s, buffer, 1, 0, nullptr, nullptr), canRead ? 1 : -1);

		EXPECT_EQ(BeSocket::write(s, "w", 1), canWrite ? 1 : -1);
		EXPECT_EQ(BeSocket::send(s, "s", 1, 0), canWrite ? 1 : -1);
		EXPECT_EQ(BeSocket::sendto(s, "t", 1, 0, nullptr, 0), canWrite ? 1 : -1);
		if (canWrite) {
			char got[4] = {};
			EXPECT_EQ(::recv(peer, got, 3, MSG_WAITALL), 3);
			EXPECT_STREQ(got, "wst");
		}
		for (int fd = 3; fd <= BeSocket::lastdesc; fd++)
			BeSocket::close(fd);
	}
}


TEST_F(BeSocketTest, CloseFreesTheEntryOnce)
{
	ASSERT_EQ(OpenFile("f"), 3);
	int fds[2];
	ASSERT_EQ(BeSocket::pipe(fds), 0);
	int s = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_EQ(s, 6);
	for (int fd : {3, 4, 5, 6}) {
		SCOPED_TRACE(fd);
		int native = BeSocket::descinfo[fd].nativefd;
		EXPECT_EQ(BeSocket::close(fd), 0);
		EXPECT_EQ(BeSocket::descinfo[fd].kind, DESC_FREE);
		EXPECT_EQ(BeSocket::descinfo[fd].nativefd, -1);
		EXPECT_EQ(::fcntl(native, F_GETFD), -1) << "platform descriptor closed";
		errno = kErrnoSentinel;
		EXPECT_EQ(BeSocket::close(fd), -1);
		EXPECT_EQ(errno, kErrnoSentinel);
	}

	s = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_EQ(s, 7);
	int native = BeSocket::descinfo[s].nativefd;
	EXPECT_EQ(BeSocket::closesocket(s), 0);
	EXPECT_EQ(BeSocket::descinfo[s].kind, DESC_FREE);
	EXPECT_EQ(BeSocket::descinfo[s].nativefd, -1);
	EXPECT_EQ(::fcntl(native, F_GETFD), -1);
	EXPECT_EQ(BeSocket::closesocket(s), -1);
	EXPECT_EQ(BeSocket::close(s), -1);
}


// A platform close that fails: close frees the entry anyway, closesocket keeps it.
TEST_F(BeSocketTest, FailingPlatformCloseFreesOnlyThroughClose)
{
	int a = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
	int b = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_EQ(a, 3);
	ASSERT_EQ(b, 4);
	const DescInfo bBefore = BeSocket::descinfo[b];
	// Closing the platform descriptors behind the layer's back makes its own close fail.
	::close(BeSocket::descinfo[a].nativefd);
	::close(BeSocket::descinfo[b].nativefd);

	errno = 0;
	EXPECT_EQ(BeSocket::close(a), -1);
	EXPECT_EQ(errno, EBADF);
	EXPECT_EQ(BeSocket::descinfo[a].kind, DESC_FREE);
	EXPECT_EQ(BeSocket::descinfo[a].nativefd, -1);

	errno = 0;
	EXPECT_EQ(BeSocket::closesocket(b), -1);
	EXPECT_EQ(errno, EBADF);
	EXPECT_EQ(BeSocket::descinfo[b].kind, bBefore.kind);
	EXPECT_EQ(BeSocket::descinfo[b].nativefd, bBefore.nativefd);
	EXPECT_EQ(BeSocket::descinfo[b].flags, bBefore.flags);

	// Its platform descriptor is gone already; keep TearDown from closing a reused number.
	BeSocket::descinfo[b].kind = DESC_FREE;
}


class BeSocketFullTableTest : public BeSocketTest {
protected:
	// Hands out every number up to 1023. Most go to entries without a platform object; 10, 500
	// and 700 get real files, the only entries that are later closed.
	void FillTable()
	{
		for (int n = 3; n < BeSocket::kTableSize; n++) {
			if (n == 10 || n == 500 || n == 700) {
				ASSERT_EQ(OpenFile(("f" + std::to_string(n)).c_str()), n);
			} else {
				ASSERT_EQ(TakeNumberWithoutObject(), n);
			}
		}
		ASSERT_EQ(BeSocket::lastdesc, 1023);
		ASSERT_EQ(BeSocket::descptr, -1) << "the growth phase does not move the cursor";
	}
};


TEST_F(BeSocketFullTableTest, AllInUseRefusesWithoutPlatformCall)
{
	FillTable();
	const std::string path = Path("would-be-created");
	const int platformFd = LowestFreePlatformFd();
	int fds[2] = {-5, -5};
	errno = kErrnoSentinel;
	EXPECT_EQ(BeSocket::open(path.c_str(), O_CREAT | O_WRONLY,
				  reinterpret_cast<void*>(static_cast<uintptr_t>(0600))),
		-1);
	EXPECT_EQ(BeSocket::creat(path.c_str(), 0600), -1);
	EXPECT_EQ(BeSocket::socket(AF_INET, SOCK_STREAM, 0), -1);
	EXPECT_EQ(BeSocket::pipe(fds), -1);
	EXPECT_EQ(errno, kErrnoSentinel);
	EXPECT_FALSE(std::filesystem::exists(path)) << "the platform open was called";
	EXPECT_EQ(LowestFreePlatformFd(), platformFd) << "a platform object was made";
	EXPECT_EQ(fds[0], -5);
	EXPECT_EQ(fds[1], -5);
	EXPECT_EQ(BeSocket::lastdesc, 1023);
}


TEST_F(BeSocketFullTableTest, SearchFindsFreedEntriesFromTheCursorAndWraps)
{
	FillTable();

	ASSERT_EQ(BeSocket::close(500), 0);
	EXPECT_EQ(OpenFile("a"), 500);
	EXPECT_EQ(BeSocket::descptr, 500);

	// The search runs on from 501 to the top, then wraps around to the bottom.
	ASSERT_EQ(BeSocket::close(10), 0);
	EXPECT_EQ(OpenFile("b"), 10);
	EXPECT_EQ(BeSocket::descptr, 10);

	// From 11 upward 700 comes before 10.
	ASSERT_EQ(BeSocket::close(700), 0);
	ASSERT_EQ(BeSocket::close(10), 0);
	EXPECT_EQ(OpenFile("c"), 700);
	EXPECT_EQ(OpenFile("d"), 10);

	// A failing open on a searched entry leaves it free, and the next search finds it again.
	ASSERT_EQ(BeSocket::close(500), 0);
	const std::string missing = Path("missing/file");
	EXPECT_EQ(BeSocket::open(missing.c_str(), O_RDONLY, nullptr), -1);
	EXPECT_EQ(BeSocket::descinfo[500].kind, DESC_FREE);
	EXPECT_EQ(BeSocket::descptr, 500);
	EXPECT_EQ(OpenFile("e"), 500);

	// With nothing free the cursor ends where the search began.
	EXPECT_EQ(OpenFile("g"), -1);
	EXPECT_EQ(BeSocket::descptr, 501);
}


TEST_F(BeSocketFullTableTest, PipeNeedsTwoDistinctFreeEntries)
{
	FillTable();
	ASSERT_EQ(BeSocket::close(500), 0);

	std::vector<DescInfo> before(BeSocket::descinfo, BeSocket::descinfo + BeSocket::kTableSize);
	const int platformFd = LowestFreePlatformFd();
	int fds[2] = {-5, -5};
	EXPECT_EQ(BeSocket::pipe(fds), -1);
	EXPECT_EQ(fds[0], -5);
	EXPECT_EQ(fds[1], -5);
	EXPECT_EQ(LowestFreePlatformFd(), platformFd) << "a platform pipe was made";
	EXPECT_EQ(std::memcmp(before.data(), BeSocket::descinfo, sizeof(BeSocket::descinfo)), 0);

	// With two free entries the read end takes the first the search meets.
	ASSERT_EQ(BeSocket::close(700), 0);
	ASSERT_EQ(BeSocket::close(10), 0);
	BeSocket::descptr = 600;
	ASSERT_EQ(BeSocket::pipe(fds), 0);
	EXPECT_EQ(fds[0], 700);
	EXPECT_EQ(fds[1], 10);
	EXPECT_EQ(BeSocket::descinfo[700].flags, 0x1u);
	EXPECT_EQ(BeSocket::descinfo[10].flags, 0x2u);
	char byte = 0;
	EXPECT_EQ(BeSocket::write(10, "p", 1), 1);
	EXPECT_EQ(BeSocket::read(700, &byte, 1), 1);
	EXPECT_EQ(byte, 'p');
}


TEST_F(BeSocketTest, PipeAtTheTopOfTheGrowth)
{
	// The last number of the growth and a searched one make a pipe.
	while (BeSocket::lastdesc < 1021) {
		ASSERT_GE(TakeNumberWithoutObject(), 3);
	}
	int fds[2];
	ASSERT_EQ(BeSocket::pipe(fds), 0);
	EXPECT_EQ(fds[0], 1022);
	EXPECT_EQ(fds[1], 1023);

	// One number below the top: the read end grows to 1023, the write end finds no free entry.
	ASSERT_EQ(BeSocket::close(1022), 0);
	ASSERT_EQ(BeSocket::close(1023), 0);
	BeSocketTesting::ResetTable();
	while (BeSocket::lastdesc < 1022) {
		ASSERT_GE(TakeNumberWithoutObject(), 3);
	}
	EXPECT_EQ(BeSocket::pipe(fds), -1);
	EXPECT_EQ(BeSocket::lastdesc, 1023);
	EXPECT_EQ(BeSocket::descinfo[1023].kind, DESC_FREE) << "the read end's number is left free";
	EXPECT_EQ(BeSocket::read(1023, &fds, 1), -1);
}


TEST_F(BeSocketTest, FailingPlatformPipeLeavesTheArrayAlone)
{
	rlimit limit;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
	// No descriptor above those already open can be made.
	rlimit none = limit;
	none.rlim_cur = static_cast<rlim_t>(LowestFreePlatformFd());
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
	int fds[2] = {-5, -5};
	errno = 0;
	int result = BeSocket::pipe(fds);
	int error = errno;
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

	EXPECT_EQ(result, -1);
	EXPECT_EQ(error, EMFILE);
	EXPECT_EQ(fds[0], -5);
	EXPECT_EQ(fds[1], -5);
	EXPECT_EQ(BeSocket::lastdesc, 4) << "both reserved numbers stay used up";
	EXPECT_EQ(BeSocket::descinfo[3].kind, DESC_FREE);
	EXPECT_EQ(BeSocket::descinfo[4].kind, DESC_FREE);
	EXPECT_EQ(BeSocket::pipe(fds), 0);
	EXPECT_EQ(fds[0], 5);
	EXPECT_EQ(fds[1], 6);
}
