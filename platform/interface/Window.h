#pragma once

// BWindow: a looper whose messages are delivered on the GUI thread (it is bound to the
// application's thread), and the on-screen window that shows its view tree. The window's frame
// is in screen coordinates, its Bounds() (0, 0, width, height) are those of its content area,
// and its top view always covers the bounds. The window's own frame is the truth; the Qt window
// mirrors it, and a resize or move the user makes comes back into it: the top view is resized
// (its children follow their resizing modes, their hooks run) and then the window's
// FrameResized() or FrameMoved() hook runs, all on the GUI thread with the window locked.
//
// The window is created hidden. Closing it on screen posts B_QUIT_REQUESTED to it; the default
// DispatchMessage answers that message with QuitRequested() and, when it agrees, Quit(), which
// hides the window, ends its looper and deletes it. Without a display the window is never
// realised on screen and everything else works the same.

#include <Looper.h>
#include <Rect.h>
#include <String.h>

class BView;
class QWidget;
namespace BPrivate {
class WindowWidget;
class InterfaceTesting;
}

enum window_type {
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_MODAL_WINDOW = 3,
	B_DOCUMENT_WINDOW = 11,
	B_BORDERED_WINDOW = 20,
	B_FLOATING_WINDOW = 21
};

// Window flags.
enum {
	B_NOT_MOVABLE = 0x00000001,
	B_NOT_RESIZABLE = 0x00000002,
	B_NOT_H_RESIZABLE = 0x00000004,
	B_NOT_V_RESIZABLE = 0x00000008,
	B_NOT_CLOSABLE = 0x00000020,
	B_NOT_ZOOMABLE = 0x00000040,
	B_NOT_MINIMIZABLE = 0x00004000,
	B_ASYNCHRONOUS_CONTROLS = 0x00080000
};

#define B_CURRENT_WORKSPACE 0
#define B_ALL_WORKSPACES 0xffffffff

class BWindow : public BLooper {
public:
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	virtual ~BWindow();

	// B_QUIT_REQUESTED: QuitRequested(), then Quit() when it agrees. Everything else goes to
	// the looper's dispatch (the target handler's MessageReceived).
	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	// Agrees by default.
	virtual bool QuitRequested();
	// Hides the window and ends it: the looper stops and the window is deleted, on the GUI
	// thread: at once outside a dispatch, after the current dispatch from inside one, and when
	// the loop comes round when called on another thread. Call it with the window locked; the
	// caller must not touch the window afterwards.
	virtual void Quit();

	// Hooks, after the window's size or position changed (the views are laid out already).
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void FrameMoved(BPoint newPosition);

	// Show() and Hide() nest as for views; a new window is hidden once.
	virtual void Show();
	virtual void Hide();
	bool IsHidden() const { return fShowLevel > 0; }

	// The top view's children.
	void AddChild(BView* child, BView* before = NULL);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;

	BRect Frame() const { return fFrame; }
	BRect Bounds() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y);
	void MoveBy(float dx, float dy);
	// The size is held to the size limits.
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);

	// Limits of Bounds().Width() and Height(); a size outside them is brought inside at once,
	// and the user cannot resize the window beyond them.
	void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
	void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const;

	// NULL counts as the empty title.
	void SetTitle(const char* title);
	const char* Title() const { return fTitle.String(); }
	window_type Type() const { return fType; }
	uint32 Flags() const { return fFlags; }
	uint32 Workspaces() const { return fWorkspaces; }
	void SetWorkspaces(uint32 workspaces) { fWorkspaces = workspaces; }

	// A key that sends a copy of message to target (NULL: the window) while the window has the
	// keyboard focus. modifiers are exactly the keys to hold with it (0: the key alone;
	// B_COMMAND_KEY is Ctrl); key is a printable character or a key code such as B_ESCAPE or
	// B_F10_KEY. The window takes message over; a shortcut on the same key and modifiers is
	// replaced. target must be a handler of this window. A NULL message, or a key the kit
	// cannot name, adds nothing.
	void AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target = NULL);
	// Nothing happens when there is no such shortcut.
	void RemoveShortcut(uint32 key, uint32 modifiers);
	bool HasShortcut(uint32 key, uint32 modifiers) const;

	// true when the window has the keyboard focus on screen.
	bool IsActive() const;
	void Activate(bool active = true);

private:
	friend class BPrivate::WindowWidget;
	friend class BPrivate::InterfaceTesting;

	void _SetFrame(BRect frame, bool fromScreen);
	BRect _Limited(BRect frame) const;
	// The Qt side.
	void _MakeWidget();
	void _MirrorGeometry();
	void _MirrorLimits();
	void _MirrorTitle();
	void _MirrorVisibility();
	void _DestroyWidget();
	// From the Qt window: the user resized or moved the content area, or asked to close.
	void _ScreenGeometryChanged(BRect frame);
	void _CloseRequested();

	BRect fFrame;
	BString fTitle;
	window_type fType;
	uint32 fFlags;
	uint32 fWorkspaces;
	int32 fShowLevel;
	float fMinWidth;
	float fMaxWidth;
	float fMinHeight;
	float fMaxHeight;
	BView* fTopView;
	BPrivate::WindowWidget* fWidget;
};
