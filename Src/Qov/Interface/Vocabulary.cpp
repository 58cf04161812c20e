#include "Qov/Interface/Vocabulary.h"

#include "Qov/KernelStandard/Run/ModuleTable.h"

#include <atomic>
#include <mutex>

namespace Qov::UI
{
    namespace
    {
        const char* const kTexts[Vocabulary::kSize] = {
#define QOV_UI_WORD(Constant, Text) Text,
#include "Qov/Interface/VocabularyWords.inc"
#undef QOV_UI_WORD
        };

        std::mutex g_lock;
        std::atomic<bool> g_filled{false};
        PooledString g_handles[Vocabulary::kSize];
    }

    void Vocabulary::Acquire()
    {
        std::lock_guard hold(g_lock);
        if (g_filled)
            return;
        for (int k = 0; k < kSize; ++k)
            if (kTexts[k])
                g_handles[k].Assign(kTexts[k]);
        g_filled = true;
        RegisterModuleShutdown(&Vocabulary::Release);
    }

    void Vocabulary::Release()
    {
        std::lock_guard hold(g_lock);
        for (PooledString& handle : g_handles)
            handle.Clear();
        g_filled = false;
    }

    bool Vocabulary::IsFilled()
    {
        return g_filled.load();
    }

    const PooledString& Vocabulary::Get(Words::Word word)
    {
        if (!g_filled)
            Acquire();
        return g_handles[word];
    }
}
