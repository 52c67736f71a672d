// The window's texts in the user's language: the catalog chosen from the environment's
// variables the way the application chooses it, then real widgets on the offscreen platform:
// the title, the menu, the panes' labels, an alert and the log line of a failed connect.

#include "WindowTestSupport.h"

#include <KVApplication.h>
#include <KVMessages.h>
#include <KVWindow.h>

#include <Application.h>
#include <Box.h>
#include <Catalog.h>
#include <LocaleRoster.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <TextView.h>

#include <qt/MenuItemAccess.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// What the window says, in one language.
struct Texts {
	const char* title;
	const char* menu;
	std::vector<std::string> items;
	std::vector<std::string> boxes; // host, remote, log
	const char* alert;		   // "title | text | button" of an upload the console went silent after
	const char* connectFailed; // the log line of a connect whose port cannot be opened
};

const Texts kJapanese = {
	"ケルプベイン",
	"ふぁいる☆",
	{"せつぞくぅ", "せつだん～", "せっていだよ…", "ケルプベインって？…", "おしまい♪"},
	{"びぃ", "うぃっち～", "うぐぅ"},
	"ケルプベイン | 転送に失敗したですぅ\nうぃっち～がだまっちゃったですぅ | はい、ですぅ",
	"せつぞくに失敗したですぅ（ポートをひらけなかったですぅ）\n",
};

const Texts kEnglish = {
	"Kelpvane",
	"File",
	{"Connect", "Disconnect", "Settings…", "About Kelpvane…", "Quit"},
	{"Host", "WonderWitch", "Log"},
	"Kelpvane | The transfer failed.\nthe WonderWitch fell silent | OK",
	"Could not connect (the port could not be opened)\n",
};

BMenu*
file_menu(KVWindow* window, BMenuItem** barItem)
{
	for (int32 i = 0; i < window->CountChildren(); i++) {
		if (BMenuBar* bar = dynamic_cast<BMenuBar*>(window->ChildAt(i))) {
			*barItem = bar->ItemAt(0);
			return *barItem != nullptr ? (*barItem)->Submenu() : nullptr;
		}
	}
	return nullptr;
}

void
set_variable(const char* name, const char* value)
{
	if (value != nullptr)
		setenv(name, value, 1);
	else
		unsetenv(name);
}

TEST(WindowLanguage, TheWindowSpeaksTheLanguageTheEnvironmentChooses)
{
	struct Case {
		const char* language;
		const char* lcAll;
		const char* lcMessages;
		const char* lang;
		const Texts* texts;
	} cases[] = {
		{nullptr, nullptr, nullptr, "en_US.UTF-8", &kEnglish},
		{nullptr, nullptr, nullptr, "ja_JP.UTF-8", &kJapanese},
		{nullptr, nullptr, nullptr, "C", &kJapanese},
		{nullptr, nullptr, nullptr, nullptr, &kJapanese},
		// The C locale speaks the window's own language even when LANGUAGE asks for English.
		{"en", "C", nullptr, nullptr, &kJapanese},
		{"en", nullptr, nullptr, "C.UTF-8", &kEnglish},
		{nullptr, nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", &kEnglish},
		{nullptr, "ja_JP.UTF-8", "en_US.UTF-8", nullptr, &kJapanese},
		// A language without a catalog falls through to the next one LANGUAGE names.
		{"fr:en", nullptr, nullptr, "fr_FR.UTF-8", &kEnglish},
		{"fr", nullptr, nullptr, "fr_FR.UTF-8", &kJapanese},
	};
	for (const Case& c : cases) {
		std::string name = std::string("LANGUAGE=") + (c.language ? c.language : "-") + " LC_ALL="
			+ (c.lcAll ? c.lcAll : "-") + " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "-")
			+ " LANG=" + (c.lang ? c.lang : "-");
		set_variable("LANGUAGE", c.language);
		set_variable("LC_ALL", c.lcAll);
		set_variable("LC_MESSAGES", c.lcMessages);
		set_variable("LANG", c.lang);
		BLocaleRoster::Default()->LoadCatalog("kelpvane", KV_LOCALE_DIR, "ja");

		KVWindow* window = new KVWindow(test_application());
		window->Show();
		settle();
		const Texts& texts = *c.texts;

		EXPECT_STREQ(window->Title(), texts.title) << name;
		BMenuItem* barItem = nullptr;
		BMenu* menu = file_menu(window, &barItem);
		ASSERT_NE(menu, nullptr) << name;
		EXPECT_STREQ(barItem->Label(), texts.menu) << name;
		std::vector<std::string> items;
		std::vector<std::string> shown;
		for (int32 i = 0; i < menu->CountItems(); i++) {
			BMenuItem* item = menu->ItemAt(i);
			if (item->Message() == nullptr)
				continue;
			items.push_back(item->Label());
			QAction* action = BPrivate::MenuItemAccess::Action(item);
			shown.push_back(action != nullptr ? action->text().toStdString() : "<no action>");
		}
		EXPECT_EQ(items, texts.items) << name;
		EXPECT_EQ(shown, texts.items) << name;
		std::vector<std::string> boxes;
		for (const char* box : {"host", "remote", "log"}) {
			BBox* view = dynamic_cast<BBox*>(window->FindView(box));
			boxes.push_back(view != nullptr && view->Label() != nullptr ? view->Label() : "");
		}
		EXPECT_EQ(boxes, texts.boxes) << name;

		// A failed upload's alert.
		BMessage result(kMsgProtocolResult);
		result.AddInt8(KV_FIELD_CMD, kResultPut);
		result.AddInt32(KV_FIELD_ERRNO, B_ERROR);
		window->PostMessage(&result);
		ASSERT_TRUE(QTest::qWaitFor([] { return !open_alerts().empty(); }, 15000)) << name;
		EXPECT_EQ(open_alerts(), std::vector<std::string>{texts.alert}) << name;
		close_alerts();

		// A connect over the tests' one port, which does not exist.
		window->PostMessage(kMsgConnect);
		ASSERT_TRUE(QTest::qWaitFor(
			[&] { return log_text(window).find(texts.connectFailed) != std::string::npos; }, 15000))
			<< name << ": " << log_text(window);

		if (window->Lock())
			window->Quit();
		settle();
	}
	BLocaleRoster::Default()->LoadCatalog("kelpvane", KV_LOCALE_DIR, "ja", "");
}

TEST(WindowLanguage, TheProgramFindsItsCatalogsBesideItsOwnDirectory)
{
	BString directory = KVApplication::CatalogDirectory(KV_KELPVANE_PATH);
	ASSERT_FALSE(directory.IsEmpty());
	struct stat info;
	std::string catalog = std::string(directory.String()) + "/en/LC_MESSAGES/kelpvane.mo";
	EXPECT_EQ(stat(catalog.c_str(), &info), 0) << catalog;
	EXPECT_STREQ(KVApplication::CatalogDirectory("/usr/bin/kelpvane").String(),
		"/usr/share/locale");
	EXPECT_TRUE(KVApplication::CatalogDirectory("/kelpvane").IsEmpty());
}

} // namespace
