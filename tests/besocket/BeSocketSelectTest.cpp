// Readiness polling over files, pipe ends and sockets; the byte a probe takes from a stream; the
// timeout countdown; refusals.

#include "BeSocketTestSupport.h"

#include <BeSocketPrivate.h>

#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

struct Sets {
	fd_set read, write, except;

	Sets()
	{
		FD_ZERO(&read);
		FD_ZERO(&write);
		FD_ZERO(&except);
	}
};

bool
SameSet(const fd_set& a, const fd_set& b)
{
	return std::memcmp(&a, &b, sizeof(fd_set)) == 0;
}

int
SelectNow(int nfds, Sets& sets)
{
	timeval zero = {0, 0};
	return BeSocket::select(nfds, &sets.read, &sets.write, &sets.except, &zero);
}

class BeSocketSelectTest : public BeSocketTest {
protected:
	// A layer pipe; fds[0] the read end, fds[1] the write end.
	void MakePipe(int fds[2]) { ASSERT_EQ(BeSocket::pipe(fds), 0); }

	int PlatformFlags(int fd) { return ::fcntl(BeSocket::descinfo[fd].nativefd, F_GETFL); }
};

} // namespace


TEST_F(BeSocketSelectTest, FilesAreReadyAtOnce)
{
	const int file = OpenFile("f");
	ASSERT_EQ(file, 3);
	struct Case {
		bool inRead, inWrite;
		int expected;
	};
	for (Case c : {Case{true, false, 1}, Case{false, true, 1}, Case{true, true, 2}}) {
		SCOPED_TRACE(std::to_string(c.inRead) + std::to_string(c.inWrite));
		Sets sets;
		if (c.inRead)
			FD_SET(file, &sets.read);
		if (c.inWrite)
			FD_SET(file, &sets.write);
		EXPECT_EQ(SelectNow(file + 1, sets), c.expected);
		EXPECT_EQ(FD_ISSET(file, &sets.read) != 0, c.inRead);
		EXPECT_EQ(FD_ISSET(file, &sets.write) != 0, c.inWrite);
	}
}


TEST_F(BeSocketSelectTest, PipeEndsAreReadyOnlyTheirOwnWay)
{
	int fds[2];
	MakePipe(fds);
	const int r = fds[0], w = fds[1];

	// The read end is never writable and the write end never readable.
	Sets sets;
	FD_SET(r, &sets.write);
	FD_SET(w, &sets.read);
	FD_SET(w, &sets.write);
	EXPECT_EQ(SelectNow(w + 1, sets), 1);
	EXPECT_FALSE(FD_ISSET(r, &sets.write));
	EXPECT_FALSE(FD_ISSET(w, &sets.read));
	EXPECT_TRUE(FD_ISSET(w, &sets.write));

	// Nothing pending: one pass, -1, the bit cleared and the timeout at zero.
	Sets empty;
	FD_SET(r, &empty.read);
	timeval zero = {0, 0};
	errno = kErrnoSentinel;
	EXPECT_EQ(BeSocket::select(r + 1, &empty.read, &empty.write, &empty.except, &zero), -1);
	EXPECT_EQ(errno, kErrnoSentinel);
	EXPECT_FALSE(FD_ISSET(r, &empty.read));
	EXPECT_EQ(BeSocket::descinfo[r].flags, DESC_READ) << "nothing was peeked";
}


TEST_F(BeSocketSelectTest, ProbeTakesOneByteThatReadDeliversExactlyOnce)
{
	int fds[2];
	MakePipe(fds);
	const int r = fds[0], w = fds[1];
	ASSERT_EQ(BeSocket::write(w, "ab", 2), 2);

	Sets sets;
	FD_SET(r, &sets.read);
	EXPECT_EQ(SelectNow(r + 1, sets), 1);
	EXPECT_TRUE(FD_ISSET(r, &sets.read));
	EXPECT_EQ(BeSocket::descinfo[r].flags, DESC_READ | DESC_PEEKED);
	EXPECT_EQ(BeSocket::descinfo[r].peekbyte, 'a');

	// A read of nothing keeps the byte and leaves the buffer alone.
	char buffer[8] = {'-', '-', '-', '-', '-', '-', '-', '\0'};
	EXPECT_EQ(BeSocket::read(r, buffer, 0), 0);
	EXPECT_STREQ(buffer, "-------");
	EXPECT_NE(BeSocket::descinfo[r].flags & DESC_PEEKED, 0u);

	EXPECT_EQ(BeSocket::read(r, buffer, 1), 1);
	EXPECT_EQ(buffer[0], 'a');
	EXPECT_EQ(BeSocket::descinfo[r].flags & DESC_PEEKED, 0u);
	EXPECT_EQ(BeSocket::read(r, buffer, 1), 1) << "the next read goes to the platform";
	EXPECT_EQ(buffer[0], 'b');
}


