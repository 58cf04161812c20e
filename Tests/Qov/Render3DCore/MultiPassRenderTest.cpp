// Multi-pass light rendering on the recording display: light sorting and culling, ambient splitting, pass order
// and each pass's constants, textures, blending and scissor, batches, and the bounds on what level files hold.
#include "Qov/Render3DCore/MultiPassBumpChunk.h"
#include "Qov/Render3DCore/MultiPassRender.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Four texture units and a logged texture-stage reset.
    class MultiPassRecorder : public RecordingDisplay
    {
    public:
        // Returns the field rather than a constant, so a test can shrink the display after
        // construction, as the spot and cube test does with units = 2.
        int GetTextureUnitCount() const override { return units; }
        void ResetTexEnv(int unit) override { calls.push_back("ResetTexEnv " + std::to_string(unit)); }
        int units = 4;
    };

    // The tests compare these strings exactly. %g keeps at most six significant digits and drops
    // trailing zeros, so 0.2f prints as 0.2 and 1.0f as 1, but a negative zero keeps its sign and
    // prints as -0.
    std::string MultiPassValues(const float v[4])
    {
        // Four %g numbers of up to 12 characters, three spaces and the terminator need 52 bytes,
        // so nothing is cut off.
        char text[96];
        std::snprintf(text, sizeof text, "%g %g %g %g", v[0], v[1], v[2], v[3]);
        return text;
    }

    // Writes into the display's own call list, so program calls and draws form one sequence and
    // their order can be checked. The display pointer is borrowed and must stay valid while the
    // program can still be called.
    class LoggedProgram : public VertexProgram
    {
    public:
        LoggedProgram(RecordingDisplay* d, const char* n) : VertexProgram(d, nullptr), log(d), tag(n) {}
        bool SetLocalParameter(int index, const float v[4]) override
        {
            // The space before vc matters: the order test picks out constants by searching for "
            // vc". Changing this format breaks the expected strings throughout the tests.
            log->calls.push_back(tag + " vc" + std::to_string(index) + " = " + MultiPassValues(v));
            return true;
        }
        bool Enable(bool) override
        {
            log->calls.push_back(tag + " enable");
            return true;
        }
        bool Begin() override
        {
            log->calls.push_back(tag + " begin");
            return true;
        }
        bool End() override
        {
            log->calls.push_back(tag + " end");
            return true;
        }
        RecordingDisplay* log;
        std::string tag;
    };

    // The combiner counterpart, sharing the same log. Its tags end in -tc, so its begin and end
    // lines can be told apart from those of the vertex program for the same kind of light.
    class LoggedCombiner : public TextureCombiner
    {
    public:
        LoggedCombiner(RecordingDisplay* d, const char* n) : TextureCombiner(d), log(d), tag(n) {}
        bool SetRegister(int index, const float v[4]) override
        {
            log->calls.push_back(tag + " c" + std::to_string(index) + " = " + MultiPassValues(v));
            return true;
        }
        bool Begin() override
        {
            log->calls.push_back(tag + " begin");
            return true;
        }
        bool End() override
        {
            log->calls.push_back(tag + " end");
            return true;
        }
        RecordingDisplay* log;
        std::string tag;
    };

    // Camera at the origin looking down -z; the near plane at z = -1, the others far away. Sphere rectangles
    // are (x, y, range, range) of the light's position, measured from the top of a 600-pixel window.
    class StubView : public ViewContext
    {
    public:
        StubView()
        {
            // A point's distance is normal · point - distance, here -z - 1: z = -5 gives 4, in
            // front, and z = 3 gives -4, behind.
            planes[0] = {{0, 0, -1}, 1.0f};
            // With a zero normal the distance is 0 + 1000 wherever the point lies, so these five
            // planes cull nothing and a light's fate depends on plane 0 alone.
            for (int i = 1; i < 6; ++i)
                planes[i] = {{0, 0, 0}, -1000.0f};
        }
        Matrix4 GetViewMatrix() const override { return Matrix4(); }
        Vector3 GetCameraPosition() const override { return {0, 0, 0}; }
        const ViewPlane* GetFrustumPlanes() const override { return planes; }
        ViewRect GetPixelRect() const override { return {0, 0, 800, 600}; }
        int32_t GetWindowHeight() const override { return 600; }
        ViewRect GetSphereScreenRect(const Vector3& c, float r, const Matrix4&) const override
        {
            // Taking the rectangle straight from the light's position and range lets a test choose
            // the scissor numbers directly; fractions are truncated.
            return {int32_t(c.x), int32_t(c.y), int32_t(r), int32_t(r)};
        }
        ViewPlane planes[6];
    };

    class PassMaterial : public Material
    {
    public:
        PassMaterial() : Material(nullptr) {}
    };

    // Holds one complete drawing setup: display, uploaded chunk, material, textures and a pass for
    // each of six light kinds. The tests build a new one per case, so neither cached display state
    // nor the log carries over.
    struct MultiPassStage
    {
        MultiPassStage()
        {
            display = new MultiPassRecorder();
            display->Open(nullptr);
            chunk = new MultiPassBumpChunkT(3, 1, 0, 0, 4);
            // The upload is what lets the chunk be drawn in a batch; the refused-batch test leaves
            // this step out on purpose.
            chunk->Upload(*display);
            material = new PassMaterial();
            material->GetDisplayMaterial().ambient = {1, 1, 1, 1};
            // Red differs from the other channels so that the material's part in a product shows:
            // a white light gives 0.5 1 1, not 1 1 1.
            material->GetDisplayMaterial().diffuse = {0.5f, 1, 1, 1};
            material->GetDisplayMaterial().emissive = {0, 0, 0, 1};
            for (int i = 0; i < 4; ++i)
                textures.push_back(new Texture(PooledString(("mp" + std::to_string(i)).c_str()), nullptr,
                                               display->CreateTexture(), 0));
            passes = new MPLightRender();
            const char* kinds[6] = {"amb", "par", "pt", "spot", "cube", "cube2"};
            // k is both the slot in the pass list and the choice of kind. Slots 4 and 5 get the
            // same cube flag, but the basis and the cube texture are bound for slot 4 alone.
            for (int k = 0; k < 6; ++k)
            {
                // The stage keeps its own pointers to programs and combiners and releases them in
                // its destructor, after the pass list.
                programs[k] = new LoggedProgram(display, kinds[k]);
                combiners[k] = new LoggedCombiner(display, (std::string(kinds[k]) + "-tc").c_str());
                auto* pass = new MultiPassLightRender(k == 0, k == 1, k == 2, k == 3, k >= 4);
                pass->AddSubPass(programs[k], combiners[k]);
                // The second number is the texture unit, as the ResetTexEnv lines of the order
                // test show.
                pass->AddTextureUnit(0, 0);
                if (k == 0)
                    pass->AddVertexBinding(kBindLightAmbientAlpha, 4, 0);
                else
                {
                    // The ambient pass goes without this second unit and the two scaled colours;
                    // the five other kinds share them.
                    pass->AddTextureUnit(1, 1);
                    pass->AddPixelBinding(kBindScaledDiffuse, 0, 0);
                    pass->AddPixelBinding(kBindScaledAmbientAlpha, 1, 0);
                }
                if (k == 1)
                    pass->AddVertexBinding(kBindLightDirection, 7, 0);
                if (k >= 2)
                {
                    // The order in which bindings are added is the order in which constants appear
                    // in the log: registers 5 and 6 first, then the basis from 9 on. The spot and
                    // cube test indexes the log on that basis.
                    pass->AddVertexBinding(kBindLightPosition, 5, 0);
                    pass->AddVertexBinding(kBindInverseRange, 6, 0);
                    // Marks the pass for cutting to the light's rectangle. Ambient and parallel
                    // passes don't get it, as those lights have no bounded reach.
                    pass->AddScissorLight(0);
                }
                if (k == 3)
                    pass->AddVertexBinding(kBindSpotBasis, 9, 0);
                if (k == 4)
                {
                    pass->AddVertexBinding(kBindCubeBasis, 9, 0);
                    pass->AddPixelBinding(kBindCubeTexture, 2, 0);
                }
                // Uses unit 3 and leaves unit 2 unused, so the tests also cover a gap between
                // units and, with two units, one beyond the display.
                if (k == 2)
                    pass->AddTextureUnit(2, 3);
                passes->Add(k, pass);
            }
            // Gives the display a known scissor to save and restore; the scissor test expects
            // exactly this rectangle back. Clearing the log afterwards keeps setup calls out of
            // the results.
            display->SetScissorCached({0, 0, 800, 600});
            display->ClearLog();
        }
        // The display goes last: programs and combiners hold raw pointers to it, and the textures
        // and the chunk were created or uploaded through it.
        ~MultiPassStage()
        {
            passes->Release();
            for (int k = 0; k < 6; ++k)
                programs[k]->Release(), combiners[k]->Release();
            for (Texture* t : textures)
                t->Release();
            material->Release();
            chunk->Release();
            display->Release();
        }
        // A copy would hold the same raw pointers and release them a second time.
        MultiPassStage(const MultiPassStage&) = delete;
        MultiPassStage& operator=(const MultiPassStage&) = delete;

        // Draws the chunk with the lights; the display's log of the draw.
        std::vector<std::string> Draw(std::vector<DisplayLight*> lights, bool translucent = false, bool softAdd = false,
                                      float alpha = 1.0f)
        {
            // The list takes the lights in the caller's order and points at the caller's objects,
            // which must outlive the call. Sorting is left to the code under test.
            LightList list;
            for (DisplayLight* l : lights)
                list.PushBack(l);
            display->ClearLog();
            // The render state takes the address of the stage's view and texture list, so both
            // must outlive it.
            MultiPassRenderState state(*material, *display, &view, *chunk, &list, alpha, translucent, Matrix4(),
                                       &textures, softAdd);
            state.RenderPasses(*passes);
            state.EndPasses();
            // The log is copied before the state is destroyed, so whatever its destructor might
            // log is not in the result.
            return display->calls;
        }
        // Only the lines whose text contains the part.
        static std::vector<std::string> Lines(const std::vector<std::string>& log, const std::string& part)
        {
            // Plain substring search that keeps log order. A short part such as "vc" matches the
            // constants of each kind of program, while "pt vc5" narrows it to one register of one
            // kind.
            std::vector<std::string> out;
            for (const std::string& l : log)
                if (l.find(part) != std::string::npos)
                    out.push_back(l);
            return out;
        }

        MultiPassRecorder* display;
        MultiPassBumpChunkT* chunk;
        PassMaterial* material;
        std::vector<Texture*> textures;
        MPLightRender* passes;
        LoggedProgram* programs[6];
        LoggedCombiner* combiners[6];
        StubView view;
    };

    // Sets what the kinds have in common; a spot's cutoff and a cube's basis and texture are left
    // to the caller. The ambient of 0.25 differs from the diffuse, so a mix-up of the two shows in
    // the constants.
    DisplayLight MakeLight(int kind, Vector3 position, float range, Colour diffuse = {1, 1, 1, 1})
    {
        DisplayLight l(kind);
        l.position = position;
        l.range = range;
        l.diffuse = diffuse;
        l.ambient = {0.25f, 0.25f, 0.25f, 1};
        l.direction = {0, 0, -1};
        return l;
    }
}

