// The region tree: Ids, order, descendant counts and list totals, searches, binding order, class names, event
// bindings and focus callbacks.
#include "RegionTestSupport.h"

#include "Qov/Interface/DesktopLink.h"
#include "Qov/KernelStandard/Containers/CallBack.h"

#include <random>

namespace QovTest::UI
{
    namespace
    {
        using RegionTree = RegionFixture;

        // The region is created through its registered factory, not with new as Make does, because
        // the test also checks that Factory() is set.
        TEST_F(RegionTree, NewRegionHasTheDefaultWordAndNoChildren)
        {
            Region* r = CreateRegionByClassName("TestPanel");
            ASSERT_NE(r, nullptr);
            // The fixture releases only what is in owned, and a region from
            // CreateRegionByClassName is not added there by itself.
            owned.push_back(r);
            EXPECT_EQ(r->GetFlags(), 0x00805C01u);
            EXPECT_EQ(r->GetId(), 0u);
            EXPECT_EQ(r->GetRect(), Rect{});
            EXPECT_EQ(r->GetFirstChild(), nullptr);
            EXPECT_EQ(r->GetDescendantCount(), 0);
            // Ids of children start at 1. An Id of 0, as checked above, is what a region carries
            // before it is linked.
            EXPECT_EQ(r->NextChildId(), 1u);
            EXPECT_EQ(r->GetStateWord(), 0u);
            EXPECT_NE(r->Factory(), nullptr);
        }

        // A new child's Id is one more than the largest Id among the present children, neither a
        // count of children nor a running counter. That is why a gap in the middle stays open
        // while a gap at the end is filled again.
        TEST_F(RegionTree, AddChildGivesNextIdsAndUnlinkedIdsAreNotReused)
        {
            Region* root = MakeRoot();
            Region* a = MakeChild(root);
            Region* b = MakeChild(root);
            MakeChild(root);
            EXPECT_EQ(ChildIds(root), (std::vector<uint32_t>{1, 2, 3}));
            // With 2 gone the largest Id is still 3, so the next child gets 4 and the row becomes
            // 1, 3, 4.
            b->Unlink();
            MakeChild(root);
            EXPECT_EQ(ChildIds(root), (std::vector<uint32_t>{1, 3, 4}));
            // After Unlink the root's tree no longer holds b, so the release in TearDown would not
            // reach it.
            ReleaseTree(b);
            // Removing the largest makes its Id free again: the next is one more than the largest left.
            Region* removed = root->GetLastChild();
            removed->Unlink();
            ReleaseTree(removed);
            EXPECT_EQ(root->NextChildId(), 4u);
            EXPECT_EQ(a->GetId(), 1u);
        }

        // The Id depends on the order of linking, the place in the row on the method used. The two
        // therefore diverge as soon as a child is not appended.
        TEST_F(RegionTree, PrependAndInsertAfterTakeTheNextId)
        {
            Region* root = MakeRoot();
            Region* a = MakeChild(root);
            Region* b = MakeChild(root);
            Region* first = Make();
            // Children 1 and 2 exist, so the prepended one becomes 3 and the row reads 3, 1, 2.
            ASSERT_TRUE(root->PrependChild(first));
            Region* middle = Make();
            ASSERT_TRUE(root->InsertAfter(middle, a));
            Region* last = Make();
            // Inserting after the last child must also move the parent's last-child link, which is
            // checked below and again by CountsHold.
            ASSERT_TRUE(root->InsertAfter(last, b));
            EXPECT_EQ(ChildIds(root), (std::vector<uint32_t>{3, 1, 4, 2, 5}));
            EXPECT_EQ(root->GetFirstChild(), first);
            EXPECT_EQ(root->GetLastChild(), last);
            EXPECT_TRUE(CountsHold(root));
        }

