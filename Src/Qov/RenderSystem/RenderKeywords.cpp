/*
 * Turns words of the text formats into small integer codes by a linear search of fixed tables, and
 * joins define pairs into a key string. Channels and blend factors share one search that ignores
 * case and takes the answer for unknown words from its caller. Suffixes have a search of their own
 * because their case counts.
 */
#include "Qov/RenderSystem/RenderKeywords.h"

#include "Qov/KernelStandard/Text/CharTables.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        struct Keyword
        {
            const char* word;
            int value;
        };

        // The table's length is deduced from the array, so adding a row needs no other change. A
        // null word counts as unknown, and the first matching row wins.
        template <std::size_t N>
        int Find(const Keyword (&table)[N], const char* word, int missing)
        {
            if (!word)
                return missing;
            for (const Keyword& k : table)
            {
                if (CompareNoCase(word, k.word) == 0)
                    return k.value;
            }
            return missing;
        }

        const Keyword kMapChannels[] = {
            {"ambient", 0}, {"diffuse", 1}, {"specular", 2}, {"shine", 3}, {"shinstrength", 4}, {"selfillum", 5},
            {"opacity", 6}, {"filtercolor", 7}, {"bump", 8}, {"reflect", 9}, {"refract", 10},
            {"displacement", 11}, {"lookup0", 12}, {"lookup1", 13}, {"lookup2", 14}, {"lookup3", 15}};

        // Case is ignored but underscores are not, so each spelling needs its own row. Code 2 is
        // the destination colour here and the source colour in kDstFactors, so codes must not be
        // passed between the two tables. "srcColor" is absent here and gives the fallback 1.
        const Keyword kSrcFactors[] = {
            {"zero", 0}, {"one", 1}, {"dstColor", 2}, {"oneMinusDstColor", 3}, {"srcAlpha", 4},
            {"oneMinusSrcAlpha", 5}, {"dstAlpha", 6}, {"oneMinusDstAlpha", 7}, {"srcAlphaSaturate", 8},
            {"dst_Color", 2}, {"one_Minus_Dst_Color", 3}, {"src_Alpha", 4}, {"one_Minus_Src_Alpha", 5},
            {"dst_Alpha", 6}, {"one_Minus_Dst_Alpha", 7}, {"src_Alpha_Saturate", 8}};

        const Keyword kDstFactors[] = {
            {"zero", 0}, {"one", 1}, {"srcColor", 2}, {"oneMinusSrcColor", 3}, {"srcAlpha", 4},
            {"oneMinusSrcAlpha", 5}, {"dstAlpha", 6}, {"oneMinusDstAlpha", 7}, {"src_Color", 2},
            {"one_Minus_Src_Color", 3}, {"src_Alpha", 4}, {"one_Minus_Src_Alpha", 5}, {"dst_Alpha", 6},
            {"one_Minus_Dst_Alpha", 7}};

        // Several spellings share a code: ".r" and ".x" both give 15, "_db" and "_dz" both give 7.
        // Code 13 has no row, as it comes only from the alternative form of "_x2".
        const Keyword kSuffixes[] = {
            {"_x2", 1}, {"_x4", 2}, {"_x8", 3}, {"_d2", 4}, {"_d4", 5}, {"_d8", 6}, {"_dz", 7}, {"_dw", 8},
            {"_db", 7}, {"_da", 8}, {"_sat", 9}, {"_bias", 12}, {"_bx2", 14}, {".r", 15}, {".g", 16}, {".b", 17},
            {".a", 18}, {".rg", 19}, {".rb", 20}, {".ra", 21}, {".gb", 22}, {".ga", 23}, {".ba", 24}, {".rgb", 25},
            {".rga", 26}, {".gba", 27}, {".x", 15}, {".y", 16}, {".z", 17}, {".w", 18}, {".xy", 19}, {".xz", 20},
            {".xw", 21}, {".yz", 22}, {".yw", 23}, {".zw", 24}, {".xyz", 25}, {".xyw", 26}, {".yzw", 27}};
    }

    int LookupMapChannel(const char* word) { return Find(kMapChannels, word, -1); }
    int LookupSrcBlendFactor(const char* word) { return Find(kSrcFactors, word, 1); }
    int LookupDstBlendFactor(const char* word) { return Find(kDstFactors, word, 0); }

    int LookupModifierSuffix(const char* suffix, bool alternative)
    {
        if (!suffix)
            return 0;
        for (const Keyword& k : kSuffixes)
        {
            // Only "_x2" has code 1, so testing the value is enough to pick out that suffix.
            if (std::strcmp(suffix, k.word) == 0)
                return alternative && k.value == 1 ? 13 : k.value;
        }
        return 0;
    }

    // The pairs A=1, B=2 give ":A:1:B:2". They are not sorted, so the same defines in another
    // order give a different key; no defines give an empty one.
    std::string BuildDefineKey(const std::vector<std::pair<std::string, std::string>>& defines)
    {
        std::string key;
        for (const auto& [name, value] : defines)
        {
            key += ':';
            key += name;
            key += ':';
            key += value;
        }
        return key;
    }
}
