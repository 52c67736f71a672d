#pragma once

// BSeparatorItem: a line between groups of items in a menu. It is never enabled and sends nothing.

#include <MenuItem.h>

class BSeparatorItem : public BMenuItem {
public:
	BSeparatorItem();
	virtual ~BSeparatorItem();

	// A separator stays disabled.
	virtual void SetEnabled(bool enabled);
};
