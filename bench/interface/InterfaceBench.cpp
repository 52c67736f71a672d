// Times the two bulk paths of the panes on the offscreen platform:
//  - the log: 100,000 one-character inserts into a BfBLogTextView, each followed by
//    ScrollToOffset(TextLength()), as the log path does during a large transfer; measured with
//    the widget updated once at the end, and with Qt's events processed after every insert (each
//    insert then reaches the widget on its own, the worst case for the mirror); and both again
//    with a selection held in the widget, as a user holds one while a transfer appends marks;
//  - the list: 100,000 BStringItems appended to a BfBScrollListView, and the widget brought up
//    to date.
//  - the log's bound: 100 MiB of console text (listing lines) through a BfBLogTextView in
//    pieces of 4 KiB, as the window appends gathered text, with Qt's events after each piece;
//    the time and the resident memory after each 10 MiB, the peak at the end, and select-all
//    and copy of what is kept ("--flood" runs this one alone).
// Each figure is the best of a few runs, except the flood's, which is one run.

#include <BfBLogTextView.h>
#include <BfBScrollListView.h>

#include <StringItem.h>
#include <View.h>

#include "InterfaceTesting.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>

using BPrivate::InterfaceTesting;
using Clock = std::chrono::steady_clock;

namespace {

const int kCount = 100000;
const int kRuns = 3;

double
Seconds(Clock::time_point start)
{
	return std::chrono::duration<double>(Clock::now() - start).count();
}


double
Best(const std::function<double()>& run)
{
	double best = 1e9;
	for (int i = 0; i < kRuns; i++)
		best = std::min(best, run());
	return best;
}


enum Selection { kNoSelection, kSelectionHeld };

// A log line break every lineLength characters (0: one long line).
double
LogInserts(int lineLength, bool eventsEveryInsert, Selection selection = kNoSelection)
{
	BView parent(BRect(0, 0, 700, 200), "parent", B_FOLLOW_NONE, 0);
	BfBLogTextView* log = new BfBLogTextView(BRect(10, 20, 100, 100), "log view",
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE, B_FANCY_BORDER);
	parent.AddChild(log);
	log->ResizeTo(670, 80);
	InterfaceTesting::WidgetOf(&parent)->show();
	QCoreApplication::processEvents();
	BTextView* inner = static_cast<BTextView*>(log->Target());
	QPlainTextEdit* editor = qobject_cast<QPlainTextEdit*>(InterfaceTesting::WidgetOf(inner));
	QTextCursor held;
	if (selection == kSelectionHeld) {
		// A selection up to the end of what is shown, the case where appending must not let it
		// grow.
		log->Insert("a line the user selects\n", nullptr);
		InterfaceTesting::Flush(inner);
		held = QTextCursor(editor->document());
		held.setPosition(2);
		held.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
		editor->setTextCursor(held);
	}
	const int32 before = log->TextLength();

	Clock::time_point start = Clock::now();
	for (int i = 0; i < kCount; i++) {
		bool lineEnd = lineLength > 0 && (i % lineLength) == lineLength - 1;
		log->Insert(lineEnd ? "\n" : "o", nullptr);
		log->ScrollToOffset(log->TextLength());
		if (eventsEveryInsert)
			QCoreApplication::processEvents();
	}
	QCoreApplication::processEvents();
	InterfaceTesting::Flush(inner);
	double seconds = Seconds(start);
	if (log->TextLength() != before + kCount
		|| editor->document()->characterCount() != before + kCount + 1) {
		fprintf(stderr, "log bench: wrong result (%d bytes, %d characters shown)\n",
			(int)log->TextLength(), editor->document()->characterCount());
		exit(1);
	}
	if (selection == kSelectionHeld
		&& (editor->textCursor().anchor() != held.anchor() || held.anchor() != 2
			|| editor->textCursor().position() != before)) {
		fprintf(stderr, "log bench: the selection moved (%d-%d)\n", editor->textCursor().anchor(),
			editor->textCursor().position());
		exit(1);
	}
	return seconds;
}


double
ListAdds(double* emptyAfter = nullptr)
{
	BView parent(BRect(0, 0, 400, 300), "parent", B_FOLLOW_NONE, 0);
	BfBScrollListView* list = new BfBScrollListView(BRect(10, 20, 100, 100), "host list",
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE,
		B_SINGLE_SELECTION_LIST, B_FANCY_BORDER);
	parent.AddChild(list);
	list->ResizeTo(315, 210);
	InterfaceTesting::WidgetOf(&parent)->show();
	QCoreApplication::processEvents();

	char name[32];
	Clock::time_point start = Clock::now();
	for (int i = 0; i < kCount; i++) {
		snprintf(name, sizeof(name), "file%06d.fx", i);
		list->AddItem(new BStringItem(name, 0, true));
	}
	QCoreApplication::processEvents();
	double seconds = Seconds(start);
	if (static_cast<BListView*>(list->Target())->CountItems() != kCount) {
		fprintf(stderr, "list bench: wrong count\n");
		exit(1);
	}
	if (emptyAfter) {
		// The window's way of emptying a list: position 0 until the list gives none.
		start = Clock::now();
		while (BListItem* item = list->RemoveItem(0))
			delete item;
		QCoreApplication::processEvents();
		*emptyAfter = Seconds(start);
	}
	return seconds;
}

// A figure of /proc/self/status in MiB ("VmRSS", "VmHWM").
double
StatusMiB(const char* key)
{
	FILE* status = fopen("/proc/self/status", "r");
	if (status == nullptr)
		return -1;
	char line[256];
	double kib = -1;
	size_t keyLength = strlen(key);
	while (fgets(line, sizeof(line), status) != nullptr) {
		if (strncmp(line, key, keyLength) == 0 && line[keyLength] == ':')
			kib = atof(line + keyLength + 1);
	}
	fclose(status);
	return kib / 1024;
}


void
LogFlood()
{
	const size_t kTotal = 100u << 20;
	const size_t kPiece = 4096;
	const size_t kReport = 10u << 20;
	BView parent(BRect(0, 0, 700, 200), "parent", B_FOLLOW_NONE, 0);
	BfBLogTextView* log = new BfBLogTextView(BRect(10, 20, 100, 100), "log view",
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE, B_FANCY_BORDER);
	parent.AddChild(log);
	log->ResizeTo(670, 80);
	InterfaceTesting::WidgetOf(&parent)->show();
	QCoreApplication::processEvents();
	BTextView* inner = static_cast<BTextView*>(log->Target());
	QPlainTextEdit* editor = qobject_cast<QPlainTextEdit*>(InterfaceTesting::WidgetOf(inner));

	// Listing lines as the console sends them, numbered so no two are alike.
	std::string text;
	for (int i = 0; text.size() < kTotal; i++) {
		char line[96];
		snprintf(line, sizeof(line),
			"-rw-r--r--  1 wonder  witch  %8d 2026-12-22 12:%02d "
			"file%07d.fx\r\n",
			i * 7 % 100000, i % 60, i);
		text += line;
	}
	text.resize(kTotal);
	printf("log flood, 100 MiB of listing lines in pieces of 4 KiB, Qt events after each piece "
		   "(bound %d bytes, %d kept):\n",
		(int)BfBLogTextView::kTextLimit, (int)BfBLogTextView::kTextKept);
	printf("  start: %.1f MiB resident (the text to write is %.0f MiB of it)\n", StatusMiB("VmRSS"),
		kTotal / 1048576.0);
	Clock::time_point start = Clock::now();
	Clock::time_point slice = start;
	for (size_t at = 0; at < kTotal; at += kPiece) {
		log->Insert(text.data() + at, (int32)std::min(kPiece, kTotal - at), nullptr);
		log->ScrollToOffset(log->TextLength());
		QCoreApplication::processEvents();
		if ((at + kPiece) % kReport == 0) {
			printf("  %3zu MiB: %.3f s for these 10 MiB, %.1f MiB resident, %d bytes kept\n",
				(at + kPiece) >> 20, Seconds(slice), StatusMiB("VmRSS"), (int)log->TextLength());
			fflush(stdout);
			slice = Clock::now();
		}
	}
	InterfaceTesting::Flush(inner);
	printf("  all: %.3f s; peak %.1f MiB resident\n", Seconds(start), StatusMiB("VmHWM"));
	if (log->TextLength() > BfBLogTextView::kTextLimit) {
		fprintf(stderr, "log flood: %d bytes kept\n", (int)log->TextLength());
		exit(1);
	}
	QCoreApplication::processEvents();
	Clock::time_point select = Clock::now();
	editor->selectAll();
	QCoreApplication::processEvents();
	double selected = Seconds(select);
	Clock::time_point copy = Clock::now();
	editor->copy();
	QCoreApplication::processEvents();
	size_t copied = QApplication::clipboard()->text().toUtf8().size();
	printf("  select-all %.3f s, copy %.3f s (%.1f MiB copied); %.1f MiB resident after\n",
		selected, Seconds(copy), copied / 1048576.0, StatusMiB("VmRSS"));
}

} // namespace


