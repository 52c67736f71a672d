#pragma once

// BMessage: a command code (`what`) and an ordered list of named, typed fields.
//
// A field has a name, a type code and one or more items (an array). Items of a fixed-size
// field all have the size of the first one; items of a variable-size field (strings, nested
// messages, raw data added with isFixedSize false) each have their own size. Fields keep the
// order in which their names were first added. Any type code may be stored, including 0 and
// codes the kit has never heard of; only B_ANY_TYPE is reserved, as the wildcard of the lookups.
//
// Every call reports with a status: B_BAD_VALUE for a NULL name or a NULL result pointer,
// B_NAME_NOT_FOUND for a name the message does not have, B_BAD_TYPE when the field has another
// type than asked for, B_BAD_INDEX for an index outside the field, B_BAD_DATA when a stored item
// has the wrong size for the typed accessor (for instance 2 bytes added as B_INT32_TYPE), and
// B_NO_MEMORY when memory ran out. A failed call leaves the message and the result untouched.
//
// Pointers handed out by FindData and FindString point into the message: they stay valid until
// the message is changed (a field added, replaced or removed), emptied or destroyed.
//
// A message is not thread-safe: one thread at a time may use it. Posting a message to a looper
// queues a copy, so the caller keeps its own message.

#include <SupportDefs.h>
#include <TypeConstants.h>

#include <string>
#include <vector>

class BDataIO;
class BHandler;
class BMessenger;
class BString;

class BMessage;

namespace BPrivate {

// The order of posts, process-wide: every message queued to a looper (by PostMessage or a
// messenger) takes the next number of one counter. PostOrder gives the number the message got
// when it was queued (0 for one never queued); PostsSoFar the number the latest post took. A
// thread that reads PostsSoFar and then posts a message knows that the message's number is
// greater, so something recorded with that reading happened before the post. Any thread.
int64 PostOrder(const BMessage* message);
int64 PostsSoFar();

} // namespace BPrivate

class BMessage {
public:
	uint32 what;

	BMessage();
	BMessage(uint32 what);
	// Copies the what code and every field; delivery information (target, reply address)
	// belongs to a posted message only and is not copied.
	BMessage(const BMessage& other);
	BMessage& operator=(const BMessage& other);
	virtual ~BMessage();

	// --- What is in the message.

