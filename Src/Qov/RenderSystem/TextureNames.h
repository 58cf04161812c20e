#pragma once
// Names the texture code keeps pooled for the whole run: the names of the texture pixel formats, "Materials" and
// "substituteTexture". They are made once, on the first use or when the texture manager starts, and let go by the
// module shutdown at exit.
#include "Qov/KernelStandard/Text/PooledString.h"

namespace Qov
{
    class TextureNames
    {
    public:
        // Makes the names (once).
        static void Create();
        // Lets them go; the accessors answer empty names afterwards.
        static void Release();

        // The name of a pixel format kind: "NULL" for 0, "RGBA8888" for 1 ... "BGR555" for each of the three
        // 16-bit kinds, "DXT1" for both kinds with 1-bit alpha, "DXT3", "DXT5"; "NULL" for kinds outside the table.
        static const PooledString& Format(int kind);
        static const PooledString& Materials();
        static const PooledString& Substitute();
    };
}