int
main(int argc, char** argv)
{
	if (getenv("QT_QPA_PLATFORM") == nullptr)
		setenv("QT_QPA_PLATFORM", "offscreen", 1);
	QApplication application(argc, argv);
	if (argc > 1 && strcmp(argv[1], "--flood") == 0) {
		LogFlood();
		return 0;
	}

	printf("log, 100000 one-character inserts + ScrollToOffset, lines of 80, widget updated at "
		   "the end: %.3f s\n",
		Best([] { return LogInserts(80, false); }));
	printf("log, the same with Qt events after every insert: %.3f s\n",
		Best([] { return LogInserts(80, true); }));
	printf("log, one line of 100000 characters, widget updated at the end: %.3f s\n",
		Best([] { return LogInserts(0, false); }));
	printf("log, one line of 100000 characters with Qt events after every insert: %.3f s\n",
		Best([] { return LogInserts(0, true); }));
	printf("log, lines of 80 with a selection held to the end of the text, widget updated at "
		   "the end: %.3f s\n",
		Best([] { return LogInserts(80, false, kSelectionHeld); }));
	printf("log, lines of 80 with a selection held, Qt events after every insert: %.3f s\n",
		Best([] { return LogInserts(80, true, kSelectionHeld); }));
	printf("list, 100000 BStringItems added: %.3f s\n", Best([] { return ListAdds(); }));
	printf("list, 100000 entries removed from position 0 one by one: %.3f s\n", Best([] {
		double empty = 0;
		ListAdds(&empty);
		return empty;
	}));
	LogFlood();
	return 0;
}
