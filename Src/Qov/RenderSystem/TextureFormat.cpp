#include "Qov/RenderSystem/TextureFormat.h"

namespace Qov
{
    std::int64_t TextureLevelBytes(int format, std::int64_t width, std::int64_t height)
    {
        if (width < 1 || height < 1)
            return 0;
        switch (format)
        {
        case kTexRGBA8888:
        case kTexBGRA8888:
        case kTexRGB0888:
        case kTexBGR0888:
            return width * height * 4;
        case kTexRGB888:
        case kTexBGR888:
            return width * height * 3;
        case kTexBGR555a:
        case kTexBGR555b:
        case kTexBGR555c:
            return width * height * 2;
        case kTexLuminance8:
        case kTexAlpha8:
            return width * height;
        case kTexLuminanceAlpha88:
        case kTexDepth16:
            return width * height * 2;
        case kTexDepth24:
            return width * height * 3;
        case kTexDepth32:
            return width * height * 4;
        case kTexDXT1:
        case kTexDXT1Alpha:
            return ((width + 3) / 4) * ((height + 3) / 4) * 8;
        case kTexDXT3:
        case kTexDXT5:
            return ((width + 3) / 4) * ((height + 3) / 4) * 16;
        default:
            return -1;
        }
    }

    int FullMipCount(int width, int height)
    {
        int side = width > height ? width : height;
        int count = 1;
        while (side >= 2)
        {
            side >>= 1;
            ++count;
        }
        return count;
    }
}
