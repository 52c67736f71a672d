#pragma once

// BString: an owned, NUL-terminated byte string. Lengths and offsets count bytes, not
// characters; the text may be UTF-8 or Shift-JIS, the class does not care. A string never
// holds a NUL byte inside its length: setting or appending from a C string stops at the first
// NUL, and the length-taking forms stop there too. All operations that take a const char*
// treat NULL as the empty string.

#include <SupportDefs.h>

class BString {
public:
	BString();
	BString(const char* string);
	BString(const char* string, int32 maxLength);
	BString(const BString& other);
	BString(BString&& other) noexcept;
	~BString();

	BString& operator=(const BString& other);
	BString& operator=(BString&& other) noexcept;
	BString& operator=(const char* string);

	// Never NULL: an empty string gives "".
	const char* String() const;
	int32 Length() const;
	bool IsEmpty() const { return Length() == 0; }

	BString& SetTo(const char* string);
	BString& SetTo(const char* string, int32 maxLength);

	BString& operator+=(const BString& other);
	BString& operator+=(const char* string);
	BString& operator+=(char c);
	BString& Append(const BString& other);
	BString& Append(const char* string);
	BString& Append(const char* string, int32 length);
	BString& Append(char c, int32 count);
	BString& Prepend(const char* string);

	// Keeps the first newLength bytes; a longer newLength changes nothing.
	BString& Truncate(int32 newLength);
	BString& Remove(int32 from, int32 length);
	BString& Insert(const char* string, int32 position);

	// Byte-wise comparison like strcmp; NULL counts as "".
	int Compare(const BString& other) const;
	int Compare(const char* string) const;
	int Compare(const char* string, int32 length) const;
	bool operator==(const BString& other) const { return Compare(other) == 0; }
	bool operator==(const char* string) const { return Compare(string) == 0; }
	bool operator!=(const BString& other) const { return Compare(other) != 0; }
	bool operator!=(const char* string) const { return Compare(string) != 0; }
	bool operator<(const BString& other) const { return Compare(other) < 0; }

	// Offsets of a substring or character, or B_ERROR when not found.
	int32 FindFirst(const char* string) const;
	int32 FindFirst(char c) const;
	int32 FindLast(const char* string) const;
	int32 FindLast(char c) const;

	bool StartsWith(const char* string) const;
	bool EndsWith(const char* string) const;

	// The byte at index, or 0 outside the string.
	char ByteAt(int32 index) const;
	char operator[](int32 index) const { return ByteAt(index); }

	// Copies length bytes from offset into into; clamps to the string.
	BString& CopyInto(BString& into, int32 fromOffset, int32 length) const;

private:
	void _Assign(const char* data, int32 length);
	void _Append(const char* data, int32 length);

	char* fData;
	int32 fLength;
	int32 fCapacity;
};

BString operator+(const BString& a, const char* b);
BString operator+(const BString& a, const BString& b);