        // InsertChildById keeps the Id the region already has and looks for its place, where the
        // other linking methods assign a fresh Id. Duplicate Ids are accepted.
        TEST_F(RegionTree, InsertChildByIdKeepsAscendingIds)
        {
            struct Case
            {
                // Ids in the order they are inserted; order below is the row expected after the
                // last insertion.
                std::vector<uint32_t> inserted;
                std::vector<uint32_t> order;
            };
            // The second case traced: 5; then 2, 5; then 2, 5, 9; then the new 5 stops before the
            // old one, giving 2, 5, 5, 9.
            const Case cases[] = {
                {{5, 2, 9}, {2, 5, 9}},
                {{5, 2, 9, 5}, {2, 5, 5, 9}},
                {{1, 1, 1}, {1, 1, 1}},
                {{7}, {7}},
                {{9, 8, 7, 6}, {6, 7, 8, 9}},
            };
            for (const Case& c : cases)
            {
                Region* root = MakeRoot();
                std::vector<Region*> made;
                for (uint32_t id : c.inserted)
                {
                    Region* r = Make();
                    // The Id must be set before linking, since it decides the position.
                    r->SetId(id);
                    ASSERT_TRUE(root->InsertChildById(r));
                    made.push_back(r);
                }
                EXPECT_EQ(ChildIds(root), c.order);
                // An equal Id goes before the existing one.
                if (c.inserted.size() == 4 && c.inserted[3] == 5)
                {
                    // The Ids alone cannot tell the two fives apart, so the pointers are compared:
                    // made[3] is the later 5, made[0] the earlier.
                    EXPECT_EQ(made[3]->GetNext(), made[0]);
                }
            }
        }

        // Runs random links and unlinks against a plain model: the vector all holds the regions
        // now in the list's trees, and loose holds the roots of detached subtrees. After a step
        // that changed the trees, stored counts are compared both with a walk and with the size of
        // the model.
        TEST_F(RegionTree, CountsAndTotalsFollowEveryLinkAndUnlink)
        {
            RegionList list;
            // The sequence of mt19937 is set by the C++ standard, so seed 17 repeats the same
            // steps on each run and a reported step number can be reproduced.
            std::mt19937 random(17);
            std::vector<Region*> all;
            // Made with Make, not MakeRoot, so the two roots are not in owned and the test unlinks
            // and releases them itself.
            Region* root = Make();
            ASSERT_TRUE(root->AddToList(list));
            all.push_back(root);
            Region* other = Make();
            ASSERT_TRUE(other->AddToList(list));
            all.push_back(other);
            std::vector<Region*> loose;
            for (int step = 0; step < 400; ++step)
            {
                // 0 to 2 link and 3 or 4 unlink. 1 prepends, the others append, and 2 takes up a
                // loose subtree again if there is one. With just the two roots left there is
                // nothing to unlink, so 3 and 4 link as well.
                const int what = int(random() % 5);
                if (what < 3 || all.size() < 3)
                {
                    // Link a loose subtree or a new region below a random region of the list's trees.
                    Region* child = !loose.empty() && what == 2 ? loose.back() : Make();
                    // Equal only when the loose subtree was taken: a region fresh from Make
                    // differs from loose.back(), and an empty loose gives null, which no child is.
                    if (child == (loose.empty() ? nullptr : loose.back()))
                        loose.pop_back();
                    // The parent comes from the linked trees and the child from outside them, so
                    // the child can never be an ancestor of its parent here.
                    Region* parent = all[random() % all.size()];
                    const bool linked = what == 1 ? parent->PrependChild(child) : parent->AddChild(child);
                    if (!linked) // deeper than a chain holds
                    {
                        // A refused child goes back to loose so that it is still released at the
                        // end. The trees have not changed, so the checks of this step are skipped.
                        loose.push_back(child);
                        continue;
                    }
                    // A reused subtree brings its descendants with it, so the whole subtree is
                    // entered in the model, not just its top region.
                    std::vector<Region*> stack{child};
                    while (!stack.empty())
                    {
                        Region* r = stack.back();
                        stack.pop_back();
                        all.push_back(r);
                        for (Region* c = r->GetFirstChild(); c; c = c->GetNext())
                            stack.push_back(c);
                    }
                }
                else
                {
                    // Unlink a random non-root region with its subtree and keep it aside.
                    Region* r = all[2 + random() % (all.size() - 2)];
                    r->Unlink();
                    std::vector<Region*> kept;
                    // Filtering after the unlink still works, because the links inside the
                    // detached subtree remain and its members still climb to r.
                    for (Region* x : all)
                        if (x != r && !x->IsDescendantOf(r))
                            kept.push_back(x);
                    all = kept;
                    loose.push_back(r);
                }
                // CountsHold also fails on a broken parent, previous or last-child link, since the
                // walked count is then -1.
                ASSERT_TRUE(CountsHold(root)) << "step " << step;
                ASSERT_TRUE(CountsHold(other)) << "step " << step;
                ASSERT_EQ(list.total, WalkedTotal(list)) << "step " << step;
                // The walk above reads the same links the code under test maintains; the model
                // does not, so a region lost from both total and links is caught here.
                ASSERT_EQ(list.total, int32_t(all.size())) << "step " << step;
            }
            // Each entry is the top of a separate detached tree, so no region is released twice.
            for (Region* r : loose)
                ReleaseTree(r);
            // Unlinking a root takes its whole tree out of the total, so two calls bring it to 0
            // however many regions are left.
            root->Unlink();
            other->Unlink();
            EXPECT_EQ(list.total, 0);
            EXPECT_EQ(list.first, nullptr);
            ReleaseTree(root);
            ReleaseTree(other);
        }

