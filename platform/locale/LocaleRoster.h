#pragma once

// BLocaleRoster: the user's preferred languages and the application's catalog.
//
// The languages are chosen the way GNU gettext chooses them: the locale of messages is the
// first set of LC_ALL, LC_MESSAGES and LANG; when it is "C" or "POSIX" (or none is set) the
// program speaks its source language whatever else is set; otherwise LANGUAGE, a list separated
// by ':', is the choice when it is set, and the locale's own name when it is not. Unlike the C
// library's gettext, the locale need not be installed for its language to be chosen.
//
// The default roster holds the one catalog that B_TRANSLATE reads. The application loads it
// once, before it makes its windows and threads; loading it again while another thread
// translates is not allowed (see BCatalog).

#include <Catalog.h>
#include <String.h>
#include <SupportDefs.h>

class BLocaleRoster {
public:
	static BLocaleRoster* Default();

	// The preferred languages from the four variables' values (NULL for one that is not set),
	// separated by ':'; empty for the C locale.
	static BString PreferredLanguages(const char* language, const char* lcAll,
		const char* lcMessages, const char* lang);
	// The same from this process's environment.
	BString GetPreferredLanguages() const;

	// Loads the application's catalog of domain from directory for the preferred languages.
	// Returns what BCatalog::SetTo returns; on failure the source texts are shown.
	status_t LoadCatalog(const char* domain, const char* directory, const char* sourceLanguage);
	// The same for the languages given instead of the environment's.
	status_t LoadCatalog(const char* domain, const char* directory, const char* sourceLanguage,
		const char* languages);

	const BCatalog* GetCatalog() const { return &fCatalog; }

private:
	BCatalog fCatalog;
};
