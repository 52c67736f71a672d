#pragma once

// Entries of the host file system.
//
// An entry_ref names an entry by the device and inode of its directory and its leaf name. On
// this host a ref also remembers the normalised absolute path of that directory, so that a
// BPath or BEntry can be made from it again; a ref built only from numbers (the three-argument
// constructor) cannot be turned back into a path.
//
// A BEntry is a location in the file system, held as the normalised absolute path of its
// directory and its leaf name. The directory must exist when the entry is set; the leaf need
// not (Exists() tells). With traversal, a symbolic link at the leaf is followed (also link to
// link) and the entry becomes its target. The entry does not keep the file open, so it sees
// later changes of the file system.
//
// Threads: refs, entries and paths are plain values that share nothing; one object is used by
// one thread at a time, different objects by any threads, and nothing here takes a lock.

#include <StorageDefs.h>
#include <SupportDefs.h>

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

class BPath;
class BEntry;

struct entry_ref {
	entry_ref();
	// A ref from numbers alone; it has no path, so BPath(ref) fails with B_ENTRY_NOT_FOUND.
	entry_ref(dev_t dev, ino_t dir, const char* name);
	entry_ref(const entry_ref& other);
	entry_ref& operator=(const entry_ref& other);
	~entry_ref();

	// B_NO_MEMORY if the copy cannot be made; NULL clears the name.
	status_t set_name(const char* name);

	// Refs are equal when device, directory and name are equal.
	bool operator==(const entry_ref& other) const;
	bool operator!=(const entry_ref& other) const { return !(*this == other); }

	dev_t device;
	ino_t directory;
	char* name; // owned; NULL in a default-constructed ref

private:
	friend class BEntry;
	friend class BPath;
	friend status_t get_ref_for_path(const char* path, entry_ref* ref);

	std::string fDirectoryPath; // normalised absolute path of the directory; empty if unknown
};

// The ref of the entry at path (relative paths are taken from the working directory). The
// leaf need not exist, its directory must. A symbolic link at the leaf is not followed.
// B_BAD_VALUE for NULL arguments or an empty path, B_ENTRY_NOT_FOUND when the directory does
// not exist, B_NAME_TOO_LONG for an over-long path or name, other errors of the file system as
// status codes.
status_t get_ref_for_path(const char* path, entry_ref* ref);

class BEntry {
public:
	BEntry();
	// See SetTo; InitCheck() tells whether it worked.
	BEntry(const char* path, bool traverse = false);
	BEntry(const entry_ref* ref, bool traverse = false);
	BEntry(const BEntry& other);
	BEntry& operator=(const BEntry& other);
	virtual ~BEntry();

	// Sets the entry to path (relative paths are taken from the working directory). With
	// traverse, a symbolic link at the leaf is followed to its final target (which need not
	// exist). Failures leave the entry unset and return: B_BAD_VALUE for NULL or "",
	// B_ENTRY_NOT_FOUND when the directory of the entry does not exist, B_NOT_A_DIRECTORY
	// when a component of it is not a directory, B_NAME_TOO_LONG for an over-long path or
	// name, B_LINK_LIMIT for a loop of links, other file system errors as status codes.
	status_t SetTo(const char* path, bool traverse = false);
	// As SetTo(path); B_BAD_VALUE for NULL, B_ENTRY_NOT_FOUND for a ref without a path.
	status_t SetTo(const entry_ref* ref, bool traverse = false);
	void Unset();

	// B_OK, or the error of the last SetTo (B_NO_INIT before any).
	status_t InitCheck() const;

	// Whether something (a file, directory, link — also a dangling one) is at the location.
	// False for an unset entry.
	bool Exists() const;

	// The entry's own stat (a link's own, not its target's, unless the entry was traversed).
	// B_NO_INIT when unset, B_BAD_VALUE for NULL, B_ENTRY_NOT_FOUND when nothing is there.
	status_t GetStat(struct stat* st) const;

	// Copies the leaf name into buffer, which must hold B_FILE_NAME_LENGTH bytes. The root's
	// name is "/". B_NO_INIT when unset, B_BAD_VALUE for NULL.
	status_t GetName(char* buffer) const;

	// The normalised absolute path. B_NO_INIT when unset, B_BAD_VALUE for NULL, B_NO_MEMORY.
	status_t GetPath(BPath* path) const;

	// The entry's ref. B_NO_INIT when unset, B_BAD_VALUE for NULL, or the error of reading the
	// directory's stat.
	status_t GetRef(entry_ref* ref) const;

	// The directory holding this entry; the root's parent is B_ENTRY_NOT_FOUND. B_NO_INIT when
	// unset, B_BAD_VALUE for NULL.
	status_t GetParent(BEntry* entry) const;

	// Kinds by the entry's own stat; false when unset or nothing is there.
	bool IsFile() const;
	bool IsDirectory() const;
	bool IsSymLink() const;

	// Same location (both unset also counts as equal).
	bool operator==(const BEntry& other) const;
	bool operator!=(const BEntry& other) const { return !(*this == other); }

private:
	friend class BDirectory;

	std::string _FullPath() const;

	status_t fStatus;
	std::string fDirectory; // normalised absolute path of the directory ("/" for the root)
	std::string fName;		// leaf name; "" for the root itself
};
