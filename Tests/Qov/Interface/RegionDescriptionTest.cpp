// Region description items: what loading keeps and changes, the "Node" rules, saving, the dump text, and round
// trips and clones of generated trees.
#include "RegionTestSupport.h"

#include "LogTap.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/Menu.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <cstring>
#include <functional>
#include <map>
#include <random>

namespace QovTest::UI
{
    namespace
    {
        using RegionDescription = RegionFixture;

        // A description item read from configuration text: the root's "Node". The parser is kept with it.
        struct DescriptionItem
        {
            explicit DescriptionItem(const std::string& text)
            {
                const std::string whole = "version 1.00\n" + text;
                EXPECT_EQ(parser.LoadFromMemory(whole.data(), whole.size(), "test.dialog"), 0) << parser.GetErrorText();
                node = parser.GetRoot()->FindChild(PooledString("Node").Handle());
            }
            const ConfigNode& operator*() const { return *node; }
            ConfigParser parser;
            const ConfigNode* node = nullptr;
        };

        // Class, Id, rectangle, names, flags and children of a tree, one line per region.
        std::string DescribeTree(Region* r, int depth = 0, bool withId = true)
        {
            char line[512];
            std::snprintf(line, sizeof line, "%*s%s id=%u rect=%d,%d,%d,%d name=%s tip=%s mask=%s gfx=%s flags=%08X\n",
                          depth * 2, "", r->GetClassName().Text(), withId ? r->GetId() : 0u, r->GetX(), r->GetY(),
                          r->GetWidth(), r->GetHeight(), r->GetName().Text(), r->GetToolTip().Text(),
                          r->GetMaskName().Text(), r->GetDefaultGraphics().Text(), r->GetFlags());
            std::string text = line;
            for (Region* c = r->GetFirstChild(); c; c = c->GetNext())
                text += DescribeTree(c, depth + 1);
            return text;
        }

        TEST_F(RegionDescription, AbsentKeysLeaveFieldsAndLoadingResetsRunTimeBits)
        {
            Region* r = MakeRoot("kept", Rect{1, 2, 3, 4});
            r->SetToolTip(PooledString("tip"));
            r->SetMaskName(PooledString("mask.tga"));
            r->SetDefaultGraphics(PooledString("Look"));
            r->SetId(7);
            const uint32_t runTime = RegionFlag::kKeyFocus | RegionFlag::kFocus | RegionFlag::kSelected |
                                     RegionFlag::kSelectionShown;
            r->SetFlags(RegionFlag::kVisible | RegionFlag::kDisabled | runTime);
            DescriptionItem item("Node(TestPanel)\n{\n}\n");
            RegionList list;
            EXPECT_TRUE(r->LoadFromItem(*item, list));
            EXPECT_EQ(r->GetRect(), (Rect{1, 2, 3, 4}));
            EXPECT_EQ(r->GetName(), PooledString("kept"));
            EXPECT_EQ(r->GetToolTip(), PooledString("tip"));
            EXPECT_EQ(r->GetMaskName(), PooledString("mask.tga"));
            EXPECT_EQ(r->GetDefaultGraphics(), PooledString("Look"));
            EXPECT_EQ(r->GetId(), 7u);
            EXPECT_EQ(r->GetFlags(), RegionFlag::kVisible | RegionFlag::kDisabled | RegionFlag::kHasMask |
                                         RegionFlag::kPendingDraw);
        }

        TEST_F(RegionDescription, FlagsAndMaskFollowTheDescription)
        {
            struct Case
            {
                const char* what;
                const char* keys;
                const char* maskBefore;
                uint32_t flags;
                const char* maskAfter;
            };
            const Case cases[] = {
                {"focus bit cleared", "RegionFlags = 0x480;", "", 0x401, ""},
                {"every run-time bit cleared", "RegionFlags = 0x010080C0;", "", 0x1, ""},
                {"empty mask clears HasMask", "RegionFlags = 0x20400;\nMask = \"\";", "old", 0x401, ""},
                {"absent mask keeps the name", "RegionFlags = 0x400;", "old", 0x20401, "old"},
                {"mask sets HasMask", "RegionFlags = 0x400;\nMask = \"hit.tga\";", "", 0x20401, "hit.tga"},
                {"every other bit as written", "RegionFlags = 0xEFBF7F3E;", "", 0xEEBD7F3F, ""},
                {"negative word", "RegionFlags = -1;", "", 0xFEFD7F3F, ""},
            };
            for (const Case& c : cases)
            {
                Region* r = MakeRoot();
                r->SetMaskName(PooledString(c.maskBefore));
                DescriptionItem item(std::string("Node(TestPanel)\n{\n") + c.keys + "\n}\n");
                RegionList list;
                r->LoadFromItem(*item, list);
                EXPECT_EQ(r->GetFlags(), c.flags) << c.what;
                EXPECT_EQ(r->GetMaskName(), PooledString(c.maskAfter)) << c.what;
            }
        }

