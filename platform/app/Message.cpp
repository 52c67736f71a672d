/*
 * Implements BMessage as a list of named fields, each holding one or more byte-string items under
 * a single type code. The typed adders, finders and replacers narrow down to AddData, _Item and
 * _Replace, which make the name, type and index checks and settle the error codes. FlattenedSize
 * and _WriteFlat turn the fields into one block of bytes, and Unflatten reads such a block into a
 * local list that replaces the old fields only once the whole block has been checked. Nested
 * messages are stored as items in that same flat form. Delivery state sits beside the fields and
 * is neither copied nor flattened. Nothing here locks a message; only the post counter is atomic.
 */
#include <Message.h>

#include <Application.h>
#include <DataIO.h>
#include <Handler.h>
#include <Looper.h>
#include <Messenger.h>
#include <String.h>

#include "ApplicationPrivate.h"
#include "TokenSpace.h"

#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

using BPrivate::kNoToken;

namespace {

// The flat form: a header of four uint32 (magic, total size, what, field count), then per
// field: type, flags (bit 0: fixed size), name length, the name's bytes, item count, and per item
// its size and bytes. Numbers in the host's byte order.
const uint32 kFlatMagic = 'KVMF';
const uint32 kFlatFixed = 1;
const size_t kHeaderSize = 4 * sizeof(uint32);

// Writes at the cursor and moves the caller's pointer on, so successive calls lay words end to
// end. It checks no bounds: the buffer must already have the full FlattenedSize(). Names and items
// can have odd lengths, so the cursor may be unaligned, hence memcpy rather than a uint32 store.
void
put32(char*& at, uint32 value)
{
	memcpy(at, &value, sizeof(value));
	at += sizeof(value);
}

// Reads from a bounded buffer; every read checks what is left.
class FlatReader {
public:
	// The reader borrows the buffer. It must outlive the reader and the pointers that GetBytes
	// hands out.
	FlatReader(const char* data, size_t size) : fAt(data), fLeft(size) {}
	bool Get32(uint32* value)
	{
		// A read that fails moves nothing and leaves the output unset, so callers must test the
		// result before using the value.
		if (fLeft < sizeof(uint32))
			return false;
		memcpy(value, fAt, sizeof(uint32));
		fAt += sizeof(uint32);
		fLeft -= sizeof(uint32);
		return true;
	}
	// Hands out a pointer into the buffer instead of a copy. The size is compared with what is
	// left, not added to the pointer first, so a huge length from a damaged image cannot wrap
	// around. A size of zero succeeds.
	bool GetBytes(size_t size, const char** bytes)
	{
		if (fLeft < size)
			return false;
		*bytes = fAt;
		fAt += size;
		fLeft -= size;
		return true;
	}
	size_t Left() const { return fLeft; }

private:
	const char* fAt;
	size_t fLeft;
};

// Fixed item sizes of the typed accessors.
template <typename T>
status_t
add_fixed(BMessage* message, const char* name, type_code type, T value)
{
	// The value's bytes are stored as they lie in memory. The fixed-size flag counts only when
	// this call creates the field; AddData ignores it for later items.
	return message->AddData(name, type, &value, sizeof(T), true);
}

// A non-null source for zero-length items: callers may pass NULL with a size of 0, but std::string
// must not be given a null pointer.
const char kEmptyItem[1] = {0};

} // namespace

namespace {

// Shared by all threads that take a post number, hence atomic.
std::atomic<int64> sPostsSoFar{0};

} // namespace

namespace BPrivate {

// fetch_add returns the value before the addition, so the first caller gets 1 and the second 2.
// Numbering from 1 keeps 0 free as the value of a message that has no number yet.
int64
NextPostOrder()
{
	return sPostsSoFar.fetch_add(1) + 1;
}

// A null message reads as 0, the same as one whose fPostOrder is still at its initial value.
int64
PostOrder(const BMessage* message)
{
	return message != NULL ? message->fPostOrder : 0;
}

// Equals the last number NextPostOrder gave out, or 0 before the first. Other threads may have
// moved it on by the time the caller looks at it.
int64
PostsSoFar()
{
	return sPostsSoFar.load();
}

} // namespace BPrivate

// kNoToken in fReplyLooperToken is what ReturnAddress and SendReply test to see that there is no
// reply address.
BMessage::BMessage() :
	what(0),
	fTargetToken(kNoToken),
	fReplyHandlerToken(kNoToken),
	fReplyLooperToken(kNoToken),
	fPreferredTarget(false),
	fWasDelivered(false),
	fPostOrder(0)
{
}

BMessage::BMessage(uint32 command) : BMessage()
{
	what = command;
}

// Copies the content only. The delivery members start afresh, so a copy of a delivered message
// reports WasDelivered() as false and has no return address.
BMessage::BMessage(const BMessage& other) :
	what(other.what),
	fFields(other.fFields),
	fTargetToken(kNoToken),
	fReplyHandlerToken(kNoToken),
	fReplyLooperToken(kNoToken),
	fPreferredTarget(false),
	fWasDelivered(false),
	fPostOrder(0)
{
}

BMessage&
BMessage::operator=(const BMessage& other)
{
	// Assigning a message to itself must skip the body, or _ClearDelivery would wipe its own
	// return address.
	if (this != &other) {
		what = other.what;
		fFields = other.fFields;
		_ClearDelivery();
	}
	return *this;
}

BMessage::~BMessage()
{
}

