#include "Qov/KernelStandard/Math/MinimalStandardRandom.h"
#include "Qov/KernelStandard/Math/RandomGenerator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qov;

TEST(MinimalStandardRandom, StepsIncludingTheSignQuirk)
{
    // From 1: 16807, 16807^2 = 282475249, then 282475249 = 1105 * 255546 + 96919 gives
    // 96919 * 16807 - 1105 * 5673 = 1622648968. Next 1622648968 = 6349 * 255546 + 187414 gives
    // 3113849221, whose top bit makes it look negative: one is taken off.
    MinimalStandardRandom r(1);
    const uint32_t want[] = {16807u, 282475249u, 1622648968u, 3113849220u};
    for (uint32_t w : want)
        EXPECT_EQ(r.Next(), w);
    EXPECT_EQ(r.State(), 3113849220u);

    struct Case
    {
        uint32_t state, next;
    };
    const Case cases[] = {
        {255546u, 255546u * 16807u},         // the largest state multiplied directly
        {511091u, 4294939141u},              // q = 1, r = 255545: 4294939142 looks negative
        {0xFFFFFFFFu, 0xFFFFFFFFu},          // r * 16807 = q * 5673 exactly: zero becomes all ones
        {0u, 0u},                            // zero stays zero
    };
    for (const Case& c : cases)
    {
        uint32_t s = c.state;
        EXPECT_EQ(MinimalStandardStep(s), c.next) << c.state;
        EXPECT_EQ(s, c.next);
    }
}

TEST(RandomGenerator, FirstDrawsForKnownSeeds)
{
    // Worked out separately from the seeding description, not taken from this implementation.
    struct Case
    {
        uint32_t seed;
        uint32_t first[4];
    };
    const Case cases[] = {
        {1u, {0x4741748Du, 0x90A913E5u, 0x0FBE2E1Fu, 0x6DE46DCBu}},
        {12345u, {0xEBC1DF3Cu, 0x2B6B69ECu, 0x50292D2Cu, 0x0E8F08DDu}},
        {0xDEADBEEFu, {0x18D55EF2u, 0x358DA05Au, 0x6E350C98u, 0x1775A9A6u}},
    };
    RandomGenerator g;
    for (const Case& c : cases)
    {
        g.Seed(c.seed);
        for (uint32_t w : c.first)
            EXPECT_EQ(g.Next(), w) << "seed " << c.seed;
    }
    // Later draws of one seed, past the first wrap of the table.
    g.Seed(12345u);
    std::vector<uint32_t> out;
    for (int i = 0; i <= 500; ++i)
        out.push_back(g.Next());
    EXPECT_EQ(out[250], 0xDB1A94CDu);
    EXPECT_EQ(out[500], 0xC5EE5A14u);

    RandomGenerator big;
    big.Resize(300, 150);
    big.Seed(777u);
    EXPECT_EQ(big.Next(), 0x06CD922Bu);
    EXPECT_EQ(big.Next(), 0x464A70ECu);
    EXPECT_EQ(big.Next(), 0x5C694C6Du);
}

TEST(RandomGenerator, SizesAndReproducibility)
{
    RandomGenerator g;
    EXPECT_EQ(g.TableSize(), 250);
    EXPECT_EQ(g.PoolSize(), 100);
    EXPECT_EQ(g.Tap(), 147);
    g.Resize(10, 10);
    EXPECT_EQ(g.TableSize(), 250);
    EXPECT_EQ(g.PoolSize(), 100);
    EXPECT_EQ(g.Tap(), 147);
    g.Resize(301, 120);
    EXPECT_EQ(g.Tap(), 172);

    RandomGenerator a, b;
    a.Seed(42);
    b.Seed(42);
    std::vector<uint32_t> first;
    for (int i = 0; i < 600; ++i)
    {
        first.push_back(a.Next());
        EXPECT_EQ(first.back(), b.Next());
    }
    a.Seed(42);  // seeding again restarts the sequence
    for (int i = 0; i < 600; ++i)
        EXPECT_EQ(a.Next(), first[size_t(i)]);
    b.Resize(250, 100);
    b.Seed(42);
    EXPECT_EQ(b.Next(), first[0]);
}

TEST(RandomGenerator, OutputsFollowTheShiftRegisterRecurrence)
{
    // Each word is replaced by itself xor the word 'tap' places back (cyclically), so from the second pass on
    // every output is the output n draws earlier xor the output 'tap' draws earlier.
    for (int32_t n : {250, 263})
    {
        RandomGenerator g;
        g.Resize(n, 100);
        g.Seed(99u);
        const int32_t tap = g.Tap();
        std::vector<uint32_t> out;
        for (int32_t k = 0; k < 3 * n; ++k)
        {
            out.push_back(g.Next());
            EXPECT_EQ(g.Position(), (k + 1) % n);
        }
        for (int32_t k = n; k < 3 * n; ++k)
            ASSERT_EQ(out[size_t(k)], out[size_t(k - n)] ^ out[size_t(k - tap)]) << "n " << n << " draw " << k;
    }
}
