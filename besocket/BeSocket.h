#pragma once

// BeSocket gives files, byte streams (pipe ends and the standard streams) and network sockets one
// space of small descriptor numbers. A layer descriptor is an index into a process-wide table of
// kTableSize entries; each entry records the platform descriptor behind the number, what kind of
// object it is, and a few flags. Every call first checks the number (0 to lastdesc inclusive) and
// the entry's kind, then calls the platform function that fits that kind with the entry's
// platform descriptor.
//
// Numbers are handed out in increasing order 3, 4, ... up to kTableSize - 1 without looking at
// the table; once the top has been reached, freed entries are searched for, starting behind the
// one found last and wrapping around once. A number reserved for a creating call whose platform
// call then fails (or a pipe that gets only one of its two numbers) is not given back: it stays
// counted, but its entry is marked free, so that every call refuses it instead of taking it for a
// file on platform descriptor 0, and the search can hand it out again once the top is reached.
//
// select() polls: it examines every requested descriptor once, and when none is ready it sleeps
// one millisecond, counts that off the caller's timeout and examines them all again. Streams are
// probed with a one-byte non-blocking read; the byte is kept in the entry and delivered first by
// the next read(). Sockets are probed with the platform select() and a zero timeout.
//
// Failure: a call the layer refuses (bad number, wrong kind, missing flag, table full) returns -1
// and leaves errno as it was. Otherwise the platform call's result and errno are passed back
// unchanged. The only calls that set errno themselves are select()'s refusals (EINVAL).
//
// Concurrency: none. The table, lastdesc and descptr are plain statics without a lock. Callers
// that use the layer from several threads must serialise the calls that create or close
// descriptors; a call on an open descriptor touches only that descriptor's entry.

#include <SupportDefs.h>

#include <sys/select.h>

struct sockaddr;
struct stat;

// Kinds of table entry.
enum {
	DESC_FREE = -1,	 // closed; may be handed out again
	DESC_FILE = 0,	 // regular file
	DESC_STREAM = 1, // pipe end or standard stream
	DESC_SOCKET = 2	 // network socket
};

// Bits of DescInfo::flags.
enum : uint32 {
	DESC_READ = 0x1,  // reading allowed (streams and sockets)
	DESC_WRITE = 0x2, // writing allowed (streams and sockets)
	DESC_PEEKED = 0x4 // peekbyte holds a byte select() took that read() has not delivered
};

// One table entry.
struct DescInfo {
	int32 nativefd; // platform descriptor; -1 once closed
	int32 kind;		// DESC_FREE, DESC_FILE, DESC_STREAM or DESC_SOCKET
	uint32 flags;	// DESC_READ | DESC_WRITE | DESC_PEEKED; files ignore them
	char peekbyte;	// meaningful only while DESC_PEEKED is set
};

class BeSocket {
public:
	static constexpr int32 kTableSize = 1024;

	// The table. Entries 0 and 1 are the platform's standard input and output; entry 2 also
	// writes to the platform's standard output (descriptor 1). Entries above lastdesc have never
	// been handed out and hold zeros.
	static DescInfo descinfo[kTableSize];
	// Highest number handed out so far; starts at 2 and only grows, up to kTableSize - 1.
	static int32 lastdesc;
	// Cursor of the free-entry search; starts at -1 so that the first search begins at entry 0.
	static int32 descptr;

	// Creating descriptors. Each reserves a number with calc_fd() first; with none free it
	// returns -1 before any platform call. A negative platform result is returned as it is (the
	// reserved number stays used up).