TEST(MultiPassRender, NoLightsDrawOneBlackAmbientPass)
{
    MultiPassStage s;
    s.display->GetContext()->ambient = {0, 0, 0, 1};
    const auto log = s.Draw({});
    // Comparing the whole list also proves that no pass for another kind of light set a constant.
    EXPECT_EQ(std::vector<std::string>{"amb vc4 = 0 0 0 1"}, MultiPassStage::Lines(log, "vc"));
    EXPECT_EQ(1u, MultiPassStage::Lines(log, "DrawIndexed").size());
}

TEST(MultiPassRender, AmbientSplitsIntoWholeUnitsAndStopsAtTheFloor)
{
    // Pairs a scene ambient with the values expected in register 4, one string per pass. Red 2.5
    // becomes 1, 1 and 0.5, while green 0.2 is used up in the first pass and stays 0 after that.
    struct Case
    {
        Colour scene;
        std::vector<std::string> want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {{2.5f, 0.2f, 0, 1}, {"1 0.2 0 1", "1 0 0 1", "0.5 0 0 1"}},
        {{1, 1, 1, 1}, {"1 1 1 1"}},
        {{0.0035f, 0.0035f, 0.002f, 1}, {"0 0 0 1"}}, // nothing above the floor: only the black pass
        {{0.004f, 0, 0, 1}, {"0.004 0 0 1"}},
    };
    for (const Case& c : cases)
    {
        // A new stage per case, because the scene ambient and the display's cached state would
        // otherwise carry over.
        MultiPassStage s;
        s.display->GetContext()->ambient = c.scene;
        std::vector<std::string> got;
        for (const std::string& l : MultiPassStage::Lines(s.Draw({}), "amb vc4"))
            got.push_back(l.substr(std::string("amb vc4 = ").size()));
        // The last two rows bracket the floor: 0.0035 counts as nothing and 0.004 still gets a
        // pass.
        EXPECT_EQ(c.want, got) << c.scene.r;
    }
    // Level files may hold any colour: infinite, huge and NaN components end, bounded to 255 passes.
    for (Colour bad : {Colour{inf, 0, 0, 1}, Colour{1e30f, nan, 0, 1}, Colour{nan, nan, nan, 1}})
    {
        MultiPassStage s;
        s.display->GetContext()->ambient = bad;
        const size_t passes = MultiPassStage::Lines(s.Draw({}), "amb vc4").size();
        // Red decides the expectation: the colour with 1e30 in red still reaches 255 despite its
        // NaN green, while the one with NaN in all three channels is left with the single black
        // pass.
        EXPECT_EQ(std::isnan(bad.r) ? 1u : 255u, passes);
    }
}

