// The game's water material on the recording display with stand-in programs: the Fresnel texture and its
// rebuilds, the reflection mode among the engine's, every register of a tile, the fog outside the reflection
// mode, the plugin's support answer and the program texts.
#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Render/TrxWaterMaterial.h"
#include "Game/World/MainViewport.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterGeometry.h"
#include "Qov/Water/WaterReflectionCamera.h"

// The engine water's stand-in programs, which the game's material is handed too.
#include "../../Qov/Water/WaterProgramStandIns.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <iterator>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Qov;
using namespace WaterTest;
using Trellan::TrxWaterMaterial;

// One bit per display capability. The tests below clear single bits from this full set: 10 takes
// away the programs, and without 11 or 14 the plugin no longer offers the material.
constexpr uint32_t kProgramCaps = (1u << 1) | (1u << 3) | (1u << 10) | (1u << 11) | (1u << 14) | (1u << 18) |
                                  (1u << 19);

// The answers are plain fields that a test changes between calls. The material asks again when it
// draws, updates or computes its registers, so a change shows at the next such call.
struct WaterApplication : Trellan::ApplicationServices {
    bool under = false;
    bool guidePlane = false;
    bool reflection = false;
    bool hasCamera = false;
    Vector3 camera;
    Trellan::MainViewport* viewport = nullptr;

    bool IsCameraUnderWater() const override { return under; }
    bool IsGuidePlaneShown() const override { return guidePlane; }
    bool IsWaterReflectionOn() const override { return reflection; }
    bool GetMainCamera(Vector3& position, Matrix3&) override
    {
        // The position is written even when the answer is false, and the matrix is left as the
        // caller had it.
        position = camera;
        return hasCamera;
    }
    Trellan::MainViewport* GetMainViewport() const override { return viewport; }
};

// A reflection camera whose texture and matrices the test sets.
class StandInReflection : public WaterReflectionCamera {
public:
    void Fill(Texture* texture, bool valid)
    {
        // The validity and the texture are set separately, so a test can have a texture that no
        // reflection has been drawn into. The other flags are cleared along with it.
        m_flags = valid ? kHasReflection : 0;
        SetTexture(texture, false);
    }
    void Place(const Vector3& eye, const Vector3& direction, float distance)
    {
        m_mirroredPosition = eye;
        m_mirroredDirection = direction;
        m_distance = distance;
    }
    // The main camera's view as the pass would have it, the reflection's own view the identity.
    void Follow(const Matrix4& mainView)
    {
        // With the reflection's own matrices at identity only the inverse of the main view is
        // left. Multiplied by a tile's model-view matrix it cancels the view and leaves the tile's
        // world matrix.
        m_textureMatrix = mainView;
        m_textureMatrix.Invert();
    }
};

