// The main window with real Qt widgets (offscreen platform): its layout, its menu, the host list,
// and the whole road through real clicks against the simulator over a pseudo-terminal.

#include "CommandLineSupport.h"
#include "KVPorts.h"

#include <KVFileSaver.h>
#include <KVMessages.h>
#include <KVStatusWindow.h>
#include <KVWindow.h>

#include <Application.h>
#include <Box.h>
#include <ListView.h>
#include <Locker.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <OS.h>
#include <Screen.h>
#include <ScrollView.h>
#include <SerialPort.h>
#include <SerialPortTesting.h>
#include <StatusBar.h>
#include <StringItem.h>
#include <StringView.h>
#include <TextView.h>
#include <Window.h>

#include <BfBLogTextView.h>
#include <BfBScrollListView.h>

#include <UTF8.h>

#include <qt/InterfaceTesting.h>
#include <qt/MenuItemAccess.h>
#include <qt/ViewWidgetAccess.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the quit requests the window sends; never agrees, so the tests go on.
class CountingApplication : public BApplication {
public:
	CountingApplication() : BApplication("application/x-vnd.brackenfold.Kelpvane") {}
	bool QuitRequested() override
	{
		fQuitRequests++;
		return false;
	}
	std::atomic<int> fQuitRequests{0};
};

CountingApplication* sApplication = nullptr;

class ApplicationEnvironment : public testing::Environment {
public:
	void SetUp() override { sApplication = new CountingApplication; }
};

const testing::Environment* sEnvironment = testing::AddGlobalTestEnvironment(
	new ApplicationEnvironment);

// The window finds its ports as the program does, from KELPVANE_PORTS read once at start (the
// test's environment names a port that cannot exist), so that a connect never reaches the
// machine's own serial devices unless a test asks for them.
const bool sPortsFromEnvironment = (KVUsePortList(getenv("KELPVANE_PORTS")), true);

// Runs the GUI thread's events until condition holds; false after the hard limit.
bool
wait_until(const std::function<bool()>& condition, int milliseconds = 15000)
{
	return QTest::qWaitFor(condition, milliseconds);
}

// Lets the GUI thread handle what is queued now (and what that queues in turn, briefly).
void
settle()
{
	for (int i = 0; i < 5; i++)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

template <typename T>
T*
child_of_type(BView* parent)
{
	for (int32 i = 0; parent != nullptr && i < parent->CountChildren(); i++) {
		if (T* found = dynamic_cast<T*>(parent->ChildAt(i)))
			return found;
	}
	return nullptr;
}

BListView*
inner_list(KVWindow* window, const char* name)
{
	return child_of_type<BListView>(window->FindView(name));
}

std::vector<std::string>
items_of(BListView* list)
{
	std::vector<std::string> items;
	for (int32 i = 0; list != nullptr && i < list->CountItems(); i++) {
		BStringItem* item = dynamic_cast<BStringItem*>(list->ItemAt(i));
		items.push_back(item != nullptr ? item->Text() : "<not a string item>");
	}
	return items;
}

std::vector<std::string>
items_of(KVWindow* window, const char* name)
{
	return items_of(inner_list(window, name));
}

int
index_of(const std::vector<std::string>& items, const std::string& text)
{
	for (size_t i = 0; i < items.size(); i++) {
		if (items[i] == text)
			return static_cast<int>(i);
	}
	return -1;
}

// Double-clicks the entry with that text, as a user would (a click first, as Qt wants).
bool
double_click(KVWindow* window, const char* listName, const std::string& text)
{
	BListView* list = inner_list(window, listName);
	QListView* widget = qobject_cast<QListView*>(BPrivate::ViewWidgetAccess::Widget(list));
	if (widget == nullptr)
		return false;
	// The host list follows its directory, and entries of a busy one (the temporary files'
	// directory, while other suites run) come and go under the pointer: the click is made again
	// until it hit the entry.
	for (int attempt = 0; attempt < 5; attempt++) {
		int row = index_of(items_of(list), text);
		if (row < 0)
			return false;
		QModelIndex index = widget->model()->index(row, 0);
		widget->scrollTo(index);
		QPoint center = widget->visualRect(index).center();
		QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, center);
		std::vector<std::string> now = items_of(list);
		int current = widget->currentIndex().row();
		if (current < 0 || current >= static_cast<int>(now.size()) || now[current] != text)
			continue;
		QTest::mouseDClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, center);
		return true;
	}
	return false;
}

BMenuBar*
menu_bar(KVWindow* window)
{
	for (int32 i = 0; i < window->CountChildren(); i++) {
		if (BMenuBar* bar = dynamic_cast<BMenuBar*>(window->ChildAt(i)))
			return bar;
	}
	return nullptr;
}

BMenu*
file_menu(KVWindow* window)
{
	BMenuBar* bar = menu_bar(window);
	BMenuItem* item = bar != nullptr ? bar->ItemAt(0) : nullptr;
	return item != nullptr ? item->Submenu() : nullptr;
}

BMenuItem*
menu_item(KVWindow* window, const std::string& label)
{
	BMenu* menu = file_menu(window);
	for (int32 i = 0; menu != nullptr && i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (item->Label() != nullptr && label == item->Label())
			return item;
	}
	return nullptr;
}

// Opens the File menu with a click on the menu bar and clicks the item in the popup.
bool
choose_menu_item(KVWindow* window, const std::string& label)
{
	BMenuBar* bar = menu_bar(window);
	QMenuBar* barWidget = qobject_cast<QMenuBar*>(BPrivate::ViewWidgetAccess::Widget(bar));
	BMenuItem* fileItem = bar != nullptr ? bar->ItemAt(0) : nullptr;
	QAction* fileAction = BPrivate::MenuItemAccess::Action(fileItem);
	QAction* action = BPrivate::MenuItemAccess::Action(menu_item(window, label));
	if (barWidget == nullptr || fileAction == nullptr || action == nullptr
		|| fileAction->menu() == nullptr)
		return false;
	QMenu* popup = fileAction->menu();
	QTest::mouseClick(barWidget, Qt::LeftButton, Qt::NoModifier,
		barWidget->actionGeometry(fileAction).center());
	if (!wait_until([&] { return popup->isVisible(); }, 5000))
		return false;
	QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier,
		popup->actionGeometry(action).center());
	return true;
}

std::string
log_text(KVWindow* window)
{
	BTextView* text = child_of_type<BTextView>(window->FindView("log view"));
	return text != nullptr ? text->Text() : std::string();
}

// What the log widget shows on screen, once its pending changes are pushed to it.
std::string
log_on_screen(KVWindow* window)
{
	BTextView* text = child_of_type<BTextView>(window->FindView("log view"));
	if (text == nullptr)
		return std::string();
	BPrivate::InterfaceTesting::Flush(text);
	QPlainTextEdit* widget = qobject_cast<QPlainTextEdit*>(
		BPrivate::ViewWidgetAccess::Widget(text));
	return widget != nullptr ? widget->toPlainText().toStdString() : std::string();
}

// What the tool tip shows when the pointer rests at a point of widget ("" for none): the tool
// tip event Qt sends after a pause of the pointer, delivered as Qt delivers it.
std::string
tool_tip_at(QWidget* widget, QPoint point)
{
	// Qt hides a shown tip only after a delay; the last one must not be read as the new one.
	QToolTip::hideText();
	for (QWidget* top : QApplication::topLevelWidgets()) {
		if (top->objectName() == QStringLiteral("qtooltip_label"))
			top->hide();
	}
	QHelpEvent event(QEvent::ToolTip, point, widget->mapToGlobal(point));
	QApplication::sendEvent(widget, &event);
	return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
}

// A device name (Shift-JIS bytes) as the window lists it.
std::string
from_sjis(const std::string& name)
{
	char buffer[1024];
	int32 sourceLength = static_cast<int32>(name.size());
	int32 length = sizeof(buffer);
	int32 state = 0;
	if (convert_to_utf8(B_SJIS_CONVERSION, name.data(), &sourceLength, buffer, &length, &state)
		!= B_OK)
		return name;
	return std::string(buffer, static_cast<size_t>(length));
}

// "にほんご" in Shift-JIS: the device's file names are Shift-JIS bytes.
const std::string kJapaneseSjis = "\x82\xc9\x82\xd9\x82\xf1\x82\xb2";
const std::string kJapaneseUtf8 = "にほんご";

// Whether the log holds text as a line of its own.
bool
has_log_line(KVWindow* window, const std::string& line)
{
	std::string log = "\n" + log_text(window);
	return log.find("\n" + line + "\n") != std::string::npos;
}

// The open alerts' first lines (the texts the window has always shown).
std::vector<std::string> open_alert_first_lines();

// The open alerts' texts.
std::vector<std::string>
open_alerts()
{
	std::vector<std::string> texts;
	for (QWidget* widget : QApplication::topLevelWidgets()) {
		QMessageBox* box = qobject_cast<QMessageBox*>(widget);
		if (box != nullptr && box->isVisible())
			texts.push_back(box->text().toStdString());
	}
	return texts;
}

std::vector<std::string>
open_alert_first_lines()
{
	std::vector<std::string> lines;
	for (const std::string& text : open_alerts())
		lines.push_back(text.substr(0, text.find('\n')));
	return lines;
}

// Every alert, as the user sees it: "title | text | buttons", the text's first line only.
std::vector<std::string>
open_alerts_in_full()
{
	std::vector<std::string> alerts;
	for (QWidget* widget : QApplication::topLevelWidgets()) {
		QMessageBox* box = qobject_cast<QMessageBox*>(widget);
		if (box == nullptr || !box->isVisible())
			continue;
		std::string text = box->text().toStdString();
		std::string shown = box->windowTitle().toStdString() + " | "
			+ text.substr(0, text.find('\n')) + " |";
		for (QAbstractButton* button : box->buttons())
			shown += " " + button->text().toStdString();
		alerts.push_back(shown);
	}
	return alerts;
}

void
close_alerts()
{
	for (QWidget* widget : QApplication::topLevelWidgets()) {
		QMessageBox* box = qobject_cast<QMessageBox*>(widget);
		if (box != nullptr && box->isVisible() && !box->buttons().isEmpty())
			QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
	}
	settle();
}

BRect
frame_of(KVWindow* window, const char* name)
{
	BView* view = window->FindView(name);
	return view != nullptr ? view->Frame() : BRect(-1, -1, -1, -1);
}

testing::AssertionResult
same_rect(BRect actual, BRect expected)
{
	if (actual == expected)
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
		<< "(" << actual.left << ", " << actual.top << ", " << actual.right << ", " << actual.bottom
		<< ") instead of (" << expected.left << ", " << expected.top << ", " << expected.right
		<< ", " << expected.bottom << ")";
}

// A window for one test, closed (and so deleted) at its end.
class WindowTest : public testing::Test {
protected:
	void SetUp() override
	{
		fWindow = new KVWindow(sApplication);
		fWindow->Show();
		settle();
	}

	void TearDown() override
	{
		close_alerts();
		if (fWindow != nullptr && fWindow->Lock())
			fWindow->Quit();
		fWindow = nullptr;
		settle();
	}

	// Resizes the window as the user would and lets the layout run.
	void ResizeTo(float width, float height)
	{
		ASSERT_TRUE(fWindow->Lock());
		fWindow->ResizeTo(width, height);
		fWindow->Unlock();
		settle();
	}

	KVWindow* fWindow = nullptr;
};

} // namespace

TEST_F(WindowTest, ConstructionGivesTheTitleLabelsAndNames)
{
	EXPECT_STREQ(fWindow->Title(), "ケルプベイン");
	// The specified frame, moved onto the screen where it does not fit (the offscreen screen
	// is 800 pixels wide, one short of the frame's right edge).
	BRect area = BScreen().WorkArea();
	EXPECT_TRUE(
		same_rect(fWindow->Frame(), KVWindow::FrameInArea(BRect(100, 100, 800, 500), area)));
	EXPECT_TRUE(same_rect(fWindow->Frame(), BRect(100, 100, 800, 500)) || area.right < 800
		|| area.bottom < 500);
	struct Box {
		const char* name;
		const char* label;
	};
	for (Box box : {Box{"host", "びぃ"}, Box{"remote", "うぃっち～"}, Box{"log", "うぐぅ"}}) {
		BBox* view = dynamic_cast<BBox*>(fWindow->FindView(box.name));
		ASSERT_NE(view, nullptr) << box.name;
		EXPECT_STREQ(view->Label(), box.label);
		EXPECT_EQ(view->Parent(), fWindow->FindView("View"));
	}
	EXPECT_NE(dynamic_cast<BfBScrollListView*>(fWindow->FindView("host list")), nullptr);
	EXPECT_NE(dynamic_cast<BfBScrollListView*>(fWindow->FindView("remote list")), nullptr);
	EXPECT_NE(dynamic_cast<BfBLogTextView*>(fWindow->FindView("log view")), nullptr);
	EXPECT_EQ(items_of(fWindow, "remote list"), std::vector<std::string>{});
}

TEST(WindowFrame, TheFrameIsMovedIntoTheWorkAreaNeverResized)
{
	const BRect frame(100, 100, 800, 500);
	struct Case {
		const char* what;
		BRect area;
		BRect expected;
	} cases[] = {
		{"fits", BRect(0, 0, 1279, 1023), frame},
		{"a panel at the top and the left", BRect(120, 140, 1279, 1023), BRect(120, 140, 820, 540)},
		{"off the right and the bottom", BRect(0, 0, 749, 449), BRect(49, 49, 749, 449)},
		{"larger than the area", BRect(0, 0, 639, 299), BRect(0, 0, 700, 400)},
		{"no screen", BRect(0, 0, -1, -1), frame},
	};
	for (const Case& c : cases)
		EXPECT_TRUE(same_rect(KVWindow::FrameInArea(frame, c.area), c.expected)) << c.what;
}

TEST_F(WindowTest, ViewsHaveTheirResizingModesFlagsAndBorders)
{
	struct Expected {
		const char* name;
		uint32 mode;
		uint32 flags;
	};
	// The boxes and panes follow their edges only through these modes; the lists and the log
	// view pass theirs on to their inner views and keep left | top themselves.
	const Expected views[] = {
		{"View", 0x1234, 0},
		{"host", 0x0202, 0xa0000000},
		{"remote", 0x0404, 0xa0000000},
		{"log", 0x3030, 0xa0000000},
	};
	for (const Expected& view : views) {
		BView* found = fWindow->FindView(view.name);
		ASSERT_NE(found, nullptr) << view.name;
		EXPECT_EQ(found->ResizingMode(), view.mode) << view.name;
		EXPECT_EQ(found->Flags(), view.flags) << view.name;
		if (BBox* box = dynamic_cast<BBox*>(found)) {
			EXPECT_EQ(box->Border(), B_FANCY_BORDER) << view.name;
		}
	}
	rgb_color color = fWindow->FindView("View")->ViewColor();
	EXPECT_EQ((std::vector<int>{color.red, color.green, color.blue, color.alpha}),
		(std::vector<int>{224, 224, 224, 255}));
	EXPECT_EQ(menu_bar(fWindow)->ResizingMode(), 0x1214u);
	for (const char* name : {"host list", "remote list", "log view"}) {
		BView* pane = fWindow->FindView(name);
		ASSERT_NE(pane, nullptr) << name;
		BView* inner = child_of_type<BListView>(pane);
		if (inner == nullptr)
			inner = child_of_type<BTextView>(pane);
		ASSERT_NE(inner, nullptr) << name;
		EXPECT_EQ(inner->ResizingMode(), 0x1212u) << name;
		EXPECT_EQ(inner->Flags(), 0xa0000000u) << name;
		EXPECT_EQ(dynamic_cast<BScrollView*>(pane)->Border(), B_FANCY_BORDER) << name;
	}
	EXPECT_EQ(inner_list(fWindow, "host list")->ListType(), B_SINGLE_SELECTION_LIST);
	EXPECT_EQ(inner_list(fWindow, "remote list")->ListType(), B_SINGLE_SELECTION_LIST);
}

