// The water surface on the recording display: grid geometry, the water node and its tiles, the water material's
// fixed-function path, its plugin's display set-up and the generic manager.
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/Render3DCore/SpotLight.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"
#include "Qov/Water/Water.h"
#include "Qov/Water/WaterAnimation.h"
#include "Qov/Water/WaterGeometry.h"
#include "Qov/Water/WaterManager.h"
#include "Qov/Water/WaterMaterial.h"
#include "Qov/Water/WaterTextureAnimation.h"
#include "WaterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Capabilities: 1 combiner stages, 3 four-argument combine, 10 vertex programs, 14 texture combiners, 18 cube
    // maps, 19 dot-product combine.
    constexpr uint32_t kCombine = 1u << 1, kCombine4 = 1u << 3, kPrograms = 1u << 10, kCombiners = 1u << 14,
                       kCube = 1u << 18, kDot3 = 1u << 19;
    // These bits add up to 786442, which WaterStage writes as decimal text into its option string.
    // The program and texture combiner bits stay out, so tests that use this value run the
    // material's fixed-function path, and a test that needs a narrower display leaves one of the
    // four bits out.
    constexpr uint32_t kFixedCaps = kCombine | kCombine4 | kCube | kDot3;

    // Called by each WaterStage before it makes its core, so the water material and manager
    // classes can be found by name from then on. Several stages can live one after another in one
    // process, which is why the registration is split into a part done once and a part repeated.
    void RegisterWaterPlugins()
    {
        // The initialiser of a function-local static runs on the first call and never again, so
        // both plugins are registered a single time per process. The acquired plugin system is
        // kept in the static and not given back here, which keeps the registrations independent of
        // the life of a single stage.
        static PluginSystem* plugins = [] {
            PluginSystem* system = PluginSystem::Acquire();
            PluginRegistration::RegisterWaterMaterialFresWave(PluginEntries::Trellan_exe_WaterMaterialFresWave);
            PluginRegistration::RegisterWaterManagerGeneric(PluginEntries::Trellan_exe_WaterManagerGeneric);
            return system;
        }();
        (void)plugins;
        // Stands outside the static, so it runs again for each stage; the call has to stand being
        // repeated within one process.
        WaterTest::RegisterAnimations();
    }

    // Logs render-target switches and can refuse one combiner stage (counted from 1).
    class WaterDisplay : public RecordingDisplay
    {
    public:
        // Zero refuses nothing: the counter is raised before it is compared, so the first request
        // is already number 1.
        int refuseStage = 0;
        int stagesAsked = 0;

        TexEnv* CreateTexEnv(int unit, const TexCombineOp& first, const TexCombineOp& second) override
        {
            // Refused requests are counted too, so the number is a position in the sequence of
            // requests, not of stages made. The counter passes a given value once, hence a display
            // refuses at most one request.
            if (++stagesAsked == refuseStage)
            {
                // The entry starts with the same word as a normal request, so a count of
                // "CreateTexEnv" entries includes the refusal; the test of refused sets subtracts
                // one for it.
                calls.push_back("CreateTexEnv refused");
                return nullptr;
            }
            return RecordingDisplay::CreateTexEnv(unit, first, second);
        }
        // Writes the switch to the log without calling the base class, for example
        // "SetRenderTarget texture 0" or "SetRenderTarget window 0". The tests count passes by
        // these prefixes and cut the log at them, so the wording is part of what they rely on.
        void SetRenderTarget(DisplayTexture* target, int face) override
        {
            calls.push_back(std::string("SetRenderTarget ") + (target ? "texture" : "window") + " " +
                            std::to_string(face));
        }

    protected:
        // Protected, because the display is reference counted: a holder ends its use with Release,
        // not with delete.
        ~WaterDisplay() override = default;
    };

    // Puts the WaterDisplay in the place of the kernel's null display. The refused stage number
    // travels through the constructor because the display does not exist until the kernel asks for
    // it during its own set-up.
    class WaterKernel : public RenderKernel
    {
    public:
        explicit WaterKernel(int refuseStage) : RenderKernel(nullptr, 8.0f), m_refuse(refuseStage) {}
        // The unchecked cast holds because NewNullDisplay, chosen by the -NullRender option, makes
        // the display. Call it after Init.
        WaterDisplay* Recorder() const { return static_cast<WaterDisplay*>(GetDisplay()); }

    protected:
        Display* NewNullDisplay() override
        {
            auto* display = new WaterDisplay();
            // Set before the display is handed to the kernel, so no stage can be requested while
            // the number is still 0.
            display->refuseStage = m_refuse;
            return display;
        }

    private:
        int m_refuse;
    };

    // One complete headless renderer per test or table case: plugins, core, kernel and recording
    // display. Capabilities and the refused stage are fixed at construction, so a case that needs
    // other values has to build another stage.
    struct WaterStage
    {
        // The order matters: plugins first, then the core, then its options, and last the kernel,
        // whose Init receives the core with the options already parsed. The result goes into ok
        // because gtest's ASSERT macros cannot be used in a constructor; each test asserts ok
        // before it touches the display.
        explicit WaterStage(uint32_t capabilities, int refuseStage = 0)
        {
            RegisterWaterPlugins();
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
            core->options->Parse(("-NullRender -Width=800 -Height=600 -NullRenderCapabilities=" +
                                  std::to_string(capabilities))
                                     .c_str());
            kernel = std::make_unique<WaterKernel>(refuseStage);
            ok = kernel->Init(core.get(), nullptr);
            display = kernel->Recorder();
        }
        // Asks the kernel's material manager for the material by name and checks its concrete
        // class. The caller owns the reference that comes back, and the tests hand it to a Ref at
        // once.
        WaterMaterialFresWave* Make(const char* name = "Water.WaterMaterialFresWave")
        {
            Material* material = nullptr;
            EXPECT_EQ(kernel->GetMaterialManager()->GetMaterial(material, name), kMaterialOk);
            auto* water = dynamic_cast<WaterMaterialFresWave*>(material);
            EXPECT_NE(water, nullptr);
            return water;
        }

        // Members are destroyed in reverse order, so the kernel goes before the core it was
        // initialised with. The display pointer holds no reference of its own and is good for as
        // long as the kernel keeps the display, unless a test adds a reference.
        std::unique_ptr<AppCore> core;
        std::unique_ptr<WaterKernel> kernel;
        WaterDisplay* display = nullptr;
        bool ok = false;
    };

    // Takes over a reference that the caller already holds: the constructor does not add one and
    // the destructor gives one back. Objects fresh from new or from WaterStage::Make therefore go
    // straight in. Declare a Ref after the stage it depends on, so that it is released first.
    template <class T>
    struct Ref
    {
        T* p;
        explicit Ref(T* object = nullptr) : p(object) {}
        ~Ref()
        {
            if (p)
                p->Release();
        }
        // A copy would release the same single reference twice.
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        T* operator->() const { return p; }
    };

    // Finds one vertex's value of one component inside the interleaved records. The stride is that
    // of the whole record: with 44-byte records, vertex 4 lies 176 bytes past the component's
    // first value. A component the chunk does not have gives null, which one test uses to prove
    // its absence.
    const float* FloatsAt(GeometryChunk* chunk, int32_t kind, int vertex)
    {
        ComponentAccess a = chunk->GetComponent(kind);
        return a.data ? reinterpret_cast<const float*>(a.data + size_t(vertex) * a.stride) : nullptr;
    }

    // Counts the log entries that begin with the prefix, so a short prefix gathers all variants of
    // a call and a longer one picks out its arguments. An entry shorter than the prefix compares
    // unequal and is not counted.
    size_t Count(const std::vector<std::string>& calls, const std::string& prefix)
    {
        size_t n = 0;
        for (const std::string& c : calls)
            n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    // A tile that counts its deletions.
    struct CountedTile : WaterTile
    {
        explicit CountedTile(int& deleted) : m_deleted(deleted) {}
        ~CountedTile() override { ++m_deleted; }
        // A reference to the test's own counter, so the counter must outlive the tile.
        int& m_deleted;
    };

    // A material's settings with a detail animation of two bump frames and the textures they make.
    struct DetailFrames
    {
        WaterFrameClock clock{2, 1};
        WaterTextureAnimation bumps;
        explicit DetailFrames(RenderKernel* kernel)
        {
            // Two frames of 2 x 2 words, all zero: the tests that use these frames look at passes
            // and switches, not at the picture.
            const uint32_t words[2 * 4] = {};
            EXPECT_TRUE(bumps.BuildFromFrameData(kernel, 2, 2, 2, words, 10.0f, 1.0f));
        }
    };

    // A material set up in render mode 0 with the two bump frames as its detail animation.
    WaterMaterialFresWave* AnimatedMaterial(WaterStage& stage, DetailFrames& frames)
    {
        // Setup gets the clock and the bump frames by address. Both callers declare the frames
        // before the Ref that holds this material, so the test's reference to the material is
        // given back while the frames still exist.
        WaterMaterialFresWave* material = stage.Make();
        WaterManagerConfig config;
        EXPECT_TRUE(material->Setup(0, config, &frames.clock, &frames.bumps, 0));
        return material;
    }

    // The display state the water material must leave as it found it.
    struct StateSnapshot
    {
        // Values are copied out of the display context, so a later change of the context cannot
        // alter an earlier snapshot.
        uint8_t flagsA, flagsB, texturing;
        int32_t cull;
        explicit StateSnapshot(Display& d)
            : flagsA(d.GetContext()->flagsA), flagsB(d.GetContext()->flagsB), texturing(d.GetContext()->texturing),
              cull(d.GetContext()->cullMode)
        {
        }
        // The defaulted comparison covers each member, so a field added to the snapshot is
        // compared without further work.
        bool operator==(const StateSnapshot&) const = default;
    };
}