// Resets the same six members that the two full constructors initialise. A new delivery member has
// to be added in all three places, or it would survive assignment and Unflatten.
void
BMessage::_ClearDelivery()
{
	fTargetToken = kNoToken;
	fReplyHandlerToken = kNoToken;
	fReplyLooperToken = kNoToken;
	fPreferredTarget = false;
	fWasDelivered = false;
	fPostOrder = 0;
}

// --- Item lists

void
BMessage::ItemList::emplace_back(const char* data, size_t size)
{
	// The first item lives in fFirst and the others in fMore, so a field with a single item needs
	// no vector storage. Item n, for n above 0, is fMore[n - 1].
	if (!fHasFirst) {
		fFirst.assign(data, size);
		fHasFirst = true;
	} else {
		fMore.emplace_back(data, size);
	}
}

// The index must be in range; RemoveData checks it. With items A, B, C, erasing 2 removes
// fMore[1], while erasing 0 moves B into fFirst and drops its old slot, leaving B, C in order.
void
BMessage::ItemList::erase(size_t index)
{
	if (index != 0) {
		fMore.erase(fMore.begin() + static_cast<ptrdiff_t>(index - 1));
	} else if (fMore.empty()) {
		// The list is now empty, and fHasFirst must say so, or the next item added would go to
		// fMore with no first item before it.
		fFirst.clear();
		fHasFirst = false;
	} else {
		fFirst = std::move(fMore.front());
		fMore.erase(fMore.begin());
	}
}

void
BMessage::ItemList::reserve(size_t count)
{
	// One of the items goes to fFirst, so fMore needs one slot less. The test also keeps a count
	// of 0 from wrapping around in the subtraction.
	if (count > 1)
		fMore.reserve(count - 1);
}

// --- Lookup

BMessage::Field*
BMessage::_Find(const char* name)
{
	// Shares the const lookup. Casting the const away is valid because this overload is called on
	// a non-const message.
	return const_cast<Field*>(static_cast<const BMessage*>(this)->_Find(name));
}

// A linear search in the order the fields were added. AddData, Rename and Unflatten keep names
// unique, so the first match is the only one. The pointer goes stale as soon as a field is added
// or removed, because the fields sit in a vector.
const BMessage::Field*
BMessage::_Find(const char* name) const
{
	if (name == NULL)
		return NULL;
	for (const Field& field : fFields) {
		if (field.name == name)
			return &field;
	}
	return NULL;
}

// The common check behind the finders. The order of the tests decides which error a caller sees:
// bad argument, unknown name, wrong type, then bad index. out is only tested for null and not
// written; item is set only on B_OK.
status_t
BMessage::_Item(const char* name, type_code type, int32 index, const void* out,
	const std::string** item) const
{
	if (name == NULL || out == NULL)
		return B_BAD_VALUE;
	const Field* field = _Find(name);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	// B_ANY_TYPE works as a wildcard here, which is why it may not be the type of a stored field.
	if (type != B_ANY_TYPE && field->type != type)
		return B_BAD_TYPE;
	if (index < 0 || static_cast<size_t>(index) >= field->items.size())
		return B_BAD_INDEX;
	*item = &field->items[index];
	return B_OK;
}

status_t
BMessage::_FindFixed(const char* name, type_code type, int32 index, void* value, size_t size) const
{
	const std::string* item;
	status_t status = _Item(name, type, index, value, &item);
	if (status != B_OK)
		return status;
	// AddData takes any size under any type code, so the type alone does not prove the length. A
	// 2-byte item stored as B_INT32_TYPE ends here with B_BAD_DATA instead of being read past its
	// end.
	if (item->size() != size)
		return B_BAD_DATA;
	memcpy(value, item->data(), size);
	return B_OK;
}

// --- Info

status_t
BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const
{
	if (name == NULL || typeFound == NULL)
		return B_BAD_VALUE;
	const Field* field = _Find(name);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	*typeFound = field->type;
	// The count is optional, unlike the type.
	if (countFound != NULL)
		*countFound = static_cast<int32>(field->items.size());
	return B_OK;
}

status_t
BMessage::GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const
{
	if (name == NULL || typeFound == NULL || fixedSize == NULL)
		return B_BAD_VALUE;
	const Field* field = _Find(name);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	*typeFound = field->type;
	*fixedSize = field->fixedSize;
	return B_OK;
}

