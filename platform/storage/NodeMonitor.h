#pragma once

// The node monitor: a handler learns of changes to a directory's entries by messages.
//
// watch_node(ref, B_WATCH_DIRECTORY, target) makes the kit send target a B_NODE_MONITOR message
// each time an entry of that directory is created, removed, or moved into or out of it. The
// kit watches with one inotify descriptor for the process, read by one thread of its own that
// posts the messages through the target's messenger: it never takes a looper's lock, and a
// target that has gone away is dropped quietly. The messages carry:
//
//   "opcode"    int32  B_ENTRY_CREATED, B_ENTRY_REMOVED or B_ENTRY_MOVED
//   "device"    int32  the directory's device
//   "directory" int64  the directory's node (B_ENTRY_CREATED, B_ENTRY_REMOVED)
//   "from directory", "to directory"  int64  (B_ENTRY_MOVED) the directory the entry left and
//                      the one it entered; a directory that is not watched is given as 0
//   "node"      int64  the entry's node where it can still be read, else 0
//   "name"      string the entry's name (bytes as the file system has them)
//
// The watched directory itself going away (removed, or moved) is a B_ENTRY_REMOVED whose
// "node" is the directory's own; its watch ends with it. Events of one directory arrive in the
// order the file system reported them; the kernel's queue overflowing is reported as a
// B_ENTRY_CREATED without "name", which means: read the directory again.

#include <Messenger.h>
#include <SupportDefs.h>

#include <sys/types.h>

struct node_ref {
	node_ref() : device(0), node(0) {}
	dev_t device;
	ino_t node;

	bool operator==(const node_ref& other) const
	{
		return device == other.device && node == other.node;
	}
	bool operator!=(const node_ref& other) const { return !(*this == other); }
};

class BDirectory;

enum {
	B_STOP_WATCHING = 0x0000,
	B_WATCH_NAME = 0x0001,
	B_WATCH_STAT = 0x0002,
	B_WATCH_ATTR = 0x0004,
	B_WATCH_DIRECTORY = 0x0008,
};

enum {
	B_ENTRY_CREATED = 1,
	B_ENTRY_REMOVED = 2,
	B_ENTRY_MOVED = 3,
};

const uint32 B_NODE_MONITOR = 'NDMN';

// The node of an open directory, for watch_node. B_BAD_VALUE for NULL arguments, B_NO_INIT for
// a directory that is not open.
status_t get_node_ref(const BDirectory* directory, node_ref* ref);

// Starts (B_WATCH_DIRECTORY) or ends (B_STOP_WATCHING) target's watch of the directory ref
// names; the directory must have been opened by this process (get_node_ref) and still be at
// the path it was opened from. Watching twice is one watch. B_BAD_VALUE for a NULL ref, an
// invalid target or flags other than those two; B_ENTRY_NOT_FOUND when the directory is not
// known or no longer there; B_NO_MEMORY, or the error of inotify as a status code (the user's
// limit of watches reached, for one).
status_t watch_node(const node_ref* ref, uint32 flags, BMessenger target);

// Ends every watch of target. B_BAD_VALUE for an invalid target.
status_t stop_watching(BMessenger target);