        TEST_F(RegionDescription, NodeItemsConfigurePartsCreateChildrenAndKeepIdOrder)
        {
            DescriptionItem item(R"(Node(TestKnobbed)
{
  Region = 0,0,200,100;
  Node(TestPanel)
  {
    Id = 1; Region = 3,4,5,6; Name = "Knob";
  }
  Node(TestPanel)
  {
    Name = "first new";
  }
  Node(TestPanel)
  {
    Id = 9; Name = nine;
  }
  Node(TestPanel)
  {
    Id = 0; Name = "after nine";
  }
  Node(TestPanel)
  {
    Id = 5; Name = five;
  }
})");
            RegionList list;
            Region* root = LoadRegionTree(*item, false);
            ASSERT_NE(root, nullptr);
            owned.push_back(root);
            EXPECT_EQ(ChildIds(root), (std::vector<uint32_t>{1, 2, 5, 9, 10}));
            Region* knob = root->FindChildById(1);
            EXPECT_TRUE(knob->HasFlag(RegionFlag::kInternalPart)); // the part made by the class, configured
            EXPECT_EQ(knob->GetRect(), (Rect{3, 4, 5, 6}));
            EXPECT_EQ(root->FindChildById(2)->GetName(), PooledString("first new"));
            EXPECT_EQ(root->FindChildById(10)->GetName(), PooledString("after nine"));
            EXPECT_EQ(root->GetDescendantCount(), 5);
            EXPECT_TRUE(CountsHold(root));
            EXPECT_EQ(root->GetParent(), nullptr);
            EXPECT_EQ(root->GetOwnerList(), nullptr);
        }

        TEST_F(RegionDescription, ChildrenLoadInAscendingIdOrder)
        {
            DescriptionItem item(R"(Node(TestPanel)
{
  Node(TestPanel)
  {
    Id = 2; Name = two;
  }
  Node(TestPanel)
  {
    Id = 1; Name = one;
  }
})");
            Region* root = LoadRegionTree(*item, false);
            ASSERT_NE(root, nullptr);
            owned.push_back(root);
            EXPECT_EQ(root->GetFirstChild()->GetName(), PooledString("one"));
            EXPECT_EQ(root->GetLastChild()->GetName(), PooledString("two"));
        }

        TEST_F(RegionDescription, AnUnknownClassStopsLoadingAndKeepsWhatWasMade)
        {
            DescriptionItem item(R"(Node(TestPanel)
{
  Node(TestPanel)
  {
    Name = made;
    Node(TestPanel)
    {
      Name = inner;
    }
  }
  Node(TestPanel)
  {
    Name = deep;
    Node(NoSuchClass)
    {
      Id = 4;
    }
    Node(TestPanel)
    {
      Name = "after inner";
    }
  }
  Node(TestPanel)
  {
    Name = after;
  }
})");
            Region* root = Make();
            owned.push_back(root);
            RegionList list;
            ASSERT_TRUE(root->AddToList(list));
            EXPECT_FALSE(root->LoadFromItem(*item, list));
            EXPECT_EQ(root->GetChildCount(), 2);
            EXPECT_NE(root->GetChild(PooledString("inner"), true), nullptr);
            EXPECT_EQ(root->GetChild(PooledString("deep"), false)->GetChildCount(), 0);
            EXPECT_EQ(root->GetChild(PooledString("after"), true), nullptr);
            EXPECT_EQ(list.total, 4);
            root->Unlink();
            EXPECT_EQ(list.total, 0);
            // Through LoadRegionTree the top region is returned with what was made.
            Region* tree = LoadRegionTree(*item, false, "test.dialog");
            ASSERT_NE(tree, nullptr);
            owned.push_back(tree);
            EXPECT_EQ(tree->GetDescendantCount(), 3);
            DescriptionItem unknownTop("Node(NoSuchClass)\n{\n}\n");
            EXPECT_EQ(LoadRegionTree(*unknownTop, false), nullptr);
            DescriptionItem noClass("Node\n{\n  Id = 3;\n}\n");
            EXPECT_EQ(LoadRegionTree(*noClass, false), nullptr);
        }

