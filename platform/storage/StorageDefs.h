#pragma once

// Storage Kit limits and open modes.
//
// The open modes are bit values of their own; the backend translates them into the host's
// open() flags. Exactly one of B_READ_ONLY, B_WRITE_ONLY and B_READ_WRITE is taken from the
// B_ACCESS_MODE_MASK bits; the others may be or-ed in.

#include <SupportDefs.h>

#define B_FILE_NAME_LENGTH 256
#define B_PATH_NAME_LENGTH 1024

enum {
	B_READ_ONLY = 0x0000,
	B_WRITE_ONLY = 0x0001,
	B_READ_WRITE = 0x0002,
	B_ACCESS_MODE_MASK = 0x0003,

	B_CREATE_FILE = 0x0100,	   // create the file when it does not exist
	B_ERASE_FILE = 0x0200,	   // truncate an existing file to length 0
	B_FAIL_IF_EXISTS = 0x0400, // with B_CREATE_FILE: fail with B_FILE_EXISTS if it exists
	B_OPEN_AT_END = 0x0800,	   // every write appends
};