// The index counts only fields of the requested type. With fields int32, string, int32, asking for
// B_INT32_TYPE at index 1 gives the third field. The name handed out points into the field itself,
// so it lasts only while the field stays in place.
status_t
BMessage::GetInfo(type_code typeRequested, int32 index, const char** nameFound,
	type_code* typeFound, int32* countFound) const
{
	if (nameFound == NULL || typeFound == NULL)
		return B_BAD_VALUE;
	if (index < 0)
		return B_BAD_INDEX;
	int32 seen = 0;
	for (const Field& field : fFields) {
		if (typeRequested != B_ANY_TYPE && field.type != typeRequested)
			continue;
		if (seen++ == index) {
			*nameFound = field.name.c_str();
			*typeFound = field.type;
			if (countFound != NULL)
				*countFound = static_cast<int32>(field.items.size());
			return B_OK;
		}
	}
	// Tells apart "no field of this type" from "fewer than index + 1 of them". An empty message
	// therefore gives B_BAD_TYPE, even for B_ANY_TYPE.
	return seen == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

// Only the constness differs from the overload above. The name is still the message's own storage
// and must be neither written nor freed by the caller.
status_t
BMessage::GetInfo(type_code typeRequested, int32 index, char** nameFound, type_code* typeFound,
	int32* countFound) const
{
	if (nameFound == NULL)
		return B_BAD_VALUE;
	const char* name = NULL;
	status_t status = GetInfo(typeRequested, index, &name, typeFound, countFound);
	if (status == B_OK)
		*nameFound = const_cast<char*>(name);
	return status;
}

// Counts fields, not items: one field with three items counts once.
int32
BMessage::CountNames(type_code type) const
{
	if (type == B_ANY_TYPE)
		return static_cast<int32>(fFields.size());
	int32 count = 0;
	for (const Field& field : fFields) {
		if (field.type == type)
			count++;
	}
	return count;
}

bool
BMessage::IsEmpty() const
{
	return fFields.empty();
}

namespace {

// Shows a code as four characters, highest byte first, if all four are printable, else in hex:
// 0x41424344 prints as 'ABCD' and 1 as 0x00000001.
void
print_code(uint32 code)
{
	char text[4];
	bool printable = true;
	for (int i = 0; i < 4; i++) {
		text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
		// isprint is undefined for negative values, which a plain char of 0x80 or above can be,
		// hence the cast.
		if (!isprint(static_cast<unsigned char>(text[i])))
			printable = false;
	}
	// text has no terminating zero; the precision of 4 in the format keeps printf from reading
	// beyond it.
	if (printable)
		printf("'%.4s'", text);
	else
		printf("0x%08" PRIx32, code);
}

void
print_bytes(const std::string& item)
{
	// At most 16 bytes are shown; a longer item ends in dots.
	const size_t shown = item.size() < 16 ? item.size() : 16;
	printf("%zu bytes:", item.size());
	for (size_t i = 0; i < shown; i++)
		printf(" %02x", static_cast<unsigned char>(item[i]));
	if (shown < item.size())
		printf(" ...");
}

} // namespace

void
BMessage::PrintToStream() const
{
	printf("BMessage(");
	print_code(what);
	printf(") {\n");
	for (const Field& field : fFields) {
		for (size_t i = 0; i < field.items.size(); i++) {
			const std::string& item = field.items[i];
			printf("    %s[%zu] = ", field.name.c_str(), i);
			print_code(field.type);
			printf(" ");
			// Item bytes are copied into the union so that they can be read with the right
			// alignment for each type.
			union {
				int8 i8;
				int16 i16;
				int32 i32;
				int64 i64;
				float f;
				double d;
				void* p;
			} v;
			const size_t size = item.size();
			// An item larger than the union leaves v unset. That is harmless because each case
			// reads v only after comparing the size with its own type, and otherwise prints the
			// raw bytes.
			if (size <= sizeof(v))
				memcpy(&v, item.data(), size);
			switch (field.type) {
				case B_BOOL_TYPE:
					if (size == 1) {
						printf("%s", v.i8 != 0 ? "true" : "false");
						break;
					}
					print_bytes(item);
					break;
				case B_INT8_TYPE:
				case B_UINT8_TYPE:
					if (size == 1) {
						printf("%d", static_cast<int>(v.i8));
						break;
					}
					print_bytes(item);
					break;
				case B_INT16_TYPE:
				case B_UINT16_TYPE:
					if (size == 2) {
						printf("%d", static_cast<int>(v.i16));
						break;
					}
					print_bytes(item);
					break;
				case B_INT32_TYPE:
				case B_UINT32_TYPE:
					if (size == 4) {
						printf("%" PRId32 " (0x%08" PRIx32 ")", v.i32, v.i32);
						break;
					}
					print_bytes(item);
					break;
				case B_INT64_TYPE:
				case B_UINT64_TYPE:
					if (size == 8) {
						printf("%" PRId64, v.i64);
						break;
					}
					print_bytes(item);
					break;
				case B_FLOAT_TYPE:
					if (size == sizeof(float)) {
						printf("%g", static_cast<double>(v.f));
						break;
					}
					print_bytes(item);
					break;
				case B_DOUBLE_TYPE:
					if (size == sizeof(double)) {
						printf("%g", v.d);
						break;
					}
					print_bytes(item);
					break;
				case B_POINTER_TYPE:
					if (size == sizeof(void*)) {
						printf("%p", v.p);
						break;
					}
					print_bytes(item);
					break;
				case B_STRING_TYPE:
					// The text is printed up to its terminator, so an item without a zero as its
					// last byte is dumped as bytes instead.
					if (size > 0 && item[size - 1] == '\0') {
						printf("\"%s\"", item.c_str());
						break;
					}
					print_bytes(item);
					break;
				case B_MESSAGE_TYPE: {
					// The item is decoded only to show its code and field count; its own fields
					// are not listed. Anything Unflatten rejects is printed as bytes.
					BMessage nested;
					if (nested.Unflatten(item.data(), static_cast<ssize_t>(size)) == B_OK) {
						printf("message ");
						print_code(nested.what);
						printf(" with %zu fields", nested.fFields.size());
						break;
					}
					print_bytes(item);
					break;
				}
				default:
					print_bytes(item);
					break;
			}
			printf("\n");
		}
	}
	printf("}\n");
	fflush(stdout);
}

status_t
BMessage::Rename(const char* oldName, const char* newName)
{
	if (oldName == NULL || newName == NULL)
		return B_BAD_VALUE;
	Field* field = _Find(oldName);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	// Must come before the search for newName, which would find this very field and report
	// B_NAME_IN_USE. It comes after the search for oldName, so renaming a missing field to itself
	// still fails.
	if (strcmp(oldName, newName) == 0)
		return B_OK;
	if (_Find(newName) != NULL)
		return B_NAME_IN_USE;
	try {
		field->name = newName;
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}

// --- Delivery

bool
BMessage::WasDelivered() const
{
	return fWasDelivered;
}

// The looper token alone decides whether there is a return address; without one the caller gets a
// default BMessenger.
BMessenger
BMessage::ReturnAddress() const
{
	if (fReplyLooperToken == kNoToken)
		return BMessenger();
	return BMessenger(fReplyHandlerToken, fReplyLooperToken);
}

status_t
BMessage::SendReply(uint32 command, BHandler* replyTo)
{
	BMessage reply(command);
	return SendReply(&reply, replyTo);
}

status_t
BMessage::SendReply(BMessage* reply, BHandler* replyTo)
{
	if (reply == NULL)
		return B_BAD_VALUE;
	BMessenger target = ReturnAddress();
	// A message without a reply address is answered to the application instead, so B_BAD_REPLY
	// arises only when the chosen messenger is not valid.
	if (fReplyLooperToken == kNoToken)
		target = be_app_messenger;
	if (!target.IsValid())
		return B_BAD_REPLY;
	return target.SendMessage(reply, replyTo);
}

// --- Flat form

ssize_t
BMessage::FlattenedSize() const
{
	// Has to mirror _WriteFlat word for word, since that method writes without checking bounds.
	// One int32 item in a field named "id" takes 16 for the header, 16 + 2 for the field's four
	// words and name, and 4 + 4 for the item: 42 bytes.
	size_t size = kHeaderSize;
	for (const Field& field : fFields) {
		size += 4 * sizeof(uint32) + field.name.size();
		for (size_t i = 0; i < field.items.size(); i++)
			size += sizeof(uint32) + field.items[i].size();
	}
	return static_cast<ssize_t>(size);
}

// The caller must supply at least FlattenedSize() bytes, and the message must not change between
// sizing and writing. Names go in without a terminator, as their length precedes them.
void
BMessage::_WriteFlat(char* at) const
{
	put32(at, kFlatMagic);
	put32(at, static_cast<uint32>(FlattenedSize()));
	put32(at, what);
	put32(at, static_cast<uint32>(fFields.size()));
	for (const Field& field : fFields) {
		put32(at, field.type);
		put32(at, field.fixedSize ? kFlatFixed : 0);
		put32(at, static_cast<uint32>(field.name.size()));
		memcpy(at, field.name.data(), field.name.size());
		at += field.name.size();
		put32(at, static_cast<uint32>(field.items.size()));
		for (size_t i = 0; i < field.items.size(); i++) {
			const std::string& item = field.items[i];
			put32(at, static_cast<uint32>(item.size()));
			memcpy(at, item.data(), item.size());
			at += item.size();
		}
	}
}

status_t
BMessage::Flatten(char* buffer, ssize_t size) const
{
	if (buffer == NULL)
		return B_BAD_VALUE;
	// A larger buffer is fine, and the bytes beyond the flat form are left alone. A negative size
	// fails here too, since the flat form has at least its 16-byte header.
	if (size < FlattenedSize())
		return B_NO_MEMORY;
	_WriteFlat(buffer);
	return B_OK;
}

status_t
BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
	if (stream == NULL)
		return B_BAD_VALUE;
	// The flat form is built in memory first, so the stream gets it in a single Write.
	std::string flat;
	try {
		flat.resize(static_cast<size_t>(FlattenedSize()));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	_WriteFlat(flat.data());
	// A negative result is the stream's own error and is passed on. After a short write, size
	// still reports the bytes that went out, while the result is B_IO_ERROR.
	ssize_t written = stream->Write(flat.data(), flat.size());
	if (written < 0)
		return static_cast<status_t>(written);
	if (size != NULL)
		*size = written;
	return static_cast<size_t>(written) == flat.size() ? B_OK : B_IO_ERROR;
}

// For callers that do not know the length: it is taken from the second word of the header. The
// buffer must therefore hold at least those two words and, beyond them, as many bytes as that word
// states.
status_t
BMessage::Unflatten(const char* flatBuffer)
{
	if (flatBuffer == NULL)
		return B_BAD_VALUE;
	uint32 magic;
	uint32 size;
	memcpy(&magic, flatBuffer, sizeof(magic));
	if (magic != kFlatMagic)
		return B_NOT_A_MESSAGE;
	memcpy(&size, flatBuffer + sizeof(uint32), sizeof(size));
	// The overload below takes a signed size; without this limit a large value could turn negative
	// in the cast where ssize_t has 32 bits.
	if (size > static_cast<uint32>(INT32_MAX))
		return B_BAD_DATA;
	return Unflatten(flatBuffer, static_cast<ssize_t>(size));
}

status_t
BMessage::Unflatten(const char* flatBuffer, ssize_t size)
{
	if (flatBuffer == NULL || size < 0)
		return B_BAD_VALUE;
	FlatReader reader(flatBuffer, static_cast<size_t>(size));
	uint32 magic, total, command, fieldCount;
	if (!reader.Get32(&magic) || magic != kFlatMagic)
		return B_NOT_A_MESSAGE;
	// total may be smaller than size: with 100 bytes given and a total of 42, the last 58 are
	// ignored. A total below the header size is refused, which also keeps the subtraction below
	// from wrapping.
	if (!reader.Get32(&total) || total < kHeaderSize || total > static_cast<size_t>(size)
		|| !reader.Get32(&command) || !reader.Get32(&fieldCount))
		return B_BAD_DATA;
	// Starts a new reader just after the header, limited to total, so no field can reach into
	// bytes that follow the image.
	reader = FlatReader(flatBuffer + kHeaderSize, total - kHeaderSize);

	// Fields are gathered here and swapped in at the end, so a damaged image or a lack of memory
	// leaves the message as it was. Nothing is reserved from fieldCount; a false count just runs
	// out of bytes to read.
	std::vector<Field> fields;
	try {
		for (uint32 f = 0; f < fieldCount; f++) {
			uint32 type, flags, nameLength, itemCount;
			const char* name;
			if (!reader.Get32(&type) || !reader.Get32(&flags) || !reader.Get32(&nameLength)
				|| !reader.GetBytes(nameLength, &name) || !reader.Get32(&itemCount))
				return B_BAD_DATA;
			// Every item takes at least its size word, so a damaged count cannot make us
			// reserve more than the image could hold.
			if (nameLength == 0 || memchr(name, '\0', nameLength) != NULL || itemCount == 0
				|| itemCount > reader.Left() / sizeof(uint32) || type == B_ANY_TYPE)
				return B_BAD_DATA;
			Field field;
			field.name.assign(name, nameLength);
			field.type = type;
			field.fixedSize = (flags & kFlatFixed) != 0;
			field.items.reserve(itemCount);
			for (uint32 i = 0; i < itemCount; i++) {
				uint32 itemSize;
				const char* bytes;
				if (!reader.Get32(&itemSize) || !reader.GetBytes(itemSize, &bytes))
					return B_BAD_DATA;
				// Keeps the rule AddData enforces: all items of a fixed-size field are as long as
				// the first.
				if (field.fixedSize && i > 0 && itemSize != field.items[0].size())
					return B_BAD_DATA;
				// Copies the bytes, so the message does not depend on flatBuffer after the call.
				field.items.emplace_back(bytes, itemSize);
			}
			// _Find stops at the first match, so a second field of the same name could not be
			// reached; such an image is refused.
			for (const Field& earlier : fields) {
				if (earlier.name == field.name)
					return B_BAD_DATA;
			}
			fields.push_back(std::move(field));
		}
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	// Bytes left inside total mean that the counts and the stated size disagree.
	if (reader.Left() != 0)
		return B_BAD_DATA;

	// Nothing can fail from here on. The old fields move into the local vector and are freed on
	// return, and the old delivery state goes with them.
	what = command;
	fFields.swap(fields);
	_ClearDelivery();
	return B_OK;
}

// --- Adding

status_t
BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
	bool isFixedSize, int32 count)
{
	// NULL data is accepted only together with a size of 0, which adds an empty item.
	if (name == NULL || name[0] == '\0' || numBytes < 0 || (data == NULL && numBytes > 0))
		return B_BAD_VALUE;
	if (type == B_ANY_TYPE)
		return B_BAD_TYPE;
	const size_t size = static_cast<size_t>(numBytes);
	try {
		Field* field = _Find(name);
		if (field != NULL) {
			if (field->type != type)
				return B_BAD_TYPE;
			// An existing field keeps the flag it was created with, whatever isFixedSize says now.
			// Reading items[0] relies on a field having at least one item: RemoveData drops the
			// field along with its last item, and Unflatten refuses a count of 0.
			if (field->fixedSize && field->items[0].size() != size)
				return B_BAD_VALUE;
			field->items.emplace_back(size > 0 ? static_cast<const char*>(data) : kEmptyItem, size);
			return B_OK;
		}
		// The field is completed before it joins fFields, so running out of memory halfway leaves
		// no field without items.
		Field newField;
		newField.name = name;
		newField.type = type;
		newField.fixedSize = isFixedSize;
		// count is only a hint for the items to come, and is used just when the field is created.
		// It is capped at 64, so an exaggerated count costs little: 10 reserves nine slots in
		// fMore, 1000 reserves 63.
		if (count > 1)
			newField.items.reserve(static_cast<size_t>(count < 64 ? count : 64));
		newField.items.emplace_back(size > 0 ? static_cast<const char*>(data) : kEmptyItem, size);
		// Room for four fields up front spares small messages repeated growth, which would move
		// the fields each time.
		if (fFields.empty())
			fFields.reserve(4);
		fFields.push_back(std::move(newField));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}

// Stored as one uint8 of 0 or 1, so the format does not hang on the size of bool. FindBool and
// ReplaceBool use the same form.
status_t
BMessage::AddBool(const char* name, bool value)
{
	return add_fixed<uint8>(this, name, B_BOOL_TYPE, value ? 1 : 0);
}

status_t
BMessage::AddInt8(const char* name, int8 value)
{
	return add_fixed(this, name, B_INT8_TYPE, value);
}

status_t
BMessage::AddUInt8(const char* name, uint8 value)
{
	return add_fixed(this, name, B_UINT8_TYPE, value);
}

status_t
BMessage::AddInt16(const char* name, int16 value)
{
	return add_fixed(this, name, B_INT16_TYPE, value);
}

status_t
BMessage::AddUInt16(const char* name, uint16 value)
{
	return add_fixed(this, name, B_UINT16_TYPE, value);
}

status_t
BMessage::AddInt32(const char* name, int32 value)
{
	return add_fixed(this, name, B_INT32_TYPE, value);
}

status_t
BMessage::AddUInt32(const char* name, uint32 value)
{
	return add_fixed(this, name, B_UINT32_TYPE, value);
}

status_t
BMessage::AddInt64(const char* name, int64 value)
{
	return add_fixed(this, name, B_INT64_TYPE, value);
}

status_t
BMessage::AddUInt64(const char* name, uint64 value)
{
	return add_fixed(this, name, B_UINT64_TYPE, value);
}

status_t
BMessage::AddFloat(const char* name, float value)
{
	return add_fixed(this, name, B_FLOAT_TYPE, value);
}

status_t
BMessage::AddDouble(const char* name, double value)
{
	return add_fixed(this, name, B_DOUBLE_TYPE, value);
}

status_t
BMessage::AddString(const char* name, const char* string)
{
	if (string == NULL)
		return B_BAD_VALUE;
	// The terminator is stored as well: "abc" takes 4 bytes and an empty string 1. FindString
	// depends on it to hand out the stored bytes as a C string. The field is not fixed-size, so
	// its strings may differ in length.
	return AddData(name, B_STRING_TYPE, string, static_cast<ssize_t>(strlen(string) + 1), false);
}

// Goes through the C string, so the text ends at the first zero byte.
status_t
BMessage::AddString(const char* name, const BString& string)
{
	return AddString(name, string.String());
}

// Stores the address only. The message neither copies nor frees what it points to, and the caller
// has to keep it alive.
status_t
BMessage::AddPointer(const char* name, const void* pointer)
{
	return add_fixed(this, name, B_POINTER_TYPE, pointer);
}

// Stores a flattened snapshot, so later changes to the given message do not show up here. The
// snapshot is finished before AddData touches the fields, which lets a message be added to itself.
// Delivery state is not part of it.
status_t
BMessage::AddMessage(const char* name, const BMessage* message)
{
	if (name == NULL || message == NULL)
		return B_BAD_VALUE;
	std::string flat;
	try {
		flat.resize(static_cast<size_t>(message->FlattenedSize()));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	message->_WriteFlat(flat.data());
	return AddData(name, B_MESSAGE_TYPE, flat.data(), static_cast<ssize_t>(flat.size()), false);
}

status_t
BMessage::AddMessenger(const char* name, const BMessenger& messenger)
{
	// Handler token first, then looper token. FindMessenger and ReplaceMessenger rely on the same
	// order.
	int32 tokens[2] = {messenger.fHandlerToken, messenger.fLooperToken};
	return AddData(name, B_MESSENGER_TYPE, tokens, sizeof(tokens), true);
}

// --- Removing

status_t
BMessage::RemoveData(const char* name, int32 index)
{
	if (name == NULL)
		return B_BAD_VALUE;
	Field* field = _Find(name);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	if (index < 0 || static_cast<size_t>(index) >= field->items.size())
		return B_BAD_INDEX;
	// Removing the last item removes the whole field, because AddData and others read items[0] and
	// expect it to exist.
	if (field->items.size() == 1)
		return RemoveName(name);
	// Items after the index move down by one, so a loop that removes several should run from the
	// highest index to the lowest.
	field->items.erase(static_cast<size_t>(index));
	return B_OK;
}

// Erasing shifts the later fields forward, which makes any Field pointer or name obtained earlier
// unreliable.
status_t
BMessage::RemoveName(const char* name)
{
	if (name == NULL)
		return B_BAD_VALUE;
	for (auto it = fFields.begin(); it != fFields.end(); ++it) {
		if (it->name == name) {
			fFields.erase(it);
			return B_OK;
		}
	}
	return B_NAME_NOT_FOUND;
}

// Drops the fields only; what and the delivery state stay, so a delivered message can still be
// replied to.
status_t
BMessage::MakeEmpty()
{
	fFields.clear();
	return B_OK;
}

// --- Finding

status_t
BMessage::FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const
{
	return FindData(name, type, 0, data, numBytes);
}

// The data pointer refers to the message's own storage, without a copy. It stays good only until
// the item is replaced or the fields are changed. The null check on data happens in _Item.
status_t
BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
	ssize_t* numBytes) const
{
	if (numBytes == NULL)
		return B_BAD_VALUE;
	const std::string* item;
	status_t status = _Item(name, type, index, data, &item);
	if (status != B_OK)
		return status;
	*data = item->data();
	*numBytes = static_cast<ssize_t>(item->size());
	return B_OK;
}

// Defines two overloads for each type, the one without an index reading item 0. The type code must
// match exactly: FindUInt32 on a field added with AddInt32 returns B_BAD_TYPE, though both have 4
// bytes.
#define KV_FIND_FIXED(Name, Type, TypeCode) \
	status_t BMessage::Find##Name(const char* name, Type* value) const \
	{ \
		return _FindFixed(name, TypeCode, 0, value, sizeof(Type)); \
	} \
	status_t BMessage::Find##Name(const char* name, int32 index, Type* value) const \
	{ \
		return _FindFixed(name, TypeCode, index, value, sizeof(Type)); \
	}

KV_FIND_FIXED(Int8, int8, B_INT8_TYPE)
KV_FIND_FIXED(UInt8, uint8, B_UINT8_TYPE)
KV_FIND_FIXED(Int16, int16, B_INT16_TYPE)
KV_FIND_FIXED(UInt16, uint16, B_UINT16_TYPE)
KV_FIND_FIXED(Int32, int32, B_INT32_TYPE)
KV_FIND_FIXED(UInt32, uint32, B_UINT32_TYPE)
KV_FIND_FIXED(Int64, int64, B_INT64_TYPE)
KV_FIND_FIXED(UInt64, uint64, B_UINT64_TYPE)
KV_FIND_FIXED(Float, float, B_FLOAT_TYPE)
KV_FIND_FIXED(Double, double, B_DOUBLE_TYPE)
KV_FIND_FIXED(Pointer, void*, B_POINTER_TYPE)

#undef KV_FIND_FIXED

status_t
BMessage::FindBool(const char* name, bool* value) const
{
	return FindBool(name, 0, value);
}

// Reads into a uint8 and takes anything but 0 as true. value is checked here because _FindFixed
// only sees the address of the local; on an error it is left unchanged.
status_t
BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	uint8 stored;
	if (value == NULL)
		return B_BAD_VALUE;
	status_t status = _FindFixed(name, B_BOOL_TYPE, index, &stored, sizeof(stored));
	if (status == B_OK)
		*value = stored != 0;
	return status;
}

status_t
BMessage::FindString(const char* name, const char** string) const
{
	return FindString(name, 0, string);
}

status_t
BMessage::FindString(const char* name, int32 index, const char** string) const
{
	const std::string* item;
	status_t status = _Item(name, B_STRING_TYPE, index, string, &item);
	if (status != B_OK)
		return status;
	// AddData and Unflatten can store B_STRING_TYPE items without a terminator. Handing those out
	// as a C string would let the caller read past the end.
	if (item->empty() || (*item)[item->size() - 1] != '\0')
		return B_BAD_DATA;
	*string = item->data();
	return B_OK;
}

status_t
BMessage::FindString(const char* name, BString* string) const
{
	return FindString(name, 0, string);
}

// Unlike the const char* form, this copies the text, so the result survives changes to the
// message.
status_t
BMessage::FindString(const char* name, int32 index, BString* string) const
{
	if (string == NULL)
		return B_BAD_VALUE;
	const char* found;
	status_t status = FindString(name, index, &found);
	if (status != B_OK)
		return status;
	string->SetTo(found);
	return B_OK;
}

status_t
BMessage::FindMessage(const char* name, BMessage* message) const
{
	return FindMessage(name, 0, message);
}

status_t
BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
	const std::string* item;
	status_t status = _Item(name, B_MESSAGE_TYPE, index, message, &item);
	if (status != B_OK)
		return status;
	// Finding into the message itself replaces the very fields that hold item. The nested message
	// is decoded into a copy first and assigned only on success.
	if (message == this) {
		BMessage copy;
		status = copy.Unflatten(item->data(), static_cast<ssize_t>(item->size()));
		if (status == B_OK)
			*message = copy;
		return status == B_NOT_A_MESSAGE ? B_BAD_DATA : status;
	}
	status = message->Unflatten(item->data(), static_cast<ssize_t>(item->size()));
	// The field exists and has the right type, so bytes that are no flat message count as bad
	// data. Passing B_NOT_A_MESSAGE on would seem to speak of this message.
	return status == B_NOT_A_MESSAGE ? B_BAD_DATA : status;
}

status_t
BMessage::FindMessenger(const char* name, BMessenger* messenger) const
{
	return FindMessenger(name, 0, messenger);
}

status_t
BMessage::FindMessenger(const char* name, int32 index, BMessenger* messenger) const
{
	int32 tokens[2];
	if (messenger == NULL)
		return B_BAD_VALUE;
	status_t status = _FindFixed(name, B_MESSENGER_TYPE, index, tokens, sizeof(tokens));
	if (status == B_OK)
		*messenger = BMessenger(tokens[0], tokens[1]);
	return status;
}

// --- Testing

bool
BMessage::HasData(const char* name, type_code type, int32 index) const
{
	// A null or unknown name simply gives false. Only type and index are compared, not the item's
	// size, so HasInt32 can be true where FindInt32 returns B_BAD_DATA for an item of another
	// length.
	const Field* field = _Find(name);
	return field != NULL && (type == B_ANY_TYPE || field->type == type) && index >= 0
		&& static_cast<size_t>(index) < field->items.size();
}

bool
BMessage::HasBool(const char* name, int32 index) const
{
	return HasData(name, B_BOOL_TYPE, index);
}
bool
BMessage::HasInt8(const char* name, int32 index) const
{
	return HasData(name, B_INT8_TYPE, index);
}
bool
BMessage::HasUInt8(const char* name, int32 index) const
{
	return HasData(name, B_UINT8_TYPE, index);
}
bool
BMessage::HasInt16(const char* name, int32 index) const
{
	return HasData(name, B_INT16_TYPE, index);
}
bool
BMessage::HasUInt16(const char* name, int32 index) const
{
	return HasData(name, B_UINT16_TYPE, index);
}
bool
BMessage::HasInt32(const char* name, int32 index) const
{
	return HasData(name, B_INT32_TYPE, index);
}
bool
BMessage::HasUInt32(const char* name, int32 index) const
{
	return HasData(name, B_UINT32_TYPE, index);
}
bool
BMessage::HasInt64(const char* name, int32 index) const
{
	return HasData(name, B_INT64_TYPE, index);
}
bool
BMessage::HasUInt64(const char* name, int32 index) const
{
	return HasData(name, B_UINT64_TYPE, index);
}
bool
BMessage::HasFloat(const char* name, int32 index) const
{
	return HasData(name, B_FLOAT_TYPE, index);
}
bool
BMessage::HasDouble(const char* name, int32 index) const
{
	return HasData(name, B_DOUBLE_TYPE, index);
}
bool
BMessage::HasString(const char* name, int32 index) const
{
	// Does not look for the terminator that FindString insists on.
	return HasData(name, B_STRING_TYPE, index);
}
bool
BMessage::HasPointer(const char* name, int32 index) const
{
	return HasData(name, B_POINTER_TYPE, index);
}
bool
BMessage::HasMessage(const char* name, int32 index) const
{
	return HasData(name, B_MESSAGE_TYPE, index);
}
bool
BMessage::HasMessenger(const char* name, int32 index) const
{
	return HasData(name, B_MESSENGER_TYPE, index);
}

// --- Replacing

status_t
BMessage::_Replace(const char* name, type_code type, int32 index, const void* data,
	ssize_t numBytes)
{
	if (name == NULL || numBytes < 0 || (data == NULL && numBytes > 0))
		return B_BAD_VALUE;
	Field* field = _Find(name);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	if (type != B_ANY_TYPE && field->type != type)
		return B_BAD_TYPE;
	// Replacing never adds: the item must exist already, and an index equal to the item count is
	// refused.
	if (index < 0 || static_cast<size_t>(index) >= field->items.size())
		return B_BAD_INDEX;
	const size_t size = static_cast<size_t>(numBytes);
	// A fixed-size field keeps its item length even when it has just one item. To change the
	// length, the field has to be removed and added again.
	if (field->fixedSize && field->items[index].size() != size)
		return B_BAD_VALUE;
	try {
		field->items[index].assign(size > 0 ? static_cast<const char*>(data) : kEmptyItem, size);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}

status_t
BMessage::ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes)
{
	return ReplaceData(name, type, 0, data, numBytes);
}

status_t
BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
	ssize_t numBytes)
{
	// _Replace would take B_ANY_TYPE as a wildcard and overwrite an item of whatever type, so the
	// public entry refuses it and makes the caller name the type.
	if (type == B_ANY_TYPE)
		return B_BAD_TYPE;
	return _Replace(name, type, index, data, numBytes);
}