        TEST_F(RegionTree, LinkingRefusesLinkedRegionsCyclesAndDepthBeyondAChain)
        {
            Region* root = MakeRoot();
            Region* a = MakeChild(root);
            EXPECT_FALSE(root->AddChild(a));             // already linked
            EXPECT_FALSE(a->AddChild(a));                // itself
            Region* loose = Make();
            Region* inner = MakeChild(loose);
            EXPECT_FALSE(inner->AddChild(loose));        // its own ancestor
            // Releases inner as well, which is still linked below loose after the refusal.
            ReleaseTree(loose);
            Region* orphan = Make();
            EXPECT_FALSE(Region::LinkChild(nullptr, orphan)); // linking without parent is AddToList's
            EXPECT_FALSE(root->AddChild(nullptr));
            ReleaseTree(orphan);

            Region* deepest = root;
            // The root is at depth 1, so the last child made stands exactly at kMaxDepth.
            // MakeChild expects each link to succeed, which shows that the limit itself is still
            // allowed.
            for (int depth = 2; depth <= FocusChain::kMaxDepth; ++depth)
                deepest = MakeChild(deepest);
            EXPECT_EQ(deepest->GetDepth(), FocusChain::kMaxDepth);
            Region* tooDeep = Make();
            EXPECT_FALSE(deepest->AddChild(tooDeep));
            // A refusal must leave the region unlinked, since the caller keeps it and releases it
            // itself.
            EXPECT_EQ(tooDeep->GetParent(), nullptr);
            ReleaseTree(tooDeep);
            // A subtree of two levels does not fit one level above the limit either.
            Region* pair = Make();
            MakeChild(pair);
            // The parent of deepest is at kMaxDepth - 1. The top of pair would fit at kMaxDepth,
            // but its child would land one level too deep, so the check has to count the levels of
            // the subtree being linked.
            EXPECT_FALSE(deepest->GetParent()->AddChild(pair));
            ReleaseTree(pair);
            FocusChain chain;
            EXPECT_TRUE(chain.Build(deepest));
            EXPECT_EQ(chain.top, FocusChain::kMaxDepth);
            // The chain runs from the bottom up: entry 0 is a null end mark, entry 1 the region it
            // was built for, and entry top the root.
            EXPECT_EQ(chain.entries[0], nullptr);
            EXPECT_EQ(chain.entries[1], deepest);
            EXPECT_EQ(chain.entries[chain.top], root);
        }