TEST(MultiPassRender, PassOrderConstantsTexturesAndBlend)
{
    MultiPassStage s;
    s.display->GetContext()->ambient = {0, 0, 0, 1};
    // The diffuse alpha of 0.5 is the factor k for this light. With diffuse (1, 0.5, 1) and the
    // material's (0.5, 1, 1), c0 is 0.25 0.25 0.5; c1 is 0.5 x 0.25 = 0.125. The range of 4 gives
    // vc6 its 1/8 and 1/4.
    DisplayLight point = MakeLight(DisplayLight::kPoint, {10, 20, -5}, 4.0f, {1, 0.5f, 1, 0.5f});
    DisplayLight parallel = MakeLight(DisplayLight::kParallel, {0, 0, 0}, 1.0f);
    DisplayLight ambient(DisplayLight::kAmbient);
    ambient.ambient = {0.5f, 0.5f, 0.5f, 1};
    // The lights are passed in the reverse of the expected drawing order, so the test fails if
    // sorting is dropped.
    const auto log = s.Draw({&point, &parallel, &ambient}, false, false, 0.75f);

    // Ambient, then parallel, then point; constants per binding code.
    const std::vector<std::string> constants = {
        "amb vc4 = 0.5 0.5 0.5 0.75",
        "par vc7 = 0 0 -1 1",
        "par-tc c0 = 0.25 0.5 0.5 0",      // k x LD x MD, k = 0.5 x 1... LD (1,1,1,1) x MD (0.5,1,1,1)
        "par-tc c1 = 0.25 0.25 0.25 0.75", // k x LA x MA with the state's alpha
        "pt vc5 = 10 20 -5 1",
        "pt vc6 = 0.125 0.5 0.25 0",
        "pt-tc c0 = 0.25 0.25 0.5 0",
        "pt-tc c1 = 0.125 0.125 0.125 0.75",
    };
    // Vertex and pixel constants are gathered into one list, so their order within a pass is
    // checked as well as the order of the passes.
    std::vector<std::string> ordered;
    for (const std::string& l : log)
        if (l.find(" vc") != std::string::npos || l.find("-tc c") != std::string::npos)
            ordered.push_back(l);
    // The parallel light's k is 1 (its diffuse alpha 1), so its products are the plain ones.
    std::vector<std::string> want = constants;
    want[2] = "par-tc c0 = 0.5 1 1 0";
    want[3] = "par-tc c1 = 0.25 0.25 0.25 0.75";
    EXPECT_EQ(want, ordered);

    // Blend: the first pass opaque without blending, later ones add (one, one).
    const auto blend = MultiPassStage::Lines(log, "Blend");
    // Stops the test here if nothing was logged, since the next lines index into the list.
    ASSERT_FALSE(blend.empty());
    EXPECT_EQ("EnableBlend 1", blend[0]);
    EXPECT_EQ("SetBlendFunc 1 1", blend[1]);
    // Units: base and bump once each, the normalisation map on unit 3 for the point pass; reset after.
    EXPECT_EQ(3u, MultiPassStage::Lines(log, "TextureBind").size());
    EXPECT_EQ((std::vector<std::string>{"ResetTexEnv 0", "ResetTexEnv 1", "ResetTexEnv 3"}),
              MultiPassStage::Lines(log, "ResetTexEnv"));
    // Three lights: one batch, programs switched between passes, combiners begun and ended around each draw.
    EXPECT_EQ(1u, MultiPassStage::Lines(log, "PrepareDraw").size());
    // Three draws come from one preparation, so the chunk is set up once however many passes use
    // it.
    EXPECT_EQ(3u, MultiPassStage::Lines(log, "DrawPrepared").size());
    EXPECT_EQ(1u, MultiPassStage::Lines(log, "EndPreparedDraws").size());
    std::vector<std::string> brackets;
    for (const std::string& l : log)
        if (l.size() > 4 && (l.ends_with("-tc begin") || l.ends_with("-tc end")))
            brackets.push_back(l);
    EXPECT_EQ((std::vector<std::string>{"amb-tc begin", "amb-tc end", "par-tc begin", "par-tc end", "pt-tc begin",
                                        "pt-tc end"}),
              brackets);
}

