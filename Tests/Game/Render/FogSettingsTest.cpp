/*
 * Parses short pieces of configuration text into fog settings and checks the mode, density, range
 * and colour keys that come out. FogBlock loads the text and finds its "Fog" node,
 * FogSettings::Read takes the values from that node, and KeysOf copies the resulting track into a
 * plain list for comparison. Read refuses the empty node and leaves the settings as they were,
 * while a block that is present also resets what it does not mention.
 */
#include "Game/World/FogSettings.h"

#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Trellan;

namespace {

struct FogKey {
    float time;
    Qov::Vector4 colour;
};

std::vector<FogKey> KeysOf(const ColourTrack& track)
{
    std::vector<FogKey> keys;
    for (auto it = track.Keys().Begin(); !it.IsEnd(); it.Next())
        keys.push_back({it->time, it->value});
    return keys;
}

// The "Fog" block of the text, or the empty node when there is none.
struct FogBlock {
    explicit FogBlock(const char* block)
    {
        const std::string text = std::string("version 1.0\n") + block;
        EXPECT_EQ(parser.LoadFromMemory(text.c_str(), text.size(), "test"), Qov::ConfigParser::kLoaded)
            << parser.GetErrorText();
        const Qov::ConfigNode* found = parser.GetRoot()->FindChild(Qov::PooledString("Fog").Handle());
        // node is not null even without a block, so the tests can dereference it freely.
        node = found ? found : &Qov::ConfigNode::Empty;
    }
    // node points into this parser's tree and may be used only while the FogBlock lives.
    Qov::ConfigParser parser;
    const Qov::ConfigNode* node;
};

} // namespace

TEST(FogSettings, ReadsABlockAndLeftOutKeysBecomeZero)
{
    struct Case {
        const char* text;
        FogMode mode;
        float density, start, end;
        std::vector<FogKey> keys;
    };
    // A colour of three numbers gets an alpha of 1. The time 1.25 comes back as 0.25, and its key
    // stays as a second one behind the first instead of replacing it. The name dusk is no number
    // and gives time 0, and an unknown mode such as "Fog" gives kFogNone.
    const Case cases[] = {
        {"Fog { Mode = \"exp2\"; }", kFogExp2, 0.0f, 0.0f, 0.0f, {}},
        {"Fog { Mode = \"Fog\"; Density = 0.2; }", kFogNone, 0.2f, 0.0f, 0.0f, {}},
        {"Fog { Mode = \"LINEAR\"; Range = 10.0, 500.0; Color = 0.5, 0.6, 0.7; }", kFogLinear, 0.0f, 10.0f, 500.0f,
         {{0.0f, Qov::Vector4(0.5f, 0.6f, 0.7f, 1.0f)}}},
        {"Fog { Mode = \"Exp\"; Color { \"0.25\" = 1.0, 0.0, 0.0, 0.5; \"1.25\" = 0.0, 1.0, 0.0; } }", kFogExp, 0.0f, 0.0f,
         0.0f, {{0.25f, Qov::Vector4(1.0f, 0.0f, 0.0f, 0.5f)}, {0.25f, Qov::Vector4(0.0f, 1.0f, 0.0f, 1.0f)}}},
        {"Fog { Color { dusk = 0.1, 0.2, 0.3, 0.4; } }", kFogNone, 0.0f, 0.0f, 0.0f,
         {{0.0f, Qov::Vector4(0.1f, 0.2f, 0.3f, 0.4f)}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        FogBlock block(c.text);
        FogSettings fog;
        // Put in beforehand, so that a Read that merely added keys would leave one too many.
        fog.colour.AddKey(0.5f, Qov::Vector4(9, 9, 9, 9));
        // Read has to move this to 0.5 in every row, although no block mentions it.
        fog.evaluationTime = 0.0f;
        ASSERT_TRUE(fog.Read(*block.node));
        EXPECT_EQ(fog.mode, c.mode);
        EXPECT_FLOAT_EQ(fog.density, c.density);
        EXPECT_FLOAT_EQ(fog.start, c.start);
        EXPECT_FLOAT_EQ(fog.end, c.end);
        EXPECT_FLOAT_EQ(fog.evaluationTime, 0.5f);
        const std::vector<FogKey> keys = KeysOf(fog.colour);
        // An ASSERT, because the loop below indexes both lists by the same number.
        ASSERT_EQ(keys.size(), c.keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
        {
            EXPECT_FLOAT_EQ(keys[i].time, c.keys[i].time);
            EXPECT_EQ(keys[i].colour, c.keys[i].colour) << "key " << i;
        }
    }
}

TEST(FogSettings, AMissingBlockLeavesWhatWasReadBefore)
{
    FogBlock present("Fog { Mode = \"Linear\"; Density = 0.3; Range = 5.0, 50.0; Color = 1.0, 0.0, 0.0; }");
    // The text is valid but holds no "Fog" block, so node is the empty node.
    FogBlock missing("Sky { }");
    FogSettings fog;
    ASSERT_TRUE(fog.Read(*present.node));
    EXPECT_FALSE(fog.Read(*missing.node));
    EXPECT_EQ(fog.mode, kFogLinear);
    EXPECT_FLOAT_EQ(fog.density, 0.3f);
    EXPECT_FLOAT_EQ(fog.end, 50.0f);
    EXPECT_EQ(KeysOf(fog.colour).size(), 1u);

    ColourTrack track;
    ReadColourTrack(Qov::ConfigNode::Empty, track);
    EXPECT_TRUE(track.Keys().IsEmpty());
}

TEST(FogSettings, ModesParseWithoutCase)
{
    EXPECT_EQ(FogSettings::ParseMode("linear"), kFogLinear);
    EXPECT_EQ(FogSettings::ParseMode("EXP"), kFogExp);
    EXPECT_EQ(FogSettings::ParseMode("eXp2"), kFogExp2);
    // An unknown name is not an error but means no fog, and a null pointer is treated the same
    // way, so callers need no check of their own.
    EXPECT_EQ(FogSettings::ParseMode("Exp3"), kFogNone);
    EXPECT_EQ(FogSettings::ParseMode(""), kFogNone);
    EXPECT_EQ(FogSettings::ParseMode(nullptr), kFogNone);
}

TEST(FogSettings, ACopyKeepsItsColourKeysWhenTheSourceGoes)
{
    FogSettings copy;
    {
        auto source = std::make_unique<FogSettings>();
        FogBlock block("Fog { Mode = \"Exp\"; Density = 0.01; Color { \"0.2\" = 0.1, 0.2, 0.3; \"0.7\" = 0.4, 0.5, 0.6; } }");
        ASSERT_TRUE(source->Read(*block.node));
        copy.CopyFrom(*source);
        // If the copy shared its keys with the source, this would empty both. The source itself is
        // gone after the closing brace.
        source->colour.Clear();
    }
    EXPECT_EQ(copy.mode, kFogExp);
    EXPECT_FLOAT_EQ(copy.density, 0.01f);
    const std::vector<FogKey> keys = KeysOf(copy.colour);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_FLOAT_EQ(keys[1].time, 0.7f);
    EXPECT_EQ(keys[1].colour, Qov::Vector4(0.4f, 0.5f, 0.6f, 1.0f));
}
