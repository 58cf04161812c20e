/*
 * Drives a bridge material over recording programs and a recording display, and checks which
 * program and combiner pair each drawing mode begins, how many draws follow and which constants
 * land in which registers. The drawing tests set the application's modes, the lights and the
 * pieces on a Rig, call DrawChunk or DrawChunks, and compare the joined event log with an exact
 * string, so the order of begins and ends counts as much as their presence. That log is shared by
 * all rigs and textures; building a Rig empties it. The remaining tests cover texture channels,
 * the colours used for translucent or unlit pieces, and the plugin's capability check.
 */
#include "BridgeTestSupport.h"

#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

using namespace Trellan;
using BridgeTest::Events;
using BridgeTest::Piece;
using BridgeTest::RecordingCombiner;
using BridgeTest::RecordingProgram;
using BridgeTest::BridgeDisplay;
using BridgeTest::Joined;
using BridgeTest::Rig;

// Building the Rig is the only step before the map is read, so the expected numbers are those Rig
// binds to its programs: 66 is lightDir in the bump program and vcolor in posOnly, 10 is mvp or
// mv. A binding changed in Rig must be changed here too.
TEST(BridgeMaterial, RegisterNumbersArePublishedFromThePrograms)
{
    Rig rig;
    const BridgeRegisterMap& map = BridgeRegisterMap::Current();
    EXPECT_EQ(map.mvp, 10);
    EXPECT_EQ(map.lightDir, 66);
    EXPECT_EQ(map.cameraPos, 94);
    EXPECT_EQ(map.lightPos, 80);
    EXPECT_EQ(map.spotParams, 108);
    EXPECT_EQ(map.invLightRadius, 2);
    EXPECT_EQ(map.mv, 10);
    EXPECT_EQ(map.proj, 4);
    EXPECT_EQ(map.clipPlane0, 3);
    EXPECT_EQ(map.vcolor, 66);
    // The combiners number their registers apart from the vertex programs: diffuseCol is 0 here,
    // while the simple vertex program has it at 1 and ambientCol at 0.
    EXPECT_EQ(map.combinerDiffuseCol, 0);
    EXPECT_EQ(map.combinerAmbientCol, 1);
}

// The cases fix the precedence of the modes: a selected piece takes the selection pair even under
// stress or reflection, reflection overrides stress, and the lit pair is what remains.
TEST(BridgeMaterial, DrawChunkChoosesTheProgramPairByMode)
{
    struct Case {
        const char* what;
        // Modes 1 and 2 both count as on; zero is off.
        int32_t stressMode;
        bool reflection, selected;
        int spotCount;
        std::string events;
        // Spot lights add one draw each to the lit one, so three of them give 1 + 3 = 4, although
        // the spot pair is begun once.
        size_t draws;
    };
    const Case cases[] = {
        {"stress", 1, false, false, 0, "begin stress, begin posOnly, end posOnly, end stress", 1},
        {"stress of a selected piece", 2, false, true, 0,
         "begin selection, begin posOnly, end posOnly, end selection", 1},
        {"selected during the reflection", 0, true, true, 0,
         "begin selection, begin posOnly, end posOnly, end selection", 1},
        {"reflection (stress counts as off)", 1, true, false, 0,
         "begin modulate, begin simple, end simple, end modulate", 1},
        {"lit", 0, false, false, 0, "begin lit, begin bump, end lit, end bump", 1},
        {"lit with spot lights", 0, false, false, 3,
         "begin lit, begin bump, end lit, end bump, begin spot, begin spotLight, end spotLight, end spot", 4},
    };
    for (const Case& c : cases) {
        // A fresh Rig for each case empties the shared log and the recorded draws, so no case sees
        // the events of the one before.
        Rig rig;
        rig.application.stressDisplayMode = c.stressMode;
        rig.application.reflection = c.reflection;
        Qov::LightList lights;
        lights.PushBack(&rig.sun);
        for (int i = 0; i < c.spotCount; ++i)
            lights.PushBack(&rig.spots[i]);
        rig.material->DrawChunk(*rig.display, nullptr, rig.NewPiece(c.selected), &lights, Qov::Matrix4());
        EXPECT_EQ(Joined(Events()), c.events) << c.what;
        EXPECT_EQ(rig.Draws(), c.draws) << c.what;
    }
}