        TEST_F(RegionTree, TopLevelListAndWalks)
        {
            RegionList& top = DesktopLink::TopLevelList();
            // The top-level list is shared by the whole program, so the test compares with the
            // total it finds instead of expecting 0.
            const int32_t before = top.total;
            Region* dialog = Make();
            ASSERT_TRUE(dialog->AddToTopLevel());
            Region* child = MakeChild(dialog);
            Region* grandchild = MakeChild(child);
            // Regions linked below a listed region count too: the dialog, its child and its
            // grandchild make 3.
            EXPECT_EQ(top.total, before + 3);
            EXPECT_EQ(dialog->GetOwnerList(), &top);
            // A region that is itself in the list gets null here, not itself. Code that wants the
            // top region of a tree has to handle this case.
            EXPECT_EQ(dialog->GetTopLevel(), nullptr);
            EXPECT_EQ(grandchild->GetTopLevel(), dialog);
            EXPECT_TRUE(grandchild->IsDescendantOf(dialog));
            // The relation is strict: a region is not its own descendant.
            EXPECT_FALSE(dialog->IsDescendantOf(dialog));
            EXPECT_EQ(dialog->FindChildById(1), child);
            EXPECT_EQ(dialog->FindChildById(2), nullptr);
            dialog->Unlink();
            EXPECT_EQ(top.total, before);
            ReleaseTree(dialog);
        }

        TEST_F(RegionTree, OwnerOfPartAndPreviousOpenSibling)
        {
            Region* root = MakeRoot();
            Region* control = MakeChild(root);
            Region* part = MakeChild(control);
            part->SetFlag(RegionFlag::kInternalPart, true);
            Region* subPart = MakeChild(part);
            subPart->SetFlag(RegionFlag::kInternalPart, true);
            // The search climbs past each internal part, here subPart and part, and stops at the
            // first region without the flag. A region that is no part is its own owner, as the
            // next check shows.
            EXPECT_EQ(subPart->OwnerOfPart(), control);
            EXPECT_EQ(control->OwnerOfPart(), control);

            Region* a = MakeChild(root);
            Region* b = MakeChild(root);
            // Children: control, a, b. Before control comes (wrapping) b; a closed b is skipped.
            EXPECT_EQ(a->PreviousOpenSibling(), control);
            EXPECT_EQ(control->PreviousOpenSibling(), b);
            b->SetFlag(RegionFlag::kClosed, true);
            EXPECT_EQ(control->PreviousOpenSibling(), a);
            a->SetFlag(RegionFlag::kClosed, true);
            // With both siblings closed the search comes full circle and answers the region
            // itself, not null. The same holds for a region without siblings, such as root below.
            EXPECT_EQ(control->PreviousOpenSibling(), control);
            EXPECT_EQ(root->PreviousOpenSibling(), root);
        }

        // The deep search walks from region to region through the links, so it must stop when it
        // has climbed back to the region where it began. The cases place matching names just
        // outside the searched subtree to catch a walk that runs on.
        TEST_F(RegionTree, GetChildStaysInsideTheSearchedSubtree)
        {
            // root: first(x: "target"), last("last": y), and a later sibling tree holding "outside".
            Region* root = MakeRoot();
            Region* first = MakeChild(root, "first");
            MakeChild(first, "target");
            Region* last = MakeChild(root, "last");
            MakeChild(last, "inner");
            Region* sibling = MakeRoot();
            ASSERT_TRUE(root->InsertAfter(sibling, first)); // between first and last: not a subtree of first
            sibling->SetName(PooledString("sibling"));
            MakeChild(sibling, "outside");

            struct Case
            {
                Region* searched;
                const char* name;
                // False looks at direct children only, so "target", a grandchild of root, is found
                // only when this is true.
                bool deep;
                const char* found; // null: not found
            };
            const Case cases[] = {
                {root, "target", false, nullptr},
                {root, "target", true, "target"},
                {root, "first", false, "first"},
                {first, "outside", true, nullptr},
                {first, "last", true, nullptr},
                {last, "outside", true, nullptr},  // last child of its parent: the walk ends at its subtree
                {last, "inner", true, "inner"},
                {last, "", true, nullptr},
                {root, "outside", true, "outside"},
            };
            // TearDown releases root's tree first and would then touch sibling again through its
            // own entry.
            owned.pop_back(); // sibling is now in root's tree
            for (const Case& c : cases)
            {
                Region* found = c.searched->GetChild(PooledString(c.name), c.deep);
                if (!c.found)
                    EXPECT_EQ(found, nullptr) << c.name;
                else
                {
                    ASSERT_NE(found, nullptr) << c.name;
                    EXPECT_EQ(found->GetName(), PooledString(c.found));
                    // The name alone could also match a region outside the searched subtree.
                    EXPECT_TRUE(found->IsDescendantOf(c.searched));
                }
            }
        }

