// The sound definition reader on small texts: defaults, values, the brace and comment rules, shapes, effect
// records byte for byte, and what fails the load.
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/SoundCore/SoundResource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Owns the definition, so it is freed even when a failed ASSERT leaves the test early. Use a
    // fresh one for each Load: Load overwrites `def` without deleting what it held.
    struct LoadedDef
    {
        int result = -1;
        SoundDefResource* def = nullptr;
        ~LoadedDef() { delete def; }
    };

    class SoundDefTest : public ::testing::Test
    {
    protected:
        // Loads the text as the descriptor load does.
        void Load(const std::string& text, LoadedDef& out)
        {
            // The name on disk carries the ".txt" ending, while the resource itself is named
            // "x.sound" without it.
            folder.Write("x.sound.txt", text);
            out.def = new SoundDefResource(PooledString("x.sound"), nullptr);
            std::string path = folder.Path("x.sound.txt");
            // LoadText takes a writable path, so the string is copied into a buffer of the size
            // that loads use. The result code is stored and not checked here, because some tests
            // expect a failure.
            char buffer[Resource::kMaxLoadPath];
            std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
            out.result = out.def->LoadText(0, buffer);
        }
        static std::string Def(const std::string& body) { return "*SOUND_DEFINITION\n{\n" + body + "}\n"; }

        // The test framework makes a new fixture for each test, so files written by one test are
        // not seen by another.
        QovTest::TempFolder folder;
    };

    // Appends the four bytes in the machine's own order. The type of the argument picks the
    // overload, so the expected block must write 100.0f for a float field: a plain 100 would give
    // different bytes.
    void Word(std::vector<std::uint8_t>& b, std::int32_t v)
    {
        std::uint8_t w[4];
        std::memcpy(w, &v, 4);
        b.insert(b.end(), w, w + 4);
    }
    void Word(std::vector<std::uint8_t>& b, float v)
    {
        std::uint8_t w[4];
        std::memcpy(w, &v, 4);
        b.insert(b.end(), w, w + 4);
    }
}

// One key is enough for a valid definition. The values checked here are what later cases fall back
// to when a key is absent or reading stops early.
TEST_F(SoundDefTest, AFileAloneGivesTheDefaults)
{
    LoadedDef d;
    Load(Def("*FILE a.wav\n"), d);
    ASSERT_EQ(d.result, RES_OK);
    EXPECT_STREQ(d.def->fileName.Text(), "a.wav");
    // The exact comparison shows that cut-out is the only flag set by default; "*CUTOUT 0" is what
    // clears it.
    EXPECT_EQ(d.def->flags, SoundResource::kCutOut);
    EXPECT_EQ(d.def->gain, 1.0f);
    EXPECT_EQ(d.def->minDistance, 10.0f);
    EXPECT_EQ(d.def->maxDistance, 500.0f);
    // Both angles are equal and the outside gain is 1, so by default the direction changes nothing
    // in the loudness.
    EXPECT_EQ(d.def->insideAngle, 180.0f);
    EXPECT_EQ(d.def->outsideAngle, 180.0f);
    EXPECT_EQ(d.def->outsideGain, 1.0f);
    EXPECT_EQ(d.def->frequency, 0);
    EXPECT_EQ(d.def->startDelay, 0);
    EXPECT_TRUE(d.def->points.empty());
    EXPECT_TRUE(d.def->effects.empty());
}