struct MaterialStage {
    explicit MaterialStage(uint32_t caps = kProgramCaps)
    {
        // A static local, so the plugins are registered once for the process and the plugin system
        // stays acquired for the later stages.
        static PluginSystem* plugins = [] {
            PluginSystem* system = PluginSystem::Acquire();
            PluginRegistration::RegisterWaterMaterialFresWave(PluginEntries::Trellan_exe_WaterMaterialFresWave);
            PluginRegistration::RegisterTrxWaterMaterial(PluginEntries::Trellan_exe_bridgeWater);
            return system;
        }();
        (void)plugins;
        core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
        // The options must be parsed before the kernel is initialised, because that is when the
        // null display takes its size and capabilities from them.
        core->options->Parse(
            ("-NullRender -Width=800 -Height=600 -NullRenderCapabilities=" + std::to_string(caps)).c_str());
        kernel = std::make_unique<ProgramKernel>();
        EXPECT_TRUE(kernel->Init(core.get(), nullptr));
        display = kernel->Recorder();
        Trellan::TrxObject::SetApplication(&application);
    }
    // The order matters. The shared application pointer is cleared first, the material goes while
    // its kernel still exists, and the camera node is released last because the kernel deletes the
    // viewport that uses it.
    ~MaterialStage()
    {
        Trellan::TrxObject::SetApplication(nullptr);
        if (material)
            material->Release();
        kernel.reset();
        if (cameraNode)
            cameraNode->Release();
    }
    // Loads the material through the manager and its plugin, then sets it up with fixed values
    // that the later tests expect: index 1.33, alpha 0.6 and wave height 2.5. The stage keeps the
    // reference, so a test must not release the result, and one stage makes one material.
    TrxWaterMaterial* Make(int mode, const char* name = "Test.m.bridgeWater")
    {
        Material* made = nullptr;
        EXPECT_EQ(kernel->GetMaterialManager()->GetMaterial(made, name), kMaterialOk);
        material = dynamic_cast<TrxWaterMaterial*>(made);
        // On a display that lacks the programs the plugin can hand out another kind of material.
        // That one is released here, and the caller gets null.
        if (!material) {
            if (made)
                made->Release();
            return nullptr;
        }
        config.material.refractionIndex = 1.33f;
        config.material.colour = Vector4(0.1f, 0.3f, 0.4f, 0.6f);
        config.wave.maxHeight = 2.5f;
        EXPECT_TRUE(material->Setup(0, config, nullptr, nullptr, mode));
        return material;
    }
    Trellan::MainViewport* Viewport()
    {
        // Made only when a test asks for it. Without it the application returns a null viewport,
        // and the material has to do without water fog settings.
        if (!viewport) {
            cameraNode = new Camera();
            // The kernel's layer list takes the viewport and deletes it with the kernel.
            viewport = new Trellan::MainViewport(cameraNode, &application);
            application.viewport = viewport;
        }
        return viewport;
    }

    WaterApplication application;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<ProgramKernel> kernel;
    ProgramDisplay* display = nullptr;
    WaterManagerConfig config;
    TrxWaterMaterial* material = nullptr;
    Camera* cameraNode = nullptr;
    Trellan::MainViewport* viewport = nullptr;
};

