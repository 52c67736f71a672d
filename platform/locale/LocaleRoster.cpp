/*
 * Picks the message languages from the locale variables' values and passes them to the roster's
 * one BCatalog, whose status comes back unchanged.
 */
#include "LocaleRoster.h"

#include <cstdlib>
#include <cstring>

namespace {

// An empty variable counts as unset, so an LC_ALL of "" lets LC_MESSAGES decide.
bool
is_set(const char* value)
{
	return value != nullptr && value[0] != '\0';
}

} // namespace

BLocaleRoster*
BLocaleRoster::Default()
{
	static BLocaleRoster sDefault;
	return &sDefault;
}

BString
BLocaleRoster::PreferredLanguages(const char* language, const char* lcAll, const char* lcMessages,
	const char* lang)
{
	// With only LANG=de_DE.UTF-8 set, locale is "de_DE.UTF-8"; a LANGUAGE of "fr:de" then replaces
	// it.
	const char* locale = is_set(lcAll) ? lcAll
		: is_set(lcMessages)		   ? lcMessages
		: is_set(lang)				   ? lang
									   : "C";
	// In the C locale the program speaks as it was written, whatever LANGUAGE asks for.
	if (strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0)
		return BString("");
	// LANGUAGE, when set, takes the locale's place.
	return BString(is_set(language) ? language : locale);
}

BString
BLocaleRoster::GetPreferredLanguages() const
{
	return PreferredLanguages(getenv("LANGUAGE"), getenv("LC_ALL"), getenv("LC_MESSAGES"),
		getenv("LANG"));
}

status_t
BLocaleRoster::LoadCatalog(const char* domain, const char* directory, const char* sourceLanguage)
{
	// In the C locale this is empty, so SetTo finds no language to try and returns
	// B_NAME_NOT_FOUND.
	BString languages = GetPreferredLanguages();
	return LoadCatalog(domain, directory, sourceLanguage, languages.String());
}

status_t
BLocaleRoster::LoadCatalog(const char* domain, const char* directory, const char* sourceLanguage,
	const char* languages)
{
	return fCatalog.SetTo(domain, directory, languages, sourceLanguage);
}
