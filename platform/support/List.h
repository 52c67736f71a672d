#pragma once

// BList: an ordered array of untyped pointers. It grows and shrinks in steps of its block size,
// so appending one item is amortised constant time. The list never owns what its items point to.

#include <SupportDefs.h>

class BList {
public:
	BList(int32 blockSize = 20);
	BList(const BList& other);
	~BList();

	BList& operator=(const BList& other);

	// false only when memory for the item could not be had; index beyond CountItems() is false.
	bool AddItem(void* item);
	bool AddItem(void* item, int32 index);
	bool AddList(const BList* list);

	// The removed item, or NULL when index is out of range.
	void* RemoveItem(int32 index);
	bool RemoveItem(void* item);
	bool RemoveItems(int32 index, int32 count);
	void MakeEmpty();

	// NULL when index is out of range.
	void* ItemAt(int32 index) const;
	void* FirstItem() const;
	void* LastItem() const;
	void* Items() const { return fItems; }

	bool HasItem(void* item) const;
	int32 IndexOf(void* item) const;
	int32 CountItems() const { return fCount; }
	bool IsEmpty() const { return fCount == 0; }
	int32 BlockSize() const { return fBlockSize; }

private:
	bool _Resize(int32 count);

	void** fItems;
	int32 fCount;
	int32 fCapacity;
	int32 fBlockSize;
};