// ---- grids ----

TEST(WaterGrid, TwoByTwoIndicesAndTheFlatFormatWithUpNormals)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    Ref<WaterMaterialFresWave> material(stage.Make());
    Ref<WaterGeometryVS> grid(new WaterGeometryVS());
    // Spacing and texture scale differ between x and y, so swapped axes would show: the last
    // vertex must land at (10, 20) with texture coordinates (2, 4).
    const float spacing[3] = {10, 20, 1}, scale[2] = {2, 4}, phase[2] = {0, 0};
    // Amplitude 0: no waves, so the plain 40-byte records with two texture sets.
    ASSERT_TRUE(grid->CreateWaveGrid(stage.kernel.get(), material.p, {2, 2}, spacing, scale, phase, 0.05f, 0.0f));
    GeometryChunk* chunk = grid->GetChunk();
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->GetStride(), 40u);
    EXPECT_EQ(chunk->GetVertexCount(), 4u);
    EXPECT_EQ(chunk->GetPrimitiveCount(), 2u);
    ASSERT_EQ(chunk->GetIndexCount(), 6u);
    // Vertices are numbered row by row, 0 and 1 at y = 0, 2 and 3 at y = 20. The cell is split
    // along the diagonal from 0 to 3, and both triangles run counter-clockwise seen from above,
    // which agrees with the normals pointing up.
    const uint16_t expected[6] = {0, 1, 3, 0, 3, 2};
    EXPECT_EQ(std::memcmp(chunk->GetIndices(), expected, sizeof expected), 0);
    // Columns are x, y, u and v. The u value is read from texture set 0 and v from set 1, so both
    // sets are touched without checking all four numbers.
    const float corners[4][4] = {{0, 0, 0, 0}, {10, 0, 2, 0}, {0, 20, 0, 4}, {10, 20, 2, 4}};
    for (int v = 0; v < 4; ++v)
    {
        const float* p = FloatsAt(chunk, kVcPosition, v);
        const float* n = FloatsAt(chunk, kVcNormal, v);
        const float* t0 = FloatsAt(chunk, kVcTexCoord0, v);
        const float* t1 = FloatsAt(chunk, kVcTexCoord0 + 1, v);
        ASSERT_TRUE(p && n && t0 && t1);
        EXPECT_FLOAT_EQ(p[0], corners[v][0]) << v;
        EXPECT_FLOAT_EQ(p[1], corners[v][1]) << v;
        EXPECT_EQ(n[0], 0.0f);
        EXPECT_EQ(n[2], 1.0f);
        EXPECT_FLOAT_EQ(t0[0], corners[v][2]) << v;
        EXPECT_FLOAT_EQ(t1[1], corners[v][3]) << v;
    }
    // An amplitude of zero chose the plain records, so the wave component is absent and FloatsAt
    // returns null.
    EXPECT_EQ(FloatsAt(chunk, kVcGeneric0 + 1, 0), nullptr);
}

// Builds the smallest grid that has both kinds of vertex, a 3 x 3 one with eight on the border and
// one inside, and checks the two wave coefficients and the four slopes of each kind separately.
TEST(WaterGrid, WaveCoefficientsOnTheBorderAndInside)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    // Before Setup the material counts on programs, so it makes the 44-byte wave records.
    Ref<WaterMaterialFresWave> material(stage.Make());
    Ref<WaterGeometryVS> grid(new WaterGeometryVS());
    const float spacing[3] = {4, 4, 1}, scale[2] = {1, 1}, phase[2] = {1.5f, -2.0f};
    const float f = 0.3f, a = 0.75f;
    ASSERT_TRUE(grid->CreateWaveGrid(stage.kernel.get(), material.p, {3, 3}, spacing, scale, phase, f, a));
    GeometryChunk* chunk = grid->GetChunk();
    EXPECT_EQ(chunk->GetStride(), 44u);
    EXPECT_EQ(chunk->GetLayout(), 95);
    EXPECT_FLOAT_EQ(grid->GetFrequency(), f);
    for (int v = 0; v < 9; ++v)
    {
        const float* p = FloatsAt(chunk, kVcPosition, v);
        const float* a1 = FloatsAt(chunk, kVcGeneric0 + 1, v);
        const float* a2 = FloatsAt(chunk, kVcGeneric0 + 2, v);
        ASSERT_TRUE(p && a1 && a2);
        // Vertex 4, in the middle row and column, is the one inside; it follows other rules and is
        // checked after the loop.
        if (v == 4)
            continue;
        // The phase shifts the position before the waves are evaluated. For a vertex at the origin
        // x is 1.5 and y is -2, so the angles are 0.45 and -0.6 and the first coefficient is 0.75
        // * (0.9004 + 0.5646), about 1.099.
        const float x = p[0] + phase[0], y = p[1] + phase[1];
        EXPECT_NEAR(a1[0], a * (std::cos(f * x) - std::sin(f * y)), 1e-5f) << v;
        EXPECT_NEAR(a1[1], a * (std::cos(f * y) + std::sin(f * x)), 1e-5f) << v;
        // The four slopes need a neighbour on each side, which a border vertex lacks, so they are
        // zero there.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(a2[k], 0.0f) << v;
    }
    // The one inner vertex: bounded by the amplitude pair, slopes from its four neighbours.
    const float* inner = FloatsAt(chunk, kVcGeneric0 + 1, 4);
    // Each coefficient is the amplitude times a sum of two sine or cosine terms, and neither term
    // exceeds 1. With an amplitude of 0.75 the limit is 1.5.
    EXPECT_LE(std::fabs(inner[0]), 2 * a);
    EXPECT_LE(std::fabs(inner[1]), 2 * a);
    const float* slopes = FloatsAt(chunk, kVcGeneric0 + 2, 4);
    // Vertices 3 and 5 are the neighbours along x, 1 and 7 those along y. The first two slopes
    // hold the x differences of both coefficients and the last two the y differences. They are
    // plain differences, not divided by the distance between the neighbours.
    EXPECT_FLOAT_EQ(slopes[0], FloatsAt(chunk, kVcGeneric0 + 1, 5)[0] - FloatsAt(chunk, kVcGeneric0 + 1, 3)[0]);
    EXPECT_FLOAT_EQ(slopes[1], FloatsAt(chunk, kVcGeneric0 + 1, 5)[1] - FloatsAt(chunk, kVcGeneric0 + 1, 3)[1]);
    EXPECT_FLOAT_EQ(slopes[2], FloatsAt(chunk, kVcGeneric0 + 1, 7)[0] - FloatsAt(chunk, kVcGeneric0 + 1, 1)[0]);
    EXPECT_FLOAT_EQ(slopes[3], FloatsAt(chunk, kVcGeneric0 + 1, 7)[1] - FloatsAt(chunk, kVcGeneric0 + 1, 1)[1]);
    EXPECT_TRUE(chunk->IsChanged());
}