TEST_F(WindowTest, WorkedExampleComesOutToThePixel)
{
	// The bar fits itself to the window's width and its own height: (0, 0, 700, 19) with the
	// default font, so the window as constructed is the worked example itself.
	ASSERT_TRUE(same_rect(menu_bar(fWindow)->Frame(), BRect(0, 0, 700, 19)));
	EXPECT_TRUE(same_rect(frame_of(fWindow, "View"), BRect(0, 20, 700, 400)));
	ASSERT_TRUE(same_rect(fWindow->FindView("View")->Bounds(), BRect(0, 0, 700, 380)));
	EXPECT_TRUE(same_rect(frame_of(fWindow, "host"), BRect(10, 10, 345, 250)));
	EXPECT_TRUE(same_rect(frame_of(fWindow, "remote"), BRect(355, 10, 690, 250)));
	EXPECT_TRUE(same_rect(frame_of(fWindow, "log"), BRect(10, 260, 690, 370)));
	for (const char* name : {"host list", "remote list"})
		EXPECT_TRUE(same_rect(frame_of(fWindow, name), BRect(10, 20, 325, 230))) << name;
	EXPECT_TRUE(same_rect(frame_of(fWindow, "log view"), BRect(10, 20, 670, 100)));

	// And on screen: the Qt widget of the remote pane covers exactly those pixels, relative to
	// the base view.
	QWidget* remote = BPrivate::ViewWidgetAccess::Widget(fWindow->FindView("remote"));
	ASSERT_NE(remote, nullptr);
	EXPECT_EQ(remote->geometry(), QRect(355, 10, 336, 241));
}

TEST_F(WindowTest, SizeLimitsAndTheSmallestWindow)
{
	ResizeTo(10, 10);
	EXPECT_EQ(fWindow->Frame().Width(), 100);
	EXPECT_EQ(fWindow->Frame().Height(), 220);
	// Under the 20-pixel menu bar the upper panes are 35 x 60.
	EXPECT_EQ(frame_of(fWindow, "host").Width(), 35);
	EXPECT_EQ(frame_of(fWindow, "host").Height(), 60);
	for (const char* name : {"host", "remote", "log", "host list", "remote list", "log view"}) {
		BRect frame = frame_of(fWindow, name);
		EXPECT_GT(frame.Width(), 0) << name;
		EXPECT_GT(frame.Height(), 0) << name;
	}

	ResizeTo(20000, 30000);
	EXPECT_EQ(fWindow->Frame().Width(), 10000);
	EXPECT_EQ(fWindow->Frame().Height(), 10000);
}

TEST_F(WindowTest, WideningAndHeighteningByD)
{
	for (float d : {1.0f, 2.0f, 37.0f, 300.0f}) {
		ResizeTo(700, 400);
		BRect host = frame_of(fWindow, "host");
		BRect remote = frame_of(fWindow, "remote");
		BRect log = frame_of(fWindow, "log");

		ResizeTo(700 + d, 400);
		float width = fWindow->FindView("View")->Bounds().Width();
		EXPECT_FLOAT_EQ(frame_of(fWindow, "host").Width(), host.Width() + d / 2) << d;
		EXPECT_FLOAT_EQ(frame_of(fWindow, "remote").Width(), remote.Width() + d / 2) << d;
		EXPECT_FLOAT_EQ(frame_of(fWindow, "remote").right, width - 10) << d;
		EXPECT_FLOAT_EQ(frame_of(fWindow, "log").Width(), log.Width() + d) << d;

		ResizeTo(700, 400 + d);
		float height = fWindow->FindView("View")->Bounds().Height();
		EXPECT_FLOAT_EQ(frame_of(fWindow, "host").Height(), host.Height() + d) << d;
		EXPECT_FLOAT_EQ(frame_of(fWindow, "remote").Height(), remote.Height() + d) << d;
		EXPECT_FLOAT_EQ(frame_of(fWindow, "log").Height(), 110) << d;
		EXPECT_FLOAT_EQ(height - frame_of(fWindow, "log").bottom, 10) << d;
		EXPECT_FLOAT_EQ(frame_of(fWindow, "host list").Height(), host.Height() + d - 30) << d;
	}
}

TEST_F(WindowTest, MenuItemsAndTheirStates)
{
	BMenuBar* bar = menu_bar(fWindow);
	ASSERT_NE(bar, nullptr);
	ASSERT_EQ(bar->CountItems(), 1);
	EXPECT_STREQ(bar->ItemAt(0)->Label(), "ふぁいる☆");

	struct Row {
		const char* label;
		uint32 what;
		char shortcut;
		bool enabled;
	};
	const Row rows[] = {
		{"せつぞくぅ", 'KvCN', 'C', true},
		{"せつだん～", 'KvDC', 'D', true},
		{"せっていだよ…", 'KvPR', 'P', true},
		{"ケルプベインって？…", 'KvAB', 'A', false},
		{"おしまい♪", B_QUIT_REQUESTED, 'Q', true},
	};
	BMenu* menu = file_menu(fWindow);
	ASSERT_NE(menu, nullptr);
	EXPECT_EQ(menu->CountItems(), 8); // five items and three separators
	// In the table's order: separators between the pairs, no marks, no modifiers.
	const int rowAt[] = {0, 1, 3, 5, 7};
	for (int i = 0; i < 5; i++) {
		BMenuItem* item = menu->ItemAt(rowAt[i]);
		ASSERT_NE(item, nullptr) << rowAt[i];
		EXPECT_STREQ(item->Label(), rows[i].label) << rowAt[i];
		EXPECT_FALSE(item->IsMarked()) << rows[i].label;
		uint32 modifiers = 1;
		item->Shortcut(&modifiers);
		EXPECT_EQ(modifiers, 0u) << rows[i].label;
	}
	for (int separator : {2, 4, 6})
		EXPECT_EQ(menu->ItemAt(separator)->Message(), nullptr) << separator;
	for (const Row& row : rows) {
		BMenuItem* item = menu_item(fWindow, row.label);
		ASSERT_NE(item, nullptr) << row.label;
		EXPECT_EQ(item->IsEnabled(), row.enabled) << row.label;
		ASSERT_NE(item->Message(), nullptr) << row.label;
		EXPECT_EQ(item->Message()->what, row.what) << row.label;
		EXPECT_EQ(item->Shortcut(), row.shortcut) << row.label;
		QAction* action = BPrivate::MenuItemAccess::Action(item);
		ASSERT_NE(action, nullptr) << row.label;
		EXPECT_EQ(action->isEnabled(), row.enabled) << row.label;
	}
}

// Invokes ".." in the host list until it shows "/"; false when a step does not move.
bool
climb_to_root(KVWindow* window)
{
	while (window->HostPath() != std::string("/")) {
		std::string before = window->HostPath();
		if (!double_click(window, "host list", "..")
			|| !wait_until([&] { return before != window->HostPath(); }))
			return false;
	}
	return true;
}

std::vector<std::string>
listed(const std::string& directory)
{
	std::vector<std::string> expected = {".."};
	for (const std::string& name : TempDir::Names(directory))
		expected.push_back(name);
	return expected;
}

TEST(WindowHome, TheHostListStartsInTheHomeDirectory)
{
	TempDir home;
	ASSERT_TRUE(home.MakeDirectory("projects"));
	ASSERT_TRUE(home.WriteFile("game.fx", "x"));
	const char* saved = getenv("HOME");
	std::string savedHome = saved != nullptr ? saved : "";
	setenv("HOME", home.Path().c_str(), 1);
	KVWindow* window = new KVWindow(sApplication);
	if (saved != nullptr)
		setenv("HOME", savedHome.c_str(), 1);
	else
		unsetenv("HOME");
	window->Show();
	settle();
	EXPECT_EQ(window->HostPath(), home.Path());
	EXPECT_EQ(items_of(window, "host list"), listed(home.Path()));

	// The settings' way to show a remembered directory, and what it refuses.
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->ShowHostDirectory(home.File("projects").c_str()), B_OK);
	EXPECT_EQ(window->HostPath(), home.File("projects"));
	EXPECT_EQ(window->ShowHostDirectory("projects"), B_BAD_VALUE);
	EXPECT_EQ(window->ShowHostDirectory(home.File("game.fx").c_str()), B_NOT_A_DIRECTORY);
	EXPECT_NE(window->ShowHostDirectory(home.File("missing").c_str()), B_OK);
	EXPECT_EQ(window->HostPath(), home.File("projects"));
	window->Unlock();

	// Up to the root; ".." there scans the root again.
	ASSERT_TRUE(climb_to_root(window));
	EXPECT_EQ(items_of(window, "host list"), listed("/"));
	ASSERT_TRUE(double_click(window, "host list", ".."));
	settle();
	EXPECT_STREQ(window->HostPath(), "/");
	EXPECT_EQ(items_of(window, "host list"), listed("/"));
	if (window->Lock())
		window->Quit();
	settle();
}

TEST_F(WindowTest, HostNavigationByDoubleClick)
{
	TempDir host;
	host.MakeDirectory("sub");
	host.WriteFile("sub/inner", "x");
	host.WriteFile("file", "y");

	// From "/" down to the scratch directory, one click per component.
	ASSERT_TRUE(climb_to_root(fWindow));
	std::string path = host.Path();
	size_t start = 1;
	while (start < path.size()) {
		size_t end = path.find('/', start);
		std::string component = path.substr(start, end == std::string::npos ? end : end - start);
		std::string before = fWindow->HostPath();
		ASSERT_TRUE(double_click(fWindow, "host list", component)) << component;
		ASSERT_TRUE(wait_until([&] { return before != fWindow->HostPath(); })) << component;
		start = end == std::string::npos ? path.size() : end + 1;
	}
	EXPECT_EQ(fWindow->HostPath(), path);
	std::vector<std::string> expected = {".."};
	for (const std::string& name : TempDir::Names(path))
		expected.push_back(name);
	EXPECT_EQ(items_of(fWindow, "host list"), expected);

	ASSERT_TRUE(double_click(fWindow, "host list", "sub"));
	ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() == path + "/sub"; }));
	EXPECT_EQ(items_of(fWindow, "host list"), (std::vector<std::string>{"..", "inner"}));

	ASSERT_TRUE(double_click(fWindow, "host list", ".."));
	ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() == path; }));

	// A host file before any connect does nothing (there is no engine yet).
	ASSERT_TRUE(double_click(fWindow, "host list", "file"));
	settle();
	EXPECT_EQ(fWindow->HostPath(), path);
	EXPECT_EQ(log_text(fWindow), "");
}

TEST_F(WindowTest, TheKeysOfTheDesktopOpenTheFileMenu)
{
	BMenuBar* bar = menu_bar(fWindow);
	QAction* fileAction = BPrivate::MenuItemAccess::Action(bar->ItemAt(0));
	ASSERT_NE(fileAction, nullptr);
	QMenu* popup = fileAction->menu();
	ASSERT_NE(popup, nullptr);
	QWidget* window = BPrivate::InterfaceTesting::WidgetOf(fWindow);
	QWidget* list = BPrivate::ViewWidgetAccess::Widget(inner_list(fWindow, "host list"));
	struct Case {
		const char* what;
		Qt::Key key;
		Qt::KeyboardModifiers modifiers;
	} cases[] = {
		{"F10", Qt::Key_F10, Qt::NoModifier},
		{"Alt+F", Qt::Key_F, Qt::AltModifier},
	};
	for (const Case& c : cases) {
		window->activateWindow();
		list->setFocus();
		ASSERT_TRUE(wait_until([&] { return list->hasFocus(); })) << c.what;
		QTest::keyClick(list, c.key, c.modifiers);
		ASSERT_TRUE(wait_until([&] { return popup->isVisible(); }, 5000)) << c.what;
		// The menu takes the keys: Escape closes it again.
		QTest::keyClick(popup, Qt::Key_Escape);
		ASSERT_TRUE(wait_until([&] { return !popup->isVisible(); }, 5000)) << c.what;
		settle();
	}
}

TEST_F(WindowTest, AfterReturnIntoADirectoryTheFirstEndGoesToTheLastEntry)
{
	TempDir host;
	ASSERT_TRUE(host.MakeDirectory("sub"));
	for (const char* name : {"a", "b", "c", "d"})
		ASSERT_TRUE(host.WriteFile(std::string("sub/") + name, "x"));
	ASSERT_TRUE(fWindow->Lock());
	ASSERT_EQ(fWindow->ShowHostDirectory(host.Path().c_str()), B_OK);
	fWindow->Unlock();
	settle();
	QListView* list = qobject_cast<QListView*>(
		BPrivate::ViewWidgetAccess::Widget(inner_list(fWindow, "host list")));
	ASSERT_NE(list, nullptr);
	BPrivate::InterfaceTesting::WidgetOf(fWindow)->activateWindow();
	list->setFocus();
	ASSERT_TRUE(wait_until([&] { return list->hasFocus(); }));
	// Down to "sub" by keys, into it with Return, then End.
	int row = index_of(items_of(fWindow, "host list"), "sub");
	ASSERT_GE(row, 0);
	QTest::keyClick(list, Qt::Key_Home);
	for (int i = 0; i < row; i++)
		QTest::keyClick(list, Qt::Key_Down);
	ASSERT_EQ(list->currentIndex().row(), row);
	QTest::keyClick(list, Qt::Key_Return);
	ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() == host.File("sub"); }));
	settle();
	QTest::keyClick(list, Qt::Key_End);
	EXPECT_EQ(list->currentIndex().row(), 4) << "of " << list->model()->rowCount();
	EXPECT_TRUE(list->hasFocus());
}

