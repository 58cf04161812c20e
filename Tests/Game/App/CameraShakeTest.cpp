/*
 * Checks how a camera shake gets its duration and two curves and how it plays them. Config text is
 * parsed and handed to Read, or a file in a temporary folder is found through a resource database
 * by Load; the result is compared key by key with expected lists, where the built-in curves stand
 * for whatever the text left alone. Playback goes through Start and then repeated Advance calls,
 * each of which gives an offset until the shake is over. Random starts draw their numbers from
 * shared globals, which must be filled and rewound before each Start.
 */
#include "Game/App/CameraShake.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Trellan::CameraShake;
using Qov::Vector3;

struct Key {
    float time;
    Vector3 value;
};

std::vector<Key> Keys(const CameraShake::Curve& curve)
{
    std::vector<Key> out;
    for (auto it = curve.Keys().Begin(); !it.IsEnd(); it.Next())
        out.push_back({it->time, it->value});
    return out;
}

// Keys are compared by position, so their order in the curve is tested too. A failed size check
// leaves only this helper, before the indexing could run past the shorter list.
void ExpectKeys(const CameraShake::Curve& curve, const std::vector<Key>& expected)
{
    const std::vector<Key> keys = Keys(curve);
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(keys[i].time, expected[i].time);
        EXPECT_FLOAT_EQ(keys[i].value.x, expected[i].value.x);
        EXPECT_FLOAT_EQ(keys[i].value.y, expected[i].value.y);
        EXPECT_FLOAT_EQ(keys[i].value.z, expected[i].value.z);
    }
}

// Times are fractions of the duration, not seconds: with 0.4 seconds the key at 0.4 is reached
// after 0.16. This curve moves along z alone, the second one along x alone, so an offset shows
// which of them plays.
const std::vector<Key> kBuiltInA = {{0.0f, {0, 0, 0.2f}},
                                    {0.4f, {0, 0, -0.1f}},
                                    {0.6f, {0, 0, 0.05f}},
                                    {0.8f, {0, 0, -0.002f}},
                                    {1.0f, {0, 0, 0}}};
const std::vector<Key> kBuiltInB = {{0.0f, {0.3f, 0, 0}},
                                    {0.4f, {-0.15f, 0, 0}},
                                    {0.6f, {0.07f, 0, 0}},
                                    {0.8f, {-0.003f, 0, 0}},
                                    {1.0f, {0, 0, 0}}};

// If the text doesn't parse, the ASSERT returns before Read and the shake keeps its built-in
// values.
void ReadText(CameraShake& shake, const std::string& text, int* skipped = nullptr)
{
    Qov::ConfigParser parser;
    ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size(), "shake.camera.txt"), Qov::ConfigParser::kLoaded)
        << parser.GetErrorText();
    shake.Read(*parser.GetRoot(), skipped);
}

