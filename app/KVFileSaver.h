#pragma once

// KVFileSaver: writes a whole file so that readers see either the old file or the new one.
//
// The bytes go to a new temporary file beside the target (same directory, so the same file
// system); once they are all written and synced, the temporary file is renamed over the target.
// On any failure the temporary file is removed again and the target is left as it was: a failed
// save never leaves a partial, empty or stray file behind. A new file gets the mode a plain
// creat() would give it (0666 less the umask); a replaced file keeps its mode.

#include <SupportDefs.h>

class KVFileSaver {
public:
	enum ReplaceMode {
		kReplaceExisting,
		kKeepExisting,
	};

	// B_OK when path now holds exactly the size bytes of data. With kKeepExisting an existing
	// path is left untouched and B_FILE_EXISTS returned (also when it appears while saving).
	// Otherwise the status of the failed step (no space, no permission, directory missing, ...);
	// the target is then unchanged and no temporary file remains.
	static status_t Save(const char* path, const void* data, size_t size, ReplaceMode mode);

	// Whether something (a file, a directory, a dangling link) exists at path.
	static bool Exists(const char* path);

	// Whether path names an existing directory (links followed).
	static bool IsDirectory(const char* path);

private:
	KVFileSaver() = delete;
};
