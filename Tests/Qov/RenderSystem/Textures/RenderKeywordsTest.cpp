// The render system's keyword tables.
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/RenderKeywords.h"
#include "Qov/RenderSystem/TexParseContext.h"

#include <gtest/gtest.h>

using namespace Qov;

namespace
{
    TEST(RenderKeywords, MaterialWordsIgnoreCaseAndFallBack)
    {
        // Case does not matter. A word outside the table gives -1, as lookup4 does right after
        // lookup3 with 15, and so does the empty word.
        const std::pair<const char*, int> channels[] = {
            {"ambient", 0}, {"DIFFUSE", 1}, {"ShinStrength", 4}, {"filtercolor", 7}, {"displacement", 11},
            {"lookup3", 15}, {"lookup4", -1}, {"", -1}};
        for (const auto& [word, value] : channels)
            EXPECT_EQ(LookupMapChannel(word), value) << word;

        // An unknown source word gives 1, the same code as ONE, so a caller cannot tell the two
        // apart. srcColor is a destination word and falls back here too.
        const std::pair<const char*, int> sources[] = {
            {"zero", 0}, {"ONE", 1}, {"dstcolor", 2}, {"one_minus_dst_color", 3}, {"src_Alpha_Saturate", 8},
            {"srcColor", 1}, {"nonsense", 1}};
        for (const auto& [word, value] : sources)
            EXPECT_EQ(LookupSrcBlendFactor(word), value) << word;

        // Destinations have their own numbering: 2 is SrcColor here but dstcolor among the
        // sources. Unknown words give 0 instead of 1, and so do the words that belong to sources,
        // srcAlphaSaturate and dstColor.
        const std::pair<const char*, int> destinations[] = {
            {"one", 1}, {"SrcColor", 2}, {"one_Minus_Src_Color", 3}, {"oneminusdstalpha", 7},
            {"srcAlphaSaturate", 0}, {"dstColor", 0}, {"nonsense", 0}};
        for (const auto& [word, value] : destinations)
            EXPECT_EQ(LookupDstBlendFactor(word), value) << word;
        // A null word counts as unknown and is not read.
        EXPECT_EQ(LookupMapChannel(nullptr), -1);
    }

    TEST(RenderKeywords, ModifierSuffixesMatchExactly)
    {
        // The flag picks between two codes for the same suffix: _x2 is 1 without it and 13 with
        // it. .rgb and .xyz are two spellings of code 25. Unlike the material words these respect
        // case, so _X2 gives 0, as do the incomplete _x and the empty suffix.
        const std::tuple<const char*, bool, int> cases[] = {
            {"_x2", false, 1}, {"_x2", true, 13}, {"_x4", true, 2}, {"_db", false, 7}, {"_bias", false, 12},
            {"_bx2", false, 14}, {".rgb", false, 25}, {".xyz", false, 25}, {".yzw", false, 27}, {".w", false, 18},
            {"_X2", false, 0}, {".RGB", false, 0}, {"_x", false, 0}, {"", false, 0}};
        for (const auto& [suffix, alternative, code] : cases)
            EXPECT_EQ(LookupModifierSuffix(suffix, alternative), code) << suffix << " " << alternative;
    }

    TEST(RenderKeywords, DefineKeysJoinPairsInOrder)
    {
        // A pair adds ":name:value", and no pairs give an empty key. Order is part of the key, so
        // the same pairs listed the other way round would give a different one.
        EXPECT_EQ(BuildDefineKey({}), "");
        EXPECT_EQ(BuildDefineKey({{"FOG", "1"}, {"LIGHTS", "3"}}), ":FOG:1:LIGHTS:3");
    }

    // Counts destructions in a variable of the test, held by reference, so that variable has to
    // outlive the items.
    struct CountedItem : ParseItem
    {
        explicit CountedItem(int& deleted) : deleted(deleted) {}
        ~CountedItem() override { ++deleted; }
        int& deleted;
    };

    TEST(TexParseContext, StartsEmptyAndLetsGoOfEverythingItLists)
    {
        // Declared outside the inner block, because the items are destroyed when the context
        // leaves that block and the count is read afterwards.
        int deleted = 0;
        {
            TexParseContext context;
            EXPECT_EQ(context.version, 0.0f);
            EXPECT_TRUE(context.name.IsNull());
            EXPECT_EQ(context.headerItems.head, nullptr);
            EXPECT_EQ(context.sections.count, 0);
            EXPECT_EQ(context.parser, nullptr);
            EXPECT_EQ(context.combiner, nullptr);
            EXPECT_EQ(context.apiId, 0);
            EXPECT_FALSE(context.failed);

            context.name = PooledString("bridgeSelected");
            context.aliases.push_back({0, PooledString("selectCol")});
            auto* first = new CountedItem(deleted);
            auto* second = new CountedItem(deleted);
            context.headerItems.Append(first);
            context.headerItems.Append(second);
            // Goes into a second list, so the final count of 3 shows that both lists delete what
            // they hold.
            context.sections.Append(new CountedItem(deleted));
            EXPECT_EQ(context.headerItems.head, first);
            EXPECT_EQ(first->next, second);
            EXPECT_EQ(context.headerItems.tail, second);
            EXPECT_EQ(context.headerItems.count, 2);
        }
        EXPECT_EQ(deleted, 3);
    }

    TEST(MaterialColours, AssignCopiesTheWholeBlock)
    {
        MaterialColours source;
        // The colours and the shininess get values of their own, so a part left out of the copy
        // would show in the comparison.
        source.ambient = {0.1f, 0.2f, 0.3f, 0.4f};
        source.emissive = {1, 0.3f, 0.3f, 1};
        source.shininess = 12.5f;
        MaterialColours target;
        target.Assign(source);
        EXPECT_EQ(target, source);
    }
}