// The counterpart of the find macro: the form without an index replaces item 0. The size comes
// from the parameter's type, so it must match the type the adder stored, or _Replace returns
// B_BAD_VALUE.
#define KV_REPLACE_FIXED(Name, Type, TypeCode) \
	status_t BMessage::Replace##Name(const char* name, Type value) \
	{ \
		return _Replace(name, TypeCode, 0, &value, sizeof(value)); \
	} \
	status_t BMessage::Replace##Name(const char* name, int32 index, Type value) \
	{ \
		return _Replace(name, TypeCode, index, &value, sizeof(value)); \
	}

KV_REPLACE_FIXED(Int8, int8, B_INT8_TYPE)
KV_REPLACE_FIXED(UInt8, uint8, B_UINT8_TYPE)
KV_REPLACE_FIXED(Int16, int16, B_INT16_TYPE)
KV_REPLACE_FIXED(UInt16, uint16, B_UINT16_TYPE)
KV_REPLACE_FIXED(Int32, int32, B_INT32_TYPE)
KV_REPLACE_FIXED(UInt32, uint32, B_UINT32_TYPE)
KV_REPLACE_FIXED(Int64, int64, B_INT64_TYPE)
KV_REPLACE_FIXED(UInt64, uint64, B_UINT64_TYPE)
KV_REPLACE_FIXED(Float, float, B_FLOAT_TYPE)
KV_REPLACE_FIXED(Double, double, B_DOUBLE_TYPE)
KV_REPLACE_FIXED(Pointer, const void*, B_POINTER_TYPE)

