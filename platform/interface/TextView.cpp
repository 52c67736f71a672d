/*
 * Edits a text buffer by byte offset and works out how little of it the widget must be given
 * again. An edit changes fText and the insertion point, then records whether it was an append, a
 * cut from the front or something that needs a full reset, and schedules a flush. In the other
 * direction, _TakeWidgetText replaces the buffer with the widget's text.
 */
#include <TextView.h>

#include <Window.h>

#include <cstring>

BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
	uint32 flags) :
	BView(frame, name, resizingMode, flags, _MakeWidget()),
	fInsertionPoint(0),
	fTextRect(textRect),
	fEditable(true),
	fSelectable(true),
	fShownLength(0),
	fResetPending(false),
	fFrontDropPending(0),
	fScrollRequest(-1)
{
	_MirrorSettings();
}


BTextView::~BTextView()
{
}


void
BTextView::SetText(const char* text, const text_run_array* runs)
{
	SetText(text, text != NULL ? (int32)strlen(text) : 0, runs);
}


void
BTextView::SetText(const char* text, int32 length, const text_run_array*)
{
	fText.clear();
	if (text != NULL && length > 0)
		fText.assign(text, strnlen(text, (size_t)length));
	fInsertionPoint = 0;
	_Changed(false);
}


void
BTextView::Insert(const char* text, const text_run_array* runs)
{
	if (text != NULL)
		Insert(fInsertionPoint, text, (int32)strlen(text), runs);
}


void
BTextView::Insert(const char* text, int32 length, const text_run_array* runs)
{
	Insert(fInsertionPoint, text, length, runs);
}


void
BTextView::Insert(int32 offset, const char* text, int32 length, const text_run_array*)
{
	if (text == NULL || length <= 0)
		return;
	size_t count = strnlen(text, (size_t)length);
	if (count == 0)
		return;
	if (offset < 0)
		offset = 0;
	if (offset > TextLength())
		offset = TextLength();
	// Compared before the insertion, because afterwards the buffer's size has grown past offset.
	bool append = ((size_t)offset == fText.size());
	fText.insert((size_t)offset, text, count);
	// Text inserted exactly at the insertion point moves it too, so repeated inserts come out in
	// order.
	if (offset <= fInsertionPoint)
		fInsertionPoint += (int32)count;
	_Changed(append);
}


void
BTextView::Delete(int32 start, int32 finish)
{
	if (start < 0)
		start = 0;
	if (finish > TextLength())
		finish = TextLength();
	if (start >= finish)
		return;
	// The front of what the widget shows, cut at a character boundary: the widget drops the
	// same characters from its front.
	bool frontOnly = start == 0 && !fResetPending && (size_t)finish <= fShownLength
		&& ((unsigned char)fText[(size_t)finish] & 0xC0) != 0x80;
	// With 100 bytes shown and 150 in the buffer, deleting 0 to 40 takes this path, but 0 to 120
	// reaches text not yet shown and needs a reset. A cut at the very end reads the string's
	// terminating NUL, which counts as a boundary.
	if (frontOnly) {
		// Counted before the erase, while the bytes are still there. The drop is in shown
		// characters, whereas fShownLength is in bytes.
		fFrontDropPending += _ShownLength(fText.data(), (size_t)finish);
		fShownLength -= (size_t)finish;
	}
	fText.erase((size_t)start, (size_t)(finish - start));
	// Deleting 10 to 20 moves an insertion point of 25 to 15, and one of 14 to 10.
	if (fInsertionPoint >= finish)
		fInsertionPoint -= finish - start;
	else if (fInsertionPoint > start)
		fInsertionPoint = start;
	if (frontOnly)
		_ScheduleFlush();
	else
		_Changed(false);
}


void
BTextView::ScrollToOffset(int32 offset)
{
	if (offset < 0)
		offset = 0;
	if (offset > TextLength())
		offset = TextLength();
	// Only the latest request is kept; a second call before the flush replaces the first.
	fScrollRequest = offset;
	_ScheduleFlush();
}


void
BTextView::SetTextRect(BRect rect)
{
	fTextRect = rect;
	_MirrorSettings();
}


void
BTextView::MakeEditable(bool editable)
{
	fEditable = editable;
	_MirrorSettings();
}


void
BTextView::SetContextMenuLabels(const char* copyLabel, const char* selectAllLabel)
{
	fCopyLabel = copyLabel != NULL && selectAllLabel != NULL ? copyLabel : "";
	fSelectAllLabel = copyLabel != NULL && selectAllLabel != NULL ? selectAllLabel : "";
}


void
BTextView::MakeSelectable(bool selectable)
{
	fSelectable = selectable;
	_MirrorSettings();
}


void
BTextView::_Changed(bool appendOnly)
{
	// An append beyond what the widget shows can go as an append; anything else changes text
	// the widget already has.
	if (!appendOnly || fText.size() < fShownLength)
		fResetPending = true;
	_ScheduleFlush();
}


void
BTextView::_TakeWidgetText(const std::string& text)
{
	BWindow* window = Window();
	if (window != NULL && !window->Lock())
		return;
	fText = text;
	if (fInsertionPoint > TextLength())
		fInsertionPoint = TextLength();
	// The text came from the widget, so all of it counts as shown and no flush is scheduled.
	fShownLength = fText.size();
	fFrontDropPending = 0;
	if (window != NULL)
		window->Unlock();
}
