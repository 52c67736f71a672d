/*
 * Keeps a box's label and border as its own state and calls _MirrorBox() after each change to
 * them.
 */
#include <Box.h>

BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border) :
	BView(frame, name, resizingMode, flags, _MakeWidget()),
	fHasLabel(false),
	fBorder(border)
{
	_MirrorBox();
}


BBox::~BBox()
{
}


void
BBox::AttachedToWindow()
{
	if (Parent() != NULL)
		SetViewColor(Parent()->ViewColor());
}


void
BBox::SetLabel(const char* label)
{
	// The flag keeps an empty label apart from no label, for which Label() returns NULL.
	fHasLabel = (label != NULL);
	fLabel.SetTo(label);
	_MirrorBox();
}


const char*
BBox::Label() const
{
	return fHasLabel ? fLabel.String() : NULL;
}


void
BBox::SetBorder(border_style border)
{
	fBorder = border;
	_MirrorBox();
}
