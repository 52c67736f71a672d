#pragma once

// BView: a rectangle of a window, with a name, a frame in its parent's coordinates and child
// views. The geometry is the kit's own: Frame() and Bounds() return exactly what the program set
// or what the resizing rules gave, with or without a display. Each view may own a Qt widget that
// mirrors its frame (the widget's pixel rectangle is left, top, Width() + 1, Height() + 1, edges
// rounded to whole pixels), its visibility and its colour; the widget never feeds its own
// geometry back.
//
// When a view is resized, each child is moved and resized by its resizing mode (InterfaceDefs.h):
// every edge of the child keeps its distance to the parent edge (or centre) its rule names. After
// a view's children are laid out, a view whose flags include B_FRAME_EVENTS receives
// FrameResized(newWidth, newHeight) when its size changed and FrameMoved(newPosition) when its
// position changed. The hooks run synchronously, also for views not yet attached to a window.
//
// A view owns its children: deleting a view deletes every view below it. Views are made, changed
// and deleted on the GUI thread (the thread of every window), as their widgets must be; a thread
// that holds the window's lock may read their geometry, and may change a text view's text (see
// TextView.h), nothing else.

#include <Handler.h>
#include <InterfaceDefs.h>
#include <List.h>
#include <Rect.h>
#include <String.h>

class BWindow;
class QWidget;
namespace BPrivate {
class ViewWidgetAccess;
}

class BView : public BHandler {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	virtual ~BView();

	// Hooks.
	virtual void AttachedToWindow();
	virtual void DetachedFromWindow();
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);

	// Makes child the last child (or the one just before before). A child that already has a
	// parent, a null child, the view itself or a before that is not a child are refused quietly.
	void AddChild(BView* child, BView* before = NULL);
	// false when child is not a child of this view; otherwise the child is detached (not deleted).
	bool RemoveChild(BView* child);
	// Removes the view from its parent; false when it has none.
	bool RemoveSelf();
	int32 CountChildren() const;
	// NULL when index is out of range.
	BView* ChildAt(int32 index) const;
	BView* Parent() const { return fParent; }
	// This view or the first view below it (depth first) named name; NULL when there is none.
	BView* FindView(const char* name) const;
	// The window the view is attached to, or NULL.
	BWindow* Window() const { return fWindow; }

	BRect Frame() const { return fFrame; }
	// (0, 0, Width, Height) of the frame.
	BRect Bounds() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y);
	void MoveBy(float dx, float dy);
	// A negative size is kept as given (the view then covers no pixels on screen).
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);

	uint32 ResizingMode() const { return fResizingMode; }
	void SetResizingMode(uint32 mode) { fResizingMode = mode; }
	uint32 Flags() const { return fFlags; }
	void SetFlags(uint32 flags) { fFlags = flags; }

	void SetViewColor(rgb_color color);
	void SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color ViewColor() const { return fViewColor; }

	// Hide() and Show() nest: a view hidden twice needs two Show() calls. IsHidden() is also true
	// for a view whose parent is hidden.
	void Hide();
	void Show();
	bool IsHidden() const;

	// Asks for a repaint of the view's widget; nothing happens without one.
	void Invalidate();

	// The text shown when the pointer rests on the view (and on its children that have none of
	// their own). NULL or "" removes it. Never returns NULL.
	void SetToolTip(const char* text);
	const char* ToolTip() const { return fToolTip.String(); }

	// The frame of a child after its parent grew by dw, dh, by the child's resizing mode: the
	// rule every resize applies to the children.
	static BRect FollowParent(BRect frame, uint32 resizingMode, float dw, float dh);

protected:
	// For subclasses that render with their own widget; widget may be NULL (the view then has
	// no on-screen part, as a menu that only pops up). The view takes the widget over.
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, QWidget* widget);

	QWidget* Widget() const { return fWidget; }

private:
	friend class BWindow;
	friend class BPrivate::ViewWidgetAccess;

	void _Init(BRect frame, uint32 resizingMode, uint32 flags);
	void _SetFrame(BRect frame);
	void _Attach(BWindow* window);
	void _Detach();
	bool _IsHiddenHere() const { return fShowLevel > 0; }

	// The widget mirror, in the Qt backend.
	static QWidget* _MakePlainWidget();
	void _MirrorGeometry();
	void _MirrorParent();
	void _MirrorVisibility();
	void _MirrorViewColor();
	void _MirrorInvalidate();
	void _MirrorToolTip();
	void _DestroyWidget();

	BRect fFrame;
	uint32 fResizingMode;
	uint32 fFlags;
	rgb_color fViewColor;
	int32 fShowLevel;
	BView* fParent;
	BWindow* fWindow;
	BList fChildren;
	BString fToolTip;
	QWidget* fWidget;
};
