// The water material's program path on the recording display, with program managers that hand out stand-in
// programs carrying the constants' names: render modes and program selection, the constants of a chunk, and the
// draws of a batch.
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/ViewContext.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterGeometry.h"
#include "Qov/Water/WaterMaterial.h"
#include "Qov/Water/WaterReflectionCamera.h"
#include "Qov/Water/WaterTextureAnimation.h"
#include "WaterProgramStandIns.h"
#include "WaterTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    constexpr uint32_t kAllCaps = (1u << 1) | (1u << 3) | (1u << 10) | (1u << 14) | (1u << 18) | (1u << 19);
    using namespace WaterTest;

    struct ProgramStage
    {
        ProgramStage()
        {
            PluginSystem::Acquire();
            static const bool registered = [] {
                PluginRegistration::RegisterWaterMaterialFresWave(PluginEntries::Trellan_exe_WaterMaterialFresWave);
                return true;
            }();
            (void)registered;
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
            core->options->Parse(("-NullRender -Width=800 -Height=600 -NullRenderCapabilities=" +
                                  std::to_string(kAllCaps)).c_str());
            kernel = std::make_unique<ProgramKernel>();
            ok = kernel->Init(core.get(), nullptr);
            display = kernel->Recorder();
            const uint32_t words[2 * 4] = {};
            bumps.BuildFromFrameData(kernel.get(), 2, 2, 2, words, 10.0f, 1.0f);
        }
        ~ProgramStage()
        {
            if (material)
                material->Release();
            bumps.Clear();
            kernel.reset();
        }
        WaterMaterialFresWave* Make(bool detail, int mode)
        {
            Material* made = nullptr;
            EXPECT_EQ(kernel->GetMaterialManager()->GetMaterial(made, "Programs.WaterMaterialFresWave"), kMaterialOk);
            material = dynamic_cast<WaterMaterialFresWave*>(made);
            WaterManagerConfig config;
            EXPECT_TRUE(material->Setup(0, config, detail ? &clock : nullptr, detail ? &bumps : nullptr, mode));
            return material;
        }

        std::unique_ptr<AppCore> core;
        std::unique_ptr<ProgramKernel> kernel;
        ProgramDisplay* display = nullptr;
        WaterFrameClock clock{2, 1};
        WaterTextureAnimation bumps;
        WaterMaterialFresWave* material = nullptr;
        bool ok = false;
    };

    const char* NameOf(ExtendedGfxLanguage* program) { return program ? program->GetName().Text() : "none"; }

    StandInProgram* Stand(VertexProgram* p) { return dynamic_cast<StandInProgram*>(p); }
    StandInCombiner* Stand(TextureCombiner* p) { return dynamic_cast<StandInCombiner*>(p); }

    void ExpectValue(const Values& values, int index, std::array<float, 4> expected, const char* what)
    {
        auto found = values.find(index);
        ASSERT_NE(found, values.end()) << what;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(found->second[size_t(i)], expected[size_t(i)], 1e-5f) << what << " " << i;
    }
}

