/*
 * Sets up a list entry's state; a new item starts enabled.
 */
#include <ListItem.h>

BListItem::BListItem(uint32 outlineLevel, bool expanded) :
	fOutlineLevel(outlineLevel),
	fExpanded(expanded),
	fEnabled(true)
{
}


BListItem::~BListItem()
{
}
