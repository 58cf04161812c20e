#include "Qov/Water/WaterPrograms.h"

#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <cstring>
#include <mutex>

namespace Qov
{
    bool IsWaterVertexFile(const EmbeddedText& text) { return std::strncmp(text.name, "vs", 2) == 0; }

    void RegisterBuiltinWaterPrograms()
    {
        // Once per process: a later registration while a display exists would reach only that display's managers.
        static std::once_flag once;
        std::call_once(once, [] {
            for (const EmbeddedText& text : BuiltinWaterProgramTexts())
            {
                if (IsWaterVertexFile(text))
                    RegisterInlineGfxPrograms(TextBuffer(text.name), text.text);
                else
                    RegisterTextureCombinerSource(PooledString(text.name), text.text);
            }
        });
    }
}