TEST(WaterPrograms, RenderModesAndTheProgramsEachSelects)
{
    struct Case
    {
        bool detail;
        int mode;
        const char* wave;
        const char* noWave;
        const char* pixel;
    };
    const Case cases[] = {
        {true, 0, "vsWaterMatWaveAnim", "none", "psWaterMatWaveAnim"},
        // Without the detail animation the plain wave program's lit colour is drawn as it is.
        {false, 0, "vsWaterMatWave", "none", "none"},
        {true, 1, "vsWaterMatWaveAnimRefl", "vsWaterMatAnimRefl", "psWaterMatWaveAnimRefl"},
        {false, 1, "vsWaterMatWaveRefl", "vsWaterMatRefl", "psWaterMatWaveRefl"},
    };
    for (const Case& c : cases)
    {
        ProgramStage stage;
        ASSERT_TRUE(stage.ok);
        WaterMaterialFresWave* material = stage.Make(c.detail, c.mode);
        EXPECT_NE(material->GetBits() & WaterMaterialFresWave::kPrograms, 0);
        EXPECT_EQ(material->GetRenderMode(), c.mode);
        EXPECT_STREQ(NameOf(material->GetWaveProgram()), c.wave) << c.detail << c.mode;
        EXPECT_STREQ(NameOf(material->GetNoWaveProgram()), c.noWave) << c.detail << c.mode;
        EXPECT_STREQ(NameOf(material->GetPixelProgram()), c.pixel) << c.detail << c.mode;
        // The indices found by name; the no-wave program has no wave constants.
        EXPECT_EQ(material->GetConstantIndex(true, WaterMaterialFresWave::kLightDir), 4);
        EXPECT_EQ(material->GetConstantIndex(true, WaterMaterialFresWave::kRefract), 22);
        EXPECT_EQ(material->GetConstantIndex(false, WaterMaterialFresWave::kTime), -1);
        EXPECT_EQ(material->GetConstantIndex(false, WaterMaterialFresWave::kEyeToCube), c.mode ? 13 : -1);
    }

    ProgramStage stage;
    ASSERT_TRUE(stage.ok);
    WaterMaterialFresWave* material = stage.Make(true, 0);
    // The plain wave program is asked for the wave-grid layout.
    EXPECT_EQ(stage.display->CountOf("GetProgram"), 6u);
    EXPECT_EQ(stage.display->CallsOf("GetProgram")[0], "GetProgram vsWaterMatWave layout 95");
    // 2 without a reflection camera: refused, the mode kept; above 2: mode 2 and refused.
    EXPECT_FALSE(material->SetRenderMode(2));
    EXPECT_EQ(material->GetRenderMode(), 0);
    EXPECT_FALSE(material->SetRenderMode(3));
    EXPECT_EQ(material->GetRenderMode(), 2);
    EXPECT_TRUE(material->SetRenderMode(0));
    EXPECT_TRUE(material->SetRenderMode(1));
    WaterReflectionCamera mirror;
    material->SetReflectionCamera(&mirror);
    EXPECT_TRUE(material->SetRenderMode(2));
    material->SetReflectionCamera(nullptr);

    // A program that cannot be had leaves the material on the fixed path in mode 0.
    ProgramStage missing;
    missing.display->programs->missing = "vsWaterMatRefl";
    WaterMaterialFresWave* fixed = missing.Make(true, 1);
    EXPECT_EQ(fixed->GetBits() & WaterMaterialFresWave::kPrograms, 0);
    EXPECT_EQ(fixed->GetRenderMode(), 0);
    EXPECT_EQ(fixed->GetWaveProgram(), nullptr);
}

