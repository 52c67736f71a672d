#pragma once

// KVSettings: what the program remembers between runs, in a small text file the user can read.
//
// The file holds one "name=value" a line; blank lines and lines starting with "#" are
// comments. The names: port (the serial port to use; empty means every port is tried), speed
// (9600 or 38400 bps), frame (the main window's left, top, right and bottom, whole numbers) and
// host-directory (the host directory the window showed last, an absolute path). In a value, a
// backslash, a control byte and a byte 0x7f are written as \\ and \xHH, so any path fits on its
// line. Names this version does not know are kept as they were and written back.
//
// Load takes a file as a whole or not at all: a line that is not a comment and has no "=", a
// known name with a value it cannot hold, or a file larger than any settings file, and the
// file is malformed; the settings are then the defaults. Save writes the whole file atomically
// (KVFileSaver): a reader sees the old file or the new one, never part of either.

#include <Rect.h>
#include <String.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

class KVSettings {
public:
	static const int32 kDefaultSpeed = 38400;

	// The defaults: every port, 38400 bps, no frame, no host directory.
	KVSettings();

	// Where the settings are: "kelpvane/settings" in the user's settings directory
	// ($XDG_CONFIG_HOME, else ~/.config). Empty when there is no home directory.
	static BString DefaultPath();

	// Reads path. B_OK: the settings are the file's. B_ENTRY_NOT_FOUND: there is no file; the
	// settings are the defaults. B_BAD_DATA: the file is malformed; the defaults. Any other
	// status: the file could not be read (permission, I/O, a directory); the defaults.
	status_t Load(const char* path);
	// Writes path atomically, making its directory and missing parents (mode 0700). B_OK, or the
	// status of the failed step; the file on disk is then as it was.
	status_t Save(const char* path) const;

	// The text of the file, and the settings from such a text (B_OK or B_BAD_DATA; on
	// B_BAD_DATA the settings are the defaults).
	BString Flatten() const;
	status_t Unflatten(const char* text, size_t length);

	// The speeds a device can run.
	static bool IsValidSpeed(int32 speed);

	const char* Port() const { return fPort.String(); }
	void SetPort(const char* port) { fPort = port != nullptr ? port : ""; }
	int32 Speed() const { return fSpeed; }
	// false (and unchanged) for a speed the device cannot run.
	bool SetSpeed(int32 speed);
	// false when no frame is remembered.
	bool GetFrame(BRect* frame) const;
	void SetFrame(BRect frame);
	const char* HostDirectory() const { return fHostDirectory.String(); }
	void SetHostDirectory(const char* path) { fHostDirectory = path != nullptr ? path : ""; }

	bool operator==(const KVSettings& other) const;
	bool operator!=(const KVSettings& other) const { return !(*this == other); }

	// A window frame that the user can reach: frame as it is when its title strip (its top
	// 20 pixels, at least 40 pixels of its width) lies on one of screens; otherwise the frame
	// moved onto the first screen (and made no larger than it, but not smaller than the
	// window's smallest size, minWidth x minHeight). frame as it is when screens is empty.
	static BRect VisibleFrame(BRect frame, const std::vector<BRect>& screens, float minWidth,
		float minHeight);

private:
	BString fPort;
	int32 fSpeed;
	bool fHasFrame;
	BRect fFrame;
	BString fHostDirectory;
	// Lines with names this version does not know, as they were.
	std::vector<std::string> fOther;
};
