// Benchmarks of the main window, and the screenshot of it.
//
//   app_bench start [RUNS]      time from exec to the window shown on screen (median of runs)
//   app_bench download          1 MiB download: window (log and all) against the engine alone,
//                               and the longest wait of a GUI-thread timer meanwhile
//   app_bench scan [COUNT]      listing a host directory of COUNT (100000) entries
//   app_bench watch [COUNT]     the host list watching a directory of COUNT (100000) entries
//                               while another thread creates 2000 files in it: the longest wait
//                               of a GUI-thread timer, and the time until all are listed
//   app_bench screenshot FILE   the window after a listing and a download, saved as PNG
//   app_bench upload-shot FILE  the window after an upload, its log scrolled to the upload's
//                               marks (the device's NAK in front of them shows no glyph)
//
// Run under a display (xvfb-run) for start and screenshot.

#include "CommandLineSupport.h"
#include "KVPorts.h"

#include <KVMessages.h>
#include <KVWindow.h>

#include <Application.h>
#include <ListView.h>
#include <Looper.h>
#include <Message.h>
#include <StringItem.h>
#include <TextView.h>
#include <VizProtocol.h>
#include <Window.h>

#include <qt/ViewWidgetAccess.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

double
now_ms()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

class BenchApplication : public BApplication {
public:
	BenchApplication() : BApplication("application/x-vnd.brackenfold.Kelpvane") {}
	bool QuitRequested() override { return false; }
};