TEST(CameraShake, TheFileReplacesWhatItHasAndKeepsTheRest)
{
    struct Case {
        const char* name;
        const char* text;
        float duration;
        std::vector<Key> a, b;
        int skipped;
    };
    // The first Shake entry fills curve 0 and the second curve 1. A time of 1.25 wraps to 0.25 and
    // is sorted to the front, while the two keys at 0.5 keep the order of the file. Three numbers
    // given directly become a single key at time 0.
    const Case cases[] = {
        {"no block", "version 1.0\nOther\n{\n\tDuration = 3.0;\n}\n", 0.4f, kBuiltInA, kBuiltInB, 0},
        {"duration only", "version 1.0\nCameraShake\n{\n\tDuration = 0.75;\n}\n", 0.75f, kBuiltInA, kBuiltInB, 0},
        {"keyed children, wrapped and in order",
         "version 1.0\nCameraShake\n{\n\tShake\n\t{\n\t\t\"0.5\" = 1, 2, 3;\n\t\t\"1.25\" = 4, 5, 6;\n"
         "\t\t\"0.5\" = 7, 8, 9;\n\t}\n}\n",
         0.4f, {{0.25f, {4, 5, 6}}, {0.5f, {1, 2, 3}}, {0.5f, {7, 8, 9}}}, kBuiltInB, 0},
        {"float-array block as the only key",
         "version 1.0\nCameraShake\n{\n\tShake = 0.5, 0.25, 0.125;\n\tShake\n\t{\n\t\t\"0\" = 1, 0, 0;\n\t}\n}\n",
         0.4f, {{0.0f, {0.5f, 0.25f, 0.125f}}}, {{0.0f, {1, 0, 0}}}, 0},
        {"an empty block keeps the built-in curve",
         "version 1.0\nCameraShake\n{\n\tShake\n\t{\n\t}\n\tShake\n\t{\n\t\t\"0.1\" = 0, 1, 0;\n\t}\n}\n", 0.4f,
         kBuiltInA, {{0.1f, {0, 1, 0}}}, 0},
        {"keys that are not numbers are left out",
         "version 1.0\nCameraShake\n{\n\tShake\n\t{\n\t\tdusk = 1, 1, 1;\n\t\t\"0.2\" = 0, 0, 2;\n\t}\n}\n", 0.4f,
         {{0.2f, {0, 0, 2}}}, kBuiltInB, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CameraShake shake;
        // Starting at -1 makes a Read that leaves the count unset fail, even where 0 is expected.
        int skipped = -1;
        ReadText(shake, c.text, &skipped);
        EXPECT_FLOAT_EQ(shake.GetDuration(), c.duration);
        ExpectKeys(shake.GetCurve(0), c.a);
        ExpectKeys(shake.GetCurve(1), c.b);
        EXPECT_EQ(skipped, c.skipped);
    }
}

TEST(CameraShake, TheDatabaseFileLoadsAndAMissingOneKeepsTheBuiltInCurves)
{
    struct Case {
        const char* name;
        const char* file; // null: no file
        bool loads;
        float duration;
    };
    const Case cases[] = {
        {"missing", nullptr, true, 0.4f},
        {"read", "version 1.0\nCameraShake\n{\n\tDuration = 1.5;\n}\n", true, 1.5f},
        {"broken", "version 1.0\nCameraShake\n{\n\tDuration = ;\n", false, 0.4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QovTest::TempFolder folder;
        if (c.file)
            folder.Write("ShakeData/Effects/shake.camera.txt", c.file);
        // The name matches the first folder of the path written above and is all that Load is
        // given. The temporary folder is declared first, so it outlives the database.
        Qov::ResourceDatabase database("ShakeData", folder.Path().c_str());
        CameraShake shake;
        std::string error;
        // A missing file counts as loaded, since the built-in curves serve in its place; only a
        // file that can't be parsed gives false.
        EXPECT_EQ(shake.Load("ShakeData", error), c.loads);
        // Only a broken file has something to say, and it names the file; it changes nothing.
        if (c.loads)
        {
            EXPECT_TRUE(error.empty()) << error;
        }
        else
        {
            EXPECT_NE(error.find("shake.camera.txt"), std::string::npos) << error;
        }
        EXPECT_FLOAT_EQ(shake.GetDuration(), c.duration);
        ExpectKeys(shake.GetCurve(0), kBuiltInA);
        ExpectKeys(shake.GetCurve(1), kBuiltInB);
    }
}

uint32_t g_numbers[2];
int g_next = 0;
// Hands out the two numbers in turn. With g_next at 0 the first call gets the place and the second
// the pick.
uint32_t Scripted() { return g_numbers[g_next++ & 1]; }

TEST(CameraShake, AShakePlaysCurveAFromItsStartOrARandomCurveFromARandomPoint)
{
    CameraShake shake;
    // The nines show that Advance writes a zero offset when no shake runs and doesn't leave the
    // old value.
    Vector3 offset(9, 9, 9);
    EXPECT_FALSE(shake.Advance(0.1f, offset));
    EXPECT_EQ(offset, Vector3(0, 0, 0));

    // The built-in curve A shifts the camera up by 0.2 in the first frame, then runs until the duration.
    shake.Start(false);
    // Advance takes the offset at the current clock and only then adds the time. The calls
    // therefore see clocks 0, 0.1 and 0.16, which divided by 0.4 are u = 0, 0.25 and 0.4; the
    // fourth finds 0.46, past the duration, and returns false.
    ASSERT_TRUE(shake.Advance(0.1f, offset)); // u = 0
    EXPECT_FLOAT_EQ(offset.z, 0.2f);
    EXPECT_FLOAT_EQ(offset.x, 0.0f);
    ASSERT_TRUE(shake.Advance(0.06f, offset)); // u = 0.25: between 0.2 and -0.1
    // A quarter is 0.25 / 0.4 = 0.625 of the way from the key at 0 to the key at 0.4, so z is 0.2
    // - 0.1875 = 0.0125.
    EXPECT_NEAR(offset.z, 0.2f + (0.25f / 0.4f) * -0.3f, 1e-6f);
    ASSERT_TRUE(shake.Advance(0.3f, offset)); // u = 0.4
    EXPECT_NEAR(offset.z, -0.1f, 1e-6f);
    EXPECT_FALSE(shake.Advance(0.1f, offset));

    // Random: the first number places the clock (half of 2^32 is half the duration), the second's lowest bit
    // picks curve A when set, else B.
    struct Case {
        uint32_t place, pick;
        float clock;
        int curve;
    };
    // 0x40000000 is a quarter of 2^32 and puts the clock at 0.1 of 0.4 seconds. 6 is even and
    // picks curve 1; 1 and 3 are odd and pick curve 0.
    for (const Case& c : {Case{0x80000000u, 1u, 0.2f, 0}, Case{0x40000000u, 6u, 0.1f, 1}, Case{0u, 3u, 0.0f, 0}})
    {
        g_numbers[0] = c.place;
        g_numbers[1] = c.pick;
        g_next = 0;
        shake.Start(true, &Scripted);
        EXPECT_FLOAT_EQ(shake.GetClock(), c.clock);
        EXPECT_EQ(shake.GetSelected(), c.curve);
        // A step of zero reads the offset at the random starting point without moving the clock
        // on.
        ASSERT_TRUE(shake.Advance(0.0f, offset));
        const Vector3 expected = shake.GetCurve(c.curve).Evaluate(c.clock / 0.4f);
        EXPECT_EQ(offset, expected);
    }
    // Starting again restarts a running shake.
    shake.Start(false);
    EXPECT_FLOAT_EQ(shake.GetClock(), 0.0f);
    EXPECT_EQ(shake.GetSelected(), 0);
}

} // namespace
