// The node monitor over inotify. One descriptor for the process; one thread (started by the
// first watch, stopped and joined when the process ends) polls it together with a wake-up
// pipe and turns each event into a message for every target of that watch.
//
// Lock rules: sMonitor.lock guards the tables (known directories, watches); it is held to
// change or read them and released before any message is posted, so a target's looper is
// never waited for with it held. Posting through BMessenger never takes the looper's lock.

#include <NodeMonitor.h>

#include <Directory.h>
#include <Entry.h>
#include <Message.h>
#include <Path.h>

#include <Errors.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// One watched directory and who hears of it. path is used to look up new entries by name, and an
// entry whose targets run out is removed along with its inotify watch.
struct Watch {
	node_ref ref;
	std::string path;
	std::vector<BMessenger> targets;
};

// A message ready to send with its own copy of the targets, so it can be posted after the lock is
// released and even after the watch is gone.
struct Event {
	std::vector<BMessenger> targets;
	BMessage message;
};

class Monitor {
public:
	~Monitor()
	{
		// The thread is moved out under the lock but joined without it: _Loop may need the lock to
		// finish its current batch, and joining with it held would deadlock.
		std::thread thread;
		{
			std::lock_guard<std::mutex> guard(lock);
			thread.swap(fThread);
		}
		if (thread.joinable()) {
			// One byte makes the wake-up pipe readable, which ends the poll in _Loop. The
			// descriptors are closed only after the join, when the thread no longer uses them.
			char byte = 0;
			(void)!write(fWake[1], &byte, 1);
			thread.join();
		}
		for (int fd : {fInotify, fWake[0], fWake[1]}) {
			if (fd >= 0)
				close(fd);
		}
	}

	// Called with lock held.
	status_t Start()
	{
		if (fInotify >= 0)
			return B_OK;
		int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
		if (inotify < 0)
			return status_from_errno(errno);
		if (pipe2(fWake, O_NONBLOCK | O_CLOEXEC) != 0) {
			status_t status = status_from_errno(errno);
			close(inotify);
			// Marks both ends as absent so that the destructor does not close them.
			fWake[0] = fWake[1] = -1;
			return status;
		}
		// Set before the thread starts, because _Loop reads fInotify without taking the lock.
		fInotify = inotify;
		try {
			fThread = std::thread(&Monitor::_Loop, this);
		} catch (const std::system_error&) {
			return B_NO_MEMORY;
		}
		return B_OK;
	}

	std::mutex lock;
	// Paths by device and node, filled by get_node_ref. A node number alone cannot be opened, so
	// watch_node finds the path to watch here.
	std::map<std::pair<dev_t, ino_t>, std::string> known;
	std::map<int, Watch> watches; // by inotify watch descriptor
	int fInotify = -1;

private:
	// Waits for events or the wake-up byte, translates a whole batch under the lock, then sends it
	// without the lock.
	void _Loop()
	{
		alignas(struct inotify_event) char buffer[64 * 1024];
		for (;;) {
			struct pollfd fds[2] = {{fInotify, POLLIN, 0}, {fWake[0], POLLIN, 0}};
			if (poll(fds, 2, -1) < 0) {
				if (errno == EINTR)
					continue;
				return;
			}
			if (fds[1].revents != 0)
				return;
			ssize_t got = read(fInotify, buffer, sizeof(buffer));
			// The descriptor does not block, so an empty read comes back as an error and the loop
			// returns to poll.
			if (got <= 0)
				continue;
			std::vector<Event> events;
			{
				std::lock_guard<std::mutex> guard(lock);
				for (ssize_t at = 0; at < got;) {
					const struct inotify_event* event =
						reinterpret_cast<const struct inotify_event*>(buffer + at);
					_Translate(event, events);
					// Records vary in length: the fixed part is followed by len bytes of padded
					// name. With a 16-byte header and a len of 16, the next record starts 32 bytes
					// on.
					at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
				}
			}
			// The targets were copied under the lock, so one that stops watching at this moment
			// may still get a message from this batch.
			for (Event& event : events) {
				for (const BMessenger& target : event.targets)
					target.SendMessage(&event.message);
			}
		}
	}

