#pragma once

// find_directory: where the user's own directories are. The home directory is $HOME when that
// names a directory by an absolute path, otherwise the one the user database gives.

#include <SupportDefs.h>

class BPath;

enum directory_which {
	B_USER_DIRECTORY = 3000,	// the user's home directory
};

// Sets path to the directory. B_BAD_VALUE for a NULL path or a kind this kit does not know;
// B_ENTRY_NOT_FOUND when no home directory can be found (no usable $HOME and no entry in the
// user database, or one that is not a directory). createIt is accepted and not used: a home
// directory is never created.
status_t find_directory(directory_which which, BPath* path, bool createIt = false);