        // A tree holds regions 49 deep. A description nested deeper, by its own items or by the parts a class makes
        // of itself, would load cut short: it is refused whole, and the log names it and how deep it nests.
        TEST_F(RegionDescription, ADescriptionNestedDeeperThanATreeHoldsIsRefusedWhole)
        {
            const struct
            {
                const char* what;
                int panels;           // nested TestPanel items, the top one included
                const char* deepest;  // the class of an item inside the deepest panel, if any
                int depth;            // how deep the description nests; 0 when it loads
            } cases[] = {
                {"panels 49 deep", 49, nullptr, 0},
                {"panels 50 deep", 50, nullptr, 50},
                {"panels 60 deep", 60, nullptr, 60},
                {"panels 48 deep, a region with a part of its own in the deepest", 48, "TestKnobbed", 50},
                {"panels 47 deep, a region with a part of its own in the deepest", 47, "TestKnobbed", 0},
            };
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.what);
                std::string text;
                for (int level = 0; level < c.panels; ++level)
                    text += "Node(TestPanel)\n{\nName = level" + std::to_string(level + 1) + ";\n";
                if (c.deepest)
                    text += std::string("Node(") + c.deepest + ") { Name = inner; }\n";
                text += std::string(size_t(c.panels), '}') + "\n";
                DescriptionItem item(text);
                QovTest::LogTap log;
                Region* root = LoadRegionTree(*item, false, "Deep.dialog");
                if (root)
                    owned.push_back(root);
                if (c.depth > 0)
                {
                    EXPECT_EQ(root, nullptr);
                    EXPECT_TRUE(log.Names({"Dialog description Deep.dialog: its regions nest " + std::to_string(c.depth) +
                                           " deep, deeper than the 49"}))
                        << log.Text();
                    continue;
                }
                ASSERT_NE(root, nullptr);
                const int regions = c.panels + (c.deepest ? 2 : 0);
                EXPECT_EQ(root->GetDescendantCount(), regions - 1);
                EXPECT_TRUE(CountsHold(root));
                EXPECT_EQ(log.Text().find("deep"), std::string::npos) << log.Text();
            }
        }

        // A whole-number key holding a float no int32 holds, in the top region or a child: the description is
        // refused whole and the log names it and the key. A float inside loads truncated, as it always has.
        TEST_F(RegionDescription, AWholeNumberKeyHoldingAFloatNoInt32HoldsRefusesTheDescription)
        {
            const struct
            {
                const char* text;
                uint32_t id;  // what Id reads; 0: refused
            } cases[] = {
                {"10000000000.0", 0},
                {"-10000000000.0", 0},
                {"3000000000.0", 0},
                {"2147483520.0", 2147483520u},
                {"-2147483648.0", 0x80000000u},
                {"7.9", 7},
            };
            for (const auto& c : cases)
            {
                for (bool inChild : {false, true})
                {
                    SCOPED_TRACE(std::string(c.text) + (inChild ? " in a child" : " at the top"));
                    const std::string id = std::string("Id = ") + c.text + ";\n";
                    DescriptionItem item("Node(TestPanel)\n{\nName = top;\n" + (inChild ? "" : id) +
                                         "Node(TestPanel)\n{\nName = inner;\n" + (inChild ? id : "") + "}\n}\n");
                    QovTest::LogTap log;
                    Region* root = LoadRegionTree(*item, false, "Wide.dialog");
                    if (root)
                        owned.push_back(root);
                    if (c.id == 0)
                    {
                        EXPECT_EQ(root, nullptr);
                        EXPECT_TRUE(log.Names({"Dialog description Wide.dialog: \"Id\"", "it is not loaded"}))
                            << log.Text();
                        continue;
                    }
                    ASSERT_NE(root, nullptr);
                    Region* holder = inChild ? root->GetChild(PooledString("inner"), true) : root;
                    ASSERT_NE(holder, nullptr);
                    EXPECT_EQ(holder->GetId(), c.id);
                }
            }
        }

        TEST_F(RegionDescription, SavingWritesRegionKeysInOrderAndSkipsEmptyTexts)
        {
            Region* root = MakeRoot("Root", Rect{10, 20, 80, 24});
            root->SetId(3);
            root->SetFlags(RegionFlag::kVisible | RegionFlag::kFocus); // run-time bits are written as they are
            Region* child = MakeChild(root);
            child->SetToolTip(PooledString("Press"));
            child->SetMaskName(PooledString("m.tga"));
            child->SetDefaultGraphics(PooledString("Look"));
            ConfigNode item(PooledString("Node").Handle());
            EXPECT_TRUE(root->SaveToItem(item, true));
            auto keys = [](const ConfigNode& n) {
                std::string names;
                for (ConfigNode* k : n.Children())
                    names += std::string(k->GetNameText()) + " ";
                return names;
            };
            EXPECT_EQ(item.ToString(), PooledString("TestPanel"));
            EXPECT_EQ(keys(item), "Id Region Name RegionFlags DefaultGraphics Node ");
            EXPECT_EQ(keys(*item.FindChild(PooledString("Node").Handle())),
                      "Id Region ToolTip Mask RegionFlags DefaultGraphics ");
            uint32_t flags = 0;
            item.FindChild(PooledString("RegionFlags").Handle())->GetUnsigned(flags);
            EXPECT_EQ(flags, RegionFlag::kVisible | RegionFlag::kFocus);
            int32_t rect[4] = {};
            item.FindChild(PooledString("Region").Handle())->GetInt4(rect);
            EXPECT_EQ((std::vector<int32_t>(rect, rect + 4)), (std::vector<int32_t>{10, 20, 80, 24}));

            // Without `complete` the texts are written even when empty, and only the internal parts' items.
            child->SetFlag(RegionFlag::kInternalPart, true);
            MakeChild(root);
            ConfigNode partial(PooledString("Node").Handle());
            root->SaveToItem(partial, false);
            EXPECT_EQ(keys(partial), "Id Region ToolTip Mask Name RegionFlags DefaultGraphics Node ");
        }

        TEST_F(RegionDescription, DumpTextIsExact)
        {
            Region* r = MakeRoot(nullptr, Rect{10, 20, 80, 24});
            TextBuffer out;
            r->Dump(out);
            EXPECT_STREQ(out.Text(), "TestPanel\n - Rect(10,20,80,24)\n - Callback  : OnGotFocus -> \n"
                                     " - Callback  : OnLostFocus -> \n");
            r->SetToolTip(PooledString("Hint"));
            r->SetDisabled(true);
            TextBuffer again;
            r->Dump(again);
            EXPECT_STREQ(again.Text(), "TestPanel\n - Rect(10,20,80,24) Disabled\n - ToolTip:Hint\n"
                                       " - Callback  : OnGotFocus -> \n - Callback  : OnLostFocus -> \n");
        }

        // Random trees of the test classes with every field set, saved, loaded and saved again.
        class RandomTreeMaker
        {
        public:
            explicit RandomTreeMaker(unsigned seed) : m_random(seed) {}

            Region* Make(int depth = 1)
            {
                Region* r = m_random() % 4 == 0 ? static_cast<Region*>(new TestKnobbed()) : new TestPanel();
                Fill(r);
                const int children = depth >= 5 ? 0 : int(m_random() % 4);
                for (int k = 0; k < children; ++k)
                {
                    Region* child = Make(depth + 1);
                    // Sibling Ids are unique: an item with the Id of an earlier child configures that child again.
                    const uint32_t id = 1 + m_random() % 20;
                    if (m_random() % 3 == 0 && !r->FindChildById(id))
                    {
                        child->SetId(id);
                        r->InsertChildById(child);
                    }
                    else
                        r->AddChild(child);
                }
                // Fill the class-made part too.
                if (Region* knob = r->GetChild(PooledString("Knob"), false))
                    Fill(knob, true);
                return r;
            }

        private:
            PooledString Text(const char* prefix)
            {
                if (m_random() % 3 == 0)
                    return PooledString();
                return PooledString((std::string(prefix) + std::to_string(m_random() % 1000)).c_str());
            }
            void Fill(Region* r, bool part = false)
            {
                const int32_t big = 2000000000;
                auto value = [&] { return m_random() % 5 == 0 ? int32_t(m_random()) % big : int32_t(m_random() % 500) - 100; };
                r->SetRect(Rect{value(), value(), value(), value()});
                if (!part)
                    r->SetName(Text("name"));
                r->SetToolTip(Text("tip "));
                r->SetMaskName(Text("mask"));
                r->SetDefaultGraphics(Text("gfx"));
                uint32_t flags = uint32_t(m_random()) & ~RegionFlag::kRunTime;
                flags = (flags | RegionFlag::kPendingDraw) & ~RegionFlag::kHasMask;
                if (!r->GetMaskName().IsEmpty())
                    flags |= RegionFlag::kHasMask;
                if (part)
                    flags |= RegionFlag::kInternalPart;
                r->SetFlags(flags);
            }
            std::mt19937 m_random;
        };

        std::string DescriptionText(const ConfigNode& item)
        {
            ConfigNode* root = AllocConfigNode();
            *root->AddChild(PooledString("Node").Handle()) = item;
            ConfigParser parser(root);
            return parser.FormatText();
        }

        TEST_F(RegionDescription, GeneratedTreesSurviveSaveLoadSaveAndClone)
        {
            for (unsigned seed = 1; seed <= 60; ++seed)
            {
                RandomTreeMaker maker(seed);
                Region* tree = maker.Make();
                owned.push_back(tree);
                ConfigNode first(PooledString("Node").Handle());
                tree->SaveToItem(first, true);
                Region* loaded = LoadRegionTree(first, false);
                ASSERT_NE(loaded, nullptr) << "seed " << seed;
                owned.push_back(loaded);
                EXPECT_EQ(DescribeTree(loaded), DescribeTree(tree)) << "seed " << seed;
                EXPECT_TRUE(CountsHold(loaded));
                ConfigNode second(PooledString("Node").Handle());
                loaded->SaveToItem(second, true);
                ASSERT_EQ(DescriptionText(second), DescriptionText(first)) << "seed " << seed;
                EXPECT_EQ(second.ComputeChecksum(0, nullptr), first.ComputeChecksum(0, nullptr));

                // A detached clone of the whole tree, and of a child (which takes a new Id under the top region).
                Region* copy = tree->Clone();
                ASSERT_NE(copy, nullptr);
                owned.push_back(copy);
                EXPECT_EQ(copy->GetParent(), nullptr);
                EXPECT_EQ(copy->GetOwnerList(), nullptr);
                EXPECT_EQ(DescribeTree(copy, 0, false), DescribeTree(tree, 0, false)) << "seed " << seed;
                if (Region* child = tree->GetLastChild())
                {
                    const int32_t before = tree->GetDescendantCount();
                    Region* childCopy = child->Clone();
                    ASSERT_NE(childCopy, nullptr);
                    owned.push_back(childCopy);
                    EXPECT_EQ(tree->GetDescendantCount(), before);
                    EXPECT_EQ(childCopy->GetParent(), nullptr);
                    EXPECT_EQ(childCopy->GetId(), tree->NextChildId());
                    EXPECT_EQ(DescribeTree(childCopy, 0, false), DescribeTree(child, 0, false)) << "seed " << seed;
                }
            }
        }

        // Descriptions of menus nested in menus: each menu holds a caption, its items and then the menus inside it,
        // which are items of it too. Menus take their arrangement in turn from `arranges` by level.
        struct MenuNest
        {
            const char* name;
            int depth;
            int branch;
            int items;
            const char* arranges; // "4" columns, "3" rows, "34" in turn
            int groupMode;
            bool docked; // the nested menus are docked
            bool varied; // item sizes vary, and so do the sizes the description gives the menus
        };

        struct NestedMenus
        {
            std::string text;
            std::map<std::string, Size> itemSizes; // as described
            int menus = 0;
        };

        void AppendMenu(const MenuNest& nest, int level, NestedMenus& out)
        {
            const int arrange = nest.arranges[level % std::strlen(nest.arranges)] - '0';
            const int serial = out.menus++;
            const int side = nest.varied ? 5 + (serial * 97) % 296 : 100;
            char head[256];
            std::snprintf(head, sizeof head,
                          "Node(Menu){Name=\"M%d\";Arrange=%d;GroupMode=%d;Indent=2,2,2,2;RegionFlags=44063745;"
                          "Region=0,0,%d,%d;%s",
                          serial, arrange, nest.groupMode, side, 305 - side, nest.docked && level > 0 ? "IsDocked=1;" : "");
            out.text += head;
            out.text += "Node(Static){Name=\"Menu\";Region=0,0,40,12;RegionFlags=8936449;}";
            for (int i = 0; i < nest.items; ++i)
            {
                const std::string name = "I" + std::to_string(serial) + "_" + std::to_string(i);
                const Size size = nest.varied ? Size{10 + (serial * 31 + i * 53) % 111, 8 + (serial * 7 + i * 13) % 33}
                                              : Size{50, 20};
                out.itemSizes[name] = size;
                out.text += "Node(MenuItem){Name=\"" + name + "\";Region=0,0," + std::to_string(size.width) + "," +
                            std::to_string(size.height) + ";RegionFlags=44063745;}";
            }
            if (level + 1 < nest.depth)
                for (int b = 0; b < nest.branch; ++b)
                    AppendMenu(nest, level + 1, out);
            out.text += "}";
        }

        NestedMenus MakeNestedMenus(const MenuNest& nest)
        {
            NestedMenus out;
            out.text = "Node(TestPanel){Name=\"Kit\";Region=0,0,640,480;";
            AppendMenu(nest, 0, out);
            out.text += "}";
            return out;
        }

        // Every menu of the tree is no larger than its items side by side (and one above the other), with the gaps
        // and margins between them, and holds them all.
        void ExpectMenusNearTheSumOfTheirItems(Region* region, const NestedMenus& nest)
        {
            for (Region* child = region->GetFirstChild(); child; child = child->GetNext())
                ExpectMenusNearTheSumOfTheirItems(child, nest);
            auto* menu = dynamic_cast<Menu*>(region);
            if (!menu)
                return;
            SCOPED_TRACE(menu->GetName().Text());
            const Rect& indent = menu->GetIndent();
            const int64_t gap = std::max(menu->GetGutter(), menu->GetSpacing());
            Region* caption = menu->GetCaption();
            const int64_t captionHeight = caption && caption->HasFlag(RegionFlag::kVisible) ? caption->GetHeight() : 0;
            int64_t widths = 0, heights = 0, widest = 0, tallest = 0;
            for (Region* item = menu->GetFirstChild(); item; item = item->GetNext())
            {
                if (!item->HasFlag(RegionFlag::kGroupItem))
                    continue;
                // A nested menu counts with the size it laid itself out at, an item with the size described.
                const auto described = nest.itemSizes.find(item->GetName().Text());
                const Size own = dynamic_cast<Menu*>(item) || described == nest.itemSizes.end() ? item->GetSize()
                                                                                                : described->second;
                widths += own.width + gap;
                heights += own.height + gap;
                widest = std::max<int64_t>(widest, own.width);
                tallest = std::max<int64_t>(tallest, own.height);
                EXPECT_LE(int64_t(item->GetX()) + item->GetWidth(), menu->GetWidth()) << item->GetName().Text();
                EXPECT_LE(int64_t(item->GetY()) + item->GetHeight(), menu->GetHeight()) << item->GetName().Text();
            }
            EXPECT_LE(menu->GetWidth(), indent.x + indent.width + std::max<int64_t>(widths, 40));
            EXPECT_LE(menu->GetHeight(), indent.y + indent.height + captionHeight + heights);
            EXPECT_GE(menu->GetWidth(), indent.x + indent.width + widest);
            EXPECT_GE(menu->GetHeight(), indent.y + indent.height + captionHeight + tallest);
        }

        // A menu's items share the widest width of their column, and a nested menu is one of its items. Nested
        // level in level, the menus stay near the sum of what they hold: shared widths are not taken across
        // columns, a nested menu counts with its own layout's size, and a width given to an item is not read back
        // as the width it asks for. A saved tree builds into the same tree again.
        TEST_F(RegionDescription, NestedMenusStayNearTheSumOfTheirItems)
        {
            const MenuNest nests[] = {
                {"a chain of 2 column menus", 2, 1, 1, "4", 0, false, false},
                {"a chain of 8 column menus", 8, 1, 1, "4", 0, false, false},
                {"a chain of 16 column menus", 16, 1, 1, "4", 0, false, false},
                {"a chain of 28 column menus", 28, 1, 1, "4", 0, false, false},
                {"a chain of 12 balanced menus", 12, 1, 2, "4", 3, false, true},
                {"a chain of 12 menus, rows and columns in turn", 12, 1, 2, "34", 0, false, true},
                {"a chain of 12 menus of rows", 12, 1, 3, "3", 0, false, true},
                {"a tree of 31 column menus", 5, 2, 3, "4", 0, false, false},
                {"a tree of 63 menus, rows and columns in turn", 6, 2, 3, "34", 0, false, true},
                {"a tree of 40 balanced menus", 4, 3, 2, "4", 3, false, true},
                {"a chain of 12 docked column menus", 12, 1, 1, "4", 0, true, false},
                {"a tree of 31 docked menus, rows and columns in turn", 5, 2, 3, "34", 0, true, true},
                {"a tree of 31 docked balanced menus", 5, 2, 2, "43", 3, true, true},
            };
            for (const MenuNest& nest : nests)
            {
                SCOPED_TRACE(nest.name);
                const NestedMenus menus = MakeNestedMenus(nest);
                DescriptionItem description(menus.text);
                ASSERT_NE(description.node, nullptr);
                Region* tree = LoadRegionTree(*description.node, false);
                ASSERT_NE(tree, nullptr);
                owned.push_back(tree);
                tree->BindPartsRecursive();
                ExpectMenusNearTheSumOfTheirItems(tree, menus);
                ConfigNode first(PooledString("Node").Handle()), second(PooledString("Node").Handle());
                tree->SaveToItem(first, true);
                Region* again = LoadRegionTree(first, false);
                ASSERT_NE(again, nullptr);
                owned.push_back(again);
                again->BindPartsRecursive();
                again->SaveToItem(second, true);
                EXPECT_EQ(DescriptionText(second), DescriptionText(first));
            }
        }

        // A dialog whose menu lays out larger than a region can be drawn (8,192 px a side) is refused as it binds,
        // and the log names its description and the menu; one whose menu is as large as a region may be binds. The
        // menu adds 4 px to its item's width and 16 px to its height (its indents and caption).
        TEST_F(RegionDescription, ADialogWhoseMenuIsLargerThanARegionIsRefusedNamingTheFileAndTheMenu)
        {
            const struct
            {
                const char* what;
                const char* item; // the Region of the menu's one item
                int width, height; // the menu's, laid out
                bool refused;
            } cases[] = {
                {"a menu as wide as a region may be", "0,0,8188,20", 8192, 36, false},
                {"a menu a pixel wider", "0,0,8189,20", 8193, 36, true},
                {"a menu as tall as a region may be", "0,0,50,8176", 54, 8192, false},
                {"a menu a pixel taller", "0,0,50,8177", 54, 8193, true},
            };
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.what);
                DescriptionItem description(std::string("Node(Dialog){Region=0,0,640,480;Node(Menu){Name=\"Huge\";Arrange=4;"
                                                        "Node(Static){Name=\"Menu\";Region=0,0,40,12;}"
                                                        "Node(MenuItem){RegionFlags=44063745;Region=") +
                                            c.item + ";}}}");
                ASSERT_NE(description.node, nullptr);
                Region* tree = LoadRegionTree(*description.node, false);
                ASSERT_NE(tree, nullptr);
                owned.push_back(tree);
                auto* dialog = dynamic_cast<Dialog*>(tree);
                ASSERT_NE(dialog, nullptr);
                dialog->SetDatabase(nullptr, "Tall.dialog");
                QovTest::LogTap log;
                EXPECT_EQ(tree->BindPartsRecursive(), !c.refused);
                const bool named = log.Names({"Dialog description Tall.dialog: menu Huge lays out"});
                EXPECT_EQ(named, c.refused) << log.Text();
                const Region* menu = tree->GetChild(PooledString("Huge"), true);
                ASSERT_NE(menu, nullptr);
                EXPECT_EQ(menu->GetWidth(), c.width);
                EXPECT_EQ(menu->GetHeight(), c.height);
            }
        }

        // A caption may be described as tall as an int holds: the menu's client area starts below it, as far down as
        // an int reaches, and has no height left, rather than wrapping round above the menu.
        TEST_F(RegionDescription, ACaptionAsTallAsAnIntHoldsLeavesTheMenuNoClientHeight)
        {
            const struct
            {
                int32_t captionHeight;
                int32_t originY; // the client area's top, after the indent's 2 and the caption
            } cases[] = {
                {12, 14},
                {INT32_MAX - 2, INT32_MAX},
                {INT32_MAX, INT32_MAX},
            };
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.captionHeight);
                DescriptionItem description("Node(TestPanel){Node(Menu){Name=\"Tall\";Region=0,0,60,40;"
                                            "Node(Static){Name=\"Menu\";Region=0,0,40," +
                                            std::to_string(c.captionHeight) + ";}}}");
                ASSERT_NE(description.node, nullptr);
                Region* tree = LoadRegionTree(*description.node, false);
                ASSERT_NE(tree, nullptr);
                owned.push_back(tree);
                tree->BindPartsRecursive();
                auto* menu = dynamic_cast<Menu*>(tree->GetChild(PooledString("Tall"), true));
                ASSERT_NE(menu, nullptr);
                ASSERT_NE(menu->GetCaption(), nullptr);
                EXPECT_EQ(menu->GetCaption()->GetHeight(), c.captionHeight);
                EXPECT_EQ(menu->GetClientOrigin().y, c.originY);
                EXPECT_GE(menu->GetClientSize().height, 0);
                EXPECT_LE(int64_t(menu->GetClientOrigin().y) + menu->GetClientSize().height, INT32_MAX);
            }
        }

        // A random description of menus (fixed seeds): a panel holding a few menus, each with a caption or none,
        // items of random sizes (some linked to menus by Id, to missing Ids among them) and menus nested as items,
        // docked or not, in any arrangement and group mode, with random flags.
        std::string GeneratedMenus(unsigned seed)
        {
            std::mt19937 random(seed);
            auto pick = [&random](int from, int to) { return from + int(random() % unsigned(to - from + 1)); };
            std::string text = "Node(TestPanel){Region=0,0,640,480;";
            int id = 0;
            std::function<void(int)> menu = [&](int level) {
                const int arranges[] = {0, 1, 2, 3, 4, 4, 3};
                text += "Node(Menu){Id=" + std::to_string(++id) + ";Arrange=" + std::to_string(arranges[pick(0, 6)]) +
                        ";GroupMode=" + std::to_string(pick(0, 1) * 3) + ";Indent=" + std::to_string(pick(0, 6)) +
                        ",2," + std::to_string(pick(0, 6)) + "," + std::to_string(pick(0, 6)) + ";";
                if (level > 0 && pick(0, 2) == 0)
                    text += "IsDocked=1;";
                if (pick(0, 3) > 0)
                    text += "RegionFlags=44063745;";
                text += "Region=0,0," + std::to_string(pick(0, 300)) + "," + std::to_string(pick(0, 300)) + ";";
                if (pick(0, 4) > 0)
                    text += "Node(Static){Name=\"Menu\";Region=0,0," + std::to_string(pick(10, 90)) + ",12;}";
                const int items = pick(0, 4);
                for (int i = 0; i < items; ++i)
                {
                    text += "Node(MenuItem){Region=0,0," + std::to_string(pick(1, 120)) + "," + std::to_string(pick(1, 40)) +
                            ";RegionFlags=" + (pick(0, 4) ? "44063745" : "44062721") + ";";
                    if (pick(0, 3) == 0)
                        text += "Link=" + std::to_string(pick(1, 8)) + ";";
                    text += "}";
                }
                if (level < 3)
                    for (int n = pick(0, 2); n > 0; --n)
                        menu(level + 1);
                text += "}";
            };
            for (int n = pick(1, 2); n > 0; --n)
                menu(0);
            return text + "}";
        }

        // A scroller 200 x 150 of rows 160 x 20, whose sliders are shown when needed and start hidden; its view's
        // keys are given.
        std::string ScrollerOfRows(const std::string& viewKeys, int rows)
        {
            std::string text = "Node(TestPanel){Node(Scroller){Id=1;Framed=1;VerticalSliderMode=2;HorizontalSliderMode=2;"
                               "Region=10,10,200,150;Node(ListView){Id=1;AutoBounds=1;Name=\"ListView\";" +
                               viewKeys;
            for (int row = 0; row < rows; ++row)
                text += "Node(Static){Id=" + std::to_string(row + 1) + ";Region=0," + std::to_string(row * 20) +
                        ",160,20;RegionFlags=41966593;}";
            const char* button = "Region=0,0,12,12;RegionFlags=8936485;";
            text += std::string("}Node(Slider){Id=2;Mode=2;Total=1;Displayed=1;Name=\"VSlider\";Region=188,0,12,150;"
                                "RegionFlags=8935425;Node(Button){Id=1;Name=\"Dec\";") + button +
                    "}Node(Button){Id=2;Name=\"Inc\";" + button + "}}";
            text += std::string("Node(Slider){Id=3;Mode=0;Total=1;Displayed=1;Name=\"HSlider\";Region=0,138,200,12;"
                                "RegionFlags=8935425;Node(Button){Id=1;Name=\"Dec\";") + button +
                    "}Node(Button){Id=2;Name=\"Inc\";" + button + "}}}}";
            return text;
        }

        // Loaded, bound and saved, a description builds and binds into a tree that saves the same again. Menus lay
        // their items out in columns as they load and bind; in GroupMode None a column wraps at the menu's own
        // height, which the layout itself sets.
        TEST_F(RegionDescription, BoundTreesSaveWhatBuildsIntoTheSameTree)
        {
            const char* const item = "Region = 0,0,50,20; RegionFlags = 44063745;";
            struct Case
            {
                std::string name;
                std::string text;
            };
            std::vector<Case> cases = {
                {"two menus, a link to a missing Id, a menu in a column menu",
                 "Node(TestPanel){Node(Menu){Node(MenuItem){Link=2;}}Node(Menu){Arrange=4;Node(Menu){RegionFlags=44063745;}}}"},
                {"menus linked by Id beside rows, a cluster and an auxiliary layer", R"(Node(TestPanel)
{
  Name = "Kit";
  Region = 0,0,640,480;
  Node(Menu)
  {
    Id = 1; IsRoot = 1; IsPopup = 1; Indent = 2,2,2,0; Arrange = 3; GroupMode = 3;
    'ode(Static) { Name = "Menu"; Region = 0,0,40,12; RegionFlags = 8936449; }
    Node(MenuItem) { Name = "A"; Link = 2; Region = 0,0,50,20; RegionFlags = 44063745; On = 1; }
    Node(MenuItem) { Name = "Lost"; Link = 99; Region = 0,0,50,20; RegionFlags = 44063745; }
    Node(MenuItem) { Name = "Self"; Link = 1; Region = 0,0,50,20; RegionFlags = 44063745; }
  }
  Node(Menu)
  {
    Id = 2; Arrange = 4;
    Node(Static) { Name = "Menu"; Region = 0,0,40,12; }
    Node(MenuItem) { Name = "Back"; Link = 1; Region = 0,0,50,20; RegionFlags = 44063745; }
  }
  Node(Menu) { Id = 3; Indent = -5,2,2,70000; }
  Node(Group)
  {
    Id = 4; Arrange = 1; SelectionMode = 1;
    Node(Row) { SelectNormalBorder = "Rows"; SelectFocusBorder = "Rows,bogus"; Region = 0,0,100,20; RegionFlags = 41966593; }
    Node(Row) { Region = 0,0,100,20; RegionFlags = 41966593; }
  }
  Node(Cluster)
  {
    Id = 5; Region = 10,10,0,0;
    Node(Static) { Name = "Title"; Region = 0,0,60,16; }
    Node(Sep) { Region = 0,0,2,2; }
    Node(DragnDrop) { Text = "Drop"; }
  }
  Node(Auxiliary) { Id = 6; Region = 5,5,50,50; Node(Menu) { Id = 1; Node(MenuItem) { Link = 1; } } }
})"},
                // A deep bottom margin lets later passes take more items into a column.
                {"a column menu with a deep bottom margin",
                 std::string("Node(TestPanel){Node(Menu){Arrange=4;Indent=2,2,2,40;"
                             "Node(Static){Name=\"Menu\";Region=0,0,40,12;}") +
                     "Node(MenuItem){" + item + "}Node(MenuItem){" + item + "}Node(MenuItem){" + item + "}}}"},
                // A caption without pictures is as wide as its menu makes it; it must not hold the menu to that.
                {"a caption wider than the content of a row menu",
                 "Node(TestPanel){Node(Menu){Arrange=2;GroupMode=4;Indent=0,40,2,0;Region=3,4,200,20;Gutter=0;"
                 "Node(Static){Name=\"Menu\";Region=0,0,40,12;}}}"},
                {"a caption over a column menu of several columns",
                 "Node(TestPanel){Node(Menu){Arrange=4;GroupMode=4;Indent=40,300,0,0;MaxSize=0,30;Region=3,4,200,20;"
                 "Node(Static){Name=\"Menu\";Region=0,0,400,12;}Node(MenuItem){Region=0,0,27,1;RegionFlags=44062721;}"
                 "Node(Menu){Region=0,0,55,24;RegionFlags=44063745;}Node(Button){Region=0,0,43,9;RegionFlags=44062721;}}}"},
                {"a column menu given a tall region", std::string("Node(TestPanel){Node(Menu){Arrange=4;Region=0,0,60,500;") +
                                                         "Node(MenuItem){" + item + "}Node(MenuItem){" + item + "}}}"},
                {"a column menu held by its largest height",
                 std::string("Node(TestPanel){Node(Menu){Arrange=4;MaxSize=0,30;Indent=2,2,2,30;") + "Node(MenuItem){" +
                     item + "}Node(MenuItem){" + item + "}Node(MenuItem){" + item + "}}}"},
                // The caption spans the menu; flagged as an item too, it was laid out in the column as well and
                // read back the width the menu gave it.
                {"a hidden caption flagged as an item of its column menu",
                 "Node(TestPanel){Node(Menu){Arrange=4;GroupMode=4;Indent=40,300,0,0;MaxSize=0,3;"
                 "Node(Static){Name=\"Menu\";Region=0,0,0,0;RegionFlags=44062721;}}}"},
                {"two menus whose one part is named as a caption, a Static in one and a Spin in the other, beside "
                 "an auxiliary layer whose Id is the second menu's",
                 "Node(TestPanel){Node(Menu){Node(Static){Name=\"Menu\";Region=0,0,40,12;}}"
                 "Node(Menu){Node(Spin){Name=\"Menu\";Region=0,0,40,12;}}"
                 "Node(Auxiliary){Id=2;Region=5,5,50,50;}}"},
                {"a scroller whose view is given no size, its content narrower than the view and taller",
                 ScrollerOfRows(R"(Region = 0,0,0,0;)", 40)},
                {"a scroller whose content fits beside no slider", ScrollerOfRows(R"(Region = 0,0,200,150;)", 7)},
            };
            // Generated menus: menus nested as items, docked or not, in every arrangement, linked to each other.
            for (unsigned seed = 1; seed <= 1500; ++seed)
                cases.push_back({"generated menus, seed " + std::to_string(seed), GeneratedMenus(seed)});
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.name);
                DescriptionItem description(c.text);
                ASSERT_NE(description.node, nullptr);
                std::string saved[2];
                const ConfigNode* from = description.node;
                ConfigNode first(PooledString("Node").Handle()), second(PooledString("Node").Handle());
                ConfigNode* to[2] = {&first, &second};
                for (int round = 0; round < 2; ++round)
                {
                    Region* tree = LoadRegionTree(*from, false);
                    ASSERT_NE(tree, nullptr);
                    owned.push_back(tree);
                    tree->BindPartsRecursive();
                    tree->SaveToItem(*to[round], true);
                    saved[round] = DescriptionText(*to[round]);
                    from = to[round];
                }
                EXPECT_EQ(saved[1], saved[0]);
            }
        }
    }
}
