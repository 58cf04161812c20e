/*
 * Checks a track of keys that repeats with a period of 1. Adding a key wraps its time into the
 * period and sorts it in, and Evaluate wraps the asked time the same way before blending the two
 * keys around it. Past the last key the blend runs on to the first key of the next period.
 */
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qov;

TEST(KeyTrack, WrapKeepsOnePeriodAndOddWholesAtItsEnd)
{
    struct Case
    {
        float in, out;
    };
    // An odd whole number wraps to 1 and an even one to 0, so a key can sit at the very end of the
    // period. Negative times count up from the period below: -0.25 becomes 0.75.
    const Case cases[] = {
        {0.0f, 0.0f}, {0.25f, 0.25f}, {0.999f, 0.999f}, {1.0f, 1.0f}, {1.25f, 0.25f}, {1.5f, 0.5f},
        {2.0f, 0.0f}, {3.0f, 1.0f},   {4.0f, 0.0f},     {-0.25f, 0.75f}, {-1.0f, 1.0f}, {-2.0f, 0.0f},
        {7.75f, 0.75f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyTrack<float>::WrapTime(c.in), c.out) << c.in;

    KeyTrack<float> track;
    track.AddKey(1.25f, 1);
    track.AddKey(2.0f, 2);
    track.AddKey(1.0f, 3);
    std::vector<float> times;
    for (const auto& k : track.Keys())
        times.push_back(k.time);
    // Sorted by wrapped time, not by the time given: 1.25 became 0.25 and 2.0 became 0.
    EXPECT_EQ(times, (std::vector<float>{0.0f, 0.25f, 1.0f}));
}

TEST(KeyTrack, InterpolatesAndWrapsAcrossThePeriodEnd)
{
    KeyTrack<float> track;
    EXPECT_EQ(track.Evaluate(0.3f), 0.0f);
    track.AddKey(0.5f, 10);
    EXPECT_EQ(track.Evaluate(0.1f), 10.0f) << "one key is constant";
    track.AddKey(0.0f, 0);
    struct Case
    {
        float t, want;
    };
    const Case cases[] = {
        {0.25f, 5}, {0.5f, 10}, {0.75f, 5}, {1.0f, 0}, {0.0f, 0}, {1.25f, 5}, {-0.25f, 5}, {0.875f, 2.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(track.Evaluate(c.t), c.want) << c.t;

    // Keys not at 0: before the first key the wrap segment runs from the last key of the previous period.
    KeyTrack<float> late;
    late.AddKey(0.75f, 8);
    late.AddKey(0.25f, 4);
    // The wrap segment from 0.75 to 0.25 is 0.5 long, so time 0 lies halfway from 8 to 4.
    EXPECT_FLOAT_EQ(late.Evaluate(0.0f), 6.0f);
    EXPECT_FLOAT_EQ(late.Evaluate(0.125f), 5.0f);
    EXPECT_FLOAT_EQ(late.Evaluate(0.875f), 7.0f);
    EXPECT_FLOAT_EQ(late.Evaluate(0.5f), 6.0f);
}

TEST(KeyTrack, EqualTimesKeepInsertionOrder)
{
    KeyTrack<float> track;
    track.AddKey(0.0f, 0);
    track.AddKey(0.5f, 10);
    track.AddKey(0.5f, 20);  // goes after the first key at 0.5
    std::vector<float> values;
    for (const auto& k : track.Keys())
        values.push_back(k.value);
    EXPECT_EQ(values, (std::vector<float>{0, 10, 20}));
    // The segment that ends at 0.5 answers here, so the first of the two keys wins.
    EXPECT_FLOAT_EQ(track.Evaluate(0.5f), 10.0f);
    EXPECT_FLOAT_EQ(track.Evaluate(0.75f), 10.0f) << "from the last key, 20, halfway back to 0";

    KeyTrack<float> flat;
    flat.AddKey(0.3f, 7);
    flat.AddKey(0.3f, 9);
    for (float t : {0.0f, 0.3f, 0.6f, 1.0f})
        EXPECT_EQ(flat.Evaluate(t), 7.0f) << t;
}

TEST(KeyTrack, VectorAndColourTracksInterpolateEachComponent)
{
    // A key is its time plus its value with no padding, 4 + 12 bytes for Vector3.
    static_assert(sizeof(KeyTrack<float>::Key) == 8);
    static_assert(sizeof(KeyTrack<Vector3>::Key) == 16);
    static_assert(sizeof(KeyTrack<Vector4>::Key) == 20);

    KeyTrack<Vector4> colour;
    colour.AddKey(0.0f, Vector4(0, 0, 0, 1));
    colour.AddKey(0.5f, Vector4(1, 0.5f, 0.25f, 0));
    EXPECT_TRUE(colour.Evaluate(0.25f).Equals(Vector4(0.5f, 0.25f, 0.125f, 0.5f)));
    // Halfway from the last key back to the first, so the same colour as at 0.25.
    EXPECT_TRUE(colour.Evaluate(0.75f).Equals(Vector4(0.5f, 0.25f, 0.125f, 0.5f)));

    KeyTrack<Vector3> position;
    EXPECT_TRUE(position.Evaluate(0.5f).Equals(Vector3()));
    position.AddKey(0.2f, Vector3(2, 4, 6));
    position.AddKey(0.6f, Vector3(6, 0, 2));
    EXPECT_TRUE(position.Evaluate(0.4f).Equals(Vector3(4, 2, 4)));
    position.Clear();
    EXPECT_TRUE(position.Keys().IsEmpty());
}