// The input order is mixed on purpose: piece 0 is spot-lit, piece 1 selected, pieces 2 and 3
// plain. The expected log shows the material regrouping them as selected, plain, then spot-lit.
TEST(BridgeMaterial, DrawChunksSortsSelectedPlainAndSpotLitPiecesAndBeginsEachListOnce)
{
    Rig rig;
    Qov::LightList plain, withSpot;
    plain.PushBack(&rig.sun);
    withSpot.PushBack(&rig.sun);
    withSpot.PushBack(&rig.spots[0]);
    Qov::GeometryChunk* chunks[4] = {rig.NewPiece(false), rig.NewPiece(true), rig.NewPiece(false),
                                     rig.NewPiece(false)};
    const Qov::LightList* lists[4] = {&withSpot, &plain, &plain, &plain};
    Qov::Matrix4 matrices[4];
    for (int i = 0; i < 4; ++i)
        matrices[i].At(0, 3) = float(i);
    rig.material->DrawChunks(*rig.display, nullptr, chunks, lists, matrices, 4);
    // The plain group ends bump before lit, while the spot-lit piece ends lit before bump, as a
    // single DrawChunk does. The exact string therefore also tells the two drawing paths apart.
    EXPECT_EQ(Joined(Events()), "begin selection, begin posOnly, end posOnly, end selection, "
                                "begin lit, begin bump, end bump, end lit, "
                                "begin lit, begin bump, end lit, end bump, begin spot, begin spotLight, "
                                "end spotLight, end spot");
    // One selected draw, two plain ones, and a lit plus a spot draw for piece 0: 1 + 2 + 2 = 5.
    EXPECT_EQ(rig.Draws(), 5u);
    // Each piece of the plain list still wrote its own constants under the one begun program: two plain pieces
    // and the spot-lit piece's lit draw.
    const std::vector<int>& written = rig.Vertex(rig.programs.bump)->order;
    // The recorder notes each index of a block write once, so a matrix written from register 10
    // upwards adds a single 10 to the list. The spot program records its own writes elsewhere and
    // does not add to this count.
    EXPECT_EQ(std::count(written.begin(), written.end(), 10), 3);

    // During the stress display and the reflection pass one pair, begun once, draws all, selected pieces too.
    for (const bool reflection : {false, true}) {
        // This second Rig empties the shared log and replaces the material's static application
        // pointer, which its destructor then sets to null. The outer rig must not draw after this
        // loop has run.
        Rig again;
        again.application.stressDisplayMode = reflection ? 0 : 1;
        again.application.reflection = reflection;
        Qov::GeometryChunk* both[2] = {again.NewPiece(true), again.NewPiece(false)};
        // The plain list still points at the outer rig's sun, which outlives the loop.
        const Qov::LightList* bothLists[2] = {&plain, &plain};
        again.material->DrawChunks(*again.display, nullptr, both, bothLists, matrices, 2);
        EXPECT_EQ(Joined(Events()), reflection ? "begin modulate, begin simple, end simple, end modulate"
                                               : "begin stress, begin posOnly, end posOnly, end stress");
        EXPECT_EQ(again.Draws(), 2u);
    }
}

namespace {
// A texture that records the tag it is given and the frames it is marked used in.
class RecordingTexture : public Qov::Texture {
public:
    // The label is kept apart from the pooled name so that the log entries can be built from a
    // plain string.
    explicit RecordingTexture(const char* name) : Texture(Qov::PooledString(name), nullptr), label(name) {}
    void SetTimeValue(float value) override
    {
        // The value is cut to an integer, so 3.0 is logged as "3"; tags that differ only in their
        // fraction would look alike.
        Events().push_back("tag " + label + " " + std::to_string(int(value)));
    }
    bool MarkUsed() override
    {
        Events().push_back("used " + label);
        return true;
    }
    std::string label;

protected:
    // With a protected destructor the texture cannot live on the stack or be deleted directly;
    // tests let go of it through Release.
    ~RecordingTexture() override = default;
};
} // namespace

// Covers both orders of events: a tag set before the textures exist is handed over as each one is
// set, and a later tag goes at once to the textures already there.
TEST(BridgeMaterial, TheTagAndTheTouchReachTheBaseAndBumpTextures)
{
    Rig rig;
    auto* base = new RecordingTexture("base");
    auto* bump = new RecordingTexture("bump");
    rig.material->SetTimeValue(3.0f);
    // Channel 1 takes the base texture and channel 8 the bump texture.
    ASSERT_EQ(rig.material->SetTexture(1, base, 0), Qov::Material::kTextureDone);
    ASSERT_EQ(rig.material->SetTexture(8, bump, 0), Qov::Material::kTextureDone);
    EXPECT_EQ(Joined(Events()), "tag base 3, tag bump 3") << "a texture set later takes the tag";
    Events().clear();
    rig.material->SetTimeValue(7.0f);
    // A new tag reaches bump before base, whereas the touch below goes to base first. The
    // comparison is on exact order, so swapping either pair fails the test.
    EXPECT_EQ(Joined(Events()), "tag bump 7, tag base 7");
    Events().clear();
    rig.material->RequestTextures(0);
    EXPECT_EQ(Joined(Events()), "used base, used bump");
    // Gives back the references the test got from new; the material is released later, by the
    // Rig's destructor.
    base->Release();
    bump->Release();
}