TEST(MultiPassRender, ScissorOnLaterPassesAndCulling)
{
    MultiPassStage s;
    s.display->GetContext()->ambient = {1, 1, 1, 1};
    // Behind the near plane by more than its range: culled. Straddling: kept.
    DisplayLight behind = MakeLight(DisplayLight::kPoint, {0, 0, 3}, 3.5f);
    // z = 1 lies 2 behind the near plane, less than the range of 50, while the light at z = 3 lies
    // 4 behind with a range of 3.5.
    DisplayLight straddle = MakeLight(DisplayLight::kPoint, {100, 200, 1}, 50.0f);
    const auto log = s.Draw({&behind, &straddle});
    EXPECT_EQ(1u, MultiPassStage::Lines(log, "pt vc5").size());
    EXPECT_EQ("pt vc5 = 100 200 1 1", MultiPassStage::Lines(log, "pt vc5")[0]);
    // The ambient pass is first and unscissored; the point pass is cut to its rectangle, flipped to the bottom
    // origin (600 - 200 - 50), then the saved scissor comes back.
    EXPECT_EQ((std::vector<std::string>{"SetScissor 100 350 50 50", "SetScissor 0 0 800 600"}),
              MultiPassStage::Lines(log, "SetScissor"));

    // Alone, the point light's pass is the first: no scissor, no blending.
    MultiPassStage t;
    // Black scene ambient adds no pass once a light is there to draw, unlike the empty light list,
    // which still needs one black pass.
    t.display->GetContext()->ambient = {0, 0, 0, 1};
    const auto alone = t.Draw({&straddle});
    EXPECT_TRUE(MultiPassStage::Lines(alone, "SetScissor").empty());
    // Blending is turned on for later passes only after the first draw.
    for (const std::string& l : alone)
    {
        // The search stops at the first draw, since a blend change after it is allowed. A lone
        // pass is logged as DrawIndexed; batched passes appear as DrawPrepared.
        if (l.starts_with("DrawIndexed"))
            break;
        EXPECT_NE("EnableBlend 1", l);
    }
    EXPECT_EQ(1u, MultiPassStage::Lines(alone, "pt vc5").size());
}