TEST_F(WindowTest, ThePaneWithTheKeyboardFocusIsMarked)
{
	struct Pane {
		const char* name;
		BView* inner;
	};
	std::vector<Pane> panes = {
		{"host list", inner_list(fWindow, "host list")},
		{"remote list", inner_list(fWindow, "remote list")},
		{"log view", child_of_type<BTextView>(fWindow->FindView("log view"))},
	};
	std::vector<BRect> frames;
	for (const Pane& pane : panes)
		frames.push_back(frame_of(fWindow, pane.name));
	BPrivate::InterfaceTesting::WidgetOf(fWindow)->activateWindow();
	for (const Pane& focused : panes) {
		QWidget* widget = BPrivate::ViewWidgetAccess::Widget(focused.inner);
		ASSERT_NE(widget, nullptr) << focused.name;
		QTest::mouseClick(widget->focusProxy() != nullptr ? widget->focusProxy() : widget,
			Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
		ASSERT_TRUE(wait_until([&] { return widget->hasFocus(); })) << focused.name;
		for (size_t i = 0; i < panes.size(); i++) {
			BScrollView* scroll = dynamic_cast<BScrollView*>(fWindow->FindView(panes[i].name));
			ASSERT_NE(scroll, nullptr);
			EXPECT_EQ(scroll->IsBorderHighlighted(), panes[i].name == focused.name)
				<< panes[i].name << " while " << focused.name << " has the focus";
			EXPECT_TRUE(same_rect(scroll->Frame(), frames[i])) << panes[i].name;
		}
	}
}

TEST_F(WindowTest, HostNamesShowTheirControlCharactersEscapedAndWholeInTheirToolTips)
{
	TempDir host;
	const std::string longName = std::string(180, 'n') + ".fx";
	struct Case {
		std::string name;
		std::string shown;
	} cases[] = {
		{"tab\there", "tab\\x09here"},
		{"bell\a.fx", "bell\\x07.fx"},
		{"escape\x1b[2J", "escape\\x1B[2J"},
		{"del\x7f", "del\\x7F"},
		{"にほんご.fx", "にほんご.fx"},
		{longName, longName},
	};
	for (const Case& c : cases)
		ASSERT_TRUE(host.WriteFile(c.name, "x")) << c.name;
	ASSERT_TRUE(host.MakeDirectory("dir\x01"));
	ASSERT_TRUE(fWindow->Lock());
	ASSERT_EQ(fWindow->ShowHostDirectory(host.Path().c_str()), B_OK);
	fWindow->Unlock();
	settle();
	QListView* list = qobject_cast<QListView*>(
		BPrivate::ViewWidgetAccess::Widget(inner_list(fWindow, "host list")));
	ASSERT_NE(list, nullptr);
	std::vector<std::string> items = items_of(fWindow, "host list");
	for (const Case& c : cases) {
		// The entry keeps the name itself; only what is shown is escaped.
		int row = index_of(items, c.name);
		ASSERT_GE(row, 0) << c.shown;
		QModelIndex index = list->model()->index(row, 0);
		EXPECT_EQ(index.data(Qt::DisplayRole).toString().toStdString(), c.shown);
		list->scrollTo(index);
		settle();
		EXPECT_EQ(tool_tip_at(list->viewport(), list->visualRect(index).center()), c.shown);
	}
	// An escaped directory is entered by its real name.
	ASSERT_TRUE(double_click(fWindow, "host list", "dir\x01"));
	ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() == host.File("dir\x01"); }));
}

TEST_F(WindowTest, TheLogsContextMenuSpeaksTheWindowsLanguage)
{
	fWindow->Write("a line\n", 7);
	BTextView* text = child_of_type<BTextView>(fWindow->FindView("log view"));
	QPlainTextEdit* editor = qobject_cast<QPlainTextEdit*>(
		BPrivate::ViewWidgetAccess::Widget(text));
	ASSERT_NE(editor, nullptr);
	ASSERT_TRUE(wait_until([&] { return editor->toPlainText() == QStringLiteral("a line\n"); }));
	std::vector<std::string> shown;
	QTimer::singleShot(0, [&] {
		QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
		for (QAction* action : menu != nullptr ? menu->actions() : QList<QAction*>()) {
			shown.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
		}
		if (menu != nullptr)
			menu->close();
	});
	QPoint at = editor->viewport()->rect().center();
	QContextMenuEvent event(QContextMenuEvent::Mouse, at, editor->viewport()->mapToGlobal(at));
	QApplication::sendEvent(editor->viewport(), &event);
	ASSERT_TRUE(wait_until([&] { return !shown.empty(); }, 5000));
	EXPECT_EQ(shown, (std::vector<std::string>{"コピーするですぅ (off)", "ぜんぶえらぶですぅ"}));
}

TEST_F(WindowTest, TheHostListFollowsChangesMadeOutsideTheProgram)
{
	TempDir host;
	ASSERT_TRUE(host.WriteFile("first", "x"));
	ASSERT_TRUE(host.WriteFile("second", "x"));
	ASSERT_TRUE(host.MakeDirectory("aside"));
	ASSERT_TRUE(fWindow->Lock());
	ASSERT_EQ(fWindow->ShowHostDirectory(host.Path().c_str()), B_OK);
	fWindow->Unlock();
	const std::vector<std::string> before = items_of(fWindow, "host list");
	auto without = [](std::vector<std::string> items, const std::string& name) {
		items.erase(std::find(items.begin(), items.end(), name));
		return items;
	};
	auto with = [](std::vector<std::string> items, const std::string& name) {
		items.push_back(name);
		return items;
	};
	struct Case {
		const char* what;
		std::function<bool()> change;
		std::vector<std::string> expected;
	} cases[] = {
		{"deleted", [&] { return unlink(host.File("first").c_str()) == 0; },
			without(before, "first")},
		{"created", [&] { return host.WriteFile("third", "x"); },
			with(without(before, "first"), "third")},
		{"renamed",
			[&] { return rename(host.File("second").c_str(), host.File("renamed").c_str()) == 0; },
			with(without(with(without(before, "first"), "third"), "second"), "renamed")},
		{"moved away",
			[&] {
				return rename(host.File("third").c_str(), host.File("aside/third").c_str()) == 0;
			},
			with(without(without(before, "first"), "second"), "renamed")},
	};
	for (const Case& c : cases) {
		ASSERT_TRUE(c.change()) << c.what;
		EXPECT_TRUE(wait_until([&] { return items_of(fWindow, "host list") == c.expected; }, 5000))
			<< c.what << ": " << testing::PrintToString(items_of(fWindow, "host list"));
	}
	// Nothing of this is a failure.
	EXPECT_EQ(log_text(fWindow), "");

	// The directory shown goes away: the log says so, the list keeps "..".
	ASSERT_TRUE(fWindow->Lock());
	ASSERT_EQ(fWindow->ShowHostDirectory(host.File("aside").c_str()), B_OK);
	fWindow->Unlock();
	ASSERT_EQ(unlink(host.File("aside/third").c_str()), 0);
	ASSERT_EQ(rmdir(host.File("aside").c_str()), 0);
	const std::string line = "ディレクトリがよめないですぅ：" + host.File("aside")
		+ "（みつからないですぅ）";
	EXPECT_TRUE(wait_until([&] { return has_log_line(fWindow, line); }, 5000)) << log_text(fWindow);
	EXPECT_EQ(items_of(fWindow, "host list"), std::vector<std::string>{".."});
}

TEST_F(WindowTest, TheSaversTemporaryFilesAreNeverListed)
{
	TempDir host;
	ASSERT_TRUE(fWindow->Lock());
	ASSERT_EQ(fWindow->ShowHostDirectory(host.Path().c_str()), B_OK);
	fWindow->Unlock();

	// While a real save has its temporary file in the shown directory, a file made after it
	// is listed (so the temporary one's creation has been seen) and the temporary one is not.
	std::string temporary;
	std::vector<std::string> during;
	ASSERT_EQ(KVFileSaver::Save(host.File("bar.fx").c_str(), "x", 1, KVFileSaver::kKeepExisting,
				  [&]() {
					  if (!temporary.empty())
						  return false;
					  const std::vector<std::string> names = TempDir::Names(host.Path());
					  if (names.size() == 1)
						  temporary = names[0];
					  if (!host.WriteFile("after", "x"))
						  return true;
					  wait_until(
						  [&] {
							  during = items_of(fWindow, "host list");
							  return std::count(during.begin(), during.end(), "after") == 1;
						  },
						  5000);
					  return false;
				  }),
		B_OK);
	ASSERT_FALSE(temporary.empty());
	EXPECT_EQ(during, (std::vector<std::string>{"..", "after"}));
	EXPECT_TRUE(wait_until(
		[&] {
			return items_of(fWindow, "host list")
				== std::vector<std::string>{"..", "after", "bar.fx"};
		},
		5000))
		<< testing::PrintToString(items_of(fWindow, "host list"));

	// One left behind by a save cut short stays out of a new reading of the directory too,
	// while a normal file is read as ever.
	ASSERT_TRUE(host.WriteFile(temporary, "left"));
	ASSERT_TRUE(host.WriteFile("later", "x"));
	ASSERT_TRUE(fWindow->Lock());
	ASSERT_EQ(fWindow->ShowHostDirectory(host.Path().c_str()), B_OK);
	fWindow->Unlock();
	std::vector<std::string> shown = items_of(fWindow, "host list");
	std::sort(shown.begin(), shown.end());
	EXPECT_EQ(shown, (std::vector<std::string>{"..", "after", "bar.fx", "later"}));
}

TEST_F(WindowTest, AnInvocationOnItsWayMeansTheEntryTheUserSaw)
{
	TempDir host;
	ASSERT_TRUE(host.WriteFile("gone", "x"));
	ASSERT_TRUE(fWindow->Lock());
	ASSERT_EQ(fWindow->ShowHostDirectory(host.Path().c_str()), B_OK);
	fWindow->Unlock();
	// Made after the scan, so listed last, behind "gone".
	ASSERT_TRUE(host.MakeDirectory("wanted"));
	ASSERT_TRUE(wait_until([&] {
		return items_of(fWindow, "host list") == std::vector<std::string>{"..", "gone", "wanted"};
	}));
	// The user invokes "wanted" (index 2); before that reaches the window, "gone" goes.
	BListView* list = inner_list(fWindow, "host list");
	BMessage invocation(kMsgHostInvoked);
	invocation.AddInt64("when", system_time());
	invocation.AddPointer(KV_FIELD_SOURCE, list);
	invocation.AddInt32(KV_FIELD_INDEX, 2);
	ASSERT_EQ(unlink(host.File("gone").c_str()), 0);
	ASSERT_TRUE(wait_until([&] {
		return items_of(fWindow, "host list") == std::vector<std::string>{"..", "wanted"};
	}));
	fWindow->PostMessage(&invocation);
	EXPECT_TRUE(wait_until([&] { return fWindow->HostPath() == host.File("wanted"); }, 5000))
		<< fWindow->HostPath();
}

TEST_F(WindowTest, ADirectoryThatCannotBeReadSaysSo)
{
	TempDir host;
	ASSERT_TRUE(host.WriteFile("file", "x"));
	struct Case {
		std::string path;
		const char* cause;
	} cases[] = {
		{host.File("missing"), "みつからないですぅ"},
		{host.File("file"), "ディレクトリじゃないですぅ"},
	};
	for (const Case& c : cases) {
		ASSERT_TRUE(fWindow->Lock());
		fWindow->ScanDirectory(c.path.c_str());
		fWindow->Unlock();
		EXPECT_TRUE(has_log_line(fWindow,
			"ディレクトリがよめないですぅ：" + c.path + "（" + c.cause + "）"))
			<< log_text(fWindow);
		EXPECT_EQ(items_of(fWindow, "host list"), std::vector<std::string>{".."});
	}
}

TEST_F(WindowTest, LogKeepsTheOrderOfBytesFromAnyThread)
{
	// Bytes written by another thread wait for the window's thread; bytes the window's thread
	// writes afterwards must still come after them.
	std::string expected;
	for (int i = 0; i < 2000; i++)
		expected += std::to_string(i) + ",";
	std::thread writer([this] {
		for (int i = 0; i < 2000; i++) {
			std::string piece = std::to_string(i) + ",";
			EXPECT_EQ(fWindow->Write(piece.data(), piece.size()), ssize_t(piece.size()));
		}
	});
	writer.join();
	EXPECT_EQ(fWindow->Write("END", 3), 3);
	expected += "END";
	ASSERT_TRUE(wait_until([&] { return log_text(fWindow).size() >= expected.size(); }));
	EXPECT_EQ(log_text(fWindow), expected);
}

TEST_F(WindowTest, WriteFromAnotherThreadNeverWaitsForTheWindowsLock)
{
	// The engine's worker writes while it holds the engine lock; the window's thread asks for
	// the engine lock while it holds its own. If Write waited for the window, this would block.
	BLocker engineLock("engine");
	ASSERT_TRUE(fWindow->Lock());
	std::promise<void> holding;
	std::future<void> held = holding.get_future();
	std::thread worker([&] {
		engineLock.Lock();
		holding.set_value();
		fWindow->Write("from the worker\n", 16);
		engineLock.Unlock();
	});
	EXPECT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
	status_t status = engineLock.LockWithTimeout(10000000);
	EXPECT_EQ(status, B_OK);
	if (status == B_OK)
		engineLock.Unlock();
	worker.join();
	fWindow->Unlock();
	ASSERT_TRUE(wait_until([&] { return log_text(fWindow) == "from the worker\n"; }));
}

TEST_F(WindowTest, TheWindowsOwnLinesStandAloneInTheOrderOfTheirEvents)
{
	// As the engine's worker does: its text, the disconnect's result, and at once the next
	// connect's text, all before the window's thread comes round. The result's line goes
	// between the two texts, on a line of its own.
	std::thread worker([this] {
		fWindow->Write("Disconnect", 10);
		BMessage result(kMsgProtocolResult);
		result.AddInt8(KV_FIELD_CMD, kResultDisconnect);
		result.AddInt32(KV_FIELD_ERRNO, B_OK);
		fWindow->PostMessage(&result);
		fWindow->Write("open device : /dev/ttyUSB0 ... ", 31);
	});
	worker.join();
	const std::string expected = "Disconnect\nDisconnect OK\nopen device : /dev/ttyUSB0 ... ";
	ASSERT_TRUE(wait_until([&] { return log_text(fWindow).size() >= expected.size(); }))
		<< log_text(fWindow);
	EXPECT_EQ(log_text(fWindow), expected);
}

TEST(WindowQuit, ClosingPostsExactlyOneQuitRequest)
{
	struct Case {
		const char* how;
		std::function<bool(KVWindow*)> close;
	};
	const Case cases[] = {
		{"window closed",
			[](KVWindow* window) {
				// The window answers the close on its own loop, so close() itself reports false.
				QWidget* widget = BPrivate::InterfaceTesting::WidgetOf(window);
				if (widget != nullptr)
					widget->close();
				return widget != nullptr;
			}},
		{"quit item", [](KVWindow* window) { return choose_menu_item(window, "おしまい♪"); }},
	};
	for (const Case& c : cases) {
		KVWindow* window = new KVWindow(sApplication);
		window->Show();
		settle();
		int before = sApplication->fQuitRequests;
		ASSERT_TRUE(c.close(window)) << c.how;
		ASSERT_TRUE(wait_until([&] { return sApplication->fQuitRequests > before; })) << c.how;
		settle();
		EXPECT_EQ(sApplication->fQuitRequests - before, 1) << c.how;
		bool gone = true;
		for (QWidget* top : QApplication::topLevelWidgets()) {
			if (top->isVisible() && top->windowTitle() == QString::fromUtf8("ケルプベイン"))
				gone = false;
		}
		EXPECT_TRUE(gone) << c.how;
	}
}

