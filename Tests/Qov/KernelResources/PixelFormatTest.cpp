// Pixel layouts and the row converters to the display's byte layouts.
#include "Qov/KernelResources/PixelFormat.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qov;

namespace
{
    // SetKind goes from a kind to bit widths and shifts, and DetectKind goes back. The copies
    // clear kind first, so the answer has to come from the layout fields and not from a value left
    // over.
    TEST(PixelFormat, KindsFillTheLayoutAndLayoutsFindTheirKind)
    {
        PixelFormat f;
        f.SetKind(PixelFormat::kR5G6B5);
        EXPECT_EQ(f.bits, 16);
        EXPECT_EQ(f.redShift, 11);
        EXPECT_EQ(f.greenBits, 6);
        PixelFormat copy = f;
        copy.kind = 0;
        copy.DetectKind();
        EXPECT_EQ(copy.kind, PixelFormat::kR5G6B5);
        EXPECT_TRUE(copy.Equals(f));

        // Red and green sit as in R5G6B5, but green is 5 bits wide and leaves bit 10 unused. One
        // differing width is enough to rule out the named kind.
        PixelFormat odd;
        odd.bits = 16;
        odd.redShift = 11, odd.redBits = 5, odd.greenShift = 5, odd.greenBits = 5, odd.blueBits = 5;
        odd.DetectKind();
        EXPECT_EQ(odd.kind, PixelFormat::kCustom);

        for (int kind : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19})
        {
            PixelFormat k;
            k.SetKind(kind);
            PixelFormat detected = k;
            detected.kind = 0;
            detected.DetectKind();
            // 11 and 13 share their layouts with 10 and 12: the first wins.
            EXPECT_EQ(detected.kind, kind);
        }
        // A number without a layout leaves a fresh format empty, with kind 0 and 0 bits.
        PixelFormat unknown;
        unknown.SetKind(42);
        EXPECT_EQ(unknown.kind, 0);
        EXPECT_EQ(unknown.bits, 0);
    }

    TEST(ConvertRows, EveryConverterOfTheTable)
    {
        struct Case
        {
            int kind, code, bits;
            std::vector<std::uint8_t> in, out;
        };
        // Narrowing drops the low bits and stores the result low byte first. In the second row
        // 0x1F and 0x2F keep their high halves 1 and 2, which pack into 0x21. In the 3 to 8 row,
        // 255 in the third byte becomes 31 << 11 = 0xF800, stored as 00 F8.
        const Case cases[] = {
            {1, 2, 32, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
            {1, 7, 16, {0x1F, 0x2F, 0x3F, 0x4F}, {0x21, 0x43}},
            {2, 1, 32, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
            {3, 6, 24, {0x10, 0x20, 0x30, 0x99}, {0x30, 0x20, 0x10}},
            {3, 8, 16, {0x00, 0x00, 0xFF, 0x00}, {0x00, 0xF8}},
            {5, 6, 24, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10}},
            {5, 8, 16, {0xFF, 0xFF, 0x00}, {0xFF, 0x07}},
            {14, 6, 24, {0x55}, {0x55, 0x55, 0x55}},
            {14, 3, 32, {0x55}, {0x55, 0x55, 0x55, 0xFF}},
            {15, 2, 32, {0x55, 0x80}, {0x55, 0x55, 0x55, 0x80}},
            {16, 1, 32, {0x80}, {0x00, 0x00, 0x00, 0x80}},
        };
        for (const Case& c : cases)
        {
            PixelFormat source;
            source.SetKind(c.kind);
            const void* data = c.in.data();
            int pitch = 0;
            // This has to be an ASSERT: after a failure data would still point at the input, which
            // can be shorter than c.out, such as one grey byte against four expected ones.
            ASSERT_TRUE(ConvertRows(source, {std::uint8_t(c.code), std::uint8_t(c.bits)}, data, pitch, 1, 1))
                << c.kind << "->" << c.code;
            EXPECT_EQ(pitch, 1);
            const auto* out = static_cast<const std::uint8_t*>(data);
            EXPECT_EQ(std::vector<std::uint8_t>(out, out + c.out.size()), c.out) << c.kind << "->" << c.code;
        }
        // Swaps that keep the fourth byte leave it as it was in the scratch rows.
        PixelFormat x8;
        x8.SetKind(PixelFormat::kX8R8G8B8);
        const std::uint8_t pixel[] = {1, 2, 3, 4};
        const void* data = pixel;
        int pitch = 0;
        ASSERT_TRUE(ConvertRows(x8, {4, 32}, data, pitch, 1, 1));
        EXPECT_EQ(static_cast<const std::uint8_t*>(data)[0], 3);
        EXPECT_EQ(static_cast<const std::uint8_t*>(data)[2], 1);
    }

    TEST(ConvertRows, RowsUseTheSourcePitchAndAMissingPairFails)
    {
        PixelFormat grey;
        grey.SetKind(PixelFormat::kGrey);
        // The 99s are padding. Stepping by width instead of pitch would carry the first one into
        // the second output row.
        const std::uint8_t rows[] = {1, 2, 99, 3, 4, 99}; // width 2, pitch 3
        const void* data = rows;
        int pitch = 3;
        ASSERT_TRUE(ConvertRows(grey, {6, 24}, data, pitch, 2, 2));
        const auto* out = static_cast<const std::uint8_t*>(data);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 12),
                  (std::vector<std::uint8_t>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
        // The new pitch counts pixels, not bytes: each output row takes 6 bytes, yet the pitch is
        // 2, so the rows are packed.
        EXPECT_EQ(pitch, 2);

        // A 32-bit source to a 16-bit layout the table lacks: a failure, nothing replaced.
        PixelFormat argb;
        argb.SetKind(PixelFormat::kA8R8G8B8);
        const std::uint32_t colour = 0xFFFFFFFF;
        data = &colour;
        pitch = 0;
        EXPECT_FALSE(ConvertRows(argb, {8, 16}, data, pitch, 1, 1));
        EXPECT_EQ(data, &colour);
        EXPECT_EQ(pitch, 0);
        // The failed call left data and pitch alone, so the same arguments serve for a second pair
        // that has no converter.
        EXPECT_FALSE(ConvertRows(argb, {6, 24}, data, pitch, 1, 1));
    }
}
