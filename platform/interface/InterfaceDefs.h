#pragma once

// Shared definitions of the Interface Kit: colours, border styles, resizing modes, view flags,
// keyboard modifiers and the fixed sizes of scroll bars.
//
// Coordinates follow the classic convention: a rectangle's width is right - left, so a view whose
// frame is (0, 0, 99, 19) covers 100 x 20 pixels on screen.

#include <SupportDefs.h>

struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	bool operator==(const rgb_color& other) const
	{
		return red == other.red && green == other.green && blue == other.blue
			&& alpha == other.alpha;
	}
	bool operator!=(const rgb_color& other) const { return !(*this == other); }
};

enum border_style { B_PLAIN_BORDER = 0, B_FANCY_BORDER = 1, B_NO_BORDER = 2 };

enum orientation { B_HORIZONTAL = 0, B_VERTICAL = 1 };

// A resizing mode holds one rule per edge of the view, each naming the edge (or centre) of the
// parent that the view's edge keeps its distance to when the parent is resized:
//   bits 12-15 the view's top edge, bits 8-11 its left edge,
//   bits 4-7 its bottom edge, bits 0-3 its right edge.
// A rule is one of the values below; 0 in both rules of one direction means "left" or "top".
enum {
	B_FOLLOW_RULE_NONE = 0,
	B_FOLLOW_RULE_TOP = 1,
	B_FOLLOW_RULE_LEFT = 2,
	B_FOLLOW_RULE_BOTTOM = 3,
	B_FOLLOW_RULE_RIGHT = 4,
	B_FOLLOW_RULE_CENTER = 5
};

#define B_FOLLOW_RULE_SET(top, left, bottom, right) \
	((uint32)(((top) << 12) | ((left) << 8) | ((bottom) << 4) | (right)))

enum {
	B_FOLLOW_NONE = 0,
	B_FOLLOW_LEFT = B_FOLLOW_RULE_SET(0, B_FOLLOW_RULE_LEFT, 0, B_FOLLOW_RULE_LEFT),
	B_FOLLOW_RIGHT = B_FOLLOW_RULE_SET(0, B_FOLLOW_RULE_RIGHT, 0, B_FOLLOW_RULE_RIGHT),
	B_FOLLOW_LEFT_RIGHT = B_FOLLOW_RULE_SET(0, B_FOLLOW_RULE_LEFT, 0, B_FOLLOW_RULE_RIGHT),
	B_FOLLOW_H_CENTER = B_FOLLOW_RULE_SET(0, B_FOLLOW_RULE_CENTER, 0, B_FOLLOW_RULE_CENTER),
	B_FOLLOW_TOP = B_FOLLOW_RULE_SET(B_FOLLOW_RULE_TOP, 0, B_FOLLOW_RULE_TOP, 0),
	B_FOLLOW_BOTTOM = B_FOLLOW_RULE_SET(B_FOLLOW_RULE_BOTTOM, 0, B_FOLLOW_RULE_BOTTOM, 0),
	B_FOLLOW_TOP_BOTTOM = B_FOLLOW_RULE_SET(B_FOLLOW_RULE_TOP, 0, B_FOLLOW_RULE_BOTTOM, 0),
	B_FOLLOW_V_CENTER = B_FOLLOW_RULE_SET(B_FOLLOW_RULE_CENTER, 0, B_FOLLOW_RULE_CENTER, 0),
	B_FOLLOW_ALL_SIDES = B_FOLLOW_TOP_BOTTOM | B_FOLLOW_LEFT_RIGHT,
	B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES
};

// View flags. Only the high bits carry meaning; the low bits are free for the resizing mode in
// calls that take both in one word.
enum {
	B_FULL_UPDATE_ON_RESIZE = 0x80000000u,
	B_WILL_DRAW = 0x20000000u,
	B_PULSE_NEEDED = 0x10000000u,
	B_NAVIGABLE_JUMP = 0x08000000u,
	B_FRAME_EVENTS = 0x04000000u,
	B_NAVIGABLE = 0x02000000u
};

// Keyboard modifiers as the kit reports and accepts them. The command key is the shortcut key of
// menus; on this system it is the Ctrl key.
enum {
	B_SHIFT_KEY = 0x00000001,
	B_COMMAND_KEY = 0x00000002,
	B_CONTROL_KEY = 0x00000004,
	B_CAPS_LOCK = 0x00000008,
	B_OPTION_KEY = 0x00000040
};

// Key codes of keys that are no printable character.
enum { B_ESCAPE = 0x1b };

// Key codes of the function keys, for shortcuts (the values are the keys' codes on the
// original platform, below every printable character).
enum {
	B_F1_KEY = 0x02,
	B_F2_KEY,
	B_F3_KEY,
	B_F4_KEY,
	B_F5_KEY,
	B_F6_KEY,
	B_F7_KEY,
	B_F8_KEY,
	B_F9_KEY,
	B_F10_KEY,
	B_F11_KEY,
	B_F12_KEY = 0x0d
};

// Fixed sizes of scroll bars, in the classic width convention (a bar covers one pixel more).
const float B_V_SCROLL_BAR_WIDTH = 14.0f;
const float B_H_SCROLL_BAR_HEIGHT = 14.0f;

enum alignment { B_ALIGN_LEFT = 0, B_ALIGN_RIGHT = 1, B_ALIGN_CENTER = 2 };

inline rgb_color
make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
{
	rgb_color color = {red, green, blue, alpha};
	return color;
}
