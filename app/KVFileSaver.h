#pragma once

// KVFileSaver: writes a whole file so that readers see either the old file or the new one.
//
// The bytes go to a new temporary file beside the target (same directory, so the same file
// system); once they are all written and synced, the temporary file is renamed over the target.
// On any failure the temporary file is removed again and the target is left as it was: a failed
// save never leaves a partial, empty or stray file behind. A new file gets the mode a plain
// creat() would give it (0666 less the umask); a replaced file keeps its mode.
//
// Only regular files are ever replaced. A symbolic link is followed to the file it finally
// names, and that file is replaced, as cp does: the new file is made beside it and renamed over
// it, so the link stays and still leads to it. A directory, device, FIFO or socket (at the path
// or at the links' end) is refused before anything is written, with or without replacing.

#include <SupportDefs.h>

#include <functional>
#include <sys/types.h>

class KVFileSaver {
public:
	enum ReplaceMode {
		kReplaceExisting,
		kKeepExisting,
	};

	// The status for a path that names (or leads to) something other than a regular file or a
	// directory: a device, a FIFO, a socket. A directory gives B_IS_A_DIRECTORY.
	static constexpr status_t kNotAFile = B_NOT_ALLOWED;

	// B_OK when path now holds exactly the size bytes of data. With kKeepExisting an existing
	// path (a link too) is left untouched and B_FILE_EXISTS returned (also when it appears while
	// saving). kNotAFile or B_IS_A_DIRECTORY when it is no regular file, in either mode.
	// Otherwise the status of the failed step (no space, no permission, directory missing, ...);
	// the target is then unchanged and no temporary file remains.
	// When stop is given, it is asked between pieces of the write and once more right before the
	// rename; when it answers true, the save is abandoned with B_CANCELED: the temporary file is
	// removed and the target is left as it was.
	static status_t Save(const char* path, const void* data, size_t size, ReplaceMode mode,
		const std::function<bool()>& stop = nullptr);

	// Whether Save(path, ..., mode) can be expected to succeed, found out before any data is
	// there: B_OK, or the status Save would fail with: B_FILE_EXISTS (with kKeepExisting),
	// B_IS_A_DIRECTORY, kNotAFile, B_ENTRY_NOT_FOUND or B_NOT_A_DIRECTORY for the directory,
	// B_NAME_TOO_LONG, or what creating a temporary file in the directory gives (no permission,
	// a read-only file system, ...). The probe's file is removed at once; nothing is left behind.
	static status_t CanSave(const char* path, ReplaceMode mode);

	// Whether name (a bare file name, no directory) is one Save and CanSave give their temporary
	// files. Such a file is the saver's own, while a save runs or left behind by one that was
	// cut short (a crash), and is nothing to show anyone.
	static bool IsTemporaryName(const char* name);

	// Whether something (a file, a directory, a dangling link) exists at path.
	static bool Exists(const char* path);

	// Whether path names an existing directory (links followed).
	static bool IsDirectory(const char* path);

	// What a file of this mode is, for messages: "a character device", "a pipe", "a socket",
	// "a directory", "a regular file", ...
	static const char* FileKind(mode_t mode);
	// The same for what path names (links followed); NULL when nothing is there.
	static const char* KindAt(const char* path);

private:
	KVFileSaver() = delete;
};
