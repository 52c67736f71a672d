// BString keeps its bytes in one malloc'ed block: fData (NULL while nothing was ever stored),
// fLength bytes of text and a NUL, fCapacity bytes of room not counting the NUL. The block
// doubles when it grows, so appending is amortised constant time.
//
// Operations whose source may point into the string itself (s.Append(s.String() + 2)) take
// care to read the source before the block moves. When memory cannot be had, the string is
// left as it was.

#include <String.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Length of a C string, stopping at maxLength; NULL and negative limits give 0.
int32
BoundedLength(const char* string, int32 maxLength)
{
	if (string == nullptr || maxLength <= 0)
		return 0;
	// Reads at most maxLength bytes, so string needs no NUL when it has that many; the result
	// cannot exceed maxLength, which makes the cast exact.
	return static_cast<int32>(strnlen(string, static_cast<size_t>(maxLength)));
}

int32
CLength(const char* string)
{
	return BoundedLength(string, INT32_MAX);
}

int
Sign(int value)
{
	// strcmp and strncmp promise only the sign of their result, so it is reduced to -1, 0 or 1
	// here.
	return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace


BString::BString() : fData(nullptr), fLength(0), fCapacity(0)
{
}


BString::BString(const char* string) : BString()
{
	// NULL counts as length 0, and then _Assign allocates nothing and fData stays NULL.
	_Assign(string, CLength(string));
}


BString::BString(const char* string, int32 maxLength) : BString()
{
	_Assign(string, BoundedLength(string, maxLength));
}


BString::BString(const BString& other) : BString()
{
	_Assign(other.fData, other.fLength);
}


BString::BString(BString&& other) noexcept :
	fData(other.fData),
	fLength(other.fLength),
	fCapacity(other.fCapacity)
{
	// The block now has a new owner; other must forget it or both destructors would free it. It is
	// left as a usable empty string.
	other.fData = nullptr;
	other.fLength = 0;
	other.fCapacity = 0;
}


BString::~BString()
{
	free(fData);
}


BString&
BString::operator=(const BString& other)
{
	if (this != &other)
		_Assign(other.fData, other.fLength);
	return *this;
}


BString&
BString::operator=(BString&& other) noexcept
{
	if (this != &other) {
		// The old block goes first, which is why moving a string onto itself has to be excluded
		// above.
		free(fData);
		fData = other.fData;
		fLength = other.fLength;
		fCapacity = other.fCapacity;
		other.fData = nullptr;
		other.fLength = 0;
		other.fCapacity = 0;
	}
	return *this;
}


BString&
BString::operator=(const char* string)
{
	return SetTo(string);
}


const char*
BString::String() const
{
	return fData != nullptr ? fData : "";
}


int32
BString::Length() const
{
	return fLength;
}


BString&
BString::SetTo(const char* string)
{
	_Assign(string, CLength(string));
	return *this;
}


BString&
BString::SetTo(const char* string, int32 maxLength)
{
	_Assign(string, BoundedLength(string, maxLength));
	return *this;
}


BString&
BString::operator+=(const BString& other)
{
	return Append(other);
}


BString&
BString::operator+=(const char* string)
{
	return Append(string);
}


BString&
BString::operator+=(char c)
{
	return Append(c, 1);
}


BString&
BString::Append(const BString& other)
{
	_Append(other.fData, other.fLength);
	return *this;
}


BString&
BString::Append(const char* string)
{
	_Append(string, CLength(string));
	return *this;
}


BString&
BString::Append(const char* string, int32 length)
{
	_Append(string, BoundedLength(string, length));
	return *this;
}


BString&
BString::Append(char c, int32 count)
{
	// A NUL inside the text would make fLength disagree with what strcmp and strstr see, so it is
	// not appended. The limit is checked by subtraction because the sum could overflow.
	if (c == '\0' || count <= 0 || count > INT32_MAX - fLength)
		return *this;
	char* block = static_cast<char*>(malloc(static_cast<size_t>(count)));
	if (block == nullptr)
		return *this;
	memset(block, c, static_cast<size_t>(count));
	_Append(block, count);
	free(block);
	return *this;
}


BString&
BString::Prepend(const char* string)
{
	return Insert(string, 0);
}


BString&
BString::Truncate(int32 newLength)
{
	if (newLength < 0)
		newLength = 0;
	// Only ever shortens. Passing this test means fLength is above 0, so fData is not NULL; the
	// capacity is kept for later appends.
	if (newLength < fLength) {
		fLength = newLength;
		fData[fLength] = '\0';
	}
	return *this;
}


BString&
BString::Remove(int32 from, int32 length)
{
	if (from < 0 || from >= fLength || length <= 0)
		return *this;
	// Clamped by subtraction to avoid overflow: on "hello", Remove(3, 10) becomes a removal of 2
	// bytes and leaves "hel".
	if (length > fLength - from)
		length = fLength - from;
	memmove(fData + from, fData + from + length, static_cast<size_t>(fLength - from - length));
	fLength -= length;
	fData[fLength] = '\0';
	return *this;
}


BString&
BString::Insert(const char* string, int32 position)
{
	if (position < 0 || position > fLength)
		return *this;
	int32 length = CLength(string);
	if (length == 0)
		return *this;
	// Build the result apart: the source may lie inside this string.
	BString result;
	// Head, new text, tail: inserting "lo wor" into "held" at 3 joins "hel", "lo wor" and "d".
	result._Append(fData, position);
	result._Append(string, length);
	result._Append(fData != nullptr ? fData + position : nullptr, fLength - position);
	// _Append reports no failure, so a short total is the sign that some piece was not added; this
	// string is then left alone.
	if (result.fLength == fLength + length)
		*this = std::move(result);
	return *this;
}


int
BString::Compare(const BString& other) const
{
	return Sign(strcmp(String(), other.String()));
}


int
BString::Compare(const char* string) const
{
	return Sign(strcmp(String(), string != nullptr ? string : ""));
}


int
BString::Compare(const char* string, int32 length) const
{
	if (length <= 0)
		return 0;
	return Sign(strncmp(String(), string != nullptr ? string : "", static_cast<size_t>(length)));
}


int32
BString::FindFirst(const char* string) const
{
	// An empty or NULL pattern is found at offset 0, even in an empty string.
	const char* found = strstr(String(), string != nullptr ? string : "");
	return found != nullptr ? static_cast<int32>(found - String()) : B_ERROR;
}


int32
BString::FindFirst(char c) const
{
	if (c == '\0' || fLength == 0)
		return B_ERROR;
	const void* found = memchr(fData, c, static_cast<size_t>(fLength));
	return found != nullptr ? static_cast<int32>(static_cast<const char*>(found) - fData) : B_ERROR;
}


int32
BString::FindLast(const char* string) const
{
	int32 length = CLength(string);
	if (length > fLength)
		return B_ERROR;
	const char* text = String();
	// Starts at the last offset where the pattern still fits: for "ab" in "abcab" that is 5 - 2 =
	// 3, which matches at once. An empty pattern gives Length().
	for (int32 offset = fLength - length; offset >= 0; offset--) {
		if (memcmp(text + offset, string != nullptr ? string : "", static_cast<size_t>(length))
			== 0) {
			return offset;
		}
	}
	return B_ERROR;
}


int32
BString::FindLast(char c) const
{
	if (c == '\0' || fLength == 0)
		return B_ERROR;
	const void* found = memrchr(fData, c, static_cast<size_t>(fLength));
	return found != nullptr ? static_cast<int32>(static_cast<const char*>(found) - fData) : B_ERROR;
}


bool
BString::StartsWith(const char* string) const
{
	int32 length = CLength(string);
	// The length test must come first; it keeps memcmp from reading beyond this string's block.
	return length <= fLength
		&& memcmp(String(), string != nullptr ? string : "", static_cast<size_t>(length)) == 0;
}


bool
BString::EndsWith(const char* string) const
{
	int32 length = CLength(string);
	return length <= fLength
		&& memcmp(String() + fLength - length, string != nullptr ? string : "",
			   static_cast<size_t>(length))
		== 0;
}


char
BString::ByteAt(int32 index) const
{
	if (index < 0 || index >= fLength)
		return '\0';
	return fData[index];
}


BString&
BString::CopyInto(BString& into, int32 fromOffset, int32 length) const
{
	if (fromOffset < 0)
		fromOffset = 0;
	if (fromOffset > fLength)
		fromOffset = fLength;
	if (length < 0)
		length = 0;
	// Offset and length are now clamped to the text: from "hello", offset 3 and length 10 copy the
	// 2 bytes "lo".
	if (length > fLength - fromOffset)
		length = fLength - fromOffset;
	if (&into == this) {
		BString part(String() + fromOffset, length);
		into = std::move(part);
	} else {
		into._Assign(String() + fromOffset, length);
	}
	return into;
}


// Replaces the contents with length bytes of data. The callers measure length beforehand, so a
// source within this string ends no later than its NUL.
void
BString::_Assign(const char* data, int32 length)
{
	if (data != nullptr && fData != nullptr && data >= fData && data <= fData + fLength) {
		// A part of this very string: move it to the front.
		memmove(fData, data, static_cast<size_t>(length));
		fLength = length;
		fData[fLength] = '\0';
		return;
	}
	// The larger block is filled before the old one is given up, so a failed allocation leaves the
	// old text in place.
	if (length > fCapacity) {
		BString fresh;
		fresh._Append(data, length);
		if (fresh.fLength == length)
			*this = std::move(fresh);
		return;
	}
	// No block means capacity 0, so length is 0 here as well and the string is already empty.
	if (fData == nullptr)
		return;
	if (length > 0)
		memcpy(fData, data, static_cast<size_t>(length));
	fLength = length;
	fData[fLength] = '\0';
}


void
BString::_Append(const char* data, int32 length)
{
	// INT32_MAX - 1 is the longest text, which leaves room to count the NUL in an int32. Too long
	// an append is dropped whole.
	if (data == nullptr || length <= 0 || length > INT32_MAX - 1 - fLength)
		return;
	int32 newLength = fLength + length;
	if (newLength > fCapacity) {
		// Capacities run 15, 30, 60 and so on, or straight to newLength when doubling is not
		// enough: 40 bytes into an empty string give 40. The int64 keeps the doubling from
		// overflowing.
		int64 capacity = fCapacity < 15 ? 15 : int64(fCapacity) * 2;
		if (capacity < newLength)
			capacity = newLength;
		if (capacity > INT32_MAX - 1)
			capacity = INT32_MAX - 1;
		// The source may lie inside the block that is about to move.
		bool inside = fData != nullptr && data >= fData && data <= fData + fLength;
		// realloc may free the old block, so the source is remembered as an offset and turned back
		// into a pointer afterwards.
		size_t offset = inside ? static_cast<size_t>(data - fData) : 0;
		char* block = static_cast<char*>(realloc(fData, static_cast<size_t>(capacity) + 1));
		// A failed realloc keeps the old block valid, and no field has been changed yet.
		if (block == nullptr)
			return;
		fData = block;
		fCapacity = static_cast<int32>(capacity);
		if (inside)
			data = fData + offset;
	}
	memmove(fData + fLength, data, static_cast<size_t>(length));
	fLength = newLength;
	fData[fLength] = '\0';
}


BString
operator+(const BString& a, const char* b)
{
	BString result(a);
	result.Append(b);
	return result;
}


BString
operator+(const BString& a, const BString& b)
{
	// Works on a copy, so a stays unchanged, and a and b may be the same object.
	BString result(a);
	result.Append(b);
	return result;
}