TEST(MultiPassRender, TranslucentSmoothBlendAndLeaveBlendState)
{
    struct Case
    {
        bool translucent, softAdd, leave;
        std::vector<std::string> want;
    };
    // An opaque object blends from its second pass on, so one function is logged. A translucent
    // one blends from the first, so there are two: the base function, then the same source factor
    // with destination 1 to add light. The soft variant shows on the opaque object alone.
    const std::vector<Case> cases = {
        {false, true, true, {"EnableBlend 1", "SetBlendFunc 1 3"}},
        {true, true, true, {"EnableBlend 1", "SetBlendFunc 4 5", "SetBlendFunc 4 1"}},
        {true, true, false, {"EnableBlend 1", "SetBlendFunc 2 6", "SetBlendFunc 2 1"}},
    };
    for (const Case& c : cases)
    {
        MultiPassStage s;
        s.display->GetContext()->ambient = {1, 1, 1, 1};
        // With the flag, the material's factors 2 and 6 are ignored in favour of 4 and 5; without
        // it they are used.
        s.material->SetFlags(c.leave ? Material::kLeaveBlendState : 0);
        s.material->SetBlendFactors(2, 6);
        // Together with the white scene ambient this makes two passes, so both the first and the
        // later blend function are exercised.
        DisplayLight parallel = MakeLight(DisplayLight::kParallel, {0, 0, 0}, 1.0f);
        EXPECT_EQ(c.want, MultiPassStage::Lines(s.Draw({&parallel}, c.translucent, c.softAdd), "Blend"))
            << c.translucent << c.softAdd << c.leave;
    }
}