// A stream holding a byte is ready again without a new probe, so no byte is overwritten, and the
// read that follows gets the held byte and what is already waiting without waiting for more.
TEST_F(BeSocketSelectTest, HeldByteIsReadyAgainAndNothingIsLost)
{
	struct Case {
		const char* written;
		int selects;
	};
	for (Case c : {Case{"a", 2}, Case{"ab", 2}, Case{"abc", 3}, Case{"abc", 1}}) {
		SCOPED_TRACE(std::string(c.written) + " x" + std::to_string(c.selects));
		BeSocketTesting::ResetTable();
		int fds[2];
		MakePipe(fds);
		const int r = fds[0], w = fds[1];
		const size_t length = std::strlen(c.written);
		ASSERT_EQ(BeSocket::write(w, c.written, length), static_cast<ssize_t>(length));
		for (int i = 0; i < c.selects; i++) {
			Sets sets;
			FD_SET(r, &sets.read);
			EXPECT_EQ(SelectNow(r + 1, sets), 1);
			EXPECT_EQ(BeSocket::descinfo[r].peekbyte, 'a');
		}
		// The write end stays open: a read that waited for more would never return.
		char buffer[16] = {};
		EXPECT_EQ(BeSocket::read(r, buffer, sizeof(buffer)), static_cast<ssize_t>(length));
		EXPECT_STREQ(buffer, c.written);
		EXPECT_EQ(PlatformFlags(r) & O_NONBLOCK, 0) << "read left the stream non-blocking";
		BeSocket::close(r);
		BeSocket::close(w);
	}
}


TEST_F(BeSocketSelectTest, EndOfStreamIsReadyWithNothingHeld)
{
	int fds[2];
	MakePipe(fds);
	ASSERT_EQ(BeSocket::close(fds[1]), 0);
	Sets sets;
	FD_SET(fds[0], &sets.read);
	EXPECT_EQ(SelectNow(fds[0] + 1, sets), 1);
	EXPECT_EQ(BeSocket::descinfo[fds[0]].flags, DESC_READ);
	char byte;
	EXPECT_EQ(BeSocket::read(fds[0], &byte, 1), 0);
}


TEST_F(BeSocketSelectTest, StreamKeepsItsBlockingMode)
{
	struct Case {
		bool nonBlocking;
		bool pending;
	};
	for (Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
		SCOPED_TRACE(std::to_string(c.nonBlocking) + std::to_string(c.pending));
		BeSocketTesting::ResetTable();
		int fds[2];
		MakePipe(fds);
		const int r = fds[0], w = fds[1];
		if (c.nonBlocking) {
			int flags = PlatformFlags(r);
			ASSERT_EQ(BeSocket::fcntl(r, F_SETFL,
						  reinterpret_cast<void*>(static_cast<intptr_t>(flags | O_NONBLOCK))),
				0);
		}
		if (c.pending) {
			ASSERT_EQ(BeSocket::write(w, "x", 1), 1);
		}
		const int before = PlatformFlags(r);
		const int writeBefore = PlatformFlags(w);
		Sets sets;
		FD_SET(r, &sets.read);
		FD_SET(w, &sets.write);
		EXPECT_EQ(SelectNow(w + 1, sets), c.pending ? 2 : 1);
		EXPECT_EQ(PlatformFlags(r), before);
		EXPECT_EQ(PlatformFlags(w), writeBefore);
		EXPECT_EQ((before & O_NONBLOCK) != 0, c.nonBlocking);
		BeSocket::close(r);
		BeSocket::close(w);
	}
}


