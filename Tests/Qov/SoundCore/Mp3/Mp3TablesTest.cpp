// The standard's tables as data: complete prefix codes that decode back through the flattened trees, band tables,
// window symmetry, and the computed tables the decoder shares.
#include "Qov/SoundCore/Mp3/Mp3Decoder.h"
#include "Qov/SoundCore/Mp3/Mp3StandardTables.h"
#include "Qov/SoundCore/Mp3/Mp3Tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

using namespace Qov;

namespace
{
    // Ties one Acquire to one Release through scope, so the tables are given back even when a
    // failing ASSERT returns from the test early. The reference t must not be used after the hold
    // is gone.
    struct Mp3TablesHold
    {
        Mp3TablesHold() : t(Mp3Tables::Acquire()) {}
        ~Mp3TablesHold() { Mp3Tables::Release(); }
        const Mp3Tables& t;
    };

    // Walks the flattened tree one bit at a time, as a slow check on the decoder's own lookup. A
    // node whose a is 255 is a leaf and its b is the decoded value. Returns -1 if a step leaves
    // the node array.
    int Mp3DecodeWithTree(const Mp3HuffTree& tree, Mp3BitReader& reader)
    {
        int node = 0;
        while (tree.a[node] != 255)
        {
            // A 0 bit goes to the next node, and a 1 bit jumps over the whole 0 subtree. An a of 4
            // moves 5 nodes on. An a of 254 means the distance did not fit one byte, so b carries
            // the rest: with b at 10 the jump is 265.
            if (reader.Bit())
                node += tree.a[node] < 254 ? tree.a[node] + 1 : tree.b[node] + 255;
            else
                ++node;
            if (node >= tree.nodes)
                return -1;
        }
        return tree.b[node];
    }
}

TEST(Mp3Tables, EveryCodeListIsACompletePrefixCodeOverAllPairs)
{
    for (int t = 1; t < 34; ++t)
    {
        const Mp3Std::HuffList& list = Mp3Std::kHuffLists[t];
        // Lists that borrow another list's codes are skipped, since those codes are checked under
        // their owner.
        if (list.codesOf != t)
            continue;
        SCOPED_TRACE(t);
        // Pair tables need a code for every x and y from 0 to xmax, so an xmax of 15 gives 256.
        // Lists 32 and 33 code four one-bit values together, which makes 16.
        const int side = t >= 32 ? 16 : (list.xmax + 1) * (list.xmax + 1);
        ASSERT_EQ(list.count, side);
        std::uint64_t kraft = 0;
        std::set<std::pair<int, int>> seen;
        for (int c = 0; c < list.count; ++c)
        {
            const Mp3Std::HuffCode& code = list.codes[c];
            ASSERT_GE(code.length, 1);
            ASSERT_LE(code.length, 32);
            // A code of length n covers 2^(32-n) of the 2^32 possible 32-bit words, so a 1-bit
            // code covers half of them. The sum is 64 bits wide because a complete code reaches
            // exactly 2^32.
            kraft += std::uint64_t(1) << (32 - code.length);
            EXPECT_TRUE(seen.insert({code.x, code.y}).second);
            EXPECT_LE(code.x, t >= 32 ? 15 : list.xmax);
        }
        EXPECT_EQ(kraft, std::uint64_t(1) << 32);  // complete: every bit path ends in a code
        for (int a = 0; a < list.count; ++a)        // prefix-free
            for (int b = 0; b < list.count; ++b)
            {
                const auto& ca = list.codes[a];
                const auto& cb = list.codes[b];
                // The longer code is cut to the shorter one's length before comparing: 0110
                // against 01 becomes 01 and would fail. Equal lengths are compared as well, which
                // catches duplicated bit patterns.
                if (a != b && ca.length <= cb.length)
                {
                    EXPECT_NE(cb.bits >> (cb.length - ca.length), ca.bits) << a << " " << b;
                }
            }
    }
}

