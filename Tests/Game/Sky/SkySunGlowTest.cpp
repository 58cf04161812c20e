// The sun's glow on the recording display: its strength over the view and the day, the blur quads, the sun's
// screen rectangle, the passes of one frame and when nothing is drawn.
#include "SkyTestStage.h"

#include "Game/World/SkySun.h"
#include "Game/World/SkySunGlow.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace SkyTest;
using Trellan::SkySunGlow;

namespace {

// Capabilities of the null display with fragment programs (16) added to the stage's own.
constexpr const char* kWithFragmentPrograms = "345088";

const char* const kGlowSky = R"(Sky
{
	Sun
	{
		Body { Texture = "skygradient.tga"; GlowTexture = "skygradient.tga"; GlowScale = 0.25; Size = 5; }
	}
})";

Qov::Matrix4 Scale(float s)
{
    // Only the three scale entries are written; the others keep the values of a default matrix.
    // The translation sits in column 3, where a later test moves the sun sideways.
    Qov::Matrix4 m;
    m.At(0, 0) = m.At(1, 1) = m.At(2, 2) = s;
    return m;
}

} // namespace

// The strength is one minus the distance from the view's centre, measured in half views, times
// 65536 over the rectangle's area, times the day's fade. A 128 x 128 sun has a quarter of the full
// area and so gives 4. The result is not held at 0: the corner is one half view off on both axes
// and gives 1 - sqrt(2), about -0.41.
TEST(SkySunGlow, BrightnessFallsFromTheCentreAndFadesAtDawnAndDusk)
{
    struct Case {
        const char* label;
        Qov::Rect sun;
        float dayTime;
        float expected;
    };
    // A 640 x 480 view at (0, 0); a whole 256 x 256 sun at the centre gives 1.
    const Case cases[] = {
        {"centre at noon", {192, 112, 256, 256}, 0.5f, 1.0f},
        {"a quarter of the rectangle", {256, 176, 128, 128}, 0.5f, 4.0f},
        {"early morning", {192, 112, 256, 256}, 0.02f, 0.4f},
        {"late evening", {192, 112, 256, 256}, 0.99f, 0.2f},
        {"half a view to the right", {512, 112, 256, 256}, 0.5f, 0.0f},
        {"the corner", {-128, -128, 256, 256}, 0.5f, 1.0f - std::sqrt(2.0f)},
        {"no sun", {}, 0.5f, 0.0f},
    };
    // The two fade cases fit a ramp over the first and last 0.05 of the day: 0.02 / 0.05 = 0.4 and
    // (1 - 0.99) / 0.05 = 0.2.
    for (const Case& c : cases)
        EXPECT_NEAR(SkySunGlow::Brightness(c.sun, 0, 0, 640, 480, c.dayTime), c.expected, 1e-5f) << c.label;
    // Relative to the view's origin.
    EXPECT_NEAR(SkySunGlow::Brightness({292, 162, 256, 256}, 100, 50, 640, 480, 0.5f), 1.0f, 1e-5f);
}