TEST(WaterPrograms, TheConstantsOfAChunk)
{
    ProgramStage stage;
    ASSERT_TRUE(stage.ok);
    WaterMaterialFresWave* material = stage.Make(false, 1);
    material->SetWavePhase(0.5f);
    material->SetGridSpacing(20.0f);
    material->SetNormalScale(4.0f);
    material->SetRefractionIndex(1.3333f);
    material->SetUnderWater(true);
    material->SetFogEnabled(true);
    material->SetFog(Vector4(0.5f, 0.6f, 0.7f, 1.0f), 50.0f, 40.0f); // end before start
    material->SetWaterColor(Vector4(0.1f, 0.2f, 0.3f, 1.0f));
    Display& display = *stage.display;
    display.GetContext()->ambient = Colour{0.1f, 0.1f, 0.1f, 1.0f};
    ParallelLight sun;
    sun.direction = Vector3(0, 0, -1);
    sun.diffuse = Colour{0.9f, 0.8f, 0.7f, 1.0f};
    sun.ambient = Colour{0.2f, 0.2f, 0.2f, 0.0f};
    LightList lights;
    lights.PushBack(&sun);
    // The view turns a quarter about x; the chunk's model-view turns a quarter about z and moves.
    Matrix4 view;
    view.At(1, 1) = 0;
    view.At(1, 2) = -1;
    view.At(2, 1) = 1;
    view.At(2, 2) = 0;
    Matrix4 modelView;
    modelView.At(0, 0) = 0;
    modelView.At(0, 1) = -1;
    modelView.At(1, 0) = 1;
    modelView.At(1, 1) = 0;
    modelView.m[12] = 3;
    modelView.m[13] = -4;
    modelView.m[14] = 5;
    Matrix4 cube, camera;
    cube.At(0, 0) = 2; // a scale, so that the product's rows are told apart
    camera.m[12] = 7;
    StandInProgram* program = Stand(material->GetWaveProgram());
    StandInCombiner* pixel = Stand(material->GetPixelProgram());
    ASSERT_TRUE(program && pixel);
    material->SetProgramConstants(program, pixel, display, view, &lights, modelView, cube, camera, true);
    const Values& v = program->values;
    // P x Q x M, row by row.
    Matrix4 toCube = cube;
    toCube.MultiplyInPlace(camera);
    toCube.MultiplyInPlace(modelView);
    for (int r = 0; r < 3; ++r)
    {
        ExpectValue(v, 10 + r, {toCube.At(r, 0), toCube.At(r, 1), toCube.At(r, 2), 0}, "localToCube");
        ExpectValue(v, 13 + r, {toCube.At(r, 0), toCube.At(r, 1), toCube.At(r, 2), 0}, "eyeToCube");
    }
    // R^T (-t) with R the quarter turn about z and t (3, -4, 5): (4, 3, -5).
    ExpectValue(v, 16, {4, 3, -5, 1}, "locCamPos");
    ExpectValue(v, 5, {std::sin(0.5f), std::cos(0.5f), std::sin(0.5f), std::cos(0.5f)}, "time");
    ExpectValue(v, 6, {20, 0, 0, 0}, "tanu");
    ExpectValue(v, 7, {0, 20, 0, 0}, "tanv");
    ExpectValue(v, 9, {0.25f, 0.25f, 1, 1}, "scale");
    const float r0 = (1 - 1.3333f) / (1 + 1.3333f) * ((1 - 1.3333f) / (1 + 1.3333f));
    ExpectValue(v, 17, {r0, 1 - r0, 0, 0}, "fresTerm");
    ExpectValue(v, 22, {1, 1, -1, 1}, "refract");
    ExpectValue(v, 21, {50, 0, 0, 1}, "fog");
    ExpectValue(v, 18, {0.9f, 0.8f, 0.7f, 1.0f}, "lightColor");
    ExpectValue(v, 19, {0.3f, 0.3f, 0.3f, 0.0f}, "ambColor");
    // The light travelling down (0, 0, -1): the view turns it to (0, 1, 0), the chunk's turn back to (1, 0, 0).
    ExpectValue(v, 4, {1, 0, 0, 0}, "lightDir");
    // Mode 1 without the detail animation: the water colour and the fog colour go to the pixel program.
    ExpectValue(pixel->values, 0, {0.1f, 0.2f, 0.3f, 1.0f}, "pixel waterColor");
    ExpectValue(pixel->values, 3, {0.5f, 0.6f, 0.7f, 1.0f}, "pixel fogColor");
    EXPECT_EQ(v.count(20), 0u);
    EXPECT_EQ(v.count(8), 0u);

    // With the fog's end beyond its start, and switched off.
    material->SetFog(Vector4(0, 0, 0, 1), 10.0f, 30.0f);
    material->SetProgramConstants(program, pixel, display, view, &lights, modelView, cube, camera, true);
    ExpectValue(program->values, 21, {10, 0.05f, 0, 1}, "fog range");
    material->SetFogEnabled(false);
    material->SetProgramConstants(program, pixel, display, view, &lights, modelView, cube, camera, true);
    ExpectValue(program->values, 21, {0, 0, 0, 1}, "fog off");
}