	// Called with lock held.
	void _Translate(const struct inotify_event* event, std::vector<Event>& events)
	{
		// An overflow belongs to no single watch and carries no usable wd, so it must be handled
		// before the lookup. Every watched directory gets the message, since any of them may have
		// lost events.
		if ((event->mask & IN_Q_OVERFLOW) != 0) {
			for (auto& [wd, watch] : watches) {
				Event lost{watch.targets, BMessage(B_NODE_MONITOR)};
				lost.message.AddInt32("opcode", B_ENTRY_CREATED);
				lost.message.AddInt32("device", static_cast<int32>(watch.ref.device));
				lost.message.AddInt64("directory", static_cast<int64>(watch.ref.node));
				lost.message.AddInt64("node", 0);
				events.push_back(std::move(lost));
			}
			return;
		}
		auto found = watches.find(event->wd);
		// Events already queued when a watch was removed still arrive afterwards; they find no
		// entry and are dropped.
		if (found == watches.end())
			return;
		Watch& watch = found->second;
		Event out{watch.targets, BMessage(B_NODE_MONITOR)};
		BMessage& message = out.message;
		message.AddInt32("device", static_cast<int32>(watch.ref.device));
		const int64 directory = static_cast<int64>(watch.ref.node);
		if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
			message.AddInt32("opcode", B_ENTRY_REMOVED);
			message.AddInt64("directory", directory);
			message.AddInt64("node", directory);
			events.push_back(std::move(out));
			// After a move the kernel would keep watching the directory under its new name, so the
			// watch is ended explicitly. After a deletion it is already going away and the result
			// does not matter.
			inotify_rm_watch(fInotify, event->wd);
			// watch refers into the table entry, so its ref has to be used before watches.erase
			// destroys it.
			known.erase({watch.ref.device, watch.ref.node});
			watches.erase(found);
			return;
		}
		// The kernel ended the watch by itself, as it does when the file system is unmounted. Only
		// the table entry is left to remove.
		if ((event->mask & IN_IGNORED) != 0) {
			watches.erase(found);
			return;
		}
		// Events about an entry carry its name; one without a name concerns the directory itself
		// and has no message here.
		if (event->len == 0)
			return;
		const std::string name(event->name);
		int64 node = 0;
		struct stat info;
		// Only an entry that has just appeared can be looked up by name. A link is not followed,
		// so the node is the link's own, and an entry already gone again leaves 0.
		if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0
			&& fstatat(AT_FDCWD, (watch.path + "/" + name).c_str(), &info, AT_SYMLINK_NOFOLLOW)
				== 0)
			node = static_cast<int64>(info.st_ino);
		if ((event->mask & IN_CREATE) != 0) {
			message.AddInt32("opcode", B_ENTRY_CREATED);
			message.AddInt64("directory", directory);
		} else if ((event->mask & IN_DELETE) != 0) {
			message.AddInt32("opcode", B_ENTRY_REMOVED);
			message.AddInt64("directory", directory);
		} else if ((event->mask & IN_MOVED_FROM) != 0) {
			message.AddInt32("opcode", B_ENTRY_MOVED);
			message.AddInt64("from directory", directory);
			message.AddInt64("to directory", 0);
		} else if ((event->mask & IN_MOVED_TO) != 0) {
			message.AddInt32("opcode", B_ENTRY_MOVED);
			message.AddInt64("from directory", 0);
			message.AddInt64("to directory", directory);
		} else {
			return;
		}
		message.AddInt64("node", node);
		message.AddString("name", name.c_str());
		events.push_back(std::move(out));
	}

	int fWake[2] = {-1, -1};
	std::thread fThread;
};

// Constructing it opens nothing; the first watch does that through Start. Its destructor stops the
// thread when the process ends.
Monitor sMonitor;