TEST(SkySunGlow, BlurQuadsGrowOutwardAndFade)
{
    SkyStage stage;
    Trellan::Sky* sky = stage.Build(kGlowSky);
    ASSERT_NE(sky->GetSun(), nullptr);
    SkySunGlow* glow = sky->GetSun()->GetGlow();
    ASSERT_NE(glow, nullptr);
    auto* mesh = static_cast<Qov::GeometryChunkTemplate<Qov::PackedVertexP>*>(glow->GetBlurMesh());
    // The mesh holds 40 quads of 4 vertices and 2 triangles each, hence 160 and 80.
    ASSERT_EQ(mesh->GetVertexCount(), 160u);
    ASSERT_EQ(mesh->GetPrimitiveCount(), 80u);
    const Qov::PackedVertexP* v = mesh->GetRecords();
    const uint16_t* index = mesh->GetIndices();
    // The positions are not places: x is the corner's number, y the quad's number and z its
    // weight. The weight falls evenly from 0.095 for quad 0 to 0.095 / 40 = 0.002375 for quad 39.
    // The first two quads and the last one are enough to show the step and the end.
    for (int b : {0, 1, 39})
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(v[4 * b + k].position[0], float(k));
            EXPECT_EQ(v[4 * b + k].position[1], float(b));
            EXPECT_NEAR(v[4 * b + k].position[2], (40 - b) * 0.025f * 0.095f, 1e-7f);
        }
    EXPECT_NEAR(v[0].position[2], 0.095f, 1e-7f);
    EXPECT_NEAR(v[159].position[2], 0.002375f, 1e-7f);
    // The last quad starts at vertex 4 * 39 = 156. Its two triangles share the edge from 157 to
    // 158.
    EXPECT_EQ(std::vector<uint16_t>(index + 6 * 39, index + 6 * 40),
              (std::vector<uint16_t>{156, 157, 158, 158, 157, 159}));

    // A 64 x 32 sun at (100, 50) of a 640 x 480 view filling its display.
    float offsets[16], coordinates[16];
    SkySunGlow::BlurCorners({100, 50, 64, 32}, 0, 0, 640, 480, 480, offsets, coordinates);
    // The step across is scaled by 480 / 640 so that the blur spreads equally in pixels: 0.0026 *
    // 480 and 0.00195 * 640 are both 1.248.
    const float g = 0.0026f, k = g * 480.0f / 640.0f;
    const float l = 100.0f / 640, r = 164.0f / 640, bottom = 1 - 50.0f / 480, top = 1 - 82.0f / 480;
    // Each group of four is one corner: its place as a fraction of the view with y flipped, then
    // its outward step, whose signs point away from the sun's middle.
    const float expectedOffsets[16] = {l, bottom, -k, g, l, top, -k, -g, r, bottom, k, g, r, top, k, -g};
    // The sun lies centred in the 256 x 256 grab texture. A width of 64 reaches 32 / 256 = 0.125
    // to either side of 0.5, and a height of 32 reaches 0.0625.
    const float expectedCoordinates[16] = {0.375f, 0.4375f, 0, 1, 0.375f, 0.5625f, 0, 1,
                                           0.625f, 0.4375f, 0, 1, 0.625f, 0.5625f, 0, 1};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(offsets[i], expectedOffsets[i], 1e-6f) << "offset " << i;
        EXPECT_NEAR(coordinates[i], expectedCoordinates[i], 1e-6f) << "coordinate " << i;
    }

    // The glow texture's centre on the sun: at the centre of the view its middle is at (0.5, 0.5).
    float st[4];
    SkySunGlow::GlowCoordinates(0.25f, 0.0f, 0.0f, 1.0f, st);
    EXPECT_NEAR(0.5f * (st[0] + st[1]), 0.5f, 1e-6f);
    EXPECT_NEAR(0.5f * (st[2] + st[3]), 0.5f, 1e-6f);
    SkySunGlow::GlowCoordinates(0.25f, 0.5f, -0.5f, 1.0f, st);
    // The values fit 0.5 + 0.25 * (-1 - 0.5) = 0.125 for the first edge across and 0.5 + 0.25 * (1
    // + 0.5) = 0.875 for the last edge down, so a sun away from the centre shifts the texture the
    // opposite way.
    EXPECT_NEAR(st[0], 0.125f, 1e-6f);
    EXPECT_NEAR(st[3], 0.875f, 1e-6f);
}

TEST(SkySunGlow, OneCacheForTheKernelFoundByASecondSun)
{
    SkyStage stage;
    Trellan::Sky* sky = stage.Build(kGlowSky);
    ASSERT_NE(sky->GetSun(), nullptr);
    SkySunGlow* glow = sky->GetSun()->GetGlow();
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(stage.kernel->FindCache(Qov::PooledString("SkySunGlowCache")), glow);
    EXPECT_EQ(glow->GetOrder(), 15.5f);
    EXPECT_EQ(glow->GetTargetViewport(), stage.application.mainViewport);
    EXPECT_NE(glow->GetGlowTexture(), nullptr);
    EXPECT_EQ(glow->GetGlowScale(), 0.25f);
    // The count is taken once the first sun has its glow, so a second sun that made a cache of its
    // own would raise it.
    const uint32_t caches = stage.kernel->GetCacheCount();
    Trellan::Sky other;
    SkyText config(kGlowSky);
    ASSERT_TRUE(other.Build(stage.level.get(), *config.node));
    ASSERT_NE(other.GetSun(), nullptr);
    EXPECT_EQ(other.GetSun()->GetGlow(), glow);
    EXPECT_EQ(stage.kernel->GetCacheCount(), caches);

    // A sun without a glow texture leaves the bright pass out.
    sky = stage.Build("Sky { Sun { Body { Texture = \"skygradient.tga\"; } } }");
    ASSERT_NE(sky->GetSun(), nullptr);
    EXPECT_EQ(sky->GetSun()->GetGlow()->GetGlowTexture(), nullptr);
}