TEST(WaterPrograms, DetailRegistersAndMode0Constants)
{
    ProgramStage stage;
    ASSERT_TRUE(stage.ok);
    WaterMaterialFresWave* material = stage.Make(true, 0);
    material->SetScrollOffset(0.25f, 0.75f);
    StandInProgram* program = Stand(material->GetWaveProgram());
    StandInCombiner* pixel = Stand(material->GetPixelProgram());
    ASSERT_TRUE(program && pixel);
    Matrix4 unit;
    // No light: the material's own light and ambient (alpha 0).
    material->SetProgramConstants(program, pixel, *stage.display, unit, nullptr, unit, unit, unit, true);
    ExpectValue(program->values, 8, {0.25f, 0.75f, 0, 0}, "scroll");
    const Vector4& water = material->GetWaterColor();
    ExpectValue(pixel->values, 0, {water.x, water.y, water.z, water.w}, "pixel water");
    const Vector4& ambient = material->GetAmbient();
    ExpectValue(pixel->values, 1, {ambient.x, ambient.y, ambient.z, 0}, "pixel ambient");
    const Vector3& d = material->GetLightDir();
    ExpectValue(program->values, 4, {d.x, d.y, d.z, 0}, "lightDir");
    // Mode 0: no reflection constants.
    EXPECT_EQ(program->values.count(9), 0u);
    EXPECT_EQ(program->values.count(10), 0u);
}

