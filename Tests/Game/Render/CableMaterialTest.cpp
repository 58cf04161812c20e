/*
 * Checks which displays four bridge and cable material kinds accept, which programs each compiles,
 * and how the materials behave once built. The plugin tests create the factories as locals and
 * question them directly, while the material tests hand a maker function to Rig, which calls it
 * with its program set and then owns the display and lights used for drawing. The bending register
 * numbers sit in one shared map, BridgeRegisterMap::Current(), and building a cable material
 * writes to it, so the registers test clears that map before it trusts what it reads.
 */
#include "BridgeTestSupport.h"

#include "Game/Render/CableMaterial.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Trellan;
using BridgeTest::BridgeDisplay;
using BridgeTest::Rig;

namespace {

// Turns each listed number into one bit, so Caps({10, 11}) is 0x400 + 0x800 = 0xC00. Numbers must
// stay within 0 to 31, because shifting a 32-bit value further is undefined; a repeated number
// changes nothing.
constexpr uint32_t Caps(std::initializer_list<int> list)
{
    uint32_t bits = 0;
    for (int c : list)
        bits |= 1u << c;
    return bits;
}

// Factories outside any library belong to the test (see the bridge plugin's test).
template <class Plugin>
struct Owned : Plugin {
    Owned() : Plugin("pluginTest", Qov::Guid{}, Qov::Guid{}) {}
    // Public here, so a test can keep the factory as a local variable that ends with its scope.
    ~Owned() override = default;
};

// The signature has to match Rig::MakeMaterial, since the tests store the address of an
// instantiation in their case tables.
template <class Material>
BridgeBaseMaterial* Make(const BridgeProgramSet& programs)
{
    return new Material(nullptr, nullptr, nullptr, programs);
}

// The rig's bump program with the bending registers.
template <class Material>
BridgeBaseMaterial* MakeBending(const BridgeProgramSet& programs)
{
    // The cast is unchecked, so this maker suits only program sets whose bump entry really is a
    // RecordingProgram.
    auto* bump = static_cast<BridgeTest::RecordingProgram*>(programs.bump);
    // The bindings must be in place before the material is constructed, because that is when the
    // numbers are looked up and stored in the register map.
    bump->AddBinding(Qov::PooledString("scale"), 120, false, 1);
    bump->AddBinding(Qov::PooledString("model0"), 130, false, 1);
    bump->AddBinding(Qov::PooledString("model1"), 160, false, 1);
    return new Material(nullptr, nullptr, nullptr, programs);
}

} // namespace

// Mesa's set (16, 10, 11, 18) chooses "bridge" and "cable"; without 11 cables fall back to "gf4cable", and a
// register-combiner display (14, 10, 18) runs only the GeForce4-class kinds.
TEST(CableMaterialPlugins, SupportFollowsTheCapabilities)
{
    Owned<BridgeBaseMaterialPlugin> bridge;
    Owned<CableMaterialPlugin> cable;
    Owned<Gf4BridgeMaterialPlugin> gf4bridge;
    Owned<Gf4CableMaterialPlugin> gf4cable;
    const struct {
        uint32_t capabilities;
        const char* expected[4]; // bridge, cable, gf4bridge, gf4cable: "" supported, else the fallback
    } cases[] = {
        {Caps({16, 10, 11, 18}), {"", "", "onetex", "onetex"}},
        {Caps({16, 10, 18}), {"", "gf4cable", "onetex", "onetex"}},
        {Caps({14, 10, 18}), {"gf4bridge", "gf4cable", "", ""}},
        {Caps({14, 16, 10, 11, 18}), {"", "", "", ""}},
        {Caps({14, 10}), {"gf4bridge", "gf4cable", "onetex", "onetex"}},
        {0u, {"gf4bridge", "gf4cable", "onetex", "onetex"}},
    };
    Qov::MaterialPlugin* plugins[4] = {&bridge, &cable, &gf4bridge, &gf4cable};
    for (const auto& c : cases) {
        BridgeDisplay* display = new BridgeDisplay();
        display->capabilities = c.capabilities;
        for (int p = 0; p < 4; ++p) {
            // A new string for each call, so that a name left by the previous plugin cannot pass
            // for this one's fallback.
            Qov::PooledString fallback;
            const bool supported = plugins[p]->IsSupported(display, &fallback);
            // An empty expected name starts with the terminating 0 and so means supported. With
            // {16, 10, 18} the cable entry is "gf4cable", whose first character is not 0, and the
            // expected answer is false.
            EXPECT_EQ(supported, *c.expected[p] == 0) << "plugin " << p << " capabilities " << c.capabilities;
            // A fallback that was not set is compared as an empty string, so a supported plugin
            // must not name one.
            EXPECT_EQ(std::string(fallback.IsNull() ? "" : fallback.Text()), c.expected[p]) << "plugin " << p;
        }
        display->Release();
    }
}

