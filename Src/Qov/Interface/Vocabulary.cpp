/*
 * Holds the interface's fixed words as pooled strings, filled on the first Get and cleared by
 * Release at module shutdown. The mutex guards filling and clearing; the atomic flag lets Get skip
 * it once the table is full.
 */
#include "Qov/Interface/Vocabulary.h"

#include "Qov/KernelStandard/Run/ModuleTable.h"

#include <atomic>
#include <mutex>

namespace Qov::UI
{
    namespace
    {
        const char* const kVocabularyTexts[Vocabulary::kSize] = {
#define QOV_UI_WORD(Constant, Text) Text,
#include "Qov/Interface/VocabularyWords.inc"
#undef QOV_UI_WORD
        };

        std::mutex g_vocabularyLock;
        std::atomic<bool> g_vocabularyFilled{false};
        PooledString g_vocabularyHandles[Vocabulary::kSize];
    }

    void Vocabulary::Acquire()
    {
        std::lock_guard hold(g_vocabularyLock);
        // Tested again under the lock, since another thread may have filled the table while this
        // one waited.
        if (g_vocabularyFilled)
            return;
        for (int k = 0; k < kSize; ++k)
            if (kVocabularyTexts[k])
                g_vocabularyHandles[k].Assign(kVocabularyTexts[k]);
        // Set last: Get reads the flag without the lock and would otherwise hand out unfilled
        // handles.
        g_vocabularyFilled = true;
        RegisterModuleShutdown(&Vocabulary::Release);
    }

    void Vocabulary::Release()
    {
        std::lock_guard hold(g_vocabularyLock);
        for (PooledString& handle : g_vocabularyHandles)
            handle.Clear();
        g_vocabularyFilled = false;
    }

    bool Vocabulary::IsFilled()
    {
        return g_vocabularyFilled.load();
    }

    const PooledString& Vocabulary::Get(Words::Word word)
    {
        if (!g_vocabularyFilled)
            Acquire();
        return g_vocabularyHandles[word];
    }
}
