#pragma once

// BBox: a view that draws a border around its children, with an optional label set into the top
// edge of the border. The border and label are drawn by the box's widget; the children are placed
// by their frames, which the box does not change.

#include <String.h>
#include <View.h>

class BBox : public BView {
public:
	BBox(BRect frame, const char* name = NULL, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
		border_style border = B_FANCY_BORDER);
	virtual ~BBox();

	// The box takes its parent's view colour, so that only the border and label stand out.
	virtual void AttachedToWindow();

	// NULL removes the label.
	void SetLabel(const char* label);
	// NULL when the box has no label.
	const char* Label() const;

	void SetBorder(border_style border);
	border_style Border() const { return fBorder; }

private:
	static QWidget* _MakeWidget();
	void _MirrorBox();

	BString fLabel;
	bool fHasLabel;
	border_style fBorder;
};