TEST(SkySunGlow, TheThreePassesOfAFrameAndTheStateTheyLeave)
{
    SkyStage stage(QovTest::BesideProgram(QOV_TEST_DATA), kWithFragmentPrograms, true);
    Trellan::Sky* sky = stage.Build(kGlowSky);
    ASSERT_NE(sky->GetSun(), nullptr);
    Trellan::SkySun& sun = *sky->GetSun();
    SkySunGlow* glow = sun.GetGlow();
    ASSERT_NE(glow, nullptr);
    Qov::Display* display = stage.kernel->GetDisplay();
    RenderTest::RowNumberedDisplay* recorder = stage.Recorder();
    Trellan::MainViewport* view = stage.application.mainViewport;
    ASSERT_TRUE(glow->HasFragmentPrograms());

    // Another viewport makes nothing; the main one makes everything once.
    glow->BeginView(display, sky->GetBackground()->GetViewport());
    EXPECT_EQ(glow->GetGrabTexture(), nullptr);
    glow->BeginView(display, view);
    ASSERT_NE(glow->GetGrabTexture(), nullptr);
    EXPECT_EQ(glow->GetGrabTexture()->GetWidth(), 256);
    // Nine levels are the full chain from 256 down to 1, as 256 is 2 to the power 8.
    EXPECT_EQ(glow->GetGrabTexture()->GetDescription().levels, 9);
    ASSERT_NE(glow->GetGlareProgram(), nullptr);
    ASSERT_NE(glow->GetBlurProgram(), nullptr);
    ASSERT_NE(glow->GetBlurCombiner(), nullptr);
    ASSERT_NE(glow->GetBrightCombiner(), nullptr);

    // The 5 x 5 body scaled by 0.2 under the display's projection: a 321 x 241 rectangle at (160, 120), drawn
    // as at most 256 x 256.
    Qov::Display::DisplayContext& c = *display->GetContext();
    // Fog, scissor and culling get values that differ from those the passes set, so the checks at
    // the end can tell a restored state from one that was never touched. The context is held by
    // reference and shows the live state after each flush.
    c.fogMode = 1;
    const Qov::DisplayRect saved{10, 20, 300, 200};
    c.scissor = saved;
    c.cullMode = 1;
    // The sky viewport's projection made the identity (near 1, far -1), so the scale gives the screen place.
    auto addSun = [&](const Qov::Matrix4& modelView) {
        // Flush leaves another projection behind, so this one must be set again before each Add,
        // which works out the sun's rectangle from it.
        display->SetOrthographic(-1, 1, -1, 1, 1, -1);
        glow->Add(*display, sky->GetBackground()->GetViewport(), sun.GetMaterial(), sun.GetChunk(), modelView, 0.5f);
    };
    // The clear colour and blend pair start out unlike the ones expected below, so setting them is
    // a real change.
    c.clearColour = Qov::Colour{0.2f, 0.3f, 0.4f, 1.0f};
    c.blendSource = 4;
    c.blendDestination = 5;
    addSun(Scale(0.2f));
    // The scaled body reaches from -0.5 to 0.5 in a view from -1 to 1, which is pixel 160 to 480
    // across and 120 to 360 down. Counting both ends gives 321 and 241.
    EXPECT_EQ(glow->GetSunRect(), (Qov::Rect{160, 120, 321, 241}));
    // Drops the calls made by addSun, so its SetOrthographic is not counted among those of the
    // flush.
    recorder->ClearLog();
    glow->Flush(display, view);
    // The write mask and the scissor are each narrowed and put back twice within the flush. If
    // either stayed narrow, later drawing would lose channels or everything outside the sun.
    EXPECT_EQ(recorder->CallsOf("SetWriteMask 1"),
              (std::vector<std::string>{"SetWriteMask 1 8", "SetWriteMask 1 15", "SetWriteMask 1 8",
                                        "SetWriteMask 1 15"}));
    EXPECT_EQ(recorder->CallsOf("SetScissor"),
              (std::vector<std::string>{"SetScissor 160 120 256 241", "SetScissor 10 20 300 200",
                                        "SetScissor 160 120 256 241", "SetScissor 10 20 300 200"}));
    EXPECT_EQ(recorder->CallsOf("Clear"), (std::vector<std::string>{"Clear 1", "Clear 1"}));
    EXPECT_EQ(recorder->CallsOf("SetClearColour"), std::vector<std::string>{"SetClearColour 0 0 0 0"});
    // The width is cut from 321 to 256 while the left edge stays at 160. The 241 rows start at row
    // 8 of the texture, which leaves 8 rows before them and 7 after, so the sun sits in the
    // middle.
    const std::string copy = "TextureCopyFromFrameBuffer 1 level -1 face 0 from 160 120 to 0 8 256x241 = 1";
    std::vector<std::string> copies = recorder->CallsOf("TextureCopyFromFrameBuffer");
    // The texture's number begins at character 27, right after the call's name and a space. It is
    // replaced by 1 because its real value depends on what was created earlier.
    for (std::string& line : copies)
        line.replace(27, line.find(' ', 27) - 27, "1");
    EXPECT_EQ(copies, (std::vector<std::string>{copy, copy}));
    // A projection over the unit square suits the blur corners, which are given as fractions of
    // the view.
    EXPECT_EQ(recorder->CallsOf("SetOrthographic"), std::vector<std::string>{"SetOrthographic 0 1 1 0 -1 1"});
    EXPECT_EQ(recorder->CountOf("SetPerspective"), 1u) << "the main camera's projection again";
    EXPECT_EQ(recorder->CallsOf("SetFogMode"), (std::vector<std::string>{"SetFogMode 0", "SetFogMode 1"}));
    EXPECT_EQ(recorder->CallsOf("SetCullMode"), (std::vector<std::string>{"SetCullMode 0", "SetCullMode 1"}));
    EXPECT_EQ(recorder->CallsOf("DrawThroughVertexType"),
              std::vector<std::string>{"DrawThroughVertexType 33 4 2 4"})
        << "the bright quad over the whole view";
    EXPECT_EQ(recorder->CallsOf("Program SunGlareZ_OneTex"),
              (std::vector<std::string>{"Program SunGlareZ_OneTex Enable", "Program SunGlareZ_OneTex Locals 0 4",
                                        "Program SunGlareZ_OneTex Local 4", "Program SunGlareZ_OneTex End"}));
    EXPECT_EQ(recorder->CallsOf("Program SunBlur_OneTex"),
              (std::vector<std::string>{"Program SunBlur_OneTex Enable", "Program SunBlur_OneTex Locals 0 4",
                                        "Program SunBlur_OneTex Locals 4 4", "Program SunBlur_OneTex Locals 8 4",
                                        "Program SunBlur_OneTex Local 12", "Program SunBlur_OneTex End"}));
    EXPECT_EQ(recorder->CallsOf("Combiner SunBlur"),
              (std::vector<std::string>{"Combiner SunBlur Begin", "Combiner SunBlur Register 0 1 1 1 1",
                                        "Combiner SunBlur End"}));
    // The strength uses the cut rectangle. Its middle is at 288, 32 of 320 pixels from the centre,
    // which leaves about 0.9, and the area factor 65536 / (256 * 241) is about 1.062; together
    // they give 0.956.
    const float q = SkySunGlow::Brightness({160, 120, 256, 241}, 0, 0, 640, 480, 0.5f);
    EXPECT_NEAR(q, 0.956f, 1e-3f);
    char bright[96];
    std::snprintf(bright, sizeof bright, "Combiner SunBright Register 1 %g %g %g 1", double(q), double(q), double(q));
    EXPECT_EQ(recorder->CallsOf("Combiner SunBright"),
              (std::vector<std::string>{"Combiner SunBright Begin", "Combiner SunBright Register 0 1 1 1 1", bright,
                                        "Combiner SunBright End"}));
    // Glare (one, zero) before the copy, then blur and bright added (one, one).
    EXPECT_EQ(recorder->CallsOf("SetBlendFunc"), (std::vector<std::string>{"SetBlendFunc 1 0", "SetBlendFunc 1 1"}));
    EXPECT_EQ(c.colourWriteMask, 15u);
    EXPECT_EQ(c.scissor, saved);
    EXPECT_EQ(c.cullMode, 1);
    EXPECT_EQ(c.fogMode, 1);
    EXPECT_EQ(c.flagsA & Qov::Display::DisplayContext::kBlend, 0);
    EXPECT_NE(c.flagsA & Qov::Display::DisplayContext::kDepthTest, 0);
    EXPECT_TRUE(glow->GetSunRect().IsEmpty()) << "a sun not added next frame draws nothing";

    // Without a sun this frame, under water, or in another viewport: nothing is drawn.
    recorder->ClearLog();
    // The first flush used up the rectangle, so this one has no sun to draw although nothing else
    // has changed.
    glow->Flush(display, view);
    EXPECT_EQ(recorder->CountOf("TextureCopyFromFrameBuffer") + recorder->CountOf("Clear"), 0u);
    stage.application.hasLevel = true;
    stage.application.waterLevel = stage.mainCamera->GetPosition().z + 5.0f;
    addSun(Scale(0.2f));
    recorder->ClearLog();
    glow->Flush(display, view);
    EXPECT_TRUE(recorder->calls.empty()) << "under water";
    stage.application.hasLevel = false;
    addSun(Scale(0.2f));
    recorder->ClearLog();
    glow->Flush(display, sky->GetBackground()->GetViewport());
    EXPECT_TRUE(recorder->calls.empty()) << "the sky's own viewport";
    // A flush for another viewport leaves the rectangle in place, so the sun is still there for
    // the main one.
    EXPECT_FALSE(glow->GetSunRect().IsEmpty());
    // A sun wholly off the view: an empty rectangle, nothing copied.
    Qov::Matrix4 away = Scale(0.2f);
    // The body now lies between 4.5 and 5.5, far outside the view's -1 to 1. Adding it must also
    // replace the rectangle kept from the previous Add, or the old sun would be drawn.
    away.At(0, 3) = 5.0f;
    addSun(away);
    EXPECT_TRUE(glow->GetSunRect().IsEmpty());
    recorder->ClearLog();
    glow->Flush(display, view);
    EXPECT_EQ(recorder->CountOf("TextureCopyFromFrameBuffer"), 0u);
}