TEST_F(BeSocketSelectTest, SocketsAreProbedByThePlatform)
{
	LoopbackConnection c;
	ASSERT_TRUE(MakeLoopbackConnection(c));
	const int nfds = c.server + 1;

	Sets idle;
	FD_SET(c.server, &idle.read);
	FD_SET(c.listener, &idle.read);
	EXPECT_EQ(SelectNow(nfds, idle), -1);
	EXPECT_FALSE(FD_ISSET(c.server, &idle.read));
	EXPECT_FALSE(FD_ISSET(c.listener, &idle.read));

	Sets writable;
	FD_SET(c.server, &writable.write);
	EXPECT_EQ(SelectNow(nfds, writable), 1);
	EXPECT_TRUE(FD_ISSET(c.server, &writable.write));

	// Data waiting: ready both ways, and the probe leaves the data where it was.
	ASSERT_EQ(BeSocket::send(c.client, "hi", 2, 0), 2);
	Sets arrived;
	FD_SET(c.server, &arrived.read);
	timeval wait = {5, 0};
	ASSERT_EQ(BeSocket::select(nfds, &arrived.read, &arrived.write, &arrived.except, &wait), 1);
	Sets both;
	FD_SET(c.server, &both.read);
	FD_SET(c.server, &both.write);
	EXPECT_EQ(SelectNow(nfds, both), 2);
	EXPECT_EQ(BeSocket::descinfo[c.server].flags, DESC_READ | DESC_WRITE);
	char buffer[4] = {};
	EXPECT_EQ(BeSocket::recv(c.server, buffer, 2, MSG_WAITALL), 2);
	EXPECT_STREQ(buffer, "hi");

	// A pending connection makes the listener readable.
	int second = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(second, 0);
	sockaddr_in address = {};
	socklen_t length = sizeof(address);
	ASSERT_EQ(::getsockname(BeSocket::descinfo[c.listener].nativefd,
				  reinterpret_cast<sockaddr*>(&address), &length),
		0);
	ASSERT_EQ(BeSocket::connect(second, reinterpret_cast<sockaddr*>(&address), length), 0);
	Sets pending;
	FD_SET(c.listener, &pending.read);
	wait = {5, 0};
	EXPECT_EQ(
		BeSocket::select(c.listener + 1, &pending.read, &pending.write, &pending.except, &wait), 1);
	EXPECT_TRUE(FD_ISSET(c.listener, &pending.read));
}


TEST_F(BeSocketSelectTest, ShutDownSocketIsNotReadyThatWay)
{
	LoopbackConnection c;
	ASSERT_TRUE(MakeLoopbackConnection(c));
	ASSERT_EQ(BeSocket::send(c.client, "x", 1, 0), 1);
	// Make sure the byte has arrived before the layer's flags are changed.
	Sets arrived;
	FD_SET(c.server, &arrived.read);
	timeval wait = {5, 0};
	ASSERT_EQ(BeSocket::select(c.server + 1, &arrived.read, &arrived.write, &arrived.except, &wait),
		1);

	struct Case {
		int how;
		bool readReady, writeReady;
	};
	for (Case k : {Case{0, false, true}, Case{1, false, false}, Case{2, false, false}}) {
		SCOPED_TRACE(k.how);
		ASSERT_EQ(BeSocket::shutdown(c.server, k.how), 0);
		Sets sets;
		FD_SET(c.server, &sets.read);
		FD_SET(c.server, &sets.write);
		int expected = int(k.readReady) + int(k.writeReady);
		EXPECT_EQ(SelectNow(c.server + 1, sets), expected == 0 ? -1 : expected);
		EXPECT_EQ(FD_ISSET(c.server, &sets.read) != 0, k.readReady);
		EXPECT_EQ(FD_ISSET(c.server, &sets.write) != 0, k.writeReady);
	}
}