TEST(BridgeMaterial, SpotPassesAddAndRestoreTheBlendAndDepthState)
{
    Rig rig;
    Qov::Display& display = *rig.display;
    // The starting state differs from what the spot passes set: blending off, functions 4 and 5
    // rather than 1 and 1, depth function 1 rather than 2. Without that difference a missing
    // restore would go unnoticed.
    display.EnableBlendCached(false);
    display.SetBlendFuncCached(4, 5);
    display.SetDepthFuncCached(1);
    // Drops the calls made by the setup, so the counts below cover the draw alone.
    rig.display->ClearLog();
    Qov::LightList lights;
    lights.PushBack(&rig.sun);
    for (auto& spot : rig.spots)
        lights.PushBack(&spot);
    rig.material->DrawChunk(display, nullptr, rig.NewPiece(), &lights, Qov::Matrix4());
    // One lit draw and three additive ones, drawn with blending (one, one) and depth less-or-equal.
    EXPECT_EQ(rig.display->preparedDraws.size(), 4u);
    // Three additive passes, yet the blend function is set to one, one a single time: the state is
    // set up once around all the passes.
    EXPECT_EQ(rig.display->CountOf("SetBlendFunc 1 1"), 1u);
    EXPECT_EQ(rig.display->CountOf("SetDepthFunc 2"), 1u);
    int source = 0, destination = 0;
    display.GetBlendFuncCached(source, destination);
    EXPECT_EQ(source, 4);
    EXPECT_EQ(destination, 5);
    EXPECT_FALSE(display.GetContext()->flagsA & Qov::Display::DisplayContext::kBlend);
    EXPECT_EQ(display.GetContext()->depthFunction, 1);
    // Each pass had its light's constants: the last one's range.
    EXPECT_FLOAT_EQ(rig.Vertex(rig.programs.spot)->At(2)[0], 0.1f);
    // Beginning a program reloads its declared constants: the spot program gets the piece's matrix again.
    EXPECT_TRUE(rig.Vertex(rig.programs.spot)->Has(10));
}

// The light list holds a spot light, so a spot pass would normally follow the lit one. Its absence
// from the log shows that a refused lit draw ends the whole call, after both begun programs have
// been ended.
TEST(BridgeMaterial, ALitDrawThatCannotBeginDrawsNothingAndRestoresTheState)
{
    Rig rig;
    rig.display->refusePrepare = true;
    Qov::LightList lights;
    lights.PushBack(&rig.spots[0]);
    rig.material->DrawChunk(*rig.display, nullptr, rig.NewPiece(), &lights, Qov::Matrix4());
    EXPECT_EQ(rig.Draws(), 0u);
    EXPECT_EQ(Joined(Events()), "begin lit, begin bump, end bump, end lit");
    EXPECT_TRUE(rig.display->GetContext()->flagsB & Qov::Display::DisplayContext::kLighting);
}

// The lit colour is the material's diffuse times the sun's: 0.5 × (1, 0.5, 0.25) = (0.5, 0.25,
// 0.125), with the piece's alpha in the fourth component. At alpha 0.45 the colour turns green,
// but at 0.44 it keeps the lit value, so the exception is narrow and the two cases guard it from
// one side.
TEST(BridgeMaterial, LitColoursTranslucentPiecesGreenButTheHydraulicAlpha)
{
    struct Case {
        float alpha;
        std::array<float, 4> diffuse;
    };
    const Case cases[] = {
        {1.0f, {0.5f, 0.25f, 0.125f, 1.0f}},
        {0.45f, {0.0f, 1.0f, 0.0f, 0.45f}},
        {0.44f, {0.5f, 0.25f, 0.125f, 0.44f}},
    };
    for (const Case& c : cases) {
        Rig rig;
        Qov::LightList lights;
        lights.PushBack(&rig.sun);
        rig.material->DrawChunk(*rig.display, nullptr, rig.NewPiece(false, c.alpha), &lights, Qov::Matrix4());
        // Register 0 is the combiner's diffuse colour. Reading it with at() throws if the draw
        // never wrote it, so a skipped write fails the test instead of passing as zeros.
        const auto diffuse = rig.Combiner(rig.programs.lit)->registers.at(0);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(diffuse[i], c.diffuse[i]) << c.alpha << " component " << i;
    }
}

