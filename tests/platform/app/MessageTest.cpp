// BMessage: typed fields, lookups and their failures, copies, raw data of any type code, the
// flat form.

#include <DataIO.h>
#include <Message.h>
#include <String.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One row per field type. `which` picks one of two distinct values of the type; a lookup
// reports which one it found (-1 on failure, 2 for a value that is neither).
struct TypedCase {
	// Named in the trace of a failing check, since all rows run through the same test body.
	const char* label;
	// The code that GetInfo() must report for a field filled by `add`.
	type_code type;
	// The last argument is `which`: 0 adds the first value, 1 the second.
	std::function<status_t(BMessage&, const char*, int)> add;
	// Returns the status of the lookup and writes the `which` result through the last pointer, so
	// a test can check both the error and the value.
	std::function<status_t(const BMessage&, const char*, int32, int*)> find;
	// Looks up an existing item with a null destination, which has to give B_BAD_VALUE.
	std::function<status_t(const BMessage&, const char*)> findIntoNull;
	std::function<bool(const BMessage&, const char*, int32)> has;
	// Takes the item index first and then `which`, the value to put there.
	std::function<status_t(BMessage&, const char*, int32, int)> replace;
};

// Turns two comparisons into a `which` result: (true, false) gives 0, (false, true) gives 1 and
// (false, false) gives 2. The first comparison wins if both hold, so a row needs two distinct
// values.
int
which_of(bool isA, bool isB)
{
	return isA ? 0 : isB ? 1 : 2;
}