// The whole road against the simulator, through the File menu and the lists.
class RoadTest : public WindowTest {
protected:
	void SetUp() override
	{
		fDevice.MakeDirectory("rom0");
		fDevice.MakeDirectory("rom0/games");
		fDevice.MakeDirectory("ram0");
		fDevice.WriteFile("rom0/bar", fBar);
		fDevice.WriteFile("rom0/games/game", "a game");
		fDevice.WriteFile("rom0/" + kJapaneseSjis, "japanese name");
		fHost.WriteFile("up.fx", UploadImage());
		// The engine's 10-second silences last 200 ms here.
		BPrivate::SetSerialTimeScale(0.02);
		WindowTest::SetUp();
	}

	void TearDown() override
	{
		WindowTest::TearDown();
		fSimulator.reset();
		KVUsePortList(getenv("KELPVANE_PORTS")); // the test process's own list
		BPrivate::SetSerialTimeScale(1.0);
	}

	void StartSimulator(const std::vector<std::string>& faults = {},
		std::vector<std::string> options = {})
	{
		// The device shows its prompt once the line after an upload has been quiet this long; it
		// must come well inside the engine's shortened silence.
		options.insert(options.end(), {"--eot-linger", "20"});
		for (const std::string& fault : faults) {
			options.push_back("--fault");
			options.push_back(fault);
		}
		fSimulator = std::make_unique<SimulatorProcess>();
		ASSERT_TRUE(fSimulator->Start(fDevice.Path(), options)) << fSimulator->Error();
		KVUsePortList(fSimulator->Path().c_str());
	}

	// Enters the scratch host directory by double-clicks from wherever the host list is.
	void EnterHostDirectory()
	{
		std::string path = fHost.Path();
		while (fWindow->HostPath() != std::string("/")) {
			std::string before = fWindow->HostPath();
			ASSERT_TRUE(double_click(fWindow, "host list", ".."));
			ASSERT_TRUE(wait_until([&] { return before != fWindow->HostPath(); }));
		}
		size_t start = 1;
		while (start < path.size()) {
			size_t end = path.find('/', start);
			std::string component = path.substr(start,
				end == std::string::npos ? end : end - start);
			std::string before = fWindow->HostPath();
			ASSERT_TRUE(double_click(fWindow, "host list", component)) << component;
			ASSERT_TRUE(wait_until([&] { return before != fWindow->HostPath(); }));
			start = end == std::string::npos ? path.size() : end + 1;
		}
		ASSERT_EQ(fWindow->HostPath(), path);
	}

	void Connect()
	{
		ASSERT_TRUE(choose_menu_item(fWindow, "せつぞくぅ"));
		ASSERT_TRUE(wait_until([&] { return RemoteMatches(""); }))
			<< testing::PrintToString(items_of(fWindow, "remote list")) << log_text(fWindow);
	}

	// Whether the remote list is ".." and then the device directory's entries.
	bool RemoteMatches(const std::string& relative)
	{
		std::string directory = relative.empty() ? fDevice.Path() : fDevice / relative;
		std::multiset<std::string> expected;
		for (const std::string& name : TempDir::Names(directory)) {
			struct stat info;
			bool isDirectory = stat((directory + "/" + name).c_str(), &info) == 0
				&& S_ISDIR(info.st_mode);
			expected.insert(from_sjis(isDirectory ? name + "/" : name));
		}
		std::vector<std::string> items = items_of(fWindow, "remote list");
		if (items.empty() || items[0] != "..")
			return false;
		return std::multiset<std::string>(items.begin() + 1, items.end()) == expected;
	}

	static std::string UploadImage()
	{
		std::string bytes(700, 'u');
		bytes.replace(0, 4, "#!ws");
		std::string name = "upped";
		name.resize(16, '\0');
		bytes.replace(0x40, 16, name);
		return bytes;
	}

	static std::string Padded(std::string bytes, char fill)
	{
		while (bytes.size() % 128 != 0)
			bytes.push_back(fill);
		return bytes;
	}

	const std::string fBar = std::string(300, 'b') + "end of bar";
	TempDir fDevice;
	TempDir fHost;
	std::unique_ptr<SimulatorProcess> fSimulator;
};

TEST_F(RoadTest, ConnectBrowseDownloadAndUpload)
{
	StartSimulator();
	EnterHostDirectory();
	Connect();
	EXPECT_NE(log_text(fWindow).find("connect ... ok\n"), std::string::npos) << log_text(fWindow);

	// Into a device directory, further down, and back up.
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }))
		<< testing::PrintToString(items_of(fWindow, "remote list")) << log_text(fWindow);
	ASSERT_TRUE(double_click(fWindow, "remote list", "games/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0/games"); }));
	ASSERT_TRUE(double_click(fWindow, "remote list", ".."));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));

	// A download lands in the current host directory and at the end of the host list; a second
	// one of the same name replaces the file and leaves the one entry.
	std::vector<std::string> hostBefore = items_of(fWindow, "host list");
	ASSERT_TRUE(double_click(fWindow, "remote list", "bar"));
	ASSERT_TRUE(
		wait_until([&] { return items_of(fWindow, "host list").size() > hostBefore.size(); }));
	std::vector<std::string> expected = hostBefore;
	expected.push_back("bar.fx");
	EXPECT_EQ(items_of(fWindow, "host list"), expected);
	EXPECT_EQ(read_whole_file(fHost / "bar.fx"), Padded(fBar, '\x1a'));
	EXPECT_NE(log_text(fWindow).find("ooo ... ok\n"), std::string::npos) << log_text(fWindow);

	fDevice.WriteFile("rom0/bar", "second bar");
	size_t logSize = log_text(fWindow).size();
	ASSERT_TRUE(double_click(fWindow, "remote list", "bar"));
	ASSERT_TRUE(wait_until([&] {
		return read_whole_file(fHost / "bar.fx") == Padded("second bar", '\x1a');
	})) << log_text(fWindow).substr(logSize);
	settle();
	EXPECT_EQ(items_of(fWindow, "host list"), expected);
	EXPECT_EQ(TempDir::Names(fHost.Path()).size(), 2u); // up.fx and bar.fx, no stray file

	// An upload from the host list goes into the device's current directory and a new
	// listing shows it.
	ASSERT_TRUE(double_click(fWindow, "host list", "up.fx"));
	ASSERT_TRUE(wait_until([&] {
		return index_of(items_of(fWindow, "remote list"), "upped") >= 0 && RemoteMatches("rom0");
	})) << testing::PrintToString(items_of(fWindow, "remote list"))
		<< log_text(fWindow);
	EXPECT_EQ(read_whole_file(fDevice / "rom0/upped"), Padded(UploadImage(), '\0'));
	EXPECT_TRUE(open_alerts().empty());

	// The disconnect item is logged by the engine and by the window.
	ASSERT_TRUE(choose_menu_item(fWindow, "せつだん～"));
	ASSERT_TRUE(wait_until([&] {
		return log_text(fWindow).find("Disconnect\nDisconnect OK\n") != std::string::npos;
	}));
}

TEST_F(RoadTest, JapaneseTextArrivesWholeAcrossSplitReads)
{
	// Every byte of the device's output comes in a read of its own.
	StartSimulator({"chunks:1:1"});
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	EXPECT_GE(index_of(items_of(fWindow, "remote list"), "にほんご"), 0);
	std::string log = log_on_screen(fWindow);
	EXPECT_NE(log.find("にほんご"), std::string::npos) << log;
	EXPECT_EQ(log.find("\x1a"), std::string::npos);
	EXPECT_EQ(log.find("\xef\xbf\xbd"), std::string::npos);
	std::string text = log_text(fWindow);
	text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
	EXPECT_EQ(log, text);

	// Downloading it gives a host file with the name in UTF-8.
	EnterHostDirectory();
	ASSERT_TRUE(double_click(fWindow, "remote list", "にほんご"));
	ASSERT_TRUE(wait_until([&] {
		return index_of(items_of(fWindow, "host list"), "にほんご.fx") >= 0;
	})) << log_text(fWindow);
	EXPECT_EQ(read_whole_file(fHost / "にほんご.fx"), Padded("japanese name", '\x1a'));
}

TEST_F(RoadTest, FailedTransfersShowTheTransferAlert)
{
	struct Case {
		const char* what;
		std::vector<std::string> faults;
		const char* list;
		const char* entry;
		const char* cause;
	};
	const Case cases[] = {
		{"refused download", {"get:refuse"}, "remote list", "bar",
			"うぃっち～のおへんじがへんですぅ"},
		{"block refused six times", {"get:corrupt:2:checksum:6"}, "remote list", "bar",
			"データがなんどもこわれてたですぅ"},
		{"cancelled upload", {"put:cancel:2"}, "host list", "up.fx",
			"うぃっち～がとりけしたですぅ"},
		{"refused upload", {"put:refuse"}, "host list", "up.fx",
			"うぃっち～のおへんじがへんですぅ"},
	};
	for (const Case& c : cases) {
		// A fresh window (and so a fresh engine) for each case.
		WindowTest::TearDown();
		WindowTest::SetUp();
		StartSimulator(c.faults);
		EnterHostDirectory();
		Connect();
		ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
		ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
		std::vector<std::string> host = items_of(fWindow, "host list");
		std::vector<std::string> remote = items_of(fWindow, "remote list");

		ASSERT_TRUE(double_click(fWindow, c.list, c.entry)) << c.what;
		ASSERT_TRUE(wait_until([] { return !open_alerts().empty(); }))
			<< c.what << log_text(fWindow);
		// The alert's first line stays the window's old text; the file and the cause follow,
		// and the log says the same on a line of its own.
		std::string entry = std::string(c.entry) + "（" + c.cause + "）";
		EXPECT_EQ(open_alerts(), std::vector<std::string>{"転送に失敗したですぅ\n" + entry})
			<< c.what;
		EXPECT_TRUE(has_log_line(fWindow, std::string("転送に失敗したですぅ：") + entry))
			<< c.what << "\n"
			<< log_text(fWindow);
		EXPECT_EQ(items_of(fWindow, "host list"), host) << c.what;
		EXPECT_EQ(items_of(fWindow, "remote list"), remote) << c.what;
		EXPECT_EQ(TempDir::Names(fHost.Path()), std::vector<std::string>{"up.fx"}) << c.what;
		EXPECT_NE(log_text(fWindow).find(" ... "), std::string::npos) << c.what;

		// The alert does not hold the window up: menu commands and the log go on while it is
		// open.
		size_t logSize = log_text(fWindow).size();
		ASSERT_TRUE(choose_menu_item(fWindow, "せつだん～")) << c.what;
		ASSERT_TRUE(wait_until([&] {
			return log_text(fWindow).find("Disconnect OK\n", logSize) != std::string::npos;
		})) << c.what;
		EXPECT_FALSE(open_alerts().empty()) << c.what;
		close_alerts();
		fSimulator.reset();
	}
}

TEST_F(RoadTest, AListingThatFailsSaysSo)
{
	// The first listing (on connect) goes; the second, after entering rom0, is refused.
	StartSimulator({"ls#2:refuse"});
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	const std::string line =
		"リストをもらえなかったですぅ：/rom0（うぃっち～がうけつけてくれなかったですぅ）";
	ASSERT_TRUE(wait_until([&] { return has_log_line(fWindow, line); })) << log_text(fWindow);
	EXPECT_EQ(items_of(fWindow, "remote list"), std::vector<std::string>{".."});
	EXPECT_TRUE(open_alerts().empty());
}

TEST_F(RoadTest, FailuresGatherInOneAlertAndALostLineEmptiesTheDeviceList)
{
	// The device goes away during the first download; the next two find the line gone.
	StartSimulator({"get:hangup:block:1"});
	EnterHostDirectory();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	ASSERT_TRUE(double_click(fWindow, "remote list", "bar"));
	ASSERT_TRUE(wait_until([] { return !open_alerts().empty(); })) << log_text(fWindow);
	// The first failure's cause depends on where the line broke; the later ones' does not.
	const std::string gone = "bar（うぃっち～との線が切れちゃったですぅ）";
	if (index_of(items_of(fWindow, "remote list"), "bar") >= 0) {
		ASSERT_TRUE(double_click(fWindow, "remote list", "bar"));
		ASSERT_TRUE(wait_until([&] {
			return open_alerts().size() == 1 && open_alerts()[0].find(gone) != std::string::npos;
		})) << log_text(fWindow);
	}
	EXPECT_EQ(items_of(fWindow, "remote list"), std::vector<std::string>{});
	EXPECT_TRUE(has_log_line(fWindow, "転送に失敗したですぅ：" + gone)) << log_text(fWindow);

	// An upload on the dead line: one more line in the same alert, none stacked on it.
	ASSERT_TRUE(double_click(fWindow, "host list", "up.fx"));
	const std::string upload = "up.fx（うぃっち～との線が切れちゃったですぅ）";
	ASSERT_TRUE(wait_until([&] {
		return has_log_line(fWindow, "転送に失敗したですぅ：" + upload);
	})) << log_text(fWindow);
	settle();
	std::vector<std::string> alerts = open_alerts();
	ASSERT_EQ(alerts.size(), 1u);
	EXPECT_EQ(alerts[0].substr(0, alerts[0].find('\n')), "転送に失敗したですぅ");
	EXPECT_EQ(alerts[0].substr(alerts[0].rfind('\n') + 1), upload);
	// One line below the first for each failure the log names.
	std::string log = "\n" + log_text(fWindow);
	size_t failures = 0;
	for (size_t at = log.find("\n転送に失敗したですぅ："); at != std::string::npos;
		 at = log.find("\n転送に失敗したですぅ：", at + 1))
		failures++;
	EXPECT_GE(failures, 2u);
	EXPECT_EQ(static_cast<size_t>(std::count(alerts[0].begin(), alerts[0].end(), '\n')), failures)
		<< alerts[0];

	// Once it is closed, the next failure opens a new one with its own first line.
	close_alerts();
	ASSERT_TRUE(open_alerts().empty());
	ASSERT_TRUE(double_click(fWindow, "host list", "up.fx"));
	ASSERT_TRUE(wait_until([] { return !open_alerts().empty(); }));
	EXPECT_EQ(open_alerts(), std::vector<std::string>{"転送に失敗したですぅ\n" + upload});
}

TEST_F(RoadTest, F5ReadsBothPanesAgain)
{
	StartSimulator();
	EnterHostDirectory();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	// A file appears on the device behind the window's back; F5 lists it.
	fDevice.WriteFile("rom0/added", "new on the device");
	EXPECT_FALSE(RemoteMatches("rom0"));
	QWidget* list = BPrivate::ViewWidgetAccess::Widget(inner_list(fWindow, "host list"));
	BPrivate::InterfaceTesting::WidgetOf(fWindow)->activateWindow();
	list->setFocus();
	ASSERT_TRUE(wait_until([&] { return list->hasFocus(); }));
	QTest::keyClick(list, Qt::Key_F5);
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); })) << log_text(fWindow);
	EXPECT_GE(index_of(items_of(fWindow, "remote list"), "added"), 0);
	std::vector<std::string> host = {".."};
	for (const std::string& name : TempDir::Names(fHost.Path()))
		host.push_back(name);
	EXPECT_EQ(items_of(fWindow, "host list"), host);
}