// Tries grid sizes on both sides of the limits, then builds grids from given corners to check the
// bounds that are derived from them.
TEST(WaterGrid, BoxRadiusAndTheSizesRefused)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    Ref<WaterMaterialFresWave> material(stage.Make());
    struct Case
    {
        Size grid;
        bool built;
    };
    // A side below 2 has no cell to draw. At the upper end the limit comes from the 16-bit
    // indices: 256 x 256 gives 65536 vertices with 65535 as the last index, while 257 x 256 gives
    // 65792, which no longer fits.
    const Case cases[] = {{{2, 2}, true},   {{1, 5}, false},   {{5, 1}, false},  {{0, 0}, false},
                          {{256, 256}, true}, {{257, 256}, false}, {{65536, 2}, false}};
    const float spacing[3] = {1, 1, 1}, scale[2] = {1, 1};
    for (const Case& c : cases)
    {
        Ref<WaterGeometry> grid(new WaterGeometry());
        EXPECT_EQ(grid->Create(stage.kernel.get(), material.p, c.grid, spacing, scale, false), c.built)
            << c.grid.width << "x" << c.grid.height;
        // A refused size leaves the geometry without a chunk, so the pointer tells the same story
        // as the return value.
        EXPECT_EQ(grid->GetChunk() != nullptr, c.built);
    }

    // The box runs over the corners' x and y and from -20 to 20 in z; the radius around the origin.
    PackedVertexPCT corners[4] = {};
    // The corners go round the rectangle and not row by row: the third one is diagonally opposite
    // the first.
    const float xy[4][2] = {{-30, -10}, {50, -10}, {50, 40}, {-30, 40}};
    for (int i = 0; i < 4; ++i)
    {
        // Only x and y are filled in; z stays 0, so the 20 units up and down in the box are added
        // by the geometry itself.
        corners[i].position[0] = xy[i][0];
        corners[i].position[1] = xy[i][1];
    }
    Ref<WaterGeometry> grid(new WaterGeometry());
    ASSERT_TRUE(grid->CreateFromCorners(stage.kernel.get(), material.p, {3, 3}, corners, false));
    EXPECT_EQ(grid->GetBoxMinimum(), Vector3(-30, -10, -20));
    EXPECT_EQ(grid->GetBoxMaximum(), Vector3(50, 40, 20));
    // The farthest box corner is (50, 40, 20), so the radius is the square root of 2500 + 1600 +
    // 400, about 67.08. It is measured from the local origin, not from the middle of the box.
    EXPECT_FLOAT_EQ(grid->GetRadius(), std::sqrt(50.0f * 50 + 40 * 40 + 400));
    // The middle vertex lies halfway between the corners.
    EXPECT_FLOAT_EQ(FloatsAt(grid->GetChunk(), kVcPosition, 4)[0], 10.0f);
    // Vertex 4 is the middle of the 3 x 3 grid: -10 and 40 average to 15, as -30 and 50 average to
    // 10 for x.
    EXPECT_FLOAT_EQ(FloatsAt(grid->GetChunk(), kVcPosition, 4)[1], 15.0f);

    PackedVertexPCT tiny[4] = {};
    // A width of 1e-8 counts as no extent at all. The radius is then exactly 0 and not the 20 or
    // so that the height margin alone would give.
    tiny[1].position[0] = 1e-8f;
    Ref<WaterGeometry> dot(new WaterGeometry());
    ASSERT_TRUE(dot->CreateFromCorners(stage.kernel.get(), material.p, {2, 2}, tiny, false));
    EXPECT_EQ(dot->GetRadius(), 0.0f);
}

// ---- the node ----

TEST(WaterNode, BoundsLightsAndTheTileList)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    Ref<Water> water(new Water());
    // Both start at 1, so zeros afterwards show that a node without tiles writes both corners
    // instead of leaving them alone.
    Vector3 low(1, 1, 1), high(1, 1, 1);
    water->GetExtents(low, high);
    EXPECT_EQ(low, Vector3());
    EXPECT_EQ(high, Vector3());
    EXPECT_EQ(water->GetBoundingSphere().m_radius, 0.0f);

    // Lights: a parallel light is kept alone, another kind clears the list, null clears it too.
    ParallelLight sun;
    SpotLight spot;
    EXPECT_TRUE(water->SetLight(&sun));
    EXPECT_EQ(water->GetLight(), &sun);
    EXPECT_FALSE(water->SetLight(&spot));
    EXPECT_EQ(water->GetLight(), nullptr);
    EXPECT_TRUE(water->SetLight(&sun));
    EXPECT_TRUE(water->SetLight(nullptr));
    EXPECT_EQ(water->GetLight(), nullptr);
    EXPECT_EQ(water->GetLights().Size(), 0u);

    Ref<WaterMaterialFresWave> material(stage.Make());
    Ref<WaterGeometry> grid(new WaterGeometry());
    const float spacing[3] = {10, 10, 1}, scale[2] = {1, 1};
    ASSERT_TRUE(grid->Create(stage.kernel.get(), material.p, {3, 3}, spacing, scale, false));
    // Declared after the node but read after the node's explicit release below; the counter is
    // still alive when the tile's destructor raises it.
    int deleted = 0;
    auto* tile = new CountedTile(deleted);
    tile->SetGeometry(grid.p);
    // The tile's offset moves the grid's box from 0..20 to 5..25 in x before the node takes it
    // into its bounds.
    tile->SetPosition(Vector3(5, 0, 0));
    water->AddTile(tile);
    water->AddTile(tile); // listed once: the node deletes it once
    EXPECT_EQ(water->GetTileCount(), 1);
    // The farthest corner of the moved box is (25, 20, 20): the root of 625 + 400 + 400, about
    // 37.7.
    EXPECT_FLOAT_EQ(water->GetBoundingSphere().m_radius, std::sqrt(25.0f * 25 + 20 * 20 + 20 * 20));

    // Turned a quarter about z and moved: the corners turn and move, not refitted.
    water->SetPositionAndOrientation(Vector3(100, 0, 3), Quaternion::FromAxisAngle(1.5707964f, Vector3(0, 0, 1)));
    // A quarter turn maps (x, y) to (-y, x). The low corner (5, 0, -20) becomes (0, 5, -20) and,
    // moved, (100, 5, -17); the high corner (25, 20, 20) becomes (80, 25, 23). So low.x ends up
    // greater than high.x, and a caller must not take the pair as sorted once the node is turned.
    water->GetExtents(low, high);
    EXPECT_NEAR(low.x, 100.0f, 1e-4f);
    EXPECT_NEAR(low.y, 5.0f, 1e-4f);
    EXPECT_NEAR(low.z, -17.0f, 1e-4f);
    EXPECT_NEAR(high.x, 80.0f, 1e-4f);
    EXPECT_NEAR(high.y, 25.0f, 1e-4f);

    // Removing a tile that is not listed changes nothing but the bounds are rebuilt.
    WaterTile stranger;
    // Brings the sphere up to date first, so the stale flag found below can come from RemoveTile
    // alone.
    water->GetBoundingSphere();
    water->RemoveTile(&stranger);
    EXPECT_NE(water->GetFlags() & Particle::kSphereStale, 0);
    EXPECT_EQ(water->GetTileCount(), 1);
    // Removing hands the tile back undeleted: the same pointer is added again afterwards, and the
    // count of deletions is still 1 at the end.
    water->RemoveTile(tile);
    EXPECT_EQ(water->GetTileCount(), 0);
    water->AddTile(tile);
    // Released by hand so the deletion can be counted inside the test; the tile in the list goes
    // with its node. The pointer is cleared next, or the Ref would release the node a second time.
    water.p->Release();
    water.p = nullptr;
    EXPECT_EQ(deleted, 1);
}

