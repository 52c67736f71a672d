/*
 * Turns a path into a location, a link-free directory plus a leaf name, and asks the file system
 * about that location anew on each query. BEntry::SetTo gets the location from Resolve, calling it
 * again for each link it follows, and stores it only when all steps succeed. fStatus guards the
 * stored strings, so queries check it before using them. A ref is made from an entry by reading
 * its directory's stat, and becomes an entry again through the directory path it carries.
 */
#include <Entry.h>

#include <Path.h>

#include "StoragePrivate.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed before a chain counts as a loop (the host's own limit is 40).
const int kMaxLinks = 40;


bool
IsDotOrDotDot(const std::string& name)
{
	return name == "." || name == "..";
}


// Splits an absolute path into the real (link-free) path of its directory and its leaf. A
// leaf of "." or ".." is resolved against that directory, so the leaf is always a plain name
// ("" for the root).
status_t
Resolve(const std::string& absolute, std::string* directory, std::string* leaf)
{
	// Trailing slashes go first, so "/a/b/" has the leaf "b" and "//" is the root.
	std::string path = absolute;
	while (path.size() > 1 && path.back() == '/')
		path.pop_back();
	if (path.empty() || path[0] != '/')
		return B_BAD_VALUE;
	if (path == "/") {
		*directory = "/";
		leaf->clear();
		return B_OK;
	}

	size_t slash = path.rfind('/');
	std::string name = path.substr(slash + 1);
	std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);

	// Resolves links and ".." in the parent and fails when it does not exist; the leaf is not
	// looked up, so it may be missing. The buffer is malloc'ed, hence the free.
	char* real = realpath(parent.c_str(), NULL);
	if (real == NULL)
		return errno == ENOMEM ? B_NO_MEMORY : status_from_errno(errno);
	std::string realParent = real;
	free(real);

	struct stat st;
	// realpath also accepts a plain file as the parent; this check turns that into
	// B_NOT_A_DIRECTORY.
	if (stat(realParent.c_str(), &st) != 0)
		return status_from_errno(errno);
	if (!S_ISDIR(st.st_mode))
		return B_NOT_A_DIRECTORY;

	if (IsDotOrDotDot(name)) {
		// realParent is free of links, so its own parent follows from its text.
		std::string target = realParent;
		// If /a/link points to /b/c, "/a/link/.." has the realParent "/b/c" and the target "/b",
		// giving directory "/" and leaf "b", not "/a".
		if (name == "..") {
			size_t up = target.rfind('/');
			target = up == 0 ? std::string("/") : target.substr(0, up);
		}
		if (target == "/") {
			*directory = "/";
			leaf->clear();
			return B_OK;
		}
		size_t up = target.rfind('/');
		*directory = up == 0 ? std::string("/") : target.substr(0, up);
		*leaf = target.substr(up + 1);
		return B_OK;
	}

	if (name.size() >= B_FILE_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	*directory = std::move(realParent);
	*leaf = std::move(name);
	return B_OK;
}

} // namespace


// #pragma mark - entry_ref


entry_ref::entry_ref() : device(0), directory(0), name(NULL)
{
}


entry_ref::entry_ref(dev_t dev, ino_t dir, const char* name) :
	device(dev),
	directory(dir),
	name(NULL)
{
	// A constructor cannot return the status; a failed copy shows as a NULL name, which GetRef
	// checks.
	set_name(name);
}


entry_ref::entry_ref(const entry_ref& other) :
	device(other.device),
	directory(other.directory),
	name(NULL),
	fDirectoryPath(other.fDirectoryPath)
{
	set_name(other.name);
}


entry_ref&
entry_ref::operator=(const entry_ref& other)
{
	// set_name frees the old name before copying, so self-assignment would read freed memory.
	if (this == &other)
		return *this;
	device = other.device;
	directory = other.directory;
	fDirectoryPath = other.fDirectoryPath;
	set_name(other.name);
	return *this;
}


entry_ref::~entry_ref()
{
	free(name);
}


status_t
entry_ref::set_name(const char* newName)
{
	free(name);
	name = NULL;
	if (newName == NULL)
		return B_OK;
	name = strdup(newName);
	return name != NULL ? B_OK : B_NO_MEMORY;
}


bool
entry_ref::operator==(const entry_ref& other) const
{
	if (device != other.device || directory != other.directory)
		return false;
	// strcmp cannot take NULL: two nameless refs are equal, a nameless and a named one are not.
	if (name == NULL || other.name == NULL)
		return name == other.name;
	return strcmp(name, other.name) == 0;
}


status_t
get_ref_for_path(const char* path, entry_ref* ref)
{
	if (path == NULL || ref == NULL)
		return B_BAD_VALUE;
	BEntry entry(path, false);
	status_t status = entry.InitCheck();
	if (status != B_OK)
		return status;
	return entry.GetRef(ref);
}


// #pragma mark - BEntry


BEntry::BEntry() : fStatus(B_NO_INIT)
{
}


BEntry::BEntry(const char* path, bool traverse) : fStatus(B_NO_INIT)
{
	SetTo(path, traverse);
}


BEntry::BEntry(const entry_ref* ref, bool traverse) : fStatus(B_NO_INIT)
{
	SetTo(ref, traverse);
}


BEntry::BEntry(const BEntry& other) = default;
BEntry& BEntry::operator=(const BEntry& other) = default;
BEntry::~BEntry() = default;


