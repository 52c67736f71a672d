#pragma once

// BMenuItem: one entry of a BMenu, shown by a Qt action. Choosing the item on screen, or pressing
// its shortcut (Ctrl and the shortcut character; the command key of the classic keyboard is Ctrl
// here) while its window is active, sends a copy of its message with "when" (int64), "source"
// (pointer to the item) and "index" (int32, its position in its menu) to its target, which is the
// window of the menu bar it hangs in unless another target was set. A disabled item sends
// nothing. An item that holds a submenu opens it instead and sends nothing.
//
// The item owns its message and its submenu.

#include <Invoker.h>
#include <String.h>

class BMenu;
class QAction;
namespace BPrivate {
class MenuItemAccess;
}

class BMenuItem : public BInvoker {
public:
	// The item takes message over (NULL: an item that sends nothing). Extra modifiers
	// B_SHIFT_KEY, B_OPTION_KEY (Alt) and B_CONTROL_KEY (the Meta key, as Ctrl stands for the
	// command key) are added to Ctrl; B_COMMAND_KEY is implied.
	BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
	// An item that opens submenu, labelled with the submenu's name; the item takes it over.
	BMenuItem(BMenu* submenu, BMessage* message = NULL);
	virtual ~BMenuItem();

	// NULL counts as the empty label. Never returns NULL.
	virtual void SetLabel(const char* label);
	const char* Label() const { return fLabel.String(); }

	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const { return fEnabled; }
	// A marked item shows a check mark. Choosing it does not change the mark.
	virtual void SetMarked(bool marked);
	bool IsMarked() const { return fMarked; }

	// 0 removes the shortcut.
	virtual void SetShortcut(char shortcut, uint32 modifiers);
	char Shortcut(uint32* modifiers = NULL) const;

	BMenu* Submenu() const { return fSubmenu; }
	// The menu the item is in, or NULL.
	BMenu* Menu() const { return fMenu; }

	// Sends message (or the item's message) as described above; B_BAD_VALUE when there is no
	// message, B_BAD_VALUE too when there is neither a target nor a window to send to.
	virtual status_t Invoke(BMessage* message = NULL);

protected:
	// For BSeparatorItem.
	struct separator_tag {};
	explicit BMenuItem(separator_tag);

private:
	friend class BMenu;
	friend class BPrivate::MenuItemAccess;

	void _MakeAction(bool separator);
	void _MirrorAction();
	void _DestroyAction();
	// The action that stands for the item in its menu's widget.
	QAction* _Action() const;
	void _Triggered();

	BString fLabel;
	char fShortcut;
	uint32 fModifiers;
	bool fEnabled;
	bool fMarked;
	BMenu* fSubmenu;
	BMenu* fMenu;
	QAction* fAction;
};