	// Platform open(path, flags, mode), mode taken from the third argument. The entry becomes a
	// file; its flags and peekbyte are left alone. Returns the layer number.
	static int open(const char* path, int flags, void* mode);
	// Platform creat(path, mode); otherwise as open().
	static int creat(const char* path, unsigned int mode);
	// Platform socket(family, type, protocol); the entry becomes a socket with DESC_READ and
	// DESC_WRITE. Returns the layer number.
	static int socket(int family, int type, int protocol);
	// Needs two distinct free numbers, the read end's first; with fewer, -1 and no platform pipe
	// is made. On success the array holds the two layer numbers (read end, write end), the entries
	// are streams with DESC_READ and DESC_WRITE respectively, and the platform result (0) is
	// returned. On a platform failure the array is left as it was.
	static int pipe(int* fds);
	// The descriptor must be a socket (else -1). Platform accept on it; the new entry is a socket
	// with DESC_READ and DESC_WRITE. addressLength may be null when address is.
	static int accept(int fd, sockaddr* address, int* addressLength);

	// Using descriptors.

	// File: platform read. Stream: platform read, or, while it holds a peeked byte, that byte
	// first followed by whatever further bytes are already waiting (it does not wait for more).
	// A count of 0 on a stream holding a byte returns 0 and keeps the byte. Socket: needs
	// DESC_READ, then platform recv(.., 0). Free entry: -1.
	static ssize_t read(int fd, void* buffer, unsigned long count);
	// File or stream: platform write (DESC_WRITE is not consulted). Socket: needs DESC_WRITE,
	// then platform send(.., 0). Free entry: -1.
	static ssize_t write(int fd, const void* buffer, unsigned long count);
	// Socket with DESC_WRITE only; platform send / sendto.
	static ssize_t send(int fd, const void* buffer, unsigned long length, int flags);
	static ssize_t sendto(int fd, const void* buffer, unsigned long length, int flags,
		const sockaddr* to, int toLength);
	// Socket with DESC_READ only; platform recv / recvfrom.
	static ssize_t recv(int fd, void* buffer, unsigned long length, int flags);
	static ssize_t recvfrom(int fd, void* buffer, unsigned long length, int flags, sockaddr* from,
		int* fromLength);
	// Socket only (flags are not consulted); the platform call's result.
	static int listen(int fd, int backlog);
	static int connect(int fd, const sockaddr* address, int length);
	static int bind(int fd, const sockaddr* address, int length);
	// Socket only. Changes only the layer's flags, no platform call: how 0 clears DESC_READ,
	// 1 clears DESC_WRITE, 2 both, any other value nothing. Returns 0 for every socket.
	static int shutdown(int fd, int how);
	// File, stream or socket. Closes the platform descriptor and frees the entry whatever the
	// platform close returned; returns the platform result. Free entry: -1.
	static int close(int fd);
	// Socket only. On a failing platform close the failure is returned and the entry stays as it
	// was; otherwise the entry is freed and 0 returned.
	static int closesocket(int fd);
	// File only; the 64-bit result of platform lseek.
	static int64 lseek(int fd, int64 offset, int whence);
	// File only; platform fstat.
	static int fstat(int fd, struct stat* buffer);
	// File or stream; platform fcntl(native, command, argument).
	static int fcntl(int fd, int command, void* argument);

	// Waits until one of the descriptors 0 to nfds - 1 whose bit is set in readfds or writefds
	// can be read or written without waiting. On a positive result those sets hold the ready
	// descriptors; bits of descriptors above lastdesc or of free entries are left as the caller
	// set them and never counted; exceptfds is never examined and comes back as it was passed.
	// A null set counts as an empty one. timeout null waits without limit; otherwise the time
	// left is written back after every empty pass. Returns the number of ready conditions (a
	// descriptor ready both ways counts twice), or -1 with errno untouched when the timeout ran
	// out (the timeout then reads 0 s, 0 us and every examined bit is cleared).
	// Refused with -1 and errno EINVAL before anything is examined: nfds below 0 or above
	// FD_SETSIZE, a negative timeout, or a requested socket whose platform descriptor cannot be
	// put into a platform fd_set.
	static int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
		timeval* timeout);

	// The reservation step of the creating calls: the next number above lastdesc while the top
	// has not been reached, afterwards the next free entry found from descptr + 1 upward, wrapping
	// around to 0 once. Returns -1 when no entry is free. It does not mark what it returns; the
	// caller fills the entry in after its platform call succeeds.
	static int calc_fd();

private:
	BeSocket() = delete;
};
