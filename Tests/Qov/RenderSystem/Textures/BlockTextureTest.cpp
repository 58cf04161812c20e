// Block-compressed textures: the encoder's blocks, read back by a decoder of our own, and descriptors that ask
// for compression saved, loaded and saved again.
#include "TextureFixture.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderSystem/AsciiTextureResource.h"
#include "Qov/RenderSystem/BlockTextureEncoder.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/RenderSystem/TextureResource.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Qov;
using namespace QovTest;

namespace
{
    using Rgba = std::array<int, 4>;

    Rgba From565(unsigned c)
    {
        const int r = int(c >> 11) & 31, g = int(c >> 5) & 63, b = int(c) & 31;
        return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255};
    }

    // The texels of one 4 x 4 block as the format defines them (row by row).
    std::array<Rgba, 16> DecodeBlock(const std::uint8_t* block, int format)
    {
        std::array<Rgba, 16> out{};
        const std::uint8_t* colour = format == kTexDXT3 || format == kTexDXT5 ? block + 8 : block;
        const unsigned c0 = unsigned(colour[0] | colour[1] << 8), c1 = unsigned(colour[2] | colour[3] << 8);
        const Rgba a = From565(c0), b = From565(c1);
        Rgba palette[4] = {a, b, {}, {}};
        const bool four = c0 > c1 || format == kTexDXT3 || format == kTexDXT5;
        for (int k = 0; k < 3; ++k)
        {
            palette[2][k] = four ? (2 * a[k] + b[k]) / 3 : (a[k] + b[k]) / 2;
            palette[3][k] = four ? (a[k] + 2 * b[k]) / 3 : 0;
        }
        palette[2][3] = 255;
        palette[3][3] = four ? 255 : 0;
        const std::uint32_t bits = std::uint32_t(colour[4]) | std::uint32_t(colour[5]) << 8 |
                                   std::uint32_t(colour[6]) << 16 | std::uint32_t(colour[7]) << 24;
        for (int i = 0; i < 16; ++i)
            out[std::size_t(i)] = palette[(bits >> (2 * i)) & 3];
        if (format == kTexDXT3)
            for (int i = 0; i < 16; ++i)
            {
                const int nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
                out[std::size_t(i)][3] = nibble * 17;
            }
        if (format == kTexDXT5)
        {
            const int a0 = block[0], a1 = block[1];
            int alphas[8] = {a0, a1};
            for (int i = 1; i < 7; ++i)
                alphas[i + 1] = a0 > a1 ? ((7 - i) * a0 + i * a1) / 7 : i < 5 ? ((5 - i) * a0 + i * a1) / 5 : 0;
            if (a0 <= a1)
            {
                alphas[6] = 0;
                alphas[7] = 255;
            }
            std::uint64_t index = 0;
            for (int k = 0; k < 6; ++k)
                index |= std::uint64_t(block[2 + k]) << (8 * k);
            for (int i = 0; i < 16; ++i)
                out[std::size_t(i)][3] = alphas[(index >> (3 * i)) & 7];
        }
        return out;
    }

    // 8 x 8: a red opaque block, a half-transparent green one, a clear blue one, and a grey one whose alpha
    // runs from 0 to 240 across its texels.
    std::unique_ptr<PixelBuffer> Quarters()
    {
        auto image = std::make_unique<PixelBuffer>();
        EXPECT_TRUE(image->Create({8, 8}, 0, PixelBuffer::kARGB, nullptr, 0));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                const int q = (y / 4) * 2 + x / 4;
                const std::uint32_t alphaRamp = std::uint32_t(((y % 4) * 4 + x % 4) * 16);
                const std::uint32_t colours[4] = {0xFFFF0000u, 0x8000FF00u, 0x000000FFu, alphaRamp << 24 | 0x808080u};
                image->SetPixel({x, y}, colours[q], image->GetBounds());
            }
        return image;
    }

    TEST(BlockTextureEncoder, BlocksDecodeToThePictureWithinTheirPrecision)
    {
        const auto picture = Quarters();
        struct Case
        {
            int format;
            int alphaTolerance; // -1: the kind's alpha is 1 bit (or none), checked by rule below
        } cases[] = {{kTexDXT1, -1}, {kTexDXT1Alpha, -1}, {kTexDXT3, 8}, {kTexDXT5, 18}}; // DXT5: 8 steps over 0-240
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.format);
            std::unique_ptr<PixelBuffer> blocks(EncodeBlockTexture(*picture, c.format));
            ASSERT_NE(blocks, nullptr);
            ASSERT_EQ(blocks->GetDataSize(), TextureLevelBytes(c.format, 8, 8));
            EXPECT_EQ(blocks->GetWidth(), 8);
            const int blockBytes = c.format == kTexDXT1 || c.format == kTexDXT1Alpha ? 8 : 16;
            for (int by = 0; by < 2; ++by)
                for (int bx = 0; bx < 2; ++bx)
                {
                    const auto texels = DecodeBlock(blocks->GetData() + (by * 2 + bx) * blockBytes, c.format);
                    for (int i = 0; i < 16; ++i)
                    {
                        const std::uint32_t want = picture->GetPixel({bx * 4 + i % 4, by * 4 + i / 4});
                        const int wantAlpha = int(want >> 24);
                        const Rgba& got = texels[std::size_t(i)];
                        int alpha = wantAlpha;
                        if (c.format == kTexDXT1)
                            alpha = 255;
                        else if (c.format == kTexDXT1Alpha)
                            alpha = wantAlpha < 128 ? 0 : 255;
                        const int tolerance = c.alphaTolerance < 0 ? 0 : c.alphaTolerance;
                        EXPECT_LE(std::abs(got[3] - alpha), tolerance) << "block " << bx << by << " texel " << i;
                        if (got[3] == 0 && c.format == kTexDXT1Alpha)
                            continue; // a clear texel's colour is not kept
                        for (int k = 0; k < 3; ++k)
                            EXPECT_LE(std::abs(got[std::size_t(k)] - int((want >> (16 - 8 * k)) & 0xFF)), 8)
                                << "block " << bx << by << " texel " << i << " channel " << k;
                    }
                }
            // The same pixels give the same blocks.
            std::unique_ptr<PixelBuffer> again(EncodeBlockTexture(*picture, c.format));
            EXPECT_EQ(0, std::memcmp(again->GetData(), blocks->GetData(), std::size_t(blocks->GetDataSize())));
        }
        EXPECT_EQ(EncodeBlockTexture(*picture, kTexRGBA8888), nullptr);
        PixelBuffer indexed;
        ASSERT_TRUE(indexed.Create({4, 4}, 0, PixelBuffer::kIndexed, nullptr, 0));
        EXPECT_EQ(EncodeBlockTexture(indexed, kTexDXT1), nullptr);
    }

    class CompressedTextureFileTest : public TextureFixture
    {
    };

    TEST_F(CompressedTextureFileTest, ADescriptorAskingForDxt5IsStoredInBlocksAndSurvivesSaveAndLoad)
    {
        Write("c.tga", Image(8, 8, [](int x, int y) { return 0xFF000000u | std::uint32_t(x * 30) << 16 | std::uint32_t(y * 30); }));
        Write("blend.tga", Image(8, 8, [](int x, int) { return std::uint32_t(x * 30) << 24; }));
        Write("soft.texture.txt", "Primary c.tga\nAlpha blend.tga\nCompression dxt5\n");
        auto* source = dynamic_cast<AsciiTextureResource*>(Use("soft.texture"));
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->Lock(), RES_OK);
        source->Preload(true);
        ASSERT_EQ(source->GetDisplayFormat(), kTexDXT5);
        ASSERT_TRUE(source->Save(ArtPath("saved.texture").c_str(), nullptr));

        auto* loaded = dynamic_cast<TextureResource*>(Use("saved.texture"));
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->Lock(), RES_OK);
        const TextureInfo& info = loaded->GetImage()->info;
        EXPECT_EQ(info.format, kTexDXT5);
        EXPECT_EQ(info.levels, 4);
        // Levels of 8 x 8, 4 x 4, 2 x 2 and 1 x 1: four blocks, then one each.
        const int blocks[4] = {4, 1, 1, 1};
        for (int level = 0; level < 4; ++level)
        {
            const Size size{8 >> level, 8 >> level};
            std::unique_ptr<PixelBuffer> got(loaded->GetLevelImage(level, 0, size));
            ASSERT_TRUE(got);
            EXPECT_EQ(got->GetDataSize(), 16 * blocks[level]) << level;
        }
        // Level 0's first block: the picture's corner, alpha rising to the right.
        std::unique_ptr<PixelBuffer> top(loaded->GetLevelImage(0, 0, {8, 8}));
        const auto texels = DecodeBlock(top->GetData(), kTexDXT5);
        EXPECT_LE(texels[0][3], 8);
        EXPECT_GE(texels[3][3], 80);
        EXPECT_LE(std::abs(texels[15][2] - 90), 24);

        // Saved again from the loaded file: the same bytes.
        ASSERT_TRUE(loaded->Save(ArtPath("again.texture").c_str(), nullptr));
        EXPECT_EQ(ReadFile(ArtPath("again.texture")), ReadFile(ArtPath("saved.texture")));
        loaded->Unlock();
        source->Unlock();
    }
}
