#pragma once

// BCatalog: the translations of a program's texts into one language, read from a GNU gettext
// catalog (the .mo file that msgfmt makes from a translator's .po file).
//
// The program's texts are written in its source language and are the keys. A text the catalog
// does not hold, or any text while no catalog is loaded, comes back as it was passed: the same
// pointer, byte for byte. SetTo walks the list of preferred languages and takes, for the first
// one that has it, <directory>/<language>/LC_MESSAGES/<domain>.mo, trying each language as
// given and then shortened the gettext way (ll_CC@variant, ll@variant, ll_CC, ll; a codeset is
// dropped). The walk stops at the source language too, which needs no catalog.
//
// The file is read into memory once and checked as a whole: its header, and every string's
// offset and length inside the file; a file that fails the check is not used. A lookup is a
// binary search over the original strings. A text with a context is looked up the way gettext
// stores it: the context, the byte 0x04, then the text.
//
// Threads: a catalog is filled by SetTo and read by GetString. Any number of threads may call
// GetString at once; SetTo must not run while another thread reads the catalog. The pointers
// GetString returns stay valid until the next SetTo or the catalog's destruction.

#include <String.h>
#include <SupportDefs.h>

#include <cstddef>
#include <string>
#include <vector>

class BCatalog {
public:
	// An empty catalog: every text comes back as it was passed.
	BCatalog();
	~BCatalog();

	// Loads the catalog of domain for the first of languages (separated by ':') that has one,
	// or stops at sourceLanguage. Returns B_OK when a catalog was loaded or the source language
	// came first; B_NAME_NOT_FOUND when no language of the list has a catalog; B_BAD_DATA when
	// the first catalog found is not a valid .mo file (that one is skipped, the walk goes on,
	// and the result is B_BAD_DATA only if nothing else was found). On any failure the catalog
	// is left empty, so the source texts are shown.
	status_t SetTo(const char* domain, const char* directory, const char* languages,
		const char* sourceLanguage);
	// Loads one .mo file as it is. B_ENTRY_NOT_FOUND (or another storage error) when it cannot
	// be read, B_BAD_DATA when it is no valid catalog; the catalog is then empty.
	status_t SetToFile(const char* path);
	void Unset();

	// B_OK when a catalog is loaded, B_NO_INIT when texts come back untranslated.
	status_t InitCheck() const;
	// The language whose catalog is loaded, or the source language, or "" when empty.
	const char* Language() const { return fLanguage.String(); }
	int32 CountItems() const { return static_cast<int32>(fEntries.size()); }

	// The translation of string (in context, when context is neither NULL nor empty), or
	// string itself when the catalog has none or the translation is empty.
	const char* GetString(const char* string, const char* context = nullptr) const;

private:
	struct Entry {
		const char* original;
		size_t originalLength;
		const char* translation;
	};

	status_t _Parse();
	const char* _Find(const char* key, size_t length) const;

	std::vector<char> fData;
	std::vector<Entry> fEntries;
	BString fLanguage;
};

// Marks a text for the catalog tools without translating it, for tables of texts that are
// translated where they are used.
#define B_TRANSLATE_MARK(string) (string)

#include <LocaleRoster.h>

// The text in the application's catalog (see BLocaleRoster), or the text itself.
#define B_TRANSLATE(string) (BLocaleRoster::Default()->GetCatalog()->GetString((string)))
#define B_TRANSLATE_CONTEXT(string, context) \
	(BLocaleRoster::Default()->GetCatalog()->GetString((string), (context)))
