#pragma once

// KVUploadName: the name the device will give a host file that is uploaded to it, as the
// window and the command line show it. The device files an image under the name in its
// header (see FxImage), in Shift-JIS; this reads that name from the file and gives it in UTF-8,
// the form in which the device's listing shows names, so that the two compare.

#include <String.h>

namespace KVUploadName {

// The header name of the regular file at path, in UTF-8, into name; false (name emptied) when
// the file has none, cannot be read, or is no regular file: the bytes of a pipe are not read,
// since they would then be missing from the upload.
bool Read(const char* path, BString& name);

// Whether a host file named hostName keeps its name on the device when the header says
// deviceName: the same name, or the same but for the ".fx" that a download appends.
bool SameName(const BString& hostName, const BString& deviceName);

} // namespace KVUploadName
