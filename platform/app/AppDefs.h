#pragma once

// Application Kit constants: the what codes the kit itself sends or understands, and the
// limits it uses. Commands of the program are four-character codes of its own; the codes below
// all begin with an underscore so they never meet one of those.

#include <SupportDefs.h>

enum {
	// Asks a looper (or the application) to quit: QuitRequested() decides, then Quit().
	B_QUIT_REQUESTED = '_QRQ',
	// Sent to the application once start-up is complete; ReadyToRun() is its hook.
	B_READY_TO_RUN = '_RTR',
	// The command line of the process; ArgvReceived() is its hook.
	B_ARGV_RECEIVED = '_ARG',
	B_ABOUT_REQUESTED = '_ABR',
	B_REFS_RECEIVED = '_RRC',
	B_APP_ACTIVATED = '_ACT',
	B_WINDOW_ACTIVATED = '_WAC',
	B_WINDOW_RESIZED = '_WRS',
	B_WINDOW_MOVED = '_WMV',
	B_PULSE = '_PUL',
	B_CANCEL = '_CNC',
	B_NO_REPLY = '_NRP',
	B_MESSAGE_NOT_UNDERSTOOD = '_MNU',
	B_SIMPLE_DATA = 'DATA',
	B_CONTROL_INVOKED = '_CIV',
};

// How many messages a looper's queue was meant to hold on the original platform. Queues here
// grow as needed; the value is accepted and ignored.
#define B_LOOPER_PORT_DEFAULT_CAPACITY 200

// The longest application signature (a MIME type), including its terminating NUL.
#ifndef B_MIME_TYPE_LENGTH
#define B_MIME_TYPE_LENGTH 256
#endif
