#pragma once

// BButton: a push button. A click with the primary button, or Space while it has the focus,
// invokes it (BControl::Invoke) when it is enabled. Its widget shows the label as plain text.

#include <Control.h>

class BButton : public BControl {
public:
	BButton(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BButton();

	virtual void SetLabel(const char* label);
	virtual void SetEnabled(bool enabled);

private:
	static QWidget* _MakeWidget();
	void _ConnectWidget();
	void _MirrorButton();
};
