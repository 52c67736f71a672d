#include "BeSocket.h"

#include "BeSocketPrivate.h"
#include "BeSocketTesting.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// On this platform sockets are ordinary descriptors: closing one is a plain close(), and the
// socket calls take the same descriptors as the file calls.

namespace {

constexpr DescInfo kStandardInput = {0, DESC_STREAM, DESC_READ, 0};
constexpr DescInfo kStandardOutput = {1, DESC_STREAM, DESC_WRITE, 0};
// Layer descriptor 2 writes to the platform's standard output too, not to its error stream.
constexpr DescInfo kStandardError = {1, DESC_STREAM, DESC_WRITE, 0};

constexpr int32 kInitialLastDesc = 2;
constexpr int32 kInitialDescPtr = -1;

// The sleep of one polling step, and the amount a full step counts off the timeout.
constexpr int32 kPollStep = 1000;

// The entry of a layer descriptor, or null when the number has never been handed out.
DescInfo*
Entry(int fd)
{
	if (fd < 0 || fd > BeSocket::lastdesc)
		return nullptr;
	return &BeSocket::descinfo[fd];
}

// The entry of a socket descriptor that has every flag in `needed`, or null.
DescInfo*
SocketEntry(int fd, uint32 needed = 0)
{
	DescInfo* entry = Entry(fd);
	if (entry == nullptr || entry->kind != DESC_SOCKET || (entry->flags & needed) != needed)
		return nullptr;
	return entry;
}

void
FreeEntry(DescInfo& entry)
{
	entry.nativefd = -1;
	entry.kind = DESC_FREE;
}

// Runs `call` on `fd` with O_NONBLOCK set, and puts the descriptor's own status flags back
// afterwards, so that its blocking mode is the same after as before.
template <typename Call>
ssize_t
WithoutBlocking(int fd, Call call)
{
	int oldFlags = ::fcntl(fd, F_GETFL);
	bool changed = oldFlags >= 0 && (oldFlags & O_NONBLOCK) == 0
		&& ::fcntl(fd, F_SETFL, oldFlags | O_NONBLOCK) == 0;
	ssize_t result = call();
	if (changed) {
		int savedErrno = errno;
		::fcntl(fd, F_SETFL, oldFlags);
		errno = savedErrno;
	}
	return result;
}

// Whether the platform select() reports the socket ready at once in the given direction. Ready
// means the call found exactly this one descriptor ready and left its bit set.
bool
ProbeSocket(int nativeFd, bool forWriting)
{
	if (nativeFd < 0 || nativeFd >= FD_SETSIZE)
		return false;
	fd_set probe;
	FD_ZERO(&probe);
	FD_SET(nativeFd, &probe);
	timeval zero = {0, 0};
	int result = ::select(nativeFd + 1, forWriting ? nullptr : &probe,
		forWriting ? &probe : nullptr, nullptr, &zero);
	return result == 1 && FD_ISSET(nativeFd, &probe);
}

// Whether a stream can be read without waiting. A byte taken from the stream to find out is kept
// in the entry for the next read(); a stream already holding one is ready without a new read, so
// that no byte is ever overwritten.
bool
StreamReadable(DescInfo& entry)
{
	if ((entry.flags & DESC_READ) == 0)
		return false;
	if ((entry.flags & DESC_PEEKED) != 0)
		return true;

	char byte;
	ssize_t result = WithoutBlocking(entry.nativefd,
		[&] { return ::read(entry.nativefd, &byte, 1); });
	if (result == 1) {
		entry.peekbyte = byte;
		entry.flags |= DESC_PEEKED;
		return true;
	}
	if (result == 0)
		return true; // end of stream: the caller's read returns 0 at once
	// Any error other than would-block is left for the caller's own read to meet.
	return errno != EAGAIN && errno != EWOULDBLOCK;
}

bool
Readable(DescInfo& entry)
{
	switch (entry.kind) {
		case DESC_FILE:
			return true;
		case DESC_STREAM:
			return StreamReadable(entry);
		case DESC_SOCKET:
			return (entry.flags & DESC_READ) != 0 && ProbeSocket(entry.nativefd, false);
		default:
			return false;
	}
}

bool
Writable(const DescInfo& entry)
{
	switch (entry.kind) {
		case DESC_FILE:
			return true;
		case DESC_STREAM:
			return (entry.flags & DESC_WRITE) != 0;
		case DESC_SOCKET:
			return (entry.flags & DESC_WRITE) != 0 && ProbeSocket(entry.nativefd, true);
		default:
			return false;
	}
}

// Whether descriptor j is requested in one of the sets and stands for a live entry; the others
// are skipped by a pass, their bits left alone.
DescInfo*
RequestedEntry(int j, const fd_set* readfds, const fd_set* writefds)
{
	bool requested = (readfds != nullptr && FD_ISSET(j, readfds))
		|| (writefds != nullptr && FD_ISSET(j, writefds));
	if (!requested)
		return nullptr;
	DescInfo* entry = Entry(j);
	if (entry == nullptr || entry->kind == DESC_FREE)
		return nullptr;
	return entry;
}

// One pass over the requested descriptors. Clears the bits of those not ready and returns the
// number of ready conditions.
int
Pass(int nfds, fd_set* readfds, fd_set* writefds)
{
	int ready = 0;
	for (int j = 0; j < nfds; j++) {
		DescInfo* entry = RequestedEntry(j, readfds, writefds);
		if (entry == nullptr)
			continue;
		if (readfds != nullptr && FD_ISSET(j, readfds)) {
			if (Readable(*entry))
				ready++;
			else
				FD_CLR(j, readfds);
		}
		if (writefds != nullptr && FD_ISSET(j, writefds)) {
			if (Writable(*entry))
				ready++;
			else
				FD_CLR(j, writefds);
		}
	}
	return ready;
}

} // namespace