// Presses the button of that label in the open alert; false when there is none.
bool
press_alert_button(const std::string& label)
{
	for (QWidget* widget : QApplication::topLevelWidgets()) {
		QMessageBox* box = qobject_cast<QMessageBox*>(widget);
		if (box == nullptr || !box->isVisible())
			continue;
		for (QAbstractButton* button : box->buttons()) {
			if (button->text().toStdString() == label) {
				QTest::mouseClick(button, Qt::LeftButton);
				return true;
			}
		}
	}
	return false;
}

TEST_F(RoadTest, AnUploadAsksBeforeItReplacesAListedDeviceFile)
{
	StartSimulator();
	EnterHostDirectory();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));

	// "up.fx" names itself "upped" in its header: a new name on the device, no question, and
	// the log says which name it gets.
	ASSERT_TRUE(double_click(fWindow, "host list", "up.fx"));
	ASSERT_TRUE(wait_until([&] {
		return index_of(items_of(fWindow, "remote list"), "upped") >= 0;
	})) << log_text(fWindow);
	EXPECT_TRUE(open_alerts().empty());
	EXPECT_TRUE(has_log_line(fWindow, "up.fx → upped")) << log_text(fWindow);
	// The engine fills the last block with NUL bytes.
	const std::string first = Padded(UploadImage(), '\0');

	// Now it is listed: asked first. Cancel keeps the device's file.
	std::string second = UploadImage();
	second.replace(0x60, 6, "second");
	ASSERT_TRUE(fHost.WriteFile("up.fx", second));
	const std::string question = "うぃっち～にはもう「upped」があるですぅ。うわがきしちゃう？";
	ASSERT_TRUE(double_click(fWindow, "host list", "up.fx"));
	ASSERT_TRUE(wait_until([] { return !open_alerts().empty(); }));
	EXPECT_EQ(open_alerts_in_full(),
		std::vector<std::string>{
			"ケルプベイン | " + question + " | うわがきするですぅ やめとくですぅ"});
	size_t logSize = log_text(fWindow).size();
	ASSERT_TRUE(press_alert_button("やめとくですぅ"));
	settle();
	EXPECT_TRUE(open_alerts().empty());
	EXPECT_EQ(log_text(fWindow).size(), logSize) << log_text(fWindow).substr(logSize);
	std::string stored;
	ASSERT_TRUE(fDevice.ReadFile("rom0/upped", &stored));
	EXPECT_TRUE(stored == first);

	// Replace sends it.
	ASSERT_TRUE(double_click(fWindow, "host list", "up.fx"));
	ASSERT_TRUE(wait_until([] { return !open_alerts().empty(); }));
	ASSERT_TRUE(press_alert_button("うわがきするですぅ"));
	ASSERT_TRUE(wait_until([&] {
		std::string now;
		return fDevice.ReadFile("rom0/upped", &now) && now == Padded(second, '\0');
	})) << log_text(fWindow);

	// A file without a header gets a name of the device's choosing: said, never asked.
	ASSERT_TRUE(fHost.WriteFile("plain.txt", "no header"));
	ASSERT_TRUE(
		wait_until([&] { return index_of(items_of(fWindow, "host list"), "plain.txt") >= 0; }));
	ASSERT_TRUE(double_click(fWindow, "host list", "plain.txt"));
	ASSERT_TRUE(wait_until([&] { return has_log_line(fWindow, "plain.txt → noname…"); }))
		<< log_text(fWindow);
	EXPECT_TRUE(wait_until([&] {
		return index_of(items_of(fWindow, "remote list"), "noname000") >= 0;
	})) << log_text(fWindow);
	EXPECT_TRUE(open_alerts().empty());
}

TEST_F(RoadTest, AnUploadComparesItsHeaderNameAsTheDeviceListShowsIt)
{
	StartSimulator();
	EnterHostDirectory();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));

	// A header that names the device's Japanese file in Shift-JIS, on a host file named as a
	// download of that file is saved: the same file, so asked about, and no other name to say.
	std::string image = UploadImage();
	std::string name = kJapaneseSjis;
	name.resize(16, '\0');
	image.replace(0x40, 16, name);
	const std::string hostName = kJapaneseUtf8 + ".fx";
	ASSERT_TRUE(fHost.WriteFile(hostName, image));
	ASSERT_TRUE(
		wait_until([&] { return index_of(items_of(fWindow, "host list"), hostName) >= 0; }));
	ASSERT_TRUE(double_click(fWindow, "host list", hostName));
	ASSERT_TRUE(wait_until([] { return !open_alerts().empty(); })) << log_text(fWindow);
	EXPECT_EQ(open_alerts_in_full(),
		std::vector<std::string>{"ケルプベイン | うぃっち～にはもう「" + kJapaneseUtf8
			+ "」があるですぅ。うわがきしちゃう？ | うわがきするですぅ やめとくですぅ"});
	ASSERT_TRUE(press_alert_button("うわがきするですぅ"));
	ASSERT_TRUE(wait_until([&] {
		std::string now;
		return fDevice.ReadFile("rom0/" + kJapaneseSjis, &now) && now == Padded(image, '\0');
	})) << log_text(fWindow);
	EXPECT_EQ(log_text(fWindow).find(" → "), std::string::npos) << log_text(fWindow);
}

TEST_F(RoadTest, AFailedWriteShowsTheWriteAlertAndKeepsTheOldFile)
{
	StartSimulator();
	// "bar.fx" cannot be replaced: it is a directory. The host list must not change.
	fHost.MakeDirectory("bar.fx");
	EnterHostDirectory();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	std::vector<std::string> host = items_of(fWindow, "host list");

	ASSERT_TRUE(double_click(fWindow, "remote list", "bar"));
	ASSERT_TRUE(wait_until([] { return !open_alerts().empty(); })) << log_text(fWindow);
	// The log no longer ends in the device's "200" as if all went well.
	std::string entry = fHost / "bar.fx" + "（おなじなまえのディレクトリがあるですぅ）";
	EXPECT_EQ(open_alerts(), std::vector<std::string>{"書き込みに失敗したですぅ\n" + entry});
	EXPECT_TRUE(has_log_line(fWindow, "書き込みに失敗したですぅ：" + entry)) << log_text(fWindow);
	EXPECT_EQ(log_text(fWindow).substr(log_text(fWindow).size() - entry.size() - 1), entry + "\n");
	EXPECT_EQ(items_of(fWindow, "host list"), host);
	std::vector<std::string> names = TempDir::Names(fHost.Path());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"bar.fx", "up.fx"}));
	EXPECT_EQ(TempDir::Names(fHost / "bar.fx"), std::vector<std::string>{});
}

TEST_F(RoadTest, ConnectWithoutADeviceChangesNothing)
{
	KVUsePortList((fHost / "no-such-port").c_str());
	ASSERT_TRUE(choose_menu_item(fWindow, "せつぞくぅ"));
	ASSERT_TRUE(
		wait_until([&] { return log_text(fWindow).find("failed\n") != std::string::npos; }));
	settle();
	EXPECT_EQ(items_of(fWindow, "remote list"), std::vector<std::string>{});
	EXPECT_TRUE(open_alerts().empty());
}

TEST_F(WindowTest, DisconnectBeforeAnyConnectMakesTheEngineAndDisconnects)
{
	ASSERT_TRUE(choose_menu_item(fWindow, "せつだん～"));
	ASSERT_TRUE(wait_until([&] { return log_text(fWindow) == "Disconnect\nDisconnect OK\n"; }))
		<< log_text(fWindow);
	EXPECT_EQ(items_of(fWindow, "remote list"), std::vector<std::string>{});
}

TEST_F(RoadTest, DownloadNamesThatWouldLeaveTheHostDirectoryAreRefused)
{
	// The device names the file; the result arrives as the engine sends it. A name that is
	// empty, "." or "..", or holds "/" or NUL is written nowhere.
	fHost.MakeDirectory("inner");
	fHost.MakeDirectory("inner/sub");
	std::string inner = fHost / "inner";
	EnterHostDirectory();
	ASSERT_TRUE(double_click(fWindow, "host list", "inner"));
	ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() == inner; }));
	std::vector<std::string> host = items_of(fWindow, "host list");

	const std::string names[] = {"", ".", "..", "../escape", "sub/file", "/abs",
		std::string("a\0b", 3)};
	for (const std::string& name : names) {
		BMessage result(kMsgProtocolResult);
		result.AddInt8(KV_FIELD_CMD, kResultGet);
		result.AddData(KV_FIELD_DATA, 0, "data", 4);
		std::string field = name + '\0';
		result.AddData(KV_FIELD_FNAME, B_STRING_TYPE, field.data(), field.size());
		result.AddInt32(KV_FIELD_ERRNO, B_OK);
		fWindow->PostMessage(&result);
		ASSERT_TRUE(wait_until([] { return !open_alerts().empty(); })) << name;
		EXPECT_EQ(open_alert_first_lines(), std::vector<std::string>{"書き込みに失敗したですぅ"})
			<< name;
		close_alerts();
	}
	EXPECT_EQ(items_of(fWindow, "host list"), host);
	EXPECT_EQ(TempDir::Names(inner + "/sub"), std::vector<std::string>{});
	std::vector<std::string> top = TempDir::Names(fHost.Path());
	std::sort(top.begin(), top.end());
	EXPECT_EQ(top, (std::vector<std::string>{"inner", "up.fx"}));
	EXPECT_EQ(TempDir::Names(inner), std::vector<std::string>{"sub"});

	// The same result with a plain name is saved.
	BMessage good(kMsgProtocolResult);
	good.AddInt8(KV_FIELD_CMD, kResultGet);
	good.AddData(KV_FIELD_DATA, 0, "data", 4);
	good.AddString(KV_FIELD_FNAME, "fine");
	good.AddInt32(KV_FIELD_ERRNO, B_OK);
	fWindow->PostMessage(&good);
	ASSERT_TRUE(
		wait_until([&] { return index_of(items_of(fWindow, "host list"), "fine.fx") >= 0; }));
	EXPECT_EQ(read_whole_file(inner + "/fine.fx"), "data");
}

TEST_F(WindowTest, ResultsWithoutTheirFieldsAreIgnored)
{
	// A result without errno is ignored, also a disconnect; with it, a disconnect is logged
	// whatever its errno.
	BMessage noErrno(kMsgProtocolResult);
	noErrno.AddInt8(KV_FIELD_CMD, kResultDisconnect);
	fWindow->PostMessage(&noErrno);
	BMessage noCmd(kMsgProtocolResult);
	noCmd.AddInt32(KV_FIELD_ERRNO, B_OK);
	fWindow->PostMessage(&noCmd);
	BMessage entry(kMsgProtocolResult);
	entry.AddInt8(KV_FIELD_CMD, kResultListEntry);
	entry.AddInt32(KV_FIELD_ERRNO, B_OK);
	entry.AddString(KV_FIELD_FNAME, "not an entry");
	fWindow->PostMessage(&entry);
	BMessage disconnect(kMsgProtocolResult);
	disconnect.AddInt8(KV_FIELD_CMD, kResultDisconnect);
	disconnect.AddInt32(KV_FIELD_ERRNO, B_ERROR);
	fWindow->PostMessage(&disconnect);
	ASSERT_TRUE(wait_until([&] { return !log_text(fWindow).empty(); }));
	settle();
	EXPECT_EQ(log_text(fWindow), "Disconnect OK\n");
	EXPECT_EQ(items_of(fWindow, "remote list"), std::vector<std::string>{});
	EXPECT_TRUE(open_alerts().empty());
}

TEST(KelpvaneExecutable, HelpTwicePrintsTheUsageTwiceAndExitsWithMinusOne)
{
	ChildOptions options;
	add_runtime_directory(options);
	ChildResult result = run_child({kelpvane_path(), "-h", "-h"}, options);
	EXPECT_EQ(result.exitStatus, 255);
	std::string first = "Usage: ";
	size_t at = result.err.find(first);
	ASSERT_EQ(at, 0u) << result.err;
	size_t second = result.err.find(first, 1);
	ASSERT_NE(second, std::string::npos);
	EXPECT_EQ(result.err.substr(0, second), result.err.substr(second));
	EXPECT_EQ(result.err.find(first, second + 1), std::string::npos);
}

TEST_F(WindowTest, EveryResultKindActsOnTheListsAsItsTableSays)
{
	// The window has no engine here, so no listing follows a reset; what each result does to the
	// remote list, the log and the alerts shows alone. Before each case the remote list holds
	// ".." and "x"; a disconnect result after it marks the point where the case has been handled.
	const int32 kNone = 0x7fffffff; // no "errno" field
	enum ListAfter { kUnchanged, kReset, kAppended };
	struct Case {
		int8 cmd;
		int32 error;
		const char* fname; // nullptr: no "fname"
		bool data;
		ListAfter list;
		const char* alert; // nullptr: no alert
		const char* line;  // the window's log line, nullptr: none
	};
	const char* transfer = "ケルプベイン | 転送に失敗したですぅ | はい、ですぅ";
	const Case cases[] = {
		{kResultConnect, B_OK, nullptr, false, kReset, nullptr, nullptr},
		// The reason comes from the result's ports: it names none.
		{kResultConnect, B_ERROR, nullptr, false, kUnchanged, nullptr,
			"せつぞくに失敗したですぅ（シリアルポートがひとつもないですぅ）"},
		{kResultConnect, kNone, nullptr, false, kUnchanged, nullptr, nullptr},
		{kResultListEntry, B_WOULD_BLOCK, "y/", false, kAppended, nullptr, nullptr},
		{kResultListEntry, B_WOULD_BLOCK, nullptr, false, kUnchanged, nullptr, nullptr},
		{kResultListEntry, B_OK, "y/", false, kUnchanged, nullptr, nullptr},
		{kResultListEntry, B_ERROR, "y/", false, kUnchanged, nullptr,
			"リストをもらえなかったですぅ：/（うぃっち～がうけつけてくれなかったですぅ）"},
		{kResultChDir, B_OK, nullptr, false, kReset, nullptr, nullptr},
		{kResultChDir, B_ERROR, nullptr, false, kUnchanged, nullptr,
			"ディレクトリにはいれなかったですぅ（うぃっち～がうけつけてくれなかったですぅ）"},
		{kResultGet, B_ERROR, "bar", true, kUnchanged, transfer,
			"転送に失敗したですぅ：bar（うぃっち～がだまっちゃったですぅ）"},
		{kResultGet, B_OK, nullptr, true, kUnchanged, transfer,
			"転送に失敗したですぅ（うぃっち～のおへんじがへんですぅ）"},
		{kResultGet, B_OK, "bar", false, kUnchanged, transfer,
			"転送に失敗したですぅ：bar（うぃっち～のおへんじがへんですぅ）"},
		{kResultGet, kNone, "bar", true, kUnchanged, nullptr, nullptr},
		{kResultPut, B_OK, nullptr, false, kReset, nullptr, nullptr},
		{kResultPut, B_ERROR, nullptr, false, kUnchanged, transfer,
			"転送に失敗したですぅ（うぃっち～がだまっちゃったですぅ）"},
		{kResultPut, kNone, nullptr, false, kUnchanged, nullptr, nullptr},
		{6, B_OK, "y/", true, kUnchanged, nullptr, nullptr},
		{-1, B_ERROR, "y/", true, kUnchanged, nullptr, nullptr},
	};
	auto post = [this](int8 cmd, int32 error, const char* fname, bool data) {
		BMessage result(kMsgProtocolResult);
		result.AddInt8(KV_FIELD_CMD, cmd);
		if (error != kNone)
			result.AddInt32(KV_FIELD_ERRNO, error);
		if (fname != nullptr)
			result.AddString(KV_FIELD_FNAME, fname);
		if (data)
			result.AddData(KV_FIELD_DATA, 0, "data", 4);
		fWindow->PostMessage(&result);
	};
	std::string log;
	auto handled = [&] {
		post(kResultDisconnect, B_ERROR, nullptr, false);
		log += "Disconnect OK\n";
		return wait_until([&] { return log_text(fWindow) == log; });
	};
	const std::string startPath = fWindow->HostPath();
	for (const Case& c : cases) {
		std::string what = std::to_string(c.cmd) + "/" + std::to_string(c.error) + "/"
			+ (c.fname != nullptr ? c.fname : "-") + (c.data ? "/data" : "");
		post(kResultConnect, B_OK, nullptr, false);
		post(kResultListEntry, B_WOULD_BLOCK, "x", false);
		ASSERT_TRUE(handled()) << what;
		ASSERT_EQ(items_of(fWindow, "remote list"), (std::vector<std::string>{"..", "x"}));

		// Each failure says so in the log.
		if (c.line != nullptr)
			log += std::string(c.line) + "\n";
		post(c.cmd, c.error, c.fname, c.data);
		ASSERT_TRUE(handled()) << what << ": " << log_text(fWindow);
		std::vector<std::string> expected = {".."};
		if (c.list != kReset)
			expected.push_back("x");
		if (c.list == kAppended)
			expected.push_back(c.fname);
		EXPECT_EQ(items_of(fWindow, "remote list"), expected) << what;
		if (c.alert != nullptr) {
			ASSERT_TRUE(wait_until([] { return !open_alerts().empty(); })) << what;
			EXPECT_EQ(open_alerts_in_full(), std::vector<std::string>{c.alert}) << what;
		} else {
			settle();
			EXPECT_TRUE(open_alerts().empty()) << what;
		}
		close_alerts();
		EXPECT_EQ(fWindow->HostPath(), startPath) << what;
	}
}

