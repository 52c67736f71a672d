// BCatalog over the files of GNU gettext: the .mo format, read with the POSIX file calls.

#include "Catalog.h"

#include <Errors.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const uint32_t kMagic = 0x950412de;
const uint32_t kMagicSwapped = 0xde120495;
// The header: magic, revision, count, offset of the originals, offset of the translations.
const size_t kHeaderSize = 20;
// A program's catalog is a few kilobytes; anything far larger is not one.
const off_t kMaxFileSize = 16 * 1024 * 1024;
// gettext's separator between a context and its text.
const char kContextSeparator = '\004';

uint32_t
swap32(uint32_t value)
{
	return (value >> 24) | ((value >> 8) & 0xff00) | ((value << 8) & 0xff0000) | (value << 24);
}

status_t
errno_status(int error)
{
	switch (error) {
		case ENOENT:
		case ENOTDIR:
			return B_ENTRY_NOT_FOUND;
		case EACCES:
		case EPERM:
			return B_PERMISSION_DENIED;
		case ENOMEM:
			return B_NO_MEMORY;
		default:
			return B_IO_ERROR;
	}
}

// Reads the whole regular file at path into data.
status_t
read_file(const char* path, std::vector<char>& data)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return errno_status(errno);
	struct stat info;
	status_t status = B_OK;
	if (fstat(fd, &info) != 0)
		status = errno_status(errno);
	else if (!S_ISREG(info.st_mode) || info.st_size > kMaxFileSize)
		status = B_BAD_DATA;
	if (status == B_OK) {
		try {
			data.resize(static_cast<size_t>(info.st_size));
		} catch (const std::bad_alloc&) {
			status = B_NO_MEMORY;
		}
	}
	size_t done = 0;
	while (status == B_OK && done < data.size()) {
		ssize_t got = read(fd, data.data() + done, data.size() - done);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			status = errno_status(errno);
		else if (got == 0)
			data.resize(done);
		else
			done += static_cast<size_t>(got);
	}
	close(fd);
	if (status != B_OK)
		data.clear();
	return status;
}

// A language name as it may appear in a path: letters, digits and "_.@-", not starting with a
// dot. Anything else (a "/" from a mistyped variable) names no catalog.
bool
is_language_name(const std::string& name)
{
	if (name.empty() || name[0] == '.')
		return false;
	for (char c : name) {
		bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
			|| c == '_' || c == '.' || c == '@' || c == '-';
		if (!plain)
			return false;
	}
	return true;
}

// The names gettext tries for one language, most specific first: ll_CC.codeset@variant
// becomes ll_CC@variant, ll@variant, ll_CC, ll.
std::vector<std::string>
language_forms(const std::string& language)
{
	std::string variant;
	std::string base = language;
	size_t at = base.find('@');
	if (at != std::string::npos) {
		variant = base.substr(at);
		base.erase(at);
	}
	size_t dot = base.find('.');
	if (dot != std::string::npos)
		base.erase(dot);
	std::string shortest = base.substr(0, base.find('_'));

	std::vector<std::string> forms;
	auto add = [&forms](const std::string& form) {
		if (!form.empty() && std::find(forms.begin(), forms.end(), form) == forms.end())
			forms.push_back(form);
	};
	if (!variant.empty()) {
		add(base + variant);
		add(shortest + variant);
	}
	add(base);
	add(shortest);
	return forms;
}

// The order of the originals: bytewise, a shorter text before the longer one it begins.
bool
key_less(const char* a, size_t aLength, const char* b, size_t bLength)
{
	int order = memcmp(a, b, std::min(aLength, bLength));
	return order != 0 ? order < 0 : aLength < bLength;
}

} // namespace

BCatalog::BCatalog()
{
}

BCatalog::~BCatalog()
{
}

void
BCatalog::Unset()
{
	fData.clear();
	fEntries.clear();
	fLanguage = "";
}

status_t
BCatalog::InitCheck() const
{
	return fEntries.empty() && fData.empty() ? B_NO_INIT : B_OK;
}

status_t
BCatalog::SetToFile(const char* path)
{
	Unset();
	if (path == nullptr)
		return B_BAD_VALUE;
	status_t status = read_file(path, fData);
	if (status == B_OK)
		status = _Parse();
	if (status != B_OK)
		Unset();
	return status;
}

