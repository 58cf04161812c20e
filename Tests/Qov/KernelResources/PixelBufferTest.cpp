// Pixel buffers: creation, the row routines and blends of every format, blits, lines, rectangles, downsampling
// and colourising.
#include "Qov/KernelResources/PixelBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace Qov;

namespace
{
    // Pixels are zeroed first, and a fill of 0 leaves them so. The fill goes through the buffer's
    // own Fill, so it is converted to the format: 0xFFFFFFFF becomes 0xFFFF in 16 bits.
    std::unique_ptr<PixelBuffer> Surface(int width, int height, int format, std::uint32_t fill = 0)
    {
        auto buffer = std::make_unique<PixelBuffer>();
        EXPECT_TRUE(buffer->Create({width, height}, 0, format, nullptr, 0));
        buffer->ZeroPixels();
        if (fill)
            buffer->Fill(fill);
        return buffer;
    }

    // The pixels of a 32-bit surface as text rows, '.' for 0 and '#' for anything else.
    std::vector<std::string> Picture(const PixelBuffer& b)
    {
        std::vector<std::string> rows;
        for (int y = 0; y < b.GetHeight(); ++y)
        {
            std::string row;
            // Alpha counts as well: black with alpha 255 shows as '#', so pictures need a surface
            // that starts at 0.
            for (int x = 0; x < b.GetWidth(); ++x)
                row += b.GetPixel({x, y}) == 0 ? '.' : '#';
            rows.push_back(row);
        }
        return rows;
    }

    TEST(PixelBufferCreate, PitchBytesAndMemoryFollowTheFormat)
    {
        struct Case
        {
            int width, height, format, pitch;
            int bytesPerPixel, expectedPitch;
            std::int64_t dataSize;
        };
        // A pitch of 0 asks for the row size rounded up to four bytes: 5 pixels of 3 bytes make
        // 15, so 16, and 3 pixels of 2 bytes make 6, so 8. A given pitch of 64 is kept although
        // the row needs 16. The data size is pitch times height.
        const Case cases[] = {
            {5, 2, PixelBuffer::kRGB24, 0, 3, 16, 32},   {5, 2, PixelBuffer::kARGB, 0, 4, 20, 40},
            {3, 3, PixelBuffer::kRGB565, 0, 2, 8, 24},   {7, 1, PixelBuffer::kIndexed, 0, 1, 8, 8},
            {4, 4, PixelBuffer::kXRGB, 64, 4, 64, 256},
        };
        for (const Case& c : cases)
        {
            PixelBuffer b;
            ASSERT_TRUE(b.Create({c.width, c.height}, c.pitch, c.format, nullptr, 0));
            EXPECT_EQ(b.GetBytesPerPixel(), c.bytesPerPixel) << c.format;
            EXPECT_EQ(b.GetPitch(), c.expectedPitch) << c.format;
            EXPECT_EQ(b.GetDataSize(), c.dataSize) << c.format;
            EXPECT_NE(b.GetData(), nullptr);
            EXPECT_TRUE(b.OwnsData());
        }
        // No pixel memory: a size only.
        std::unique_ptr<PixelBuffer> none(PixelBuffer::PixelBufferOver({8, 8}, PixelBuffer::kXRGB,
                                                                       PixelBuffer::kNoPixelMemory));
        // The size is kept without any pixels behind it, so GetData has to be checked before
        // pixels are reached through it.
        EXPECT_EQ(none->GetData(), nullptr);
        EXPECT_EQ(none->GetWidth(), 8);
        PixelBuffer empty;
        // A zero width is not an error: Create succeeds and allocates nothing.
        EXPECT_TRUE(empty.Create({0, 4}, 0, PixelBuffer::kXRGB, nullptr, 0));
        EXPECT_EQ(empty.GetData(), nullptr);
        // Memory given by the caller is used, not owned.
        std::uint32_t memory[4] = {1, 2, 3, 4};
        // The array is declared before the buffer and so outlives it, which is needed because the
        // buffer works in the caller's memory.
        std::unique_ptr<PixelBuffer> over(PixelBuffer::PixelBufferOver({2, 2}, PixelBuffer::kARGB, memory));
        EXPECT_EQ(over->GetPixel({1, 1}), 4u);
        EXPECT_FALSE(over->OwnsData());
    }

