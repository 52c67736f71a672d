// The host calls shared by the Storage Kit's classes.

#include "StoragePrivate.h"

#include <cstdlib>
#include <unistd.h>

namespace BPrivate {

status_t
CurrentDirectory(std::string* out)
{
	char* cwd = getcwd(NULL, 0);
	if (cwd == NULL)
		return B_ERROR;
	*out = cwd;
	free(cwd);
	return B_OK;
}

} // namespace BPrivate