// Renders a node with two tiles that share one geometry, one in view and one just past the far
// plane, and checks that the view receives a single item with the right transform.
TEST(WaterNode, TilesAreCulledOnTheirOwnAndQueuedWithTheirOffset)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    camera->SetFieldOfView(1.0f, 4.0f / 3.0f);
    camera->SetFar(1000.0f);
    camera->SetPosition(Vector3(0, 0, 0));
    auto* view = new ViewPort(camera);
    Ref<WaterMaterialFresWave> material(stage.Make());
    Ref<WaterGeometry> grid(new WaterGeometry());
    PackedVertexPCT corners[4] = {};
    const float xy[4][2] = {{-3, -4}, {3, -4}, {3, 4}, {-3, 4}};
    for (int i = 0; i < 4; ++i)
    {
        corners[i].position[0] = xy[i][0];
        corners[i].position[1] = xy[i][1];
    }
    ASSERT_TRUE(grid->CreateFromCorners(stage.kernel.get(), material.p, {2, 2}, corners, false));
    const float r = grid->GetRadius();
    // With corners at 3 and 4 and the margin of 20 in z, the radius is the root of 9 + 16 + 400,
    // about 20.6.
    ASSERT_FLOAT_EQ(r, std::sqrt(9.0f + 16 + 400));

    // In front of the camera; and exactly its radius behind the near plane's far side (the far plane).
    const Plane& far = camera->GetPlanes()[Camera::kFar];
    Ref<Water> water(new Water());
    auto* seen = new WaterTile();
    seen->SetGeometry(grid.p);
    seen->SetMaterial(material.p);
    seen->SetPosition(Vector3(0, 0, -100));
    auto* beyond = new WaterTile();
    beyond->SetGeometry(grid.p);
    beyond->SetMaterial(material.p);
    // For a unit normal this point's product with the normal is the plane's distance less r, so it
    // lies exactly r outside the plane and the tile's sphere just touches it. One queued item in
    // the end shows that touching from outside counts as out of view.
    const Vector3 behind = far.m_normal * (far.m_distance - r);
    beyond->SetPosition(behind);
    water->AddTile(seen);
    water->AddTile(beyond);
    ParallelLight sun;
    water->SetLight(&sun);
    Matrix4 parent;
    // Element 12 is the x translation. The queued matrix must combine it with the tile's own
    // offset: 7 from the parent in x and -100 from the tile in z.
    parent.m[12] = 7.0f;
    water->Render(view, parent);
    ASSERT_EQ(view->Items().size(), 1u);
    const RenderItem& item = view->Items()[0];
    EXPECT_EQ(item.element, seen);
    EXPECT_EQ(item.world.m[12], 7.0f);
    EXPECT_EQ(item.world.m[14], -100.0f);
    // Both tiles point at the node's own light list, not at a copy, and the culled tile is given
    // it as well.
    EXPECT_EQ(seen->GetLights(), &water->GetLights());
    EXPECT_EQ(beyond->GetLights(), &water->GetLights());
    camera->Release();
}

// ---- the material ----

TEST(WaterMaterialTest, DefaultsUpdateAndFresnel)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    Ref<WaterMaterialFresWave> material(stage.Make());
    EXPECT_EQ(material->GetWaterColor().y, 0.35f);
    EXPECT_EQ(material->GetLightDir(), Vector3(0, 0, -1));
    EXPECT_EQ(material->GetBits(), 1 | 2 | 4 | 32);
    // A mode and a frame stamp of -1 belong to a material that has neither been set up nor
    // prepared for a frame.
    EXPECT_EQ(material->GetRenderMode(), -1);
    EXPECT_EQ(material->GetFrameStamp(), -1);
    EXPECT_FLOAT_EQ(material->GetFresnelR0(), 0.02f);
    EXPECT_FALSE(material->IsFogEnabled());
    EXPECT_STREQ(material->GetType().Text(), "WaterMaterialFresWave");

    material->SetRefractionIndex(1.3333f);
    // The reflectance at vertical view is ((n - 1) / (n + 1)) squared: 0.3333 / 2.3333 is about
    // 0.1428, and its square about 0.0204.
    EXPECT_NEAR(material->GetFresnelR0(), 0.0204f, 1e-4f);

    material->SetScrollOffset(0.9f, 0.0f);
    material->SetScrollSpeed(0.5f, 3.0f);
    const float tau = material->GetWavePhase();
    // Half a second adds 0.25 to u and 1.5 to v. The sums 1.15 and 1.5 are brought back below 1,
    // giving 0.15 and 0.5, while the wave phase grows by 1.5 and is not reduced.
    material->Update(0.5f);
    float u = 0, v = 0;
    material->GetScrollOffset(u, v);
    EXPECT_NEAR(u, 0.15f, 1e-6f);
    EXPECT_NEAR(v, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(material->GetWavePhase(), tau + 1.5f);

    material->SetWaterColor(Vector4(0.1f, 0.2f, 0.3f, 0.5f));
    // The fourth component of the colour doubles as the alpha, and a new colour makes the prepared
    // opacity texture out of date.
    EXPECT_EQ(material->GetAlpha(), 0.5f);
    EXPECT_TRUE(material->IsOpacityDirty());

    // Texture numbers: 1 is accepted and ignored, others than 6 and 9 are not handled.
    EXPECT_EQ(material->SetTexture(1, nullptr, 0), Material::kTextureDone);
    EXPECT_EQ(material->SetTexture(3, nullptr, 0), Material::kTextureChannelNotHandled);
    EXPECT_EQ(material->SetTexture(9, nullptr, 0), Material::kTextureMissing);
    EXPECT_EQ(material->DuplicateTexture(9), Material::kTextureMissing);
    EXPECT_EQ(material->LoadTexture(6, nullptr, "opacity.tga", 1), Material::kTextureMissing);
    // No texture has been set on this material. The manager's cube test gets kTextureDone from the
    // same call once its cube texture is in place.
    EXPECT_EQ(material->CheckReady(), Material::kTextureNotResident);
}

