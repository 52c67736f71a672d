// BMessage field access: a sequence of operations chosen by the input (adding, finding,
// replacing, removing and renaming fields of a few names and types, copies, flattening) run
// against a message and against a plain model of what the message must then hold, and the
// input's last bytes handed to Unflatten as a damaged or made-up image.
//
// After every step the message must answer like the model: the same status for each call, the
// same fields in the same order, the same items byte for byte. Unflatten of any bytes must
// either fail and leave the message as it was, or give a message whose own image unflattens to
// the same message again.

#include "FuzzChunks.h"

#include <Message.h>
#include <String.h>
#include <TypeConstants.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ModelField {
	std::string name;
	type_code type;
	bool fixedSize;
	std::vector<std::string> items;
};

class Model {
public:
	ModelField* Find(const std::string& name)
	{
		for (ModelField& field : fFields) {
			if (field.name == name)
				return &field;
		}
		return nullptr;
	}

	status_t Add(const std::string& name, type_code type, const std::string& bytes, bool fixed)
	{
		if (type == B_ANY_TYPE)
			return B_BAD_TYPE;
		ModelField* field = Find(name);
		if (field == nullptr) {
			fFields.push_back({name, type, fixed, {bytes}});
			return B_OK;
		}
		if (field->type != type)
			return B_BAD_TYPE;
		if (field->fixedSize && field->items[0].size() != bytes.size())
			return B_BAD_VALUE;
		field->items.push_back(bytes);
		return B_OK;
	}

	// The item a lookup of this type and index finds, or the status it fails with.
	status_t Lookup(const std::string& name, type_code type, int32 index, const std::string** item)
	{
		ModelField* field = Find(name);
		if (field == nullptr)
			return B_NAME_NOT_FOUND;
		if (type != B_ANY_TYPE && type != field->type)
			return B_BAD_TYPE;
		if (index < 0 || static_cast<size_t>(index) >= field->items.size())
			return B_BAD_INDEX;
		*item = &field->items[index];
		return B_OK;
	}

	status_t Replace(const std::string& name, type_code type, int32 index, const std::string& bytes)
	{
		const std::string* item = nullptr;
		const status_t status = Lookup(name, type, index, &item);
		if (status != B_OK)
			return status;
		ModelField* field = Find(name);
		if (field->fixedSize && item->size() != bytes.size())
			return B_BAD_VALUE;
		field->items[index] = bytes;
		return B_OK;
	}

	status_t Remove(const std::string& name, int32 index)
	{
		for (size_t i = 0; i < fFields.size(); i++) {
			if (fFields[i].name != name)
				continue;
			if (index < 0 || static_cast<size_t>(index) >= fFields[i].items.size())
				return B_BAD_INDEX;
			fFields[i].items.erase(fFields[i].items.begin() + index);
			if (fFields[i].items.empty())
				fFields.erase(fFields.begin() + i);
			return B_OK;
		}
		return B_NAME_NOT_FOUND;
	}

	status_t RemoveName(const std::string& name)
	{
		for (size_t i = 0; i < fFields.size(); i++) {
			if (fFields[i].name == name) {
				fFields.erase(fFields.begin() + i);
				return B_OK;
			}
		}
		return B_NAME_NOT_FOUND;
	}

	status_t Rename(const std::string& from, const std::string& to)
	{
		ModelField* field = Find(from);
		if (field == nullptr)
			return B_NAME_NOT_FOUND;
		if (Find(to) != nullptr)
			return B_NAME_IN_USE;
		field->name = to;
		return B_OK;
	}

	void Clear() { fFields.clear(); }
	const std::vector<ModelField>& Fields() const { return fFields; }

private:
	std::vector<ModelField> fFields;
};

