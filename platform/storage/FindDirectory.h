#pragma once

// find_directory: where the user's own directories are, the XDG Base Directory way.
//
// B_USER_DIRECTORY is the home directory: $HOME when it is an absolute path, else the home of
// the user's entry in the password database. B_USER_SETTINGS_DIRECTORY is where programs keep
// their settings: $XDG_CONFIG_HOME when it is an absolute path (a relative one is ignored, as
// the XDG specification says), else ~/.config.

#include <SupportDefs.h>

class BPath;
class BVolume;

enum directory_which {
	B_USER_DIRECTORY = 3000,
	B_USER_SETTINGS_DIRECTORY = 3006,
};

// Sets path to the directory. With createIt, the directory and its missing parents are made
// (mode 0700, as the XDG specification wants for a new one). B_BAD_VALUE for an unknown which
// or a NULL path; B_ENTRY_NOT_FOUND when no home directory can be found; with createIt the
// error of the mkdir that failed. path is left unset on failure. volume is accepted for the
// classic call shape and ignored.
status_t find_directory(directory_which which, BPath* path, bool createIt = false,
	BVolume* volume = NULL);
