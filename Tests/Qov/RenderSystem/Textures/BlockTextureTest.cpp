// Block-compressed textures: the encoder's blocks, read back by a decoder of our own, descriptors that ask for
// compression saved, loaded and saved again, and prepared texture files of every stored kind compressed as the
// default format asks when they are uploaded or saved.
#include "TextureFixture.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderSystem/AsciiTextureResource.h"
#include "Qov/RenderSystem/BlockTextureEncoder.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/RenderTestSupport.h"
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

    // Widens each channel to 8 bits by repeating its top bits at the bottom, so the ends of the
    // range stay exact: 31 gives 248 | 7 = 255 and 0 stays 0, while 16 gives 128 | 4 = 132.
    Rgba From565(unsigned c)
    {
        const int r = int(c >> 11) & 31, g = int(c >> 5) & 63, b = int(c) & 31;
        return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255};
    }

    // The texels of one 4 x 4 block as the format defines them (row by row).
    std::array<Rgba, 16> DecodeBlock(const std::uint8_t* block, int format)
    {
        std::array<Rgba, 16> out{};
        // The two kinds with separate alpha keep it in the first 8 bytes and the colours in the
        // last 8; the others are colour only.
        const std::uint8_t* colour = format == kTexDXT3 || format == kTexDXT5 ? block + 8 : block;
        const unsigned c0 = unsigned(colour[0] | colour[1] << 8), c1 = unsigned(colour[2] | colour[3] << 8);
        const Rgba a = From565(c0), b = From565(c1);
        Rgba palette[4] = {a, b, {}, {}};
        // In the DXT1 kinds the order of the two end colours selects the mode: c0 > c1 means four
        // colours, otherwise three and a clear entry. DXT3 and DXT5 use four whatever the order.
        const bool four = c0 > c1 || format == kTexDXT3 || format == kTexDXT5;
        for (int k = 0; k < 3; ++k)
        {
            // Integer division rounds down. For ends 255 and 0 the four-colour mode gives 170 and
            // 85, the three-colour mode 127 and then 0.
            palette[2][k] = four ? (2 * a[k] + b[k]) / 3 : (a[k] + b[k]) / 2;
            palette[3][k] = four ? (a[k] + 2 * b[k]) / 3 : 0;
        }
        palette[2][3] = 255;
        // Index 3 is clear in three-colour mode even when the format is plain kTexDXT1, so an
        // encoder that used it there would fail the opaque checks below.
        palette[3][3] = four ? 255 : 0;
        // Sixteen 2-bit indices, low byte first, with texel 0 in the lowest bits.
        const std::uint32_t bits = std::uint32_t(colour[4]) | std::uint32_t(colour[5]) << 8 |
                                   std::uint32_t(colour[6]) << 16 | std::uint32_t(colour[7]) << 24;
        for (int i = 0; i < 16; ++i)
            out[std::size_t(i)] = palette[(bits >> (2 * i)) & 3];
        if (format == kTexDXT3)
            for (int i = 0; i < 16; ++i)
            {
                // Two texels share a byte, the left one in the low half. Multiplying by 17 spreads
                // 0-15 over 0-255: 8 gives 136 and 15 gives 255.
                const int nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
                out[std::size_t(i)][3] = nibble * 17;
            }
        if (format == kTexDXT5)
        {
            const int a0 = block[0], a1 = block[1];
            int alphas[8] = {a0, a1};
            // With a0 > a1 six values are interpolated: for 240 and 0 they run from 1440 / 7 = 205
            // down to 240 / 7 = 34. Otherwise only four are, and the last two slots are fixed to 0
            // and 255 below.
            for (int i = 1; i < 7; ++i)
                alphas[i + 1] = a0 > a1 ? ((7 - i) * a0 + i * a1) / 7 : i < 5 ? ((5 - i) * a0 + i * a1) / 5 : 0;
            if (a0 <= a1)
            {
                alphas[6] = 0;
                alphas[7] = 255;
            }
            // The 16 indices of 3 bits fill 48 bits and cross byte borders (texel 2 uses bits 6 to
            // 8), so the six bytes are joined before any index is taken.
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
                // Each quarter is exactly one 4 x 4 block. For x = 6, y = 5 the quarter is 1 * 2 +
                // 1 = 3 and the ramp is (1 * 4 + 2) * 16 = 96.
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
        // The tolerances are about half a step of the stored alpha. DXT3 has steps of 17, so the
        // nearest is at most 8 away; DXT5 has steps of 240 / 7, about 34, so half is 17 plus
        // rounding.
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
            // Four blocks make 32 bytes in the DXT1 kinds and 64 in the other two; the reads below
            // rely on this size.
            ASSERT_EQ(blocks->GetDataSize(), TextureLevelBytes(c.format, 8, 8));
            EXPECT_EQ(blocks->GetWidth(), 8);
            const int blockBytes = c.format == kTexDXT1 || c.format == kTexDXT1Alpha ? 8 : 16;
            for (int by = 0; by < 2; ++by)
                for (int bx = 0; bx < 2; ++bx)
                {
                    // Blocks are stored row by row: the lower right one in a 16-byte kind starts
                    // at (1 * 2 + 1) * 16 = 48.
                    const auto texels = DecodeBlock(blocks->GetData() + (by * 2 + bx) * blockBytes, c.format);
                    for (int i = 0; i < 16; ++i)
                    {
                        const std::uint32_t want = picture->GetPixel({bx * 4 + i % 4, by * 4 + i / 4});
                        const int wantAlpha = int(want >> 24);
                        const Rgba& got = texels[std::size_t(i)];
                        int alpha = wantAlpha;
                        // Plain DXT1 drops alpha, so even the clear blue block must come back
                        // opaque. The one-bit kind cuts at 128: green with 0x80 is opaque, and the
                        // grey ramp is clear up to 112 and opaque from 128.
                        if (c.format == kTexDXT1)
                            alpha = 255;
                        else if (c.format == kTexDXT1Alpha)
                            alpha = wantAlpha < 128 ? 0 : 255;
                        const int tolerance = c.alphaTolerance < 0 ? 0 : c.alphaTolerance;
                        EXPECT_LE(std::abs(got[3] - alpha), tolerance) << "block " << bx << by << " texel " << i;
                        if (got[3] == 0 && c.format == kTexDXT1Alpha)
                            continue; // a clear texel's colour is not kept
                        // The shift picks red, green and blue from the ARGB value in turn; 8
                        // allows for rounding to 5 or 6 bits per channel.
                        for (int k = 0; k < 3; ++k)
                            EXPECT_LE(std::abs(got[std::size_t(k)] - int((want >> (16 - 8 * k)) & 0xFF)), 8)
                                << "block " << bx << by << " texel " << i << " channel " << k;
                    }
                }
            // The same pixels give the same blocks.
            std::unique_ptr<PixelBuffer> again(EncodeBlockTexture(*picture, c.format));
            EXPECT_EQ(0, std::memcmp(again->GetData(), blocks->GetData(), std::size_t(blocks->GetDataSize())));
        }
        // The target must be a block format, and an indexed picture is refused too; both are
        // answered with null.
        EXPECT_EQ(EncodeBlockTexture(*picture, kTexRGBA8888), nullptr);
        PixelBuffer indexed;
        ASSERT_TRUE(indexed.Create({4, 4}, 0, PixelBuffer::kIndexed, nullptr, 0));
        EXPECT_EQ(EncodeBlockTexture(indexed, kTexDXT1), nullptr);
        // Stored texels are read only in a stored uncompressed kind, and only when the block holds the level.
        std::uint8_t texels[4 * 4 * 4] = {};
        PixelBuffer raw;
        ASSERT_TRUE(raw.Create({4, 4}, 0, PixelBuffer::kNoMemory, texels, sizeof texels));
        // With no stored kind named the texels cannot be interpreted; naming a block kind as the
        // source is refused as well.
        EXPECT_EQ(EncodeBlockTexture(raw, kTexDXT1), nullptr);
        EXPECT_EQ(EncodeBlockTexture(raw, kTexDXT1, kTexDXT5), nullptr);
        std::unique_ptr<PixelBuffer> fromRaw(EncodeBlockTexture(raw, kTexDXT1, kTexRGBA8888));
        EXPECT_NE(fromRaw, nullptr);
        PixelBuffer shortRaw;
        // One byte less than the 64 that a 4 x 4 level of 4-byte texels needs: the encoder must
        // refuse instead of reading past the end.
        ASSERT_TRUE(shortRaw.Create({4, 4}, 0, PixelBuffer::kNoMemory, texels, sizeof texels - 1));
        EXPECT_EQ(EncodeBlockTexture(shortRaw, kTexDXT1, kTexRGBA8888), nullptr);
    }

    class CompressedTextureFileTest : public TextureFixture
    {
    };

    TEST_F(CompressedTextureFileTest, ADescriptorAskingForDxt5IsStoredInBlocksAndSurvivesSaveAndLoad)
    {
        // Red rises to the right and blue downwards, at most 7 * 30 = 210, so neither spills into
        // the next channel.
        Write("c.tga", Image(8, 8, [](int x, int y) { return 0xFF000000u | std::uint32_t(x * 30) << 16 | std::uint32_t(y * 30); }));
        // Only alpha is set in this picture; the descriptor below takes it from here and the
        // colour from c.tga.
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
            // The caller works out each level's size. Levels smaller than a block still take a
            // whole one of 16 bytes.
            const Size size{8 >> level, 8 >> level};
            std::unique_ptr<PixelBuffer> got(loaded->GetLevelImage(level, 0, size));
            ASSERT_TRUE(got);
            EXPECT_EQ(got->GetDataSize(), 16 * blocks[level]) << level;
        }
        // Level 0's first block: the picture's corner, alpha rising to the right.
        std::unique_ptr<PixelBuffer> top(loaded->GetLevelImage(0, 0, {8, 8}));
        const auto texels = DecodeBlock(top->GetData(), kTexDXT5);
        // Alpha is x * 30, so texel 0 should be near 0 and texel 3 near 90. Texel 15 lies at (3,
        // 3), where blue is 90 too; its margin is wider because red and blue vary independently
        // while a block's colours lie on one line.
        EXPECT_LE(texels[0][3], 8);
        EXPECT_GE(texels[3][3], 80);
        EXPECT_LE(std::abs(texels[15][2] - 90), 24);

        // Saved again from the loaded file: the same bytes.
        ASSERT_TRUE(loaded->Save(ArtPath("again.texture").c_str(), nullptr));
        // The loaded level data is already in blocks; another lossy encoding could shift it, and
        // comparing whole files would show that.
        EXPECT_EQ(ReadFile(ArtPath("again.texture")), ReadFile(ArtPath("saved.texture")));
        loaded->Unlock();
        source->Unlock();
    }

    // The texel a prepared file's level holds at (x, y) of a side x side level: blocks of red, green, blue, and
    // white and clear black in turn, in that order across each row of blocks; a level smaller than two blocks is
    // one of them throughout (a block holds two colours and what lies between). Every channel is 0 or 255, which
    // each stored kind holds exactly.
    Rgba PreparedTexel(int x, int y, int side)
    {
        // At side 8, the texel x = 5, y = 6 falls in quarter 1 * 2 + 1 = 3. The smaller levels use
        // one kind each: green at 4, the white and clear pattern at 2 and blue at 1, so a mixed-up
        // level is noticed.
        const int quarter = side >= 8 ? ((y / 4) % 2) * 2 + (x / 4) % 2 : side == 4 ? 1 : side == 2 ? 3 : 2;
        switch (quarter)
        {
        case 0: return {255, 0, 0, 255};
        case 1: return {0, 255, 0, 255};
        case 2: return {0, 0, 255, 255};
        default: return (x + y) % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 0};
        }
    }

    // One texel in a stored kind's bytes, in the order the display uploads the kind in.
    Bytes StoredTexel(int kind, const Rgba& c)
    {
        const unsigned r = unsigned(c[0]), g = unsigned(c[1]), b = unsigned(c[2]), a = unsigned(c[3]);
        auto word = [](unsigned w) { return Bytes{std::uint8_t(w), std::uint8_t(w >> 8)}; };
        switch (kind)
        {
        // The bytes run blue first here and red first in the BGRA kind, the reverse of what the
        // names suggest.
        case kTexRGBA8888: return {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), std::uint8_t(a)};
        case kTexBGRA8888: return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)};
        // The fourth byte of a kind without alpha is left 0: it must not read as clear.
        case kTexRGB0888: return {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 0};
        case kTexBGR0888: return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 0};
        case kTexRGB888: return {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)};
        case kTexBGR888: return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
        // Despite its name this kind packs four bits per channel: opaque red is 0xF00F. The next
        // one is 5-6-5, with red as 0xF800, and the default is 5-5-5 with one alpha bit, with
        // opaque red as 0xF801.
        case kTexBGR555a: return word((r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | a >> 4);
        case kTexBGR555b: return word((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
        default: return word((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | a >> 7);
        }
    }

    bool KindHasAlpha(int kind)
    {
        // Must agree with StoredTexel: for a kind missing from this list the comparisons expect
        // full opacity, whatever its spare byte holds.
        return kind == kTexRGBA8888 || kind == kTexBGRA8888 || kind == kTexBGR555a || kind == kTexBGR555c;
    }

    // Compares the blocks of a side x side level with the prepared picture within the block kind's precision.
    void ExpectBlocksShowThePicture(const std::uint8_t* blocks, std::int64_t size, int format, int side,
                                    bool pictureAlpha)
    {
        // A wrong size ends the function here, before the loop reads blocks that may not exist.
        ASSERT_EQ(size, TextureLevelBytes(format, side, side));
        const int blockBytes = format == kTexDXT1 || format == kTexDXT1Alpha ? 8 : 16;
        // Rounded up, so sides 1, 2 and 4 give one block across and 8 gives two.
        const int across = (side + 3) / 4;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                // At side 8, x = 5, y = 6 reads block 1 * 2 + 1 = 3 and, inside it, texel 2 * 4 +
                // 1 = 9.
                const auto texels = DecodeBlock(blocks + ((y / 4) * across + x / 4) * blockBytes, format);
                const Rgba& got = texels[std::size_t((y % 4) * 4 + x % 4)];
                Rgba want = PreparedTexel(x, y, side);
                if (!pictureAlpha || format == kTexDXT1)
                    want[3] = 255;
                EXPECT_LE(std::abs(got[3] - want[3]), 8) << side << " at " << x << "," << y;
                if (got[3] == 0 && format == kTexDXT1Alpha)
                    continue; // a clear texel's colour is not kept
                for (int k = 0; k < 3; ++k)
                    EXPECT_LE(std::abs(got[std::size_t(k)] - want[std::size_t(k)]), 8)
                        << side << " at " << x << "," << y << " channel " << k;
            }
    }

    TEST_F(CompressedTextureFileTest, PreparedFilesOfEveryStoredKindUploadAndSaveInTheDefaultBlockFormat)
    {
        struct Case
        {
            // The alpha hint steers the result: in the cases below 0 gives plain DXT1, 2 gives
            // DXT1 with one-bit alpha, and 1 gives the default format itself. blockFormat is the
            // expected outcome.
            int defaultFormat, stored, alphaHint, blockFormat;
        };
        const Case cases[] = {
            {kTexDXT1, kTexRGB0888, 0, kTexDXT1},
            {kTexDXT1, kTexRGBA8888, 2, kTexDXT1Alpha},
            {kTexDXT1, kTexBGR0888, 2, kTexDXT1Alpha}, // masked, but the kind has no alpha: opaque
            {kTexDXT1, kTexBGR555b, 0, kTexDXT1},
            {kTexDXT3, kTexBGRA8888, 1, kTexDXT3},
            {kTexDXT3, kTexBGR888, 0, kTexDXT1},
            {kTexDXT5, kTexBGR555a, 1, kTexDXT5},
            {kTexDXT5, kTexBGR555c, 2, kTexDXT1Alpha},
            {kTexDXT5, kTexRGB888, 1, kTexDXT5},
        };
        constexpr int kSide = 8, kLevels = 4;
        QovTest::OpenedDisplay display;
        for (const Case& c : cases)
        {
            // Every stored kind occurs once in the table, so the file names of two cases never
            // clash.
            const std::string name = "kind" + std::to_string(c.stored) + "to" + std::to_string(c.blockFormat);
            SCOPED_TRACE(name);
            TextureFileBytes f;
            f.Info({260, 0, kLevels, 1, c.stored, kSide, kSide, 0, 1, 1, 0, 1, 1, 1, c.alphaHint, 0x3F800000});
            // The levels go into the file smallest first, from 1 x 1 up to 8 x 8, while the reads
            // below count level 0 as the largest.
            for (int level = kLevels - 1; level >= 0; --level)
            {
                const int side = kSide >> level;
                Bytes data;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        Append(data, StoredTexel(c.stored, PreparedTexel(x, y, side)));
                f.Chunk("MMAP", data);
            }
            Write(name + ".texture", f.File());
            auto* prepared = dynamic_cast<TextureResource*>(Use((name + ".texture").c_str()));
            ASSERT_NE(prepared, nullptr);
            ASSERT_EQ(prepared->Lock(), RES_OK);
            // This setting is shared, not per texture, so each case sets its own before asking for
            // the display format, uploading and saving.
            TextureManager::Defaults().format = c.defaultFormat;
            ASSERT_EQ(prepared->GetDisplayFormat(), c.blockFormat);
            // Opacity follows the stored kind, not the hint: kTexBGR0888 with hint 2 becomes a
            // one-bit alpha format, yet each texel must be opaque.
            const bool alpha = KindHasAlpha(c.stored);

            auto* texture = dynamic_cast<MemoryTexture*>(display->CreateTexture());
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(prepared->Upload(texture), 0);
            EXPECT_EQ(texture->GetFormat(), c.blockFormat);
            for (int level = 0; level < kLevels; ++level)
            {
                const MemoryTexture::Image* image = texture->GetLevel(level);
                ASSERT_NE(image, nullptr) << level;
                EXPECT_EQ(image->format, c.blockFormat);
                // The display's texture keeps the uploaded bytes, so the blocks are judged exactly
                // as they were handed over.
                ExpectBlocksShowThePicture(image->bytes.data(), std::int64_t(image->bytes.size()), c.blockFormat,
                                           kSide >> level, alpha);
            }
            texture->Release();

            const std::string saved = name + ".saved.texture";
            // Saving is checked apart from uploading: the file is loaded under a new name, and its
            // blocks must show the same picture.
            ASSERT_TRUE(prepared->Save(ArtPath(saved).c_str(), nullptr));
            auto* loaded = dynamic_cast<TextureResource*>(Use(saved.c_str()));
            ASSERT_NE(loaded, nullptr);
            ASSERT_EQ(loaded->Lock(), RES_OK);
            EXPECT_EQ(loaded->GetImage()->info.format, c.blockFormat);
            // The hint has to survive although the stored format has changed.
            EXPECT_EQ(loaded->GetAlphaHint(), c.alphaHint);
            ASSERT_EQ(loaded->GetMipLevels(), kLevels);
            for (int level = 0; level < kLevels; ++level)
            {
                const int side = kSide >> level;
                std::unique_ptr<PixelBuffer> got(loaded->GetLevelImage(level, 0, {side, side}));
                ASSERT_TRUE(got && got->GetData());
                ExpectBlocksShowThePicture(got->GetData(), got->GetDataSize(), c.blockFormat, side, alpha);
            }
            loaded->Unlock();
            prepared->Unlock();
        }
    }
}
