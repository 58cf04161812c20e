/*
 * Drives SegmentedList, a ring of fixed-capacity blocks, through appends, positional and sorted
 * inserts, erases and iterator moves. Two views of the list are checked: the element order, read
 * through iterators, and the block counts, read by walking the ring itself. Exact layouts are made
 * by filling blocks and then trimming them, so an insert or erase can be aimed at one slot of one
 * block. The randomised tests apply the same changes to a std::vector beside the list and compare
 * the two, with fixed seeds so that a failure repeats.
 */
#include "Qov/KernelStandard/Math/MinimalStandardRandom.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using Qov::SegmentedList;

namespace
{
    using List13 = SegmentedList<int, 13>;

    // Block counts in ring order, checking the ring's links and that no block is empty on the way.
    template <class L>
    std::vector<uint32_t> Shape(const L& list)
    {
        std::vector<uint32_t> shape;
        auto* first = list.FirstBlock();
        if (!first)
            return shape;
        auto* b = first;
        // The cap of 1000 blocks ends the walk when damaged links never lead back to the first
        // block, so such a ring fails a comparison instead of hanging the test.
        do
        {
            EXPECT_EQ(b->next->prev, b) << "ring links broken";
            EXPECT_GT(b->count, 0u) << "empty block kept";
            shape.push_back(b->count);
            b = b->next;
        } while (b != first && shape.size() < 1000);
        return shape;
    }

    template <class L>
    auto Values(const L& list)
    {
        // Dereferencing an iterator gives a reference, so reference and const are stripped to
        // store copies that outlive later changes to the list.
        std::vector<std::remove_cvref_t<decltype(*list.Begin())>> values;
        for (auto it = list.Begin(); !it.IsEnd(); it.Next())
            values.push_back(*it);
        return values;
    }

    // Declared ahead because Build aims its erases with it.
    List13::Iterator At(List13& list, uint32_t block, uint32_t slot);

    // Pushes 13 * blocks.size() values 0, 1, ... and then trims each block from its end to the given count.
    void Build(List13& list, const std::vector<uint32_t>& blocks)
    {
        for (size_t i = 0; i < blocks.size() * 13; ++i)
            list.PushBack(int(i));
        // Slots go from 12 down to the wanted count, so each erase takes the block's last element
        // and the kept ones stay in place. For {3, 1, 2} the 39 values leave 0 1 2, then 13, then
        // 26 27. Each count must be 1 to 13: a count of 0 would free the block and shift the index
        // of the blocks after it.
        for (uint32_t k = 0; k < blocks.size(); ++k)
            for (uint32_t slot = 13; slot-- > blocks[k];)
                list.Erase(At(list, k, slot));
        // A failed ASSERT leaves only this function; the calling test carries on.
        ASSERT_EQ(Shape(list), blocks);
    }

    List13::Iterator At(List13& list, uint32_t block, uint32_t slot)
    {
        // Nothing is range-checked: a block index past the last wraps round the ring, and the slot
        // must be below that block's count for the iterator to be dereferenced.
        auto* b = list.FirstBlock();
        for (uint32_t i = 0; i < block; ++i)
            b = b->next;
        List13::Iterator it;
        it.Init(list.FirstBlock(), b, b->Slots() + slot);
        return it;
    }
}

TEST(SegmentedList, AppendFillsBlocksAndEraseFreesEmptiedBlocks)
{
    List13 list;
    EXPECT_TRUE(list.Begin().IsEnd());
    EXPECT_TRUE(list.Last().IsEnd());
    EXPECT_EQ(list.Size(), 0u);
    std::vector<int*> addresses;
    // Fourteen is one more than a block holds, so the last append has to open a second block.
    for (int i = 0; i < 14; ++i)
        addresses.push_back(&*list.PushBack(i));
    EXPECT_EQ(Shape(list), (std::vector<uint32_t>{13, 1}));
    EXPECT_EQ(list.Size(), 14u);
    EXPECT_EQ(*list.Last(), 13);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(&*list.Begin().Advance(i), addresses[size_t(i)]) << "appending moved element " << i;

    // The lone element of the second block: its block goes, and nothing follows.
    EXPECT_TRUE(list.Erase(list.Last()).IsEnd());
    EXPECT_EQ(Shape(list), (std::vector<uint32_t>{13}));

    // Erasing continues from the returned iterator, because the old one may point into a block
    // that has just been freed.
    auto it = list.Begin();
    while (!it.IsEnd())
        it = list.Erase(it);
    EXPECT_EQ(list.FirstBlock(), nullptr);
    EXPECT_EQ(list.Size(), 0u);

    // A one-block ring links to itself both ways.
    list.PushBack(1);
    EXPECT_EQ(list.FirstBlock()->next, list.FirstBlock());
    EXPECT_EQ(list.FirstBlock()->prev, list.FirstBlock());
}

