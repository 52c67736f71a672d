#pragma once

// Shared pieces of the BeSocket tests: a fixture that gives every case a fresh descriptor table,
// a scratch directory and a watchdog, and helpers that build real objects (files, a TCP
// connection over 127.0.0.1) through the layer.

#include <BeSocket.h>
#include <BeSocketTesting.h>

#include <gtest/gtest.h>

#include "TempDir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

// Any errno value the layer itself never produces; set before a call to see that a refusal
// leaves errno alone.
constexpr int kErrnoSentinel = EDOM;

class BeSocketTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A read that blocks by mistake kills the test binary instead of hanging the suite.
		alarm(30);
		BeSocketTesting::ResetTable();
		ASSERT_TRUE(fDir.IsValid());
	}

	void TearDown() override
	{
		// Close what the case left open. Entries never filled in hold platform descriptor 0, and
		// 0 to 2 belong to the process, so only higher ones are closed.
		for (int fd = 3; fd <= BeSocket::lastdesc; fd++) {
			DescInfo& entry = BeSocket::descinfo[fd];
			if (entry.kind != DESC_FREE && entry.nativefd > 2)
				::close(entry.nativefd);
		}
		BeSocketTesting::ResetTable();
		alarm(0);
	}

	std::string Path(const char* name) const { return fDir / name; }

	// Hands out the next number to an entry that is in use as far as the table is concerned but
	// stands for no platform object (platform descriptor -1), so that a test can fill the table
	// without a thousand real descriptors.
	static int TakeNumberWithoutObject()
	{
		int fd = BeSocket::calc_fd();
		if (fd >= 0)
			BeSocket::descinfo[fd] = {-1, DESC_FILE, 0, 0};
		return fd;
	}

	// Creates a file holding `contents` and opens it through the layer.
	int OpenFile(const char* name, const std::string& contents = "", int flags = O_RDWR)
	{
		std::string path = Path(name);
		int native = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		EXPECT_GE(native, 0);
		if (native >= 0) {
			EXPECT_EQ(::write(native, contents.data(), contents.size()),
				static_cast<ssize_t>(contents.size()));
			::close(native);
		}
		return BeSocket::open(path.c_str(), flags, nullptr);
	}

	TempDir fDir{"besocket-test"};
};

// A connected TCP pair over 127.0.0.1 made entirely through the layer: a listening socket, the
// client side and the accepted server side.
struct LoopbackConnection {
	int listener = -1;
	int client = -1;
	int server = -1;
};

inline testing::AssertionResult
MakeLoopbackConnection(LoopbackConnection& connection)
{
	connection.listener = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
	if (connection.listener < 0)
		return testing::AssertionFailure() << "socket: " << errno;
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	address.sin_port = 0;
	if (BeSocket::bind(connection.listener, reinterpret_cast<sockaddr*>(&address), sizeof(address))
		!= 0)
		return testing::AssertionFailure() << "bind: " << errno;
	if (BeSocket::listen(connection.listener, 4) != 0)
		return testing::AssertionFailure() << "listen: " << errno;
	socklen_t length = sizeof(address);
	if (::getsockname(BeSocket::descinfo[connection.listener].nativefd,
			reinterpret_cast<sockaddr*>(&address), &length)
		!= 0)
		return testing::AssertionFailure() << "getsockname: " << errno;

	connection.client = BeSocket::socket(AF_INET, SOCK_STREAM, 0);
	if (connection.client < 0)
		return testing::AssertionFailure() << "socket: " << errno;
	if (BeSocket::connect(connection.client, reinterpret_cast<sockaddr*>(&address), sizeof(address))
		!= 0)
		return testing::AssertionFailure() << "connect: " << errno;

	sockaddr_in peer = {};
	int peerLength = sizeof(peer);
	connection.server = BeSocket::accept(connection.listener, reinterpret_cast<sockaddr*>(&peer),
		&peerLength);
	if (connection.server < 0)
		return testing::AssertionFailure() << "accept: " << errno;
	if (peerLength != static_cast<int>(sizeof(peer)) || peer.sin_family != AF_INET
		|| peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
		return testing::AssertionFailure() << "accept did not report the peer's address";
	return testing::AssertionSuccess();
}

// The lowest platform descriptor the next open would get; a call that leaks a platform object
// moves it.
inline int
LowestFreePlatformFd()
{
	int fd = ::open("/dev/null", O_RDONLY);
	if (fd >= 0)
		::close(fd);
	return fd;
}
