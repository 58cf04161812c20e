/*
 * Checks the block coder by round trips, by one exact byte sequence and by broken input, then
 * checks the CRC function. Encode and Decode wrap BlockEncode and BlockDecode with buffers sized
 * so that an overrun or an error can be seen by the caller. Text, Repeat and Random build pieces
 * that do or do not shrink, and PairCodes reads the pair table straight from the coded bytes
 * without the decoder. A coded size equal to the piece size means the bytes were stored unchanged,
 * so such output is compared directly and not decoded.
 */
#include "Qov/KernelStandard/Files/BlockCompression.h"
#include "Qov/KernelStandard/Files/Crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Small deterministic generator so inputs are the same on every run.
    struct Lcg
    {
        std::uint32_t state;
        std::uint32_t Next()
        {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        }
    };

    Bytes Encode(const Bytes& piece)
    {
        // The output buffer is no larger than the piece, so BlockEncode has to stay within the
        // input's size even when nothing shrinks.
        Bytes out(piece.size());
        int n = BlockEncode(out.data(), piece.data(), int(piece.size()));
        out.resize(size_t(n));
        return out;
    }

    Bytes Decode(const Bytes& coded, int capacity = kBlockSize)
    {
        // One byte more than the capacity is allocated and filled with 0xEE; if it has changed
        // after decoding, the decoder ran over.
        Bytes out(size_t(capacity) + 1, 0xEE);
        int n = BlockDecode(out.data(), coded.data(), int(coded.size()), capacity);
        EXPECT_EQ(out[size_t(capacity)], 0xEE) << "decoder wrote past its capacity";
        // A negative result becomes two marker bytes, so callers can compare vectors and an error
        // is not mistaken for empty output.
        if (n < 0)
            return Bytes{0xDE, 0xAD};
        out.resize(size_t(n));
        return out;
    }

    Bytes Repeat(std::uint8_t b, size_t n) { return Bytes(n, b); }

    Bytes Text(size_t n)
    {
        static const char kWords[] = "the bridge holds while the truck crosses the river; steel and wood beams ";
        Bytes out;
        for (size_t i = 0; out.size() < n; ++i)
            out.push_back(std::uint8_t(kWords[i % (sizeof kWords - 1)]));
        return out;
    }

    Bytes Random(size_t n, std::uint32_t seed)
    {
        Lcg g{seed};
        Bytes out(n);
        for (auto& b : out)
            b = std::uint8_t(g.Next());
        return out;
    }

    // Reads the pair table of the first sub-block: the set of codes that are pairs.
    std::set<int> PairCodes(const Bytes& coded)
    {
        std::set<int> pairs;
        size_t i = 0;
        for (int p = 0; p < 256;)
        {
            // A count above 127 steps over count - 127 literal codes; a smaller one announces
            // count + 1 entries. So 0xFE skips 127 codes and 0x04 is followed by five entries.
            int count = coded.at(i++);
            if (count > 127)
            {
                p += count - 127;
                continue;
            }
            // An entry whose first byte equals its own code is a literal and has no second byte.
            // With another first byte the code is a pair, and its second byte has to be skipped
            // too.
            for (int k = 0; k <= count; ++k, ++p)
                if (coded.at(i++) != p)
                {
                    pairs.insert(p);
                    ++i;
                }
        }
        return pairs;
    }
}

TEST(BlockCompression, KnownCodedForm)
{
    // 64 equal bytes nest into five pair codes taken downward from 254; 255 stays a literal. The table is a run
    // of 127 literals, a run of 123, five pair entries, one literal, then the length and the two data bytes.
    const Bytes expected = {0xFE, 0xFA, 0x04, 0xFB, 0xFB, 0xFC, 0xFC, 0xFD, 0xFD, 0xFE,
                            0xFE, 0x61, 0x61, 0x80, 0x00, 0x02, 0xFA, 0xFA};
    // Code 254 expands to two bytes and each code below it doubles that, so 250 gives 32 bytes and
    // the two data bytes give 64.
    EXPECT_EQ(Encode(Repeat('a', 64)), expected);
    EXPECT_EQ(Decode(expected), Repeat('a', 64));
}

