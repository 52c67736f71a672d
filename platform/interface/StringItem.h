#pragma once

// BStringItem: a list entry that shows one line of UTF-8 text.

#include <ListItem.h>
#include <String.h>

class BStringItem : public BListItem {
public:
	BStringItem(const char* text, uint32 outlineLevel = 0, bool expanded = true);
	virtual ~BStringItem();

	// NULL counts as the empty text. A list that shows the item repaints it after
	// BListView::InvalidateItem().
	virtual void SetText(const char* text);
	// Never NULL.
	const char* Text() const { return fText.String(); }

private:
	BString fText;
};
