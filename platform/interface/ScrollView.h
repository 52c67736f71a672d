#pragma once

// BScrollView: a view that frames a target view with a border and scroll bars. The scroll view
// takes the target's place: its left-top corner is the target's, and it is larger than the
// target by the border (2 pixels for B_FANCY_BORDER, 1 for B_PLAIN_BORDER, none for B_NO_BORDER)
// on every side, plus B_V_SCROLL_BAR_WIDTH for a vertical bar and B_H_SCROLL_BAR_HEIGHT for a
// horizontal one. So a list made at (10, 20, 100, 100) gives a fancy scroll view with both bars
// at (10, 20, 118, 118). The target becomes the scroll view's child at (border, border) and keeps
// its size.
//
// The scroll bars belong to the scroll view's own drawing, not to its children; they follow the
// scroll view's size and move the target's contents when the target is a list or a text view.

#include <View.h>

class BScrollView : public BView {
public:
	// A NULL target gives a scroll view of the border and bars alone, at (0, 0).
	BScrollView(const char* name, BView* target, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = 0, bool horizontal = false, bool vertical = false,
		border_style border = B_FANCY_BORDER);
	virtual ~BScrollView();

	virtual void FrameResized(float newWidth, float newHeight);

	BView* Target() const { return fTarget; }
	border_style Border() const { return fBorder; }
	bool HasHorizontalScrollBar() const { return fHorizontal; }
	bool HasVerticalScrollBar() const { return fVertical; }

	// The border's width for a style: 2, 1 or 0.
	static float BorderSize(border_style border);

	// A highlighted border is drawn in the desktop's highlight colour, in the same width, to
	// show that the target has the keyboard focus; the scroll view highlights it by itself
	// while its target has the focus. A view without a border shows nothing.
	void SetBorderHighlighted(bool highlighted);
	bool IsBorderHighlighted() const;

private:
	static BRect _FrameAround(const BView* target, bool horizontal, bool vertical,
		border_style border);
	static QWidget* _MakeWidget(bool horizontal, bool vertical, border_style border);
	void _ConnectTarget();

	BView* fTarget;
	bool fHorizontal;
	bool fVertical;
	border_style fBorder;
};