    TEST(PixelBufferPixels, ReadOutsideIsAllOnesAndSetPixelKeepsToTheClip)
    {
        auto b = Surface(4, 4, PixelBuffer::kARGB);
        // All ones is also the value of opaque white, so the result alone does not tell a read
        // outside from a white pixel.
        EXPECT_EQ(b->GetPixel({4, 0}), 0xFFFFFFFFu);
        EXPECT_EQ(b->GetPixel({0, -1}), 0xFFFFFFFFu);
        b->SetPixel({1, 1}, 0x12345678u, {0, 0, 2, 2});
        // The clip ends before column 2 and row 2, so this pixel is refused while (1, 1) is set.
        b->SetPixel({2, 2}, 0x12345678u, {0, 0, 2, 2});
        b->SetPixel({3, 3}, 0x12345678u, {0, 0, 100, 100}); // a clip larger than the surface is cut to it
        b->SetPixel({4, 4}, 0x12345678u, {0, 0, 100, 100});
        EXPECT_EQ(b->GetPixel({1, 1}), 0x12345678u); // 32-bit spans store the colour with its alpha
        EXPECT_EQ(b->GetPixel({2, 2}), 0u);
        EXPECT_EQ(b->GetPixel({3, 3}), 0x12345678u);
    }

    TEST(PixelBufferBlend, TheThirtyTwoBitBlendFollowsTheDestinationAlpha)
    {
        struct Case
        {
            std::uint32_t destination, source, expected;
        };
        // In the opaque case w is 129 and each product is cut to whole numbers on its own: red is
        // (255 * 129 >> 8) + (16 * 127 >> 8) = 128 + 7 = 0x87. Adding first and shifting once
        // would give 0x88. In the last case w is 128, and red becomes 127 + 8, again 0x87.
        const Case cases[] = {
            {0xFF102030, 0x00FFFFFF, 0xFF102030}, // alpha 0 changes nothing
            {0xFF102030, 0xFFABCDEF, 0xFFABCDEF}, // alpha 255 stores
            {0x00102030, 0x40ABCDEF, 0x40ABCDEF}, // an empty destination takes the source
            {0xFF102030, 0x80FF0000, 0xFF870F17}, // opaque destination: w = a + 1
            {0x80102030, 0x80FF0000, 0xC0871018}, // both half: alpha 192, w = 128
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(BlendPixel32(c.destination, c.source), c.expected) << std::hex << c.destination << " "
                                                                         << c.source;
            auto b = Surface(1, 1, PixelBuffer::kARGB, c.destination);
            // The span routine must agree with the single-pixel function in all five cases, so a
            // change to one has to be made in the other.
            b->BlendSpan(b->GetData(), c.source, 1, 0);
            EXPECT_EQ(b->GetPixel({0, 0}), c.expected);
        }
    }

