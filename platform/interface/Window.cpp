/*
 * Keeps a window's frame, size limits and show count, and passes each change on to the views, the
 * on-screen mirror and the hooks. Moves and resizes from the program and from the screen meet in
 * _SetFrame, which limits the size, stores the frame and lays out the top view before any window
 * hook runs. Child methods forward to that top view, so it must exist before they are used.
 */
#include <Window.h>

#include <AppDefs.h>
#include <Message.h>
#include <View.h>

#include <algorithm>

// The Qt widget, the constructor and the destructor are in qt/WindowQt.cpp, beside the event
// loop factory that makes every program using windows run Qt.

void
BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	// The message ends here even when QuitRequested() refuses, so a handler's MessageReceived does
	// not see it.
	if (message != NULL && message->what == B_QUIT_REQUESTED) {
		if (QuitRequested())
			Quit();
		return;
	}
	BLooper::DispatchMessage(message, handler);
}


bool
BWindow::QuitRequested()
{
	return true;
}


void
BWindow::FrameResized(float, float)
{
}
void
BWindow::FrameMoved(BPoint)
{
}


void
BWindow::Show()
{
	fShowLevel--;
	// Only the step from 1 to 0 shows the window. A second Show() leaves -1, and it then takes two
	// Hide() calls to hide it.
	if (fShowLevel == 0)
		_MirrorVisibility();
}


void
BWindow::Hide()
{
	fShowLevel++;
	if (fShowLevel == 1)
		_MirrorVisibility();
}


void
BWindow::AddChild(BView* child, BView* before)
{
	fTopView->AddChild(child, before);
}


bool
BWindow::RemoveChild(BView* child)
{
	return fTopView->RemoveChild(child);
}


int32
BWindow::CountChildren() const
{
	return fTopView->CountChildren();
}


BView*
BWindow::ChildAt(int32 index) const
{
	return fTopView->ChildAt(index);
}


BView*
BWindow::FindView(const char* name) const
{
	return fTopView->FindView(name);
}


BRect
BWindow::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}


void
BWindow::MoveTo(BPoint where)
{
	MoveTo(where.x, where.y);
}


void
BWindow::MoveTo(float x, float y)
{
	_SetFrame(fFrame.OffsetToCopy(x, y), false);
}


void
BWindow::MoveBy(float dx, float dy)
{
	_SetFrame(fFrame.OffsetByCopy(dx, dy), false);
}


void
BWindow::ResizeTo(float width, float height)
{
	_SetFrame(BRect(fFrame.left, fFrame.top, fFrame.left + width, fFrame.top + height), false);
}


void
BWindow::ResizeBy(float dx, float dy)
{
	ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}


void
BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
	fMinWidth = std::max(0.0f, minWidth);
	// std::clamp in _Limited needs minimum <= maximum, so limits of 200 and 100 become 200 and
	// 200.
	fMaxWidth = std::max(fMinWidth, maxWidth);
	fMinHeight = std::max(0.0f, minHeight);
	fMaxHeight = std::max(fMinHeight, maxHeight);
	_MirrorLimits();
	// Setting the same frame again pulls a size now outside the limits back inside.
	_SetFrame(fFrame, false);
}


void
BWindow::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const
{
	if (minWidth != NULL)
		*minWidth = fMinWidth;
	if (maxWidth != NULL)
		*maxWidth = fMaxWidth;
	if (minHeight != NULL)
		*minHeight = fMinHeight;
	if (maxHeight != NULL)
		*maxHeight = fMaxHeight;
}


void
BWindow::SetTitle(const char* title)
{
	fTitle.SetTo(title);
	_MirrorTitle();
}


BRect
BWindow::_Limited(BRect frame) const
{
	// Left and top stay put: left 10, right 60 with a minimum width of 80 gives right 90.
	float width = std::clamp(frame.Width(), fMinWidth, fMaxWidth);
	float height = std::clamp(frame.Height(), fMinHeight, fMaxHeight);
	return BRect(frame.left, frame.top, frame.left + width, frame.top + height);
}


void
BWindow::_SetFrame(BRect frame, bool fromScreen)
{
	BRect requested = frame;
	frame = _Limited(frame);
	BRect old = fFrame;
	if (frame != old) {
		fFrame = frame;
		// The top view covers the content area; its children follow their modes.
		fTopView->_SetFrame(BRect(0, 0, frame.Width(), frame.Height()));
	}
	// A size from the screen that the limits changed goes back to the screen.
	if (!fromScreen || frame != requested)
		_MirrorGeometry();
	// Compares the local copies, so a hook that changes fFrame does not alter what this call
	// reports.
	if (frame.left != old.left || frame.top != old.top)
		FrameMoved(frame.LeftTop());
	if (frame.Width() != old.Width() || frame.Height() != old.Height())
		FrameResized(frame.Width(), frame.Height());
}


void
BWindow::_ScreenGeometryChanged(BRect frame)
{
	if (!Lock())
		return;
	_SetFrame(frame, true);
	Unlock();
}


void
BWindow::_CloseRequested()
{
	// Posted rather than handled here, so the decision is made in DispatchMessage.
	if ((fFlags & B_NOT_CLOSABLE) == 0)
		PostMessage(B_QUIT_REQUESTED);
}
