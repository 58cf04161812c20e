#include "Game/Render/BatchChunk.h"
#include "Game/Render/BridgePrograms.h"

#include "Qov/RenderSystem/Programs/ExtendedGfxLanguage.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

using namespace Trellan;

namespace {

std::map<std::string, std::string> AsMap(const Qov::StringPairArray& pairs)
{
    std::map<std::string, std::string> out;
    for (const auto& [pattern, replacement] : pairs)
        out[pattern] = replacement;
    return out;
}

// The multiple of the slot each array is read with: four registers a piece, three, or one.
int MultipleOf(const std::string& array)
{
    if (array == "mvp" || array == "mv")
        return 4;
    if (array == "spotParams" || array == "model0" || array == "model1")
        return 3;
    return 1;
}

// Walks the substituted source line by line, following what each address load puts into each component (the
// components of baseIndex hold s, 3s and 4s in y, z and w), and answers the first indexed read whose component
// does not hold the multiple its array needs ("" when every read is right). Branches are walked as written:
// every branch loads before it reads.
std::string FirstWrongRead(const Qov::StringPairArray& substitutions)
{
    std::string text = BridgeProgramTexts::VertexSource();
    Qov::ApplySubstitutions(text, substitutions);
    const std::map<char, int> source = {{'y', 1}, {'z', 3}, {'w', 4}};
    std::map<char, int> loaded; // address component -> multiple
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        for (size_t at = line.find("ARL index."); at != std::string::npos; at = line.find("ARL index.", at + 1)) {
            const size_t maskEnd = line.find(',', at);
            const std::string mask = line.substr(at + 10, maskEnd - at - 10);
            const size_t swizzle = line.find("baseIndex.", maskEnd) + 10;
            for (size_t i = 0; i < mask.size(); ++i)
                loaded[mask[i]] = source.at(line[swizzle + std::min(i, line.size() - swizzle - 1)]);
        }
        const size_t read = line.find("[index.");
        if (read == std::string::npos)
            continue;
        size_t nameStart = read;
        while (nameStart > 0 && std::isalnum(static_cast<unsigned char>(line[nameStart - 1])))
            --nameStart;
        const std::string array = line.substr(nameStart, read - nameStart);
        const char component = line[read + 7];
        if (!loaded.count(component) || loaded[component] != MultipleOf(array))
            return line;
    }
    return "";
}

} // namespace

TEST(BridgePrograms, CapacityBeforeAnyCompileIsOnePiece) { EXPECT_EQ(bridgeBatchCapacity, 1); }

TEST(BridgePrograms, CapacityFollowsTheConstantCount)
{
    const std::pair<int32_t, int32_t> cases[] = {{256, 14}, {96, 5}, {300, 15}, {1000, 15}, {27, 1}, {26, 0},
                                                 {0, 0}};
    for (const auto& [constants, capacity] : cases)
        EXPECT_EQ(BridgeCapacityFor(constants), capacity) << constants;
}

TEST(BridgePrograms, RegisterRangesFollowTheCapacity)
{
    struct Case {
        int32_t constants;
        std::vector<std::pair<int, int>> ranges; // mvp, ldir, lpos, cpos, spot, scle, m0, m1
    };
    const Case cases[] = {
        {256, {{10, 65}, {66, 79}, {80, 93}, {94, 107}, {108, 149}, {150, 163}, {164, 205}, {206, 247}}},
        {96, {{10, 29}, {30, 34}, {35, 39}, {40, 44}, {45, 59}, {60, 64}, {65, 79}, {80, 94}}},
        {300, {{10, 69}, {70, 84}, {85, 99}, {100, 114}, {115, 159}, {160, 174}, {175, 219}, {220, 264}}},
    };
    const char* const names[] = {"mvp", "ldir", "lpos", "cpos", "spot", "scle", "m0", "m1"};
    for (const Case& c : cases) {
        const Qov::StringPairArray pairs = BuildBridgeSubstitutions(c.constants, false);
        ASSERT_GE(pairs.size(), 16u);
        for (int i = 0; i < 8; ++i) {
            // In order: each array's base, then its end.
            EXPECT_EQ(pairs[2 * i].first, std::string("%") + names[i] + "Base");
            EXPECT_EQ(pairs[2 * i].second, std::to_string(c.ranges[i].first)) << c.constants << names[i];
            EXPECT_EQ(pairs[2 * i + 1].first, std::string("%") + names[i] + "End");
            EXPECT_EQ(pairs[2 * i + 1].second, std::to_string(c.ranges[i].second)) << c.constants << names[i];
        }
    }
}

TEST(BridgePrograms, IndexNamesWithAndWithoutSeveralAddressComponents)
{
    const auto one = AsMap(BuildBridgeSubstitutions(256, false));
    EXPECT_EQ(one.at("indexx"), "index.x");
    EXPECT_EQ(one.at("indexy"), "index.x");
    EXPECT_EQ(one.at("indexz"), "index.x");
    const auto several = AsMap(BuildBridgeSubstitutions(256, true));
    EXPECT_EQ(several.at("indexx"), "index.x");
    EXPECT_EQ(several.at("indexy"), "index.y");
    EXPECT_EQ(several.at("indexz"), "index.z");
}

// With one address component the programs once read every per-piece array at base + s: every piece but slot 0
// was drawn with another piece's matrices and colours.
TEST(BridgePrograms, EveryIndexedReadUsesTheMultipleOfItsArray)
{
    EXPECT_EQ(FirstWrongRead(BuildBridgeSubstitutions(256, false)), "");
    EXPECT_EQ(FirstWrongRead(BuildBridgeSubstitutions(96, true)), "");
    // The names alone, as they were, put the slot itself into every read.
    Qov::StringPairArray namesOnly = {{"indexx", "index.x"}, {"indexy", "index.x"}, {"indexz", "index.x"},
                                      {"%indexLoadAll", "ARL index.x, baseIndex.y;"}, {"%indexLoadS", ""},
                                      {"%indexLoad3S", ""}, {"%indexLoad4S", ""}};
    EXPECT_NE(FirstWrongRead(namesOnly), "");
}

TEST(BridgePrograms, TheSourceNamesItsSixteenProgramsAndTheCombinersTheirRegisters)
{
    const std::string source = BridgeProgramTexts::VertexSource();
    for (int i = 0; i < BridgeProgramTexts::kVertexProgramCount; ++i)
        EXPECT_NE(source.find(std::string("program ") + BridgeProgramTexts::VertexProgramNames()[i] + "("),
                  std::string::npos)
            << BridgeProgramTexts::VertexProgramNames()[i];
    for (int i = 0; i < BridgeProgramTexts::kCombinerCount; ++i) {
        const char* name = BridgeProgramTexts::CombinerNames()[i];
        ASSERT_NE(BridgeProgramTexts::Combiner(name), nullptr) << name;
        EXPECT_NE(std::string(BridgeProgramTexts::Combiner(name)).find(std::string("header(") + name + ")"),
                  std::string::npos);
    }
    EXPECT_EQ(BridgeProgramTexts::Combiner("bridgeOther"), nullptr);
    // Both lit combiners run natively on either fragment-program dialect.
    for (const char* name : {BridgeProgramTexts::kStdLight, BridgeProgramTexts::kSpotLight}) {
        const std::string text = BridgeProgramTexts::Combiner(name);
        EXPECT_NE(text.find("!!FP1.0"), std::string::npos) << name;
        EXPECT_NE(text.find("!!ARBfp1.0"), std::string::npos) << name;
    }
}
