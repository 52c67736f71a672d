#include "Main.h"

#include <BeSocket.h>

#include <sys/stat.h>


int
file_size(int fd)
{
	struct stat info;
	if (BeSocket::fstat(fd, &info) != 0)
		return -1;
	// Sizes of 2 GiB and above wrap: only the low 32 bits are kept.
	return static_cast<int>(info.st_size);
}