        // FindDescendant passes over internal parts as results but still searches below them, so
        // it reaches the second "Thing" through the part and the unnamed region. GetChild does not
        // look at the flag and returns the part.
        TEST_F(RegionTree, FindDescendantSkipsPartsAndUnnamedRegions)
        {
            Region* root = MakeRoot();
            Region* part = MakeChild(root, "Thing");
            part->SetFlag(RegionFlag::kInternalPart, true);
            Region* unnamed = MakeChild(part);
            Region* below = MakeChild(unnamed, "Thing");
            EXPECT_EQ(root->FindDescendant(PooledString("Thing")), below);
            EXPECT_EQ(root->GetChild(PooledString("Thing"), true), part);
            EXPECT_EQ(root->FindDescendant(PooledString("")), nullptr);
            EXPECT_EQ(root->FindDescendant(PooledString("None")), nullptr);
        }

        // Children are bound before their parent, in row order. A child that answers false ends
        // the loop over its siblings, so "three" never appears in the record, but the parent still
        // binds itself.
        TEST_F(RegionTree, BindPartsRecursiveStopsAtAFalseChildButBindsItself)
        {
            auto* root = MakeRoot<TestBinder>("root");
            MakeChild<TestBinder>(root, "one");
            auto* two = MakeChild<TestBinder>(root, "no");
            MakeChild<TestBinder>(two, "inner");
            MakeChild<TestBinder>(root, "three");
            // True although the child "no" failed: the result is the root's own BindParts answer,
            // and the child's is not passed up.
            EXPECT_TRUE(root->BindPartsRecursive());
            EXPECT_EQ(Events(), (std::vector<std::string>{"recurse root", "recurse one", "bind one", "recurse no",
                                                          "recurse inner", "bind inner", "bind no", "bind root"}));
            Events().clear();
            // Now the root's own BindParts answers false, and that is what the call returns.
            root->SetName(PooledString("no"));
            EXPECT_FALSE(root->BindPartsRecursive());
        }

        TEST_F(RegionTree, ClassNamesDropNamespacesAndOneLeadingU)
        {
            EXPECT_EQ(MakeRoot<TestPanel>()->GetClassName(), PooledString("TestPanel"));
            EXPECT_EQ(MakeRoot<UTestWidget>()->GetClassName(), PooledString("TestWidget"));
            // The class is UTestWidget but is registered as "TestWidget", so the factory is looked
            // up by the name without the U, the same name GetClassName gives.
            Region* created = CreateRegionByClassName("TestWidget");
            ASSERT_NE(created, nullptr);
            owned.push_back(created);
            EXPECT_EQ(created->GetClassName(), PooledString("TestWidget"));
        }

        // Target for the callbacks in the tests below. Each member leaves its own trace, a count
        // or the last value, so a test can tell which of the two ran, and answer sets what both
        // return.
        class BindingHandler
        {
        public:
            bool Plain()
            {
                ++plain;
                return answer;
            }
            bool WithArgument(int32_t value)
            {
                last = value;
                return answer;
            }
            int plain = 0;
            int32_t last = 0;
            bool answer = true;
        };