	// Type and number of items of the named field.
	status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = NULL) const;
	status_t GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const;
	// The index-th field (in field order) of the given type, B_ANY_TYPE for every field.
	// B_BAD_INDEX when there are not that many; nameFound points into the message.
	status_t GetInfo(type_code typeRequested, int32 index, const char** nameFound,
		type_code* typeFound, int32* countFound = NULL) const;
	status_t GetInfo(type_code typeRequested, int32 index, char** nameFound, type_code* typeFound,
		int32* countFound = NULL) const;
	// Number of fields of that type (B_ANY_TYPE: all fields).
	int32 CountNames(type_code type) const;
	bool IsEmpty() const;
	// Writes a readable dump of the what code and every field to standard output.
	void PrintToStream() const;

	// B_NAME_NOT_FOUND for an unknown old name, B_NAME_IN_USE when the new name exists.
	status_t Rename(const char* oldName, const char* newName);

	// --- Delivery (for a message that a looper is dispatching).

	// true for a message taken from a looper's queue.
	bool WasDelivered() const;
	// Where replies go: the reply handler given when the message was posted. Invalid when
	// none was given.
	BMessenger ReturnAddress() const;
	// Posts a reply to ReturnAddress(); without a reply address the reply goes to be_app.
	// B_BAD_REPLY when there is nowhere to send it; the status of the post otherwise.
	status_t SendReply(uint32 command, BHandler* replyTo = NULL);
	status_t SendReply(BMessage* reply, BHandler* replyTo = NULL);

	// --- Flat form: a byte image of the what code and all fields (not the delivery data).

	ssize_t FlattenedSize() const;
	// B_BAD_VALUE for a NULL buffer, B_NO_MEMORY (nothing written) when size is too small.
	status_t Flatten(char* buffer, ssize_t size) const;
	// Writes the image to a stream; *size (if given) receives the bytes written.
	// B_IO_ERROR (or the stream's negative status) when the stream took less.
	status_t Flatten(BDataIO* stream, ssize_t* size = NULL) const;
	// Replaces the message's contents with an image made by Flatten. The buffer must hold as
	// many bytes as the image's header says; a damaged image gives B_BAD_DATA and leaves the
	// message as it was.
	status_t Unflatten(const char* flatBuffer);
	status_t Unflatten(const char* flatBuffer, ssize_t size);

	// --- Adding. A new name makes a new field at the end; an existing name adds an item to
	// that field, which must have the same type (else B_BAD_TYPE) and, when it is fixed-size,
	// the same item size (else B_BAD_VALUE).

	// numBytes may be 0 (data may then be NULL); a negative size or NULL data with a positive
	// size gives B_BAD_VALUE; type B_ANY_TYPE gives B_BAD_TYPE. count is a hint only.
	status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
		bool isFixedSize = true, int32 count = 1);
	status_t AddBool(const char* name, bool value);
	status_t AddInt8(const char* name, int8 value);
	status_t AddUInt8(const char* name, uint8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddUInt16(const char* name, uint16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddUInt32(const char* name, uint32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddUInt64(const char* name, uint64 value);
	status_t AddFloat(const char* name, float value);
	status_t AddDouble(const char* name, double value);
	// Stored with its terminating NUL; a NULL string gives B_BAD_VALUE.
	status_t AddString(const char* name, const char* string);
	status_t AddString(const char* name, const BString& string);
	status_t AddPointer(const char* name, const void* pointer);
	// Stores a copy of the message (its flat form); NULL gives B_BAD_VALUE.
	status_t AddMessage(const char* name, const BMessage* message);
	status_t AddMessenger(const char* name, const BMessenger& messenger);

	// --- Removing.

	// Removes one item; the field goes when its last item goes.
	status_t RemoveData(const char* name, int32 index = 0);
	status_t RemoveName(const char* name);
	// Removes every field; what stays.
	status_t MakeEmpty();

	// --- Finding. type B_ANY_TYPE matches a field of any type. Without an index, item 0.

	status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const;
	status_t FindData(const char* name, type_code type, int32 index, const void** data,
		ssize_t* numBytes) const;
	status_t FindBool(const char* name, bool* value) const;
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindInt8(const char* name, int8* value) const;
	status_t FindInt8(const char* name, int32 index, int8* value) const;
	status_t FindUInt8(const char* name, uint8* value) const;
	status_t FindUInt8(const char* name, int32 index, uint8* value) const;
	status_t FindInt16(const char* name, int16* value) const;
	status_t FindInt16(const char* name, int32 index, int16* value) const;
	status_t FindUInt16(const char* name, uint16* value) const;
	status_t FindUInt16(const char* name, int32 index, uint16* value) const;
	status_t FindInt32(const char* name, int32* value) const;
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindUInt32(const char* name, uint32* value) const;
	status_t FindUInt32(const char* name, int32 index, uint32* value) const;
	status_t FindInt64(const char* name, int64* value) const;
	status_t FindInt64(const char* name, int32 index, int64* value) const;
	status_t FindUInt64(const char* name, uint64* value) const;
	status_t FindUInt64(const char* name, int32 index, uint64* value) const;
	status_t FindFloat(const char* name, float* value) const;
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindDouble(const char* name, double* value) const;
	status_t FindDouble(const char* name, int32 index, double* value) const;
	// B_BAD_DATA for an item that is not NUL-terminated.
	status_t FindString(const char* name, const char** string) const;
	status_t FindString(const char* name, int32 index, const char** string) const;
	status_t FindString(const char* name, BString* string) const;
	status_t FindString(const char* name, int32 index, BString* string) const;
	status_t FindPointer(const char* name, void** pointer) const;
	status_t FindPointer(const char* name, int32 index, void** pointer) const;
	// Replaces *message with the stored one.
	status_t FindMessage(const char* name, BMessage* message) const;
	status_t FindMessage(const char* name, int32 index, BMessage* message) const;
	status_t FindMessenger(const char* name, BMessenger* messenger) const;
	status_t FindMessenger(const char* name, int32 index, BMessenger* messenger) const;

	// --- Testing. true when the field exists with that type and has that item.

	bool HasData(const char* name, type_code type, int32 index = 0) const;
	bool HasBool(const char* name, int32 index = 0) const;
	bool HasInt8(const char* name, int32 index = 0) const;
	bool HasUInt8(const char* name, int32 index = 0) const;
	bool HasInt16(const char* name, int32 index = 0) const;
	bool HasUInt16(const char* name, int32 index = 0) const;
	bool HasInt32(const char* name, int32 index = 0) const;
	bool HasUInt32(const char* name, int32 index = 0) const;
	bool HasInt64(const char* name, int32 index = 0) const;
	bool HasUInt64(const char* name, int32 index = 0) const;
	bool HasFloat(const char* name, int32 index = 0) const;
	bool HasDouble(const char* name, int32 index = 0) const;
	bool HasString(const char* name, int32 index = 0) const;
	bool HasPointer(const char* name, int32 index = 0) const;
	bool HasMessage(const char* name, int32 index = 0) const;
	bool HasMessenger(const char* name, int32 index = 0) const;

	// --- Replacing one item. The field must exist with that type (B_NAME_NOT_FOUND,
	// B_BAD_TYPE) and have the item (B_BAD_INDEX); a fixed-size field keeps its item size
	// (B_BAD_VALUE for another size). Without an index, item 0.

	status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
	status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
		ssize_t numBytes);
	status_t ReplaceBool(const char* name, bool value);
	status_t ReplaceBool(const char* name, int32 index, bool value);
	status_t ReplaceInt8(const char* name, int8 value);
	status_t ReplaceInt8(const char* name, int32 index, int8 value);
	status_t ReplaceUInt8(const char* name, uint8 value);
	status_t ReplaceUInt8(const char* name, int32 index, uint8 value);
	status_t ReplaceInt16(const char* name, int16 value);
	status_t ReplaceInt16(const char* name, int32 index, int16 value);
	status_t ReplaceUInt16(const char* name, uint16 value);
	status_t ReplaceUInt16(const char* name, int32 index, uint16 value);
	status_t ReplaceInt32(const char* name, int32 value);
	status_t ReplaceInt32(const char* name, int32 index, int32 value);
	status_t ReplaceUInt32(const char* name, uint32 value);
	status_t ReplaceUInt32(const char* name, int32 index, uint32 value);
	status_t ReplaceInt64(const char* name, int64 value);
	status_t ReplaceInt64(const char* name, int32 index, int64 value);
	status_t ReplaceUInt64(const char* name, uint64 value);
	status_t ReplaceUInt64(const char* name, int32 index, uint64 value);
	status_t ReplaceFloat(const char* name, float value);
	status_t ReplaceFloat(const char* name, int32 index, float value);
	status_t ReplaceDouble(const char* name, double value);
	status_t ReplaceDouble(const char* name, int32 index, double value);
	status_t ReplaceString(const char* name, const char* string);
	status_t ReplaceString(const char* name, int32 index, const char* string);
	status_t ReplaceString(const char* name, const BString& string);
	status_t ReplaceString(const char* name, int32 index, const BString& string);
	status_t ReplacePointer(const char* name, const void* pointer);
	status_t ReplacePointer(const char* name, int32 index, const void* pointer);
	status_t ReplaceMessage(const char* name, const BMessage* message);
	status_t ReplaceMessage(const char* name, int32 index, const BMessage* message);
	status_t ReplaceMessenger(const char* name, const BMessenger& messenger);
	status_t ReplaceMessenger(const char* name, int32 index, const BMessenger& messenger);

private:
	friend class BLooper;
	friend class BMessenger;

	// A field's items, each item's bytes in a std::string (small ones stay inline). The first
	// item lives in the list itself, so a field with one item costs no allocation of its own.
	class ItemList {
	public:
		size_t size() const { return fHasFirst ? 1 + fMore.size() : 0; }
		std::string& operator[](size_t index) { return index == 0 ? fFirst : fMore[index - 1]; }
		const std::string& operator[](size_t index) const
		{
			return index == 0 ? fFirst : fMore[index - 1];
		}
		void emplace_back(const char* data, size_t size);
		void erase(size_t index);
		void reserve(size_t count);

	private:
		std::string fFirst;
		std::vector<std::string> fMore;
		bool fHasFirst = false;
	};

	struct Field {
		std::string name;
		type_code type;
		bool fixedSize;
		ItemList items;
	};

	Field* _Find(const char* name);
	const Field* _Find(const char* name) const;
	// The item for a typed lookup: checks name, type, index and (for size > 0) the item size.
	status_t _Item(const char* name, type_code type, int32 index, const void* out,
		const std::string** item) const;
	status_t _FindFixed(const char* name, type_code type, int32 index, void* value,
		size_t size) const;
	status_t _Replace(const char* name, type_code type, int32 index, const void* data,
		ssize_t numBytes);
	void _WriteFlat(char* buffer) const;
	void _ClearDelivery();

	std::vector<Field> fFields;

	// Delivery data of a posted message, set by the looper that queues it. Tokens name
	// handlers in the kit's token space; kNoToken where there is none.
	int32 fTargetToken;
	int32 fReplyHandlerToken;
	int32 fReplyLooperToken;
	bool fPreferredTarget;
	bool fWasDelivered;
	// Set by the looper that queues the message, see BPrivate::PostOrder.
	int64 fPostOrder;

	friend int64 BPrivate::PostOrder(const BMessage* message);
};
