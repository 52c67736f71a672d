// BList keeps its items in one realloc'ed array. The capacity is always a whole number of
// blocks; it grows by at least half of itself, so appending is amortised constant time, and it
// shrinks once no more than a quarter is in use, so a list that was large and is now small gives
// its memory back. A failed allocation leaves the list as it was.

#include <List.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32 kDefaultBlockSize = 20;

} // namespace


BList::BList(int32 blockSize) :
	fItems(nullptr),
	fCount(0),
	fCapacity(0),
	fBlockSize(blockSize > 0 ? blockSize : kDefaultBlockSize)
{
}


BList::BList(const BList& other) : BList(other.fBlockSize)
{
	AddList(&other);
}


BList::~BList()
{
	free(fItems);
}


BList&
BList::operator=(const BList& other)
{
	if (this == &other)
		return *this;
	BList copy(other);
	if (copy.fCount != other.fCount)
		return *this; // out of memory: keep what we had
	free(fItems);
	fItems = copy.fItems;
	fCount = copy.fCount;
	fCapacity = copy.fCapacity;
	fBlockSize = copy.fBlockSize;
	copy.fItems = nullptr;
	copy.fCount = 0;
	copy.fCapacity = 0;
	return *this;
}


bool
BList::AddItem(void* item)
{
	return AddItem(item, fCount);
}


bool
BList::AddItem(void* item, int32 index)
{
	if (index < 0 || index > fCount || fCount == INT32_MAX)
		return false;
	if (!_Resize(fCount + 1))
		return false;
	memmove(fItems + index + 1, fItems + index, sizeof(void*) * size_t(fCount - index));
	fItems[index] = item;
	fCount++;
	return true;
}


bool
BList::AddList(const BList* list)
{
	if (list == nullptr)
		return false;
	int32 count = list->fCount;
	if (count == 0)
		return true;
	if (count > INT32_MAX - fCount || !_Resize(fCount + count))
		return false;
	// list may be this list: its items are read after the resize, from the new array.
	memcpy(fItems + fCount, list->fItems, sizeof(void*) * size_t(count));
	fCount += count;
	return true;
}


void*
BList::RemoveItem(int32 index)
{
	if (index < 0 || index >= fCount)
		return nullptr;
	void* item = fItems[index];
	RemoveItems(index, 1);
	return item;
}


bool
BList::RemoveItem(void* item)
{
	int32 index = IndexOf(item);
	if (index < 0)
		return false;
	RemoveItems(index, 1);
	return true;
}


bool
BList::RemoveItems(int32 index, int32 count)
{
	if (index < 0 || index >= fCount || count < 0)
		return false;
	if (count > fCount - index)
		count = fCount - index;
	memmove(fItems + index, fItems + index + count, sizeof(void*) * size_t(fCount - index - count));
	fCount -= count;
	// Shrinking is only an offer; a failure to shrink changes nothing.
	_Resize(fCount);
	return true;
}


void
BList::MakeEmpty()
{
	fCount = 0;
	_Resize(0);
}


void*
BList::ItemAt(int32 index) const
{
	if (index < 0 || index >= fCount)
		return nullptr;
	return fItems[index];
}


void*
BList::FirstItem() const
{
	return ItemAt(0);
}


void*
BList::LastItem() const
{
	return ItemAt(fCount - 1);
}


bool
BList::HasItem(void* item) const
{
	return IndexOf(item) >= 0;
}


int32
BList::IndexOf(void* item) const
{
	for (int32 i = 0; i < fCount; i++) {
		if (fItems[i] == item)
			return i;
	}
	return -1;
}


// Makes room for count items: grows when needed, shrinks when much is unused.
bool
BList::_Resize(int32 count)
{
	int64 capacity = fCapacity;
	if (count > fCapacity) {
		capacity = max_c<int64>(count, int64(fCapacity) + fCapacity / 2);
	} else if (fCapacity > fBlockSize && count <= fCapacity / 4) {
		capacity = int64(count) * 2;
	} else {
		return true;
	}
	// Round up to whole blocks.
	capacity = (capacity + fBlockSize - 1) / fBlockSize * fBlockSize;
	if (capacity > INT32_MAX)
		capacity = INT32_MAX;
	if (capacity == fCapacity)
		return true;
	if (capacity == 0) {
		free(fItems);
		fItems = nullptr;
		fCapacity = 0;
		return true;
	}
	void** items = static_cast<void**>(realloc(fItems, sizeof(void*) * size_t(capacity)));
	if (items == nullptr)
		return count <= fCapacity;
	fItems = items;
	fCapacity = static_cast<int32>(capacity);
	return true;
}
