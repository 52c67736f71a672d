#pragma once

// The application's event loop on Qt: the loop of BApplication::Run() is QApplication::exec(),
// and a message posted to any looper bound to the application's thread wakes it through one
// custom event sent to a bridge object on the GUI thread. The bridge then lets the Application
// Kit drain the queues of all those loopers (BPrivate::DispatchApplicationLoopers()).
//
// Wakes are coalesced: while one wake event is on its way, further wakes send nothing; the flag is
// cleared before the queues are drained, so a post made during the drain sends a new event.

#include <EventLoop.h>

namespace BPrivate {

// Made by the application through the factory that WindowQt.cpp installs.
EventLoop* MakeQtEventLoop();

} // namespace BPrivate