// Runs Setup against displays with different gaps and compares the whole bit set, since one
// missing ability may clear several bits. The other checks read the same expected bits, so the
// table is the single source of truth for each case.
TEST(WaterMaterialTest, SetupBitsFollowTheDisplayAndTheStageSets)
{
    struct Case
    {
        uint32_t capabilities;
        int refuseStage;
        bool frames;
        uint8_t bits; // after Setup with the Fresnel switch on
    };
    const uint8_t fres = 2;
    // In these values 1 stands for interpolation, 2 for the Fresnel switch, 8 for the fourth set,
    // 16 for the light target and 32 for the detail animation. The bit 4 that the defaults carry
    // is gone after Setup in every case.
    const Case cases[] = {
        // Everything the fixed path wants: detail on and interpolated, the fourth set with cube maps.
        {kFixedCaps, 0, true, uint8_t(1 | fres | 8 | 16 | 32)},
        // No bump frames, or no dot product: no detail animation; interpolation follows the frame-blend set.
        {kFixedCaps, 0, false, uint8_t(1 | fres | 8)},
        {kCombine | kCombine4 | kCube, 0, true, uint8_t(1 | fres | 8)},
        {kCombine | kDot3 | kCube, 0, true, uint8_t(1 | fres | 8)},
        // No cube maps: no fourth-set bit.
        {kCombine | kCombine4 | kDot3, 0, true, uint8_t(1 | fres | 16 | 32)},
        // The frame-blend set's second stage refused: no interpolation.
        {kFixedCaps, 2, true, uint8_t(fres | 8 | 16 | 32)},
        // No combiner stages at all.
        {kCombine4 | kDot3 | kCube, 0, true, uint8_t(fres)},
    };
    for (const Case& c : cases)
    {
        WaterStage stage(c.capabilities, c.refuseStage);
        ASSERT_TRUE(stage.ok);
        Ref<WaterMaterialFresWave> material(stage.Make());
        std::unique_ptr<DetailFrames> frames(new DetailFrames(stage.kernel.get()));
        WaterManagerConfig config;
        // The clock and the bump frames are passed or left out together.
        ASSERT_TRUE(material->Setup(0, config, c.frames ? &frames->clock : nullptr,
                                    c.frames ? &frames->bumps : nullptr, 1));
        const std::string label = std::to_string(c.capabilities) + "/" + std::to_string(c.refuseStage);
        EXPECT_EQ(int(material->GetBits()), int(c.bits)) << label;
        // Without programs the mode is 0 and 1 is refused.
        EXPECT_EQ(material->GetRenderMode(), 0) << label;
        EXPECT_FALSE(material->SetRenderMode(1)) << label;
        EXPECT_TRUE(material->SetRenderMode(0)) << label;
        EXPECT_EQ(material->GetLightTarget() != nullptr, (c.bits & 16) != 0) << label;
        // The interpolation target needs two bits at once. With the second stage refused, bit 16
        // still gives a light target, but bit 1 is missing and so is the interpolation target.
        EXPECT_EQ(material->GetInterpolationTarget() != nullptr, (c.bits & 16) && (c.bits & 1)) << label;
        EXPECT_FLOAT_EQ(material->GetWaterColor().z, config.material.colour.z);
        material->SetDetailAnimation(false);
        EXPECT_FALSE(material->IsDetailAnimation());
        material->SetDetailAnimation(true);
        // Switching on succeeds only where Setup found the detail animation possible. A case that
        // ends with 1 + 2 + 8 = 11 stays off, whatever the caller asks for.
        EXPECT_EQ(material->IsDetailAnimation(), (c.bits & 32) != 0) << label;
    }
}

// The passes that fill textures belong to the frame and not to the tile: a repeated request within
// one frame must cost nothing. The test counts render target switches to see which passes ran.
TEST(WaterMaterialTest, PrepareFrameRunsOncePerDisplayFrame)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    DetailFrames frames(stage.kernel.get());
    Ref<WaterMaterialFresWave> material(AnimatedMaterial(stage, frames));
    ASSERT_TRUE(material->IsDetailAnimation());
    Ref<Texture> opacity(new Texture(PooledString("opacity"), stage.kernel->GetTextureManager(),
                                     stage.display->CreateTexture(), 0));
    ASSERT_EQ(material->SetTexture(6, opacity.p, 1), Material::kTextureDone);
    EXPECT_FLOAT_EQ(material->GetOpacityAmount(), 1.0f);

    // Starts a new display frame, then empties the log, so the counts below hold nothing from the
    // set-up.
    stage.display->BeginFrame(0.02f);
    stage.display->ClearLog();
    // SetDrawValue is what triggers the preparation. Of the sixteen calls the first does the work
    // and the other fifteen find the frame already prepared.
    for (int tile = 0; tile < 16; ++tile)
        material->SetDrawValue(1.0f);
    // One interpolation pass and one opacity pass, each into its own target.
    EXPECT_EQ(Count(stage.display->calls, "SetRenderTarget texture"), 2u);
    EXPECT_EQ(Count(stage.display->calls, "DrawThroughVertexType"), 2u);
    EXPECT_EQ(Count(stage.display->calls, "SetOrthographic -1 1 -1 1 -1000 1000"), 2u);
    EXPECT_FALSE(material->IsOpacityDirty());
    // The stamp takes the display's frame counter, and a match with it is what makes further calls
    // in the same frame do nothing.
    EXPECT_EQ(material->GetFrameStamp(), int32_t(stage.display->GetFrameCounter()));

    // The next frame interpolates again; the opacity waits until the colour or texture changes.
    stage.display->BeginFrame(0.02f);
    stage.display->ClearLog();
    material->SetDrawValue(1.0f);
    material->SetDrawValue(1.0f);
    // The two calls together add a single pass, the interpolation: the opacity texture is still
    // valid from the frame before.
    EXPECT_EQ(Count(stage.display->calls, "SetRenderTarget texture"), 1u);
    material->SetWaterColor(Vector4(0.2f, 0.2f, 0.2f, 1.0f));
    // The new colour alone does not start a pass in a frame already prepared, so the test moves on
    // to a new one and expects the interpolation and the opacity pass together.
    stage.display->BeginFrame(0.02f);
    stage.display->ClearLog();
    material->SetDrawValue(1.0f);
    EXPECT_EQ(Count(stage.display->calls, "SetRenderTarget texture"), 2u);
    // Every pass goes back to the window.
    EXPECT_EQ(Count(stage.display->calls, "SetRenderTarget window"), 2u);
}