// IN_ONLYDIR is no event: it makes inotify_add_watch fail if the path is not a directory.
const uint32 kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
	| IN_MOVE_SELF | IN_ONLYDIR;

} // namespace


status_t
get_node_ref(const BDirectory* directory, node_ref* ref)
{
	if (directory == nullptr || ref == nullptr)
		return B_BAD_VALUE;
	BEntry entry;
	status_t status = directory->GetEntry(&entry);
	BPath path;
	if (status == B_OK)
		status = entry.GetPath(&path);
	if (status != B_OK)
		return status == B_BAD_VALUE ? B_BAD_VALUE : B_NO_INIT;
	struct stat info;
	if (stat(path.Path(), &info) != 0)
		return status_from_errno(errno);
	ref->device = info.st_dev;
	ref->node = info.st_ino;
	std::lock_guard<std::mutex> guard(sMonitor.lock);
	try {
		// Asking again for the same node replaces its path, so the latest one counts.
		sMonitor.known[{info.st_dev, info.st_ino}] = path.Path();
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}


status_t
watch_node(const node_ref* ref, uint32 flags, BMessenger target)
{
	if (ref == nullptr || !target.IsValid()
		|| (flags != B_WATCH_DIRECTORY && flags != B_STOP_WATCHING))
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(sMonitor.lock);
	if (flags == B_STOP_WATCHING) {
		// watches is keyed by inotify descriptor, so finding a directory takes a walk through the
		// table.
		for (auto it = sMonitor.watches.begin(); it != sMonitor.watches.end(); ++it) {
			if (it->second.ref != *ref)
				continue;
			std::vector<BMessenger>& targets = it->second.targets;
			for (auto t = targets.begin(); t != targets.end(); ++t) {
				if (*t == target) {
					targets.erase(t);
					break;
				}
			}
			if (targets.empty()) {
				// The last target is gone, so the kernel's watch is given back; watches are
				// limited per user. The loop ends right after the erase, which invalidates the
				// iterator.
				inotify_rm_watch(sMonitor.fInotify, it->first);
				sMonitor.watches.erase(it);
			}
			return B_OK;
		}
		return B_BAD_VALUE;
	}

	auto known = sMonitor.known.find({ref->device, ref->node});
	if (known == sMonitor.known.end())
		return B_ENTRY_NOT_FOUND;
	const std::string path = known->second;
	// Still the same directory at that path: a watch must not follow the name elsewhere.
	struct stat info;
	if (stat(path.c_str(), &info) != 0 || info.st_dev != ref->device || info.st_ino != ref->node)
		return B_ENTRY_NOT_FOUND;
	// Must come before inotify_add_watch, which needs the descriptor that Start opens.
	status_t status = sMonitor.Start();
	if (status != B_OK)
		return status;
	// inotify returns the same descriptor when the same directory is added again, so a second
	// target joins the existing Watch instead of making another.
	int wd = inotify_add_watch(sMonitor.fInotify, path.c_str(), kEvents);
	if (wd < 0)
		return status_from_errno(errno);
	try {
		Watch& watch = sMonitor.watches[wd];
		watch.ref = *ref;
		watch.path = path;
		// A target already in the list is not added twice, or it would get each message twice.
		for (const BMessenger& existing : watch.targets) {
			if (existing == target)
				return B_OK;
		}
		watch.targets.push_back(target);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}


status_t
stop_watching(BMessenger target)
{
	if (!target.IsValid())
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(sMonitor.lock);
	// The iterator moves on through the result of erase or by increment, never both, so no watch
	// is skipped.
	for (auto it = sMonitor.watches.begin(); it != sMonitor.watches.end();) {
		std::vector<BMessenger>& targets = it->second.targets;
		for (auto t = targets.begin(); t != targets.end(); ++t) {
			if (*t == target) {
				targets.erase(t);
				break;
			}
		}
		if (targets.empty()) {
			inotify_rm_watch(sMonitor.fInotify, it->first);
			it = sMonitor.watches.erase(it);
		} else {
			++it;
		}
	}
	return B_OK;
}
