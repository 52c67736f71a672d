// BList: positions after inserting and removing, growth in blocks, bad indexes.

#include <List.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Turns a small number into a pointer that serves only as a mark. It is never dereferenced, and
// P(0) is a null pointer.
void*
P(intptr_t value)
{
	return reinterpret_cast<void*>(value);
}

// Walks by count and does not stop at a null item, because null is a valid item: RemoveItems and
// BlockSizes both store P(0).
std::vector<intptr_t>
Contents(const BList& list)
{
	std::vector<intptr_t> values;
	for (int32 i = 0; i < list.CountItems(); i++)
		values.push_back(reinterpret_cast<intptr_t>(list.ItemAt(i)));
	return values;
}

TEST(BList, AddAndRemoveAtIndexes)
{
	BList list;
	EXPECT_TRUE(list.IsEmpty());
	EXPECT_EQ(list.FirstItem(), nullptr);
	EXPECT_EQ(list.LastItem(), nullptr);

	EXPECT_TRUE(list.AddItem(P(2)));
	EXPECT_TRUE(list.AddItem(P(4)));
	// The list goes from 2, 4 to 1, 2, 4 and then, with 3 put in at index 2, to 1, 2, 3, 4.
	EXPECT_TRUE(list.AddItem(P(1), 0));
	EXPECT_TRUE(list.AddItem(P(3), 2));
	EXPECT_TRUE(list.AddItem(P(5), 4)); // at the end
	// With five items, index 5 would still append; 6 would leave a hole and is refused.
	EXPECT_FALSE(list.AddItem(P(9), 6));
	EXPECT_FALSE(list.AddItem(P(9), -1));
	EXPECT_EQ(Contents(list), (std::vector<intptr_t>{1, 2, 3, 4, 5}));
	EXPECT_EQ(list.FirstItem(), P(1));
	EXPECT_EQ(list.LastItem(), P(5));
	EXPECT_EQ(list.IndexOf(P(4)), 3);
	EXPECT_EQ(list.IndexOf(P(9)), -1);
	EXPECT_TRUE(list.HasItem(P(3)));

	// RemoveItem by index hands back the item or null, while RemoveItem by pointer tells whether
	// the item was found.
	EXPECT_EQ(list.RemoveItem(1), P(2));
	EXPECT_EQ(list.RemoveItem(5), nullptr);
	EXPECT_EQ(list.RemoveItem(-1), nullptr);
	EXPECT_TRUE(list.RemoveItem(P(5)));
	EXPECT_FALSE(list.RemoveItem(P(5)));
	EXPECT_EQ(Contents(list), (std::vector<intptr_t>{1, 3, 4}));
	EXPECT_EQ(list.ItemAt(3), nullptr);
	EXPECT_EQ(list.ItemAt(-1), nullptr);

	list.MakeEmpty();
	EXPECT_EQ(list.CountItems(), 0);
	EXPECT_TRUE(list.AddItem(P(7)));
	EXPECT_EQ(Contents(list), (std::vector<intptr_t>{7}));
}

TEST(BList, RemoveItems)
{
	struct Case {
		int32 index;
		int32 count;
		bool result;
		std::vector<intptr_t> expected;
	};
	// Each case starts from 0, 1, 2, 3, 4. A count that reaches past the end is cut, so {3, 10}
	// removes two items. An index equal to the item count is refused here, although AddItem
	// accepts it. A count of zero succeeds and changes nothing.
	const Case kCases[] = {
		{0, 2, true, {2, 3, 4}},
		{1, 2, true, {0, 3, 4}},
		{3, 10, true, {0, 1, 2}},
		{4, 1, true, {0, 1, 2, 3}},
		{5, 1, false, {0, 1, 2, 3, 4}},
		{-1, 1, false, {0, 1, 2, 3, 4}},
		{0, -1, false, {0, 1, 2, 3, 4}},
		{2, 0, true, {0, 1, 2, 3, 4}},
	};
	for (const Case& c : kCases) {
		// A block size of 2 spreads the five items over several blocks.
		BList list(2);
		for (intptr_t i = 0; i < 5; i++)
			list.AddItem(P(i));
		EXPECT_EQ(list.RemoveItems(c.index, c.count), c.result) << c.index << "," << c.count;
		EXPECT_EQ(Contents(list), c.expected) << c.index << "," << c.count;
	}
}

// Growing past many blocks and shrinking back keeps every item in place, for any block size.
TEST(BList, BlockSizes)
{
	// Zero and negative sizes are no usable step for growth, so the list must put a positive size
	// in their place.
	const int32 kBlockSizes[] = {1, 3, 20, 1000, 0, -5};
	for (int32 blockSize : kBlockSizes) {
		BList list(blockSize);
		EXPECT_GT(list.BlockSize(), 0);
		if (blockSize > 0) {
			EXPECT_EQ(list.BlockSize(), blockSize);
		}
		for (intptr_t i = 0; i < 2000; i++)
			ASSERT_TRUE(list.AddItem(P(i)));
		// Take from the front until only a few are left; the list shrinks on the way.
		while (list.CountItems() > 7)
			list.RemoveItem(int32(0));
		// Taking 1993 items from the front of 0 to 1999 leaves the last seven.
		std::vector<intptr_t> expected;
		for (intptr_t i = 1993; i < 2000; i++)
			expected.push_back(i);
		EXPECT_EQ(Contents(list), expected) << blockSize;
		// Index 3 held 1996, which must move up to index 4.
		list.AddItem(P(-1), 3);
		EXPECT_EQ(list.ItemAt(3), P(-1));
		EXPECT_EQ(list.ItemAt(4), P(1996));
	}
}

TEST(BList, CopiesAndAddList)
{
	BList a(4);
	for (intptr_t i = 1; i <= 5; i++)
		a.AddItem(P(i));
	// The copy takes over the block size but has its own items, so adding to b leaves a at five.
	BList b(a);
	b.AddItem(P(6));
	EXPECT_EQ(a.CountItems(), 5);
	EXPECT_EQ(b.CountItems(), 6);
	EXPECT_EQ(b.BlockSize(), 4);

	// Source and target are one list, so its growth must not disturb the items still to be copied.
	EXPECT_TRUE(a.AddList(&a)); // doubling itself
	EXPECT_EQ(Contents(a), (std::vector<intptr_t>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
	EXPECT_FALSE(a.AddList(nullptr));

	a = b;
	EXPECT_EQ(Contents(a), (std::vector<intptr_t>{1, 2, 3, 4, 5, 6}));
	BList& alias = a;
	a = alias; // self-assignment keeps the items
	EXPECT_EQ(a.CountItems(), 6);
	BList empty;
	a = empty;
	EXPECT_TRUE(a.IsEmpty());
	// Adding an empty list succeeds, while a null list is refused.
	EXPECT_TRUE(a.AddList(&empty));
}

} // namespace
