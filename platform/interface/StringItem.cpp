/*
 * Stores a list entry's text; changing it asks for no repaint here.
 */
#include <StringItem.h>

BStringItem::BStringItem(const char* text, uint32 outlineLevel, bool expanded) :
	BListItem(outlineLevel, expanded),
	fText(text)
{
}


BStringItem::~BStringItem()
{
}


void
BStringItem::SetText(const char* text)
{
	fText.SetTo(text);
}
