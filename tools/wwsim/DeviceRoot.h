#pragma once

// The device's file system, served from a host directory.
//
// A device path is a list of names separated by "/" (repeated slashes count as one, so "//a" is
// "a" at the root). Host directories are device directories and host files are device files; file
// names are bytes, so a Shift-JIS name on the host is a Shift-JIS name on the device. Nothing
// outside the root is ever read or written: a ".." component is refused before any host call, and
// every resolved host path is checked against the root's real path, so a symbolic link that leads
// out of the root is refused too (one that stays inside is followed).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wwsim {

enum class Lookup { kOk, kNotFound, kOutside, kNotDirectory, kNotFile };

struct DeviceEntry {
	std::string name;
	bool isDirectory = false;
	uint32_t mode = 0;	  // host permission bits
	int64_t size = 0;	  // 0 for directories
	int64_t modified = 0; // seconds since the epoch
};

class DeviceRoot {
public:
	// Serves `hostDirectory`, which must exist. An empty directory gets the device's standard
	// directories rom0, ram0 and kern. On failure returns false and sets *error.
	bool Open(const std::string& hostDirectory, std::string* error);

	// Resolves a device path to a host directory or file inside the root.
	Lookup ResolveDirectory(std::string_view devicePath, std::string* hostPath) const;
	Lookup ResolveFile(std::string_view devicePath, std::string* hostPath) const;

	// True when hostPath is the root itself (no "." and ".." are listed there).
	bool IsRoot(const std::string& hostPath) const { return hostPath == fRoot; }

	// The entries of a resolved directory: "." and ".." first (not at the root), then the others
	// sorted by name. Symbolic links that lead out of the root, entries that are neither files nor
	// directories and names with control bytes are left out. False when the directory cannot be
	// read.
	bool List(const std::string& hostDirectory, std::vector<DeviceEntry>* entries) const;

	// Reads a whole resolved file. False on a read error.
	bool ReadFile(const std::string& hostFile, std::string* data) const;

	// Stores `data` in a resolved directory. The name comes from the .fx header (bytes 0x40 to
	// 0x4F after "#!ws"); a file without a usable header name gets the first free name noname000,
	// noname001, ... An existing file of that name is replaced; the new file appears whole or not
	// at all. On failure returns false; *storedName is set in both cases.
	bool Store(const std::string& hostDirectory, const std::string& data,
		std::string* storedName) const;

	// The name an .fx image carries, or empty when it has no header or an unusable name.
	static std::string HeaderName(const std::string& data);

private:
	Lookup Resolve(std::string_view devicePath, std::string* hostPath, bool* isDirectory) const;
	bool Inside(const std::string& realPath) const;

	std::string fRoot; // real path, no trailing slash
};

} // namespace wwsim
