#pragma once
// The interface vocabulary: every name the interface compares (description keys, part, callback, command and class
// names, default texts) interned once, so that look-ups compare handles. The table is filled on first use and
// released by the module shutdown table at exit; a later use fills it again.
#include "Qov/KernelStandard/Text/PooledString.h"

namespace Qov::UI
{
    namespace Words
    {
        enum Word : int
        {
#define QOV_UI_WORD(Constant, Text) Constant,
#include "Qov/Interface/VocabularyWords.inc"
#undef QOV_UI_WORD
            kCount
        };
    }

    class Vocabulary
    {
    public:
        static constexpr int kSize = Words::kCount;
        static_assert(kSize == 254);

        // The handle of a word (filling the table when needed); never-assigned words are the null handle.
        static const PooledString& Get(Words::Word word);
        // Fills the table unless it is filled; registers the release with the module shutdown table.
        static void Acquire();
        // Releases every handle (the shutdown function).
        static void Release();
        static bool IsFilled();
    };

    // Shorthand for look-ups: W(Words::kName).Handle() is a ConfigNode key.
    inline const PooledString& W(Words::Word word) { return Vocabulary::Get(word); }
}