TEST(BlockCompression, RoundTripsAndStoredPieces)
{
    Bytes endsOnReplaced = Text(4000);
    endsOnReplaced.push_back('t');
    endsOnReplaced.push_back('h'); // "th" is among the most frequent pairs
    Bytes endsOnLiteral = Text(4000);
    endsOnLiteral.push_back(0xF7);

    struct Case
    {
        const char* name;
        Bytes piece;
        bool coded;
    };
    const Case cases[] = {
        {"equal bytes, full block", Repeat(0, kBlockSize), true},
        {"text, full block", Text(kBlockSize), true},
        {"text, one sub-block", Text(2048), true},
        {"text, sub-block plus one", Text(2049), true},
        {"ends on a replaced pair", endsOnReplaced, true},
        {"ends on a literal", endsOnLiteral, true},
        {"random, full block", Random(kBlockSize, 7), false},
        {"one byte", Repeat('x', 1), false},
        {"two bytes", Bytes{1, 2}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes coded = Encode(c.piece);
        if (c.coded)
        {
            EXPECT_LT(coded.size(), c.piece.size());
            EXPECT_EQ(Decode(coded), c.piece);
            EXPECT_EQ(BlockWord(int(c.piece.size()), int(coded.size())) & kBlockStored, 0);
        }
        else
        {
            EXPECT_EQ(coded, c.piece) << "a piece that does not shrink is copied";
            // The stored form sets the top bit over the piece size: one byte gives 0x8001, a full
            // block 0xC000.
            EXPECT_EQ(BlockWord(int(c.piece.size()), int(coded.size())), (c.piece.size() | 0x8000));
        }
    }
    EXPECT_EQ(BlockWord(kBlockSize, kBlockSize), 0xC000);
    EXPECT_LT(Encode(Repeat(0x55, kBlockSize)).size(), 300u);
}

TEST(BlockCompression, ManyMixedPiecesRoundTrip)
{
    Lcg g{99};
    for (int round = 0; round < 60; ++round)
    {
        // Runs of a few symbols with random lengths: every mix of coded and literal codes.
        size_t n = 1 + g.Next() % kBlockSize;
        int alphabet = 2 + int(g.Next() % 250);
        Bytes piece;
        while (piece.size() < n)
        {
            std::uint8_t b = std::uint8_t(g.Next() % unsigned(alphabet));
            size_t run = 1 + g.Next() % 5;
            for (size_t k = 0; k < run && piece.size() < n; ++k)
                piece.push_back(b);
        }
        Bytes coded = Encode(piece);
        SCOPED_TRACE(round);
        ASSERT_LE(coded.size(), piece.size());
        if (coded.size() == piece.size())
            EXPECT_EQ(coded, piece);
        else
            EXPECT_EQ(Decode(coded), piece);
    }
}

TEST(BlockCompression, PairCodesComeFromAbsentValuesBelow255)
{
    // 210 distinct values, 255 among the 46 absent ones: only 45 codes are free for pairs. The sub-block ends
    // at the 210th distinct value, so it comes last.
    Bytes piece;
    // Nine rounds of 209 values plus the last byte make 1882 bytes. The piece has to fit one
    // sub-block because PairCodes reads only the first table.
    for (int round = 0; round < 9; ++round)
        for (int v = 0; v < 209; ++v)
            piece.push_back(std::uint8_t(v));
    piece.push_back(209);
    ASSERT_LE(piece.size(), 2048u);
    Bytes coded = Encode(piece);
    ASSERT_LT(coded.size(), piece.size());
    std::set<int> pairs = PairCodes(coded);
    EXPECT_EQ(pairs.size(), 45u);
    EXPECT_EQ(*pairs.begin(), 210);
    EXPECT_EQ(*pairs.rbegin(), 254);
    EXPECT_EQ(Decode(coded), piece);
}

TEST(BlockCompression, DamagedInputIsAnErrorNotAnOverrun)
{
    const Bytes piece = Text(kBlockSize);
    const Bytes coded = Encode(piece);
    ASSERT_LT(coded.size(), piece.size());

    // Every truncation, and a capacity one short of the content.
    for (size_t cut = 0; cut < coded.size(); cut += 7)
        Decode(Bytes(coded.begin(), coded.begin() + long(cut)));
    EXPECT_EQ(Decode(coded, kBlockSize - 1), (Bytes{0xDE, 0xAD}));

    // Random damage never writes past the destination (Decode checks the guard byte).
    Lcg g{5};
    for (int round = 0; round < 300; ++round)
    {
        Bytes bad = coded;
        for (int k = 0; k < 4; ++k)
            bad[g.Next() % bad.size()] = std::uint8_t(g.Next());
        Decode(bad);
    }

    struct Case
    {
        const char* name;
        Bytes coded;
    };
    // In the last four inputs 0xFE moves on by 127 codes, so two of them reach code 254. From
    // there 0x90 would skip 17 codes to 271, and 0x05 would announce six entries up to 259. 0x81
    // skips two codes and ends the table exactly at 256; the length 0x0010, high byte first, then
    // asks for 16 bytes where two are left.
    const Case errors[] = {
        {"pair codes that expand each other", {0x80 + 125, 1, 253, 254, 254, 253, 0x00, 0x01, 0xFD}},
        {"literal runs past code 255", {0xFE, 0xFE, 0x90}},
        {"pair group past code 255", {0xFE, 0xFE, 0x05}},
        {"data length past the input", {0xFE, 0xFE, 0x81, 0x00, 0x10, 1, 2}},
        {"table cut short", {0xFE}},
    };
    for (const Case& c : errors)
    {
        SCOPED_TRACE(c.name);
        Bytes out(kBlockSize);
        // Calls BlockDecode directly, since Decode would hide which negative value came back.
        EXPECT_EQ(BlockDecode(out.data(), c.coded.data(), int(c.coded.size())), -1);
    }
}

TEST(Crc32, KnownValuesAndContinuation)
{
    const char digits[] = "123456789";
    EXPECT_EQ(ComputeCrc32(digits, 9), 0xFC891918u);
    EXPECT_EQ(ComputeCrc32(digits, 0), 0u);
    // The third argument is the CRC of the bytes before. Splits 0 and 9 cover an empty first and
    // an empty second part: the empty CRC is 0 and acts as the starting value, and adding no bytes
    // leaves a CRC unchanged.
    for (size_t split = 0; split <= 9; ++split)
        EXPECT_EQ(ComputeCrc32(digits + split, 9 - split, ComputeCrc32(digits, split)), 0xFC891918u) << split;
}