        // A binding matches when the event equals it in the compared bits: the key code, kDown,
        // kRepeat and the shift, ctrl and alt bits. One more modifier is therefore a mismatch, not
        // a looser match.
        TEST_F(RegionTree, EventBindingsMatchUnderTheMaskIgnoringLocks)
        {
            using namespace Qov::UI::EventBits;
            const EventId f1 = MakeEventId(kDown, 0x3B);
            struct Case
            {
                EventId event;
                bool matches;
            };
            const Case cases[] = {
                {f1, true},
                {f1 | kNumLock | kCapsLock | kScrollLock, true}, // lock keys are ignored
                {f1 | (3u << 24), true},                         // the button byte is not compared
                {f1 | (1u << 8), true},                           // nor bits 8-15
                {f1 | kShift, false},
                {f1 | kCtrl, false},
                {f1 | kAlt, false},
                {f1 | kRepeat, false},
                {f1 & ~kDown, false},
                {MakeEventId(kDown, 0x3C), false},
            };
            Region* r = MakeRoot();
            BindingHandler handler;
            auto* callback = new CallCpp<BindingHandler>(&handler, &BindingHandler::Plain);
            r->BindCallback(f1, callback);
            // The region holds its own reference from BindCallback; this gives up the one from
            // new.
            callback->Release();
            for (const Case& c : cases)
            {
                EXPECT_EQ(r->FindBinding(c.event) != nullptr, c.matches) << std::hex << c.event;
                // True here is the handler's own answer, passed through; without a matching
                // binding the call returns false.
                EXPECT_EQ(r->InvokeBinding(c.event), c.matches);
            }
            // The first matching binding is the one invoked.
            BindingHandler second;
            auto* other = new CallCpp<BindingHandler>(&second, &BindingHandler::WithArgument);
            // Differs from the first binding only in a lock bit, which is ignored, so both match
            // f1 and the order of binding decides.
            r->BindCallback(f1 | kNumLock, other);
            other->Release();
            // The matching cases in the loop above have already raised the count.
            handler.plain = 0;
            r->InvokeBinding(f1);
            EXPECT_EQ(handler.plain, 1);
            EXPECT_EQ(second.last, 0);
        }

        // With both members given, an Invoke with a value goes to the argument member and one
        // without goes to the plain member. With only a plain member, the value is dropped and the
        // plain one is called.
        TEST_F(RegionTree, CallCppPrefersTheArgumentMember)
        {
            BindingHandler h;
            // Adopt takes over the reference from new, so no Release follows.
            SharedRef<CallBackBase> both = SharedRef<CallBackBase>::Adopt(
                new CallCpp<BindingHandler>(&h, &BindingHandler::Plain, &BindingHandler::WithArgument));
            EXPECT_TRUE(both->Invoke(7));
            EXPECT_EQ(h.last, 7);
            EXPECT_EQ(h.plain, 0);
            EXPECT_TRUE(both->Invoke());
            EXPECT_EQ(h.plain, 1);
            SharedRef<CallBackBase> plainOnly =
                SharedRef<CallBackBase>::Adopt(new CallCpp<BindingHandler>(&h, &BindingHandler::Plain));
            // Shows that Invoke passes on what the member returns.
            h.answer = false;
            EXPECT_FALSE(plainOnly->Invoke(9));
            EXPECT_EQ(h.plain, 2);
            SharedRef<CallBackBase> argumentOnly =
                SharedRef<CallBackBase>::Adopt(new CallCpp<BindingHandler>(&h, &BindingHandler::WithArgument));
            EXPECT_FALSE(argumentOnly->Invoke());
        }

