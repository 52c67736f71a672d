/*
 * Maps device paths to host paths below one root directory and lists, reads and stores files
 * there. Open must come first, as it sets fRoot, the real path that Inside compares against. The
 * two public resolve methods share Resolve, which follows links before it judges a path. ReadFile
 * and Store do not repeat that check, so they must be given paths that were resolved here.
 */
#include "DeviceRoot.h"

#include <FxImage.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wwsim {

namespace {

bool
RealPath(const std::string& path, std::string* real)
{
	char buffer[PATH_MAX];
	if (realpath(path.c_str(), buffer) == nullptr)
		return false;
	*real = buffer;
	return true;
}


bool
WriteAll(int fd, const char* data, size_t size)
{
	// A write may take only part of the data, so the loop advances by what was written and
	// repeats; an interrupted call is simply tried again.
	while (size > 0) {
		ssize_t written = write(fd, data, size);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		data += written;
		size -= written;
	}
	return true;
}

} // namespace


bool
DeviceRoot::Open(const std::string& hostDirectory, std::string* error)
{
	struct stat info;
	if (!RealPath(hostDirectory, &fRoot) || stat(fRoot.c_str(), &info) != 0
		|| !S_ISDIR(info.st_mode)) {
		*error = "root " + hostDirectory + " is not a directory";
		return false;
	}
	DIR* directory = opendir(fRoot.c_str());
	if (directory == nullptr) {
		*error = "cannot read root " + hostDirectory + ": " + strerror(errno);
		return false;
	}
	// Any entry besides "." and "..", even a hidden file, counts as content and keeps the standard
	// directories from being created.
	bool empty = true;
	while (dirent* entry = readdir(directory)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			empty = false;
	}
	closedir(directory);
	if (empty) {
		for (const char* name : {"rom0", "ram0", "kern"}) {
			std::string path = fRoot + "/" + name;
			if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
				*error = "cannot create " + path + ": " + strerror(errno);
				return false;
			}
		}
	}
	return true;
}


bool
DeviceRoot::Inside(const std::string& realPath) const
{
	// The slash test keeps siblings with the same prefix out: with the root "/srv/dev",
	// "/srv/dev/a" is inside but "/srv/device" is not.
	return realPath == fRoot
		|| (realPath.size() > fRoot.size() && realPath.compare(0, fRoot.size(), fRoot) == 0
			&& realPath[fRoot.size()] == '/');
}


Lookup
DeviceRoot::Resolve(std::string_view devicePath, std::string* hostPath, bool* isDirectory) const
{
	std::string path = fRoot;
	size_t position = 0;
	// The "<=" lets an empty path run once and resolve to the root. After the last name, position
	// is size + 1, which ends the loop. "//rom0/./a" becomes the root plus "/rom0/a".
	while (position <= devicePath.size()) {
		size_t end = devicePath.find('/', position);
		if (end == std::string_view::npos)
			end = devicePath.size();
		std::string_view name = devicePath.substr(position, end - position);
		position = end + 1;
		if (name.empty() || name == ".")
			continue;
		if (name == "..")
			return Lookup::kOutside;
		// The host calls take C strings, so a NUL would cut the path short and a different file
		// would be looked up.
		if (name.find('\0') != std::string_view::npos)
			return Lookup::kNotFound;
		path += '/';
		path.append(name);
	}
	std::string real;
	if (!RealPath(path, &real)) {
		// Something is missing. When the part that exists already leads out of the root (a link
		// to a place without the rest of the path), the path is refused as outside all the same.
		std::string existing = path;
		// Removes one name at a time until a part resolves. If "x" links out of the root,
		// "x/missing" fails as a whole, then "x" resolves outside and the answer is kOutside. The
		// loop stops before it would cut into the root itself.
		while (existing.size() > fRoot.size()) {
			existing.erase(existing.rfind('/'));
			if (RealPath(existing, &real))
				return Inside(real) ? Lookup::kNotFound : Lookup::kOutside;
		}
		return Lookup::kNotFound;
	}
	if (!Inside(real))
		return Lookup::kOutside;
	struct stat info;
	if (stat(real.c_str(), &info) != 0)
		return Lookup::kNotFound;
	*isDirectory = S_ISDIR(info.st_mode);
	if (!*isDirectory && !S_ISREG(info.st_mode))
		return Lookup::kNotFile;
	*hostPath = real;
	return Lookup::kOk;
}


Lookup
DeviceRoot::ResolveDirectory(std::string_view devicePath, std::string* hostPath) const
{
	bool isDirectory = false;
	Lookup result = Resolve(devicePath, hostPath, &isDirectory);
	if (result == Lookup::kOk && !isDirectory)
		return Lookup::kNotDirectory;
	// Sockets, pipes and devices are not directories either, so this caller gets the answer that
	// fits its question.
	if (result == Lookup::kNotFile)
		return Lookup::kNotDirectory;
	return result;
}


