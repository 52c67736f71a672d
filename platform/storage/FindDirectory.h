#pragma once

// find_directory: where the user's own directories are, the XDG Base Directory way.
//
// B_USER_DIRECTORY is the home directory: $HOME when that names a directory by an absolute
// path, otherwise the one the user database gives. B_USER_SETTINGS_DIRECTORY is where programs
// keep their settings: $XDG_CONFIG_HOME when it is an absolute path (a relative one is ignored,
// as the XDG Base Directory rules say), else .config in the home directory.

#include <SupportDefs.h>

class BPath;

enum directory_which {
	B_USER_DIRECTORY = 3000,		  // the user's home directory
	B_USER_SETTINGS_DIRECTORY = 3006, // the user's configuration directory
};

// Sets path to the directory. B_BAD_VALUE for a NULL path or a kind this kit does not know;
// B_ENTRY_NOT_FOUND when no home directory can be found (no usable $HOME and no entry in the
// user database, or one that is not a directory). With createIt a missing settings directory
// and its missing parents are made (mode 0700, as XDG's rules want for a new one),
// and the error of the mkdir that failed is returned; a home directory is never created. path
// is left unset on failure.
status_t find_directory(directory_which which, BPath* path, bool createIt = false);
