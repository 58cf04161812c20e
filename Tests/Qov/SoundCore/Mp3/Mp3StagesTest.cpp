// The decoder's stages against the standard's formulas computed here in double precision: requantisation of
// chosen values, the alias butterflies, the long and short IMDCT against their O(n^2) definition and the
// synthesis of 32-sample blocks against the full 64 x 32 matrixing and window sum.
#include "Mp3TestStream.h"

#include "Qov/SoundCore/Mp3/Mp3Decoder.h"
#include "Qov/SoundCore/Mp3/Mp3StandardTables.h"
#include "Qov/SoundCore/Mp3/Mp3Tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Qov;

namespace
{
    // Holds the shared tables for the length of a test. The destructor releases them even when a
    // failed ASSERT leaves the test early. It must not be copied, as a copy would release once
    // more than was acquired.
    struct Mp3StageTables
    {
        Mp3StageTables() : t(Mp3Tables::Acquire()) {}
        ~Mp3StageTables() { Mp3Tables::Release(); }
        const Mp3Tables& t;
    };

    // Test input from a fixed seed, so every test that makes its own generator sees the same
    // values on every run.
    struct Mp3StageLcg
    {
        std::uint32_t state = 12345;
        float Next()
        {
            state = state * 1664525u + 1013904223u;
            // The 24 bits kept give -1 up to just below 1: 0 becomes -1 and 2^23 becomes 0. Each
            // value fits a float exactly, so the float and double inputs of a test start out
            // equal.
            return float(int(state >> 8) - (1 << 23)) / float(1 << 23);
        }
    };
}

// Each case writes a mono frame with a single non-zero line per granule, runs the whole decoder on
// it and compares that line of the spectrum with the formula.
TEST(Mp3Stages, RequantisationOfChosenValues)
{
    struct Case
    {
        const char* what;
        int q;
        int globalGain;
        int scalefacScale;
        int scalefac;
        int preflag;
        bool shortBlock;
        int subblockGain;
        int line;      // bitstream order
        int readLine;  // after reordering
        int sfb;
    };
    // Lines chosen away from the subband edges that alias reduction touches.
    const Case cases[] = {
        {"unit gain", 1, 210, 0, 0, 0, false, 0, 9, 9, 2},
        {"negative", -7, 200, 0, 0, 0, false, 0, 9, 9, 2},
        {"largest escape", 8206, 150, 0, 0, 0, false, 0, 9, 9, 2},
        {"scale factor, half steps", 3, 180, 0, 5, 0, false, 0, 134, 134, 15},
        {"scale factor, whole steps", 3, 180, 1, 5, 0, false, 0, 134, 134, 15},
        {"pre-emphasis", 2, 190, 1, 3, 1, false, 0, 134, 134, 15},
        {"short block with subblock gain", -5, 200, 1, 2, 0, true, 3, 3 * 16 + 6 + 2, 3 * 18 + 1, 4},
        {"smallest gain", 1, 0, 1, 15, 0, true, 7, 3 * 16 + 6 + 2, 3 * 18 + 1, 4},
    };
    // Alias reduction changes the first and last 8 lines of a subband and leaves offsets 8 and 9
    // alone. The long rows use just these: 9 is offset 9 of subband 0, and 134 = 7 * 18 + 8.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Mp3Test::Frame> frames(1);
        Mp3Test::Frame& f = frames[0];
        f.mode = 3;
        f.bitrateIndex = 14;
        // Both granules carry the same data, so the check does not depend on which of them the
        // spectrum is left from.
        for (int gr = 0; gr < 2; ++gr)
        {
            Mp3Test::Granule& g = f.gr[gr][0];
            g.q[c.line] = c.q;
            g.globalGain = c.globalGain;
            g.scalefacScale = c.scalefacScale;
            // Short band 4 lies in the 4-bit group, so its factor of 15 fits; long band 15 lies in
            // the 3-bit group, where 5 and 3 fit.
            g.scalefacCompress = 15;  // 4 and 3 bits
            g.preflag = c.preflag;
            g.windowSwitching = c.shortBlock;
            g.blockType = c.shortBlock ? 2 : 0;
            // Window 1 is the one that the short rows place their value in.
            g.subblockGain[1] = c.subblockGain;
            if (c.shortBlock)
                g.sfS[c.sfb][1] = c.scalefac;
            else
                g.sfL[c.sfb] = c.scalefac;
        }
        const std::vector<std::uint8_t> stream = Mp3Test::Write(frames);
        ASSERT_EQ(Mp3Test::WriteError(), "");
        Mp3Header h;
        ASSERT_TRUE(Mp3ParseHeader(std::uint32_t(stream[0]) << 24 | std::uint32_t(stream[1]) << 16 |
                                       std::uint32_t(stream[2]) << 8 | stream[3],
                                   h));
        Mp3Decoder decoder;
        std::vector<float> out(1152);
        ASSERT_TRUE(decoder.DecodeFrame(h, stream.data() + 4, size_t(h.payload), out.data()));
        const int pretab = c.preflag ? Mp3Std::kPretab[c.sfb] : 0;
        // The attenuation in quarter powers of two. A step of subblock gain is 8, and a step of
        // scale factor 2 or 4. The smallest gain row gives 8 * 7 + 4 * 15 = 116, so its exponent
        // is (0 - 210 - 116) / 4 = -81.5, still a normal float.
        const int quarter = c.shortBlock ? 8 * c.subblockGain + 2 * (1 + c.scalefacScale) * c.scalefac
                                         : 2 * (1 + c.scalefacScale) * (c.scalefac + pretab);
        const double expected = Mp3Test::Reference::Requantise(c.q, c.globalGain, quarter);
        const double got = decoder.Spectrum(0)[c.readLine];
        // The tolerance is relative, a little above float precision, because the expected values
        // lie many powers of two apart.
        EXPECT_NEAR(got, expected, std::fabs(expected) * 2e-7) << expected;
    }
}