TEST_F(RoadTest, HostListShowsEveryKindOfEntryAndFollowsLinks)
{
	fHost.MakeDirectory("sub");
	fHost.WriteFile("sub/inner", "x");
	fHost.WriteFile(".hidden", "h");
	ASSERT_EQ(symlink("sub", (fHost / "to-sub").c_str()), 0);
	ASSERT_EQ(symlink("nowhere", (fHost / "gone").c_str()), 0);
	ASSERT_EQ(mkfifo((fHost / "pipe").c_str(), 0600), 0);
	EnterHostDirectory();

	// In the directory's own order, links (also a dangling one) and special files included.
	std::vector<std::string> expected = {".."};
	for (const std::string& name : TempDir::Names(fHost.Path()))
		expected.push_back(name);
	ASSERT_EQ(expected.size(), 7u); // "..", up.fx and the five made here
	EXPECT_EQ(items_of(fWindow, "host list"), expected);

	// A dangling link and a file without an engine change nothing.
	for (const char* name : {"gone", "pipe", ".hidden"}) {
		ASSERT_TRUE(double_click(fWindow, "host list", name)) << name;
		settle();
		EXPECT_EQ(fWindow->HostPath(), fHost.Path()) << name;
		EXPECT_EQ(items_of(fWindow, "host list"), expected) << name;
	}

	// A link to a directory enters the directory it names.
	ASSERT_TRUE(double_click(fWindow, "host list", "to-sub"));
	ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() != fHost.Path(); }));
	EXPECT_EQ(fWindow->HostPath(), fHost / "sub");
	EXPECT_EQ(items_of(fWindow, "host list"), (std::vector<std::string>{"..", "inner"}));
}

TEST_F(WindowTest, LogTextFromAnotherThreadIsShownWithoutFurtherMessages)
{
	// Text written on another thread right after the window took the previous piece must still
	// reach the log by itself, not only when some later message happens to arrive.
	auto write_from_worker = [this](const std::string& text) {
		std::thread worker([&] { fWindow->Write(text.data(), text.size()); });
		worker.join();
	};
	std::string expected;
	for (const char* piece : {"send ... ", "o", "o", "o"}) {
		write_from_worker(piece);
		expected += piece;
		ASSERT_TRUE(wait_until([&] { return log_text(fWindow) == expected; }, 5000))
			<< "after \"" << piece << "\": " << log_text(fWindow);
	}
}

TEST_F(WindowTest, WriteReturnsItsLengthAndReadReadsNothing)
{
	char buffer[8];
	EXPECT_EQ(fWindow->Read(buffer, sizeof(buffer)), B_ERROR);
	struct Case {
		const void* buffer;
		size_t length;
	};
	for (Case c : {Case{nullptr, 7}, Case{"abc", 0}, Case{"abc", 3}})
		EXPECT_EQ(fWindow->Write(c.buffer, c.length), static_cast<ssize_t>(c.length));
	ASSERT_TRUE(fWindow->Lock());
	fWindow->LogOutput(nullptr, 3);
	fWindow->LogOutput("defXYZ", 3);
	fWindow->LogOutput("gh", 0xFFFFFFFF);
	fWindow->Unlock();
	EXPECT_EQ(log_text(fWindow), "abcdefgh");
}

TEST_F(RoadTest, HostInvocationsWithoutAnEntryDoNothing)
{
	fHost.MakeDirectory("sub");
	EnterHostDirectory();
	std::vector<std::string> host = items_of(fWindow, "host list");
	BListView* list = inner_list(fWindow, "host list");
	const int32 sub = index_of(host, "sub");
	ASSERT_GE(sub, 0);
	struct Case {
		const char* what;
		bool source;
		bool index;
		int32 at;
	};
	const Case cases[] = {
		{"no source", false, true, sub},
		{"no index", true, false, 0},
		{"index before the first", true, true, -1},
		{"index past the last", true, true, static_cast<int32>(host.size())},
	};
	for (const Case& c : cases) {
		BMessage invocation(kMsgHostInvoked);
		if (c.source)
			invocation.AddPointer(KV_FIELD_SOURCE, list);
		if (c.index)
			invocation.AddInt32(KV_FIELD_INDEX, c.at);
		fWindow->PostMessage(&invocation);
		settle();
		EXPECT_EQ(fWindow->HostPath(), fHost.Path()) << c.what;
		EXPECT_EQ(items_of(fWindow, "host list"), host) << c.what;
	}
	// The same message with both fields enters the directory.
	BMessage invocation(kMsgHostInvoked);
	invocation.AddPointer(KV_FIELD_SOURCE, list);
	invocation.AddInt32(KV_FIELD_INDEX, sub);
	fWindow->PostMessage(&invocation);
	ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() == fHost / "sub"; }));
	EXPECT_EQ(items_of(fWindow, "host list"), std::vector<std::string>{".."});
}

namespace {

QPlainTextEdit*
log_widget(KVWindow* window)
{
	BTextView* text = child_of_type<BTextView>(window->FindView("log view"));
	return text != nullptr ? qobject_cast<QPlainTextEdit*>(BPrivate::ViewWidgetAccess::Widget(text))
						   : nullptr;
}

// The on-screen point of a character of the log.
QPoint
log_point(QPlainTextEdit* editor, int position)
{
	QTextCursor cursor(editor->document());
	cursor.setPosition(position);
	QRect rect = editor->cursorRect(cursor);
	return QPoint(rect.left() + 1, rect.center().y());
}

// Brings the window to the front, as a user's click on it would.
bool
activate(KVWindow* window)
{
	QWidget* widget = BPrivate::InterfaceTesting::WidgetOf(window);
	widget->activateWindow();
	return QTest::qWaitForWindowActive(widget);
}


// The tool tips of a pane: on its box's label area, and over its list's entries.
std::vector<std::string>
pane_tool_tips(KVWindow* window, const char* box, const char* list)
{
	QWidget* boxWidget = BPrivate::ViewWidgetAccess::Widget(window->FindView(box));
	QListView* listWidget = qobject_cast<QListView*>(
		BPrivate::ViewWidgetAccess::Widget(inner_list(window, list)));
	if (boxWidget == nullptr || listWidget == nullptr)
		return {};
	// The list's own tip shows where no entry is (over an entry, the entry's name shows); a
	// list that fills its pane has no such place, and its tip is read from the widget.
	QWidget* viewport = listWidget->viewport();
	int rows = listWidget->model()->rowCount();
	int below = rows > 0
		? listWidget->visualRect(listWidget->model()->index(rows - 1, 0)).bottom() + 1
		: 0;
	std::string listTip;
	if (below < viewport->height() - 2) {
		listTip = tool_tip_at(viewport,
			QPoint(viewport->width() / 2, (below + viewport->height()) / 2));
	} else {
		// The tip the list's pane gives (Qt passes the hover up to it), short of the box's.
		for (QWidget* w = listWidget; w != nullptr && w != boxWidget && listTip.empty();
			 w = w->parentWidget())
			listTip = w->toolTip().toStdString();
	}
	return {tool_tip_at(boxWidget, QPoint(4, 4)), listTip};
}

} // namespace

TEST_F(RoadTest, ADownloadLandsInTheHostDirectoryItWasAskedFrom)
{
	// The user asks for the download in dl/ and moves on in the host list before its result
	// comes in. Every click is handled before the result, which the engine sends only once the
	// window has queued the request.
	struct Case {
		const char* how;
		std::vector<std::string> moves; // host entries double-clicked right after asking
		bool listed;					// whether the host list, back in dl/, shows bar.fx once
	};
	const Case cases[] = {
		{"up one level", {".."}, false},
		{"up and back into dl", {"..", "dl"}, true},
		{"into a subdirectory", {"sub"}, false},
	};
	fHost.MakeDirectory("dl");
	fHost.MakeDirectory("dl/sub");
	StartSimulator();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	for (const Case& c : cases) {
		unlink((fHost / "dl/bar.fx").c_str());
		EnterHostDirectory();
		ASSERT_TRUE(double_click(fWindow, "host list", "dl"));
		ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() == fHost / "dl"; }));
		size_t logSize = log_text(fWindow).size();

		ASSERT_TRUE(double_click(fWindow, "remote list", "bar")) << c.how;
		std::string at = fHost / "dl";
		for (const std::string& move : c.moves) {
			// The list has not changed yet: the window handles the clicks in order.
			ASSERT_TRUE(double_click(fWindow, "host list", move)) << c.how;
			ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() != at; })) << c.how;
			at = fWindow->HostPath();
		}
		ASSERT_TRUE(wait_until([&] {
			return log_text(fWindow).find(" ... ok\n", logSize) != std::string::npos;
		})) << c.how
			<< log_text(fWindow).substr(logSize);
		settle();

		EXPECT_EQ(read_whole_file(fHost / "dl/bar.fx"), Padded(fBar, '\x1a')) << c.how;
		EXPECT_EQ(index_of(TempDir::Names(fHost.Path()), "bar.fx"), -1) << c.how;
		EXPECT_EQ(TempDir::Names(fHost / "dl/sub"), std::vector<std::string>{}) << c.how;
		std::vector<std::string> shown = items_of(fWindow, "host list");
		EXPECT_EQ(std::count(shown.begin(), shown.end(), "bar.fx"), c.listed ? 1 : 0)
			<< c.how << ": " << testing::PrintToString(shown);
		EXPECT_TRUE(open_alerts().empty()) << c.how;
	}
}

TEST_F(RoadTest, ADownloadOfANameTheHostListShowsAddsNoEntry)
{
	// bar.fx is there before the download: the scan lists it, the download replaces it.
	fHost.WriteFile("bar.fx", "old");
	StartSimulator();
	EnterHostDirectory();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	std::vector<std::string> host = items_of(fWindow, "host list");
	ASSERT_EQ(std::count(host.begin(), host.end(), "bar.fx"), 1);
	for (int i = 0; i < 2; i++) {
		size_t logSize = log_text(fWindow).size();
		ASSERT_TRUE(double_click(fWindow, "remote list", "bar"));
		ASSERT_TRUE(wait_until(
			[&] { return log_text(fWindow).find(" ... ok\n", logSize) != std::string::npos; }));
		settle();
		EXPECT_EQ(items_of(fWindow, "host list"), host) << i;
	}
	EXPECT_EQ(read_whole_file(fHost / "bar.fx"), Padded(fBar, '\x1a'));
}

TEST_F(WindowTest, LogTextIsCopiedWithTheUsualKeysAndTheContextMenu)
{
	// A connect finds no port here, and says so in the log: a key that reconnects shows.
	KVUsePortList("");
	const std::string text = "first line\nsecond line\nthird line\n";
	fWindow->Write(text.data(), text.size());
	QPlainTextEdit* editor = log_widget(fWindow);
	ASSERT_NE(editor, nullptr);
	ASSERT_TRUE(wait_until([&] { return editor->toPlainText().toStdString() == text; }));
	ASSERT_TRUE(activate(fWindow));

	enum Select { kMouse, kShiftArrows, kSelectAll };
	enum Copy { kCtrlC, kCtrlInsert, kContextMenu };
	struct Case {
		Select select;
		Copy copy;
		int from; // where the selection starts
		const char* copied;
	};
	const int secondLine = 11;
	const int thirdLine = 23;
	const Case cases[] = {
		{kMouse, kCtrlC, secondLine, "second"},
		{kShiftArrows, kCtrlC, secondLine, "second line"},
		{kSelectAll, kCtrlC, secondLine, "first line\nsecond line\nthird line\n"},
		{kMouse, kCtrlInsert, thirdLine, "third "},
		{kShiftArrows, kContextMenu, thirdLine, "third line"},
	};
	for (const Case& c : cases) {
		std::string what = std::to_string(c.select) + "/" + std::to_string(c.copy);
		QGuiApplication::clipboard()->setText("before");
		// A click clears the last selection (a press inside one would start dragging it).
		QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, log_point(editor, 0),
			QApplication::doubleClickInterval() + 1);
		ASSERT_FALSE(editor->textCursor().hasSelection()) << what;
		switch (c.select) {
			case kMouse:
				// Well after the last click (on Qt's event clock), so that it is no double click.
				QTest::mousePress(editor->viewport(), Qt::LeftButton, Qt::NoModifier,
					log_point(editor, c.from), QApplication::doubleClickInterval() + 1);
				QTest::mouseMove(editor->viewport(), log_point(editor, c.from + 6));
				QTest::mouseRelease(editor->viewport(), Qt::LeftButton, Qt::NoModifier,
					log_point(editor, c.from + 6));
				break;
			case kShiftArrows:
				QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier,
					log_point(editor, c.from));
				QTest::keyClick(editor, Qt::Key_End, Qt::ShiftModifier);
				break;
			case kSelectAll:
				QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier,
					log_point(editor, c.from));
				QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
				break;
		}
		ASSERT_TRUE(editor->hasFocus()) << what;
		ASSERT_TRUE(editor->textCursor().hasSelection()) << what;
		switch (c.copy) {
			case kCtrlC:
				QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
				break;
			case kCtrlInsert:
				QTest::keyClick(editor, Qt::Key_Insert, Qt::ControlModifier);
				break;
			case kContextMenu: {
				// The menu pops up and returns; its copy item is clicked once it shows.
				bool chosen = false;
				QTimer::singleShot(0, [&] {
					QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
					QAction* copyItem = nullptr;
					for (QAction* action : menu != nullptr ? menu->actions() : QList<QAction*>()) {
						if (action->objectName() == QStringLiteral("edit-copy"))
							copyItem = action;
					}
					if (copyItem != nullptr && copyItem->isEnabled()) {
						QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
							menu->actionGeometry(copyItem).center());
						chosen = true;
					}
					if (menu != nullptr && menu->isVisible())
						menu->close();
				});
				QPoint at = log_point(editor, c.from + 2);
				QContextMenuEvent event(QContextMenuEvent::Mouse, at,
					editor->viewport()->mapToGlobal(at));
				QApplication::sendEvent(editor->viewport(), &event);
				EXPECT_TRUE(wait_until([&] { return chosen; }, 5000)) << what;
				break;
			}
		}
		settle();
		EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.copied) << what;
		EXPECT_EQ(log_text(fWindow), text) << what << ": the copy key did not reconnect";
	}

	// Without a selection the key is the menu's again: Ctrl+C connects.
	ASSERT_TRUE(activate(fWindow));
	QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, log_point(editor, 0));
	ASSERT_FALSE(editor->textCursor().hasSelection());
	QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
	ASSERT_TRUE(wait_until([&] { return log_text(fWindow) != text; }));
	EXPECT_EQ(log_text(fWindow),
		text + "せつぞくに失敗したですぅ（シリアルポートがひとつもないですぅ）\n");
	KVUsePortList(getenv("KELPVANE_PORTS")); // the test process's own list
}