DescInfo BeSocket::descinfo[BeSocket::kTableSize] = {kStandardInput, kStandardOutput,
	kStandardError};
int32 BeSocket::lastdesc = kInitialLastDesc;
int32 BeSocket::descptr = kInitialDescPtr;


int
BeSocket::calc_fd()
{
	if (lastdesc != kTableSize - 1)
		return ++lastdesc;

	int start = descptr + 1;
	for (descptr = start; descptr < kTableSize; descptr++) {
		if (descinfo[descptr].kind == DESC_FREE)
			return descptr;
	}
	for (descptr = 0; descptr < start && descptr < kTableSize; descptr++) {
		if (descinfo[descptr].kind == DESC_FREE)
			return descptr;
	}
	descptr = start;
	return -1;
}


int
BeSocket::open(const char* path, int flags, void* mode)
{
	int fd = calc_fd();
	if (fd < 0)
		return -1;
	int nativeFd = ::open(path, flags, static_cast<mode_t>(reinterpret_cast<uintptr_t>(mode)));
	if (nativeFd < 0) {
		FreeEntry(descinfo[fd]);
		return nativeFd;
	}
	descinfo[fd].nativefd = nativeFd;
	descinfo[fd].kind = DESC_FILE;
	return fd;
}


int
BeSocket::creat(const char* path, unsigned int mode)
{
	int fd = calc_fd();
	if (fd < 0)
		return -1;
	int nativeFd = ::creat(path, static_cast<mode_t>(mode));
	if (nativeFd < 0) {
		FreeEntry(descinfo[fd]);
		return nativeFd;
	}
	descinfo[fd].nativefd = nativeFd;
	descinfo[fd].kind = DESC_FILE;
	return fd;
}


int
BeSocket::socket(int family, int type, int protocol)
{
	int fd = calc_fd();
	if (fd < 0)
		return -1;
	int nativeFd = ::socket(family, type, protocol);
	if (nativeFd < 0) {
		FreeEntry(descinfo[fd]);
		return nativeFd;
	}
	descinfo[fd] = {nativeFd, DESC_SOCKET, DESC_READ | DESC_WRITE, descinfo[fd].peekbyte};
	return fd;
}


int
BeSocket::pipe(int* fds)
{
	int readEnd = calc_fd();
	int writeEnd = calc_fd();
	// Once the table is full the search does not mark what it returns, so with a single free
	// entry both reservations name the same one; a pipe needs two.
	if (readEnd < 0 || writeEnd < 0 || readEnd == writeEnd) {
		if (readEnd >= 0)
			FreeEntry(descinfo[readEnd]);
		if (writeEnd >= 0)
			FreeEntry(descinfo[writeEnd]);
		return -1;
	}

	int nativeFds[2];
	int result = ::pipe(nativeFds);
	if (result < 0) {
		FreeEntry(descinfo[readEnd]);
		FreeEntry(descinfo[writeEnd]);
		return result;
	}
	descinfo[readEnd] = {nativeFds[0], DESC_STREAM, DESC_READ, descinfo[readEnd].peekbyte};
	descinfo[writeEnd] = {nativeFds[1], DESC_STREAM, DESC_WRITE, descinfo[writeEnd].peekbyte};
	fds[0] = readEnd;
	fds[1] = writeEnd;
	return result;
}