TEST(MultiPassRender, SpotBasisCubeLightsAndUnitsBeyondTheDisplay)
{
    MultiPassStage s;
    // Must be set before the draw, which is when the passes ask for the unit count.
    s.display->units = 2; // the point pass's unit 3 and the cube texture's unit 2 do not exist
    s.display->GetContext()->ambient = {0, 0, 0, 1};
    DisplayLight spot = MakeLight(DisplayLight::kSpot, {0, 0, -10}, 5.0f);
    spot.spotCutoff = 45.0f;
    DisplayLight cube = MakeLight(DisplayLight::kCubeMap, {0, 0, -10}, 5.0f);
    // Rows of different length show that the cube basis is passed on as it is, without
    // normalising: the 2 and the 3 reappear in registers 10 and 11.
    cube.basis[0] = {1, 0, 0}, cube.basis[1] = {0, 2, 0}, cube.basis[2] = {0, 0, 3};
    cube.cubeTexture = s.textures[3];
    DisplayLight point = MakeLight(DisplayLight::kPoint, {0, 0, -10}, 5.0f);
    const auto log = s.Draw({&spot, &cube, &point});
    // Spot basis: X = -D normalised, rows 2 and 3 scaled by tan(45) = 1 and unit length.
    const auto basis = MultiPassStage::Lines(log, "spot vc");
    // Registers 5, 6, 9, 10 and 11. The basis follows position and range, so its first row is at
    // index 2; negating the direction (0, 0, -1) gives the two negative zeros.
    ASSERT_EQ(5u, basis.size());
    EXPECT_EQ("spot vc9 = -0 -0 1 1", basis[2]);
    const auto cubeLines = MultiPassStage::Lines(log, "cube vc");
    ASSERT_EQ(5u, cubeLines.size());
    EXPECT_EQ((std::vector<std::string>{"cube vc9 = 1 0 0 1", "cube vc10 = 0 2 0 1", "cube vc11 = 0 0 3 1"}),
              std::vector<std::string>(cubeLines.begin() + 2, cubeLines.end()));
    // Only units 0 and 1 are ever bound; nothing past the display's units is written.
    for (const std::string& l : MultiPassStage::Lines(log, "TextureBind"))
        EXPECT_TRUE(l.find("stage 0") != std::string::npos || l.find("stage 1") != std::string::npos) << l;
}

TEST(MultiPassRender, RefusedBatchDrawsNothing)
{
    MultiPassStage s;
    auto* bare = new MultiPassBumpChunkT(3, 1, 0, 0, 4); // never uploaded: the batch is refused
    // Two lights are used because a lone pass is drawn without a batch and would not meet the
    // refusal.
    DisplayLight a = MakeLight(DisplayLight::kParallel, {0, 0, 0}, 1.0f);
    DisplayLight b = MakeLight(DisplayLight::kParallel, {0, 0, 0}, 1.0f);
    LightList list;
    list.PushBack(&a);
    list.PushBack(&b);
    s.display->ClearLog();
    {
        MultiPassRenderState state(*s.material, *s.display, &s.view, *bare, &list, 1.0f, false, Matrix4(), &s.textures,
                                   false);
        EXPECT_FALSE(state.IsReady());
        state.RenderPasses(*s.passes);
        state.EndPasses();
    }
    EXPECT_TRUE(MultiPassStage::Lines(s.display->calls, "vc").empty());
    EXPECT_TRUE(MultiPassStage::Lines(s.display->calls, "DrawIndexed").empty());
    // A batch that never began must not be ended either.
    EXPECT_TRUE(MultiPassStage::Lines(s.display->calls, "EndPrepared").empty());
    bare->Release();
}

TEST(MultiPassRender, FlagStartsOnAndHasASetter)
{
    // The flag is global, so this holds provided no earlier test in the process left it off.
    EXPECT_TRUE(GetMultiPassFlag());
    SetMultiPassFlag(false);
    EXPECT_FALSE(GetMultiPassFlag());
    // Restores the starting value for later tests. The checks above are EXPECTs, which do not
    // return on failure, so this line is still reached.
    SetMultiPassFlag(true);
}