TEST_F(SoundDefTest, ValuesOfEveryKindAndTheLayoutRules)
{
    // What a case expects. Fields its text does not set carry the defaults, such as gain 1 and
    // minimum distance 10.
    struct Case
    {
        const char* name;
        std::string text;
        const char* file;
        std::uint8_t flags;
        float gain;
        int frequency, delay;
        float minDistance;
    };
    // Several cases prove a stop by a key that has no effect. "*DELAY -5" gives 0 and ends the
    // block, so the gain stays 1 and not 0.5. In "*GAIN 0.5 }" the brace wins over the value, and
    // the distance of 4 after it is not read. "*FREQUENCY 99" falls below the accepted range and
    // gives 0, whereas 0x5622 is 22050. A frequency together with an effect loses both the value
    // and its flag.
    const Case cases[] = {
        {"every scalar key",
         Def("*FILE s.wav\n*LOOPING 1\n*GAIN 0.25\n*DELAY 40\n*MIN_DISTANCE 3\n*MAX_DISTANCE 90\n*CUTOUT 0\n"
             "*DISABLE_ENV_FX 7\n*SET_FRQUENCY 1\n"),
         "s.wav", SoundResource::kLooping | SoundResource::kEnvironmentDisabled | SoundResource::kFrequencyControl,
         0.25f, 0, 40, 3.0f},
        {"brace on the key line, comments, blank lines and tabs",
         "// head\n\n*SOUND_DEFINITION {\n\t// inside\n\t*FILE\tt.wav\n\n   *GAIN +2e-1\n}\n", "t.wav",
         SoundResource::kCutOut, 0.2f, 0, 0, 10.0f},
        {"keys before the definition and a second definition are ignored",
         "*OTHER 1\n" + Def("*FILE first.wav\n") + Def("*FILE second.wav\n"), "first.wav", SoundResource::kCutOut,
         1.0f, 0, 0, 10.0f},
        {"unknown keys with blocks on their own lines and on the key line",
         Def("*ODD 1\n{\n *FILE inner.wav\n {\n }\n}\n*ODDER { *X 1\n}\n*FILE outer.wav\n"), "outer.wav",
         SoundResource::kCutOut, 1.0f, 0, 0, 10.0f},
        {"an anonymous block is skipped",
         Def("{\n*FILE skipped.wav\n}\n*FILE kept.wav\n"), "kept.wav", SoundResource::kCutOut, 1.0f, 0, 0, 10.0f},
        {"a quoted name keeps its blanks", Def("*FILE \"a b.wav\" trailing\n"), "a b.wav", SoundResource::kCutOut,
         1.0f, 0, 0, 10.0f},
        {"an unquoted name ends at the first blank", Def("*FILE a b.wav\n"), "a", SoundResource::kCutOut, 1.0f, 0, 0,
         10.0f},
        {"frequency in range sets frequency control", Def("*FILE f.wav\n*FREQUENCY 100000\n"), "f.wav",
         SoundResource::kCutOut | SoundResource::kFrequencyControl, 1.0f, 100000, 0, 10.0f},
        {"hexadecimal frequency", Def("*FILE f.wav\n*FREQUENCY 0x5622\n"), "f.wav",
         SoundResource::kCutOut | SoundResource::kFrequencyControl, 1.0f, 22050, 0, 10.0f},
        {"frequency 99 gives 0 and no control", Def("*FILE f.wav\n*FREQUENCY 99\n"), "f.wav", SoundResource::kCutOut,
         1.0f, 0, 0, 10.0f},
        {"a negative delay becomes 0 and ends the block", Def("*FILE d.wav\n*DELAY -5\n*GAIN 0.5\n"), "d.wav",
         SoundResource::kCutOut, 1.0f, 0, 0, 10.0f},
        {"a closing brace inside a key line ends the block", Def("*FILE c.wav\n*GAIN 0.5 }\n*MIN_DISTANCE 4\n"),
         "c.wav", SoundResource::kCutOut, 1.0f, 0, 0, 10.0f},
        {"frequency and effects exclude each other",
         Def("*FILE e.wav\n*FREQUENCY 44100\n*FX_ECHO\n{\n}\n"), "e.wav", SoundResource::kCutOut, 1.0f, 0, 0, 10.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoadedDef d;
        Load(c.text, d);
        ASSERT_EQ(d.result, RES_OK);
        EXPECT_STREQ(d.def->fileName.Text(), c.file);
        // The flags are bytes, which the test framework would print as characters; as int a
        // mismatch shows its number.
        EXPECT_EQ(int(d.def->flags), int(c.flags));
        // Gains are parsed from text such as "+2e-1", so they are compared with a small tolerance
        // for rounding.
        EXPECT_FLOAT_EQ(d.def->gain, c.gain);
        EXPECT_EQ(d.def->frequency, c.frequency);
        EXPECT_EQ(d.def->startDelay, c.delay);
        EXPECT_FLOAT_EQ(d.def->minDistance, c.minDistance);
    }
}

// A load fails without a definition, its block or a usable file name. Names that climb out with
// "..", start at the root or carry a colon prefix are refused too.
TEST_F(SoundDefTest, LoadsThatFail)
{
    const char* cases[] = {
        "",                                         // nothing
        "*FILE a.wav\n",                            // no definition
        "*SOUND_DEFINITION\n*FILE a.wav\n",         // no block
        "*SOUND_DEFINITION\n{\n*GAIN 1\n}\n",       // no file
        "*SOUND_DEFINITION\n{\n*FILE \"a.wav\n}\n", // unclosed quote
        "*SOUND_DEFINITION\n{\n*FILE ../up.wav\n}\n",
        "*SOUND_DEFINITION\n{\n*FILE /etc/x.wav\n}\n",
        "*SOUND_DEFINITION\n{\n*FILE Other:x.wav\n}\n",
    };
    for (const char* text : cases)
    {
        SCOPED_TRACE(text);
        LoadedDef d;
        Load(text, d);
        EXPECT_EQ(d.result, RES_FAILED_TO_LOAD);
        // The fault text is reached through the class and not the object. Here it only has to be
        // non-empty; the exact wording is checked in the test of refused values.
        EXPECT_NE(SoundDefResource::LastFault()[0], 0);
    }
    // The first path names no file at all, which is a failed load like the others. The binary load
    // answers a different code, because a definition is only ever read as text.
    SoundDefResource missing(PooledString("none.sound"), nullptr);
    char path[] = "/nonexistent/none.sound.txt";
    EXPECT_EQ(missing.LoadText(0, path), RES_FAILED_TO_LOAD);
    EXPECT_EQ(missing.LoadBinary(0, path), RES_NO_LOAD_METHOD);
}

// A value that cannot be read, or that no sound can have, refuses the definition with the line and the key: the
// sound would otherwise play with defaults (or with nonsense) in place of what was written.
TEST_F(SoundDefTest, UnreadableAndImpossibleValuesAreRefusedWithTheLineAndKey)
{
    const struct
    {
        std::string body;
        const char* fault;
    } cases[] = {
        {"*GAIN loud\n", "line 4: \"*GAIN\" needs a number, not \"loud\""},
        {"*GAIN nan\n", "line 4: \"*GAIN\" needs a number, not \"nan\""},
        {"*GAIN\n", "line 4: \"*GAIN\" needs a number"},
        {"*GAIN -0.5\n", "line 4: \"*GAIN\" -0.5 is below 0"},
        {"*MIN_DISTANCE -1\n", "line 4: \"*MIN_DISTANCE\" -1 is below 0"},
        {"*MAX_DISTANCE inf\n", "line 4: \"*MAX_DISTANCE\" needs a number, not \"inf\""},
        {"*MIN_DISTANCE 50\n// far\n*MAX_DISTANCE 10\n",
         "line 6: \"*MIN_DISTANCE\" 50 is above \"*MAX_DISTANCE\" 10"},
        {"*MIN_DISTANCE 600\n", "line 4: \"*MIN_DISTANCE\" 600 is above \"*MAX_DISTANCE\" 500"},
        {"*FREQUENCY fast\n", "line 4: \"*FREQUENCY\" needs a whole number, not \"fast\""},
        {"*DELAY soon\n", "line 4: \"*DELAY\" needs a whole number, not \"soon\""},
        {"*LOOPING yes\n", "line 4: \"*LOOPING\" needs a number, not \"yes\""},
        {"*CONE_GAIN nan\n", "line 4: \"*CONE_GAIN\" needs a number, not \"nan\""},
        {"*POSITION 1 2\n", "line 4: \"*POSITION\" needs three numbers"},
        // The cone's angles become whole degrees: a number no integer holds is refused, not converted.
        {"*INNER_CONE_ANGLE 1e10\n", "line 4: \"*INNER_CONE_ANGLE\" 1e+10, outside -2147483648..2147483647"},
        {"*OUTER_CONE_ANGLE -1e10\n", "line 4: \"*OUTER_CONE_ANGLE\" -1e+10, outside -2147483648..2147483647"},
        {"*OUTER_CONE_ANGLE 2147483648\n",
         "line 4: \"*OUTER_CONE_ANGLE\" 2.14748e+09, outside -2147483648..2147483647"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        LoadedDef d;
        // The text is put together here and not with Def so that the file line comes first and the
        // line numbers in the faults stay fixed.
        Load("*SOUND_DEFINITION\n{\n*FILE a.wav\n" + c.body + "}\n", d);
        EXPECT_EQ(d.result, RES_FAILED_TO_LOAD);
        // The whole message is compared, including how numbers are printed: six significant digits
        // turn 2147483648 into 2.14748e+09.
        EXPECT_STREQ(SoundDefResource::LastFault(), c.fault);
    }
    // Equal distances and a gain of 0 are possible sounds, and so is any cone a whole number holds.
    LoadedDef d;
    // These are the limits that are still accepted. 2147483520 is the largest float below 2 to the
    // power of 31, as floats lie 128 apart there, and -2147483648 is itself exact. The next float
    // upwards, 2147483648, is refused above.
    Load(Def("*FILE a.wav\n*GAIN 0\n*MIN_DISTANCE 20\n*MAX_DISTANCE 20\n*INNER_CONE_ANGLE 2147483520\n"
             "*OUTER_CONE_ANGLE -2147483648\n"),
         d);
    ASSERT_EQ(d.result, RES_OK);
    EXPECT_FLOAT_EQ(d.def->insideAngle, 2147483520.0f);
    EXPECT_FLOAT_EQ(d.def->outsideAngle, -2147483648.0f);
}

// A shape block is read with its own keys. A shape that is not valid is dropped by itself, while
// the load and the keys around it go on.
TEST_F(SoundDefTest, PolylinesAndAreas)
{
    {
        LoadedDef d;
        Load(Def("*FILE p.wav\n*POLYLINE\n{\n*NUM_ADD_SOUNDS 3\n*ANGLE 30\n*POINT 1 2 3\n*POINT 4 5 6\n*ODD 9\n}\n"
                 "*POSITION 7 8 9\n"),
             d);
        ASSERT_EQ(d.result, RES_OK);
        EXPECT_EQ(int(d.def->flags), SoundResource::kCutOut | SoundResource::kPolyline);
        // The unknown key inside the block is passed over and adds no point.
        ASSERT_EQ(d.def->points.size(), 2u);
        EXPECT_EQ(d.def->points[1], Vector3(4, 5, 6));
        EXPECT_EQ(d.def->addedSounds, 3);
        EXPECT_EQ(d.def->angle, 30.0f);
        EXPECT_EQ(d.def->position, Vector3(7, 8, 9)); // the keys after the block are read
    }
    {
        LoadedDef d; // defaults of a bare polyline
        Load(Def("*FILE p.wav\n*POLYLINE {\n*POINT 0 0 0\n*POINT 1 0 0\n}\n"), d);
        // Also covers a brace on the key line; without their keys the added sounds are 0 and the
        // angle is 45.
        EXPECT_TRUE(d.def->Has(SoundResource::kPolyline));
        EXPECT_EQ(d.def->addedSounds, 0);
        EXPECT_EQ(d.def->angle, 45.0f);
    }
    // A polyline needs two points and an area three. One incomplete point or a negative number of
    // added sounds also drops the whole shape, even when enough good points remain, as in the
    // third case.
    const char* removed[] = {
        "*POLYLINE\n{\n*POINT 1 2 3\n}\n",                         // one point
        "*POLYLINE\n{\n*POINT 1 2 3\n*POINT 1 2\n}\n",             // a short point
        "*POLYLINE\n{\n*NUM_ADD_SOUNDS -1\n*POINT 0 0 0\n*POINT 1 1 1\n}\n",
        "*AREAPOLYGONE\n{\n*POINT 0 0 0\n*POINT 1 0 0\n}\n",        // two points
    };
    for (const char* shape : removed)
    {
        SCOPED_TRACE(shape);
        LoadedDef d;
        Load(Def(std::string("*FILE p.wav\n") + shape + "*GAIN 0.5\n"), d);
        ASSERT_EQ(d.result, RES_OK);
        EXPECT_FALSE(d.def->Has(SoundResource::kPolyline) || d.def->Has(SoundResource::kArea));
        EXPECT_TRUE(d.def->points.empty());
        // The gain is written after the shape's block, so reading 0.5 shows that the reader passed
        // the whole block and did not stop in it.
        EXPECT_EQ(d.def->gain, 0.5f);
    }
    LoadedDef a;
    // Three points are the least an area can have. Only the back distance is given, so the front
    // one shows its default of 0.
    Load(Def("*FILE a.wav\n*AREAPOLYGONE {\n*POINT 0 0 0\n*POINT 1 0 0\n*POINT 1 1 0\n*MAXBACKDIST 5\n}\n"), a);
    EXPECT_TRUE(a.def->Has(SoundResource::kArea));
    EXPECT_EQ(a.def->points.size(), 3u);
    EXPECT_EQ(a.def->backDistance, 5.0f);
    EXPECT_EQ(a.def->frontDistance, 0.0f);
}

// The effects are stored as one block of bytes: the total size, the number of records, then for
// each record its kind, the size of its body and the body. The expected block is built word by
// word and compared whole, so order, defaults and types all count.
TEST_F(SoundDefTest, EffectRecordsMatchHandBuiltBlocks)
{
    LoadedDef d;
    Load(Def("*FILE e.wav\n*FX_ENVREVERB\n{\n*ROOM -500\n*DECAYTIME 2.5\n}\n*FX_GARGLE\n*FX_ECHO {\n*FEEDBACK 20\n"
             "*PANDELAY 1\n}\n*FX_GARGLE {\n*RATEHZ 0x10\n}\n*FX_CHORUS {\n*DEPTH odd\n}\n"),
         d);
    ASSERT_EQ(d.result, RES_OK);
    std::vector<std::uint8_t> expected;
    Word(expected, 0); // total, patched below
    // Three records remain of five effect keys: the two gargles share one and the chorus is
    // dropped.
    Word(expected, 3);
    // Reverberation: quality, then the twelve parameters.
    Word(expected, 0);
    // The body size leaves out the kind and the size word: 13 words of 4 bytes make 52.
    Word(expected, 52);
    Word(expected, 2);
    // Only this value and the 2.5 below come from the text; the other words of the record are
    // defaults.
    Word(expected, -500);
    Word(expected, -100);
    Word(expected, 0.0f);
    Word(expected, 2.5f);
    Word(expected, 0.83f);
    Word(expected, -2602);
    Word(expected, 0.007f);
    Word(expected, 200);
    Word(expected, 0.011f);
    Word(expected, 100.0f);
    Word(expected, 100.0f);
    Word(expected, 5000.0f);
    // Gargle, its later block overwriting the defaults in place.
    Word(expected, 7);
    Word(expected, 8);
    Word(expected, 16);
    Word(expected, 0);
    // Echo.
    Word(expected, 3);
    // Five words make 20 bytes. The feedback of 20 and the last word are given, the rest are
    // defaults.
    Word(expected, 20);
    Word(expected, 50.0f);
    Word(expected, 20.0f);
    Word(expected, 500.0f);
    Word(expected, 500.0f);
    Word(expected, 1);
    // The chorus with an unreadable value is dropped.
    const std::int32_t total = std::int32_t(expected.size());
    std::memcpy(expected.data(), &total, 4);
    EXPECT_EQ(d.def->effects, expected);
}

// Loads two texts into the same object. The second names only a file, so whatever the first one
// set has to return to its default instead of staying behind.
TEST_F(SoundDefTest, ReloadingRebuildsTheBlockAndShape)
{
    LoadedDef d;
    Load(Def("*FILE e.wav\n*FX_ECHO\n*POLYLINE {\n*POINT 0 0 0\n*POINT 1 0 0\n}\n*GAIN 0.5\n"), d);
    // A bare "*FX_ECHO" without a block already makes a record, so there is something for the
    // reload to clear.
    ASSERT_FALSE(d.def->effects.empty());
    folder.Write("x.sound.txt", Def("*FILE f.wav\n"));
    char buffer[Resource::kMaxLoadPath];
    std::snprintf(buffer, sizeof buffer, "%s", folder.Path("x.sound.txt").c_str());
    // LoadText is called directly on the existing definition, as the fixture's Load would create a
    // new one and prove nothing about reloading.
    ASSERT_EQ(d.def->LoadText(0, buffer), RES_OK);
    EXPECT_TRUE(d.def->effects.empty());
    EXPECT_TRUE(d.def->points.empty());
    EXPECT_EQ(d.def->gain, 1.0f);
    EXPECT_FALSE(d.def->Has(SoundResource::kPolyline));
}