// The light pass writes the lit bump map into a texture that all chunks of a draw share. The test
// follows the pass counter through small and large light changes and a new frame, then reads the
// log to see what the pass and the draw do.
TEST(WaterMaterialTest, TheLightPassRunsOnlyWhenTheLightMovesOrTheFrameChanges)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    DetailFrames frames(stage.kernel.get());
    Ref<WaterMaterialFresWave> material(AnimatedMaterial(stage, frames));
    ASSERT_TRUE(material->IsDetailAnimation());
    Ref<WaterGeometry> grid(new WaterGeometry());
    const float spacing[3] = {1, 1, 1}, scale[2] = {1, 1};
    ASSERT_TRUE(grid->Create(stage.kernel.get(), material.p, {3, 3}, spacing, scale, false));
    WaterTest::FixedView view;
    WaterDisplay& display = *stage.display;
    GeometryChunk* chunks[2] = {grid->GetChunk(), grid->GetChunk()};
    const Matrix4 matrices[2];
    // Without a light list the material's own light serves.
    const LightList* none[2] = {nullptr, nullptr};
    display.BeginFrame(0.02f);
    // Taken once, before the first draw, and compared again at the very end, so a state left
    // changed by a later draw shows up too.
    const StateSnapshot before(display);
    material->DrawChunks(display, &view, chunks, none, matrices, 2);
    // Two chunks, one pass: it is run per call and not per chunk.
    EXPECT_EQ(material->GetLightPassCount(), 1u);
    EXPECT_TRUE(StateSnapshot(display) == before);

    LightList lights;
    ParallelLight sun;
    sun.direction = Vector3(0, 0, -1);
    sun.diffuse = Colour{1, 1, 1, 1};
    lights.PushBack(&sun);
    const LightList* lit[2] = {&lights, &lights};
    // White, like the diffuse colour of the sun, which leaves the direction and the frame as the
    // things that vary in the steps below.
    material->SetLightColor(Vector4(1, 1, 1, 1));
    struct Step
    {
        float dz;       // change of the light's direction
        bool newFrame;
        uint32_t passes; // total after the draw
    };
    // The node's light is not the material's own: the first lit draw runs the pass again.
    const Step steps[] = {{0.0f, false, 2}, {0.005f, false, 2}, {0.02f, false, 3}, {0.0f, true, 4}, {0.0f, false, 4}};
    // The total goes 2, 2, 3, 4, 4. A change of 0.005 is too small to count, the next one of 0.02
    // brings the direction 0.025 away from the last lit one and runs the pass, a new frame runs it
    // with an unmoved light, and the last step repeats the draw with nothing changed.
    for (const Step& s : steps)
    {
        // The list holds the sun's address, so the edit is seen by the next draw without adding
        // the light again.
        sun.direction.z += s.dz;
        if (s.newFrame)
            display.BeginFrame(0.02f);
        material->DrawChunks(display, &view, chunks, lit, matrices, 2);
        EXPECT_EQ(material->GetLightPassCount(), s.passes) << s.dz << " " << s.newFrame;
    }
    // The pass lights the interpolated bump map on stage 0 (stage 1 only multiplies by the light colour).
    display.BeginFrame(0.02f);
    display.ClearLog();
    material->DrawChunks(display, &view, chunks, lit, matrices, 2);
    std::vector<std::string> pass;
    bool inside = false;
    for (const std::string& call : display.calls)
    {
        // Collects the texture binds made between the switch to the texture target and the next
        // switch. Each entry is cut at " stage ", which drops the part before it, so the
        // comparison is about stages and not about a particular texture.
        if (call.rfind("SetRenderTarget", 0) == 0)
            inside = call == "SetRenderTarget texture 0";
        else if (inside && call.rfind("TextureBind", 0) == 0)
            pass.push_back(call.substr(call.find(" stage ")));
    }
    EXPECT_EQ(pass, (std::vector<std::string>{" stage 0 = 1", " stage 1 = 1"}));
    // DrawChunks runs just the light pass here; the interpolation pass hangs on SetDrawValue,
    // which this test does not call.
    EXPECT_EQ(Count(display.calls, "DrawThroughVertexType"), 1u);

    // Drawn with the light target on stage 1 and the detail combiner; every state put back.
    display.ClearLog();
    // Same frame and same light, so no pass runs and the log holds the draw of the two chunks
    // alone.
    material->DrawChunks(display, &view, chunks, lit, matrices, 2);
    EXPECT_EQ(Count(display.calls, "DrawIndexed"), 2u);
    EXPECT_EQ(Count(display.calls, "ApplyTexEnv"), 2u);
    // Cleaning up happens once for the whole call, while DrawIndexed runs once for each chunk.
    EXPECT_EQ(Count(display.calls, "UnbindTexture 1"), 1u);
    EXPECT_EQ(Count(display.calls, "ResetTextureMatrix 0"), 1u);
    EXPECT_TRUE(StateSnapshot(display) == before);
}

// With no clock and no bump frames there is no detail combiner to use, so the chunks fall back to
// the display's own lighting with the water colour as the material.
TEST(WaterMaterialTest, WithoutDetailTheChunksAreLitByTheNodeLight)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    Ref<WaterMaterialFresWave> material(stage.Make());
    WaterManagerConfig config;
    // All components differ, so a swapped or dropped channel would show in the material colours
    // compared below.
    config.material.colour = Vector4(0.2f, 0.4f, 0.6f, 1.0f);
    ASSERT_TRUE(material->Setup(0, config, nullptr, nullptr, 0));
    EXPECT_FALSE(material->IsDetailAnimation());
    Ref<WaterGeometry> grid(new WaterGeometry());
    const float spacing[3] = {1, 1, 1}, scale[2] = {1, 1};
    ASSERT_TRUE(grid->Create(stage.kernel.get(), material.p, {2, 2}, spacing, scale, false));
    WaterTest::FixedView view;
    WaterDisplay& display = *stage.display;
    LightList lights;
    ParallelLight sun;
    lights.PushBack(&sun);
    GeometryChunk* chunks[2] = {grid->GetChunk(), grid->GetChunk()};
    // The lists run parallel to the chunks. A null entry means that its chunk has no lights, so
    // lighting is switched on for the first and off for the second, once each.
    const LightList* lit[2] = {&lights, nullptr};
    const Matrix4 matrices[2];
    const StateSnapshot before(display);
    display.ClearLog();
    material->DrawChunks(display, &view, chunks, lit, matrices, 2);
    // Texturing off (no opacity), the water colour as the material, light 0 for the lit chunk only.
    EXPECT_EQ(Count(display.calls, "EnableTextureCached 0"), 1u);
    EXPECT_EQ(display.GetContext()->material.diffuse, (Colour{0.2f, 0.4f, 0.6f, 1.0f}));
    EXPECT_EQ(display.GetContext()->material.ambient, (Colour{0.2f, 0.4f, 0.6f, 1.0f}));
    EXPECT_EQ(Count(display.calls, "SetLight 0 3"), 1u);
    EXPECT_EQ(Count(display.calls, "EnableLighting 1"), 1u);
    EXPECT_EQ(Count(display.calls, "EnableLighting 0"), 1u);
    EXPECT_EQ(Count(display.calls, "DrawIndexed"), 2u);
    EXPECT_TRUE(StateSnapshot(display) == before);
}

// ---- the plugin ----

TEST(WaterPlugin, PreparesTheDisplayOnceAndFreesTheStagesAtClose)
{
    auto stage = std::make_unique<WaterStage>(kFixedCaps);
    ASSERT_TRUE(stage->ok);
    Ref<WaterMaterialFresWave> first(stage->Make("One.WaterMaterialFresWave"));
    Ref<WaterMaterialFresWave> second(stage->Make("Two.WaterMaterialFresWave"));
    WaterDisplay* display = stage->display;
    // Two materials exist, yet the stages were requested once: 2 for frame blend, 2 for bump
    // light, 3 for detail, 1 for the fourth set and 2 for opacity.
    EXPECT_EQ(display->CountOf("CreateTexEnv"), 10u);
    ASSERT_NE(first->GetDisplaySetup(), nullptr);
    EXPECT_EQ(first->GetDisplaySetup(), second->GetDisplaySetup());
    VertexType* layout = first->GetDisplaySetup()->GetWaveLayout();
    ASSERT_NE(layout, nullptr);
    // The record has to match what the wave grid writes. The four slope floats start at byte 20
    // and take 16 bytes, the texture coordinates follow at 36 with 8 bytes, and that ends at 44.
    EXPECT_EQ(layout->GetStride(0), 44u);
    EXPECT_EQ(layout->FindComponentOffset(kVcGeneric0 + 2), 20);
    EXPECT_EQ(layout->FindComponentOffset(kVcTexCoord0), 36);

    // The kernel closes with the materials still held: the stages go back while the display lives.
    display->AddRef();
    // The extra reference keeps the display and its log readable after the kernel has gone. The
    // two materials are still held, so the test also covers materials that outlive their kernel.
    stage->kernel.reset();
    EXPECT_EQ(display->CountOf("FreeTexEnv"), 10u);
    // The set-up object can still be reached through the material, but its stage sets are empty,
    // so its users must ask the Has functions first.
    EXPECT_FALSE(first->GetDisplaySetup()->HasFrameBlend());
    display->Release();
}

