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

#ifndef KV_MAIN_UNIT_WITHOUT_APPLICATION

#include "KVApplication.h"
#include "KVPorts.h"

#include <cstdlib>

// The exit status is the application's result code: 0, 1 after a failed command-line transfer,
// -1 after the usage text.
int
main()
{
	// The ports to try come from the environment, read here once for the whole program.
	KVUsePortList(getenv("KELPVANE_PORTS"));
	int32 result;
	{
		KVApplication application;
		application.Run();
		result = application.ResultCode();
	}
	return result;
}

#endif
