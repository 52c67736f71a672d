/*
 * Builds a separator item and ignores requests to enable it.
 */
#include <SeparatorItem.h>

BSeparatorItem::BSeparatorItem() : BMenuItem(separator_tag())
{
}


BSeparatorItem::~BSeparatorItem()
{
}


void
BSeparatorItem::SetEnabled(bool)
{
}