TEST(SkySunGlow, WithoutFragmentProgramsThereIsNoBrightPass)
{
    // This number is 345088 less 65536, which is bit 16, so only the fragment programs differ from
    // the stage of the test before.
    SkyStage stage(QovTest::BesideProgram(QOV_TEST_DATA), "279552", true);
    Trellan::Sky* sky = stage.Build(kGlowSky);
    ASSERT_NE(sky->GetSun(), nullptr);
    SkySunGlow* glow = sky->GetSun()->GetGlow();
    Qov::Display* display = stage.kernel->GetDisplay();
    EXPECT_FALSE(glow->HasFragmentPrograms());
    glow->BeginView(display, stage.application.mainViewport);
    // The sky names a glow texture, so the absent combiner comes from the missing capability and
    // not from the sky's text.
    EXPECT_EQ(glow->GetBrightCombiner(), nullptr);
    ASSERT_NE(glow->GetBlurCombiner(), nullptr);
    glow->Add(*display, sky->GetBackground()->GetViewport(), sky->GetSun()->GetMaterial(), sky->GetSun()->GetChunk(),
              Scale(0.2f), 0.5f);
    stage.Recorder()->ClearLog();
    glow->Flush(display, stage.application.mainViewport);
    // Both copies of the frame still happen, so glare and blur do not depend on fragment programs;
    // only the quad over the whole view is left out.
    EXPECT_EQ(stage.Recorder()->CountOf("TextureCopyFromFrameBuffer"), 2u);
    EXPECT_EQ(stage.Recorder()->CountOf("DrawThroughVertexType"), 0u);
}
