// The interface vocabulary and the class registry: handles, the class-name rules, single registration, and the
// manifest's interface classes.
#include "RegionTestSupport.h"

#include "Qov/Interface/Vocabulary.h"

#include <cstring>
#include <set>

namespace QovTest::UI
{
    namespace
    {
        using Registry = RegionFixture;

        // A word counts as found when its handle equals the pooled string of the same text, so
        // this test pins both the texts and the way equal texts are pooled together.
        TEST(Vocabulary, HandlesAreThePooledStringsOfTheirTexts)
        {
            for (const char* text : {"Id", "Region", "Node", "RegionFlags", "OnGotFocus", "DoClose", "PopUps",
                                     "Menu Item", "Button TR", "Static"})
            {
                bool found = false;
                // The cast needs the words to be numbered without gaps from 0 to kSize - 1. The
                // position of a match does not matter, since several words may carry the same
                // text.
                for (int k = 0; k < Vocabulary::kSize; ++k)
                    if (W(Words::Word(k)) == PooledString(text))
                        found = true;
                EXPECT_TRUE(found) << text;
            }
            EXPECT_EQ(W(Words::kId), PooledString("Id"));
            EXPECT_EQ(W(Words::kRegion), PooledString("Region"));
            EXPECT_EQ(W(Words::kMenuItemText), PooledString("Menu Item"));
            // Two words with one text must give one handle. These pairs are why the distinct count
            // at the end of the test is lower than the number of words that are not null.
            EXPECT_EQ(W(Words::kStatic), W(Words::kStaticAgain));
            EXPECT_EQ(W(Words::kEdit), W(Words::kEditAgain));
            EXPECT_EQ(W(Words::kButtonTR), W(Words::kButtonTRAgain));
            // The empty text is a real handle and differs from null: it goes into the distinct set
            // below, not into the null count.
            EXPECT_FALSE(W(Words::kEmpty).IsNull());
            EXPECT_STREQ(W(Words::kEmpty).Text(), "");
            // The two literals join into one string, so each character and its order count,
            // including the space before the closing apostrophe.
            EXPECT_STREQ(W(Words::kCharacterSet).Text(), "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                         ".,~`!@#$%^&*()-=_+\\|{}[];:\"<>/? '");
            int nulls = 0;
            std::set<const void*> distinct;
            for (int k = 0; k < Vocabulary::kSize; ++k)
            {
                if (W(Words::Word(k)).IsNull())
                    ++nulls;
                else
                    distinct.insert(W(Words::Word(k)).Handle());
            }
            // These totals are exact, so a change to the vocabulary has to change them too. A new
            // text adds one to the distinct count, while a second word for a text already there
            // adds nothing.
            EXPECT_EQ(nulls, 3);
            EXPECT_EQ(distinct.size(), 248u); // 247 names and the empty text
        }

        TEST(Vocabulary, ReleasedHandlesAreFilledAgainOnUse)
        {
            Vocabulary::Acquire();
            ASSERT_TRUE(Vocabulary::IsFilled());
            // One Release must be enough to empty the table, so the test holds only if nothing
            // else keeps the vocabulary filled at this point.
            Vocabulary::Release();
            EXPECT_FALSE(Vocabulary::IsFilled());
            // Reading a word through W is what fills the table again, so the two IsFilled checks
            // have to stand on either side of this line.
            EXPECT_EQ(W(Words::kNode), PooledString("Node"));
            EXPECT_TRUE(Vocabulary::IsFilled());
        }

        TEST_F(Registry, ClassNamesResolveByTheirRules)
        {
            const struct
            {
                const char* given;
                const char* resolved;
            } cases[] = {
                {"IButton", "Button"}, {"Button", "Button"},     {"Edit", "EditBox"}, {"IEdit", "EditBox"},
                {"Aux", "Auxiliary"},  {"IAux", "Auxiliary"},    {"IDialog", "Dialog"}, {"EditBox", "EditBox"},
                {"I", ""},             {"", ""},                  {"Auxiliary", "Auxiliary"}, {"iButton", "iButton"},
                {"IIcon", "Icon"},     {"Editor", "Editor"},
            };
            for (const auto& c : cases)
                EXPECT_STREQ(ResolveRegionClassName(PooledString(c.given)).Text(), c.resolved) << c.given;
        }

        TEST_F(Registry, RegionsAreCreatedByClassName)
        {
            // "ITestPanel" shows that creation applies the name rules first. "dialog.txt" is
            // registered, as the next test shows, but in the resource group, so it must not
            // produce a region.
            const struct
            {
                const char* name;
                const char* className; // null: nothing is created
            } cases[] = {
                {"TestPanel", "TestPanel"}, {"ITestPanel", "TestPanel"}, {"TestWidget", "TestWidget"},
                {"ViewPort", nullptr},      {"HtmlControl", nullptr},    {"NoSuchClass", nullptr},
                {"", nullptr},              {"tga-tex", nullptr},        {"dialog.txt", nullptr},
            };
            for (const auto& c : cases)
            {
                Region* r = CreateRegionByClassName(c.name);
                if (!c.className)
                {
                    EXPECT_EQ(r, nullptr) << c.name;
                    // The checks below use the region, so a row that expects null has to stop
                    // here.
                    continue;
                }
                ASSERT_NE(r, nullptr) << c.name;
                EXPECT_EQ(r->GetClassName(), PooledString(c.className));
                // The caller gets the only reference, which is why the single Release below is
                // enough.
                EXPECT_EQ(r->RefCount(), 1);
                r->Release();
            }
        }

        TEST_F(Registry, RegisteringTwiceLeavesOneFactoryPerClass)
        {
            PluginType* before = nullptr;
            // A result of 0 means the type was found. As this succeeds before the explicit calls
            // below, the classes are already registered, and those calls are repeats.
            ASSERT_EQ(GetPluginTypeInGroup(PluginGroupId::UIControlsFactory, PooledString("TestPanel"), before), 0);
            PluginType* dialogType = nullptr;
            ASSERT_EQ(GetPluginTypeInGroup(PluginGroupId::ResourceFactory, PooledString("dialog.txt"), dialogType), 0);
            RegisterInterfaceTestPlugins();
            RegisterInterfaceTestPlugins();
            PluginType* after = nullptr;
            ASSERT_EQ(GetPluginTypeInGroup(PluginGroupId::UIControlsFactory, PooledString("TestPanel"), after), 0);
            PluginType* dialogAfter = nullptr;
            ASSERT_EQ(GetPluginTypeInGroup(PluginGroupId::ResourceFactory, PooledString("dialog.txt"), dialogAfter), 0);
            // The types found earlier are still held here, so a type built anew could not take
            // over an old address and pass the comparison by chance.
            EXPECT_EQ(before, after);
            EXPECT_EQ(dialogType, dialogAfter);
            EXPECT_EQ(InterfacePlugins()->FindType(PluginId::InterfaceSystem_dialog_txt), dialogType);
            // One Release answers each of the four group lookups, so a type found twice is
            // released twice. The FindType result above is not released.
            for (PluginType* t : {before, after, dialogType, dialogAfter})
                t->Release();
        }

        // The manifest's interface classes of the two control groups.
        struct InterfaceManifestEntry
        {
            const char* library;
            const char* name;
            Guid group;
            // The Register argument of the manifest row as text; "None" marks a row without a
            // registration.
            const char* registration;
        };
        // The rows come from the manifest itself: the macros below turn each plugin or sharing
        // entry into one row, while group, remap and replace entries expand to nothing. A class
        // added to the manifest is therefore tested without a change here.
        const InterfaceManifestEntry kInterfaceManifest[] = {
#define QOV_PLUGIN_GROUP(Id, Name, Parent, ...)
#define QOV_PLUGIN(Id, Library, Name, Group, Register, ...) {Library, Name, PluginGroupId::Group, #Register},
#define QOV_PLUGIN_SHARING(Id, Library, Name, Group, Register, SharedId) \
    {Library, Name, PluginGroupId::Group, #Register},
#define QOV_PLUGIN_REMAP(Id, ...)
#define QOV_PLUGIN_REPLACE(Id, ReplacedId)
#include "Qov/KernelStandard/Plugins/PluginManifest.inc"
#undef QOV_PLUGIN_GROUP
#undef QOV_PLUGIN
#undef QOV_PLUGIN_SHARING
#undef QOV_PLUGIN_REMAP
#undef QOV_PLUGIN_REPLACE
        };

        TEST_F(Registry, EveryManifestInterfaceClassIsRegisteredOrHasNoClass)
        {
            // No class is ever built for these: creating them fails.
            const std::set<std::string> classless{"HtmlControl", "HtmlParagraph", "ViewPort", "Paragraph"};
            int seen = 0, built = 0;
            for (const InterfaceManifestEntry& e : kInterfaceManifest)
            {
                const bool controls = e.group == PluginGroupId::UIControlsFactory ||
                                      e.group == PluginGroupId::UserUIControlFactory;
                if (std::strcmp(e.library, "InterfaceSystem") != 0 || !controls)
                    continue;
                ++seen;
                const PooledString name(e.name);
                const bool registered = IsRegionClassRegistered(name);
                if (classless.count(e.name))
                {
                    // Both halves matter: the name must be missing from the registry, and asking
                    // for it must still return null.
                    EXPECT_FALSE(registered) << e.name;
                    EXPECT_EQ(CreateRegionByClassName(name), nullptr) << e.name;
                }
                else if (std::strcmp(e.registration, "None") != 0)
                {
                    ++built;
                    EXPECT_TRUE(registered) << e.name;
                    Region* r = CreateRegionByClassName(name);
                    ASSERT_NE(r, nullptr) << e.name;
                    EXPECT_EQ(r->GetClassName(), name);
                    r->Release();
                }
                else
                    ADD_FAILURE() << e.name << " has no registration and no class";
            }
            // The sum works only if each classless name has exactly one row. With 4 such names, a
            // lost "ViewPort" row would leave seen one short of 4 + built.
            EXPECT_EQ(seen, int(classless.size()) + built);
            // Where the groups differ from the registration order of old, the manifest holds: "Slider" is a user
            // control and "RollUp" a plain control, found through the parent group either way.
            for (const InterfaceManifestEntry& e : kInterfaceManifest)
            {
                if (!std::strcmp(e.name, "Slider") && !std::strcmp(e.library, "InterfaceSystem"))
                {
                    EXPECT_EQ(e.group, PluginGroupId::UserUIControlFactory);
                }
                // Unlike the Slider check, this one does not look at the library, so a "RollUp"
                // row from anywhere must be in the plain group.
                if (!std::strcmp(e.name, "RollUp"))
                {
                    EXPECT_EQ(e.group, PluginGroupId::UIControlsFactory);
                }
            }
        }
    }
}