int
BeSocket::accept(int fd, sockaddr* address, int* addressLength)
{
	DescInfo* listener = SocketEntry(fd);
	if (listener == nullptr)
		return -1;
	int newFd = calc_fd();
	if (newFd < 0)
		return -1;

	socklen_t length = addressLength != nullptr ? static_cast<socklen_t>(*addressLength) : 0;
	int nativeFd = ::accept(listener->nativefd, address,
		addressLength != nullptr ? &length : nullptr);
	if (nativeFd < 0) {
		FreeEntry(descinfo[newFd]);
		return nativeFd;
	}
	if (addressLength != nullptr)
		*addressLength = static_cast<int>(length);
	descinfo[newFd] = {nativeFd, DESC_SOCKET, DESC_READ | DESC_WRITE, descinfo[newFd].peekbyte};
	return newFd;
}


ssize_t
BeSocket::read(int fd, void* buffer, unsigned long count)
{
	DescInfo* entry = Entry(fd);
	if (entry == nullptr)
		return -1;

	switch (entry->kind) {
		case DESC_FILE:
			return ::read(entry->nativefd, buffer, count);

		case DESC_STREAM: {
			if ((entry->flags & DESC_PEEKED) == 0)
				return ::read(entry->nativefd, buffer, count);
			if (count == 0)
				return 0; // the byte stays for the next read

			char* bytes = static_cast<char*>(buffer);
			bytes[0] = entry->peekbyte;
			entry->flags &= ~DESC_PEEKED;
			if (count == 1)
				return 1;
			// The byte select() took is the data it reported; waiting here for more would block
			// a caller that was told the read would not wait. Take only what is already there.
			int nativeFd = entry->nativefd;
			ssize_t more = WithoutBlocking(nativeFd,
				[&] { return ::read(nativeFd, bytes + 1, count - 1); });
			return more < 0 ? 1 : more + 1;
		}

		case DESC_SOCKET:
			if ((entry->flags & DESC_READ) == 0)
				return -1;
			return ::recv(entry->nativefd, buffer, count, 0);

		default:
			return -1;
	}
}


ssize_t
BeSocket::write(int fd, const void* buffer, unsigned long count)
{
	DescInfo* entry = Entry(fd);
	if (entry == nullptr)
		return -1;

	switch (entry->kind) {
		case DESC_FILE:
		case DESC_STREAM:
			return ::write(entry->nativefd, buffer, count);

		case DESC_SOCKET:
			if ((entry->flags & DESC_WRITE) == 0)
				return -1;
			return ::send(entry->nativefd, buffer, count, 0);

		default:
			return -1;
	}
}


ssize_t
BeSocket::send(int fd, const void* buffer, unsigned long length, int flags)
{
	DescInfo* entry = SocketEntry(fd, DESC_WRITE);
	if (entry == nullptr)
		return -1;
	return ::send(entry->nativefd, buffer, length, flags);
}


ssize_t
BeSocket::sendto(int fd, const void* buffer, unsigned long length, int flags, const sockaddr* to,
	int toLength)
{
	DescInfo* entry = SocketEntry(fd, DESC_WRITE);
	if (entry == nullptr)
		return -1;
	return ::sendto(entry->nativefd, buffer, length, flags, to, static_cast<socklen_t>(toLength));
}


ssize_t
BeSocket::recv(int fd, void* buffer, unsigned long length, int flags)
{
	DescInfo* entry = SocketEntry(fd, DESC_READ);
	if (entry == nullptr)
		return -1;
	return ::recv(entry->nativefd, buffer, length, flags);
}


ssize_t
BeSocket::recvfrom(int fd, void* buffer, unsigned long length, int flags, sockaddr* from,
	int* fromLength)
{
	DescInfo* entry = SocketEntry(fd, DESC_READ);
	if (entry == nullptr)
		return -1;
	socklen_t nativeLength = fromLength != nullptr ? static_cast<socklen_t>(*fromLength) : 0;
	ssize_t result = ::recvfrom(entry->nativefd, buffer, length, flags, from,
		fromLength != nullptr ? &nativeLength : nullptr);
	if (result >= 0 && fromLength != nullptr)
		*fromLength = static_cast<int>(nativeLength);
	return result;
}


int
BeSocket::listen(int fd, int backlog)
{
	DescInfo* entry = SocketEntry(fd);
	if (entry == nullptr)
		return -1;
	return ::listen(entry->nativefd, backlog);
}


int
BeSocket::connect(int fd, const sockaddr* address, int length)
{
	DescInfo* entry = SocketEntry(fd);
	if (entry == nullptr)
		return -1;
	return ::connect(entry->nativefd, address, static_cast<socklen_t>(length));
}


int
BeSocket::bind(int fd, const sockaddr* address, int length)
{
	DescInfo* entry = SocketEntry(fd);
	if (entry == nullptr)
		return -1;
	return ::bind(entry->nativefd, address, static_cast<socklen_t>(length));
}