status_t
BEntry::SetTo(const char* path, bool traverse)
{
	// Clearing first means that no early return leaves the previous location behind.
	Unset();
	if (path == NULL || path[0] == '\0')
		return fStatus = B_BAD_VALUE;

	std::string absolute;
	if (path[0] != '/') {
		status_t status = BPrivate::CurrentDirectory(&absolute);
		if (status != B_OK)
			return fStatus = status;
		absolute += '/';
	}
	absolute += path;

	std::string directory;
	std::string leaf;
	status_t status = Resolve(absolute, &directory, &leaf);
	if (status != B_OK)
		return fStatus = status;

	// Each round replaces a link by its target; the root has no leaf and cannot be a link.
	for (int links = 0; traverse && !leaf.empty(); links++) {
		std::string full = BPrivate::JoinPath(directory, leaf);
		struct stat st;
		// A failed lstat ends the loop without an error, so a dangling link yields its missing
		// target's location.
		if (lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
			break;
		// Forty links are followed; a forty-first is an error.
		if (links == kMaxLinks)
			return fStatus = B_LINK_LIMIT;

		char target[PATH_MAX];
		ssize_t length = readlink(full.c_str(), target, sizeof(target) - 1);
		if (length < 0)
			return fStatus = status_from_errno(errno);
		// readlink writes no NUL; the size passed above leaves room for it.
		target[length] = '\0';
		// A relative target counts from the link's own directory: "../c" in /a/b becomes
		// "/a/b/../c", which Resolve reduces to "/a" and "c".
		std::string next = target[0] == '/' ? std::string(target)
											: BPrivate::JoinPath(directory, target);
		status = Resolve(next, &directory, &leaf);
		if (status != B_OK)
			return fStatus = status;
	}

	if (BPrivate::JoinPath(directory, leaf).size() >= B_PATH_NAME_LENGTH)
		return fStatus = B_NAME_TOO_LONG;
	fDirectory = std::move(directory);
	fName = std::move(leaf);
	return fStatus = B_OK;
}


status_t
BEntry::SetTo(const entry_ref* ref, bool traverse)
{
	Unset();
	if (ref == NULL)
		return fStatus = B_BAD_VALUE;
	BPath path(ref);
	if (path.InitCheck() != B_OK)
		return fStatus = path.InitCheck();
	return SetTo(path.Path(), traverse);
}


void
BEntry::Unset()
{
	fStatus = B_NO_INIT;
	fDirectory.clear();
	fName.clear();
}


status_t
BEntry::InitCheck() const
{
	return fStatus;
}


std::string
BEntry::_FullPath() const
{
	return BPrivate::JoinPath(fDirectory, fName);
}


bool
BEntry::Exists() const
{
	struct stat st;
	// Any lstat failure, such as a denied search permission, reads as not existing.
	return fStatus == B_OK && lstat(_FullPath().c_str(), &st) == 0;
}


status_t
BEntry::GetStat(struct stat* st) const
{
	if (st == NULL)
		return B_BAD_VALUE;
	// The reason a SetTo failed is kept for InitCheck; queries report only B_NO_INIT.
	if (fStatus != B_OK)
		return B_NO_INIT;
	if (lstat(_FullPath().c_str(), st) != 0)
		return status_from_errno(errno);
	return B_OK;
}


status_t
BEntry::GetName(char* buffer) const
{
	if (buffer == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	// Resolve keeps names below B_FILE_NAME_LENGTH.
	const std::string& name = fName.empty() ? std::string("/") : fName;
	memcpy(buffer, name.c_str(), name.size() + 1);
	return B_OK;
}


status_t
BEntry::GetPath(BPath* path) const
{
	if (path == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	return path->SetTo(_FullPath().c_str());
}


status_t
BEntry::GetRef(entry_ref* ref) const
{
	if (ref == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	struct stat st;
	// The numbers are the directory's, so the leaf itself need not exist.
	if (stat(fDirectory.c_str(), &st) != 0)
		return status_from_errno(errno);

	// The root has no leaf name, so its ref is "." in "/"; Resolve maps "/." back to the root.
	entry_ref result(st.st_dev, st.st_ino, fName.empty() ? "." : fName.c_str());
	if (result.name == NULL)
		return B_NO_MEMORY;
	result.fDirectoryPath = fDirectory;
	*ref = result;
	// The assignment copies the name again, and that copy can fail too.
	return ref->name != NULL ? B_OK : B_NO_MEMORY;
}


status_t
BEntry::GetParent(BEntry* entry) const
{
	if (entry == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	if (fName.empty())
		return B_ENTRY_NOT_FOUND;
	// A copy, since entry may be this very object and SetTo clears fDirectory before reading the
	// path.
	std::string directory = fDirectory;
	return entry->SetTo(directory.c_str(), false);
}


bool
BEntry::IsFile() const
{
	struct stat st;
	// st is filled only on success, so GetStat must be tested first.
	return GetStat(&st) == B_OK && S_ISREG(st.st_mode);
}


bool
BEntry::IsDirectory() const
{
	struct stat st;
	return GetStat(&st) == B_OK && S_ISDIR(st.st_mode);
}


bool
BEntry::IsSymLink() const
{
	struct stat st;
	return GetStat(&st) == B_OK && S_ISLNK(st.st_mode);
}


bool
BEntry::operator==(const BEntry& other) const
{
	if (fStatus != B_OK || other.fStatus != B_OK)
		return fStatus != B_OK && other.fStatus != B_OK;
	// Comparing text is enough to see through directory links, as Resolve has removed them; two
	// hard links to one file still differ.
	return fDirectory == other.fDirectory && fName == other.fName;
}
