/*
 * Builds one heap array of pooled strings, the pixel format names followed by two further names,
 * and hands out references into it. The accessors go through Name, which has the array built on
 * the first call. Release frees it at module shutdown; the once flag is spent by then, so later
 * calls find a null array and get the empty fallback.
 */
#include "Qov/RenderSystem/TextureNames.h"

#include "Qov/KernelStandard/Run/ModuleTable.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <mutex>

namespace Qov
{
    namespace
    {
        const char* const kFormatNames[kTexFormatCount] = {
            "NULL",   "RGBA8888", "BGRA8888", "RGB0888", "BGR0888", "RGB888", "BGR888",
            "BGR555", "BGR555",   "BGR555",   "DXT1",    "DXT1",    "DXT3",   "DXT5",
        };
        // The two further names sit right behind the formats, at kTexFormatCount and
        // kTexFormatCount + 1.
        constexpr int kMaterials = kTexFormatCount;
        constexpr int kSubstitute = kTexFormatCount + 1;
        constexpr int kNameCount = kTexFormatCount + 2;

        // On the heap, so that nothing is left to a static destructor running after the string pool is gone.
        PooledString* g_names = nullptr;
        std::once_flag g_made;

        const PooledString& Name(int index)
        {
            TextureNames::Create();
            static const PooledString none;
            return g_names ? g_names[index] : none;
        }
    }

    void TextureNames::Create()
    {
        std::call_once(g_made, [] {
            g_names = new PooledString[kNameCount];
            for (int kind = 0; kind < kTexFormatCount; ++kind)
                g_names[kind] = PooledString(kFormatNames[kind]);
            g_names[kMaterials] = PooledString("Materials");
            g_names[kSubstitute] = PooledString("substituteTexture");
            RegisterModuleShutdown(&TextureNames::Release);
        });
    }

    void TextureNames::Release()
    {
        delete[] g_names;
        g_names = nullptr;
    }

    const PooledString& TextureNames::Format(int kind)
    {
        // The range check matters because kTexFormatCount itself would land on "Materials" rather
        // than fail.
        return Name(kind >= 0 && kind < kTexFormatCount ? kind : kTexNone);
    }

    const PooledString& TextureNames::Materials() { return Name(kMaterials); }

    const PooledString& TextureNames::Substitute() { return Name(kSubstitute); }
}