TEST(Mp3Stages, AliasButterflies)
{
    Mp3StageTables hold;
    Mp3StageLcg rng;
    float x[576];
    double d[576];
    for (int i = 0; i < 576; ++i)
        d[i] = x[i] = rng.Next();
    // 31 covers all subband edges, as in a long block; 1 covers only the lowest edge, as in a
    // mixed block. The second pass runs on the output of the first, in both arrays.
    for (int boundaries : {31, 1})
    {
        Mp3AliasReduce(hold.t, x, boundaries);
        for (int sb = 1; sb <= boundaries; ++sb)
            for (int i = 0; i < 8; ++i)
            {
                const double c = Mp3Std::kAliasC[i];
                const double cs = 1 / std::sqrt(1 + c * c), ca = c / std::sqrt(1 + c * c);
                const double bu = d[18 * sb - 1 - i], bd = d[18 * sb + i];
                d[18 * sb - 1 - i] = bu * cs - bd * ca;
                d[18 * sb + i] = bd * cs + bu * ca;
            }
        for (int i = 0; i < 576; ++i)
            ASSERT_NEAR(x[i], d[i], 2e-6) << boundaries << " " << i;
    }
}

TEST(Mp3Stages, ImdctAgainstItsDefinition)
{
    Mp3StageTables hold;
    const double pi = 3.14159265358979323846;
    Mp3StageLcg rng;
    for (int round = 0; round < 8; ++round)
    {
        float in[18];
        double din[18];
        for (int k = 0; k < 18; ++k)
            din[k] = in[k] = rng.Next();
        // Type 2, the short block, has a transform of its own and is checked after this loop.
        for (int type : {0, 1, 3})
        {
            float z[36];
            Mp3ImdctLong(hold.t, in, type, z);
            double y[36];
            Mp3Test::Reference::Imdct(din, 36, y);
            for (int i = 0; i < 36; ++i)
            {
                // The reference transform returns bare output, so the window is applied here. Type
                // 1 keeps the rising half, stays at 1 for 18 to 23, falls along a short window for
                // 24 to 29 and is 0 after that. Type 3 is the same shape reversed in time.
                double w = std::sin(pi / 36 * (i + 0.5));
                if (type == 1)
                    w = i < 18 ? w : i < 24 ? 1 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0;
                if (type == 3)
                    w = i < 6 ? 0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : w;
                ASSERT_NEAR(z[i], y[i] * w, 1e-5) << type << " " << i;
            }
        }
        float z[36];
        Mp3ImdctShort(hold.t, in, z);
        double expected[36] = {};
        // The three windows' coefficients are interleaved: window 1 has inputs 1, 4, 7 up to 16.
        // Their 12 outputs start at 6, 12 and 18 and overlap by 6, so they are added up, and the
        // first and last 6 values stay zero.
        for (int w = 0; w < 3; ++w)
        {
            double part[6], y[12];
            for (int k = 0; k < 6; ++k)
                part[k] = din[3 * k + w];
            Mp3Test::Reference::Imdct(part, 12, y);
            for (int i = 0; i < 12; ++i)
                expected[6 + 6 * w + i] += y[i] * std::sin(pi / 12 * (i + 0.5));
        }
        for (int i = 0; i < 36; ++i)
            ASSERT_NEAR(z[i], expected[i], 1e-5) << "short " << i;
    }
}

