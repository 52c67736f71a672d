#pragma once

// BTextView: a view of UTF-8 text. The text is kept in the view's own buffer, so Text() and
// TextLength() are exact and cheap, and offsets count bytes. The widget (a plain-text editor)
// mirrors the buffer lazily: changes are gathered and pushed at most once a frame, an
// append as an append (amortised constant time per byte, whatever the length of the text), any
// other change as a new text. A multi-byte character split across two inserts shows once it is
// whole. Control characters other than the line feed and the tab (the carriage return among
// them, so that CR LF line ends show as one line break) are kept in the buffer and left out of
// what is shown.
//
// Removing text from the front (Delete from 0, the way a bounded log drops its oldest lines)
// goes to the widget as a removal from its front, not as a new text, so a view that is trimmed
// as it grows stays linear.
//
// Scrolling moves the widget's scroll bar only, and appending leaves the widget's cursor where
// it was, so a selection the user makes on screen stays while text is appended and scrolled.
//
// The forms of Insert without an offset insert at the insertion point, which starts at 0 and
// moves with text inserted at or before it; a selection made on screen does not move it. So a
// view that is only ever appended to keeps appending.
//
// Text runs (fonts and colours of stretches of text) are accepted and not used.
//
// Threads: like every view, a text view is used on its window's thread or by a thread that holds
// the window's lock. The widget is updated on the GUI thread, under the window's lock.

#include <InterfaceDefs.h>
#include <View.h>

#include <string>

struct text_run {
	int32 offset;
	rgb_color color;
};

struct text_run_array {
	int32 count;
	text_run runs[1];
};

namespace BPrivate {
class TextViewWidget;
class InterfaceTesting;
}

class BTextView : public BView {
public:
	// textRect is in the view's own coordinates.
	BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BTextView();

	// NULL counts as the empty text. The insertion point goes to the start.
	void SetText(const char* text, const text_run_array* runs = NULL);
	void SetText(const char* text, int32 length, const text_run_array* runs = NULL);

	// A NULL text, or a negative length, inserts nothing; a length reaching past a NUL byte
	// stops at it. An offset outside the text is clamped to it.
	void Insert(const char* text, const text_run_array* runs = NULL);
	void Insert(const char* text, int32 length, const text_run_array* runs = NULL);
	void Insert(int32 offset, const char* text, int32 length, const text_run_array* runs = NULL);
	// Removes the bytes from start up to (not including) finish, clamped to the text.
	void Delete(int32 start, int32 finish);

	// Never NULL.
	const char* Text() const { return fText.c_str(); }
	int32 TextLength() const { return (int32)fText.size(); }

	// Scrolls so that the text at offset (clamped to the text) is in view.
	void ScrollToOffset(int32 offset);

	void SetTextRect(BRect rect);
	BRect TextRect() const { return fTextRect; }

	void MakeEditable(bool editable = true);
	bool IsEditable() const { return fEditable; }
	void MakeSelectable(bool selectable = true);
	bool IsSelectable() const { return fSelectable; }

	// The labels of the view's context menu, in the program's language: with them a
	// read-only view's menu holds exactly "copy" (enabled while text is selected) and "select
	// all". NULL for either, or never called, leaves the toolkit's own menu and labels.
	void SetContextMenuLabels(const char* copyLabel, const char* selectAllLabel);

private:
	friend class BPrivate::TextViewWidget;
	friend class BPrivate::InterfaceTesting;

	static QWidget* _MakeWidget();
	void _Changed(bool appendOnly);
	void _ScheduleFlush();
	// Pushes the gathered changes to the widget; run by the widget's flush timer.
	void _Flush();
	void _FlushLocked(BPrivate::TextViewWidget* widget);
	void _MirrorSettings();
	// The user typed into an editable view: the widget's text becomes the buffer.
	void _TakeWidgetText(const std::string& text);
	// The number of characters the widget shows for these bytes (see Shown in the backend).
	static size_t _ShownLength(const char* bytes, size_t length);

	std::string fText;
	int32 fInsertionPoint;
	BRect fTextRect;
	bool fEditable;
	bool fSelectable;
	std::string fCopyLabel;
	std::string fSelectAllLabel;

	// The mirror: how many bytes of fText the widget shows, whether it needs the whole text
	// again, how many of its characters are to go from its front, and the offset to scroll to
	// at the next flush (-1 for none).
	size_t fShownLength;
	bool fResetPending;
	size_t fFrontDropPending;
	int32 fScrollRequest;
};
