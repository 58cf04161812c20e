/*
 * Checks who owns what in reference-counted arrays, counted records and an intrusive list. Where
 * destruction matters, the objects carry a pointer to a test's local counter and add one to it in
 * their destructor, so the test sees the exact moment of each deletion. Share and reference counts
 * are read between the steps to show which handle still holds on. The order of the steps matters,
 * since each expected count builds on the copies and releases before it.
 */
#include "Qov/KernelStandard/Memory/CountedRecord.h"
#include "Qov/KernelStandard/Containers/IntrusiveList.h"
#include "Qov/KernelStandard/Memory/SharedArray.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qov;

namespace
{
    struct Item : ReferenceCount
    {
        // Points at a counter in the test, which must outlive the item because the destructor
        // writes through it.
        int* freed;
        explicit Item(int* f) : freed(f) {}
        ~Item() override { ++*freed; }
    };
}

TEST(SharedArray, SharesFreeOnTheLastRelease)
{
    const float data[] = {1.5f, 2.5f, 3.5f};
    auto a = SharedArray<float>::Create(data, 3);
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_EQ(a.ShareCount(), 1u);
    SharedArray<float> b = a;
    EXPECT_EQ(a.ShareCount(), 2u);
    EXPECT_EQ(b.Data(), a.Data());
    b = b;  // self-assignment keeps the share
    b.Assign(a);
    EXPECT_EQ(a.ShareCount(), 2u);

    // The handle a still holds a share, so this release drops the count from 2 to 1 and frees
    // nothing.
    EXPECT_FALSE(b.ReleaseReportFreed());
    EXPECT_TRUE(b.IsNull()) << "a released handle no longer points at the block";
    EXPECT_FALSE(b.ReleaseReportFreed()) << "releasing a cleared handle drops nothing";
    EXPECT_EQ(a.ShareCount(), 1u);
    EXPECT_EQ(a[2], 3.5f);
    EXPECT_TRUE(a.ReleaseReportFreed());
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_TRUE(SharedArray<int>::Create(0u).IsNull());
}

TEST(SharedArray, ReferenceBlocksReleaseTheirObjectsWhenFreed)
{
    int freed = 0;
    Item* kept = new Item(&freed);  // the test holds one reference throughout
    {
        auto refs = SharedArray<Item*>::Create(3);
        EXPECT_EQ(refs[1], nullptr);
        refs[0] = new Item(&freed);  // the block takes over the creator's reference
        refs[2] = kept;
        // Writing a slot adds no reference. Without this call the block would later give up the
        // reference that the test itself holds.
        kept->AddRef();
        SharedArray<Item*> other;
        other.Assign(refs);
        refs.ReleaseWithElements();
        EXPECT_EQ(freed, 0) << "another share is left";
        Item* list[] = {kept};
        // Building from a list does add a reference for each element: the test's, the first
        // block's and this one make 3.
        auto copy = SharedArray<Item*>::Create(list, 1);
        EXPECT_EQ(kept->RefCount(), 3);
    }
    // Leaving the scope frees both blocks. The item in slot 0 had only the block's reference and
    // dies, while kept falls from 3 to 1.
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(kept->RefCount(), 1);
    kept->Release();
    EXPECT_EQ(freed, 2);
}

TEST(CountedRecord, SharesAndFreesOnTheLastRelease)
{
    struct Record
    {
        int32_t payload;
        uint32_t shareCount;
        int* freed;
        ~Record() { ++*freed; }
    };
    int freed = 0;
    // The record starts with a count of 1, which is the share the handle takes over.
    auto a = CountedRecord<Record>::Adopt(new Record{7, 1, &freed});
    {
        CountedRecord<Record> b = a;
        EXPECT_EQ(a->shareCount, 2u);
        // Assigning a handle to the same record must leave the count at 2.
        b = a;
        EXPECT_EQ(a->shareCount, 2u);
    }
    EXPECT_EQ(a->shareCount, 1u);
    a.Release();
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(a);
}

TEST(IntrusiveList, RemoveFixesEndsAndClearFreesNodes)
{
    struct Node
    {
        Node* next = nullptr;
        Node* previous = nullptr;
        int value;
        int* freed;
        Node(int v, int* f) : value(v), freed(f) {}
        ~Node() { ++*freed; }
    };
    int freed = 0;
    IntrusiveList<Node> list;
    std::vector<Node*> nodes;
    for (int i = 0; i < 4; ++i)
    {
        nodes.push_back(new Node(i, &freed));
        list.PushBack(nodes.back());
    }
    // Walks the list in both directions and compares the results, so a link repaired on one side
    // only is caught.
    auto values = [&] {
        std::vector<int> v;
        for (Node* n = list.First(); n; n = n->next)
            v.push_back(n->value);
        std::vector<int> back;
        for (Node* n = list.Last(); n; n = n->previous)
            back.insert(back.begin(), n->value);
        EXPECT_EQ(v, back) << "forward and backward links disagree";
        EXPECT_EQ(v.size(), list.Count());
        return v;
    };
    list.Remove(nodes[0]);
    list.Remove(nodes[3]);
    EXPECT_EQ(values(), (std::vector<int>{1, 2}));
    // A removed node can be linked in again. The list is then 1, 2, 3, and the next removal takes
    // out its middle.
    list.PushBack(nodes[3]);
    list.Remove(nodes[2]);
    EXPECT_EQ(values(), (std::vector<int>{1, 3}));
    // Remove only unlinks, so nodes 0 and 2 are the test's to delete. Clear deletes the two still
    // linked, which brings the counter to 4.
    delete nodes[0];
    delete nodes[2];
    EXPECT_EQ(freed, 2);
    list.Clear();
    EXPECT_EQ(freed, 4);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.Count(), 0u);
}