// Bits the call does not examine come back as the caller set them and are never counted.
TEST_F(BeSocketSelectTest, LeavesUnexaminedBitsAlone)
{
	const int file = OpenFile("f");
	int closed = OpenFile("closed");
	ASSERT_EQ(BeSocket::close(closed), 0);
	ASSERT_EQ(BeSocket::lastdesc, 4);

	Sets sets;
	FD_SET(file, &sets.read);
	FD_SET(closed, &sets.read); // free entry
	FD_SET(100, &sets.read);	// above lastdesc
	FD_SET(200, &sets.write);	// above lastdesc
	FD_SET(file, &sets.except);
	FD_SET(300, &sets.except);
	FD_SET(900, &sets.read); // at or above nfds
	const Sets before = sets;
	EXPECT_EQ(SelectNow(500, sets), 1);
	EXPECT_TRUE(SameSet(sets.read, before.read));
	EXPECT_TRUE(SameSet(sets.write, before.write));
	EXPECT_TRUE(SameSet(sets.except, before.except));

	// A descriptor at or above nfds is not examined even when it stands for a live entry.
	Sets beyond;
	FD_SET(file, &beyond.read);
	EXPECT_EQ(SelectNow(file, beyond), -1);
	EXPECT_TRUE(FD_ISSET(file, &beyond.read));

	// The full width is accepted, and missing sets count as empty ones.
	fd_set readOnly;
	FD_ZERO(&readOnly);
	FD_SET(file, &readOnly);
	timeval zero = {0, 0};
	EXPECT_EQ(BeSocket::select(FD_SETSIZE, &readOnly, nullptr, nullptr, &zero), 1);
}


TEST_F(BeSocketSelectTest, RefusesWhatCannotBeExamined)
{
	const int file = OpenFile("f");
	int s = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_EQ(s, 4);

	struct Case {
		const char* name;
		int nfds;
		timeval timeout;
	};
	const Case cases[] = {
		{"nfds above FD_SETSIZE", FD_SETSIZE + 1, {0, 0}},
		{"negative nfds", -1, {0, 0}},
		{"negative seconds", file + 1, {-1, 0}},
		{"negative microseconds", file + 1, {0, -1}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Sets sets;
		FD_SET(file, &sets.read);
		const Sets before = sets;
		timeval timeout = c.timeout;
		errno = 0;
		EXPECT_EQ(BeSocket::select(c.nfds, &sets.read, &sets.write, &sets.except, &timeout), -1);
		EXPECT_EQ(errno, EINVAL);
		EXPECT_TRUE(SameSet(sets.read, before.read));
	}

	// A socket whose platform descriptor is beyond what a platform set holds.
	rlimit limit;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
	if (limit.rlim_cur <= FD_SETSIZE + 8) {
		rlimit raised = limit;
		raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, FD_SETSIZE + 64);
		if (raised.rlim_cur <= FD_SETSIZE + 8 || setrlimit(RLIMIT_NOFILE, &raised) != 0)
			GTEST_SKIP() << "cannot open descriptors at FD_SETSIZE";
	}
	DescInfo& entry = BeSocket::descinfo[s];
	ASSERT_EQ(::dup2(entry.nativefd, FD_SETSIZE + 4), FD_SETSIZE + 4);
	::close(entry.nativefd);
	entry.nativefd = FD_SETSIZE + 4;
	for (bool forWriting : {false, true}) {
		Sets sets;
		FD_SET(file, &sets.read);
		FD_SET(s, forWriting ? &sets.write : &sets.read);
		const Sets before = sets;
		errno = 0;
		EXPECT_EQ(SelectNow(s + 1, sets), -1);
		EXPECT_EQ(errno, EINVAL);
		EXPECT_TRUE(SameSet(sets.read, before.read));
		EXPECT_TRUE(SameSet(sets.write, before.write));
	}
	EXPECT_EQ(BeSocket::close(s), 0);
	setrlimit(RLIMIT_NOFILE, &limit);
}


TEST(BeSocketCountDownTest, StepsOffTheTimeout)
{
	struct Case {
		timeval before;
		int32 sleep;
		timeval after;
	};
	const Case cases[] = {
		{{0, 0}, -1, {0, 0}},
		{{0, 2500}, 1000, {0, 1500}},
		{{0, 1000}, 1000, {0, 0}},
		{{0, 999}, 999, {0, 0}},
		{{0, 1}, 1, {0, 0}},
		{{1, 0}, 1000, {0, 999000}},
		{{1, 999}, 1000, {0, 999999}},
		{{2, 1000}, 1000, {2, 0}},
		{{0, 2000000}, 1000, {0, 1999000}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::to_string(c.before.tv_sec) + " s " + std::to_string(c.before.tv_usec));
		timeval t = c.before;
		EXPECT_EQ(BeSocketPrivate::CountDownTimeout(&t), c.sleep);
		EXPECT_EQ(t.tv_sec, c.after.tv_sec);
		EXPECT_EQ(t.tv_usec, c.after.tv_usec);
	}
	EXPECT_EQ(BeSocketPrivate::CountDownTimeout(nullptr), 1000);

	// 2500 us: sleeps of 1000, 1000 and 500, then the end.
	timeval t = {0, 2500};
	std::vector<int32> sleeps;
	for (int32 step; (step = BeSocketPrivate::CountDownTimeout(&t)) >= 0;)
		sleeps.push_back(step);
	EXPECT_EQ(sleeps, (std::vector<int32>{1000, 1000, 500}));
}