#undef KV_REPLACE_FIXED

status_t
BMessage::ReplaceBool(const char* name, bool value)
{
	return ReplaceBool(name, 0, value);
}

status_t
BMessage::ReplaceBool(const char* name, int32 index, bool value)
{
	uint8 stored = value ? 1 : 0;
	return _Replace(name, B_BOOL_TYPE, index, &stored, sizeof(stored));
}

status_t
BMessage::ReplaceString(const char* name, const char* string)
{
	return ReplaceString(name, 0, string);
}

status_t
BMessage::ReplaceString(const char* name, int32 index, const char* string)
{
	if (string == NULL)
		return B_BAD_VALUE;
	// Counts the terminator, as AddString does. The new text may be longer or shorter than the old
	// one if the field was made by AddString, which does not mark it as fixed-size.
	return _Replace(name, B_STRING_TYPE, index, string, static_cast<ssize_t>(strlen(string) + 1));
}

status_t
BMessage::ReplaceString(const char* name, const BString& string)
{
	return ReplaceString(name, 0, string.String());
}

status_t
BMessage::ReplaceString(const char* name, int32 index, const BString& string)
{
	return ReplaceString(name, index, string.String());
}

status_t
BMessage::ReplaceMessage(const char* name, const BMessage* message)
{
	return ReplaceMessage(name, 0, message);
}

status_t
BMessage::ReplaceMessage(const char* name, int32 index, const BMessage* message)
{
	if (message == NULL)
		return B_BAD_VALUE;
	// The flat form is completed before the old item is touched, so a message can be put into one
	// of its own fields, and a failed allocation leaves the old item in place.
	std::string flat;
	try {
		flat.resize(static_cast<size_t>(message->FlattenedSize()));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	message->_WriteFlat(flat.data());
	return _Replace(name, B_MESSAGE_TYPE, index, flat.data(), static_cast<ssize_t>(flat.size()));
}

status_t
BMessage::ReplaceMessenger(const char* name, const BMessenger& messenger)
{
	return ReplaceMessenger(name, 0, messenger);
}

status_t
BMessage::ReplaceMessenger(const char* name, int32 index, const BMessenger& messenger)
{
	// Same token order and size as in AddMessenger, so the fixed-size check in _Replace passes for
	// fields made there.
	int32 tokens[2] = {messenger.fHandlerToken, messenger.fLooperToken};
	return _Replace(name, B_MESSENGER_TYPE, index, tokens, sizeof(tokens));
}