TEST(Mp3Tables, EveryCodeDecodesBackThroughItsFlattenedTree)
{
    Mp3TablesHold hold;
    for (int t = 1; t < 34; ++t)
    {
        SCOPED_TRACE(t);
        const int of = t == 4 ? 3 : t == 14 ? 13 : Mp3Std::kHuffLists[t].codesOf;
        const Mp3Std::HuffList& list = Mp3Std::kHuffLists[of];
        const Mp3HuffTree& tree = hold.t.trees[t];
        ASSERT_NE(tree.a, nullptr);
        // A binary tree in which every inner node has two children has one inner node fewer than
        // leaves. 256 codes therefore make 511 nodes, which is why jumps can need more than one
        // byte.
        EXPECT_EQ(tree.nodes, 2 * list.count - 1);
        EXPECT_EQ(tree.linbits, Mp3Std::kHuffLists[t].linbits);
        for (int c = 0; c < list.count; ++c)
        {
            const Mp3Std::HuffCode& code = list.codes[c];
            // The code is laid down from the top bit of the first byte. Eight bytes hold the
            // longest code of 32 bits and leave zeros behind it.
            std::uint8_t bytes[8] = {};
            for (int i = 0; i < code.length; ++i)
                if ((code.bits >> (code.length - 1 - i)) & 1)
                    bytes[i / 8] |= std::uint8_t(0x80 >> (i % 8));
            Mp3BitReader reader;
            reader.Start(bytes, sizeof(bytes));
            const int value = Mp3DecodeWithTree(tree, reader);
            // Pairs come back packed with x in the high four bits, so x 3 and y 2 give 0x32. The
            // lists of four keep their value in x alone, leaving the low bits zero.
            const int expected = t >= 32 ? code.x << 4 : (code.x << 4 | code.y);
            EXPECT_EQ(value, expected);
            EXPECT_EQ(reader.Position(), size_t(code.length));
            // The decoder's lookup reads ahead of the code: whatever follows must not change what it decodes, nor
            // how many bits it takes, for codes shorter and longer than the lookup.
            for (const bool onesAfter : {false, true})
            {
                std::uint8_t ahead[8];
                std::copy(bytes, bytes + 8, ahead);
                if (onesAfter)
                    for (int i = code.length; i < 64; ++i)
                        ahead[i / 8] |= std::uint8_t(0x80 >> (i % 8));
                Mp3BitReader fast;
                fast.Start(ahead, sizeof(ahead));
                EXPECT_EQ(Mp3HuffDecode(tree, fast), expected) << "ones after: " << onesAfter;
                EXPECT_EQ(fast.Position(), size_t(code.length)) << "ones after: " << onesAfter;
            }
        }
    }
    // Escape tables share one tree; only the extra bits differ.
    const int linbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    for (int t = 16; t < 32; ++t)
    {
        EXPECT_EQ(hold.t.trees[t].linbits, linbits[t]) << t;
        EXPECT_EQ(hold.t.trees[t].a, hold.t.trees[t < 24 ? 16 : 24].a) << t;
    }
    EXPECT_EQ(hold.t.trees[0].a, nullptr);
}

