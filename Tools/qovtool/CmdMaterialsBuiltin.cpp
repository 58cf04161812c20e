// qovtool materials builtin INDEX OUT.tga: the pixels a built-in lighting texture uploads, a cube map's six faces
// side by side in upload order (+X, -X, +Y, -Y, +Z, -Z); alpha 255 as uploaded.
#include "Commands.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/Render3DCore/BuiltinLightingTextures.h"

#include <cstdlib>
#include <cstring>

namespace QovTool
{
    int MaterialBuiltin(int argc, char** argv)
    {
        const char* usage = "usage: materials builtin INDEX OUT.tga (INDEX 0 to 4)";
        if (argc != 4)
            return Fail("materials builtin", usage);
        char* end = nullptr;
        const long index = std::strtol(argv[2], &end, 10);
        int side = 0, faces = 0;
        if (!*argv[2] || *end || !Qov::BuiltinLightingTextureShape(int(index), side, faces))
            return Fail("materials builtin", usage);
        Qov::PixelBuffer strip;
        if (!strip.Create({side * faces, side}, 0, Qov::PixelBuffer::kARGB, nullptr, 0) || !strip.GetData())
            return Fail("materials builtin", "out of memory");
        Qov::PixelBuffer face;
        for (int f = 0; f < faces; ++f)
        {
            if (!Qov::FillBuiltinLightingFace(int(index), f, face))
                return Fail("materials builtin", "cannot generate the texture");
            for (int y = 0; y < side; ++y)
                std::memcpy(strip.GetData() + size_t(y) * strip.GetPitch() + size_t(f) * side * 4,
                            face.GetData() + size_t(y) * face.GetPitch(), size_t(side) * 4);
        }
        if (!strip.WriteTGA(argv[3]))
            return Fail(argv[3], "cannot write the image");
        return 0;
    }
}