Lookup
DeviceRoot::ResolveFile(std::string_view devicePath, std::string* hostPath) const
{
	bool isDirectory = false;
	Lookup result = Resolve(devicePath, hostPath, &isDirectory);
	if (result == Lookup::kOk && isDirectory)
		return Lookup::kNotFile;
	return result;
}


bool
DeviceRoot::List(const std::string& hostDirectory, std::vector<DeviceEntry>* entries) const
{
	entries->clear();
	DIR* directory = opendir(hostDirectory.c_str());
	if (directory == nullptr)
		return false;
	if (!IsRoot(hostDirectory)) {
		for (const char* name : {".", ".."}) {
			struct stat info;
			if (stat((hostDirectory + "/" + name).c_str(), &info) != 0)
				continue;
			DeviceEntry entry;
			entry.name = name;
			entry.isDirectory = true;
			entry.mode = info.st_mode & 07777;
			entry.modified = info.st_mtime;
			entries->push_back(entry);
		}
	}
	// Sorting starts behind the dot entries; otherwise a name such as "!a" would come before ".".
	const size_t dotEntries = entries->size();
	while (dirent* item = readdir(directory)) {
		std::string name = item->d_name;
		if (name == "." || name == "..")
			continue;
		bool printable = true;
		// The unsigned type matters: as signed char, Shift-JIS bytes from 0x80 up would be
		// negative and fail the test.
		for (unsigned char c : name)
			printable = printable && c >= 0x20 && c != 0x7f;
		if (!printable)
			continue; // a line break in a name would forge lines of the listing
		std::string path = hostDirectory + "/" + name;
		struct stat info;
		if (lstat(path.c_str(), &info) != 0)
			continue;
		// A link keeps its own name but takes type, mode, size and time from its target, since
		// stat overwrites info. Broken links are left out.
		if (S_ISLNK(info.st_mode)) {
			std::string real;
			if (!RealPath(path, &real) || !Inside(real) || stat(real.c_str(), &info) != 0)
				continue;
		}
		if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
			continue;
		DeviceEntry entry;
		entry.name = name;
		entry.isDirectory = S_ISDIR(info.st_mode);
		entry.mode = info.st_mode & 07777;
		entry.size = entry.isDirectory ? 0 : info.st_size;
		entry.modified = info.st_mtime;
		entries->push_back(entry);
	}
	closedir(directory);
	std::sort(entries->begin() + dotEntries, entries->end(),
		[](const DeviceEntry& a, const DeviceEntry& b) { return a.name < b.name; });
	return true;
}


bool
DeviceRoot::ReadFile(const std::string& hostFile, std::string* data) const
{
	data->clear();
	int fd = open(hostFile.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	char buffer[65536];
	for (;;) {
		ssize_t count = read(fd, buffer, sizeof(buffer));
		if (count < 0 && errno == EINTR)
			continue;
		// Zero is the end of the file and a negative count is an error. After an error, data may
		// hold the part read so far.
		if (count <= 0) {
			close(fd);
			return count == 0;
		}
		data->append(buffer, count);
	}
}


std::string
DeviceRoot::HeaderName(const std::string& data)
{
	return FxImage::HeaderName(data.data(), data.size());
}


bool
DeviceRoot::Store(const std::string& hostDirectory, const std::string& data,
	std::string* storedName) const
{
	std::string name = HeaderName(data);
	if (name.empty()) {
		// Only ENOENT means that a name is free; lstat makes even a broken link count as taken. If
		// noname000 to noname999 are all in use, name stays empty and the store fails.
		for (int number = 0; number < 1000; number++) {
			char candidate[16];
			snprintf(candidate, sizeof(candidate), "noname%03d", number);
			struct stat info;
			std::string path = hostDirectory + "/" + candidate;
			if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
				name = candidate;
				break;
			}
		}
	}
	*storedName = name;
	if (name.empty())
		return false;

	std::string target = hostDirectory + "/" + name;
	struct stat info;
	if (lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
		return false; // never replace a directory or follow a link with a stored file
	// The temporary file lies in the target directory, so the rename stays within one file system
	// and replaces the target in one step. mkstemp writes the final name over the X characters.
	std::string temporary = hostDirectory + "/.wwsim-store-XXXXXX";
	int fd = mkstemp(temporary.data());
	if (fd < 0)
		return false;
	bool written = WriteAll(fd, data.data(), data.size());
	// mkstemp creates the file with mode 0600; fchmod sets 0644 whatever the umask.
	fchmod(fd, 0644);
	// Some write errors are reported only by close, so its result decides too whether the file is
	// complete.
	if (close(fd) != 0)
		written = false;
	// The rename is tried only after a complete write. On failure an existing target keeps its old
	// content and the temporary file is removed.
	if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
		unlink(temporary.c_str());
		return false;
	}
	return true;
}

} // namespace wwsim