TEST(Mp3Tables, BandTablesCoverTheGranule)
{
    for (int v = 0; v < 2; ++v)
        for (int s = 0; s < 3; ++s)
        {
            SCOPED_TRACE(testing::Message() << v << " " << s);
            const int* L = Mp3Std::kSfbLong[v][s];
            const int* S = Mp3Std::kSfbShort[v][s];
            EXPECT_EQ(L[0], 0);
            // The 22 long bands span all 576 lines. The 13 short bands span 192 lines of one
            // window, and three windows make 576 again.
            EXPECT_EQ(L[22], 576);
            EXPECT_EQ(S[0], 0);
            EXPECT_EQ(S[13], 192);
            int widths = 0;
            for (int b = 0; b < 22; ++b)
            {
                EXPECT_LT(L[b], L[b + 1]);
                // The widths add up to L[22] - L[0] whatever lies between, so it is the strict
                // ordering above that notices a misplaced inner edge.
                widths += L[b + 1] - L[b];
            }
            EXPECT_EQ(widths, 576);
            widths = 0;
            for (int b = 0; b < 13; ++b)
                widths += S[b + 1] - S[b];
            EXPECT_EQ(widths, 192);
            EXPECT_EQ(3 * S[3], 36);  // mixed blocks: the short part starts where the long part ends
        }
    // An inner edge that is slightly off still passes the ordering and the sum, so this one is
    // pinned by value.
    EXPECT_EQ(Mp3Std::kSfbLong[1][1][18], 332);
    for (int row = 0; row < 6; ++row)
    {
        // Scale factors per block kind: 21 long bands; 12 short bands times 3 windows, 36; and for
        // mixed blocks 6 long bands plus 9 short bands times 3, 33.
        const int expected[3] = {21, 36, 33};
        for (int b = 0; b < 3; ++b)
        {
            const int* n = Mp3Std::kNrOfSfbBlock[row][b];
            EXPECT_EQ(n[0] + n[1] + n[2] + n[3], expected[b]) << row << " " << b;
        }
    }
}

TEST(Mp3Tables, SynthesisWindowHasTheStandardSymmetry)
{
    const double* d = Mp3Std::kSynthesisWindow;
    EXPECT_EQ(d[0], 0.0);
    EXPECT_DOUBLE_EQ(d[256], 1.144989014);
    for (int i = 1; i < 256; ++i)
    {
        // Mirrored entries have opposite signs except at multiples of 64. Entry 256 is its own
        // mirror, so the loop stops before it.
        const double sign = (i == 64 || i == 128 || i == 192) ? 1.0 : -1.0;
        // The tolerance accepts a difference of one in the ninth decimal but not of two.
        EXPECT_NEAR(d[512 - i], sign * d[i], 1.5e-9) << i;
        EXPECT_LE(std::fabs(d[i]), d[256]);
    }
}

TEST(Mp3Tables, ComputedTablesMatchTheirFormulas)
{
    Mp3TablesHold hold;
    const Mp3Tables& t = hold.t;
    // The largest escape value requantises from the table's last entry.
    EXPECT_FLOAT_EQ(t.Pow43(8206), float(std::pow(8206.0, 4.0 / 3.0)));
    // 8206 is 15 plus 8191, the most that 13 extra bits can add. The sign is carried outside the
    // power.
    EXPECT_FLOAT_EQ(t.Pow43(-8206), -float(std::pow(8206.0, 4.0 / 3.0)));
    EXPECT_EQ(t.Pow43(0), 0.0f);
    EXPECT_FLOAT_EQ(t.Pow43(2), float(std::pow(2.0, 4.0 / 3.0)));
    EXPECT_FLOAT_EQ(t.Gain(210), 1.0f);
    // Gain is 2 to the power (g - 210) / 4, so -130 gives -340 / 4 = -85.
    EXPECT_FLOAT_EQ(t.Gain(-130), float(std::pow(2.0, -85.0)));
    EXPECT_FLOAT_EQ(t.Gain(-500), t.Gain(-130));  // clamped
    // Odd positions weaken the left channel: position 3 applies the square root of one half twice,
    // giving 0.5. Even positions weaken the right, so position 4 below applies 2^-0.25 twice.
    EXPECT_FLOAT_EQ(t.intensityLsf[1][3][0], 0.5f);
    EXPECT_FLOAT_EQ(t.intensityLsf[0][4][1], float(0.840896415256 * 0.840896415256));
    // Position 3 has a ratio of tan(pi / 4) = 1, so each channel gets half.
    EXPECT_FLOAT_EQ(t.intensityMpeg1[3][0], 0.5f);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(t.cs[i] * t.cs[i] + t.ca[i] * t.ca[i], 1.0, 1e-6);
    // Long window and the sine windows of the start and stop blocks meet with power complementarity.
    for (int i = 0; i < 18; ++i)
        EXPECT_NEAR(t.imdctWindow[0][i] * t.imdctWindow[0][i] + t.imdctWindow[0][i + 18] * t.imdctWindow[0][i + 18],
                    1.0, 1e-6);
}

