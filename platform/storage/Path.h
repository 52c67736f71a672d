#pragma once

// BPath: an absolute path in normal form.
//
// Normal form means: absolute (a relative path is taken from the working directory when it is
// set), no "." components, ".." removes the component before it (".." of "/" stays "/"), no
// repeated or trailing slashes. Normalisation is by the text alone: links are not resolved and
// nothing need exist. A path never exceeds B_PATH_NAME_LENGTH - 1 bytes, and no component
// exceeds B_FILE_NAME_LENGTH - 1.

#include <StorageDefs.h>
#include <SupportDefs.h>

#include <string>

struct entry_ref;
class BEntry;

class BPath {
public:
	BPath();
	// See SetTo; InitCheck() tells whether it worked.
	BPath(const char* dir, const char* leaf = NULL, bool normalize = false);
	BPath(const entry_ref* ref);
	BPath(const BEntry* entry);
	BPath(const BPath& other);
	BPath& operator=(const BPath& other);
	BPath& operator=(const char* path);
	virtual ~BPath();

	// dir, then leaf appended as by Append. normalize is accepted for the classic call shape;
	// the path is always normalised. Failures leave the path unset and return B_BAD_VALUE for
	// NULL or "" or a leaf that is absolute, B_NAME_TOO_LONG for an over-long result or
	// component, B_ERROR when the working directory cannot be found for a relative path.
	status_t SetTo(const char* dir, const char* leaf = NULL, bool normalize = false);
	// B_BAD_VALUE for NULL, B_ENTRY_NOT_FOUND for a ref that carries no path.
	status_t SetTo(const entry_ref* ref);
	// B_BAD_VALUE for NULL, or the entry's own InitCheck error.
	status_t SetTo(const BEntry* entry);
	void Unset();

	// B_OK, or the error of the last SetTo (B_NO_INIT before any).
	status_t InitCheck() const;

	// The path, or NULL when unset.
	const char* Path() const;
	// The last component ("" for "/"), or NULL when unset.
	const char* Leaf() const;

	// The directory above; B_ENTRY_NOT_FOUND for "/", B_NO_INIT when unset, B_BAD_VALUE for
	// NULL.
	status_t GetParent(BPath* path) const;

	// Appends a relative path ("a/b", "..", ".") and normalises. B_BAD_VALUE for NULL or an
	// absolute path, B_NO_INIT when unset, B_NAME_TOO_LONG; the path is unchanged on failure.
	// "" appends nothing.
	status_t Append(const char* path, bool normalize = false);

	bool operator==(const BPath& other) const;
	bool operator==(const char* path) const;
	bool operator!=(const BPath& other) const { return !(*this == other); }
	bool operator!=(const char* path) const { return !(*this == path); }

private:
	status_t fStatus;
	std::string fPath;
};
