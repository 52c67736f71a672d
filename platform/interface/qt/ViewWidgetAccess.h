#pragma once

// Access of the Qt backend to the widget behind any view (a view's Widget() is protected, and one
// kit class may need another's, as a scroll view needs its target's).

#include <View.h>

namespace BPrivate {

class ViewWidgetAccess {
public:
	static QWidget* Widget(const BView* view) { return view != NULL ? view->fWidget : NULL; }
};

} // namespace BPrivate