TEST(BridgeMaterial, WithoutADirectionalLightThePieceIsLitByAmbientOnly)
{
    Rig rig;
    // A null light list is accepted and means no lights at all, not the Rig's sun.
    rig.material->DrawChunk(*rig.display, nullptr, rig.NewPiece(false, 1.0f), nullptr, Qov::Matrix4());
    const auto diffuse = rig.Combiner(rig.programs.lit)->registers.at(0);
    // The extra parentheses keep the commas of the braced array from being taken as macro
    // arguments. Alpha stays 1 although the colour is black.
    EXPECT_EQ(diffuse, (std::array<float, 4>{0, 0, 0, 1}));
    const auto direction = rig.Vertex(rig.programs.bump)->At(66);
    // A fixed direction along negative z is still written, so the register does not keep a value
    // from an earlier piece.
    EXPECT_EQ(direction, (std::array<float, 4>{0, 0, -1, 1}));
}

// Three answers to a null texture are told apart: channel 6 accepts it, channel 1 reports it
// missing, and channel 3 is not handled at all.
TEST(BridgeMaterial, SubmitAndTextureChannels)
{
    Rig rig;
    EXPECT_EQ(rig.material->GetType(), Qov::PooledString("bridge"));
    EXPECT_EQ(rig.material->SetTexture(6, nullptr, 0), Qov::Material::kTextureDone);
    EXPECT_EQ(rig.material->SetTexture(1, nullptr, 0), Qov::Material::kTextureMissing);
    EXPECT_EQ(rig.material->SetTexture(3, nullptr, 0), Qov::Material::kTextureChannelNotHandled);
    EXPECT_EQ(rig.material->GetTexture(1), nullptr);
    EXPECT_EQ(rig.material->MakeTextureUnique(1), Qov::Material::kTextureMissing);
    Qov::ChunkCreateInfo info;
    Qov::GeometryChunk* chunk = rig.material->CreateChunk(3, 1, 3, 0, 0, &info);
    // Stops the test here on null, since the Release below would go through the pointer.
    ASSERT_NE(chunk, nullptr);
    EXPECT_NE(dynamic_cast<BridgeStdChunk*>(chunk), nullptr);
    chunk->Release();
}

TEST(BridgeMaterialPlugin, SupportedWithVertexAndFragmentProgramsAndCubeMaps)
{
    struct Case {
        uint32_t capabilities;
        bool supported;
    };
    // Bits 10, 16 and 18 are all required: extra bits change nothing, and each of the three cases
    // after the supported ones lacks exactly one of them.
    const Case cases[] = {{(1u << 10) | (1u << 16) | (1u << 18), true},
                          {(1u << 10) | (1u << 11) | (1u << 14) | (1u << 15) | (1u << 16) | (1u << 18), true},
                          {(1u << 10) | (1u << 18), false},
                          {(1u << 16) | (1u << 18), false},
                          {(1u << 10) | (1u << 16), false},
                          {0u, false}};
    // A factory outside any library is the program's to delete: held past the test it would keep the plugin
    // system alive without its registrations, and later tests would find no materials.
    struct OwnedPlugin : BridgeBaseMaterialPlugin {
        using BridgeBaseMaterialPlugin::BridgeBaseMaterialPlugin;
        // A public destructor on the derived type is what lets the unique_ptr delete the factory.
        ~OwnedPlugin() override = default;
    };
    auto owned = std::make_unique<OwnedPlugin>("bridgeTest", Qov::Guid{}, Qov::Guid{});
    BridgeBaseMaterialPlugin* plugin = owned.get();
    for (const Case& c : cases) {
        BridgeDisplay* display = new BridgeDisplay();
        display->capabilities = c.capabilities;
        // Declared inside the loop so that a fallback name from one case cannot carry over into
        // the next, where a supported display must leave it empty.
        Qov::PooledString fallback;
        EXPECT_EQ(plugin->IsSupported(display, &fallback), c.supported) << c.capabilities;
        if (c.supported)
            EXPECT_TRUE(fallback.IsEmpty()) << c.capabilities;
        else
            EXPECT_EQ(fallback, Qov::PooledString("gf4bridge")) << c.capabilities;
        display->Release();
    }
    // No kernel, no material.
    EXPECT_EQ(plugin->CreateMaterial(nullptr, nullptr), nullptr);
}