TEST_F(WindowTest, EveryMenuCommandHasItsShortcutAlsoWithLogTextSelected)
{
	// The menu shows the keys, and they work wherever the focus is: in the log with text
	// selected, or in a list. The about item is disabled.
	KVUsePortList("");
	const std::string text = "some text\n";
	fWindow->Write(text.data(), text.size());
	QPlainTextEdit* editor = log_widget(fWindow);
	ASSERT_TRUE(wait_until([&] { return editor->toPlainText().toStdString() == text; }));
	ASSERT_TRUE(activate(fWindow));
	QWidget* hostList = BPrivate::ViewWidgetAccess::Widget(inner_list(fWindow, "host list"));

	for (const char* label : {"せつぞくぅ", "せつだん～", "おしまい♪"}) {
		QAction* action = BPrivate::MenuItemAccess::Action(menu_item(fWindow, label));
		ASSERT_NE(action, nullptr) << label;
		EXPECT_FALSE(action->shortcut().isEmpty()) << label;
		QMenu* menu = BPrivate::InterfaceTesting::MenuOf(file_menu(fWindow));
		ASSERT_NE(menu, nullptr);
		EXPECT_TRUE(menu->actions().contains(action)) << label;
	}

	// Disconnect from the log with a selection, then from the host list.
	QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, log_point(editor, 0));
	QTest::keyClick(editor, Qt::Key_End, Qt::ShiftModifier);
	ASSERT_TRUE(editor->textCursor().hasSelection());
	QTest::keyClick(editor, Qt::Key_D, Qt::ControlModifier);
	std::string expected = text + "Disconnect\nDisconnect OK\n";
	ASSERT_TRUE(wait_until([&] { return log_text(fWindow) == expected; })) << log_text(fWindow);
	EXPECT_TRUE(editor->textCursor().hasSelection());

	hostList->setFocus();
	QTest::keyClick(hostList, Qt::Key_C, Qt::ControlModifier);
	expected += "せつぞくに失敗したですぅ（シリアルポートがひとつもないですぅ）\n";
	ASSERT_TRUE(wait_until([&] { return log_text(fWindow) == expected; })) << log_text(fWindow);

	// Quit from the log with text selected.
	int before = sApplication->fQuitRequests;
	QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier);
	ASSERT_TRUE(wait_until([&] { return sApplication->fQuitRequests > before; }));
	fWindow = nullptr;
	settle();
	KVUsePortList(getenv("KELPVANE_PORTS")); // the test process's own list
}

TEST_F(RoadTest, ASelectionInTheLogStaysThroughATransfer)
{
	StartSimulator();
	EnterHostDirectory();
	Connect();
	QPlainTextEdit* editor = log_widget(fWindow);
	ASSERT_TRUE(activate(fWindow));
	std::string shown = log_on_screen(fWindow);
	size_t connectWord = shown.find("connect ... ok");
	ASSERT_NE(connectWord, std::string::npos) << shown;
	int start = QString::fromStdString(shown.substr(0, connectWord)).size();
	QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, log_point(editor, start));
	for (int i = 0; i < 14; i++)
		QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
	ASSERT_EQ(editor->textCursor().selectedText().toStdString(), "connect ... ok");

	size_t logSize = log_text(fWindow).size();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	ASSERT_TRUE(double_click(fWindow, "remote list", "bar"));
	ASSERT_TRUE(wait_until(
		[&] { return log_text(fWindow).find(" ... ok\n", logSize) != std::string::npos; }));
	log_on_screen(fWindow);
	settle();
	ASSERT_GT(log_text(fWindow).size(), logSize + 100) << "the transfer appended to the log";
	EXPECT_EQ(editor->textCursor().selectedText().toStdString(), "connect ... ok");
	QScrollBar* bar = editor->verticalScrollBar();
	EXPECT_EQ(bar->value(), bar->maximum()) << "the log still follows its end";

	editor->setFocus();
	QGuiApplication::clipboard()->setText("before");
	QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
	EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "connect ... ok");
}

TEST_F(RoadTest, TheUploadsStartRequestShowsNoBoxInTheLog)
{
	// The device asks for the first block with a NAK; the log keeps the byte and shows none.
	StartSimulator();
	EnterHostDirectory();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "host list", "up.fx"));
	ASSERT_TRUE(wait_until([&] {
		return index_of(items_of(fWindow, "remote list"), "upped") >= 0;
	})) << log_text(fWindow);
	std::string kept = log_text(fWindow);
	std::string shown = log_on_screen(fWindow);
	EXPECT_NE(kept.find('\x15'), std::string::npos) << "the NAK is in the log's text";
	for (char byte : shown) {
		unsigned char c = static_cast<unsigned char>(byte);
		EXPECT_FALSE(c < 0x20 && c != '\n' && c != '\t') << "control byte " << int(c) << " shown";
	}
	std::string expected;
	for (char byte : kept) {
		unsigned char c = static_cast<unsigned char>(byte);
		if (c >= 0x20 || c == '\n' || c == '\t')
			expected += byte;
	}
	EXPECT_EQ(shown, expected);
}

TEST_F(RoadTest, AFailedConnectSaysSoAndWhy)
{
	struct Case {
		const char* how;
		const char* reason;
	};
	const Case cases[] = {
		{"no port at all", "（シリアルポートがひとつもないですぅ）"},
		{"a port that cannot be opened", "（ポートをひらけなかったですぅ）"},
		{"a silent console", "（コンソールがおへんじしないですぅ）"},
		{"a console that answers wrongly", "（コンソールのおへんじがへんですぅ）"},
		{"a silent console behind one that cannot be opened",
			"（コンソールがおへんじしないですぅ）"},
	};
	for (const Case& c : cases) {
		WindowTest::TearDown();
		WindowTest::SetUp();
		fSimulator.reset();
		std::string how = c.how;
		if (how == "no port at all") {
			KVUsePortList("");
		} else if (how == "a port that cannot be opened") {
			KVUsePortList((fHost / "no-such-port").c_str());
		} else if (how == "a silent console") {
			StartSimulator({"wake:silent"});
		} else if (how == "a console that answers wrongly") {
			StartSimulator({"wake:garbage:status"});
		} else {
			StartSimulator({"wake:silent"});
			KVUsePortList(((fHost / "no-such-port") + ":" + fSimulator->Path()).c_str());
		}
		std::string line = std::string("せつぞくに失敗したですぅ") + c.reason + "\n";
		ASSERT_TRUE(choose_menu_item(fWindow, "せつぞくぅ")) << c.how;
		ASSERT_TRUE(wait_until([&] {
			return log_text(fWindow).find("せつぞくに") != std::string::npos;
		})) << c.how
			<< ": " << log_text(fWindow);
		settle();
		std::string log = log_text(fWindow);
		ASSERT_GE(log.size(), line.size()) << c.how;
		EXPECT_EQ(log.substr(log.size() - line.size()), line) << c.how << ": " << log;
		EXPECT_EQ(log.find("せつぞくに"), log.size() - line.size()) << c.how << ": one line";
		EXPECT_TRUE(log.size() == line.size() || log[log.size() - line.size() - 1] == '\n')
			<< c.how << ": on a line of its own";
		EXPECT_EQ(items_of(fWindow, "remote list"), std::vector<std::string>{}) << c.how;
		EXPECT_TRUE(open_alerts().empty()) << c.how;
	}
}

TEST_F(RoadTest, ThePanesShowTheirDirectoriesAsToolTips)
{
	fHost.MakeDirectory("sub");
	ASSERT_EQ(symlink("sub", (fHost / "to-sub").c_str()), 0);
	auto host_tips = [&] { return pane_tool_tips(fWindow, "host", "host list"); };
	auto remote_tips = [&] { return pane_tool_tips(fWindow, "remote", "remote list"); };
	auto both = [](const std::string& path) { return std::vector<std::string>{path, path}; };

	// The host pane, from the start through every kind of change.
	EXPECT_EQ(host_tips(), both(fWindow->HostPath()));
	ASSERT_TRUE(climb_to_root(fWindow));
	EXPECT_EQ(host_tips(), both("/"));
	ASSERT_TRUE(double_click(fWindow, "host list", ".."));
	settle();
	EXPECT_EQ(host_tips(), both("/")) << "\"..\" at the root";
	EnterHostDirectory();
	EXPECT_EQ(host_tips(), both(fHost.Path()));
	ASSERT_TRUE(double_click(fWindow, "host list", "sub"));
	ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() == fHost / "sub"; }));
	EXPECT_EQ(host_tips(), both(fHost / "sub"));
	ASSERT_TRUE(double_click(fWindow, "host list", ".."));
	ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() == fHost.Path(); }));
	EXPECT_EQ(host_tips(), both(fHost.Path()));
	ASSERT_TRUE(double_click(fWindow, "host list", "to-sub"));
	ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() == fHost / "sub"; }));
	EXPECT_EQ(host_tips(), both(fHost / "sub")) << "a link shows the directory it names";

	// The remote pane: nothing before a connect, then the device's directory as the engine
	// keeps it, also across a disconnect and a new connect.
	EXPECT_EQ(remote_tips(), both(""));
	StartSimulator();
	Connect();
	EXPECT_EQ(remote_tips(), both("/"));
	struct Step {
		const char* entry;
		const char* relative;
		const char* shown;
	};
	const Step steps[] = {
		{"rom0/", "rom0", "/rom0"},
		{"games/", "rom0/games", "/rom0/games"},
		{"..", "rom0", "/rom0"},
		{"..", "", "/"},
		{"..", "", "/"},
		{"ram0/", "ram0", "/ram0"},
	};
	for (const Step& step : steps) {
		ASSERT_TRUE(double_click(fWindow, "remote list", step.entry)) << step.entry;
		ASSERT_TRUE(wait_until([&] {
			return remote_tips() == both(step.shown) && RemoteMatches(step.relative);
		})) << step.entry
			<< ": " << testing::PrintToString(remote_tips());
	}
	ASSERT_TRUE(choose_menu_item(fWindow, "せつだん～"));
	ASSERT_TRUE(
		wait_until([&] { return log_text(fWindow).find("Disconnect OK\n") != std::string::npos; }));
	EXPECT_EQ(remote_tips(), both("/ram0"));
	ASSERT_TRUE(choose_menu_item(fWindow, "せつぞくぅ"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("ram0"); }))
		<< "the engine lists where it was";
	EXPECT_EQ(remote_tips(), both("/ram0"));
	EXPECT_EQ(host_tips(), both(fHost / "sub"));
}

TEST_F(RoadTest, QuittingDuringADownloadClosesAtOnceAndFreesThePort)
{
	// A file that takes seconds at the paced line rate.
	fDevice.WriteFile("rom0/big", std::string(64 * 1024, 'g'));
	TempDir records;
	const std::string transcript = records / "transcript";
	fSimulator = std::make_unique<SimulatorProcess>();
	ASSERT_TRUE(fSimulator->Start(fDevice.Path(),
		{"--eot-linger", "20", "--baud", "38400", "--transcript", transcript}))
		<< fSimulator->Error();
	KVUsePortList(fSimulator->Path().c_str());
	EnterHostDirectory();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	ASSERT_TRUE(double_click(fWindow, "remote list", "big"));
	ASSERT_TRUE(wait_until([&] { return log_text(fWindow).find("oo") != std::string::npos; }))
		<< log_text(fWindow);

	// While the engine holds the port, nobody else may open it.
	BSerialPort other;
	ASSERT_LT(other.Open(fSimulator->Path().c_str()), 0);

	int before = sApplication->fQuitRequests;
	QWidget* widget = BPrivate::InterfaceTesting::WidgetOf(fWindow);
	ASSERT_TRUE(choose_menu_item(fWindow, "おしまい♪"));
	ASSERT_TRUE(wait_until([&] { return sApplication->fQuitRequests > before; }));
	// The quit was handled in that one message: the window is gone and the port is free,
	// with the transfer far from done.
	fWindow = nullptr;
	bool shown = false;
	for (QWidget* top : QApplication::topLevelWidgets()) {
		if (top->isVisible() && top->windowTitle() == QString::fromUtf8("ケルプベイン"))
			shown = true;
	}
	EXPECT_FALSE(shown);
	(void)widget;
	EXPECT_GE(other.Open(fSimulator->Path().c_str()), 0) << "the engine let go of the port";
	other.Close();

	// The device was told: the host sent CAN before letting go.
	auto host_sent_cancel = [&] {
		std::string lines = read_whole_file(transcript);
		size_t at = 0;
		while ((at = lines.find("\n> ", at)) != std::string::npos) {
			at += 3;
			size_t hex = lines.find(' ', at) + 1;
			size_t end = lines.find('\n', hex);
			for (size_t i = hex; i + 1 < end; i += 2) {
				if (lines.compare(i, 2, "18") == 0)
					return true;
			}
		}
		return false;
	};
	EXPECT_TRUE(wait_until(host_sent_cancel, 5000)) << read_whole_file(transcript).size();
	EXPECT_EQ(index_of(TempDir::Names(fHost.Path()), "big.fx"), -1);
	settle();
	EXPECT_TRUE(open_alerts().empty());
}

// Counts the times a top-level window of a title is shown on screen.
class ShowCounter : public QObject {
public:
	explicit ShowCounter(const QString& title) : fTitle(title)
	{
		QCoreApplication::instance()->installEventFilter(this);
	}
	~ShowCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
	int shows = 0;

protected:
	bool eventFilter(QObject* object, QEvent* event) override
	{
		QWidget* widget = qobject_cast<QWidget*>(object);
		if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow()
			&& widget->windowTitle() == fTitle)
			shows++;
		return false;
	}