TEST(SegmentedList, InsertShapesBlocksAndMovesOnlyOneBlock)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> before;
        uint32_t block, slot;  // insert before this element
        std::vector<uint32_t> after;
        uint32_t newBlock, newSlot;  // where the new element lands
    };
    // A full block splits at slot 6. Inserting at slot 8 leaves 6 elements below and moves 7 up,
    // which with the new one makes 8, and the new one lands at 8 - 6 = 2. Inserting at slot 6
    // itself puts the new element at the end of the lower half, giving 7 and 7. At slot 0 of a
    // full block nothing splits: the previous block's free slot is used if there is one, otherwise
    // a new block is linked in front.
    const Case cases[] = {
        {"split, upper half", {13}, 0, 8, {6, 8}, 1, 2},
        {"split at the half stays below", {13}, 0, 6, {7, 7}, 0, 6},
        {"split just above the half", {13}, 0, 7, {6, 8}, 1, 1},
        {"split of a middle block", {13, 13, 13}, 1, 12, {13, 6, 8, 13}, 2, 6},
        {"front of a full first block", {13, 13}, 0, 0, {1, 13, 13}, 0, 0},
        {"front of a first block with room", {5, 13}, 0, 0, {6, 13}, 0, 0},
        {"front of a full block, previous has room", {12, 13}, 1, 0, {13, 13}, 0, 12},
        {"front of a full block, previous full", {13, 13}, 1, 0, {13, 1, 13}, 1, 0},
        {"middle of a block with room", {4, 9, 13}, 1, 3, {4, 10, 13}, 1, 3},
        {"front of a non-first block with room", {13, 3}, 1, 0, {13, 4}, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        List13 list;
        Build(list, c.before);
        std::vector<int> model = Values(list);
        // Build pushes distinct numbers, so a value identifies its element and can key the address
        // it had before the insert.
        std::map<int, const int*> addressOf;
        for (auto it = list.Begin(); !it.IsEnd(); it.Next())
            addressOf[*it] = &*it;
        auto position = At(list, c.block, c.slot);
        // The block's values and the index are read before the insert, which may move elements and
        // leave the position stale.
        auto* touched = position.CurrentBlock();
        std::vector<int> touchedValues(touched->Slots(), touched->Slots() + touched->count);
        const uint64_t index = list.IndexOf(position);

        auto inserted = list.Insert(position, -1);
        EXPECT_EQ(*inserted, -1);
        model.insert(model.begin() + std::ptrdiff_t(index), -1);
        EXPECT_EQ(Values(list), model);
        EXPECT_EQ(Shape(list), c.after);
        auto where = At(list, c.newBlock, c.newSlot);
        EXPECT_EQ(&*where, &*inserted);
        // Inserting at the front of a full first block makes a new first block, and the returned
        // iterator has to know that one, not the old.
        EXPECT_EQ(inserted.FirstBlock(), list.FirstBlock());

        for (auto it = list.Begin(); !it.IsEnd(); it.Next())
        {
            // The inserted -1 is the one negative value and had no earlier address to compare.
            if (*it < 0)
                continue;
            const bool wasInTouched = std::find(touchedValues.begin(), touchedValues.end(), *it) != touchedValues.end();
            if (!wasInTouched)
            {
                EXPECT_EQ(&*it, addressOf[*it]) << "element " << *it << " of an untouched block moved";
            }
        }
    }

    List13 list;
    Build(list, {13});
    // A default-constructed iterator counts as the end, so the value is appended; the only block
    // is full, so it gets a block of its own.
    list.Insert(List13::Iterator(), 99);
    EXPECT_EQ(Shape(list), (std::vector<uint32_t>{13, 1}));
    EXPECT_EQ(*list.Last(), 99);
}

TEST(SegmentedList, EraseReturnsTheFollowingElement)
{
    List13 list;
    Build(list, {3, 1, 2});  // values 0 1 2 | 13 | 26 27
    // Inside a block the follower slides into the same slot.
    auto it = list.Erase(At(list, 0, 1));
    EXPECT_EQ(*it, 2);
    // The last of a block: the follower is the next block's first.
    it = list.Erase(it);
    EXPECT_EQ(*it, 13);
    // A block's only element: the block goes and the follower is the next block's first.
    it = list.Erase(it);
    EXPECT_EQ(*it, 26);
    EXPECT_EQ(Shape(list), (std::vector<uint32_t>{1, 2}));
    // The list's last element: end.
    EXPECT_TRUE(list.Erase(list.Last()).IsEnd());
    // The first block's only element: the next block becomes the first.
    it = list.Erase(list.Begin());
    EXPECT_EQ(*it, 26);
    // The block that held 0 is gone, so the list and the returned iterator must both have taken up
    // its successor as first.
    EXPECT_EQ(list.FirstBlock(), it.CurrentBlock());
    EXPECT_EQ(it.FirstBlock(), list.FirstBlock());
    EXPECT_EQ(Values(list), (std::vector<int>{26}));
}

