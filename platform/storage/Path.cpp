/*
 * Keeps a path as an absolute, normalized string with a status. Setters join their parts and pass
 * them through NormalizePath, which works on the text alone and does not look up the entries or
 * follow links. While fStatus is B_OK, fPath starts with a slash and ends with one only for the
 * root; the methods that take the path apart rely on this.
 */
#include <Path.h>

#include <Entry.h>

#include "StoragePrivate.h"

#include <cstring>
#include <vector>

namespace BPrivate {

std::string
JoinPath(const std::string& path, const std::string& leaf)
{
	if (leaf.empty())
		return path;
	// Joining "/" and "a" has to give "/a", not "//a".
	if (!path.empty() && path.back() == '/')
		return path + leaf;
	return path + "/" + leaf;
}


status_t
NormalizePath(const char* path, std::string* out)
{
	if (path == NULL || path[0] == '\0' || out == NULL)
		return B_BAD_VALUE;

	std::string absolute;
	if (path[0] != '/') {
		status_t status = CurrentDirectory(&absolute);
		if (status != B_OK)
			return status;
		absolute += '/';
	}
	absolute += path;

	// Components are kept as (offset, length) pairs into absolute.
	std::vector<std::pair<size_t, size_t>> components;
	// Splits at slashes and keeps what counts: "/a//b/./../c/" collects a and b, drops b at the
	// "..", adds c and gives "/a/c".
	size_t i = 0;
	while (i < absolute.size()) {
		while (i < absolute.size() && absolute[i] == '/')
			i++;
		size_t start = i;
		while (i < absolute.size() && absolute[i] != '/')
			i++;
		size_t length = i - start;
		if (length == 0 || (length == 1 && absolute[start] == '.'))
			continue;
		if (length == 2 && absolute[start] == '.' && absolute[start + 1] == '.') {
			// At the root there is nothing to drop, so "/.." stays "/".
			if (!components.empty())
				components.pop_back();
			continue;
		}
		// Checked as each name is met, so an overlong name is refused even if a later ".." would
		// remove it.
		if (length >= B_FILE_NAME_LENGTH)
			return B_NAME_TOO_LONG;
		components.emplace_back(start, length);
	}

	if (components.empty()) {
		out->assign(1, '/');
		return B_OK;
	}
	std::string result;
	for (const auto& [start, length] : components) {
		result += '/';
		result.append(absolute, start, length);
	}
	// The limit applies to the normalized result, so a longer input that shrinks below it is
	// accepted. out is written only on success.
	if (result.size() >= B_PATH_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	*out = std::move(result);
	return B_OK;
}

} // namespace BPrivate


BPath::BPath() : fStatus(B_NO_INIT)
{
}


BPath::BPath(const char* dir, const char* leaf, bool normalize) : fStatus(B_NO_INIT)
{
	SetTo(dir, leaf, normalize);
}


BPath::BPath(const entry_ref* ref) : fStatus(B_NO_INIT)
{
	SetTo(ref);
}


BPath::BPath(const BEntry* entry) : fStatus(B_NO_INIT)
{
	SetTo(entry);
}


BPath::BPath(const BPath& other) = default;
BPath& BPath::operator=(const BPath& other) = default;


BPath&
BPath::operator=(const char* path)
{
	SetTo(path);
	return *this;
}


BPath::~BPath() = default;


status_t
BPath::SetTo(const char* dir, const char* leaf, bool /*normalize*/)
{
	Unset();
	// An absolute leaf is refused, since joining would silently place it under dir. A NULL or
	// empty leaf means dir alone.
	if (dir == NULL || dir[0] == '\0' || (leaf != NULL && leaf[0] == '/'))
		return fStatus = B_BAD_VALUE;

	std::string joined = dir;
	if (leaf != NULL && leaf[0] != '\0')
		joined = BPrivate::JoinPath(joined, leaf);

	std::string normal;
	status_t status = BPrivate::NormalizePath(joined.c_str(), &normal);
	if (status != B_OK)
		return fStatus = status;
	fPath = std::move(normal);
	return fStatus = B_OK;
}


status_t
BPath::SetTo(const entry_ref* ref)
{
	Unset();
	if (ref == NULL)
		return fStatus = B_BAD_VALUE;
	if (ref->fDirectoryPath.empty() || ref->name == NULL || ref->name[0] == '\0')
		return fStatus = B_ENTRY_NOT_FOUND;
	// The root's ref names "." in the root itself.
	if (strcmp(ref->name, ".") == 0)
		return SetTo(ref->fDirectoryPath.c_str());
	std::string joined = BPrivate::JoinPath(ref->fDirectoryPath, ref->name);
	return SetTo(joined.c_str());
}


status_t
BPath::SetTo(const BEntry* entry)
{
	Unset();
	if (entry == NULL)
		return fStatus = B_BAD_VALUE;
	status_t status = entry->GetPath(this);
	if (status != B_OK) {
		// Clears whatever GetPath may have left here, then puts its error in place of the
		// B_NO_INIT that Unset sets.
		Unset();
		fStatus = status;
	}
	return status;
}


void
BPath::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}


status_t
BPath::InitCheck() const
{
	return fStatus;
}


const char*
BPath::Path() const
{
	// The pointer leads into fPath and is good only until this object is changed or destroyed.
	return fStatus == B_OK ? fPath.c_str() : NULL;
}


const char*
BPath::Leaf() const
{
	if (fStatus != B_OK)
		return NULL;
	// rfind always finds a slash in a valid path. "/a/b" gives "b", and the root gives an empty
	// string.
	return fPath.c_str() + fPath.rfind('/') + 1;
}


status_t
BPath::GetParent(BPath* path) const
{
	if (path == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	if (fPath == "/")
		return B_ENTRY_NOT_FOUND;
	size_t slash = fPath.rfind('/');
	// "/a/b" gives "/a"; for "/a" the slash is at 0, and cutting there would leave nothing, so the
	// root is named directly.
	std::string parent = slash == 0 ? std::string("/") : fPath.substr(0, slash);
	// path may be this very object: parent is a copy, so that is safe.
	path->fPath = std::move(parent);
	path->fStatus = B_OK;
	return B_OK;
}


status_t
BPath::Append(const char* path, bool /*normalize*/)
{
	if (path == NULL || path[0] == '/')
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	if (path[0] == '\0')
		return B_OK;
	std::string normal;
	// The result is built apart from fPath, so a failed Append keeps the old path. Appending
	// "../c" to "/a/b" gives "/a/c".
	status_t status = BPrivate::NormalizePath(BPrivate::JoinPath(fPath, path).c_str(), &normal);
	if (status != B_OK)
		return status;
	fPath = std::move(normal);
	return B_OK;
}


bool
BPath::operator==(const BPath& other) const
{
	// An unset other passes NULL, which makes two unset paths equal.
	return *this == other.Path();
}


bool
BPath::operator==(const char* path) const
{
	if (fStatus != B_OK || path == NULL)
		return fStatus != B_OK && path == NULL;
	// The argument is compared as it stands, without normalizing: "/a/" does not equal a BPath
	// holding "/a".
	return fPath == path;
}