TEST(Mp3Header, FieldsAndPayloadLengths)
{
    struct Case
    {
        std::uint32_t word;
        bool ok;
        // The payload excludes the 4 header bytes: 144 * 128000 / 44100 is 417 after truncation,
        // leaving 413, and padding adds one byte.
        int payload, rate, channels, lsf;
    };
    const Case cases[] = {
        {0xFFFB9000, true, 413, 44100, 2, 0},   // MPEG-1, 128 kbit/s, 44100 Hz
        {0xFFFB9200, true, 414, 44100, 2, 0},   // padded
        {0xFFF38000, true, 204, 22050, 2, 1},   // MPEG-2, 64 kbit/s, 22050 Hz
        {0xFFFB94C0, true, 380, 48000, 1, 0},   // 48000 Hz, mono
        {0xFFE38000, false, 0, 0, 0, 0},        // MPEG 2.5
        {0xFFEB9000, false, 0, 0, 0, 0},        // reserved version
        {0xFFFD9000, false, 0, 0, 0, 0},        // Layer II
        {0xFFFF9000, false, 0, 0, 0, 0},        // Layer I
        {0xFFFB0000, false, 0, 0, 0, 0},        // free format
        {0xFFFBF000, false, 0, 0, 0, 0},        // forbidden bit rate
        {0xFFFB9C00, false, 0, 0, 0, 0},        // reserved sampling rate
        {0x7FFB9000, false, 0, 0, 0, 0},        // no sync
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        Mp3Header h;
        ASSERT_EQ(Mp3ParseHeader(c.word, h), c.ok);
        // A rejected header has no fields to compare, so the zeros in those rows are placeholders.
        if (!c.ok)
            continue;
        EXPECT_EQ(h.sampleRate, c.rate);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.lsf, c.lsf);
        EXPECT_EQ(h.payload, c.payload);
        EXPECT_EQ(h.samplesPerFrame, c.lsf ? 576 : 1152);
    }
    Mp3Header joint;
    ASSERT_TRUE(Mp3ParseHeader(0xFFFB9060, joint));  // joint stereo, mode extension 2: middle/side only
    EXPECT_TRUE(joint.msStereo);
    EXPECT_FALSE(joint.intensity);
}

TEST(Mp3BitReader, ReadsMostSignificantFirstAndZerosPastTheEnd)
{
    const std::uint8_t bytes[2] = {0xA5, 0xF0};
    Mp3BitReader r;
    r.Start(bytes, 2);
    EXPECT_EQ(r.Get(3), 5u);
    // The bits are 1010 0101 1111 0000. After the first three, the next nine are 0 0101 1111,
    // which crosses the byte boundary.
    EXPECT_EQ(r.Get(9), 0x05Fu);
    EXPECT_EQ(r.Get(4), 0u);
    EXPECT_EQ(r.Get(24), 0u);  // all past the end
    EXPECT_EQ(r.Bit(), 0);
    // The position keeps counting beyond the data: 3 + 9 + 4 + 24 + 1 = 41, though only 16 bits
    // exist.
    EXPECT_EQ(r.Position(), size_t(41));

    // Looking ahead does not move, and reads the same bits whole words or bytes from the end.
    const std::uint8_t longer[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    // The third argument is the starting bit, so reading begins at the low half of the first byte.
    // The following 28 bits are 0x2345678, and dropping the last 3 leaves the 25 asked for.
    r.Start(longer, 6, 4);
    EXPECT_EQ(r.Peek(25), 0x2345678u >> 3);
    EXPECT_EQ(r.Position(), size_t(4));
    r.Skip(28);
    // At bit 32 only 16 bits remain, so the lower 8 of the 24 read as zero.
    EXPECT_EQ(r.Peek(24), 0x9ABC00u);
    EXPECT_EQ(r.Get(12), 0x9ABu);
}
