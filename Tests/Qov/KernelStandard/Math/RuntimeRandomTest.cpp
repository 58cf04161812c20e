#include "Qov/KernelStandard/Math/RuntimeRandom.h"

#include <gtest/gtest.h>

#include <thread>

TEST(RuntimeRandom, KnownSequences)
{
    // Level data and recorded results depend on these exact values.
    Qov::RuntimeRandom seededOne;
    for (int expected : {41, 18467, 6334, 26500, 19169})
        EXPECT_EQ(seededOne.Next(), expected);
    Qov::RuntimeRandom other(12345);
    for (int expected : {7584, 19164, 25795})
        EXPECT_EQ(other.Next(), expected);
}

TEST(RuntimeRandom, RandAndSrandKeepOneStatePerThread)
{
    Qov::RuntimeSrand(12345);
    EXPECT_EQ(Qov::RuntimeRand(), 7584);
    int fresh = -1;
    std::thread([&] { fresh = Qov::RuntimeRand(); }).join();
    EXPECT_EQ(fresh, 41); // a new thread starts from seed 1
    EXPECT_EQ(Qov::RuntimeRand(), 19164);
    Qov::RuntimeSrand(1);
    EXPECT_EQ(Qov::RuntimeRand(), 41);
}
