#pragma once

// BListItem: one entry of a BListView. The item keeps its outline level, whether it is expanded
// and whether it is enabled; the list view shows what the item's class gives it to show (for
// BStringItem, its text). An item belongs to at most one list at a time.

#include <SupportDefs.h>

class BListItem {
public:
	BListItem(uint32 outlineLevel = 0, bool expanded = true);
	virtual ~BListItem();

	uint32 OutlineLevel() const { return fOutlineLevel; }
	bool IsExpanded() const { return fExpanded; }
	void SetExpanded(bool expanded) { fExpanded = expanded; }
	bool IsEnabled() const { return fEnabled; }
	void SetEnabled(bool enabled) { fEnabled = enabled; }

private:
	uint32 fOutlineLevel;
	bool fExpanded;
	bool fEnabled;
};
