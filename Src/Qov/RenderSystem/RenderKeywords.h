#pragma once
// Keyword tables of the render system's text formats: material map channels, blend factors and the modifier
// suffixes of texture-program instructions.
#include <string>
#include <utility>
#include <vector>

namespace Qov
{
    // Without regard to case; -1 for an unknown word.
    int LookupMapChannel(const char* word);
    // Without regard to case; an unknown word gives 1 (one).
    int LookupSrcBlendFactor(const char* word);
    // Without regard to case; an unknown word gives 0 (zero).
    int LookupDstBlendFactor(const char* word);
    // An exact match gives the suffix's code, anything else 0; "_x2" gives 13 when the alternative form is asked.
    int LookupModifierSuffix(const char* suffix, bool alternative);
    // ":name:value" for each pair, in order: the key of a program variant.
    std::string BuildDefineKey(const std::vector<std::pair<std::string, std::string>>& defines);
}