        TEST_F(RegionTree, FocusCallbacksAreCountedAndReleased)
        {
            BindingHandler h;
            auto* gained = new CallCpp<BindingHandler>(&h, &BindingHandler::Plain);
            auto* lost = new CallCpp<BindingHandler>(&h, &BindingHandler::Plain);
            auto* replacement = new CallCpp<BindingHandler>(&h, &BindingHandler::Plain);
            auto* bound = new CallCpp<BindingHandler>(&h, &BindingHandler::Plain);
            // The test holds two references to each callback, one from new and one from here. A
            // release too many by the region then shows as a count of 1 instead of destroying the
            // object under test.
            gained->AddRef();
            lost->AddRef();
            replacement->AddRef();
            bound->AddRef();
            Region* r = Make();
            r->SetCallback(PooledString("OnGotFocus"), gained);
            r->SetCallback(PooledString("OnLostFocus"), lost);
            r->SetCallback(PooledString("OnClick"), lost); // not Region's: ignored
            r->BindCallback(MakeEventId(EventBits::kDown, 1), bound);
            // Two held by the test and one by the region. For lost, 3 and not 4 also shows that
            // the ignored "OnClick" took no reference.
            EXPECT_EQ(gained->RefCount(), 3);
            EXPECT_EQ(lost->RefCount(), 3);
            EXPECT_EQ(r->GetFocusCallback(true), gained);
            // Setting an occupied slot must release the callback it held, so gained falls from 3
            // to 2; setting null does the same for lost.
            r->SetCallback(PooledString("OnGotFocus"), replacement);
            EXPECT_EQ(gained->RefCount(), 2);
            r->SetCallback(PooledString("OnLostFocus"), nullptr);
            EXPECT_EQ(lost->RefCount(), 2);
            EXPECT_EQ(r->GetFocusCallback(false), nullptr);
            // The region has no children and is not in owned, so a single Release ends it, and its
            // slots and bindings must give back their references.
            r->Release();
            EXPECT_EQ(replacement->RefCount(), 2);
            EXPECT_EQ(bound->RefCount(), 2);
            for (CallBackBase* c : {static_cast<CallBackBase*>(gained), static_cast<CallBackBase*>(lost),
                                    static_cast<CallBackBase*>(replacement), static_cast<CallBackBase*>(bound)})
            {
                // One release for the reference from new and one for the AddRef above.
                c->Release();
                c->Release();
            }
        }

        TEST_F(RegionTree, FocusTravelsDownTheChainAndSkipsCallbacksOfDisabledRegions)
        {
            Region* dialog = MakeRoot();
            Region* window = MakeChild(dialog);
            Region* button = MakeChild(window);
            // Separate handlers, so the counts show whose callback ran.
            BindingHandler onDialog, onButton;
            auto* a = new CallCpp<BindingHandler>(&onDialog, &BindingHandler::Plain);
            auto* b = new CallCpp<BindingHandler>(&onButton, &BindingHandler::Plain);
            dialog->SetCallback(PooledString("OnGotFocus"), a);
            button->SetCallback(PooledString("OnGotFocus"), b);
            a->Release();
            b->Release();
            button->SetDisabled(true);
            FocusChain chain;
            ASSERT_TRUE(chain.Build(button));
            ASSERT_EQ(chain.top, 3);
            // The second argument is the index of the next entry down. Here the dialog is entry 3,
            // the window 2 and the button 1, so the call starts at the dialog with 2 and ends at
            // the null entry 0. The result is false although the dialog's callback answered true.
            EXPECT_FALSE(chain.entries[chain.top]->GotFocus(chain, chain.top - 1));
            for (Region* r : {dialog, window, button})
                EXPECT_TRUE(r->HasFlag(RegionFlag::kFocus));
            EXPECT_EQ(onDialog.plain, 1);
            // Being disabled suppresses only the callback: the button's focus bit was set all the
            // same.
            EXPECT_EQ(onButton.plain, 0);
            // Entering at the window leaves the dialog's bit alone.
            window->LostFocus(chain, 1);
            EXPECT_TRUE(dialog->HasFlag(RegionFlag::kFocus));
            EXPECT_FALSE(window->HasFlag(RegionFlag::kFocus));
            EXPECT_FALSE(button->HasFlag(RegionFlag::kFocus));
            // Mouse events pass down to the end of the chain and come back unhandled.
            EXPECT_FALSE(dialog->OnLeftClick(chain, chain.top - 1));
            EXPECT_FALSE(dialog->OnLeftUp(chain, chain.top - 1, true));
            EXPECT_FALSE(dialog->OnDragMotion(chain, chain.top - 1, Point{3, 4}));
        }
    }
}