    TEST(PixelBufferBlend, TwentyFourAndSixteenBitBlendsUseTheirOwnWeights)
    {
        // 24-bit: spans weigh the destination 254 - a, rows 255 - a.
        auto rgb = Surface(2, 1, PixelBuffer::kRGB24, 0xFFFFFFFF);
        // Black adds nothing, so the result shows the destination's weight alone. For the span,
        // 255 * (254 - 128) >> 8 = 125, or 0x7D; for the row below, 255 * (255 - 128) >> 8 = 126,
        // or 0x7E.
        rgb->BlendSpan(rgb->GetData(), 0x80000000, 1, 0);
        const std::uint32_t black50 = 0x80000000;
        // An offset of 3 bytes is the second pixel, which the span above has not touched.
        rgb->BlendRow32(rgb->GetData() + 3, reinterpret_cast<const std::uint8_t*>(&black50), 1);
        EXPECT_EQ(rgb->GetPixel({0, 0}), 0xFF7D7D7Du);
        EXPECT_EQ(rgb->GetPixel({1, 0}), 0xFF7E7E7Eu);
        // 16-bit: 5/6-bit channels, 254 - a for both.
        auto hi = Surface(1, 1, PixelBuffer::kRGB565, 0xFFFFFFFF);
        EXPECT_EQ(hi->GetData()[0] | hi->GetData()[1] << 8, 0xFFFF);
        hi->BlendSpan(hi->GetData(), 0x80000000, 1, 0);
        // With weight 126 the five-bit channels become 31 * 126 >> 8 = 15 and the six-bit green 63
        // * 126 >> 8 = 31. Packed as 15, 31, 15 that is 0x7BEF.
        EXPECT_EQ(hi->GetData()[0] | hi->GetData()[1] << 8, 0x7BEF);
        // Alpha 0 and 255 at both depths.
        for (int format : {int(PixelBuffer::kRGB24), int(PixelBuffer::kRGB565)})
        {
            auto b = Surface(1, 1, format, 0xFF0000FF);
            b->BlendSpan(b->GetData(), 0x00FFFFFF, 1, 0);
            // Blue is unchanged in both formats, but 16-bit storage keeps five bits of it, so 255
            // reads back as 0xF8.
            EXPECT_EQ(b->GetPixel({0, 0}), format == PixelBuffer::kRGB24 ? 0xFF0000FFu : 0xFF0000F8u);
            b->WriteSpan(b->GetData(), 0xFFFF0000, 1, 0); // writes blend at these depths
            EXPECT_EQ(b->GetPixel({0, 0}), format == PixelBuffer::kRGB24 ? 0xFFFF0000u : 0xFFF80000u);
        }
    }

    TEST(PixelBufferRows, ConversionsBetweenFormats)
    {
        // Each 565 pixel is stored low byte first: 0x00, 0xF8 is 0xF800, full red. Widening shifts
        // the bits up and leaves the low ones zero, so full red becomes 0xF8 and the six-bit green
        // 0xFC, not 0xFF.
        const std::uint8_t r565[] = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}; // red, green, blue
        const std::uint8_t r24[] = {0x08, 0x04, 0xFF};                   // blue, green, red
        const std::uint32_t r32[] = {0x12345678};
        auto argb = Surface(3, 1, PixelBuffer::kARGB);
        argb->FromRow565(argb->GetData(), r565, 3);
        EXPECT_EQ(argb->GetPixel({0, 0}), 0xFFF80000u);
        EXPECT_EQ(argb->GetPixel({1, 0}), 0xFF00FC00u);
        EXPECT_EQ(argb->GetPixel({2, 0}), 0xFF0000F8u);
        // Converts one pixel, so only the first of the three is replaced.
        argb->FromRow24(argb->GetData(), r24, 1);
        EXPECT_EQ(argb->GetPixel({0, 0}), 0xFFFF0408u);
        argb->FromRow32(argb->GetData(), reinterpret_cast<const std::uint8_t*>(r32), 1);
        EXPECT_EQ(argb->GetPixel({0, 0}), 0x12345678u);

        auto hi = Surface(1, 1, PixelBuffer::kRGB565);
        hi->FromRow24(hi->GetData(), r24, 1);
        // Red 0xFF gives 31, green 4 >> 2 = 1 and blue 8 >> 3 = 1; packed, 31 << 11 | 1 << 5 | 1 =
        // 0xF821.
        EXPECT_EQ(hi->GetData()[0] | hi->GetData()[1] << 8, 0xF821);
        std::uint32_t read = 0;
        hi->ReadRow(&read, r565, 1);
        EXPECT_EQ(read, 0xFFF80000u);