status_t
BCatalog::SetTo(const char* domain, const char* directory, const char* languages,
	const char* sourceLanguage)
{
	Unset();
	if (domain == nullptr || directory == nullptr || languages == nullptr)
		return B_BAD_VALUE;
	std::string source = sourceLanguage != nullptr ? sourceLanguage : "";

	status_t result = B_NAME_NOT_FOUND;
	std::string list(languages);
	size_t start = 0;
	while (start <= list.size()) {
		size_t end = list.find(':', start);
		if (end == std::string::npos)
			end = list.size();
		std::string language = list.substr(start, end - start);
		start = end + 1;
		if (!is_language_name(language))
			continue;
		for (const std::string& form : language_forms(language)) {
			if (form == source) {
				Unset();
				fLanguage = source.c_str();
				return B_OK;
			}
			std::string path = std::string(directory) + "/" + form + "/LC_MESSAGES/" + domain
				+ ".mo";
			status_t status = SetToFile(path.c_str());
			if (status == B_OK) {
				fLanguage = form.c_str();
				return B_OK;
			}
			if (status == B_BAD_DATA)
				result = B_BAD_DATA;
		}
	}
	return result;
}

status_t
BCatalog::_Parse()
{
	const size_t size = fData.size();
	if (size < kHeaderSize)
		return B_BAD_DATA;
	uint32_t magic;
	memcpy(&magic, fData.data(), sizeof(magic));
	if (magic != kMagic && magic != kMagicSwapped)
		return B_BAD_DATA;
	const bool swapped = magic == kMagicSwapped;
	auto word = [this, swapped](size_t offset) {
		uint32_t value;
		memcpy(&value, fData.data() + offset, sizeof(value));
		return swapped ? swap32(value) : value;
	};

	// Major revisions other than 0 and 1 are a format this reader does not know.
	if ((word(4) >> 16) > 1)
		return B_BAD_DATA;
	const uint64_t count = word(8);
	const uint64_t originals = word(12);
	const uint64_t translations = word(16);
	if (originals + count * 8 > size || translations + count * 8 > size)
		return B_BAD_DATA;

	// Each string is length bytes at offset, followed by a NUL, all inside the file.
	auto string_at = [&](uint64_t table, uint64_t index, const char** text, size_t* length) {
		uint64_t stringLength = word(static_cast<size_t>(table + index * 8));
		uint64_t offset = word(static_cast<size_t>(table + index * 8 + 4));
		if (offset + stringLength >= size || fData[offset + stringLength] != '\0')
			return false;
		*text = fData.data() + offset;
		*length = static_cast<size_t>(stringLength);
		return true;
	};

	std::vector<Entry> entries;
	entries.reserve(static_cast<size_t>(count));
	for (uint64_t index = 0; index < count; index++) {
		Entry entry;
		const char* translation;
		size_t translationLength;
		if (!string_at(originals, index, &entry.original, &entry.originalLength)
			|| !string_at(translations, index, &translation, &translationLength))
			return B_BAD_DATA;
		// The empty original is the catalog's header; an empty translation is none.
		if (entry.originalLength == 0 || translationLength == 0 || translation[0] == '\0')
			continue;
		entry.translation = translation;
		entries.push_back(entry);
	}

	// msgfmt writes the originals sorted; they are sorted here again so that a lookup never
	// depends on the file being right about that. A text with a plural form holds both forms,
	// separated by a NUL; it is found by its first.
	for (Entry& entry : entries)
		entry.originalLength = strnlen(entry.original, entry.originalLength);
	std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
		return key_less(a.original, a.originalLength, b.original, b.originalLength);
	});
	fEntries.swap(entries);
	return B_OK;
}

const char*
BCatalog::_Find(const char* key, size_t length) const
{
	Entry wanted{key, length, nullptr};
	auto found = std::lower_bound(fEntries.begin(), fEntries.end(), wanted,
		[](const Entry& a, const Entry& b) {
			return key_less(a.original, a.originalLength, b.original, b.originalLength);
		});
	if (found == fEntries.end() || found->originalLength != length
		|| memcmp(found->original, key, length) != 0)
		return nullptr;
	return found->translation;
}

const char*
BCatalog::GetString(const char* string, const char* context) const
{
	if (string == nullptr || fEntries.empty())
		return string;
	const char* translation = nullptr;
	if (context != nullptr && context[0] != '\0') {
		try {
			std::string key(context);
			key += kContextSeparator;
			key += string;
			translation = _Find(key.data(), key.size());
		} catch (const std::bad_alloc&) {
			// Untranslated, then.
		}
	} else {
		translation = _Find(string, strlen(string));
	}
	return translation != nullptr ? translation : string;
}
