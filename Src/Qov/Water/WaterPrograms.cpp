/*
 * Registers the built-in water program texts once per process, telling vertex-program files from
 * pixel programs by the "vs" that starts their names.
 */
#include "Qov/Water/WaterPrograms.h"

#include <cstring>
#include <mutex>

namespace Qov
{
    bool IsWaterVertexFile(const EmbeddedText& text) { return std::strncmp(text.name, "vs", 2) == 0; }

    void RegisterBuiltinWaterPrograms()
    {
        // Once per process, as the bump programs are.
        static std::once_flag once;
        std::call_once(once, [] { RegisterEmbeddedProgramTexts(BuiltinWaterProgramTexts(), &IsWaterVertexFile); });
    }
}
