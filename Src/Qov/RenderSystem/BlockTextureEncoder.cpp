/*
 * Compresses one picture into DXT blocks in two stages. ReadTexels first brings the source, either
 * a pixel buffer or raw stored texels, into one R, G, B, A byte array. EncodeBlockTexture then
 * cuts that array into 4 x 4 squares and has squish fit each one, writing the blocks row by row
 * into a raw image. Failures return null before a block is written.
 */
#include "Qov/RenderSystem/BlockTextureEncoder.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <squish.h>

#include <cstring>
#include <memory>
#include <vector>

namespace Qov
{
    namespace
    {
        // The picture's texels as R, G, B, A rows; false for pixels that cannot be read.
        bool ReadTexels(const PixelBuffer& image, int storedFormat, std::vector<squish::u8>& rgba)
        {
            const int width = image.GetWidth(), height = image.GetHeight();
            const std::size_t count = std::size_t(width) * std::size_t(height);
            const int source = image.GetFormat();
            if (source == PixelBuffer::kNoMemory)
            {
                // The stored kinds run from 1 to 9, so a raw image passed with the default of 0 is
                // refused.
                if (storedFormat < kTexRGBA8888 || storedFormat > kTexBGR555c)
                    return false;
                // A 1 x 1 level is one texel, so its size serves as the step through the unpadded
                // rows.
                const std::int64_t texelBytes = TextureLevelBytes(storedFormat, 1, 1);
                // A short block would be read past its end.
                if (image.GetDataSize() < TextureLevelBytes(storedFormat, width, height))
                    return false;
                rgba.resize(count * 4);
                const std::uint8_t* in = image.GetData();
                for (std::size_t i = 0; i < count; ++i, in += texelBytes)
                    ReadTexelRGBA(storedFormat, in, &rgba[i * 4]);
                return true;
            }
            if (source != PixelBuffer::kRGB24 && source != PixelBuffer::kARGB && source != PixelBuffer::kXRGB &&
                source != PixelBuffer::kRGB565)
                return false;
            rgba.resize(count * 4);
            const bool alpha = source == PixelBuffer::kARGB;
            std::size_t at = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x, at += 4)
                {
                    // The pixel is packed as alpha, red, green, blue from the top byte: 0x80FF4020
                    // becomes FF, 40, 20, 80.
                    const std::uint32_t c = image.GetPixel({x, y});
                    rgba[at] = squish::u8(c >> 16);
                    rgba[at + 1] = squish::u8(c >> 8);
                    rgba[at + 2] = squish::u8(c);
                    rgba[at + 3] = alpha ? squish::u8(c >> 24) : squish::u8(255);
                }
            return true;
        }
    }

    PixelBuffer* EncodeBlockTexture(const PixelBuffer& image, int format, int storedFormat)
    {
        int flags;
        switch (format)
        {
        case kTexDXT1:
        case kTexDXT1Alpha: flags = squish::kDxt1; break;
        case kTexDXT3: flags = squish::kDxt3; break;
        case kTexDXT5: flags = squish::kDxt5; break;
        default: return nullptr;
        }
        const int width = image.GetWidth(), height = image.GetHeight();
        std::vector<squish::u8> rgba;
        if (width < 1 || height < 1 || !image.GetData() || !ReadTexels(image, storedFormat, rgba))
            return nullptr;
        // With full alpha everywhere, squish has no reason to choose DXT1's transparent texels.
        if (format == kTexDXT1)
            for (std::size_t at = 3; at < rgba.size(); at += 4)
                rgba[at] = 255;
        const std::int64_t bytes = TextureLevelBytes(format, width, height);
        // The loop below advances by the library's block size inside a buffer of this size, so
        // both must agree. A 10 x 6 level has 3 x 2 blocks: 48 bytes in DXT1, 96 in DXT5.
        if (bytes != squish::GetStorageRequirements(width, height, flags))
            return nullptr;
        auto blocks = std::make_unique<PixelBuffer>();
        if (!blocks->CreateRaw({width, height}, bytes))
            return nullptr;
        // Block by block on this thread: the library's whole-image call spreads over OpenMP threads, which a
        // machine busy with other work makes slow, and the blocks do not depend on each other anyway.
        const int blockBytes = (flags & squish::kDxt1) ? 8 : 16;
        std::uint8_t* out = blocks->GetData();
        for (int by = 0; by < height; by += 4)
            for (int bx = 0; bx < width; bx += 4, out += blockBytes)
            {
                squish::u8 texels[16 * 4] = {};
                int mask = 0;
                for (int i = 0; i < 16; ++i)
                {
                    // The low two bits of i give the column and the next two the row: i = 6 is
                    // column 2, row 1.
                    const int x = bx + (i & 3), y = by + (i >> 2);
                    if (x >= width || y >= height)
                        continue; // texels past a level smaller than a block take no part in the fit
                    // Bit i marks texel i as present. A 2 x 2 level sets bits 0, 1, 4 and 5, a
                    // mask of 0x33.
                    mask |= 1 << i;
                    std::memcpy(texels + 4 * i, &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4], 4);
                }
                squish::CompressMasked(texels, mask, out, flags | squish::kColourClusterFit);
            }
        return blocks.release();
    }
}
