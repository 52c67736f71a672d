#pragma once

// Helpers shared by the Storage Kit's sources; not part of its interface.

#include <SupportDefs.h>

#include <string>

namespace BPrivate {

// The normal form of path, by its text alone (see Path.h). B_BAD_VALUE for NULL or "",
// B_NAME_TOO_LONG, B_ERROR when a relative path needs a working directory that cannot be found.
status_t NormalizePath(const char* path, std::string* out);

// path and leaf joined with one slash ("/" + "a" gives "/a"; leaf "" gives path).
std::string JoinPath(const std::string& path, const std::string& leaf);

// The working directory, or B_ERROR.
status_t CurrentDirectory(std::string* out);

// close() and closedir() with thread cancellation held off: they run in destructors, where a
// pending kill_thread must not act (it would end the process), and the descriptor must be
// gone afterwards whatever happens.
void CloseDescriptor(int fd);
void CloseDirectoryStream(void* dir);

} // namespace BPrivate
