/*
 * Keeps a menu item's label, shortcut, enabled state and mark in its own fields and turns a choice
 * into a message. Each setter stores its value first and then calls _MirrorAction, so the action
 * follows the fields. A choice arrives at _Triggered, which hands it to Invoke; that adds the
 * details to a copy of the message and sends it to the target or, without one, to the owning
 * window.
 */
#include <MenuItem.h>

#include <Menu.h>
#include <Message.h>
#include <OS.h>
#include <Window.h>

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers) :
	BInvoker(message, NULL),
	fLabel(label),
	fShortcut(shortcut),
	fModifiers(shortcut != 0 ? modifiers : 0),
	fEnabled(true),
	fMarked(false),
	fSubmenu(NULL),
	fMenu(NULL),
	fAction(NULL)
{
	_MakeAction(false);
	_MirrorAction();
}


BMenuItem::BMenuItem(BMenu* submenu, BMessage* message) :
	BInvoker(message, NULL),
	fLabel(submenu != NULL ? submenu->Name() : NULL),
	fShortcut(0),
	fModifiers(0),
	fEnabled(true),
	fMarked(false),
	fSubmenu(submenu),
	fMenu(NULL),
	fAction(NULL)
{
	// With a submenu no action is made here and fAction stays NULL; the submenu points back at
	// this item instead.
	if (fSubmenu != NULL)
		fSubmenu->fSuperitem = this;
	else
		_MakeAction(false);
	_MirrorAction();
}


BMenuItem::BMenuItem(separator_tag) :
	BInvoker(),
	fShortcut(0),
	fModifiers(0),
	fEnabled(false),
	fMarked(false),
	fSubmenu(NULL),
	fMenu(NULL),
	fAction(NULL)
{
	_MakeAction(true);
}


BMenuItem::~BMenuItem()
{
	if (fMenu != NULL)
		fMenu->RemoveItem(this);
	if (fSubmenu != NULL) {
		// The back link is cleared first, so the submenu is not destroyed while it still points at
		// this item.
		fSubmenu->fSuperitem = NULL;
		delete fSubmenu;
	}
	_DestroyAction();
}


void
BMenuItem::SetLabel(const char* label)
{
	fLabel.SetTo(label);
	_MirrorAction();
}


void
BMenuItem::SetEnabled(bool enabled)
{
	fEnabled = enabled;
	_MirrorAction();
}


void
BMenuItem::SetMarked(bool marked)
{
	fMarked = marked;
	_MirrorAction();
}


void
BMenuItem::SetShortcut(char shortcut, uint32 modifiers)
{
	fShortcut = shortcut;
	fModifiers = shortcut != 0 ? modifiers : 0;
	_MirrorAction();
}


char
BMenuItem::Shortcut(uint32* modifiers) const
{
	if (modifiers != NULL)
		*modifiers = fModifiers;
	return fShortcut;
}


status_t
BMenuItem::Invoke(BMessage* message)
{
	BMessage* model = message != NULL ? message : Message();
	if (model == NULL)
		return B_BAD_VALUE;
	// The details go into a copy, so the item's own message stays unchanged for the next choice.
	BMessage copy(*model);
	copy.AddInt64("when", system_time());
	copy.AddPointer("source", this);
	copy.AddInt32("index", fMenu != NULL ? fMenu->IndexOf(this) : -1);
	if (Target() != NULL)
		return BInvoker::Invoke(&copy);
	BWindow* window = fMenu != NULL ? fMenu->_OwningWindow() : NULL;
	if (window == NULL)
		return B_BAD_VALUE;
	return window->PostMessage(&copy);
}


void
BMenuItem::_Triggered()
{
	if (fEnabled && fSubmenu == NULL)
		Invoke();
}
