/*
 * Keeps a tree of views, with each view's frame, colour, visibility and window link in its own
 * fields, and calls the _Mirror methods to pass changes on to the widget. AddChild and RemoveChild
 * link and unlink views and, when the parent is in a window, attach or detach the whole branch.
 * Moves and resizes end in _SetFrame, which adjusts the children by their follow rules before it
 * calls the view's own frame hooks. A view has at most one parent, which deletes the children it
 * still holds when it is destroyed.
 */
#include <View.h>

#include <Window.h>

#include <cstring>

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags) :
	BHandler(name),
	fWidget(NULL)
{
	_Init(frame, resizingMode, flags);
	fWidget = _MakePlainWidget();
	_MirrorGeometry();
	_MirrorViewColor();
}


BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, QWidget* widget) :
	BHandler(name),
	fWidget(widget)
{
	// The fields must be set before the geometry is mirrored. Unlike the other constructor, this
	// one does not push the default view colour to the widget it was given.
	_Init(frame, resizingMode, flags);
	_MirrorGeometry();
}


void
BView::_Init(BRect frame, uint32 resizingMode, uint32 flags)
{
	fFrame = frame;
	fResizingMode = resizingMode;
	fFlags = flags;
	fViewColor = make_color(216, 216, 216);
	fShowLevel = 0;
	fParent = NULL;
	fWindow = NULL;
}


BView::~BView()
{
	if (fParent != NULL)
		fParent->RemoveChild(this);
	else if (fWindow != NULL)
		_Detach();

	// Children go first, so that each deletes its own widget before ours takes the rest along.
	while (fChildren.CountItems() > 0) {
		BView* child = static_cast<BView*>(fChildren.RemoveItem(fChildren.CountItems() - 1));
		if (child->fWindow != NULL)
			child->_Detach();
		// The link is cleared because the child is already out of the list; its destructor would
		// otherwise call RemoveChild on this view.
		child->fParent = NULL;
		delete child;
	}
	_DestroyWidget();
}


void
BView::AttachedToWindow()
{
}
void
BView::DetachedFromWindow()
{
}
void
BView::FrameMoved(BPoint)
{
}
void
BView::FrameResized(float, float)
{
}


void
BView::AddChild(BView* child, BView* before)
{
	if (child == NULL || child == this || child->fParent != NULL)
		return;
	if (child->fWindow != NULL)
		return; // the top view of a window
	// Walks up to the root, so that a view cannot be added below itself and close a loop.
	for (const BView* up = this; up != NULL; up = up->fParent) {
		if (up == child)
			return;
	}
	int32 index = fChildren.CountItems();
	if (before != NULL) {
		// A before view that is not a child here makes the call do nothing, rather than append.
		index = fChildren.IndexOf(before);
		if (index < 0)
			return;
	}
	if (!fChildren.AddItem(child, index))
		return;
	// The parent link and widget are in place before _Attach, so AttachedToWindow already finds
	// the view in its tree.
	child->fParent = this;
	child->_MirrorParent();
	if (fWindow != NULL)
		child->_Attach(fWindow);
}


bool
BView::RemoveChild(BView* child)
{
	if (child == NULL || child->fParent != this)
		return false;
	if (child->fWindow != NULL)
		child->_Detach();
	fChildren.RemoveItem(child);
	child->fParent = NULL;
	child->_MirrorParent();
	return true;
}


bool
BView::RemoveSelf()
{
	return fParent != NULL && fParent->RemoveChild(this);
}


int32
BView::CountChildren() const
{
	return fChildren.CountItems();
}


BView*
BView::ChildAt(int32 index) const
{
	return static_cast<BView*>(fChildren.ItemAt(index));
}


BView*
BView::FindView(const char* name) const
{
	if (name == NULL)
		return NULL;
	// The view itself is tested first, then each child's branch in order, so the first match in
	// depth-first order wins.
	if (Name() != NULL && strcmp(Name(), name) == 0)
		return const_cast<BView*>(this);
	for (int32 i = 0; i < fChildren.CountItems(); i++) {
		if (BView* found = ChildAt(i)->FindView(name))
			return found;
	}
	return NULL;
}


BRect
BView::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}


void
BView::MoveTo(BPoint where)
{
	MoveTo(where.x, where.y);
}


void
BView::MoveTo(float x, float y)
{
	_SetFrame(fFrame.OffsetToCopy(x, y));
}


void
BView::MoveBy(float dx, float dy)
{
	_SetFrame(fFrame.OffsetByCopy(dx, dy));
}


