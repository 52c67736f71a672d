#pragma once

// BScreen: the screen the program's windows appear on.
//
// The kit never lets a missing display abort the process: without one it renders into Qt's
// offscreen platform, where windows exist but nobody can see them. IsValid() tells the two
// cases apart, so that a program can refuse to run on invisibly. Must be used on the GUI thread
// (the main thread), like every other part of the kit.

#include <Rect.h>
#include <SupportDefs.h>

class BScreen {
public:
	// The primary screen; SetToNext walks the others.
	BScreen();

	// true when windows can be seen: a display was opened, or the user chose a platform
	// without one on purpose (QT_QPA_PLATFORM=offscreen). false when no display could be opened
	// and the kit fell back to the offscreen platform by itself, and when the toolkit could not
	// be started at all.
	bool IsValid() const { return fValid; }

	// The screen in window coordinates; WorkArea() is the part of it windows may cover, without
	// the desktop's panels. Both are invalid rectangles (right < left) when the toolkit has no
	// such screen.
	BRect Frame() const;
	BRect WorkArea() const;

	// Moves on to the next screen: B_OK, or B_ERROR after the last one (the object then stays
	// on the screen it was on).
	status_t SetToNext();

private:
	bool fValid;
	int32 fIndex;
};
