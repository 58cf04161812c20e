/*
 * Writes generated trees out, reads them back and compares, once through text and once through
 * binary files. Each seed goes round twice, so a loss that appears only on the second pass is
 * caught as well. The seeds are fixed, which makes a failure repeatable.
 */
#include "ConfigTestTrees.h"

#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qov;

TEST(ConfigRoundTrip, TextKeepsGeneratedTrees)
{
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        ConfigParser original(ConfigTest::GenerateTree(seed, {true}));
        const std::string text1 = original.FormatText();

        ConfigParser once;
        // The root has to be called root again, because GenerateTree uses that name and Compare
        // checks it.
        ASSERT_EQ(once.LoadFromMemory(text1.data(), text1.size(), "root"), 0)
            << "seed " << seed << ": " << once.GetErrorText() << "\n" << text1;
        // Floats keep 7 significant digits; everything else comes back exactly.
        EXPECT_EQ(ConfigTest::Compare(*original.GetRoot(), *once.GetRoot(), true), "") << "seed " << seed << "\n" << text1;

        // The first pass already cut the floats to 7 digits, so the second must change nothing:
        // the texts match, and the tree comparison below is exact.
        const std::string text2 = once.FormatText();
        EXPECT_EQ(text2, text1) << "seed " << seed;
        ConfigParser twice;
        ASSERT_EQ(twice.LoadFromMemory(text2.data(), text2.size(), "root"), 0) << "seed " << seed;
        EXPECT_EQ(ConfigTest::Compare(*once.GetRoot(), *twice.GetRoot(), false), "") << "seed " << seed;
    }
}

TEST(ConfigRoundTrip, BinaryKeepsGeneratedTreesBitForBit)
{
    const ConfigTest::TempFolder folder;
    for (uint32_t seed = 1; seed <= 60; ++seed)
    {
        // Trees not meant for text hold arbitrary float bits, NaN included, so they are compared
        // bit by bit.
        ConfigParser original(ConfigTest::GenerateTree(seed, {false}));
        const std::string path = folder + "tree.bin";
        const bool compressed = seed % 2 == 0;
        ASSERT_TRUE(original.GetRoot()->SaveBinary(path.c_str(), compressed)) << seed;

        ConfigNode once;
        ASSERT_TRUE(once.LoadBinary(path.c_str())) << "seed " << seed;
        EXPECT_EQ(ConfigTest::Compare(*original.GetRoot(), once, false), "") << "seed " << seed;

        // Flipping the compression makes each seed cover both forms.
        ASSERT_TRUE(once.SaveBinary(path.c_str(), !compressed));
        ConfigNode twice;
        ASSERT_TRUE(twice.LoadBinary(path.c_str()));
        EXPECT_EQ(ConfigTest::Compare(once, twice, false), "") << "seed " << seed;
    }
}