TEST(SegmentedList, IteratorsMoveAcrossBlocksAndStopAtBothEnds)
{
    List13 list;
    Build(list, {5, 13, 2, 1, 13});
    const std::vector<int> model = Values(list);
    const int size = int(model.size());
    // The 34 elements are each tried with steps from -36 to 36, which reaches past both ends from
    // every start and crosses blocks of 1, 2, 5 and 13 elements.
    for (int start = 0; start < size; ++start)
        for (int n = -size - 2; n <= size + 2; ++n)
        {
            auto it = list.Begin();
            it.Advance(start);
            ASSERT_EQ(*it, model[size_t(start)]);
            auto moved = it;
            moved.Advance(n);
            const int target = start + n;
            if (target < 0 || target >= size)
                EXPECT_TRUE(moved.IsEnd()) << start << " + " << n;
            else
                EXPECT_EQ(*moved, model[size_t(target)]) << start << " + " << n;
            // Back takes an unsigned distance, so negative steps are left to Advance.
            if (n >= 0)
            {
                auto back = it;
                back.Back(uint64_t(n));
                if (start - n < 0)
                    EXPECT_TRUE(back.IsEnd()) << start << " back " << n;
                else
                    EXPECT_EQ(*back, model[size_t(start - n)]) << start << " back " << n;
            }
        }
    auto it = list.Last();
    EXPECT_EQ(*it, model.back());
    EXPECT_TRUE(it.Next().IsEnd());
    EXPECT_TRUE(it.Next().IsEnd()) << "end stays end";
    EXPECT_TRUE(List13::Iterator(list.FirstBlock(), nullptr).IsEnd());
    // Given a block but no slot, the iterator starts at that block's first element: the first
    // block holds 5, so this is model[5], the value 13.
    EXPECT_EQ(*List13::Iterator(list.FirstBlock(), list.FirstBlock()->next), model[5]);
}

TEST(SegmentedList, InsertSortedOrdersByDescendingPriorityNewestFirst)
{
    struct Entry
    {
        int priority;
        int tag;
    };
    // Blocks of four make 200 entries spread over at least 50 blocks, so sorted inserts keep
    // meeting full ones.
    SegmentedList<Entry, 4> list;
    std::vector<Entry> model;
    Qov::MinimalStandardRandom random(2024);
    for (int tag = 0; tag < 200; ++tag)
    {
        // The remainder becomes an int before 3 is taken off, giving priorities -3 to 3; seven
        // values for 200 entries guarantee many ties.
        const Entry e{int(random.Next() % 7) - 3, tag};
        list.InsertSorted(e);
        // Before the first entry of equal or lower priority.
        auto pos = model.begin();
        // The strict comparison stops at the first equal priority: adding 1 to 2 1 1 0 puts it at
        // index 1, ahead of the older ones.
        while (pos != model.end() && pos->priority > e.priority)
            ++pos;
        model.insert(pos, e);
    }
    std::vector<int> got, want;
    for (const Entry& e : list)
        got.push_back(e.tag);
    for (const Entry& e : model)
        want.push_back(e.tag);
    EXPECT_EQ(got, want);
    for (uint32_t count : Shape(list))
        EXPECT_LE(count, 4u);
}

TEST(SegmentedList, ElementsWithConstructorsSurviveSplitsAndErases)
{
    SegmentedList<std::string, 4> list;
    std::vector<std::string> model;
    Qov::MinimalStandardRandom random(99);
    for (int i = 0; i < 300; ++i)
    {
        // One random number decides everything: the string length of 20 to 49, whether to erase
        // (multiples of 3) and the position.
        const uint32_t r = random.Next();
        const std::string s(20 + r % 30, char('a' + i % 26));
        if (!model.empty() && r % 3 == 0)
        {
            const size_t at = r % model.size();
            auto it = list.Begin();
            it.Advance(int64_t(at));
            auto next = list.Erase(it);
            model.erase(model.begin() + std::ptrdiff_t(at));
            if (at < model.size())
                EXPECT_EQ(*next, model[at]);
            else
                EXPECT_TRUE(next.IsEnd());
        }
        else
        {
            // One more than the size lets the position fall on the end, where Advance yields an
            // end iterator and Insert appends.
            const size_t at = model.empty() ? 0 : r % (model.size() + 1);
            auto it = list.Begin();
            it.Advance(int64_t(at));
            list.Insert(it, s);
            model.insert(model.begin() + std::ptrdiff_t(at), s);
        }
    }
    EXPECT_EQ(Values(list), model);
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
}