TEST_F(BeSocketSelectTest, TimeoutRunsOutWithNothingReady)
{
	int fds[2];
	MakePipe(fds);
	struct Case {
		int nfds;
		timeval timeout;
	};
	for (Case c : {Case{fds[0] + 1, {0, 2500}}, Case{0, {0, 3000}}, Case{fds[0] + 1, {0, 1}}}) {
		SCOPED_TRACE(c.nfds);
		Sets sets;
		FD_SET(fds[0], &sets.read);
		errno = kErrnoSentinel;
		EXPECT_EQ(BeSocket::select(c.nfds, &sets.read, &sets.write, &sets.except, &c.timeout), -1);
		EXPECT_EQ(errno, kErrnoSentinel);
		EXPECT_EQ(c.timeout.tv_sec, 0);
		EXPECT_EQ(c.timeout.tv_usec, 0);
		EXPECT_EQ(FD_ISSET(fds[0], &sets.read) != 0, c.nfds == 0)
			<< "an examined bit is cleared, an unexamined one kept";
	}
}


namespace {

// The scheduler state of a thread of this process ('R', 'S', ...), or nothing when it cannot be
// read.
std::optional<char>
ThreadState(pid_t tid)
{
	std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
	std::string line;
	if (!std::getline(stat, line))
		return std::nullopt;
	size_t paren = line.rfind(')');
	if (paren == std::string::npos || paren + 2 >= line.size())
		return std::nullopt;
	return line[paren + 2];
}

} // namespace


// Data that arrives while select waits is found by a later pass: the sets are restored between
// passes and the timeout is counted down meanwhile. The writer waits until the polling thread
// sleeps (it sleeps only between passes), so at least one empty pass has happened.
TEST_F(BeSocketSelectTest, FindsDataArrivingWhileItWaits)
{
	for (bool limited : {true, false}) {
		SCOPED_TRACE(limited ? "1 s timeout" : "no timeout");
		BeSocketTesting::ResetTable();
		int fds[2];
		MakePipe(fds);
		Sets sets;
		FD_SET(fds[0], &sets.read);
		timeval timeout = {1, 0};
		std::atomic<pid_t> pollerTid{0};
		int result = 0;
		std::thread poller([&] {
			pollerTid = static_cast<pid_t>(::syscall(SYS_gettid));
			result = BeSocket::select(fds[0] + 1, &sets.read, &sets.write, &sets.except,
				limited ? &timeout : nullptr);
		});

		// Without /proc the byte is written at once; the case then still shows that the wait
		// ends, but not what an empty pass does.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while (pollerTid == 0 && std::chrono::steady_clock::now() < deadline)
			std::this_thread::yield();
		bool sawSleep = false;
		while (std::chrono::steady_clock::now() < deadline) {
			std::optional<char> state = ThreadState(pollerTid);
			sawSleep = state && *state == 'S';
			if (!state || sawSleep)
				break;
			std::this_thread::yield();
		}
		ASSERT_EQ(::write(BeSocket::descinfo[fds[1]].nativefd, "z", 1), 1);
		poller.join();

		EXPECT_EQ(result, 1);
		EXPECT_TRUE(FD_ISSET(fds[0], &sets.read));
		EXPECT_EQ(BeSocket::descinfo[fds[0]].peekbyte, 'z');
		if (limited && sawSleep) {
			// A second was borrowed and full steps counted off since.
			EXPECT_EQ(timeout.tv_sec, 0);
			EXPECT_GT(timeout.tv_usec, 0);
			EXPECT_LE(timeout.tv_usec, 999000);
			EXPECT_EQ(timeout.tv_usec % 1000, 0);
		}
		BeSocket::close(fds[0]);
		BeSocket::close(fds[1]);
	}
}