TEST(WaterPrograms, ABatchDrawsWaveChunksOnTheWaveProgramAndPutsTheStagesBack)
{
    ProgramStage stage;
    ASSERT_TRUE(stage.ok);
    WaterMaterialFresWave* material = stage.Make(false, 1);
    RecordingDisplay& display = *stage.display;
    auto* cubeSurface = display.CreateTexture();
    TextureDescription cubeShape;
    cubeShape.size = {8, 8};
    cubeShape.format = 1;
    cubeShape.dimension = 1;
    cubeShape.depth = 6;
    ASSERT_TRUE(cubeSurface->Create(cubeShape));
    Texture* cubeTexture = new Texture(PooledString("cube"), stage.kernel->GetTextureManager(), cubeSurface, 0);
    material->SetTexture(WaterMaterialFresWave::kCubeTexture, cubeTexture, 0);
    cubeTexture->Release();
    // One wave grid (the material's wave records) and one plain grid.
    auto* wave = new WaterGeometryVS();
    auto* plain = new WaterGeometry();
    const float spacing[3] = {1, 1, 1}, scale[2] = {1, 1}, phase[2] = {0, 0};
    ASSERT_TRUE(wave->CreateWaveGrid(stage.kernel.get(), material, {3, 3}, spacing, scale, phase, 0.1f, 0.5f));
    ASSERT_TRUE(plain->Create(stage.kernel.get(), material, {3, 3}, spacing, scale, false));
    EXPECT_EQ(wave->GetChunk()->GetLayout(), 95);
    EXPECT_EQ(plain->GetChunk()->GetLayout(), 32);
    GeometryChunk* chunks[2] = {wave->GetChunk(), plain->GetChunk()};
    const LightList* lights[2] = {nullptr, nullptr};
    const Matrix4 matrices[2];
    Matrix4 eye;
    eye.m[13] = 2;
    WaterTest::FixedView view(eye);
    display.ClearLog();
    material->DrawChunks(display, &view, chunks, lights, matrices, 2);
    std::vector<std::string> programs;
    for (const std::string& call : display.calls)
        if (call.rfind("Program", 0) == 0 || call.rfind("Combiner", 0) == 0)
            programs.push_back(call);
    // With the cube's reflection on, both chunks draw on programs: the plain one on the no-wave program.
    EXPECT_EQ(programs, (std::vector<std::string>{"CombinerBegin psWaterMatWaveRefl", "ProgramEnable vsWaterMatWaveRefl",
                                                  "ProgramEnd vsWaterMatWaveRefl", "CombinerEnd psWaterMatWaveRefl",
                                                  "CombinerBegin psWaterMatWaveRefl", "ProgramEnable vsWaterMatRefl",
                                                  "ProgramEnd vsWaterMatRefl", "CombinerEnd psWaterMatWaveRefl"}));
    size_t stage3 = 0;
    for (const std::string& call : display.CallsOf("TextureBind"))
        stage3 += call.find(" stage 3 = 1") != std::string::npos;
    EXPECT_EQ(stage3, 1u);
    EXPECT_EQ(display.CountOf("UnbindTexture 3"), 1u);
    EXPECT_EQ(display.CountOf("UnbindTexture 2"), 1u);
    EXPECT_EQ(display.CountOf("UnbindTexture 1"), 1u);
    // Mode 1 takes the cube turned from the z-up world and the transpose of the view's rotation (Q = identity
    // here): the eye vector rows are P itself.
    StandInProgram* noWave = Stand(material->GetNoWaveProgram());
    ExpectValue(noWave->values, 10, {1, 0, 0, 0}, "localToCube row 0");
    ExpectValue(noWave->values, 11, {0, 0, -1, 0}, "localToCube row 1");
    ExpectValue(noWave->values, 12, {0, 1, 0, 0}, "localToCube row 2");

    // Mode 2 looks up the mirrored camera's texture on stage 3 through its matrix Q (here a quarter turn about z)
    // after the fixed turn P into the cube face that holds the reflection: the rows of P x Q, worked out by hand.
    struct QuarterTurnMirror : WaterReflectionCamera
    {
        QuarterTurnMirror()
        {
            turn.At(0, 0) = 0;
            turn.At(0, 1) = -1;
            turn.At(1, 0) = 1;
            turn.At(1, 1) = 0;
        }
        const Matrix4& GetTextureMatrix() const override { return turn; }
        Matrix4 turn;
    };
    QuarterTurnMirror mirror;
    display.ClearLog();
    auto* mirrorSurface = display.CreateTexture();
    ASSERT_TRUE(mirrorSurface->Create(cubeShape));
    ASSERT_EQ(display.CountOf("TextureCreate"), 1u);
    const std::string created = display.CallsOf("TextureCreate")[0];
    const std::string mirrorNumber = created.substr(14, created.find(' ', 14) - 14);
    Texture* mirrorTexture = new Texture(PooledString("mirror"), stage.kernel->GetTextureManager(), mirrorSurface, 0);
    mirror.SetTexture(mirrorTexture, true);
    material->SetReflectionCamera(&mirror);
    ASSERT_TRUE(material->SetRenderMode(2));
    display.ClearLog();
    material->DrawChunks(display, &view, chunks, lights, matrices, 2);
    const std::string mirrorBind = "TextureBind " + mirrorNumber + " stage 3 = 1";
    EXPECT_EQ(display.CountOf(mirrorBind.c_str()), 1u) << mirrorBind;
    ExpectValue(noWave->values, 10, {0, 0, -1, 0}, "mirrored localToCube row 0");
    ExpectValue(noWave->values, 11, {-1, 0, 0, 0}, "mirrored localToCube row 1");
    ExpectValue(noWave->values, 12, {0, 1, 0, 0}, "mirrored localToCube row 2");
    ExpectValue(noWave->values, 15, {0, 1, 0, 0}, "mirrored eyeToCube row 2");
    material->SetReflectionCamera(nullptr);
    mirror.SetTexture(nullptr, true);
    mirrorTexture->Release();

    // Mode 0 without the cube: the plain chunk is left to the fixed path.
    material->SetRenderMode(0);
    display.ClearLog();
    material->DrawChunks(display, &view, chunks, lights, matrices, 2);
    EXPECT_EQ(display.CountOf("ProgramEnable"), 1u);
    EXPECT_EQ(display.CountOf("CombinerBegin"), 0u);
    EXPECT_EQ(display.CountOf("DrawIndexed"), 2u);
    // The plain wave program draws through the fixed stages: the cube must not be left on stage 3 to tint it.
    for (const std::string& call : display.CallsOf("TextureBind"))
        EXPECT_EQ(call.find(" stage 3 "), std::string::npos) << call;
    wave->Release();
    plain->Release();
}