// A stage set is all or nothing: one refusal empties that set, gives back what it had made and
// leaves the other sets intact.
TEST(WaterPlugin, AStageThatCannotBeMadeTakesItsWholeSet)
{
    struct Case
    {
        int refuse;
        int skipped; // stages of the refused set not asked for
        bool frameBlend, bumpLight, detail, fourth, opacity;
    };
    // Stages are asked in set order: frame blend (1, 2), bump light (3, 4), detail (5-7), fourth (8), opacity
    // (9, 10).
    const Case cases[] = {{1, 1, false, true, true, true, true}, {2, 0, false, true, true, true, true},
                          {4, 0, true, false, true, true, true}, {6, 1, true, true, false, true, true},
                          {8, 0, true, true, true, false, true}, {10, 0, true, true, true, true, false}};
    // Each case refuses a single request, so the numbering up to that request is the undisturbed
    // one. Refusing 6 hits the middle of the detail set: 5 has been made, 7 is never asked for,
    // and the next set continues as usual.
    for (const Case& c : cases)
    {
        WaterStage stage(kFixedCaps, c.refuse);
        ASSERT_TRUE(stage.ok);
        Ref<WaterMaterialFresWave> material(stage.Make());
        WaterDisplaySetup* setup = material->GetDisplaySetup();
        EXPECT_EQ(setup->HasFrameBlend(), c.frameBlend) << c.refuse;
        EXPECT_EQ(setup->HasBumpLight(), c.bumpLight) << c.refuse;
        EXPECT_EQ(setup->HasDetail(), c.detail) << c.refuse;
        EXPECT_EQ(setup->HasFourth(), c.fourth) << c.refuse;
        EXPECT_EQ(setup->HasOpacity(), c.opacity) << c.refuse;
        // What a refused set had made is given back at once.
        size_t made = stage.display->CountOf("CreateTexEnv") - 1, freed = stage.display->CountOf("FreeTexEnv");
        // Works out how many stages of the refused set had been granted before the refusal, and so
        // must be freed: 6 - 5 = 1 for the detail set, 0 for a set refused at its first stage.
        const int setSize = c.refuse <= 2 ? c.refuse - 1 : c.refuse <= 4 ? c.refuse - 3 : c.refuse <= 7 ? c.refuse - 5
                            : c.refuse == 8 ? 0 : c.refuse - 9;
        EXPECT_EQ(freed, size_t(setSize)) << c.refuse;
        // Of the ten stages one is refused and some are not asked for; refusing 6 leaves 9 - 1 = 8
        // made.
        EXPECT_EQ(made, size_t(9 - c.skipped)) << c.refuse;
    }
}

// ---- the manager ----

namespace
{
    // A configuration file and six 4 x 4 faces beside it.
    struct WaterFiles
    {
        QovTest::TempFolder folder;
        // Writes a configuration file and returns its path. The two texts are pasted unchanged
        // into their blocks, so they must bring their own semicolons and line ends. Without faces
        // the CubeTextures block is left out, but the six pictures are written all the same.
        std::string Config(const std::string& detail, const std::string& material = "", bool faces = true)
        {
            std::string text = "version 1.0\nWaterManager(WaterManagerGeneric)\n{\n  DetailAnim\n  {\n" + detail +
                               "  }\n  WaterMaterial\n  {\n" + material + "  }\n";
            if (faces)
                text += "  CubeTextures\n  {\n    posX = \"px.tga\";\n    negX = \"nx.tga\";\n    negZ = \"nz.tga\";\n"
                        "    posZ = \"pz.tga\";\n    posY = \"py.tga\";\n    negY = \"ny.tga\";\n  }\n";
            text += "}\n";
            folder.Write("water.config.txt", text);
            for (const char* face : {"px", "nx", "nz", "pz", "py", "ny"})
                folder.Write(std::string(face) + ".tga", Tga(4, 4));
            return folder.Path("water.config.txt");
        }
        // An uncompressed 32-bit picture.
        static std::string Tga(int w, int h)
        {
            // An 18-byte TGA header of zeros, filled in where needed: type 2 for uncompressed
            // colour, the low bytes of width and height, 32 bits per pixel and 8 of them alpha.
            // The high size bytes stay 0, so a side must stay below 256. A 4 x 4 picture takes 18
            // + 64 = 82 bytes.
            std::string out(18, '\0');
            out[2] = 2;
            out[12] = char(w);
            out[14] = char(h);
            out[16] = 32;
            out[17] = 8;
            out += std::string(size_t(w * h * 4), '\x80');
            return out;
        }
    };

    // Creates the manager by its registered name and checks the concrete class. The Ref cannot be
    // copied, so it lives on the heap; its owner can then release the manager before the end of
    // the test by resetting the pointer.
    Ref<WaterManagerGeneric>* NewGeneric()
    {
        WaterManager* made = WaterManager::Create("WaterManagerGeneric");
        auto* generic = dynamic_cast<WaterManagerGeneric*>(made);
        EXPECT_NE(generic, nullptr);
        return new Ref<WaterManagerGeneric>(generic);
    }
}

TEST(WaterManagerTest, CreatedByNameAndBuiltWithoutDetailAnimation)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    EXPECT_EQ(WaterManager::Create("WaterManagerNone"), nullptr);
    WaterManagerConfig config;
    // A maximum height of 0 switches the detail animation off, so Build makes neither a clock nor
    // bump frames.
    config.detail.maxHeight = 0.0f;
    std::unique_ptr<Ref<WaterManagerGeneric>> first(NewGeneric()), second(NewGeneric());
    ASSERT_TRUE((*first)->Build(stage.kernel.get(), nullptr, config, PooledString(), 0));
    EXPECT_EQ((*first)->GetClock(), nullptr);
    EXPECT_EQ((*first)->GetBumpAnimation(), nullptr);
    // No faces named: no cube texture, and the material knows none.
    EXPECT_EQ((*first)->GetCubeTexture(), nullptr);
    ASSERT_NE((*first)->GetMaterial(), nullptr);
    EXPECT_EQ((*first)->GetRenderMode(), 0);
    EXPECT_FALSE((*first)->SetRenderMode(1));
    // The manager returns the scale it has set and passes it on to its material, which the next
    // line checks.
    EXPECT_FLOAT_EQ((*first)->SetNormalScale(2.0f), 2.0f);
    EXPECT_FLOAT_EQ((*first)->GetMaterial()->GetNormalScale(), 2.0f);
    ASSERT_TRUE((*second)->Build(stage.kernel.get(), nullptr, config, PooledString(), 0));
    int n1 = 0, n2 = 0;
    // The return value 1 says that a number was read. The running number belongs to the process,
    // not to the kernel or the test, so the names are compared with each other and not with a
    // fixed value.
    ASSERT_EQ(std::sscanf((*first)->GetMaterial()->GetDecoratedName().Text(), "Water%dDefault", &n1), 1);
    ASSERT_EQ(std::sscanf((*second)->GetMaterial()->GetDecoratedName().Text(), "Water%dDefault", &n2), 1);
    EXPECT_EQ(n2, n1 + 1);
    EXPECT_STREQ((*first)->GetMaterial()->GetKind().Text(), "WaterMaterialFresWave");
}