// The message holds exactly what the model holds.
void
Compare(const BMessage& message, const Model& model)
{
	const std::vector<ModelField>& fields = model.Fields();
	FUZZ_EXPECT(message.CountNames(B_ANY_TYPE) == static_cast<int32>(fields.size()));
	FUZZ_EXPECT(message.IsEmpty() == fields.empty());
	for (size_t i = 0; i < fields.size(); i++) {
		const ModelField& field = fields[i];
		const char* name = nullptr;
		type_code type = 0;
		int32 count = 0;
		FUZZ_EXPECT(
			message.GetInfo(B_ANY_TYPE, static_cast<int32>(i), &name, &type, &count) == B_OK);
		FUZZ_EXPECT(name != nullptr && field.name == name);
		FUZZ_EXPECT(type == field.type);
		FUZZ_EXPECT(count == static_cast<int32>(field.items.size()));
		bool fixed = !field.fixedSize;
		FUZZ_EXPECT(message.GetInfo(field.name.c_str(), &type, &fixed) == B_OK);
		FUZZ_EXPECT(fixed == field.fixedSize);
		for (size_t k = 0; k < field.items.size(); k++) {
			const void* data = nullptr;
			ssize_t size = -1;
			FUZZ_EXPECT(message.FindData(field.name.c_str(), field.type, static_cast<int32>(k),
							&data, &size)
				== B_OK);
			FUZZ_EXPECT(size == static_cast<ssize_t>(field.items[k].size()));
			FUZZ_EXPECT(size == 0 || memcmp(data, field.items[k].data(), size) == 0);
		}
	}
	const char* name = nullptr;
	type_code type = 0;
	// One past the last field: out of range (B_BAD_TYPE, as the classic kit answers, when
	// there is no field at all).
	const status_t past = message.GetInfo(B_ANY_TYPE, static_cast<int32>(fields.size()), &name,
		&type);
	FUZZ_EXPECT(past == B_BAD_INDEX || (fields.empty() && past == B_BAD_TYPE));
}

std::string
Flat(const BMessage& message)
{
	const ssize_t size = message.FlattenedSize();
	FUZZ_EXPECT(size > 0);
	std::unique_ptr<char[]> buffer(new char[size]);
	FUZZ_EXPECT(message.Flatten(buffer.get(), size) == B_OK);
	return std::string(buffer.get(), size);
}

constexpr uint32 kResultWhat = 'VizP';

const type_code kTypes[] = {B_INT8_TYPE, B_INT32_TYPE, B_STRING_TYPE, B_RAW_TYPE, 0, B_ANY_TYPE};

std::string
Bytes(const void* data, size_t size)
{
	return std::string(static_cast<const char*>(data), size);
}

// Seeds: the images of messages like the engine's results, each followed by a zero byte (no
// steps), so that the whole seed but that byte goes to Unflatten. Written when the fuzzer is
// started with KV_FUZZ_WRITE_SEEDS=DIR.
void
WriteSeeds(const char* directory)
{
	std::vector<BMessage> messages;
	BMessage get(kResultWhat);
	get.AddInt8("cmd", 4);
	get.AddInt32("errno", 0);
	get.AddData("data", 0, "#!ws\xff\xff hello", 12, true, 1);
	get.AddString("fname", "hello.fx");
	messages.push_back(get);
	BMessage entry(kResultWhat);
	entry.AddInt8("cmd", 2);
	entry.AddInt32("errno", -2147483622);
	entry.AddString("fname", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88/");
	messages.push_back(entry);
	BMessage request('_GET');
	request.AddString("fname", "games/puzzle.fx");
	request.AddString("fname", "racer.fx");
	BMessage nested('_PUT');
	nested.AddMessage("request", &request);
	nested.AddBool("done", true);
	nested.AddDouble("ratio", 0.5);
	messages.push_back(nested);
	messages.push_back(BMessage());
	for (size_t i = 0; i < messages.size(); i++) {
		const std::string seed = Flat(messages[i]) + '\0';
		const std::string path = std::string(directory) + "/result-" + std::to_string(i);
		FILE* file = fopen(path.c_str(), "wb");
		FUZZ_EXPECT(file != nullptr);
		FUZZ_EXPECT(fwrite(seed.data(), 1, seed.size(), file) == seed.size());
		fclose(file);
	}
}

} // namespace

extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	if (const char* directory = getenv("KV_FUZZ_WRITE_SEEDS"))
		WriteSeeds(directory);
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzedDataProvider input(data, size);
	BMessage message('fuzz');
	Model model;

	const int steps = input.ConsumeIntegralInRange<int>(0, 64);
	for (int step = 0; step < steps && input.remaining_bytes() > 0; step++) {
		static const char* const kNames[] = {"a", "b", "cmd", "data", "a b"};
		const std::string name = kNames[input.ConsumeIntegralInRange<int>(0, 4)];
		const type_code type = input.ConsumeBool() ? kTypes[input.ConsumeIntegralInRange<int>(0, 5)]
												   : input.ConsumeIntegral<uint32>();
		const int32 index = input.ConsumeIntegralInRange<int32>(-1, 4);
		const char* cname = name.c_str();

		switch (input.ConsumeIntegralInRange<int>(0, 13)) {
			case 0: {
				const std::string bytes = input.ConsumeRandomLengthString(16);
				const bool fixed = input.ConsumeBool();
				const status_t expected = model.Add(name, type, bytes, fixed);
				FUZZ_EXPECT(message.AddData(cname, type, bytes.data(),
								static_cast<ssize_t>(bytes.size()), fixed)
					== expected);
				break;
			}
			case 1: {
				const int32 value = input.ConsumeIntegral<int32>();
				FUZZ_EXPECT(message.AddInt32(cname, value)
					== model.Add(name, B_INT32_TYPE, Bytes(&value, 4), true));
				break;
			}
			case 2: {
				const int8 value = input.ConsumeIntegral<int8>();
				FUZZ_EXPECT(message.AddInt8(cname, value)
					== model.Add(name, B_INT8_TYPE, Bytes(&value, 1), true));
				break;
			}
			case 3: {
				const std::string text = input.ConsumeRandomLengthString(16);
				const std::string stored = std::string(text.c_str()) + '\0';
				FUZZ_EXPECT(message.AddString(cname, text.c_str())
					== model.Add(name, B_STRING_TYPE, stored, false));
				break;
			}
			case 4: {
				const void* found = nullptr;
				ssize_t foundSize = -1;
				const std::string* item = nullptr;
				const status_t expected = model.Lookup(name, type, index, &item);
				FUZZ_EXPECT(message.FindData(cname, type, index, &found, &foundSize) == expected);
				if (expected == B_OK) {
					FUZZ_EXPECT(foundSize == static_cast<ssize_t>(item->size()));
					FUZZ_EXPECT(foundSize == 0 || memcmp(found, item->data(), foundSize) == 0);
				} else {
					FUZZ_EXPECT(found == nullptr && foundSize == -1);
				}
				break;
			}
			case 5: {
				int32 value = 12345;
				const std::string* item = nullptr;
				status_t expected = model.Lookup(name, B_INT32_TYPE, index, &item);
				if (expected == B_OK && item->size() != 4)
					expected = B_BAD_DATA;
				FUZZ_EXPECT(message.FindInt32(cname, index, &value) == expected);
				if (expected == B_OK)
					FUZZ_EXPECT(memcmp(&value, item->data(), 4) == 0);
				else
					FUZZ_EXPECT(value == 12345);
				break;
			}
			case 6: {
				const char* text = nullptr;
				const std::string* item = nullptr;
				const status_t status = message.FindString(cname, index, &text);
				const status_t expected = model.Lookup(name, B_STRING_TYPE, index, &item);
				// An item stored as raw bytes under the string type may be refused as bad
				// data; a string handed out must be the item's bytes up to a NUL within it.
				if (expected == B_OK && status == B_OK) {
					FUZZ_EXPECT(text != nullptr);
					const size_t length = strlen(text);
					FUZZ_EXPECT(length < item->size() && (*item)[length] == '\0');
					FUZZ_EXPECT(memcmp(text, item->data(), length) == 0);
				} else {
					FUZZ_EXPECT(status == expected || (expected == B_OK && status == B_BAD_DATA));
					FUZZ_EXPECT(text == nullptr);
				}
				BString copy("unchanged");
				const status_t again = message.FindString(cname, index, &copy);
				FUZZ_EXPECT(again == status);
				if (again == B_OK)
					FUZZ_EXPECT(copy == text);
				else
					FUZZ_EXPECT(copy == "unchanged");
				break;
			}
			case 7: {
				const std::string bytes = input.ConsumeRandomLengthString(16);
				// The wildcard names no type to replace with.
				if (type == B_ANY_TYPE)
					break;
				const status_t expected = model.Replace(name, type, index, bytes);
				FUZZ_EXPECT(message.ReplaceData(cname, type, index, bytes.data(),
								static_cast<ssize_t>(bytes.size()))
					== expected);
				break;
			}
			case 8: {
				const int32 value = input.ConsumeIntegral<int32>();
				const std::string* item = nullptr;
				status_t expected = model.Lookup(name, B_INT32_TYPE, index, &item);
				// An int32 field item of another size (added as raw data) is left out: what a
				// typed replace does with it is not defined.
				if (expected == B_OK && item->size() != 4)
					break;
				if (expected == B_OK)
					expected = model.Replace(name, B_INT32_TYPE, index, Bytes(&value, 4));
				FUZZ_EXPECT(message.ReplaceInt32(cname, index, value) == expected);
				break;
			}
			case 9:
				FUZZ_EXPECT(message.RemoveData(cname, index) == model.Remove(name, index));
				break;
			case 10:
				FUZZ_EXPECT(message.RemoveName(cname) == model.RemoveName(name));
				break;
			case 11: {
				const std::string to = kNames[input.ConsumeIntegralInRange<int>(0, 4)];
				if (to != name)
					FUZZ_EXPECT(message.Rename(cname, to.c_str()) == model.Rename(name, to));
				break;
			}
			case 12: {
				// Copies, and the flat form there and back.
				BMessage copy(message);
				Compare(copy, model);
				BMessage assigned;
				assigned = message;
				Compare(assigned, model);
				const std::string flat = Flat(message);
				BMessage back;
				FUZZ_EXPECT(back.Unflatten(flat.data(), static_cast<ssize_t>(flat.size())) == B_OK);
				FUZZ_EXPECT(back.what == message.what);
				Compare(back, model);
				// Too small a buffer: refused, nothing written.
				if (!flat.empty()) {
					std::string small(flat.size() - 1, '\x5a');
					FUZZ_EXPECT(message.Flatten(small.data(), static_cast<ssize_t>(small.size()))
						== B_NO_MEMORY);
					FUZZ_EXPECT(small == std::string(flat.size() - 1, '\x5a'));
				}
				break;
			}
			case 13:
				FUZZ_EXPECT(message.MakeEmpty() == B_OK);
				model.Clear();
				break;
		}
		Compare(message, model);
	}

	// The rest as an image: a failure changes nothing; a success is a message of its own.
	const std::string image = input.ConsumeRemainingBytesAsString();
	const std::string before = Flat(message);
	std::unique_ptr<char[]> exact(new char[image.size() > 0 ? image.size() : 1]);
	memcpy(exact.get(), image.data(), image.size());
	if (message.Unflatten(exact.get(), static_cast<ssize_t>(image.size())) != B_OK) {
		FUZZ_EXPECT(Flat(message) == before);
		Compare(message, model);
	} else {
		const std::string flat = Flat(message);
		BMessage again;
		FUZZ_EXPECT(again.Unflatten(flat.data(), static_cast<ssize_t>(flat.size())) == B_OK);
		FUZZ_EXPECT(Flat(again) == flat);
	}
	return 0;
}
