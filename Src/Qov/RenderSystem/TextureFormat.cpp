/*
 * Holds the arithmetic of texture formats: how many bytes a level takes, how one uncompressed
 * texel reads as R, G, B, A bytes, and how many mip levels a size has. The functions do not depend
 * on each other and keep no state. An unsupported format is reported through the return value.
 */
#include "Qov/RenderSystem/TextureFormat.h"

namespace Qov
{
    std::int64_t TextureLevelBytes(int format, std::int64_t width, std::int64_t height)
    {
        // Tested before the format, so an empty level gives 0 even for an unknown format.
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
            // Compressed data comes in whole 4 x 4 blocks, so sides round up: 5 x 5 takes 2 * 2 *
            // 8 = 32 bytes, and even 1 x 1 takes 8.
            return ((width + 3) / 4) * ((height + 3) / 4) * 8;
        case kTexDXT3:
        case kTexDXT5:
            return ((width + 3) / 4) * ((height + 3) / 4) * 16;
        default:
            return -1;
        }
    }

    bool ReadTexelRGBA(int kind, const std::uint8_t* in, std::uint8_t* out)
    {
        switch (kind)
        {
        case kTexRGBA8888:
        case kTexRGB0888:
        case kTexRGB888:
        case kTexBGRA8888:
        case kTexBGR0888:
        case kTexBGR888:
        {
            // Kinds 1, 3 and 5 store blue, green, red (then alpha or a spare byte); 2, 4 and 6 red first.
            const bool blueFirst = kind == kTexRGBA8888 || kind == kTexRGB0888 || kind == kTexRGB888;
            // The two buffers must not overlap: with blue first, out[0] is written before in[0] is
            // read.
            out[0] = in[blueFirst ? 2 : 0], out[1] = in[1], out[2] = in[blueFirst ? 0 : 2];
            out[3] = kind == kTexRGBA8888 || kind == kTexBGRA8888 ? in[3] : 255;
            return true;
        }
        case kTexBGR555a: // R4 G4 B4 A4 from the top bits of a little-endian word
        case kTexBGR555b: // R5 G6 B5
        case kTexBGR555c: // R5 G5 B5 A1
        {
            const unsigned word = unsigned(in[0]) | unsigned(in[1]) << 8;
            if (kind == kTexBGR555a)
            {
                // The bytes 0F F8 form the word 0xF80F: red 15, green 8, blue 0 and alpha 15,
                // widened to 255, 136, 0 and 255.
                out[0] = ExpandTexelBits(word >> 12 & 15, 4), out[1] = ExpandTexelBits(word >> 8 & 15, 4);
                out[2] = ExpandTexelBits(word >> 4 & 15, 4), out[3] = ExpandTexelBits(word & 15, 4);
            }
            else if (kind == kTexBGR555b)
            {
                out[0] = ExpandTexelBits(word >> 11 & 31, 5), out[1] = ExpandTexelBits(word >> 5 & 63, 6);
                out[2] = ExpandTexelBits(word & 31, 5), out[3] = 255;
            }
            else
            {
                out[0] = ExpandTexelBits(word >> 11 & 31, 5), out[1] = ExpandTexelBits(word >> 6 & 31, 5);
                out[2] = ExpandTexelBits(word >> 1 & 31, 5), out[3] = (word & 1) ? 255 : 0;
            }
            return true;
        }
        default:
            return false;
        }
    }

    int FullMipCount(int width, int height)
    {
        int side = width > height ? width : height;
        int count = 1;
        // For 300 x 200 the side goes 300, 150, 75, 37, 18, 9, 4, 2, 1, so the count is 9.
        while (side >= 2)
        {
            side >>= 1;
            ++count;
        }
        return count;
    }
}