// Covers the ways to get detail frames: computed by an animation plugin, carried by the
// configuration, or none, and what Build leaves behind when it fails.
TEST(WaterManagerTest, TheDetailClockAndTheWaysItsFramesAreMade)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    WaterManagerConfig config;
    config.detail.name = PooledString("WaterAnimationFFT");
    config.detail.size = {8, 8};
    config.detail.sampleRate = 10;
    config.detail.period = 5;
    config.detail.maxHeight = 1.0f;
    std::unique_ptr<Ref<WaterManagerGeneric>> manager(NewGeneric());
    ASSERT_TRUE((*manager)->Build(stage.kernel.get(), nullptr, config, PooledString(), 0));
    ASSERT_NE((*manager)->GetClock(), nullptr);
    // Ten samples a second over a period of 5 seconds make 50 frames, each with a bump texture of
    // its own.
    EXPECT_EQ((*manager)->GetClock()->frameCount, 50);
    EXPECT_EQ((*manager)->GetBumpAnimation()->GetTextureCount(), 50);
    EXPECT_TRUE((*manager)->GetMaterial()->IsDetailAnimation());
    (*manager)->Update(5.25f);
    // The clock repeats after 5 seconds, so 5.25 counts as 0.25, which is 2.5 frames: frame 2 and
    // halfway to frame 3. The wave phase does not repeat with it; it is 3 * 5.25 = 15.75.
    EXPECT_EQ((*manager)->GetClock()->currentFrame, 2);
    EXPECT_NEAR((*manager)->GetClock()->fraction, 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ((*manager)->GetMaterial()->GetWavePhase(), 15.75f);

    // Frames carried by the configuration ("WANI") skip the animation plugins: an unknown name does not matter.
    WaterManagerConfig baked = config;
    baked.detail.name = PooledString("NoSuchAnimation");
    baked.detail.sampleRate = 2;
    baked.detail.period = 1;
    // Two frames of 8 x 8 words at 4 bytes each, 512 bytes. The count of 2 has to agree with the
    // rate and the period set just above.
    baked.detail.frameBytes = 2 * 64 * 4;
    baked.detail.frames.reset(new uint32_t[2 * 64]());
    std::unique_ptr<Ref<WaterManagerGeneric>> fromFile(NewGeneric());
    ASSERT_TRUE((*fromFile)->Build(stage.kernel.get(), nullptr, baked, PooledString(), 0));
    EXPECT_EQ((*fromFile)->GetBumpAnimation()->GetTextureCount(), 2);

    // Rate x period below 1: built without the detail animation. An animation that refuses its settings, or
    // an unknown one, fails the build.
    struct Case
    {
        const char* name;
        int rate, period;
        Size size;
        bool built, clock;
    };
    // A product of rate and period equal to 0 gives no frames and still succeeds. In the last two
    // rows the build fails after the clock has been made, so a clock alone is no sign of a
    // finished build. The size 6 x 8 is refused where 8 x 8 was accepted.
    const Case cases[] = {{"WaterAnimationFFT", 0, 5, {8, 8}, true, false},
                          {"WaterAnimationFFT", 10, 0, {8, 8}, true, false},
                          {"WaterAnimationFFT", 2, 1, {6, 8}, false, true},
                          {"NoSuchAnimation", 2, 1, {8, 8}, false, true}};
    for (const Case& c : cases)
    {
        WaterManagerConfig odd = config;
        odd.detail.name = PooledString(c.name);
        odd.detail.sampleRate = c.rate;
        odd.detail.period = c.period;
        odd.detail.size = c.size;
        std::unique_ptr<Ref<WaterManagerGeneric>> m(NewGeneric());
        EXPECT_EQ((*m)->Build(stage.kernel.get(), nullptr, odd, PooledString(), 0), c.built) << c.name << c.rate;
        EXPECT_EQ((*m)->GetClock() != nullptr, c.clock) << c.name << c.rate;
    }
}

// The face names in the configuration are relative, so the folder is passed to Build separately.
// The first build finds six equal faces; the second meets a face of another size.
TEST(WaterManagerTest, BuildsTheCubeFromTheFacesBesideItsFile)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    WaterFiles files;
    // The height of 0 leaves the detail animation out, so the cube texture is the one thing this
    // build has to make.
    const std::string path = files.Config("    animMaxHeight = 0;\n");
    WaterManagerConfig config;
    ASSERT_TRUE(config.Load(PooledString(path.c_str()), nullptr)) << config.GetFault();
    std::unique_ptr<Ref<WaterManagerGeneric>> manager(NewGeneric());
    const std::string folder = files.folder.Path("");
    ASSERT_TRUE((*manager)->Build(stage.kernel.get(), nullptr, config, PooledString(folder.c_str()), 0));
    Texture* cube = (*manager)->GetCubeTexture();
    ASSERT_NE(cube, nullptr);
    // Texture number 9 is the material's cube map; the material must hold the very texture the
    // manager made.
    EXPECT_EQ((*manager)->GetMaterial()->GetTexturePointer(9), cube);
    int number = 0;
    EXPECT_EQ(std::sscanf(cube->GetName().Text(), "WaterCubeMap_%d", &number), 1);
    EXPECT_EQ(cube->GetDisplayTexture()->GetDescription().dimension, 1);
    EXPECT_EQ((*manager)->GetMaterial()->CheckReady(), Material::kTextureDone);

    // A face of another size, or a missing one: no cube texture, the build still succeeds.
    files.folder.Write("ny.tga", WaterFiles::Tga(8, 8));
    // The same configuration is used again; just the file on disk has changed, to 8 x 8 beside
    // five faces of 4 x 4.
    std::unique_ptr<Ref<WaterManagerGeneric>> uneven(NewGeneric());
    ASSERT_TRUE((*uneven)->Build(stage.kernel.get(), nullptr, config, PooledString(folder.c_str()), 0));
    EXPECT_EQ((*uneven)->GetCubeTexture(), nullptr);
    EXPECT_EQ((*uneven)->GetMaterial()->GetTexturePointer(9), nullptr);
}

TEST(WaterManagerTest, TheOpacityAmountKeepsItsFraction)
{
    WaterStage stage(kFixedCaps);
    ASSERT_TRUE(stage.ok);
    WaterFiles files;
    const std::string path = files.Config("    animMaxHeight = 0;\n", "    opacityTex = \"shore.tga\";\n    "
                                                                       "opacityAmount = 0.35;\n");
    // The database name and the file name together form the name under which the texture is looked
    // up, here with "-tex" at the end.
    ResourceDatabase database("waterfiles", files.folder.Path("").c_str());
    // The texture the resolver would load, already known to the kernel's texture manager.
    Texture* shore = new Texture(PooledString("waterfiles:shore.tga-tex"), stage.kernel->GetTextureManager());
    WaterManagerConfig config;
    ASSERT_TRUE(config.Load(PooledString(path.c_str()), nullptr)) << config.GetFault();
    std::unique_ptr<Ref<WaterManagerGeneric>> manager(NewGeneric());
    ASSERT_TRUE((*manager)->Build(stage.kernel.get(), &database, config, PooledString(), 0));
    // No shore.tga is written to the folder, so finding this pointer shows that the lookup by name
    // reached the texture registered above.
    ASSERT_EQ((*manager)->GetMaterial()->GetTexturePointer(6), shore);
    // Had the amount passed through a whole number on its way from the file to the material, it
    // would be 0 here.
    EXPECT_FLOAT_EQ((*manager)->GetMaterial()->GetOpacityAmount(), 0.35f);
    EXPECT_TRUE((*manager)->GetMaterial()->IsOpacityDirty());
    // The manager and its material go first; after that the test gives back its own reference to
    // the texture.
    manager.reset();
    shore->Release();
}

TEST(WaterMaterialTest, ADisplayNamingProgramsItCannotMakeLeavesTheFixedPath)
{
    // The recording display has no program managers, as the null display of the headless tools has none.
    WaterStage stage(kFixedCaps | kPrograms | kCombiners);
    // The capability bits claim programs and combiners, but the display offers no program manager.
    // Setup has to go by what it can really make, and still succeed.
    ASSERT_TRUE(stage.ok);
    ASSERT_EQ(stage.display->GetVertexProgramManager(), nullptr);
    Ref<WaterMaterialFresWave> material(stage.Make());
    WaterManagerConfig config;
    EXPECT_TRUE(material->Setup(0, config, nullptr, nullptr, 1));
    // The programs bit is cleared in spite of the display's claim, and mode 1, which depends on
    // programs, stays refused.
    EXPECT_EQ(material->GetBits() & WaterMaterialFresWave::kPrograms, 0);
    EXPECT_EQ(material->GetWaveProgram(), nullptr);
    EXPECT_FALSE(material->SetRenderMode(1));
    EXPECT_EQ(material->GetRenderMode(), 0);
}
