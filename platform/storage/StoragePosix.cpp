// The host calls shared by the Storage Kit's classes.

#include "StoragePrivate.h"

#include <cstdlib>
#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

namespace BPrivate {

status_t
CurrentDirectory(std::string* out)
{
	// A NULL buffer with size 0 makes the C library allocate one long enough for the path; it is
	// ours to free.
	char* cwd = getcwd(NULL, 0);
	if (cwd == NULL)
		return B_ERROR;
	*out = cwd;
	free(cwd);
	return B_OK;
}



void
CloseDescriptor(int fd)
{
	int oldState;
	pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
	close(fd);
	// Puts back the saved state, so a caller that already had cancellation disabled keeps it so.
	pthread_setcancelstate(oldState, NULL);
}


void
CloseDirectoryStream(void* dir)
{
	int oldState;
	pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
	closedir(static_cast<DIR*>(dir));
	pthread_setcancelstate(oldState, NULL);
}

} // namespace BPrivate