// Runs the GUI thread's event loop (as the program's loop does, without sleeping in between)
// until condition holds; false after the time limit.
bool
wait_until(const std::function<bool()>& condition, int milliseconds = 60000)
{
	if (condition())
		return true;
	QEventLoop loop;
	QTimer check;
	QObject::connect(&check, &QTimer::timeout, [&] {
		if (condition())
			loop.quit();
	});
	QTimer limit;
	limit.setSingleShot(true);
	QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
	check.start(1);
	limit.start(milliseconds);
	loop.exec();
	return condition();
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

std::vector<std::string>
items_of(KVWindow* window, const char* name)
{
	std::vector<std::string> items;
	BListView* list = child_of_type<BListView>(window->FindView(name));
	for (int32 i = 0; list != nullptr && i < list->CountItems(); i++)
		items.push_back(static_cast<BStringItem*>(list->ItemAt(i))->Text());
	return items;
}

// Invokes the entry with that text, as the list does on a double click.
bool
invoke(KVWindow* window, const char* listName, const std::string& text)
{
	BListView* list = child_of_type<BListView>(window->FindView(listName));
	std::vector<std::string> items = items_of(window, listName);
	auto found = std::find(items.begin(), items.end(), text);
	if (list == nullptr || found == items.end())
		return false;
	BMessage message(strcmp(listName, "host list") == 0 ? kMsgHostInvoked : kMsgRemoteInvoked);
	message.AddPointer(KV_FIELD_SOURCE, list);
	message.AddInt32(KV_FIELD_INDEX, static_cast<int32>(found - items.begin()));
	return window->PostMessage(&message) == B_OK;
}

bool
enter_host_directory(KVWindow* window, const std::string& path)
{
	// Up to the root from wherever the list starts (the home directory), then down.
	while (window->HostPath() != std::string("/")) {
		std::string before = window->HostPath();
		if (!invoke(window, "host list", "..")
			|| !wait_until([&] { return before != window->HostPath(); }))
			return false;
	}
	size_t start = 1;
	while (start < path.size()) {
		size_t end = path.find('/', start);
		std::string component = path.substr(start, end == std::string::npos ? end : end - start);
		std::string before = window->HostPath();
		if (!invoke(window, "host list", component)
			|| !wait_until([&] { return before != window->HostPath(); }))
			return false;
		start = end == std::string::npos ? path.size() : end + 1;
	}
	return window->HostPath() == path;
}

bool
connect_and_enter(KVWindow* window, const std::string& directory)
{
	window->PostMessage(kMsgConnect);
	if (!wait_until([&] { return items_of(window, "remote list").size() > 1; }))
		return false;
	if (!invoke(window, "remote list", directory + "/"))
		return false;
	return wait_until([&] {
		std::vector<std::string> items = items_of(window, "remote list");
		return items.size() > 1
			&& std::find(items.begin(), items.end(), directory + "/") == items.end();
	});
}

// Waits, without polling, until the host list has grown past count: the list widget's model
// tells when rows arrive.
bool
wait_for_host_entries(KVWindow* window, size_t count, int milliseconds = 60000)
{
	BListView* list = child_of_type<BListView>(window->FindView("host list"));
	QAbstractItemView* widget = qobject_cast<QAbstractItemView*>(
		BPrivate::ViewWidgetAccess::Widget(list));
	if (widget == nullptr || widget->model() == nullptr)
		return false;
	auto done = [&] { return static_cast<size_t>(list->CountItems()) > count; };
	if (done())
		return true;
	QEventLoop loop;
	QMetaObject::Connection inserted = QObject::connect(widget->model(),
		&QAbstractItemModel::rowsInserted, [&] {
			if (done())
				loop.quit();
		});
	QTimer limit;
	limit.setSingleShot(true);
	QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
	limit.start(milliseconds);
	loop.exec();
	QObject::disconnect(inserted);
	return done();
}

double
median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	size_t n = values.size();
	return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// --- start -------------------------------------------------------------------------------

int
start_child(double startedAt)
{
	BenchApplication application;
	KVWindow* window = new KVWindow(&application);
	window->Show();
	QWidget* widget = nullptr;
	for (QWidget* top : QApplication::topLevelWidgets()) {
		if (top->windowTitle() == QString::fromUtf8("ケルプベイン"))
			widget = top;
	}
	if (widget == nullptr || !QTest::qWaitForWindowExposed(widget, 10000))
		return 1;
	printf("%.3f\n", now_ms() - startedAt);
	return 0;
}

int
bench_start(const char* self, int runs)
{
	std::vector<double> times;
	for (int i = 0; i < runs; i++) {
		int out[2];
		if (pipe(out) != 0)
			return 1;
		char started[64];
		snprintf(started, sizeof(started), "%.6f", now_ms());
		pid_t child = fork();
		if (child == 0) {
			dup2(out[1], STDOUT_FILENO);
			close(out[0]);
			execl(self, self, "start-child", started, static_cast<char*>(nullptr));
			_exit(127);
		}
		close(out[1]);
		char buffer[64] = {};
		ssize_t count = read(out[0], buffer, sizeof(buffer) - 1);
		close(out[0]);
		int status;
		waitpid(child, &status, 0);
		if (count <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
			fprintf(stderr, "run %d failed\n", i);
			continue;
		}
		times.push_back(atof(buffer));
	}
	if (times.empty())
		return 1;
	printf("window shown after start: median %.1f ms, min %.1f, max %.1f, runs %zu\n",
		median(times), *std::min_element(times.begin(), times.end()),
		*std::max_element(times.begin(), times.end()), times.size());
	return 0;
}

// --- download ----------------------------------------------------------------------------

class NullSink : public BDataIO {
public:
	ssize_t Write(const void*, size_t size) override { return static_cast<ssize_t>(size); }
};

class ResultWaiter : public BLooper {
public:
	ResultWaiter() : BLooper("bench results") {}
	void MessageReceived(BMessage* message) override
	{
		int8 cmd = -1;
		int32 error = 0;
		if (message->what != kMsgProtocolResult || message->FindInt8(KV_FIELD_CMD, &cmd) != B_OK)
			return;
		message->FindInt32(KV_FIELD_ERRNO, &error);
		std::lock_guard<std::mutex> hold(fMutex);
		if (!(cmd == kResultListEntry && error == B_WOULD_BLOCK))
			fDone.push_back({cmd, error});
		fChanged.notify_all();
	}
	// Waits for the end of a request of that cmd; its errno, or 1 after the time limit.
	int32 Wait(int8 cmd)
	{
		std::unique_lock<std::mutex> hold(fMutex);
		auto found = [&] {
			return std::find_if(fDone.begin(), fDone.end(), [&](const std::pair<int8, int32>& r) {
				return r.first == cmd;
			}) != fDone.end();
		};
		if (!fChanged.wait_for(hold, std::chrono::seconds(60), found))
			return 1;
		auto it = std::find_if(fDone.begin(), fDone.end(),
			[&](const std::pair<int8, int32>& r) { return r.first == cmd; });
		int32 error = it->second;
		fDone.erase(it);
		return error;
	}

private:
	std::mutex fMutex;
	std::condition_variable fChanged;
	std::vector<std::pair<int8, int32>> fDone;
};

int
bench_download(int runs)
{
	BenchApplication application;
	TempDir device;
	TempDir host;
	device.MakeDirectory("rom0");
	std::string big(1 << 20, '\0');
	for (size_t i = 0; i < big.size(); i++)
		big[i] = static_cast<char>((i * 131) >> 3);
	device.WriteFile("rom0/big", big);
	// One simulator each, so that the engine alone and the window take turns run by run and
	// drift of the machine falls on both alike.
	SimulatorProcess engineSimulator;
	SimulatorProcess windowSimulator;
	if (!engineSimulator.Start(device.Path()) || !windowSimulator.Start(device.Path()))
		return 1;

	NullSink sink;
	ResultWaiter* waiter = new ResultWaiter;
	waiter->Run();
	VizProtocol engine(&sink, new BMessage(kMsgProtocolResult), nullptr, waiter);
	KVUsePortList(engineSimulator.Path().c_str());
	engine.Connect(nullptr);
	if (waiter->Wait(kResultConnect) != B_OK)
		return 1;
	engine.ChDir("rom0");
	waiter->Wait(kResultChDir);

	KVUsePortList(windowSimulator.Path().c_str());
	KVWindow* window = new KVWindow(&application);
	window->Show();
	if (!enter_host_directory(window, host.Path()) || !connect_and_enter(window, "rom0"))
		return 1;

	std::vector<double> engineTimes;
	std::vector<double> windowTimes;
	for (int i = 0; i < runs; i++) {
		double start = now_ms();
		engine.Get("big");
		if (waiter->Wait(kResultGet) != B_OK)
			return 1;
		engineTimes.push_back(now_ms() - start);

		size_t before = items_of(window, "host list").size();
		start = now_ms();
		invoke(window, "remote list", "big");
		if (!wait_for_host_entries(window, before))
			return 1;
		windowTimes.push_back(now_ms() - start);
	}

	// Separate runs with a timer that should fire every 5 ms on the GUI thread: how late it
	// comes is how long an event waited during a download.
	double worstDelay = 0;
	for (int i = 0; i < runs; i++) {
		size_t before = items_of(window, "host list").size();
		double last = now_ms();
		double worst = 0;
		QTimer probe;
		probe.setTimerType(Qt::PreciseTimer);
		QObject::connect(&probe, &QTimer::timeout, [&] {
			double now = now_ms();
			worst = std::max(worst, now - last - 5);
			last = now;
		});
		probe.start(5);
		invoke(window, "remote list", "big");
		if (!wait_for_host_entries(window, before))
			return 1;
		probe.stop();
		worstDelay = std::max(worstDelay, worst);
	}
	if (read_whole_file(host / "big.fx") != big)
		fprintf(stderr, "the downloaded file differs\n");

	double engineMedian = median(engineTimes);
	double windowMedian = median(windowTimes);
	printf("1 MiB download: engine alone median %.1f ms, window median %.1f ms, ratio %.3f, "
		   "longest GUI event wait %.1f ms, runs %d\n",
		engineMedian, windowMedian, windowMedian / engineMedian, worstDelay, runs);
	if (window->Lock())
		window->Quit();
	return 0;
}

// --- scan --------------------------------------------------------------------------------

int
bench_scan(int count)
{
	BenchApplication application;
	TempDir host;
	for (int i = 0; i < count; i++) {
		char name[32];
		snprintf(name, sizeof(name), "entry%06d.fx", i);
		int fd = open((host / name).c_str(), O_CREAT | O_WRONLY, 0644);
		if (fd >= 0)
			close(fd);
	}
	KVWindow* window = new KVWindow(&application);
	window->Show();
	QTest::qWait(50);
	std::vector<double> times;
	for (int run = 0; run < 5; run++) {
		double start = now_ms();
		window->Lock();
		window->ScanDirectory(host.Path().c_str());
		window->Unlock();
		// Let the list widget catch up, as the user would see it.
		QCoreApplication::processEvents();
		times.push_back(now_ms() - start);
	}
	size_t listed = items_of(window, "host list").size();
	printf("host directory of %d entries listed (%zu items with \"..\"): median %.1f ms, "
		   "max %.1f ms\n",
		count, listed, median(times), *std::max_element(times.begin(), times.end()));
	if (window->Lock())
		window->Quit();
	return 0;
}

// --- watch -------------------------------------------------------------------------------

int
bench_watch(int count)
{
	const int kCreated = 2000;
	BenchApplication application;
	TempDir host;
	for (int i = 0; i < count; i++) {
		char name[32];
		snprintf(name, sizeof(name), "entry%06d.fx", i);
		int fd = open((host / name).c_str(), O_CREAT | O_WRONLY, 0644);
		if (fd >= 0)
			close(fd);
	}
	KVWindow* window = new KVWindow(&application);
	window->Show();
	window->Lock();
	window->ShowHostDirectory(host.Path().c_str());
	window->Unlock();
	QTest::qWait(50);
	size_t before = items_of(window, "host list").size();

	double last = now_ms();
	double worst = 0;
	QTimer probe;
	probe.setTimerType(Qt::PreciseTimer);
	QObject::connect(&probe, &QTimer::timeout, [&] {
		double now = now_ms();
		worst = std::max(worst, now - last - 5);
		last = now;
	});
	probe.start(5);
	double start = now_ms();
	// Files made as a build or a copy makes them: as fast as the disk takes them.
	std::thread maker([&] {
		for (int i = 0; i < kCreated; i++) {
			char name[32];
			snprintf(name, sizeof(name), "made%05d.fx", i);
			int fd = open((host / name).c_str(), O_CREAT | O_WRONLY, 0644);
			if (fd >= 0)
				close(fd);
		}
	});
	bool listed = wait_for_host_entries(window, before + kCreated - 1);
	double elapsed = now_ms() - start;
	maker.join();
	probe.stop();
	if (!listed || items_of(window, "host list").size() != before + kCreated) {
		fprintf(stderr, "watch: %zu entries listed, %zu expected\n",
			items_of(window, "host list").size(), before + kCreated);
		return 1;
	}
	printf("host directory of %d entries watched while %d files are made in it: longest GUI "
		   "event wait %.1f ms, all listed after %.1f ms\n",
		count, kCreated, worst, elapsed);
	if (window->Lock())
		window->Quit();
	return 0;
}

// --- screenshot --------------------------------------------------------------------------

int
screenshot(const char* file)
{
	BenchApplication application;
	TempDir device;
	TempDir host;
	std::string make = std::string(SimulatorProcess::ExecutablePath()) + " --make-sample '"
		+ device.Path() + "' >/dev/null";
	if (std::system(make.c_str()) != 0)
		return 1;
	host.WriteFile("mygame.fx", std::string(1000, 'm'));
	host.MakeDirectory("projects");
	SimulatorProcess simulator;
	if (!simulator.Start(device.Path()))
		return 1;
	KVUsePortList(simulator.Path().c_str());

	KVWindow* window = new KVWindow(&application);
	window->Show();
	if (!enter_host_directory(window, host.Path()))
		return 1;
	window->PostMessage(kMsgConnect);
	if (!wait_until([&] { return items_of(window, "remote list").size() > 1; }))
		return 1;
	std::vector<std::string> remote = items_of(window, "remote list");
	fprintf(stderr, "device root:");
	for (const std::string& item : remote)
		fprintf(stderr, " [%s]", item.c_str());
	fprintf(stderr, "\n");
	// The sample's ram0 holds the most: files, a directory and a Japanese name.
	std::string directory = std::find(remote.begin(), remote.end(), "ram0/") != remote.end()
		? "ram0"
		: remote.size() > 1 ? remote[1].substr(0, remote[1].size() - 1)
							: "";
	if (!invoke(window, "remote list", directory + "/"))
		return 1;
	if (!wait_until([&] {
			std::vector<std::string> items = items_of(window, "remote list");
			return items.size() > 1 && items != remote;
		}))
		return 1;
	QTest::qWait(300);
	std::vector<std::string> files = items_of(window, "remote list");
	std::string pick;
	for (const std::string& item : files) {
		if (item != ".." && item.back() != '/' && (pick.empty() || item == "hello"))
			pick = item;
	}
	size_t before = items_of(window, "host list").size();
	if (!pick.empty()) {
		invoke(window, "remote list", pick);
		wait_until([&] { return items_of(window, "host list").size() > before; });
	}
	QTest::qWait(500);
	QWidget* widget = nullptr;
	for (QWidget* top : QApplication::topLevelWidgets()) {
		if (top->isVisible() && top->windowTitle() == QString::fromUtf8("ケルプベイン"))
			widget = top;
	}
	if (widget == nullptr)
		return 1;
	bool saved = widget->grab().save(QString::fromUtf8(file), "PNG");
	fprintf(stderr, "downloaded %s, saved %s: %s\n", pick.c_str(), file, saved ? "yes" : "no");
	if (window->Lock())
		window->Quit();
	return saved ? 0 : 1;
}

int
upload_screenshot(const char* file)
{
	BenchApplication application;
	TempDir device;
	TempDir host;
	std::string make = std::string(SimulatorProcess::ExecutablePath()) + " --make-sample '"
		+ device.Path() + "' >/dev/null";
	if (std::system(make.c_str()) != 0)
		return 1;
	// A file with the header the device stores by: its magic, and its name at 0x40.
	std::string image(2000, 'm');
	image.replace(0, 4, "#!ws");
	std::string name = "mygame";
	name.resize(16, '\0');
	image.replace(0x40, 16, name);
	host.WriteFile("mygame.fx", image);
	SimulatorProcess simulator;
	if (!simulator.Start(device.Path()))
		return 1;
	KVUsePortList(simulator.Path().c_str());

	KVWindow* window = new KVWindow(&application);
	window->Show();
	if (!enter_host_directory(window, host.Path()) || !connect_and_enter(window, "ram0")) {
		fprintf(stderr, "no connect\n");
		return 1;
	}
	QTest::qWait(300);
	std::vector<std::string> before = items_of(window, "remote list");
	if (!invoke(window, "host list", "mygame.fx"))
		return 1;
	if (!wait_until([&] {
			std::vector<std::string> items = items_of(window, "remote list");
			return std::find(items.begin(), items.end(), "mygame") != items.end();
		})) {
		fprintf(stderr, "the upload did not show in the device's list\n");
		return 1;
	}
	QTest::qWait(500);

	// The listing after the upload scrolled the marks out of the pane; bring the upload's lines
	// into view as the user would, with the scroll bar.
	BTextView* log = child_of_type<BTextView>(window->FindView("log view"));
	if (log == nullptr || !window->Lock())
		return 1;
	std::string text = log->Text();
	size_t put = text.rfind("put ");
	bool hasNak = text.find('\x15', put) != std::string::npos;
	log->ScrollToOffset(put == std::string::npos ? 0 : static_cast<int32>(put));
	window->Unlock();
	QTest::qWait(300);

	QWidget* widget = nullptr;
	for (QWidget* top : QApplication::topLevelWidgets()) {
		if (top->isVisible() && top->windowTitle() == QString::fromUtf8("ケルプベイン"))
			widget = top;
	}
	if (widget == nullptr)
		return 1;
	bool saved = widget->grab().save(QString::fromUtf8(file), "PNG");
	fprintf(stderr, "uploaded mygame (NAK in the log's text: %s), saved %s: %s\n",
		hasNak ? "yes" : "no", file, saved ? "yes" : "no");
	if (window->Lock())
		window->Quit();
	return saved ? 0 : 1;
}

// A paced download with the status window open: the longest wait of a GUI-thread event while
// the window is shown, and (with a file name) a picture of the status window half-way.
int
status_window(int seconds, const char* file)
{
	BenchApplication application;
	TempDir device;
	TempDir host;
	device.MakeDirectory("rom0");
	// Enough bytes at 38400 bps for the seconds asked for, at some 3.3 KiB a second.
	device.WriteFile("rom0/game", std::string(static_cast<size_t>(seconds) * 3300, 'g'));
	SimulatorProcess simulator;
	if (!simulator.Start(device.Path(), {"--baud", "38400"}))
		return 1;
	KVUsePortList(simulator.Path().c_str());
	KVWindow* window = new KVWindow(&application);
	window->Show();
	if (!enter_host_directory(window, host.Path()) || !connect_and_enter(window, "rom0"))
		return 1;
	size_t before = items_of(window, "host list").size();
	if (!invoke(window, "remote list", "game"))
		return 1;
	QWidget* status = nullptr;
	if (!wait_until([&] {
			for (QWidget* top : QApplication::topLevelWidgets()) {
				if (top->isVisible()
					&& top->windowTitle() == QString::fromUtf8("てんそうちゅうですぅ"))
					status = top;
			}
			return status != nullptr;
		}))
		return 1;
	double last = now_ms();
	double worst = 0;
	double shownAt = last;
	bool shot = file == nullptr;
	bool saved = false;
	QTimer probe;
	probe.setTimerType(Qt::PreciseTimer);
	QObject::connect(&probe, &QTimer::timeout, [&] {
		double now = now_ms();
		worst = std::max(worst, now - last - 5);
		last = now;
		if (!shot && now - shownAt > seconds * 500.0) {
			shot = true;
			saved = status->grab().save(QString::fromUtf8(file), "PNG");
			// The picture is not what is measured.
			last = now_ms();
		}
	});
	probe.start(5);
	if (!wait_for_host_entries(window, before))
		return 1;
	probe.stop();
	double open = now_ms() - shownAt;
	printf("paced download with the status window open: %.1f s shown, longest GUI event wait "
		   "%.1f ms%s\n",
		open / 1000, worst, file != nullptr ? (saved ? ", picture saved" : ", no picture") : "");
	if (window->Lock())
		window->Quit();
	return file == nullptr || saved ? 0 : 1;
}

// What the listing before a download costs the command line on a terminal: kelpvane --get with
// standard error on a pseudo-terminal (progress shown, the directory listed first) against a
// pipe (neither), on a paced line, for a directory of entries files.
int
bench_listing(int entries, int runs)
{
	TempDir device;
	TempDir host;
	device.MakeDirectory("rom0");
	for (int i = 0; i < entries; i++) {
		char name[32];
		snprintf(name, sizeof(name), "rom0/file%04d", i);
		device.WriteFile(name, "x");
	}
	device.WriteFile("rom0/game", std::string(4096, 'g'));
	std::vector<double> terminal;
	std::vector<double> pipe;
	for (int run = 0; run < runs; run++) {
		for (bool toTerminal : {true, false}) {
			SimulatorProcess simulator;
			if (!simulator.Start(device.Path(), {"--baud", "38400"}))
				return 1;
			ChildOptions options = on_ports(simulator.Path(), host.Path());
			options.errorToTerminal = toTerminal;
			double start = now_ms();
			ChildResult result = kelpvane({"-f", "--get", "/rom0/game"}, options);
			double took = now_ms() - start;
			if (result.exitStatus != 0) {
				fprintf(stderr, "kelpvane failed: %s\n", result.err.c_str());
				return 1;
			}
			(toTerminal ? terminal : pipe).push_back(took);
		}
	}
	printf("kelpvane --get of 4 KiB at 38400 bps from a directory of %d entries: on a terminal "
		   "(listed first) %.0f ms, on a pipe %.0f ms (medians of %d), the listing costs %.0f ms\n",
		entries + 1, median(terminal), median(pipe), runs, median(terminal) - median(pipe));
	return 0;
}

} // namespace