TEST(Mp3Stages, SynthesisAgainstTheFullMatrixing)
{
    Mp3StageTables hold;
    Mp3StageLcg rng;
    // The ring, its index and v live outside the loop because each block's output also depends on
    // the blocks before it.
    float ring[16][64] = {};
    int ringIndex = 0;
    double v[1024] = {};
    // Enough blocks to fill the whole history, then some.
    for (int block = 0; block < 24; ++block)
    {
        float s[32];
        double ds[32];
        for (int k = 0; k < 32; ++k)
            ds[k] = s[k] = rng.Next() * (k < 8 ? 1.0f : 0.1f);
        float out[32];
        double expected[32];
        Mp3SynthesisBlock(hold.t, ring, ringIndex, s, out, 1);
        Mp3Test::Reference::Synthesis(ds, v, expected);
        for (int j = 0; j < 32; ++j)
            ASSERT_NEAR(out[j], expected[j], 2e-6) << block << " " << j;
    }
}

TEST(Mp3Stages, BlocksInARowMatchBlocksOneByOne)
{
    // The decoder takes a granule's 18 slots together, several at once through the DCT: every block must come out
    // as the block alone does, bit for bit, and leave the same history. Counts that fill the groups and that do not.
    Mp3StageTables hold;
    Mp3StageLcg rng;
    for (int blocks : {18, 4, 3, 1})
    {
        SCOPED_TRACE(blocks);
        // Laid out by subband first and slot second: slot b of subband k is at k * blocks + b.
        std::vector<float> s(size_t(32 * blocks));
        for (int k = 0; k < 32; ++k)
            for (int b = 0; b < blocks; ++b)
                s[size_t(k * blocks + b)] = rng.Next() * (k < 8 ? 1.0f : 0.1f);
        float ringRow[16][64] = {}, ringOne[16][64] = {};
        // Both runs start from the same random history and index, so older rows already count in
        // the first block.
        int indexRow = 5, indexOne = 5;
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 64; ++j)
                ringRow[i][j] = ringOne[i][j] = rng.Next();
        // Stereo layout: every other output, the other channel's left untouched.
        std::vector<float> row(size_t(64 * blocks), 7.0f), one(size_t(64 * blocks), 7.0f);
        // One channel of a stereo pair: offset 1 and stride 2 write the odd places only, and 32
        // samples take up 64 floats. The 7.0 in the even places must survive, which the comparison
        // of whole vectors checks.
        Mp3SynthesisBlocks(hold.t, ringRow, indexRow, s.data(), blocks, row.data() + 1, 2);
        for (int b = 0; b < blocks; ++b)
        {
            float block[32];
            for (int k = 0; k < 32; ++k)
                block[k] = s[size_t(k * blocks + b)];
            Mp3SynthesisBlock(hold.t, ringOne, indexOne, block, one.data() + 64 * b + 1, 2);
        }
        // Exact equality, not a tolerance. The ring and index are compared too, since the next
        // granule would start from them.
        EXPECT_EQ(row, one);
        EXPECT_EQ(indexRow, indexOne);
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 64; ++j)
                ASSERT_EQ(ringRow[i][j], ringOne[i][j]) << i << " " << j;
    }
}