TEST(CableMaterialPlugins, EachCompilesItsOwnPrograms)
{
    Owned<CableMaterialPlugin> cable;
    Owned<Gf4BridgeMaterialPlugin> gf4bridge;
    Owned<Gf4CableMaterialPlugin> gf4cable;
    // The expected lists follow the order bump, simple, spot, posOnly, modulate, lit, spotLight.
    // Comparing them as one list makes a failure print the whole set.
    const auto expect = [](const BridgeProgramNames& n, std::vector<std::string> names) {
        const std::vector<std::string> got = {n.bump, n.simple, n.spot, n.posOnly, n.modulate, n.lit, n.spotLight};
        EXPECT_EQ(got, names);
    };
    expect(cable.GetProgramNames(), {"cableFlexStdBump", "cableFlexSimple", "cableFlexSpot", "cableFlexPosOnly",
                                     "bridgeModulate", "bridgeStdLight", "bridgeSpotLight"});
    // Both GeForce4-class kinds give "bridgeClipModulate" twice, for modulate and again for
    // spotLight.
    expect(gf4bridge.GetProgramNames(), {"bridgeGf4StdBump", "bridgeGf4Simple", "bridgeGf4Spot", "bridgeGf4PosOnly",
                                         "bridgeClipModulate", "bridgeGf4StdLight", "bridgeClipModulate"});
    expect(gf4cable.GetProgramNames(), {"cableFlexGf4StdBump", "cableFlexGf4Simple", "cableFlexGf4Spot",
                                        "cableFlexGf4PosOnly", "bridgeClipModulate", "bridgeGf4StdLight",
                                        "bridgeClipModulate"});
}

TEST(CableMaterial, TypesChunksAndEquality)
{
    const struct {
        Rig::MakeMaterial make;
        const char* type;
        bool bending;
        uint8_t cubeOnUnit3;
    } cases[] = {
        {&Make<CableMaterial>, "cable", true, 0},
        {&Make<Gf4BridgeMaterial>, "gf4bridge", false, 1},
        {&Make<Gf4CableMaterial>, "gf4cable", true, 1},
    };
    // Serves as the material of another kind, so that inequality is checked from both sides.
    Rig plain;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Rig rig(c.make);
        EXPECT_EQ(rig.material->GetType(), Qov::PooledString(c.type));
        EXPECT_EQ(rig.material->cubeOnUnit3, c.cubeOnUnit3);
        Qov::ChunkCreateInfo info;
        Qov::GeometryChunk* chunk = rig.material->CreateChunk(3, 1, 3, 0, 0, &info);
        ASSERT_NE(chunk, nullptr);
        // Both casts are checked, so a chunk that is neither class, or the wrong one, fails.
        EXPECT_EQ(dynamic_cast<BridgeFlexChunk*>(chunk) != nullptr, c.bending);
        EXPECT_EQ(dynamic_cast<BridgeStdChunk*>(chunk) != nullptr, !c.bending);
        chunk->Release();
        EXPECT_TRUE(rig.material->Equals(*rig.material));
        EXPECT_FALSE(rig.material->Equals(*plain.material));
        EXPECT_FALSE(plain.material->Equals(*rig.material));
    }
}

// The bending registers are class-wide: whichever cable material was made last, both kinds read the same numbers
// from the one program layout.
TEST(CableMaterial, BendingRegistersComeFromTheBumpProgram)
{
    BridgeRegisterMap::Current().scale = BridgeRegisterMap::Current().model0 = BridgeRegisterMap::Current().model1 = -1;
    for (Rig::MakeMaterial make : {&MakeBending<CableMaterial>, &MakeBending<Gf4CableMaterial>}) {
        // Cleared again for the second maker; otherwise the 120 stored by the first would satisfy
        // the check by itself.
        BridgeRegisterMap::Current().scale = -1;
        Rig rig(make);
        const BridgeRegisterMap& map = BridgeRegisterMap::Current();
        EXPECT_EQ(map.scale, 120);
        EXPECT_EQ(map.model0, 130);
        EXPECT_EQ(map.model1, 160);
    }
    // A bump program without them stores -1.
    Rig rig(&Make<CableMaterial>);
    // The loop left 120 and 160 in the map, so finding -1 shows that a missing binding overwrites
    // the old number instead of leaving it.
    EXPECT_EQ(BridgeRegisterMap::Current().scale, -1);
    EXPECT_EQ(BridgeRegisterMap::Current().model1, -1);
}

TEST(CableMaterial, GeForce4ClassMaterialsDrawNoSpotPasses)
{
    const struct {
        Rig::MakeMaterial make;
        size_t draws;
    } cases[] = {{&Rig::PlainBridge, 4u}, {&Make<CableMaterial>, 4u}, {&Make<Gf4BridgeMaterial>, 1u},
                 {&Make<Gf4CableMaterial>, 1u}};
    for (const auto& c : cases) {
        Rig rig(c.make);
        // Every material gets the sun and the rig's spots in the list, so a count of 1 comes from
        // the material itself and not from missing lights.
        Qov::LightList lights;
        lights.PushBack(&rig.sun);
        for (auto& spot : rig.spots)
            lights.PushBack(&spot);
        rig.material->DrawChunk(*rig.display, nullptr, rig.NewPiece(), &lights, Qov::Matrix4());
        EXPECT_EQ(rig.display->preparedDraws.size(), c.draws) << rig.material->GetType().Text();
        // The blend state is set once for the whole group of extra passes: one call for 4 draws,
        // none for a single draw.
        EXPECT_EQ(rig.display->CountOf("SetBlendFunc 1 1"), c.draws > 1 ? 1u : 0u);
    }
}
