#pragma once

// The one QApplication of the process, made on first need. Every widget of the kit is created
// through a call of EnsureQtApplication() first, so views work in programs (and tests) that never
// made a BApplication; the application's event loop uses the same object.
//
// Before Qt is started, the platform is chosen so that a missing or broken display never aborts
// the process: QT_QPA_PLATFORM set by the user wins; without a display (no DISPLAY and no
// WAYLAND_DISPLAY) the offscreen platform is used; otherwise Qt tries the display's platform and
// falls back to offscreen.

#include <Rect.h>

#include <QRect>

class QApplication;

namespace BPrivate {

// Must first be called on the thread that is to be the GUI thread (the main thread).
QApplication* EnsureQtApplication();

// true on the thread that runs the Qt application; false when there is none yet.
bool IsGuiThread();

// The pixels a rectangle covers: left and top rounded to whole pixels, Width() + 1 by
// Height() + 1 pixels; never a negative size.
QRect PixelRect(const BRect& rect);

} // namespace BPrivate