// Builds a whole row by pasting Name into the Add, Find, Has and Replace calls, so Int8 yields
// AddInt8, FindInt8 and so on. T(A) and T(B) convert the constants to the field's own type before
// they are stored or compared. The comparison is exact, also for float and double, so a value must
// come back unchanged. The lookup into NULL needs its cast to T* to choose the overload.
#define KV_FIXED_CASE(Name, T, Code, A, B) \
	TypedCase \
	{ \
#Name, Code, \
		[](BMessage& m, const char* n, int w) { return m.Add##Name(n, w ? T(B) : T(A)); }, \
		[](const BMessage& m, const char* n, int32 i, int* w) { \
			T v{}; \
			status_t s = m.Find##Name(n, i, &v); \
			*w = s != B_OK ? -1 : which_of(v == T(A), v == T(B)); \
			return s; \
		}, \
		[](const BMessage& m, const char* n) { return m.Find##Name(n, static_cast<T*>(NULL)); }, \
		[](const BMessage& m, const char* n, int32 i) { return m.Has##Name(n, i); }, \
		[](BMessage& m, const char* n, int32 i, int w) { \
			return m.Replace##Name(n, i, w ? T(B) : T(A)); \
		} \
	}

// Only the addresses of these two are stored and compared; their contents are never read.
int gPointeeA;
int gPointeeB;

// Makes the two nested values differ in both the what code and the string. Any code other than
// 'nesA' gets "second".
BMessage
nested_message(uint32 what)
{
	BMessage message(what);
	message.AddString("inner", what == 'nesA' ? "first" : "second");
	return message;
}

std::vector<TypedCase>
typed_cases()
{
	// Many of these values sit at the ends of their range, so a lost sign or a cut width shows up.
	// A UInt16 of 65535 cut to one byte would read as 255, which matches neither value and reports
	// 2.
	std::vector<TypedCase> cases = {
		KV_FIXED_CASE(Bool, bool, B_BOOL_TYPE, false, true),
		KV_FIXED_CASE(Int8, int8, B_INT8_TYPE, -128, 127),
		KV_FIXED_CASE(UInt8, uint8, B_UINT8_TYPE, 0, 255),
		KV_FIXED_CASE(Int16, int16, B_INT16_TYPE, -32768, 12345),
		KV_FIXED_CASE(UInt16, uint16, B_UINT16_TYPE, 1, 65535),
		KV_FIXED_CASE(Int32, int32, B_INT32_TYPE, INT32_MIN, 0x7fffabcd),
		KV_FIXED_CASE(UInt32, uint32, B_UINT32_TYPE, 0, 0xffffffffu),
		KV_FIXED_CASE(Int64, int64, B_INT64_TYPE, INT64_MIN, 0x123456789abcdefLL),
		KV_FIXED_CASE(UInt64, uint64, B_UINT64_TYPE, 0, UINT64_MAX),
		KV_FIXED_CASE(Float, float, B_FLOAT_TYPE, -1.5f, 3.25f),
		KV_FIXED_CASE(Double, double, B_DOUBLE_TYPE, -1e300, 0.125),
	};
	cases.push_back(TypedCase{"Pointer", B_POINTER_TYPE,
		[](BMessage& m, const char* n, int w) {
			return m.AddPointer(n, w ? &gPointeeB : &gPointeeA);
		},
		[](const BMessage& m, const char* n, int32 i, int* w) {
			void* v = NULL;
			status_t s = m.FindPointer(n, i, &v);
			*w = s != B_OK ? -1 : which_of(v == &gPointeeA, v == &gPointeeB);
			return s;
		},
		[](const BMessage& m, const char* n) {
			return m.FindPointer(n, static_cast<void**>(NULL));
		},
		[](const BMessage& m, const char* n, int32 i) { return m.HasPointer(n, i); },
		[](BMessage& m, const char* n, int32 i, int w) {
			return m.ReplacePointer(n, i, w ? &gPointeeB : &gPointeeA);
		}});
	// Strings of different lengths, so a replace must change an item's size.
	cases.push_back(TypedCase{"String", B_STRING_TYPE,
		[](BMessage& m, const char* n, int w) {
			return m.AddString(n, w ? "a longer second value" : "");
		},
		[](const BMessage& m, const char* n, int32 i, int* w) {
			const char* v = NULL;
			// The string is compared only after B_OK, since strcmp() must not be given the NULL
			// that v starts with.
			status_t s = m.FindString(n, i, &v);
			*w = s != B_OK ? -1
						   : which_of(strcmp(v, "") == 0, strcmp(v, "a longer second value") == 0);
			return s;
		},
		[](const BMessage& m, const char* n) {
			return m.FindString(n, static_cast<const char**>(NULL));
		},
		[](const BMessage& m, const char* n, int32 i) { return m.HasString(n, i); },
		[](BMessage& m, const char* n, int32 i, int w) {
			return m.ReplaceString(n, i, w ? "a longer second value" : "");
		}});
	// Shares B_STRING_TYPE with the row above but goes through the BString overloads of add, find
	// and replace. Both values have four characters, so here a replace keeps the size.
	cases.push_back(TypedCase{"BString", B_STRING_TYPE,
		[](BMessage& m, const char* n, int w) {
			return m.AddString(n, BString(w ? "zwei" : "eins"));
		},
		[](const BMessage& m, const char* n, int32 i, int* w) {
			BString v;
			status_t s = m.FindString(n, i, &v);
			*w = s != B_OK ? -1 : which_of(v == "eins", v == "zwei");
			return s;
		},
		[](const BMessage& m, const char* n) {
			return m.FindString(n, static_cast<BString*>(NULL));
		},
		[](const BMessage& m, const char* n, int32 i) { return m.HasString(n, i); },
		[](BMessage& m, const char* n, int32 i, int w) {
			return m.ReplaceString(n, i, BString(w ? "zwei" : "eins"));
		}});
	cases.push_back(TypedCase{"Message", B_MESSAGE_TYPE,
		[](BMessage& m, const char* n, int w) {
			BMessage inner = nested_message(w ? 'nesB' : 'nesA');
			return m.AddMessage(n, &inner);
		},
		[](const BMessage& m, const char* n, int32 i, int* w) {
			BMessage v;
			// The what code and the inner string must both match, so a nested message that lost
			// either one reports 2 rather than passing as a value.
			status_t s = m.FindMessage(n, i, &v);
			const char* inner = "";
			v.FindString("inner", &inner);
			*w = s != B_OK ? -1
						   : which_of(v.what == 'nesA' && strcmp(inner, "first") == 0,
							   v.what == 'nesB' && strcmp(inner, "second") == 0);
			return s;
		},
		[](const BMessage& m, const char* n) {
			return m.FindMessage(n, static_cast<BMessage*>(NULL));
		},
		[](const BMessage& m, const char* n, int32 i) { return m.HasMessage(n, i); },
		[](BMessage& m, const char* n, int32 i, int w) {
			BMessage inner = nested_message(w ? 'nesB' : 'nesA');
			return m.ReplaceMessage(n, i, &inner);
		}});
	// Raw data under a type code of its own, variable size.
	cases.push_back(TypedCase{"Data", 'abcd',
		[](BMessage& m, const char* n, int w) {
			// The length is passed explicitly because the data begins with a NUL; the literal's
			// own terminator is a sixth byte and is not stored. The final false marks the field as
			// variable in size, which lets items of 1 and 5 bytes share it.
			return w ? m.AddData(n, 'abcd', "\0\1\2\3\4", 5, false)
					 : m.AddData(n, 'abcd', "x", 1, false);
		},
		[](const BMessage& m, const char* n, int32 i, int* w) {
			const void* data = NULL;
			ssize_t size = -1;
			// The size is tested before memcmp(), so five bytes are compared only when five were
			// found.
			status_t s = m.FindData(n, 'abcd', i, &data, &size);
			*w = s != B_OK ? -1
						   : which_of(size == 1 && memcmp(data, "x", 1) == 0,
							   size == 5 && memcmp(data, "\0\1\2\3\4", 5) == 0);
			return s;
		},
		[](const BMessage& m, const char* n) {
			// A valid place for the size is passed, so the null data pointer is the only fault in
			// the call.
			ssize_t size;
			return m.FindData(n, 'abcd', static_cast<const void**>(NULL), &size);
		},
		[](const BMessage& m, const char* n, int32 i) { return m.HasData(n, 'abcd', i); },
		[](BMessage& m, const char* n, int32 i, int w) {
			return w ? m.ReplaceData(n, 'abcd', i, "\0\1\2\3\4", 5)
					 : m.ReplaceData(n, 'abcd', i, "x", 1);
		}});
	return cases;
}

} // namespace

// Runs the same sequence for each row: add two values, look them up, provoke each error, replace,
// then copy. The steps build on each other, because the replace and copy checks rely on which
// value each item holds by then.
TEST(MessageTest, EveryTypeAddsFindsReplacesAndReportsEachFailure)
{
	for (const TypedCase& c : typed_cases()) {
		SCOPED_TRACE(c.label);
		BMessage message('test');
		// A field of a type that no case uses, to look up with the wrong type.
		ASSERT_EQ(message.AddData("other", 'zzzz', "q", 1), B_OK);
		ASSERT_EQ(c.add(message, "field", 0), B_OK);
		ASSERT_EQ(c.add(message, "field", 1), B_OK);

		int found = -1;
		EXPECT_EQ(c.find(message, "field", 0, &found), B_OK);
		EXPECT_EQ(found, 0);
		EXPECT_EQ(c.find(message, "field", 1, &found), B_OK);
		EXPECT_EQ(found, 1);
		// The field holds items 0 and 1, so 2 is the first index past the end. The checks that
		// follow separate a bad index, an unknown name, a wrong type and a null name, each with
		// its own error code.
		EXPECT_EQ(c.find(message, "field", 2, &found), B_BAD_INDEX);
		EXPECT_EQ(c.find(message, "field", -1, &found), B_BAD_INDEX);
		EXPECT_EQ(c.find(message, "missing", 0, &found), B_NAME_NOT_FOUND);
		EXPECT_EQ(c.find(message, "other", 0, &found), B_BAD_TYPE);
		EXPECT_EQ(c.find(message, NULL, 0, &found), B_BAD_VALUE);
		EXPECT_EQ(c.findIntoNull(message, "field"), B_BAD_VALUE);

		EXPECT_TRUE(c.has(message, "field", 1));
		EXPECT_FALSE(c.has(message, "field", 2));
		// HasX() gives only true or false, so a wrong type, an unknown name and a null name all
		// look like a missing item.
		EXPECT_FALSE(c.has(message, "other", 0));
		EXPECT_FALSE(c.has(message, "missing", 0));
		EXPECT_FALSE(c.has(message, NULL, 0));

		type_code type = 0;
		int32 count = 0;
		ASSERT_EQ(message.GetInfo("field", &type, &count), B_OK);
		EXPECT_EQ(type, c.type);
		EXPECT_EQ(count, 2);

		// A value of this type cannot join a field of another type.
		EXPECT_EQ(c.add(message, "other", 0), B_BAD_TYPE);
		EXPECT_EQ(c.add(message, NULL, 0), B_BAD_VALUE);

		// Item 0 goes from value 0 to value 1, so both items hold value 1 from here on.
		EXPECT_EQ(c.replace(message, "field", 0, 1), B_OK);
		EXPECT_EQ(c.find(message, "field", 0, &found), B_OK);
		EXPECT_EQ(found, 1);
		EXPECT_EQ(c.replace(message, "field", 2, 0), B_BAD_INDEX);
		EXPECT_EQ(c.replace(message, "missing", 0, 0), B_NAME_NOT_FOUND);
		EXPECT_EQ(c.replace(message, "other", 0, 0), B_BAD_TYPE);

		// The copy has every item; changing it leaves the original alone.
		BMessage copy(message);
		EXPECT_EQ(copy.what, 'test');
		EXPECT_EQ(c.find(copy, "field", 1, &found), B_OK);
		EXPECT_EQ(found, 1);
		// Item 1 becomes value 0 in the copy only. If the two messages shared storage, the lookup
		// in the original below would report 0 instead of 1.
		EXPECT_EQ(c.replace(copy, "field", 1, 0), B_OK);
		EXPECT_EQ(c.find(message, "field", 1, &found), B_OK);
		EXPECT_EQ(found, 1);
	}
}

// Code 0 is an ordinary type here: it matches a lookup for 0 or for B_ANY_TYPE, and no other.
// B_RAW_TYPE does not match it, and asking for 0 does not act as a wildcard that would find the
// int8 field.
TEST(MessageTest, RawDataUnderTypeCodeZeroIsFoundWithZeroOrAnyType)
{
	// A download: bytes with NULs in them, stored under type code 0.
	const char bytes[] = {'a', '\0', 'b', '\0', '\xff'};
	BMessage message('VizP');
	ASSERT_EQ(message.AddInt8("cmd", 4), B_OK);
	ASSERT_EQ(message.AddData("data", 0, bytes, sizeof(bytes)), B_OK);

	const void* data = NULL;
	ssize_t size = 0;
	ASSERT_EQ(message.FindData("data", 0, &data, &size), B_OK);
	ASSERT_EQ(size, static_cast<ssize_t>(sizeof(bytes)));
	EXPECT_EQ(memcmp(data, bytes, sizeof(bytes)), 0);
	EXPECT_TRUE(message.HasData("data", 0));

	EXPECT_EQ(message.FindData("data", B_ANY_TYPE, &data, &size), B_OK);
	EXPECT_EQ(message.FindData("data", B_RAW_TYPE, &data, &size), B_BAD_TYPE);
	EXPECT_EQ(message.FindData("cmd", 0, &data, &size), B_BAD_TYPE);
	// The size pointer is required, because without it a caller could not know how many bytes to
	// read.
	EXPECT_EQ(message.FindData("data", 0, &data, NULL), B_BAD_VALUE);

	// Starts at 1 so that the expected 0 has to come from GetInfo().
	type_code type = 1;
	ASSERT_EQ(message.GetInfo("data", &type), B_OK);
	EXPECT_EQ(type, 0u);

	// The copy that a looper delivers carries the same bytes.
	BMessage copy;
	// Uses the assignment operator, whereas the test of all types uses the copy constructor. The
	// data is looked up again because the earlier pointer refers to the original's storage.
	copy = message;
	ASSERT_EQ(copy.FindData("data", 0, &data, &size), B_OK);
	ASSERT_EQ(size, static_cast<ssize_t>(sizeof(bytes)));
	EXPECT_EQ(memcmp(data, bytes, sizeof(bytes)), 0);
}

TEST(MessageTest, EmptyDataIsStoredAndFoundAsZeroBytes)
{
	// An empty downloaded file: no buffer at all.
	BMessage message;
	// A null buffer is accepted only with size 0; the same null with size 4 is refused further
	// down.
	ASSERT_EQ(message.AddData("data", 0, NULL, 0), B_OK);
	const void* data = NULL;
	ssize_t size = -1;
	ASSERT_EQ(message.FindData("data", 0, &data, &size), B_OK);
	EXPECT_EQ(size, 0);
	// The pointer is not null even for zero bytes, so callers can tell an empty item from a failed
	// lookup by the pointer too.
	EXPECT_NE(data, nullptr);

	EXPECT_EQ(message.AddData("bad", 0, NULL, 4), B_BAD_VALUE);
	EXPECT_EQ(message.AddData("bad", 0, "abc", -1), B_BAD_VALUE);
	// B_ANY_TYPE is a wildcard for lookups, so it cannot be the type of a stored field.
	EXPECT_EQ(message.AddData("bad", B_ANY_TYPE, "abc", 3), B_BAD_TYPE);
	// None of the three refused adds may leave an empty field behind.
	EXPECT_FALSE(message.HasData("bad", B_ANY_TYPE));
}

TEST(MessageTest, FixedSizeItemsKeepTheirSize)
{
	BMessage message;
	// Two bytes under the int32 type: the typed lookup must not read four.
	ASSERT_EQ(message.AddData("short", B_INT32_TYPE, "\1\2", 2), B_OK);
	// The 7 must survive, which shows that a refused lookup does not write to the caller's
	// variable.
	int32 value = 7;
	EXPECT_EQ(message.FindInt32("short", &value), B_BAD_DATA);
	EXPECT_EQ(value, 7);
	// The first item fixed the size of this field at two bytes, so a four-byte int32 can neither
	// join it nor replace an item, although the type code agrees.
	EXPECT_EQ(message.AddInt32("short", 1), B_BAD_VALUE);
	EXPECT_EQ(message.ReplaceInt32("short", 1), B_BAD_VALUE);

	// A variable-size field takes items of any size.
	ASSERT_EQ(message.AddData("blob", 'blob', "a", 1, false), B_OK);
	ASSERT_EQ(message.AddData("blob", 'blob', "bcd", 3, false), B_OK);
	const void* data;
	ssize_t size;
	ASSERT_EQ(message.FindData("blob", 'blob', 1, &data, &size), B_OK);
	EXPECT_EQ(size, 3);

	// Starts false so that the first check needs a true written by GetInfo(). The second check
	// then needs that true overwritten with false.
	bool fixed = false;
	type_code type;
	ASSERT_EQ(message.GetInfo("short", &type, &fixed), B_OK);
	EXPECT_TRUE(fixed);
	ASSERT_EQ(message.GetInfo("blob", &type, &fixed), B_OK);
	EXPECT_FALSE(fixed);
}

TEST(MessageTest, StringsThatAreNotTerminatedAreRefused)
{
	BMessage message;
	// The length 3 leaves out the literal's terminator. The next item has no bytes at all, so it
	// has no terminator either, and handing out either as a C string would let a reader run past
	// its end.
	ASSERT_EQ(message.AddData("name", B_STRING_TYPE, "abc", 3, false), B_OK);
	ASSERT_EQ(message.AddData("name", B_STRING_TYPE, "", 0, false), B_OK);
	const char* string = NULL;
	EXPECT_EQ(message.FindString("name", 0, &string), B_BAD_DATA);
	EXPECT_EQ(message.FindString("name", 1, &string), B_BAD_DATA);
	EXPECT_EQ(string, nullptr);
	EXPECT_EQ(message.AddString("name", static_cast<const char*>(NULL)), B_BAD_VALUE);

	// AddString stores the terminating NUL, as raw lookups see.
	ASSERT_EQ(message.AddString("fname", "bar"), B_OK);
	const void* data;
	ssize_t size;
	ASSERT_EQ(message.FindData("fname", B_STRING_TYPE, &data, &size), B_OK);
	// Three characters and the NUL make 4.
	EXPECT_EQ(size, 4);
}

TEST(MessageTest, FieldsKeepTheirOrderThroughRemovalsAndCopies)
{
	BMessage message('ordr');
	ASSERT_EQ(message.AddInt8("cmd", 1), B_OK);
	ASSERT_EQ(message.AddString("fname", "a"), B_OK);
	ASSERT_EQ(message.AddInt32("errno", 0), B_OK);
	ASSERT_EQ(message.AddString("fname", "b"), B_OK);
	ASSERT_EQ(message.AddString("fname", "c"), B_OK);

	// Collects the field names by position, stopping at the first index that GetInfo() refuses.
	// This makes the order of the fields visible, not only their presence.
	auto names = [](const BMessage& m) {
		std::vector<std::string> result;
		const char* name;
		type_code type;
		for (int32 i = 0; m.GetInfo(B_ANY_TYPE, i, &name, &type) == B_OK; i++)
			result.push_back(name);
		return result;
	};
	// The later "fname" strings join the existing field, so its place stays between the other two.
	EXPECT_EQ(names(message), (std::vector<std::string>{"cmd", "fname", "errno"}));
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 3);
	// Fields are counted, not items: "fname" holds three strings and counts once.
	EXPECT_EQ(message.CountNames(B_STRING_TYPE), 1);
	EXPECT_EQ(message.CountNames(B_DOUBLE_TYPE), 0);

	// The middle item goes; the others move up.
	ASSERT_EQ(message.RemoveData("fname", 1), B_OK);
	const char* string;
	ASSERT_EQ(message.FindString("fname", 1, &string), B_OK);
	EXPECT_STREQ(string, "c");
	EXPECT_EQ(message.RemoveData("fname", 2), B_BAD_INDEX);
	EXPECT_EQ(message.RemoveData("nothing"), B_NAME_NOT_FOUND);

	// Removing the last items removes the field; a new field goes to the end.
	ASSERT_EQ(message.RemoveData("fname", 0), B_OK);
	ASSERT_EQ(message.RemoveData("fname", 0), B_OK);
	EXPECT_FALSE(message.HasString("fname"));
	ASSERT_EQ(message.AddString("fname", "d"), B_OK);
	EXPECT_EQ(names(message), (std::vector<std::string>{"cmd", "errno", "fname"}));
	EXPECT_EQ(names(BMessage(message)), (std::vector<std::string>{"cmd", "errno", "fname"}));

	EXPECT_EQ(message.RemoveName("cmd"), B_OK);
	EXPECT_EQ(message.RemoveName("cmd"), B_NAME_NOT_FOUND);
	EXPECT_EQ(message.RemoveName(NULL), B_BAD_VALUE);
	EXPECT_EQ(names(message), (std::vector<std::string>{"errno", "fname"}));

	// Renaming onto an existing field is refused and must leave both fields as they were. A rename
	// that succeeds keeps the field's position, as the list below shows.
	EXPECT_EQ(message.Rename("errno", "fname"), B_NAME_IN_USE);
	EXPECT_EQ(message.Rename("errno", "status"), B_OK);
	EXPECT_EQ(names(message), (std::vector<std::string>{"status", "fname"}));

	EXPECT_FALSE(message.IsEmpty());
	ASSERT_EQ(message.MakeEmpty(), B_OK);
	EXPECT_TRUE(message.IsEmpty());
	// MakeEmpty() drops the fields but keeps the what code.
	EXPECT_EQ(message.what, 'ordr');
}

TEST(MessageTest, InfoLookupsReportFailures)
{
	BMessage message;
	message.AddInt32("a", 1);
	type_code type;
	int32 count;
	const char* name;
	EXPECT_EQ(message.GetInfo("b", &type, &count), B_NAME_NOT_FOUND);
	EXPECT_EQ(message.GetInfo(NULL, &type, &count), B_BAD_VALUE);
	EXPECT_EQ(message.GetInfo("a", static_cast<type_code*>(NULL), &count), B_BAD_VALUE);
	// The index counts only fields of the given type. There is one int32 field, so index 1 is out
	// of range, while a type with no field at all gives B_BAD_TYPE even for index 0.
	EXPECT_EQ(message.GetInfo(B_INT32_TYPE, 1, &name, &type), B_BAD_INDEX);
	EXPECT_EQ(message.GetInfo(B_STRING_TYPE, 0, &name, &type), B_BAD_TYPE);
	EXPECT_EQ(message.GetInfo(B_INT32_TYPE, -1, &name, &type), B_BAD_INDEX);
	ASSERT_EQ(message.GetInfo(B_INT32_TYPE, 0, &name, &type, &count), B_OK);
	EXPECT_STREQ(name, "a");
	EXPECT_EQ(count, 1);
}

// The destination is also the message that owns the nested data. The lookup has to finish reading
// that data before it replaces the contents of the container, or it would read storage it had
// already let go.
TEST(MessageTest, NestedMessageCanBeReadIntoItsOwnContainer)
{
	BMessage inner('innr');
	inner.AddInt32("x", 42);
	BMessage outer('outr');
	ASSERT_EQ(outer.AddMessage("m", &inner), B_OK);
	ASSERT_EQ(outer.FindMessage("m", &outer), B_OK);
	EXPECT_EQ(outer.what, 'innr');
	int32 x = 0;
	EXPECT_EQ(outer.FindInt32("x", &x), B_OK);
	EXPECT_EQ(x, 42);
}

TEST(MessageTest, FlatFormRoundTripsAndDamageIsRefused)
{
	BMessage message('flat');
	message.AddInt8("cmd", -3);
	message.AddString("fname", "bar");
	message.AddString("fname", "");
	message.AddData("data", 0, "\0\1\2", 3);
	BMessage inner('innr');
	inner.AddBool("b", true);
	message.AddMessage("inner", &inner);

	const ssize_t size = message.FlattenedSize();
	std::vector<char> flat(static_cast<size_t>(size));
	// A buffer one byte too small is refused, which shows that FlattenedSize() is the exact limit.
	ASSERT_EQ(message.Flatten(flat.data(), size - 1), B_NO_MEMORY);
	ASSERT_EQ(message.Flatten(flat.data(), size), B_OK);

	BMessage back;
	ASSERT_EQ(back.Unflatten(flat.data()), B_OK);
	EXPECT_EQ(back.what, 'flat');
	// Four names for five items, because the two "fname" strings share one field.
	EXPECT_EQ(back.CountNames(B_ANY_TYPE), 4);
	const char* string;
	ASSERT_EQ(back.FindString("fname", 1, &string), B_OK);
	// The empty string is the second item, so it must survive as an item of its own.
	EXPECT_STREQ(string, "");
	BMessage innerBack;
	ASSERT_EQ(back.FindMessage("inner", &innerBack), B_OK);
	bool b = false;
	EXPECT_EQ(innerBack.FindBool("b", &b), B_OK);
	EXPECT_TRUE(b);

	// Through a stream.
	BMallocIO stream;
	ssize_t written = 0;
	ASSERT_EQ(message.Flatten(&stream, &written), B_OK);
	EXPECT_EQ(written, size);
	// `back` still holds the earlier result, so this also reads an image into a message that is
	// not empty.
	ASSERT_EQ(back.Unflatten(static_cast<const char*>(stream.Buffer()), written), B_OK);
	EXPECT_EQ(back.what, 'flat');

	// Every cut-off image is refused and leaves the target as it was.
	BMessage target('keep');
	target.AddInt32("kept", 1);
	// Runs from 0 to size - 1 bytes, so the full image is the only length left out. The same
	// target is used for each cut, so a single failed attempt that changed it would show in the
	// checks after the loop.
	for (ssize_t cut = 0; cut < size; cut++) {
		SCOPED_TRACE(cut);
		EXPECT_NE(target.Unflatten(flat.data(), cut), B_OK);
	}
	EXPECT_EQ(target.what, 'keep');
	EXPECT_TRUE(target.HasInt32("kept"));

	// A damaged byte anywhere gives either a refusal or some valid message, never a crash.
	for (ssize_t at = 0; at < size; at++) {
		// Each round starts from an intact copy, so exactly one byte is wrong at a time.
		std::vector<char> damaged(flat);
		damaged[at] = static_cast<char>(damaged[at] ^ 0xff);
		BMessage any;
		// The status is ignored on purpose, since flipping a byte of plain data can still leave a
		// valid message.
		any.Unflatten(damaged.data(), size);
	}
	EXPECT_EQ(target.Unflatten(NULL, 10), B_BAD_VALUE);
	// The text is 13 characters long, so the length is right and only the content is at fault.
	EXPECT_EQ(target.Unflatten("not a message", 13), B_NOT_A_MESSAGE);
}

TEST(MessageTest, PrintToStreamShowsWhatAndFields)
{
	BMessage message('VizP');
	message.AddInt8("cmd", 2);
	message.AddString("fname", "foo/");
	message.AddData("data", 0, "\x01\x02", 2);
	// Capture surrounds only the print call, so the text searched below comes from
	// PrintToStream(). The checks look for fragments rather than the whole text, which leaves the
	// layout free to change.
	testing::internal::CaptureStdout();
	message.PrintToStream();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("'VizP'"), std::string::npos) << out;
	EXPECT_NE(out.find("cmd"), std::string::npos) << out;
	EXPECT_NE(out.find("\"foo/\""), std::string::npos) << out;
	// Raw bytes are expected as two-digit hex separated by a space.
	EXPECT_NE(out.find("01 02"), std::string::npos) << out;
}
