// The locale kit: the choice of languages from the environment's variables, and BCatalog over
// real catalogs written by msgfmt (in both byte orders), and over damaged ones.

#include <Catalog.h>
#include <Errors.h>
#include <LocaleRoster.h>

#include <TempDir.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* kDomain = "kvtest";
const char* kSource = "ja";

std::string
read_all(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string
german_catalog()
{
	return std::string(KV_TEST_CATALOGS) + "/de/LC_MESSAGES/kvtest.mo";
}

TEST(PreferredLanguages, ChosenAsGettextChoosesThem)
{
	struct Case {
		const char* language;
		const char* lcAll;
		const char* lcMessages;
		const char* lang;
		const char* expected;
	} cases[] = {
		{nullptr, nullptr, nullptr, nullptr, ""},
		{nullptr, nullptr, nullptr, "en_US.UTF-8", "en_US.UTF-8"},
		{nullptr, nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", "en_GB.UTF-8"},
		{nullptr, "ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8"},
		// An empty variable counts as not set.
		{"", "", "", "de_DE.UTF-8", "de_DE.UTF-8"},
		// LANGUAGE takes the locale's place, but not in the C locale.
		{"fr:en", nullptr, nullptr, "de_DE.UTF-8", "fr:en"},
		{"en", nullptr, nullptr, "C", ""},
		{"en", "POSIX", nullptr, "de_DE.UTF-8", ""},
		{"en", nullptr, nullptr, nullptr, ""},
		{"en", nullptr, nullptr, "C.UTF-8", "en"},
		{nullptr, nullptr, nullptr, "C.UTF-8", "C.UTF-8"},
	};
	for (const Case& c : cases) {
		BString got = BLocaleRoster::PreferredLanguages(c.language, c.lcAll, c.lcMessages, c.lang);
		EXPECT_STREQ(got.String(), c.expected)
			<< "LANGUAGE=" << (c.language ? c.language : "-")
			<< " LC_ALL=" << (c.lcAll ? c.lcAll : "-")
			<< " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "-")
			<< " LANG=" << (c.lang ? c.lang : "-");
	}
}

// Every lookup of the German catalog, in the byte order msgfmt wrote it.
void
expect_german(const BCatalog& catalog, const char* order)
{
	struct Case {
		const char* text;
		const char* context;
		const char* expected; // nullptr: the text itself, the same pointer
	} cases[] = {
		{"せつぞくぅ", nullptr, "Verbinden"},
		// A text that begins another is a text of its own.
		{"せつぞく", nullptr, "Verbindung"},
		{"せつぞ", nullptr, nullptr},
		{"せつぞくぅ!", nullptr, nullptr},
		{"おしまい♪", nullptr, "Schluss"},
		{"おしまい♪", "", "Schluss"},
		{"おしまい♪", "menu", "Beenden"},
		{"おしまい♪", "other", nullptr},
		{"せつぞくぅ", "menu", nullptr},
		{"%d file", nullptr, "%d Datei"},
		{"%d files", nullptr, nullptr},
		{"empty", nullptr, nullptr},
		{"fuzzy", nullptr, nullptr},
		{"", nullptr, nullptr},
		{"not there", nullptr, nullptr},
	};
	for (const Case& c : cases) {
		const char* got = catalog.GetString(c.text, c.context);
		if (c.expected == nullptr)
			EXPECT_EQ(got, c.text) << order << ": " << c.text << " gave " << got;
		else
			EXPECT_STREQ(got, c.expected) << order << ": " << c.text;
	}
	EXPECT_EQ(catalog.GetString(nullptr), nullptr);
}

TEST(Catalog, TranslatesWhatItHoldsInEitherByteOrder)
{
	struct Order {
		const char* name;
		const char* directory;
	} orders[] = {{"little-endian", KV_TEST_CATALOGS}, {"big-endian", KV_TEST_CATALOGS_BIG}};
	for (const Order& order : orders) {
		BCatalog catalog;
		ASSERT_EQ(catalog.SetTo(kDomain, order.directory, "de", kSource), B_OK) << order.name;
		EXPECT_EQ(catalog.InitCheck(), B_OK);
		EXPECT_STREQ(catalog.Language(), "de");
		expect_german(catalog, order.name);
	}
}

TEST(Catalog, AnEmptyCatalogGivesEveryTextBackAsPassed)
{
	BCatalog catalog;
	EXPECT_EQ(catalog.InitCheck(), B_NO_INIT);
	const char* text = "せつぞくぅ";
	EXPECT_EQ(catalog.GetString(text), text);
	EXPECT_EQ(catalog.GetString(text, "menu"), text);
}

TEST(Catalog, WalksThePreferredLanguagesToTheFirstCatalogOrTheSource)
{
	struct Case {
		const char* languages;
		status_t status;
		const char* language; // what Language() says afterwards
	} cases[] = {
		{"de", B_OK, "de"},
		{"de_AT.UTF-8@euro", B_OK, "de"},
		{"de_CH", B_OK, "de"},
		{"fr:pt_BR:de", B_OK, "de"},
		// The source language needs no catalog and ends the walk.
		{"ja_JP.UTF-8:de", B_OK, "ja"},
		{"fr:ja:de", B_OK, "ja"},
		{"fr", B_NAME_NOT_FOUND, ""},
		{"", B_NAME_NOT_FOUND, ""},
		{"::", B_NAME_NOT_FOUND, ""},
		// A name that would be a path outside the catalogs' directory is no language.
		{"../catalogs/de", B_NAME_NOT_FOUND, ""},
		{"../../de:de", B_OK, "de"},
		{".de", B_NAME_NOT_FOUND, ""},
	};
	for (const Case& c : cases) {
		BCatalog catalog;
		EXPECT_EQ(catalog.SetTo(kDomain, KV_TEST_CATALOGS, c.languages, kSource), c.status)
			<< c.languages;
		EXPECT_STREQ(catalog.Language(), c.language) << c.languages;
		const bool german = strcmp(c.language, "de") == 0;
		EXPECT_EQ(catalog.InitCheck(), german ? B_OK : B_NO_INIT) << c.languages;
		EXPECT_STREQ(catalog.GetString("せつぞくぅ"), german ? "Verbinden" : "せつぞくぅ")
			<< c.languages;
	}
}

TEST(Catalog, ADamagedFileIsRefusedAndLeavesTheSourceTexts)
{
	const std::string good = read_all(german_catalog());
	ASSERT_GT(good.size(), 28u);
	TempDir dir("kv-catalog");
	ASSERT_TRUE(dir.IsValid());

	auto refused = [&](const std::string& bytes, const std::string& what) {
		if (!dir.WriteFile("bad.mo", bytes))
			return testing::AssertionFailure() << "cannot write " << what;
		BCatalog catalog;
		status_t status = catalog.SetToFile(dir.File("bad.mo").c_str());
		const char* text = "せつぞくぅ";
		if (status != B_BAD_DATA || catalog.InitCheck() != B_NO_INIT
			|| catalog.GetString(text) != text)
			return testing::AssertionFailure() << what << ": status " << status;
		return testing::AssertionSuccess();
	};

	// Every strict prefix of the file cuts its strings (they come last) or its tables.
	for (size_t length = 0; length < good.size(); length++)
		EXPECT_TRUE(refused(good.substr(0, length), "first " + std::to_string(length) + " bytes"));

	// A string's length or offset pointing past the end of the file, in either table.
	uint32_t originals;
	uint32_t count;
	memcpy(&count, good.data() + 8, 4);
	memcpy(&originals, good.data() + 12, 4);
	for (uint32_t word = 0; word < count * 2 * 2; word++) {
		std::string bad = good;
		uint32_t huge = 0xfffffff0u;
		memcpy(&bad[originals + word * 4], &huge, 4);
		EXPECT_TRUE(refused(bad, "word " + std::to_string(word) + " of the tables"));
	}

	std::string wrongMagic = good;
	wrongMagic[0] ^= 0x01;
	EXPECT_TRUE(refused(wrongMagic, "wrong magic"));
	std::string laterRevision = good;
	laterRevision[6] = 2;
	EXPECT_TRUE(refused(laterRevision, "major revision 2"));
	std::string tooMany = good;
	uint32_t many = 0x10000000u;
	memcpy(&tooMany[8], &many, 4);
	EXPECT_TRUE(refused(tooMany, "a count past the end"));
}

TEST(Catalog, AFileThatCannotBeReadIsNoCatalog)
{
	TempDir dir("kv-catalog");
	ASSERT_TRUE(dir.IsValid());
	ASSERT_TRUE(dir.MakeDirectory("directory.mo"));
	BCatalog catalog;
	EXPECT_EQ(catalog.SetToFile(dir.File("missing.mo").c_str()), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(catalog.SetToFile(dir.File("directory.mo").c_str()), B_BAD_DATA);
	EXPECT_EQ(catalog.SetToFile(nullptr), B_BAD_VALUE);
	EXPECT_EQ(catalog.InitCheck(), B_NO_INIT);

	// A damaged catalog of the first language does not hide a good one of the next.
	ASSERT_TRUE(dir.MakeDirectory("fr"));
	ASSERT_TRUE(dir.MakeDirectory("fr/LC_MESSAGES"));
	ASSERT_TRUE(dir.WriteFile("fr/LC_MESSAGES/kvtest.mo", "not a catalog"));
	ASSERT_TRUE(dir.MakeDirectory("de"));
	ASSERT_TRUE(dir.MakeDirectory("de/LC_MESSAGES"));
	ASSERT_TRUE(dir.WriteFile("de/LC_MESSAGES/kvtest.mo", read_all(german_catalog())));
	EXPECT_EQ(catalog.SetTo(kDomain, dir.Path().c_str(), "fr:de", kSource), B_OK);
	EXPECT_STREQ(catalog.Language(), "de");
	EXPECT_EQ(catalog.SetTo(kDomain, dir.Path().c_str(), "fr", kSource), B_BAD_DATA);
	EXPECT_EQ(catalog.InitCheck(), B_NO_INIT);
}

} // namespace
