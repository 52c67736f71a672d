/*
 * Reads an image file's header, has FxImage extract the name and converts it from Shift-JIS to
 * UTF-8; SameName then compares such a name with the host's.
 */
#include "KVUploadName.h"

#include <Entry.h>
#include <File.h>
#include <FxImage.h>
#include <UTF8.h>

namespace KVUploadName {

bool
Read(const char* path, BString& name)
{
	name = "";
	if (path == nullptr || !BEntry(path, true).IsFile())
		return false;
	char header[FxImage::kHeaderSize];
	ssize_t got = 0;
	BFile file(path, B_READ_ONLY);
	if (file.InitCheck() != B_OK)
		return false;
	// A read may return less than asked for. A file shorter than the header ends the loop early,
	// and HeaderName gets only the bytes read.
	while (got < static_cast<ssize_t>(sizeof(header))) {
		const ssize_t part = file.Read(header + got, sizeof(header) - got);
		if (part <= 0)
			break;
		got += part;
	}
	const std::string sjis = FxImage::HeaderName(header, static_cast<size_t>(got));
	if (sjis.empty())
		return false;
	// At most 16 bytes of Shift-JIS: never more than three UTF-8 bytes each.
	char utf8[FxImage::kHeaderSize * 3];
	int32 sourceLength = static_cast<int32>(sjis.size());
	int32 length = sizeof(utf8);
	int32 state = 0;
	// length comes back as the bytes written. If the conversion fails, the unconverted bytes
	// become the name.
	if (convert_to_utf8(B_SJIS_CONVERSION, sjis.data(), &sourceLength, utf8, &length, &state)
		== B_OK)
		name.SetTo(utf8, length);
	else
		name = sjis.c_str();
	return true;
}


bool
SameName(const BString& hostName, const BString& deviceName)
{
	if (hostName == deviceName)
		return true;
	// Only the host's name loses its suffix: "a.fx" matches "a", but "a" does not match "a.fx".
	BString bare(hostName);
	if (bare.EndsWith(".fx"))
		bare.Truncate(bare.Length() - 3);
	return bare == deviceName;
}

} // namespace KVUploadName