private:
	QString fTitle;
};

TEST_F(RoadTest, TheStatusWindowFollowsTransfersAndStopsThem)
{
	// 64 KiB at 115200 bps take some six seconds; the file of 310 bytes a few hundredths.
	fDevice.WriteFile("rom0/big", std::string(64 * 1024, 'g'));
	StartSimulator({}, {"--baud", "115200"});
	EnterHostDirectory();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	ShowCounter counter(QString::fromUtf8("てんそうちゅうですぅ"));

	// A short download: done before the window would show.
	ASSERT_TRUE(double_click(fWindow, "remote list", "bar"));
	ASSERT_TRUE(wait_until([&] { return index_of(items_of(fWindow, "host list"), "bar.fx") >= 0; }))
		<< log_text(fWindow);
	KVStatusWindow* status = fWindow->StatusWindow();
	ASSERT_NE(status, nullptr);
	ASSERT_TRUE(wait_until([&] { return status->Transfers() == 0; }));
	EXPECT_EQ(counter.shows, 0);
	const std::vector<std::string> hostFiles = TempDir::Names(fHost.Path());

	auto text = [&](const char* view) {
		BStringView* string = dynamic_cast<BStringView*>(status->FindView(view));
		return string != nullptr ? std::string(string->Text()) : "<no view>";
	};
	QWidget* statusWidget = BPrivate::InterfaceTesting::WidgetOf(status);
	struct Stop {
		const char* how;
		std::function<void()> press;
	} const stops[] = {
		{"stop button",
			[&] {
				BView* button = status->FindView("stop");
				QTest::mouseClick(BPrivate::InterfaceTesting::WidgetOf(button), Qt::LeftButton);
			}},
		{"Escape",
			[&] {
				statusWidget->activateWindow();
				ASSERT_TRUE(QTest::qWaitForWindowActive(statusWidget));
				QTest::keyClick(statusWidget, Qt::Key_Escape);
			}},
	};
	for (const Stop& stop : stops) {
		SCOPED_TRACE(stop.how);
		const int shows = counter.shows;
		// Each double-click that queues a transfer counts at once.
		ASSERT_TRUE(double_click(fWindow, "remote list", "big"));
		settle();
		EXPECT_EQ(status->Transfers(), 1);
		ASSERT_TRUE(double_click(fWindow, "remote list", "bar"));
		ASSERT_TRUE(double_click(fWindow, "host list", "up.fx"));
		settle();
		EXPECT_EQ(status->Transfers(), 3);
		EXPECT_EQ(text("queue"), "あと 2 こ まってるですぅ");

		ASSERT_TRUE(wait_until([&] { return statusWidget->isVisible(); }));
		EXPECT_EQ(counter.shows, shows + 1);
		ASSERT_TRUE(wait_until([&] { return text("name") == "だうんろーどちゅう♪ big"; }))
			<< text("name");
		BStatusBar* bar = dynamic_cast<BStatusBar*>(status->FindView("bar"));
		ASSERT_NE(bar, nullptr);
		EXPECT_FALSE(bar->IsIndeterminate()) << "the listing gave the size";
		EXPECT_EQ(bar->MaxValue(), 64.0f * 1024);
		// The main window stays usable while the status window is open.
		ASSERT_TRUE(double_click(fWindow, "host list", ".."));
		ASSERT_TRUE(wait_until([&] { return fWindow->HostPath() != fHost.Path(); }));
		EnterHostDirectory();

		stop.press();
		ASSERT_TRUE(wait_until([&] { return !statusWidget->isVisible(); })) << log_text(fWindow);
		EXPECT_EQ(status->Transfers(), 0);
		EXPECT_NE(log_text(fWindow).find(" ... canceled\n"), std::string::npos);
		settle();
		EXPECT_TRUE(open_alerts().empty()) << "a cancel raises no alert";
		EXPECT_EQ(TempDir::Names(fHost.Path()), hostFiles) << "nothing written";
		EXPECT_EQ(TempDir::Names(fDevice / "rom0").size(), 4u) << "nothing uploaded";
	}

	// The line works on: a change of directory and its listing.
	ASSERT_TRUE(double_click(fWindow, "remote list", "games/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0/games"); })) << log_text(fWindow);
}

TEST_F(RoadTest, DisconnectFreesThePortAndSendsNothingUntilTheNextConnect)
{
	TempDir records;
	const std::string transcript = records / "transcript";
	// The transcript's lines of bytes the program wrote to the device.
	auto writes = [&] {
		std::string text = read_whole_file(transcript);
		int count = text.compare(0, 2, "> ") == 0 ? 1 : 0;
		for (size_t at = 0; (at = text.find("\n> ", at)) != std::string::npos; at++)
			count++;
		return count;
	};
	fSimulator = std::make_unique<SimulatorProcess>();
	ASSERT_TRUE(
		fSimulator->Start(fDevice.Path(), {"--eot-linger", "20", "--transcript", transcript}))
		<< fSimulator->Error();
	const std::string port = fSimulator->Path();
	KVUsePortList(port.c_str());
	EnterHostDirectory();
	Connect();
	ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	BSerialPort other;
	ASSERT_LT(other.Open(port.c_str()), 0);

	ASSERT_TRUE(choose_menu_item(fWindow, "せつだん～"));
	auto ends_with = [&](const std::string& end) {
		const std::string log = log_text(fWindow);
		return log.size() >= end.size()
			&& log.compare(log.size() - end.size(), end.size(), end) == 0;
	};
	ASSERT_TRUE(wait_until([&] { return ends_with("Disconnect\nDisconnect OK\n"); }))
		<< log_text(fWindow);
	EXPECT_GE(other.Open(port.c_str()), 0) << "the window still holds the port";
	other.Close();
	EXPECT_EQ(items_of(fWindow, "remote list"), std::vector<std::string>{});
	const int written = writes();
	std::string log = log_text(fWindow);

	// A double-click on the emptied list does nothing at all.
	QListView* remote = qobject_cast<QListView*>(
		BPrivate::ViewWidgetAccess::Widget(inner_list(fWindow, "remote list")));
	ASSERT_NE(remote, nullptr);
	QTest::mouseClick(remote->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
	QTest::mouseDClick(remote->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
	settle();
	EXPECT_EQ(log_text(fWindow), log);

	// An entry of a listing that was still arriving when the user disconnected, and a host
	// file: each double-click asks for a connect in one line and sends nothing.
	BMessage late(kMsgProtocolResult);
	late.AddInt8(KV_FIELD_CMD, kResultListEntry);
	late.AddInt32(KV_FIELD_ERRNO, B_WOULD_BLOCK);
	late.AddString(KV_FIELD_FNAME, "bar");
	fWindow->PostMessage(&late);
	ASSERT_TRUE(wait_until(
		[&] { return items_of(fWindow, "remote list") == std::vector<std::string>{"bar"}; }));
	for (const char* list : {"remote list", "host list"}) {
		const char* entry = std::string(list) == "host list" ? "up.fx" : "bar";
		ASSERT_TRUE(double_click(fWindow, list, entry)) << list;
		log += "さきに「せつぞくぅ」してほしいですぅ\n";
		ASSERT_TRUE(wait_until([&] { return log_text(fWindow) == log; }))
			<< list << ": " << log_text(fWindow);
	}
	settle();
	EXPECT_EQ(log_text(fWindow), log);
	EXPECT_EQ(writes(), written) << read_whole_file(transcript);
	EXPECT_EQ(index_of(TempDir::Names(fHost.Path()), "bar.fx"), -1);
	EXPECT_TRUE(open_alerts().empty());

	// A connect takes the port again; the device is listed where it was left.
	ASSERT_TRUE(choose_menu_item(fWindow, "せつぞくぅ"));
	ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }))
		<< testing::PrintToString(items_of(fWindow, "remote list")) << log_text(fWindow);
	EXPECT_GT(writes(), written);
	EXPECT_LT(other.Open(port.c_str()), 0);
}

// Drops data on the named list's widget as a drag from outside would: entering, then the drop.
// Whether the widget took the drop.
bool
drop_on(KVWindow* window, const char* listName, QMimeData* data)
{
	std::unique_ptr<QMimeData> owned(data);
	QListView* widget = qobject_cast<QListView*>(
		BPrivate::ViewWidgetAccess::Widget(inner_list(window, listName)));
	if (widget == nullptr || data == nullptr)
		return false;
	QPoint center = widget->viewport()->rect().center();
	QDragEnterEvent enter(center, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(widget->viewport(), &enter);
	if (!enter.isAccepted())
		return false;
	QDropEvent drop(QPointF(center), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(widget->viewport(), &drop);
	return drop.isAccepted();
}

QMimeData*
file_urls(const std::vector<QUrl>& urls)
{
	QMimeData* data = new QMimeData;
	data->setUrls(QList<QUrl>(urls.begin(), urls.end()));
	return data;
}

// The data a drag of the entry with that text carries.
QMimeData*
drag_of(KVWindow* window, const char* listName, const std::string& text)
{
	BListView* list = inner_list(window, listName);
	return BPrivate::InterfaceTesting::DragDataOf(list, index_of(items_of(list), text));
}

class DropTest : public RoadTest {
protected:
	// An image that the device files as name.
	static std::string ImageNamed(const std::string& name)
	{
		std::string bytes = UploadImage();
		std::string field = name;
		field.resize(16, '\0');
		bytes.replace(0x40, 16, field);
		return bytes;
	}

	void ConnectInRom0()
	{
		StartSimulator();
		Connect();
		ASSERT_TRUE(double_click(fWindow, "remote list", "rom0/"));
		ASSERT_TRUE(wait_until([&] { return RemoteMatches("rom0"); }));
	}

	TempDir fDesktop;
};

TEST_F(DropTest, FilesDroppedOnTheDevicePaneAreUploadedInTheirOrder)
{
	ConnectInRom0();
	fDesktop.WriteFile("b.fx", ImageNamed("second"));
	fDesktop.WriteFile("a.fx", ImageNamed("first"));
	// Only local files are taken: a web address and a file on another host are left out.
	ASSERT_TRUE(drop_on(fWindow, "remote list",
		file_urls({QUrl::fromLocalFile(QString::fromStdString(fDesktop / "b.fx")),
			QUrl(QStringLiteral("https://example.org/a.fx")),
			QUrl(QStringLiteral("file://elsewhere") + QString::fromStdString(fDesktop / "a.fx")),
			QUrl::fromLocalFile(QString::fromStdString(fDesktop / "a.fx"))})));
	ASSERT_TRUE(wait_until([&] {
		std::vector<std::string> items = items_of(fWindow, "remote list");
		return index_of(items, "first") >= 0 && index_of(items, "second") >= 0;
	})) << testing::PrintToString(items_of(fWindow, "remote list"))
		<< log_text(fWindow);
	EXPECT_EQ(read_whole_file(fDevice / "rom0/second"), Padded(ImageNamed("second"), '\0'));
	EXPECT_EQ(read_whole_file(fDevice / "rom0/first"), Padded(ImageNamed("first"), '\0'));
	std::string log = log_text(fWindow);
	size_t second = log.find("b.fx → second\n");
	size_t first = log.find("a.fx → first\n");
	ASSERT_NE(second, std::string::npos) << log;
	ASSERT_NE(first, std::string::npos) << log;
	EXPECT_LT(second, first) << log;
	// Each was one transfer of its own: exactly two uploads reached the device.
	EXPECT_EQ(TempDir::Names(fDevice / "rom0").size(), 5u)
		<< testing::PrintToString(TempDir::Names(fDevice / "rom0"));

	// An entry dragged from the host pane goes the same way.
	EnterHostDirectory();
	ASSERT_TRUE(drop_on(fWindow, "remote list", drag_of(fWindow, "host list", "up.fx")));
	ASSERT_TRUE(wait_until([&] {
		return index_of(items_of(fWindow, "remote list"), "upped") >= 0;
	})) << log_text(fWindow);
	EXPECT_EQ(read_whole_file(fDevice / "rom0/upped"), Padded(UploadImage(), '\0'));
}

TEST_F(DropTest, DirectoriesAndOtherNonRegularFilesAreRefusedOneLineEach)
{
	ConnectInRom0();
	ASSERT_EQ(mkdir((fDesktop / "folder").c_str(), 0755), 0);
	ASSERT_EQ(mkfifo((fDesktop / "pipe").c_str(), 0644), 0);
	fDesktop.WriteFile("after.fx", ImageNamed("after"));
	const std::vector<std::string> deviceBefore = TempDir::Names(fDevice / "rom0");
	// The regular file behind the refused ones shows when the drop has been acted on.
	ASSERT_TRUE(drop_on(fWindow, "remote list",
		file_urls({QUrl::fromLocalFile(QString::fromStdString(fDesktop / "folder")),
			QUrl::fromLocalFile(QString::fromStdString(fDesktop / "pipe")),
			QUrl::fromLocalFile(QString::fromStdString(fDesktop / "gone.fx")),
			QUrl::fromLocalFile(QString::fromStdString(fDesktop / "after.fx"))})));
	ASSERT_TRUE(wait_until([&] {
		return index_of(items_of(fWindow, "remote list"), "after") >= 0;
	})) << log_text(fWindow);
	const struct {
		const char* line;
	} refused[] = {
		{"これはおくれないですぅ：folder（ディレクトリですぅ）"},
		{"これはおくれないですぅ：pipe（ふつうのファイルじゃないですぅ）"},
		{"これはおくれないですぅ：gone.fx（みつからないですぅ）"},
	};
	std::string log = log_text(fWindow);
	for (const auto& c : refused) {
		size_t at = log.find(std::string(c.line) + "\n");
		EXPECT_NE(at, std::string::npos) << c.line << "\n" << log;
		EXPECT_EQ(log.find(c.line, at + 1), std::string::npos) << c.line;
	}
	std::vector<std::string> expected = deviceBefore;
	expected.push_back("after");
	std::sort(expected.begin(), expected.end());
	std::vector<std::string> now = TempDir::Names(fDevice / "rom0");
	std::sort(now.begin(), now.end());
	EXPECT_EQ(now, expected);
}

TEST_F(DropTest, ADeviceFileDroppedOnTheHostPaneIsDownloadedThere)
{
	ConnectInRom0();
	EnterHostDirectory();
	ASSERT_TRUE(drop_on(fWindow, "host list", drag_of(fWindow, "remote list", "bar")));
	ASSERT_TRUE(wait_until([&] { return index_of(items_of(fWindow, "host list"), "bar.fx") >= 0; }))
		<< log_text(fWindow);
	EXPECT_EQ(read_whole_file(fHost / "bar.fx"), Padded(fBar, '\x1a'));
	// A device directory is not downloaded.
	size_t logSize = log_text(fWindow).size();
	ASSERT_TRUE(drop_on(fWindow, "host list", drag_of(fWindow, "remote list", "games/")));
	EXPECT_TRUE(wait_until([&] {
		return log_text(fWindow).find("これはおくれないですぅ：games/（ディレクトリですぅ）\n",
				   logSize)
			!= std::string::npos;
	})) << log_text(fWindow);
	EXPECT_EQ(TempDir::Names(fHost.Path()).size(), 2u);
}