int
main(int argc, char** argv)
{
	if (argc >= 3 && strcmp(argv[1], "start-child") == 0)
		return start_child(atof(argv[2]));
	if (argc >= 2 && strcmp(argv[1], "start") == 0)
		return bench_start(argv[0], argc >= 3 ? atoi(argv[2]) : 21);
	if (argc >= 2 && strcmp(argv[1], "download") == 0)
		return bench_download(argc >= 3 ? atoi(argv[2]) : 5);
	if (argc >= 2 && strcmp(argv[1], "watch") == 0)
		return bench_watch(argc >= 3 ? atoi(argv[2]) : 100000);
	if (argc >= 2 && strcmp(argv[1], "scan") == 0)
		return bench_scan(argc >= 3 ? atoi(argv[2]) : 100000);
	if (argc >= 3 && strcmp(argv[1], "screenshot") == 0)
		return screenshot(argv[2]);
	if (argc >= 3 && strcmp(argv[1], "upload-shot") == 0)
		return upload_screenshot(argv[2]);
	if (argc >= 2 && strcmp(argv[1], "status") == 0)
		return status_window(argc >= 3 ? atoi(argv[2]) : 6, argc >= 4 ? argv[3] : nullptr);
	if (argc >= 2 && strcmp(argv[1], "listing") == 0)
		return bench_listing(argc >= 3 ? atoi(argv[2]) : 20, argc >= 4 ? atoi(argv[3]) : 5);
	fprintf(stderr,
		"usage: %s start [RUNS] | download [RUNS] | scan [COUNT] | screenshot FILE"
		" | upload-shot FILE | status [SECONDS [FILE]] | listing [ENTRIES [RUNS]]\n",
		argv[0]);
	return 2;
}
