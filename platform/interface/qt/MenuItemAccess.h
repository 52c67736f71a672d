#pragma once

// Access of the Qt backend to the action behind a menu item.

#include <MenuItem.h>

namespace BPrivate {

class MenuItemAccess {
public:
	static QAction* Action(const BMenuItem* item) { return item != NULL ? item->_Action() : NULL; }
};

} // namespace BPrivate