int
BeSocket::shutdown(int fd, int how)
{
	DescInfo* entry = SocketEntry(fd);
	if (entry == nullptr)
		return -1;
	switch (how) {
		case 0:
			entry->flags &= ~DESC_READ;
			break;
		case 1:
			entry->flags &= ~DESC_WRITE;
			break;
		case 2:
			entry->flags &= ~(DESC_READ | DESC_WRITE);
			break;
		default:
			break;
	}
	return 0;
}


int
BeSocket::close(int fd)
{
	DescInfo* entry = Entry(fd);
	if (entry == nullptr)
		return -1;
	switch (entry->kind) {
		case DESC_FILE:
		case DESC_STREAM:
		case DESC_SOCKET: {
			int result = ::close(entry->nativefd);
			FreeEntry(*entry);
			return result;
		}
		default:
			return -1;
	}
}


int
BeSocket::closesocket(int fd)
{
	DescInfo* entry = SocketEntry(fd);
	if (entry == nullptr)
		return -1;
	int result = ::close(entry->nativefd);
	if (result < 0)
		return result;
	FreeEntry(*entry);
	return 0;
}


int64
BeSocket::lseek(int fd, int64 offset, int whence)
{
	DescInfo* entry = Entry(fd);
	if (entry == nullptr || entry->kind != DESC_FILE)
		return -1;
	return ::lseek(entry->nativefd, static_cast<off_t>(offset), whence);
}


int
BeSocket::fstat(int fd, struct stat* buffer)
{
	DescInfo* entry = Entry(fd);
	if (entry == nullptr || entry->kind != DESC_FILE)
		return -1;
	return ::fstat(entry->nativefd, buffer);
}


int
BeSocket::fcntl(int fd, int command, void* argument)
{
	DescInfo* entry = Entry(fd);
	if (entry == nullptr || (entry->kind != DESC_FILE && entry->kind != DESC_STREAM))
		return -1;
	return ::fcntl(entry->nativefd, command, argument);
}


int
BeSocket::select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout)
{
	if (nfds < 0 || nfds > FD_SETSIZE
		|| (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0))) {
		errno = EINVAL;
		return -1;
	}
	// A socket that cannot go into a platform set could not be probed; refuse the call before
	// anything is changed rather than overrun the probe's set.
	for (int j = 0; j < nfds; j++) {
		DescInfo* entry = RequestedEntry(j, readfds, writefds);
		if (entry != nullptr && entry->kind == DESC_SOCKET
			&& (entry->nativefd < 0 || entry->nativefd >= FD_SETSIZE)) {
			errno = EINVAL;
			return -1;
		}
	}

	// The probes leave would-block codes in errno; the caller sees errno as it was.
	int savedErrno = errno;
	fd_set emptySet;
	FD_ZERO(&emptySet);
	const fd_set savedRead = readfds != nullptr ? *readfds : emptySet;
	const fd_set savedWrite = writefds != nullptr ? *writefds : emptySet;
	const fd_set savedExcept = exceptfds != nullptr ? *exceptfds : emptySet;

	while (true) {
		int ready = Pass(nfds, readfds, writefds);
		if (ready > 0) {
			errno = savedErrno;
			return ready;
		}

		int32 sleep = BeSocketPrivate::CountDownTimeout(timeout);
		if (sleep < 0) {
			errno = savedErrno;
			return -1;
		}
		timeval step = {0, sleep};
		::select(0, nullptr, nullptr, nullptr, &step);

		// The next pass sees the request as it was first made.
		if (readfds != nullptr)
			*readfds = savedRead;
		if (writefds != nullptr)
			*writefds = savedWrite;
		if (exceptfds != nullptr)
			*exceptfds = savedExcept;
	}
}


int32
BeSocketPrivate::CountDownTimeout(timeval* timeout)
{
	if (timeout == nullptr)
		return kPollStep;
	if (timeout->tv_sec <= 0 && timeout->tv_usec <= 0) {
		timeout->tv_sec = 0;
		timeout->tv_usec = 0;
		return -1;
	}
	if (timeout->tv_usec >= kPollStep) {
		timeout->tv_usec -= kPollStep;
		return kPollStep;
	}
	if (timeout->tv_sec > 0) {
		timeout->tv_sec -= 1;
		timeout->tv_usec += 1000000 - kPollStep;
		return kPollStep;
	}
	int32 rest = static_cast<int32>(timeout->tv_usec);
	timeout->tv_usec = 0;
	return rest;
}


void
BeSocketTesting::ResetTable()
{
	std::memset(BeSocket::descinfo, 0, sizeof(BeSocket::descinfo));
	BeSocket::descinfo[0] = kStandardInput;
	BeSocket::descinfo[1] = kStandardOutput;
	BeSocket::descinfo[2] = kStandardError;
	BeSocket::lastdesc = kInitialLastDesc;
	BeSocket::descptr = kInitialDescPtr;
}