void
BView::ResizeTo(float width, float height)
{
	_SetFrame(BRect(fFrame.left, fFrame.top, fFrame.left + width, fFrame.top + height));
}


void
BView::ResizeBy(float dx, float dy)
{
	ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}


// The change of one edge of a child for a parent that grew by delta, by the edge's rule. far is
// the rule of the parent's far edge (right or bottom); rules of the other direction count as the
// near edge, which does not move.
static float
EdgeShift(uint32 rule, uint32 far, float delta)
{
	if (rule == far)
		return delta;
	if (rule == B_FOLLOW_RULE_CENTER)
		return delta / 2;
	return 0;
}


BRect
BView::FollowParent(BRect frame, uint32 mode, float dw, float dh)
{
	// The mode holds four bits per edge: top, left, bottom, right from high to low. If the parent
	// grows 20 wider, a child from 10 to 50 becomes 10 to 70 when only its right edge follows the
	// right, 30 to 70 when both edges do, and 20 to 60 when both are centred.
	frame.top += EdgeShift((mode >> 12) & 0xf, B_FOLLOW_RULE_BOTTOM, dh);
	frame.left += EdgeShift((mode >> 8) & 0xf, B_FOLLOW_RULE_RIGHT, dw);
	frame.bottom += EdgeShift((mode >> 4) & 0xf, B_FOLLOW_RULE_BOTTOM, dh);
	frame.right += EdgeShift(mode & 0xf, B_FOLLOW_RULE_RIGHT, dw);
	return frame;
}


void
BView::_SetFrame(BRect frame)
{
	BRect old = fFrame;
	if (frame == old)
		return;
	// Stored before the children and hooks run, so they see the new frame.
	fFrame = frame;
	float dw = frame.Width() - old.Width();
	float dh = frame.Height() - old.Height();
	if (dw != 0 || dh != 0) {
		// A hook of one child may add or remove others; walk by index and re-check the count.
		for (int32 i = 0; i < fChildren.CountItems(); i++) {
			BView* child = ChildAt(i);
			child->_SetFrame(FollowParent(child->fFrame, child->fResizingMode, dw, dh));
		}
	}
	_MirrorGeometry();
	if ((fFlags & B_FRAME_EVENTS) == 0)
		return;
	if (frame.left != old.left || frame.top != old.top)
		FrameMoved(frame.LeftTop());
	if (dw != 0 || dh != 0)
		FrameResized(frame.Width(), frame.Height());
}


void
BView::SetViewColor(rgb_color color)
{
	fViewColor = color;
	_MirrorViewColor();
}


void
BView::SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	SetViewColor(make_color(red, green, blue, alpha));
}


void
BView::Hide()
{
	// Calls are counted: after two Hide calls the level goes 2, 1, 0 with two Show calls, and
	// visibility is mirrored only at the first Hide and the last Show.
	fShowLevel++;
	if (fShowLevel == 1)
		_MirrorVisibility();
}


void
BView::Show()
{
	fShowLevel--;
	if (fShowLevel == 0)
		_MirrorVisibility();
}


bool
BView::IsHidden() const
{
	// A hidden ancestor or window hides the view, whatever its own level is.
	for (const BView* view = this; view != NULL; view = view->fParent) {
		if (view->_IsHiddenHere())
			return true;
	}
	return fWindow != NULL && fWindow->IsHidden();
}


void
BView::Invalidate()
{
	_MirrorInvalidate();
}


void
BView::SetToolTip(const char* text)
{
	fToolTip = text != NULL ? text : "";
	_MirrorToolTip();
}


void
BView::_Attach(BWindow* window)
{
	fWindow = window;
	// The looper's handlers change only under its lock (recursive, so a caller that holds it
	// already is fine).
	if (window->Lock()) {
		window->AddHandler(this);
		window->Unlock();
	}
	// The hook runs after the window is set and before the children are attached, so parents hear
	// of the window before their children.
	AttachedToWindow();
	for (int32 i = 0; i < fChildren.CountItems(); i++)
		ChildAt(i)->_Attach(window);
}


void
BView::_Detach()
{
	// The reverse of _Attach: children are detached first, and fWindow stays set until the hook
	// has run, so DetachedFromWindow can still reach the window.
	for (int32 i = 0; i < fChildren.CountItems(); i++)
		ChildAt(i)->_Detach();
	DetachedFromWindow();
	if (fWindow != NULL && fWindow->Lock()) {
		fWindow->RemoveHandler(this);
		fWindow->Unlock();
	}
	fWindow = NULL;
}