// Takes over the reference the caller holds, without adding one, and gives it up at the end of the
// scope. A copy would release it twice, so copying is ruled out.
template <class T>
struct Ref {
    T* p;
    explicit Ref(T* object) : p(object) {}
    ~Ref() { p->Release(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

size_t Count(const std::vector<std::string>& calls, const std::string& call)
{
    size_t n = 0;
    // Compares whole lines, so a call with other arguments is not counted.
    for (const std::string& c : calls)
        n += c == call;
    return n;
}

// What the texel (i, j) holds by the closed form, worked here in double precision.
int ClosedFormTexel(int i, int j, double n, bool under)
{
    // The reflectance at a right angle to the surface. For n = 1.33 it is (0.33 / 2.33) squared,
    // about 0.02006.
    const double r0 = std::pow((1.0 - n) / (1.0 + n), 2.0);
    // The 64 texels span 20 units, so one step is 0.3125.
    const double s = 20.0 / 64.0;
    // The cosine of the angle to the vertical for a surface point at (i, j) steps, seen from one
    // unit away. It is 1 at texel (0, 0) and falls towards the far corner.
    const double c = 1.0 / std::sqrt(1.0 + (i * s) * (i * s) + (j * s) * (j * s));
    // Above water the value grows with the distance from the centre, under water it shrinks. Texel
    // (0, 0) is therefore 0 above, and int(255 * 0.97994) = 249 under water.
    const double x = under ? c : 1.0 - c;
    return int(255.0 * (1.0 - r0) * x * x * x * x);
}

TEST(WaterMaterialFresnel, TheBaseReflectanceAndTheTextureAboveAndUnderWater)
{
    MaterialStage stage;
    TrxWaterMaterial* material = stage.Make(3);
    ASSERT_NE(material, nullptr);
    EXPECT_NEAR(material->GetFresnelR0(), 0.02006f, 1e-5f);
    ASSERT_NE(material->GetFresnelTexture(), nullptr);
    const float* table = Trellan::TrxWaterMaterialPlugin::GetCosineTable();
    ASSERT_NE(table, nullptr);
    for (bool under : {false, true}) {
        SCOPED_TRACE(under ? "under water" : "above water");
        // FresnelImage writes one byte per texel into the caller's buffer, which must hold 64 rows
        // of 64.
        std::vector<uint8_t> texels(64 * 64);
        TrxWaterMaterial::FresnelImage(table, material->GetFresnelR0(), under, texels.data());
        EXPECT_EQ(texels[0], under ? int(255 * (1 - 0.33 * 0.33 / (2.33 * 2.33))) : 0);
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j) {
                // The value depends on i and j only through the sum of their squares, so the
                // picture must equal its own transpose.
                ASSERT_EQ(texels[size_t(i) * 64 + j], texels[size_t(j) * 64 + i]) << i << "," << j;
                // Both sides cut off to whole numbers, and a small rounding difference can put
                // them on either side of one; hence the tolerance of 1.
                EXPECT_NEAR(texels[size_t(i) * 64 + j], ClosedFormTexel(i, j, 1.33, under), 1) << i << "," << j;
            }
    }
}

TEST(WaterMaterialFresnel, ItIsRebuiltOnlyWhenTheCameraCrossesTheSurfaceOrTheIndexChanges)
{
    MaterialStage stage;
    TrxWaterMaterial* material = stage.Make(3);
    ASSERT_NE(material, nullptr);
    // Setup has already built the texture, so the test counts from here and not from zero.
    const int built = material->GetFresnelBuilds();
    EXPECT_EQ(material->GetFresnelTexels()[0], 0);
    // A draw with no chunks is enough: the check for which side of the surface the camera is on
    // runs before any tile is needed.
    auto frame = [&] { material->DrawChunks(*stage.display, nullptr, nullptr, nullptr, nullptr, 0); };
    frame();
    frame();
    EXPECT_EQ(material->GetFresnelBuilds(), built);
    stage.application.under = true;
    frame();
    EXPECT_EQ(material->GetFresnelBuilds(), built + 1);
    // The flag remembers the side the texture was built for. Comparing it with the camera's
    // present side is what keeps the next frame from building again.
    EXPECT_NE(material->GetGameFlags() & TrxWaterMaterial::kBuiltUnderWater, 0);
    EXPECT_GT(material->GetFresnelTexels()[0], 240);
    frame();
    EXPECT_EQ(material->GetFresnelBuilds(), built + 1);
    stage.application.under = false;
    frame();
    EXPECT_EQ(material->GetFresnelBuilds(), built + 2);
    // A new index rebuilds at once, without waiting for a frame. The reflectance becomes (0.5 /
    // 2.5) squared, which is 0.04.
    material->SetRefractionIndex(1.5f);
    EXPECT_EQ(material->GetFresnelBuilds(), built + 3);
    EXPECT_NEAR(material->GetFresnelR0(), 0.04f, 1e-6f);
}

// SetRenderMode returns true only if the asked mode is the one in force afterwards; otherwise it
// steps down and GetRenderMode tells where it ended. A refused 3 or 4 ends in 2 even without a
// camera, while asking for 2 itself without a camera ends in 1. Without capability 10 only mode 0
// is left.
TEST(WaterMaterialModes, TheReflectionModeNeedsTheProgramsAndTheEngineModesStayTheEngines)
{
    const struct {
        const char* name;
        uint32_t caps;
        std::string missing;
        bool camera;
        int asked;
        bool answer;
        int mode;
    } cases[] = {
        {"mode 3 with the programs", kProgramCaps, "", false, 3, true, 3},
        {"mode 3 without the game's vertex program", kProgramCaps, "vsTrxWaterZ", false, 3, false, 2},
        {"mode 3 without programs at all", kProgramCaps & ~(1u << 10), "", false, 3, false, 0},
        {"mode 2 without a camera", kProgramCaps, "", false, 2, false, 1},
        {"mode 2 with a camera", kProgramCaps, "", true, 2, true, 2},
        {"mode 0", kProgramCaps, "", false, 0, true, 0},
        {"mode 4", kProgramCaps, "", false, 4, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialStage stage(c.caps);
        // Named before Make, because the material looks its programs up while it is being set up.
        stage.display->programs->missing = c.missing;
        TrxWaterMaterial* material = stage.Make(1);
        ASSERT_NE(material, nullptr);
        // The material is ready only if both its programs were found and the display can run
        // programs at all.
        EXPECT_EQ((material->GetGameFlags() & TrxWaterMaterial::kProgramsReady) != 0,
                  c.missing.empty() && (c.caps & (1u << 10)));
        StandInReflection camera;
        if (c.camera)
            material->SetReflectionCamera(&camera);
        EXPECT_EQ(material->SetRenderMode(c.asked), c.answer);
        EXPECT_EQ(material->GetRenderMode(), c.mode);
        // The camera is a local that dies before the stage's material, so the material must let go
        // of it here.
        material->SetReflectionCamera(nullptr);
    }
}

// Taking away capability 11 or 14 alone is enough for the plugin to decline. It then names the
// engine's wave material as the kind to use instead.
TEST(WaterMaterialModes, ThePluginOffersItselfOnlyWhereTheProgramsRun)
{
    for (uint32_t caps : {kProgramCaps, kProgramCaps & ~(1u << 11), kProgramCaps & ~(1u << 14)}) {
        MaterialStage stage(caps);
        const bool full = caps == kProgramCaps;
        EXPECT_EQ(Trellan::WaterReflectionSupported(stage.display), full);
        PluginType* type = nullptr;
        // Zero means found. The type comes with a reference, which is given back at the end of the
        // loop body.
        ASSERT_EQ(GetPluginTypeInGroup(PluginGroupId::Materials, PooledString("bridgeWater"), type), 0);
        auto* plugin = dynamic_cast<MaterialPlugin*>(type);
        ASSERT_NE(plugin, nullptr);
        // Read and written by IsSupported: it goes in as the wanted kind and comes out as the kind
        // to create.
        PooledString kind("bridgeWater");
        EXPECT_EQ(plugin->IsSupported(stage.display, &kind), full);
        EXPECT_STREQ(kind.Text(), full ? "bridgeWater" : "WaterMaterialFresWave");
        type->Release();
    }
}

// A reflection can be drawn only with a camera that has a texture and whose reflection is marked
// as valid. The steps add these one at a time, and only the last turns the answer to true.
TEST(WaterMaterialDraw, ModeThreeDrawsNothingWithoutAValidReflection)
{
    MaterialStage stage;
    TrxWaterMaterial* material = stage.Make(3);
    ASSERT_NE(material, nullptr);
    ASSERT_TRUE(material->SetRenderMode(3));
    EXPECT_FALSE(material->CanDrawReflection());
    StandInReflection camera;
    material->SetReflectionCamera(&camera);
    EXPECT_FALSE(material->CanDrawReflection()) << "no texture";
    camera.Fill(material->GetFresnelTexture(), false);
    EXPECT_FALSE(material->CanDrawReflection()) << "a texture not yet drawn";
    camera.Fill(material->GetFresnelTexture(), true);
    EXPECT_TRUE(material->CanDrawReflection());
    // The texture belongs to the material, so it is taken out of the camera before the two are
    // parted.
    camera.Fill(nullptr, false);
    material->SetReflectionCamera(nullptr);
}

// Compares the four components one by one, so a failure names the register and shows which
// component is off.
void ExpectVector(const Vector4& got, const Vector4& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-4f) << what;
}

// Places a tile, a camera, a reflection and a projection with easy numbers, and compares each
// register with a value worked out by hand. The main view is the identity here, so the tile's
// world matrix also serves as its model-view matrix.
TEST(WaterMaterialDraw, TheRegistersOfATile)
{
    MaterialStage stage;
    TrxWaterMaterial* material = stage.Make(3);
    ASSERT_NE(material, nullptr);
    Trellan::MainViewport* viewport = stage.Viewport();
    viewport->waterFog.mode = Trellan::kFogLinear;
    viewport->waterFog.start = 10.0f;
    viewport->waterFog.end = 60.0f;
    viewport->waterFog.colour.AddKey(0.0f, Vector4(0.2f, 0.4f, 0.6f, 1.0f));
    stage.application.hasCamera = true;
    stage.application.camera = Vector3(110.0f, 20.0f, 30.0f);
    StandInReflection camera;
    camera.Place(Vector3(10.0f, 0.0f, -5.0f), Vector3(0.0f, 1.0f, 0.0f), 100.0f);
    material->SetReflectionCamera(&camera);
    material->SetScrollOffset(0.25f, 0.5f);

    // A tile at (100, 0, 2) turned over about x: its local z runs along world -z.
    Matrix4 world;
    // Half a turn about x flips y and z and is its own inverse. A world point (x, y, z) is
    // therefore (x - 100, -y, 2 - z) in the tile's space.
    world.At(1, 1) = world.At(2, 2) = -1.0f;
    world.At(0, 3) = 100.0f;
    world.At(2, 3) = 2.0f;
    Matrix4 projection;
    // With these entries a point at eye depth z gets clip z = -z - 2 and w = -z. After the
    // division its depth is 1 + 2 / z, for instance 0.96 at z = -50.
    projection.At(2, 2) = -1.0f;
    projection.At(2, 3) = -2.0f;
    projection.At(3, 2) = -1.0f;
    projection.At(3, 3) = 0.0f;

    struct Case {
        const char* name;
        bool under, guidePlane;
        float fogEnd;
    } cases[] = {
        {"above water", false, false, 60.0f},
        {"under water", true, false, 60.0f},
        {"under water, fog range empty", true, false, 10.0f},
        {"under water, guide plane shown", true, true, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stage.application.under = c.under;
        stage.application.guidePlane = c.guidePlane;
        // Set again for each case, since one of them shrinks the range until start and end are
        // both 10.
        viewport->waterFog.end = c.fogEnd;
        TrxWaterMaterial::Parameters p;
        material->ComputeParameters(world, Matrix4(), projection, p);
        ExpectVector(p.vertex[6], Vector4(0.0625f, 0.0625f, 0.0625f, 0.0625f), "viewZNorm");
        // Under water only the sign of z changes, as the surface is then seen from below.
        ExpectVector(p.vertex[8], c.under ? Vector4(1, 1, -1, 1) : Vector4(1, 1, 1, 1), "refract");
        ExpectVector(p.vertex[9], Vector4(material->GetFresnelR0(), 1 - material->GetFresnelR0(), 0, 0), "fresTerm");
        // One over the 20 units that the Fresnel texture spans, so an offset of 20 units reaches
        // its far edge.
        ExpectVector(p.vertex[10], Vector4(0.05f, 0.05f, 1, 1), "fresTexScale");
        // The camera 10 along x, 20 along y and 28 above the tile: local (10, -20, -28).
        ExpectVector(p.vertex[11], Vector4(10.0f, -20.0f, -28.0f, 1.0f), "locMainPos");
        // Both conditions count: the guide plane switches the fog off even for a camera under
        // water.
        const bool fog = c.under && !c.guidePlane;
        // The range from 10 to 60 gives 1 / 50 = 0.02. An empty range must give 0, since dividing
        // by its length would be a division by zero.
        const float slope = c.fogEnd > 10.0f ? 1.0f / 50.0f : 0.0f;
        ExpectVector(p.vertex[13], fog ? Vector4(10.0f, slope, 0, 1) : Vector4(0, 0, 0, 1), "fog");
        ExpectVector(p.pixel[4], fog ? Vector4(0.2f, 0.4f, 0.6f, 1.0f) : Vector4(0, 0, 0, 1), "fogColor");
        ExpectVector(p.vertex[16], Vector4(0, 0, 2.5f, 0), "maxHeight");
        // Screen depth 1 + 2 / z: at z = -47.5 and -50.
        ExpectVector(p.vertex[17], Vector4(0, 0, (1.0f + 2.0f / -47.5f) - (1.0f + 2.0f / -50.0f), 0), "maxDiffZ");
        const Vector4 colour = material->GetWaterColor();
        // Above water the alpha is the 0.6 set up in Make; under water the surface is drawn
        // opaque.
        ExpectVector(p.pixel[0], Vector4(colour.x, colour.y, colour.z, c.under ? 1.0f : colour.w), "WaterColor");
        ExpectVector(p.pixel[1], material->GetAmbient(), "AmbientColor without a sun");
        // The reflection's eye (10, 0, -5) is local (-90, 0, 7); its direction +y is local -y: n . e = 0.
        ExpectVector(p.pixel[3], Vector4(0, -1, 0, 0.0f), "locReflectForward");
        // No depth texture: every mirrored point lies at the far end of the water (100).
        ExpectVector(p.pixel[10], Vector4(0, 100.0f, 0, 1.0f), "depthToDistance without a depth texture");
        const Vector3 light = material->GetLightDir();
        // A direction is only turned, not moved, so the tile's position plays no part and y and z
        // merely change sign.
        ExpectVector(p.pixel[8], Vector4(light.x, -light.y, -light.z, 0), "lightDir in the tile's space");
        ExpectVector(p.pixel[9], material->GetLightColor(), "lightColor without a sun");
        ExpectVector(p.pixel[2], Vector4(1, 1, 1, 1), "scale");
        ExpectVector(p.vertex[12], Vector4(0, 0.25f, 0.5f, 0), "waveParams");
        // The reflection's view and projection are the identity here: the rows are those of the bias times M.
        ExpectVector(p.pixel[5], Vector4(0.5f, 0, 0, 50.5f), "reflectFromLocal row 0");
        // Local y is flipped in the world, so the same bias gives -0.5 y + 0.5.
        ExpectVector(p.pixel[6], Vector4(0, -0.5f, 0, 0.5f), "reflectFromLocal row 1");
        ExpectVector(p.pixel[7], Vector4(0, 0, 0, 1), "reflectFromLocal row 3");
    }
    material->SetReflectionCamera(nullptr);
}

// The render cache hands each tile's model-view matrix: what the programs get must not change with the main
// camera's view (the light, the eye and the reflection are placed in the world, not in the view's space).
TEST(WaterMaterialDraw, TheRegistersOfATileDoNotFollowTheMainView)
{
    // The registers are first computed with an identity view as the reference. For other views the
    // same tile is then handed in as view times world, and the tile-space values must come out
    // unchanged.
    MaterialStage stage;
    TrxWaterMaterial* material = stage.Make(3);
    ASSERT_NE(material, nullptr);
    stage.application.hasCamera = true;
    stage.application.camera = Vector3(40.0f, -30.0f, 12.0f);
    StandInReflection camera;
    // The camera's height of 12 mirrored in the water level of -15 is -42; x and y stay as they
    // are.
    camera.Place(Vector3(40.0f, -30.0f, -42.0f), Vector3(0.0f, 0.8f, 0.6f), 80.0f);
    material->SetReflectionCamera(&camera);
    Matrix4 world;
    world.At(0, 3) = 25.0f;
    world.At(1, 3) = -60.0f;
    world.At(2, 3) = -15.0f;
    Matrix4 projection;
    projection.At(2, 2) = -1.0f;
    projection.At(2, 3) = -2.0f;
    projection.At(3, 2) = -1.0f;
    projection.At(3, 3) = 0.0f;
    TrxWaterMaterial::Parameters want;
    material->ComputeParameters(world, Matrix4(), projection, want);

    auto rows = [](std::initializer_list<float> v) {
        Matrix4 m;
        // Takes sixteen floats row by row, so each list below must have exactly that many, with
        // the translation at the end of a row.
        m.SetRows(std::data(v));
        return m;
    };
    // The views only turn and move, so each can be inverted. The first moves the world by the
    // negative camera position, and the third uses 0.6 and 0.8 as the cosine and sine of its turn.
    struct Case {
        const char* name;
        Matrix4 view;
    } cases[] = {
        {"moved", rows({1, 0, 0, -40, 0, 1, 0, 30, 0, 0, 1, -12, 0, 0, 0, 1})},
        // Looking along +y from (40, -30, 12): eye x = world x, eye y = world z, eye z = -world y.
        {"looking along the river", rows({1, 0, 0, -40, 0, 0, 1, -12, 0, -1, 0, -30, 0, 0, 0, 1})},
        {"turned about z", rows({0.6f, 0.8f, 0, 0, -0.8f, 0.6f, 0, 0, 0, 0, 1, -5, 0, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view stands on the left and the world on the right, so a local point goes through
        // the world matrix first.
        Matrix4 modelView = c.view;
        modelView.MultiplyInPlace(world);
        // Must be called for each view before the registers are computed. Otherwise the view would
        // stay in pixel registers 5 to 7, the rows that lead from the tile to the reflection
        // texture.
        camera.Follow(c.view);
        TrxWaterMaterial::Parameters got;
        material->ComputeParameters(modelView, c.view, projection, got);
        for (int index : {6, 8, 9, 10, 11, 12, 13, 16, 17})
            ExpectVector(got.vertex[index], want.vertex[index], ("vertex local " + std::to_string(index)).c_str());
        for (int index = 0; index < 10; ++index)
            ExpectVector(got.pixel[index], want.pixel[index], ("pixel register " + std::to_string(index)).c_str());
    }
    material->SetReflectionCamera(nullptr);
}

// Goes the whole way from DrawChunks to the programs with a real wave grid, where the tests above
// call ComputeParameters directly. The grid lies at the origin without a turn, so the camera's
// world and local positions are the same.
TEST(WaterMaterialDraw, ATileDrawnInModeThreeHandsTheProgramsItsRegisters)
{
    MaterialStage stage;
    TrxWaterMaterial* material = stage.Make(3);
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->GetRenderMode(), 3);
    stage.application.hasCamera = true;
    stage.application.camera = Vector3(0, 0, 40);
    Ref<WaterGeometryVS> grid(new WaterGeometryVS());
    PackedVertexPCT corners[4];
    // The two temporary arrays live until the end of this statement, long enough for MakeCorners
    // to read them and fill in the corners.
    WaterGeometry::MakeCorners({3, 3}, std::array<float, 3>{10, 10, 1}.data(), std::array<float, 2>{1, 1}.data(),
                               corners);
    const float phase[2] = {0, 0};
    ASSERT_TRUE(grid.p->CreateWave(stage.kernel.get(), material, {3, 3}, corners, phase, 0.05f, 0.75f));
    GeometryChunk* chunk = grid.p->GetChunk();
    const LightList* lights = nullptr;
    const Matrix4 world;
    auto* vertex = dynamic_cast<StandInProgram*>(material->GetGameVertexProgram());
    auto* pixel = dynamic_cast<StandInCombiner*>(material->GetGamePixelProgram());
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);

    // Without a drawn reflection nothing reaches the programs.
    StandInReflection camera;
    material->SetReflectionCamera(&camera);
    // The camera has no texture yet, so the draw must stop before it sets a single register.
    material->DrawChunks(*stage.display, nullptr, &chunk, &lights, &world, 1);
    EXPECT_TRUE(vertex->values.empty());
    EXPECT_TRUE(pixel->values.empty());

    camera.Fill(material->GetFresnelTexture(), true);
    // Cleared between the two draws, so the count of CombinerBegin below covers only the second.
    stage.display->ClearLog();
    material->DrawChunks(*stage.display, nullptr, &chunk, &lights, &world, 1);
    for (int index : {6, 8, 9, 10, 11, 12, 13, 16, 17})
        EXPECT_EQ(vertex->values.count(index), 1u) << "vertex local " << index;
    // Takes the number of registers from the array itself, so a register added to Parameters is
    // checked here without changing the loop.
    for (int index = 0; index < int(std::size(TrxWaterMaterial::Parameters().pixel)); ++index)
        EXPECT_EQ(pixel->values.count(index), 1u) << "pixel register " << index;
    EXPECT_FLOAT_EQ(vertex->values[11][2], 40.0f) << "the camera in the tile's space";
    EXPECT_FLOAT_EQ(vertex->values[9][0], material->GetFresnelR0());
    EXPECT_EQ(Count(stage.display->calls, "CombinerBegin psTrxWaterReflectionZ"), 1u);
    camera.Fill(nullptr, false);
    material->SetReflectionCamera(nullptr);
}

// Outside mode 3 the fog is worked out in Update and not while drawing. It is on exactly when the
// camera is under water and no guide plane is shown.
TEST(WaterMaterialDraw, TheFogOutsideTheReflectionModeFollowsTheWaterFogUnderWater)
{
    MaterialStage stage;
    TrxWaterMaterial* material = stage.Make(1);
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->GetRenderMode(), 1);
    Trellan::MainViewport* viewport = stage.Viewport();
    viewport->waterFog.mode = Trellan::kFogExp;
    viewport->waterFog.start = 5.0f;
    viewport->waterFog.end = 45.0f;
    // The alpha becomes 1 only when the camera is under water and the reflection is switched on.
    // The last case has the reflection on above water and keeps 0.6.
    const struct {
        const char* name;
        bool under, guidePlane, reflection, track;
        bool fog;
        float alpha;
    } cases[] = {
        {"above water", false, false, false, false, false, 0.6f},
        {"under water", true, false, false, false, true, 0.6f},
        {"under water with the reflection on", true, false, true, true, true, 1.0f},
        {"under water, guide plane", true, true, false, false, false, 0.6f},
        {"above water with the reflection on", false, false, true, false, false, 0.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stage.application.under = c.under;
        stage.application.guidePlane = c.guidePlane;
        stage.application.reflection = c.reflection;
        // AddKey adds to the keys already there, so the key of an earlier case has to go first.
        viewport->waterFog.colour.Clear();
        if (c.track)
            viewport->waterFog.colour.AddKey(0.0f, Vector4(0.0f, 0.5f, 0.5f, 1.0f));
        material->Update(0.1f);
        EXPECT_EQ(material->IsFogEnabled(), c.fog);
        EXPECT_EQ(material->IsUnderWater(), c.under);
        EXPECT_FLOAT_EQ(material->GetWaterColor().w, c.alpha);
        // Only the alpha is replaced; the green of the water colour stays as Make set it.
        EXPECT_FLOAT_EQ(material->GetWaterColor().y, 0.3f);
        if (c.fog) {
            Vector4 colour;
            float start = 0, end = 0;
            material->GetFog(colour, start, end);
            EXPECT_FLOAT_EQ(start, 5.0f);
            EXPECT_FLOAT_EQ(end, 45.0f);
            // The key's red is 0 and that of white is 1, so this one component shows which of the
            // two was used.
            EXPECT_FLOAT_EQ(colour.x, c.track ? 0.0f : 1.0f) << "white without colour keys";
        }
    }
}

// Looks only at the program texts, so it needs neither a display nor a kernel. The pixel text
// holds two versions one after the other, told apart by their opening marks.
TEST(WaterMaterialPrograms, EachBackEndHasItsOwnNativeTextAndTheVertexProgramItsVariants)
{
    const std::string pixel = Trellan::TrxWaterProgramTexts::PixelText();
    const size_t nv = pixel.find("!!FP1.0"), arb = pixel.find("!!ARBfp1.0");
    ASSERT_NE(nv, std::string::npos);
    ASSERT_NE(arb, std::string::npos);
    // The cut relies on the first version standing before the second. In the other order the
    // unsigned length would wrap round and the piece would run to the end of the text.
    const std::string nvText = pixel.substr(nv, arb - nv), arbText = pixel.substr(arb);
    // NVIDIA's reflection instruction; the ARB text spells the reflection out and writes the depth itself.
    EXPECT_NE(nvText.find("RFL"), std::string::npos);
    // The first version writes the depth through its own output register, the second through
    // result.depth, which is among the tokens below.
    EXPECT_NE(nvText.find("o[DEPR]"), std::string::npos);
    EXPECT_EQ(arbText.find("RFL"), std::string::npos);
    for (const char* token : {"result.depth", "TEX refl", "RCP", "fragment.position.z", "texture[3]", "texture[1]"})
        EXPECT_NE(arbText.find(token), std::string::npos) << token;
    // The first header in the text must be the one with this program's name, so no other header
    // may stand before it.
    EXPECT_EQ(pixel.find("header(psTrxWaterReflectionZ)"), pixel.find("header("));
    const std::string vertex = Trellan::TrxWaterProgramTexts::VertexText();
    // The two vertex programs come from one body: vsTrxWaterZ is built with writeDepth defined,
    // which switches in the parts under the %ifdef. Local 17 is the highest vertex register the
    // drawing tests look for.
    for (const char* token : {"vertexProgram(vsTrxWaterMain)", "program vsTrxWater(WaterPA2A4T)",
                              "program vsTrxWaterZ(WaterPA2A4T) = writeDepth", "%ifdef writeDepth",
                              "program.local[17]"})
        EXPECT_NE(vertex.find(token), std::string::npos) << token;
}

} // namespace