        auto rgb = Surface(1, 1, PixelBuffer::kRGB24);
        rgb->FromRow565(rgb->GetData(), r565, 1);
        EXPECT_EQ(rgb->GetPixel({0, 0}), 0xFFF80000u);
        // The first argument is the source format, the second asks for blending. A 24-bit source
        // has no alpha, so it gets the plain routine even when blending is asked for. Indexed
        // sources have no routine here, and the null has to be handled by whoever calls.
        EXPECT_EQ(rgb->GetRowRoutine(PixelBuffer::kRGB24, true), rgb->FromRow24);
        EXPECT_EQ(rgb->GetRowRoutine(PixelBuffer::kARGB, true), rgb->BlendRow32);
        EXPECT_EQ(rgb->GetRowRoutine(PixelBuffer::kXRGB, false), rgb->FromRow32);
        EXPECT_EQ(rgb->GetRowRoutine(PixelBuffer::kIndexed, false), nullptr);
    }

    TEST(PixelBufferBlit, CopiesOnlyTheOverlapAtTheMatchingPlace)
    {
        auto source = Surface(4, 4, PixelBuffer::kARGB);
        // Pixel (x, y) holds y * 4 + x + 1, so a wrong offset shows up as a wrong number, and the
        // first pixel is 1 instead of plain black.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                source->SetPixel({x, y}, 0xFF000000u | std::uint32_t(y * 4 + x + 1), source->GetBounds());
        source->SetPixel({1, 1}, 0x00ABCDEFu, source->GetBounds()); // transparent

        auto target = Surface(8, 8, PixelBuffer::kXRGB, 0xFF111111);
        // The source rectangle starts outside the source: only its (0,0)-(1,1) part lands, at (3,3).
        target->Blit(*source, {2, 2}, {-1, -1, 3, 3}, target->GetBounds());
        EXPECT_EQ(target->GetPixel({2, 2}), 0xFF111111u);
        EXPECT_EQ(target->GetPixel({3, 3}), 0xFF000001u);
        EXPECT_EQ(target->GetPixel({4, 3}), 0xFF000002u);
        EXPECT_EQ(target->GetPixel({3, 4}), 0xFF000005u);
        EXPECT_EQ(target->GetPixel({4, 4}), 0xFF111111u); // blended away: alpha 0
        EXPECT_EQ(target->GetPixel({5, 5}), 0xFF111111u);
        // Without blending the transparent pixel is copied as it is; the clip cuts the right column.
        target->BlitOpaque(*source, {0, 0}, {0, 0, 4, 4}, {0, 0, 3, 8});
        EXPECT_EQ(target->GetPixel({1, 1}), 0x00ABCDEFu);
        EXPECT_EQ(target->GetPixel({2, 3}), 0xFF00000Fu);
        EXPECT_EQ(target->GetPixel({3, 0}), 0xFF111111u);
        // A destination past the surface or an empty source rectangle draws nothing.
        target->Blit(*source, {7, 7}, {0, 0, 4, 4}, {0, 0, 100, 100});
        EXPECT_EQ(target->GetPixel({7, 7}), 0xFF000001u);
        // The rectangle lies wholly outside the 4 x 4 source, so (0, 0) must still hold the value
        // left by the opaque copy.
        target->Blit(*source, {0, 0}, {10, 10, 4, 4}, target->GetBounds());
        EXPECT_EQ(target->GetPixel({0, 0}), 0xFF000001u);
    }

    TEST(PixelBufferLines, RunSlicesPlotEachPixelOnceInTheRightPlace)
    {
        struct Case
        {
            Point from, to;
            std::vector<std::string> picture;
        };
        // The pictures fix how the steps are shared out. From (0, 0) to (5, 1), six columns over
        // two rows make runs of 3 and 3; to (7, 2), eight columns over three rows make 2, 4 and 2.
        // The short runs sit at both ends, which is why swapped ends give the same pixels.
        const Case cases[] = {
            {{0, 0}, {5, 1}, {"###...", "...###", "......"}},
            {{0, 0}, {7, 2}, {"##......", "..####..", "......##"}},
            {{7, 2}, {0, 0}, {"##......", "..####..", "......##"}}, // ends swapped: same pixels
            {{5, 0}, {0, 1}, {"...###", "###...", "......"}},      // leftwards
            {{1, 0}, {2, 5}, {".#....", ".#....", ".#....", "..#...", "..#...", "..#..."}},
            {{0, 0}, {2, 2}, {"#..", ".#.", "..#"}},
            {{2, 0}, {0, 2}, {"..#", ".#.", "#.."}},
            {{-3, 1}, {9, 1}, {"....", "####", "...."}}, // clipped to the surface
            {{1, -5}, {1, 9}, {".#.", ".#.", ".#."}},
        };
        for (const Case& c : cases)
        {
            // The surface takes its size from the expected picture, so the rows of a picture must
            // all have the same length.
            const int w = int(c.picture[0].size()), h = int(c.picture.size());
            auto b = Surface(w, h, PixelBuffer::kXRGB);
            b->DrawLine(c.from, c.to, 0xFFFFFFFF, 0, b->GetBounds());
            EXPECT_EQ(Picture(*b), c.picture) << c.from.x << "," << c.from.y << " " << c.to.x << "," << c.to.y;
        }
        // A line wholly outside the clip draws nothing.
        auto b = Surface(4, 4, PixelBuffer::kXRGB);
        // The line runs along row 0 and the clip begins at row 1.
        b->DrawLine({0, 0}, {3, 0}, 0xFFFFFFFF, 0, {0, 1, 4, 3});
        EXPECT_EQ(Picture(*b), (std::vector<std::string>(4, "....")));
    }

    TEST(PixelBufferLines, AntiAliasedLinesShareTheCoverageBetweenTwoPixels)
    {
        auto b = Surface(9, 5, PixelBuffer::kARGB);
        // Eight steps across and three down make x the main direction, so the coverage is shared
        // between two pixels of the same column. The end points are drawn at full strength.
        b->DrawLine({0, 0}, {8, 3}, 0xFFFFFFFF, PixelBuffer::kAntiAliased, b->GetBounds());
        EXPECT_EQ(b->GetPixel({0, 0}), 0xFFFFFFFFu);
        EXPECT_EQ(b->GetPixel({8, 3}), 0xFFFFFFFFu);
        // First step: accumulator 3 * 65536 / 8 = 24576, high byte 96.
        EXPECT_EQ(b->GetPixel({1, 0}), 0x9DFFFFFFu); // 255 * (96 ^ 254) >> 8
        EXPECT_EQ(b->GetPixel({1, 1}), 0x5FFFFFFFu); // 255 * 96 >> 8
        // The accumulator advances by 24576 and wraps at 65536. Over these seven columns its high
        // byte is never 0, so both pixels of each pair get some colour.
        for (int x = 1; x < 8; ++x)
        {
            int lit = 0;
            for (int y = 0; y < 5; ++y)
                lit += b->GetPixel({x, y}) != 0;
            EXPECT_EQ(lit, 2) << x;
        }
        auto straight = Surface(4, 4, PixelBuffer::kARGB);
        // An exact diagonal has nothing to share: one pixel per step, with the colour's own alpha
        // of 0x80 kept.
        straight->DrawLine({0, 0}, {3, 3}, 0x80FFFFFF, PixelBuffer::kAntiAliased, straight->GetBounds());
        EXPECT_EQ(Picture(*straight), (std::vector<std::string>{"#...", ".#..", "..#.", "...#"}));
        EXPECT_EQ(straight->GetPixel({2, 2}), 0x80FFFFFFu);
    }

    TEST(PixelBufferRects, OutlinesAndFilledRectangles)
    {
        auto b = Surface(6, 5, PixelBuffer::kXRGB);
        // The rectangle is position and size, so the outline covers columns 1 to 4 and rows 1 to
        // 3.
        b->DrawRect({1, 1, 4, 3}, 0xFFFFFFFF, 0, b->GetBounds());
        EXPECT_EQ(Picture(*b), (std::vector<std::string>{"......", ".####.", ".#..#.", ".####.", "......"}));
        auto filled = Surface(4, 4, PixelBuffer::kXRGB, 0xFF000000);
        // The rectangle covers columns -2 to 2 and rows 1 to 2. The clip leaves columns 0 and 1,
        // so (2, 1) is inside the rectangle but stays black.
        filled->DrawRect({-2, 1, 5, 2}, 0x80FF0000, PixelBuffer::kFilled | PixelBuffer::kBlend, {0, 0, 2, 4});
        EXPECT_EQ(filled->GetPixel({0, 1}), 0xFF800000u);
        EXPECT_EQ(filled->GetPixel({1, 2}), 0xFF800000u);
        EXPECT_EQ(filled->GetPixel({2, 1}), 0xFF000000u); // outside the clip
        EXPECT_EQ(filled->GetPixel({0, 0}), 0xFF000000u);
        auto thin = Surface(3, 3, PixelBuffer::kXRGB);
        // A rectangle of zero width draws nothing, whereas the next one, of height 1, draws its
        // single row.
        thin->DrawRect({0, 0, 0, 3}, 0xFFFFFFFF, 0, thin->GetBounds());
        thin->DrawRect({0, 1, 3, 1}, 0xFFFFFFFF, 0, thin->GetBounds());
        EXPECT_EQ(Picture(*thin), (std::vector<std::string>{"...", "###", "..."}));
    }

    TEST(PixelBufferDownsample, AveragesPowerOfTwoBoxes)
    {
        auto b = Surface(256, 256, PixelBuffer::kARGB);
        // Red follows x, blue follows y and alpha their sum, so swapped axes or a wrong box would
        // change the averages. In the box checked below x + y stays under 256, so the mask does
        // not wrap there.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                b->SetPixel({x, y}, std::uint32_t((x + y) & 0xFF) << 24 | std::uint32_t(x) << 16 | std::uint32_t(y),
                            b->GetBounds());
        std::unique_ptr<PixelBuffer> small(b->Downsample(64, 64));
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(small->GetWidth(), 64);
        EXPECT_EQ(small->GetFormat(), PixelBuffer::kARGB);
        // Box (4..7, 8..11): x sums to 88 (>> 4: 5), y to 152 (9), alpha x + y to 240 (15).
        EXPECT_EQ(small->GetPixel({1, 2}), 0x0F050009u);
        // Null comes back for a reduction that is not a power of two, for an enlargement and,
        // below, for a 16-bit format.
        EXPECT_EQ(b->Downsample(100, 100), nullptr);
        EXPECT_EQ(b->Downsample(512, 256), nullptr);
        auto hi = Surface(4, 4, PixelBuffer::kRGB565);
        EXPECT_EQ(hi->Downsample(2, 2), nullptr);
    }

    // Every level of a chain, largest first as an upload asks for them, is byte for byte what Downsample makes of
    // the whole image: the sums carried from level to level must not round along the way.
    TEST(PixelBufferDownsample, AChainOfLevelsMatchesEachLevelMadeFromTheWholeImage)
    {
        struct Case
        {
            int width, height, format, pitch;
        };
        const Case cases[] = {
            {64, 64, PixelBuffer::kARGB, 0},  {128, 16, PixelBuffer::kXRGB, 0}, {4, 32, PixelBuffer::kARGB, 0},
            {16, 8, PixelBuffer::kRGB24, 0},  {8, 4, PixelBuffer::kRGB24, 32},  {1, 1, PixelBuffer::kARGB, 0},
        };
        // A fixed seed makes the pixels look random but come out the same in every run, so a
        // failure can be repeated.
        std::uint32_t seed = 12345;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format);
            PixelBuffer image;
            ASSERT_TRUE(image.Create({c.width, c.height}, c.pitch, c.format, nullptr, 0));
            // Fills the pixel bytes row by row through GetRow, leaving the padding of a wide pitch
            // alone.
            for (int y = 0; y < c.height; ++y)
                for (int i = 0; i < c.width * image.GetBytesPerPixel(); ++i)
                    image.GetRow(y)[i] = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            // Compares a level with one made afresh from the image. The comparison covers w pixels
            // a row and leaves out any padding. A failed ASSERT returns from the lambda only, so
            // the loop that called it carries on.
            const auto same = [&](const PixelBuffer* got, int w, int h) {
                std::unique_ptr<PixelBuffer> want(image.Downsample(w, h));
                ASSERT_NE(want, nullptr);
                ASSERT_NE(got, nullptr);
                ASSERT_EQ(got->GetWidth(), w);
                ASSERT_EQ(got->GetHeight(), h);
                ASSERT_EQ(got->GetFormat(), c.format);
                for (int y = 0; y < h; ++y)
                    ASSERT_EQ(std::memcmp(got->GetRow(y), want->GetRow(y), std::size_t(w * got->GetBytesPerPixel())), 0)
                        << w << " x " << h << ", row " << y;
            };
            DownsampleChain chain;
            // The shorter side stays at 1 while the longer goes on halving: 128 x 16 passes
            // through 8 x 1 and 4 x 1 down to 1 x 1. The image's own size is asked for first.
            for (int w = c.width, h = c.height;; w = std::max(1, w / 2), h = std::max(1, h / 2))
            {
                // Next hands over a new buffer that the caller owns; the chain must not depend on
                // it, as it is gone before the next level is asked for.
                std::unique_ptr<PixelBuffer> level(chain.Next(image, w, h));
                same(level.get(), w, h);
                if (w == 1 && h == 1)
                    break;
            }
            // Asked out of order, or for the same level twice, it starts again from the image.
            for (const int w : {c.width / 2, c.width, c.width / 4, c.width / 4})
            {
                if (w < 1)
                    continue;
                std::unique_ptr<PixelBuffer> level(chain.Next(image, w, std::max(1, c.height / 2)));
                same(level.get(), w, std::max(1, c.height / 2));
            }
        }
        DownsampleChain chain;
        auto odd = Surface(12, 8, PixelBuffer::kARGB);
        // 12 to 4 is a reduction by three, which boxes of powers of two cannot make. The same
        // chain then refuses a 16-bit format and an enlargement.
        EXPECT_EQ(chain.Next(*odd, 4, 4), nullptr);
        auto hi = Surface(4, 4, PixelBuffer::kRGB565);
        EXPECT_EQ(chain.Next(*hi, 2, 2), nullptr);
        auto square = Surface(4, 4, PixelBuffer::kARGB);
        EXPECT_EQ(chain.Next(*square, 8, 8), nullptr);
    }

    TEST(PixelBufferColourise, TurnsAMaskIntoAlphaOfAPremultipliedColour)
    {
        auto b = Surface(3, 1, PixelBuffer::kARGB);
        // The mask is read from the low byte of each pixel, which is the blue channel.
        const std::uint32_t mask[] = {0xFF, 0x40, 0};
        b->FromRow32(b->GetData(), reinterpret_cast<const std::uint8_t*>(mask), 3);
        b->Colourise(0x80FF8000);
        EXPECT_EQ(b->GetPixel({0, 0}), 0xFF804000u);
        // The mask becomes the alpha and does not scale the colour: red and green are the same
        // 0x80 and 0x40 as at full mask, that is 255 and 128 scaled by the colour's alpha of 0x80.
        // A mask of 0 clears the whole pixel.
        EXPECT_EQ(b->GetPixel({1, 0}), 0x40804000u);
        EXPECT_EQ(b->GetPixel({2, 0}), 0u);
        auto rgb = Surface(1, 1, PixelBuffer::kRGB24, 0xFF010203);
        // A 24-bit surface has nowhere to keep the alpha and is left unchanged.
        rgb->Colourise(0xFFFFFFFF);
        EXPECT_EQ(rgb->GetPixel({0, 0}), 0xFF010203u);
    }

    TEST(PixelBufferFromRect, CopiesTheRowsOfARectangleInside)
    {
        auto b = Surface(4, 3, PixelBuffer::kXRGB);
        b->SetPixel({2, 1}, 0xFFABCDEF, b->GetBounds());
        std::unique_ptr<PixelBuffer> part(PixelBuffer::PixelBufferFromRect(*b, {1, 1, 2, 2}));
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->GetWidth(), 2);
        // The part keeps the source's pitch of 16 bytes, although two pixels need 8, so its rows
        // must be stepped by pitch and not by width. Source pixel (2, 1) becomes (1, 0).
        EXPECT_EQ(part->GetPitch(), b->GetPitch());
        EXPECT_EQ(part->GetPixel({1, 0}), 0xFFABCDEFu);
        // Columns 3 and 4 are asked for and the surface ends at 3: a rectangle reaching outside is
        // refused, not cut.
        EXPECT_EQ(PixelBuffer::PixelBufferFromRect(*b, {3, 0, 2, 2}), nullptr);
    }
}
