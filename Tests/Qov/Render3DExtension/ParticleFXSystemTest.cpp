// Running particle effects: emission and the random spreads, the engine's four emitters, the quads and strips
// they build for the recording display, the field and colour modifiers, the fixed-step system and its node, and
// the particle cache that draws every effect of a viewport in one flush.
#include "../Render3DCore/SceneTestSupport.h"

#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/Render3DCore/RenderBox.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DExtension/ParticleFXCache.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/Render3DExtension/ParticleFXEmitters.h"
#include "Qov/Render3DExtension/ParticleFXModifiers.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/RenderObjectSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace Qov::PluginRegistration
{
    // Drives effects at two levels: Bench runs one emitter by hand on a PlacedSystem whose frame
    // and lifetime the test sets, while PfxStage::Start turns an effect text into a resource and
    // then into a running node. Both need a PfxStage first, because it registers the plugins and
    // holds the kernel, the materials and the loaded resources. Emit fills records reached through
    // an array of pointers, BuildVertices turns the live ones into vertices and queues the emitter
    // in the kernel's ParticleFXCache, and Flush issues the draws. Tests then read the records,
    // the emitter's buffers or the recorded display calls. Random seeds are fixed, so PlacedSystem
    // runs repeat.
    void RegisterParticleFXResource(const PluginEntry& entry);
    void RegisterParticleFXBaseSystem(const PluginEntry& entry);
    void RegisterParticleFXEmitterPoint(const PluginEntry& entry);
    void RegisterParticleFXFieldModifier(const PluginEntry& entry);
    void RegisterParticleFXColorModifier(const PluginEntry& entry);
}

namespace
{
    // Must run before an effect text is started, since systems, emitters and modifiers are made by
    // their kind names. PfxStage calls it in its constructor, so each stage registers the kinds
    // again.
    void RegisterPfxPlugins()
    {
        PluginRegistration::RegisterParticleFXBaseSystem(PluginEntries::Render3DExtension_basic);
        PluginRegistration::RegisterParticleFXEmitterPoint(PluginEntries::Render3DExtension_point);
        PluginRegistration::RegisterParticleFXFieldModifier(PluginEntries::Render3DExtension_field);
        PluginRegistration::RegisterParticleFXColorModifier(PluginEntries::Render3DExtension_color);
    }

    // A material that can be told it is not ready, registered as the kind "mpnotex".
    class WaitingMaterial : public SceneTest::ColourMaterial
    {
    public:
        // 0 means ready and the nonzero value makes BuildVertices skip the emitter. The flag is
        // static, so it switches every WaitingMaterial at once, which is why PfxStage sets it back
        // to true for the next test.
        int CheckReady() override { return ready ? 0 : 4; }
        static inline bool ready = true;
    };

    // Answers only for the kind "mpnotex" and looks at nothing of the display, so a material name
    // ending in that kind, such as "late.mpnotex", leads to a WaitingMaterial.
    class WaitingMaterialPlugin : public MaterialPlugin
    {
    public:
        WaitingMaterialPlugin()
            : MaterialPlugin(PluginEntries::Render3DCore_mpnotex.name, PluginEntries::Render3DCore_mpnotex.classId,
                             PluginEntries::Render3DCore_mpnotex.groupId)
        {
        }
        bool IsSupported(Display*, PooledString* kind) override { return *kind == PooledString("mpnotex"); }
        Material* CreateMaterial(MaterialManager*, RenderKernel*) override { return new WaitingMaterial(); }
    };

    // A system whose node frame and particle lifetime a test sets, for driving emitters and modifiers alone.
    class PlacedSystem : public ParticleFXBaseSystem
    {
    public:
        // The seed is passed in so that two systems with the same seed draw the same numbers; the
        // test for an exact value without variation compares two such systems.
        explicit PlacedSystem(uint32_t seed) { SeedRandom(seed); }
        // Replaces the frame of a node with the two public fields, so a test can move or turn the
        // emitter between calls without building a scene.
        void GetWorldFrame(Vector3& position, Quaternion& orientation) override
        {
            position = where;
            orientation = turn;
        }
        // Ignores the time it is asked for: the lifetime is the same over the whole effect. Age
        // divided by this value is where size and colour tracks are read, and 0 stands for an
        // effect without a particle lifetime.
        float GetParticleLifetime(float) override { return lifetime; }
        Vector3 where;
        Quaternion turn;
        float lifetime = 1.0f;
    };

    // Takes over the one reference the caller holds and gives it back at the end of the scope; it
    // adds none of its own. Copying is forbidden because two copies would release the same
    // reference twice. A null pointer is allowed and simply not released.
    template <class T>
    struct Ref
    {
        explicit Ref(T* p = nullptr) : object(p) {}
        ~Ref()
        {
            if (object)
                object->Release();
        }
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        T* operator->() const { return object; }
        T* get() const { return object; }
        T* object;
    };

    // Kept apart from Effect so that texts written out by hand can include it, or leave it out to
    // check that an effect without a material does not start.
    const char* const kMaterialSection = "material(fx.notex) { }\n";

    // A kernel on the recording display with the stand-in materials and the engine's particle plugins, and
    // effects loaded from texts.
    struct PfxStage : SceneTest::Stage
    {
        PfxStage()
        {
            RegisterPfxPlugins();
            waiting = new WaitingMaterialPlugin();
            WaitingMaterial::ready = true;
        }
        // The body runs before the Stage base is torn down, so the resources, which were given the
        // kernel's pointer, go while the kernel still exists.
        ~PfxStage()
        {
            resources.clear();
            waiting->Release();
        }

        // The resource of an effect text (loaded, with this stage's kernel), or null when it does not load.
        ParticleFXResource* Load(const std::string& text)
        {
            // The number is that of the resources loaded so far, so the first effect of a stage is
            // "e0.pfx.txt". A text that fails to load is not counted, and the next one reuses its
            // name and overwrites its file.
            const std::string name = "e" + std::to_string(resources.size()) + ".pfx.txt";
            folder.Write(name, text);
            auto resource = std::make_unique<ParticleFXResource>(PooledString(name.c_str()), nullptr);
            std::string path = folder.Path(name);
            if (resource->LoadText(0, path.data()) != RES_OK)
                return nullptr;
            // Needed before CreateInstance, which returns null for a resource without a kernel.
            resource->SetKernel(kernel.get());
            resources.push_back(std::move(resource));
            // The stage keeps ownership. The pointer stays good when later loads grow the vector,
            // because only the unique_ptr is moved and not the resource it points to.
            return resources.back().get();
        }

        // Gives null both when the text does not load and when the instance cannot be made, so a
        // caller cannot tell the two apart. A node that is returned carries one reference, which
        // the caller must release, usually through Ref.
        ParticleFXSystem* Start(const std::string& text)
        {
            ParticleFXResource* resource = Load(text);
            return resource ? dynamic_cast<ParticleFXSystem*>(resource->CreateInstance()) : nullptr;
        }

        QovTest::TempFolder folder;
        std::vector<std::unique_ptr<ParticleFXResource>> resources;
        WaitingMaterialPlugin* waiting = nullptr;
    };

    // The result is borrowed from the node and must not be released. It is null for a null node
    // and for a plugin of another class, so callers can assert on it directly.
    ParticleFXBaseSystem* BaseOf(ParticleFXSystem* node)
    {
        return node ? dynamic_cast<ParticleFXBaseSystem*>(node->GetPlugin()) : nullptr;
    }

    // Builds the smallest complete text around the given keys. Whatever is passed as rest follows
    // the emitter as whole sections, for example "modifier(color) { }\n" or a particle section.
    std::string Effect(const std::string& system, const std::string& emitter, const std::string& rest = "")
    {
        return "version 1.0\nsystem { " + system + " }\n" + kMaterialSection + "emitter(point) { " + emitter + " }\n" + rest;
    }

    // A started emitter of a class without a factory, on a definition of its own.
    template <class Emitter>
    struct Bench
    {
        // The system section only satisfies the parser: the emitter works with capacity_, not with
        // the 10 particles named there. The pointer array starts out as nulls with one slot more
        // than the capacity, and Init fills it with the emitter's records.
        Bench(PfxStage& stage, const std::string& emitterSection, int32_t capacity_, uint32_t seed = 7)
            : system(new PlacedSystem(seed)), capacity(capacity_), pointers(size_t(capacity_) + 1)
        {
            const std::string text = "version 1.0\nsystem { maxParticles = 10; }\n" + emitterSection;
            definition.SetLogging(false);
            loaded = definition.LoadText("b.pfx.txt", text.data(), text.size());
            stage.kernel->GetMaterialManager()->GetMaterial(material, "bench.notex");
            // Made before the check on loaded, because the destructor releases the emitter without
            // testing for null.
            emitter.object = new Emitter();
            // After a failed load the emitter is never initialised and the pointers stay null, so
            // a test must assert loaded before it touches a record.
            if (!loaded)
                return;
            emitter->CopyFrom(*definition.GetEmitterDefn());
            emitter->Init(system.get(), stage.kernel.get(), material, pointers.data(), capacity,
                          definition.GetEmitterDefn(), definition.GetParticleSection());
        }
        // Lets go of the emitter first, while the material, the pointer array and the system it
        // was given still exist. The object is then set to null so that the destructor of Ref does
        // not release it a second time.
        ~Bench()
        {
            emitter.object->Release();
            emitter.object = nullptr;
            if (material)
                material->Release();
        }
        // The accumulator is a parameter by value, so what is left of it after the call is dropped
        // and each call states its whole debt. The live count, in contrast, is a member and
        // carries over, so repeated calls add to the same set of particles.
        int32_t Emit(float accumulator, float t = 0.0f)
        {
            emitter->Emit(system.get(), pointers.data(), live, t, system->where, accumulator);
            return live;
        }

        ParticleFXDefinition definition;
        bool loaded = false;
        Ref<PlacedSystem> system;
        Material* material = nullptr;
        Ref<Emitter> emitter;
        int32_t capacity;
        std::vector<ParticleRecord*> pointers;
        int32_t live = 0;
    };

    void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }

    // The tolerance is 0.02 of a thousandth, enough for float rounding but far below the grid:
    // 1.234 scales to 1234 and passes, 1.2345 scales to 1234.5 and misses by 0.5.
    bool OnThousandth(float value)
    {
        const double scaled = double(value) * 1000.0;
        return std::fabs(scaled - std::round(scaled)) < 0.02;
    }
}

// The table fits taking floor(accumulator - 0.5) particles, capped by the free records: 2.6 gives
// floor(2.1) = 2 and keeps 0.6, while 1.4 gives floor(0.9) = 0 and keeps everything. With 3 free
// records 10.2 emits 3 and still owes 7.2. Negative and undefined debts emit nothing and stay as
// they are, and 1e30 is too large for a float to notice the 4 taken away.
TEST(ParticleFXEmission, TheAccumulatorKeepsBetweenHalfAndOneAndAHalfParticles)
{
    const struct
    {
        float accumulator;
        int32_t free;
        int32_t emitted;
        float kept;
    } cases[] = {{1.4f, 10, 0, 1.4f}, {2.6f, 10, 2, 0.6f}, {10.2f, 3, 3, 7.2f}, {0.0f, 10, 0, 0.0f},
                 {-3.0f, 10, 0, -3.0f}, {5.0f, 0, 0, 5.0f}, {1e30f, 4, 4, 1e30f}, {NAN, 4, 0, NAN}};
    for (const auto& c : cases)
    {
        float accumulator = c.accumulator;
        EXPECT_EQ(ParticleFXEmitter::TakeEmission(accumulator, c.free), c.emitted) << c.accumulator;
        // NaN compares unequal to everything, itself included, so the float comparison below could
        // never pass for that case.
        if (std::isnan(c.kept))
            EXPECT_TRUE(std::isnan(accumulator));
        else
            EXPECT_FLOAT_EQ(accumulator, c.kept) << c.accumulator;
    }
}

// A draw is value - |variation| / 2 plus a whole number of thousandths below |variation|. For 5
// and 2 that is 4.000 up to 5.999, so the lower end can be reached and the upper one cannot. The
// sign of the variation makes no difference.
TEST(ParticleFXEmission, RandomVaryStaysWithinHalfTheVariationInThousandths)
{
    Ref<PlacedSystem> system(new PlacedSystem(1234));
    const struct
    {
        float value, variation;
    } cases[] = {{5.0f, 2.0f}, {5.0f, -2.0f}, {0.0f, 0.01f}, {-3.0f, 0.5f}};
    for (const auto& c : cases)
    {
        KeyTrack<float> value, variation;
        value.AddKey(0.0f, c.value);
        variation.AddKey(0.0f, c.variation);
        const float half = std::fabs(c.variation) / 2.0f;
        // The two start at the opposite ends of the range, so they only reach the other side if
        // draws really fall there.
        float lowest = c.value + half, highest = c.value - half;
        for (int i = 0; i < 4000; ++i)
        {
            const float v = system->RandomVary(value, variation, 0.0f);
            ASSERT_GE(v, c.value - half - 1e-5f) << c.variation;
            ASSERT_LT(v, c.value + half) << c.variation;
            ASSERT_TRUE(OnThousandth(v - (c.value - half))) << v;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        // The draws cover the range.
        EXPECT_LT(lowest, c.value - half + half * 0.1f + 0.0015f) << c.variation;
        // Both bounds ask for a draw in the outer tenth of the half range, with 0.0015 more for
        // the coarse grid. With a variation of 0.01 there are only ten values, the largest 0.004,
        // and the bound is 0.005 - 0.0005 - 0.0015 = 0.003.
        EXPECT_GT(highest, c.value + half - half * 0.1f - 0.0015f) << c.variation;
    }
    // Without variation (or none that gives a thousandth) the value is exact and nothing is drawn.
    KeyTrack<float> value, none;
    value.AddKey(0.0f, 2.5f);
    // The first number that seed 1234 gives. If RandomVary took a number from the generator
    // although the variation track is empty, the fresh system below would already be at its second
    // number and the last comparison would fail.
    const uint32_t before = Ref<PlacedSystem>(new PlacedSystem(1234))->RandomInt();
    Ref<PlacedSystem> fresh(new PlacedSystem(1234));
    EXPECT_EQ(fresh->RandomVary(value, none, 0.0f), 2.5f);
    EXPECT_EQ(fresh->RandomInt(), before);
}

TEST(ParticleFXEmission, HugeOrUndefinedVariationsStayBounded)
{
    // Thousandths beyond 32 bits would overflow the integer they are truncated to.
    const float ranges[] = {3.0e6f, -3.0e6f, 1.0e30f, INFINITY};
    // The extremes of the 32-bit draw are included because the result comes from a remainder,
    // where a signed reading of 0xFFFFFFFF would give another value.
    const uint32_t draws[] = {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 123456789u};
    for (float range : ranges)
        for (uint32_t r : draws)
        {
            const float offset = ParticleFXVaryThousandths(range, r);
            EXPECT_TRUE(std::isfinite(offset) || std::isinf(range)) << range << " " << r;
            // The offset is in thousandths: a range of 3.0e6 asks for 3.0e9 of them, more than a
            // signed 32-bit integer holds. As a float the bound itself rounds up to 2147483648.
            EXPECT_LE(offset, 2147483647.0f) << range;
        }
    for (uint32_t r : draws)
        EXPECT_EQ(ParticleFXVaryThousandths(NAN, r), 0.0f);
    // 0.0004 is 0.4 thousandths, which truncates to 0; there is then nothing to take a remainder
    // by, and the offset must be 0 instead of a division by zero.
    EXPECT_EQ(ParticleFXVaryThousandths(0.0004f, 99u), 0.0f);
    // An angle range of 10 degrees: (r mod 10000) - 5000 thousandths.
    EXPECT_EQ(ParticleFXVaryThousandths(10.0f, 12345u), 2345.0f - 5000.0f);
    // A negative range counts by its size: 12345 mod 10000 is 2345, less half the range gives
    // -2655 for either sign.
    EXPECT_EQ(ParticleFXVaryThousandths(-10.0f, 12345u), 2345.0f - 5000.0f);
}

TEST(ParticleFXEmitters, PointDiscAndRectSpreadAsTheirShapes)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    {
        // No direction and no variation: along (0, 0, 1) at the speed.
        Bench<ParticleFXEmitterPoint> point(stage, "emitter(point) { speed = < 0 - 2; > }", 8);
        ASSERT_TRUE(point.loaded);
        point.system->where = Vector3(1, 2, 3);
        // A debt of 4.6 emits floor(4.1) = 4, well under the capacity of 8, so the fifth record
        // remains untouched for the check after the loop.
        EXPECT_EQ(point.Emit(4.6f), 4);
        for (int i = 0; i < 4; ++i)
        {
            ExpectNear(point.pointers[size_t(i)]->velocity, Vector3(0, 0, 2));
            ExpectNear(point.pointers[size_t(i)]->position, Vector3(1, 2, 3));
            EXPECT_EQ(point.pointers[size_t(i)]->age, 0.0f);
        }
        EXPECT_EQ(point.pointers[4]->age, -1.0f) << "records past the live ones stay unused";
    }
    {
        // Variation in two angles of 90 degrees: every direction within 45 degrees of +z.
        Bench<ParticleFXEmitterPoint> point(stage, "emitter(point) { speed = < 0 - 1; > directionVariation = < 0 - 90 90; > }", 300);
        // One less than the debt, because at least half a particle is always kept back: floor(300
        // - 0.5) = 299. The disc and rectangle counts below follow the same rule.
        EXPECT_EQ(point.Emit(300.0f), 299);
        for (int i = 0; i < point.live; ++i)
        {
            const Vector3& v = point.pointers[size_t(i)]->velocity;
            EXPECT_NEAR(v.Length(), 1.0f, 1e-4f);
            // The bound allows for both angles at their extreme together: cos 45 x cos 45 = 0.5,
            // smaller than the 0.707 that a single turn of 45 degrees would leave.
            EXPECT_GE(v.z, std::cos(45.0f * 3.14159265f / 180.0f) * std::cos(45.0f * 3.14159265f / 180.0f) - 1e-4f);
        }
    }
    {
        Bench<ParticleFXEmitterDisc> disc(stage, "emitter(disc) { speed = < 0 - 1; > }", 200);
        ASSERT_TRUE(disc.loaded);
        EXPECT_EQ(disc.Emit(200.0f), 199);
        for (int i = 0; i < disc.live; ++i)
        {
            const Vector3& v = disc.pointers[size_t(i)]->velocity;
            EXPECT_NEAR(v.z, 0.0f, 1e-5f) << "in the x-y plane";
            // Whole-degree azimuths: (-cos b, sin b) with b a whole number of degrees.
            const double degrees = std::atan2(double(v.y), -double(v.x)) * 180.0 / 3.141592;
            // atan2 gives -180 to 180, so an azimuth of 270 comes back as -90 and is lifted by
            // 360. The limit is -0.5 and not 0 so that a zero azimuth with a tiny negative
            // rounding error is not turned into 360.
            const double wrapped = degrees < -0.5 ? degrees + 360.0 : degrees;
            EXPECT_NEAR(wrapped, std::round(wrapped), 1e-3) << wrapped;
        }
    }
    {
        Bench<ParticleFXEmitterRect> rect(stage, "emitter(rect) { speed = < 0 - 1; > width = < 0 - 2; > height = < 0 - 1; > }", 400);
        ASSERT_TRUE(rect.loaded);
        rect.system->where = Vector3(10, 20, 30);
        EXPECT_EQ(rect.Emit(400.0f), 399);
        float widest = 0, tallest = 0;
        for (int i = 0; i < rect.live; ++i)
        {
            const ParticleRecord& p = *rect.pointers[size_t(i)];
            const Vector3 d = p.position - Vector3(10, 20, 30);
            // Width and height are distances from the centre to the edge, not full extents: a
            // width of 2 spreads x from -2 to just under 2, a height of 1 spreads y from -1 to
            // just under 1.
            EXPECT_GE(d.x, -2.0f);
            EXPECT_LT(d.x, 2.0f);
            EXPECT_GE(d.y, -1.0f);
            EXPECT_LT(d.y, 1.0f);
            EXPECT_EQ(d.z, 0.0f);
            EXPECT_EQ(p.velocity.z, 0.0f);
            EXPECT_LT(std::fabs(p.velocity.x), 1.0f + 1e-6f);
            widest = std::max(widest, std::fabs(d.x));
            tallest = std::max(tallest, std::fabs(d.y));
        }
        // With 399 particles some must land in the outer tenth on each axis. Without these two
        // checks a rectangle of half the intended size would still pass the limits in the loop.
        EXPECT_GT(widest, 1.8f);
        EXPECT_GT(tallest, 0.9f);
    }
}

// Ribbon segments depend on how far the node has moved and on free records, not on a rate, which
// is why each call passes an accumulator of 0. The beam runs from 0.5 below the node to 2 above it
// along y, at most 3 segments fit, and a new one needs a move of at least 1.
TEST(ParticleFXEmitters, TheRibbonAddsSegmentsAsTheNodeMoves)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Bench<ParticleFXEmitterRibbon> ribbon(stage, "emitter(ribbon) { beamAxis = yaxis; startOffset = -0.5; endOffset = 2; minimumDelta = 1; }", 3);
    ASSERT_TRUE(ribbon.loaded);
    EXPECT_EQ(ribbon.emitter->beamAxis, ParticleFXEmitterRibbon::kAxisY);
    // The strip is flat and can be seen from either side, so the emitter's set-up has to leave the
    // material two-sided.
    EXPECT_TRUE(ribbon.material->IsTwoSided());
    // The newest segment is the last live one, so this may only be called once a segment exists.
    // The cast holds because the ribbon emitter's records are RibbonParticleRecord, which carries
    // the second end of the beam.
    auto head = [&] { return static_cast<RibbonParticleRecord*>(ribbon.pointers[size_t(ribbon.live - 1)]); };

    // The first call only remembers where the node is.
    EXPECT_EQ(ribbon.Emit(0.0f), 0);
    ribbon.system->where = Vector3(5, 0, 0);
    EXPECT_EQ(ribbon.Emit(0.0f), 1);
    ExpectNear(head()->position, Vector3(5, -0.5f, 0));
    ExpectNear(head()->second, Vector3(5, 2, 0));
    // Standing still (or moving less than the minimum) refreshes the head with age 0.
    head()->age = 0.7f;
    // A move of 0.5 is below the minimum of 1: the count stays at 1, but the head follows the node
    // and its age goes back to 0, so the ribbon stays attached to the node.
    ribbon.system->where = Vector3(5.5f, 0, 0);
    EXPECT_EQ(ribbon.Emit(0.0f), 1);
    EXPECT_EQ(head()->age, 0.0f);
    ExpectNear(head()->position, Vector3(5.5f, -0.5f, 0));
    ribbon.system->where = Vector3(7, 0, 0);
    EXPECT_EQ(ribbon.Emit(0.0f), 2);
    ribbon.system->where = Vector3(9, 0, 0);
    EXPECT_EQ(ribbon.Emit(0.0f), 3);
    // Full: the head is refreshed instead of a new segment.
    RibbonParticleRecord* newest = head();
    newest->age = 0.3f;
    // The distance would call for a new segment, but all 3 records are in use, so the count has to
    // stay and the newest record is moved.
    ribbon.system->where = Vector3(20, 0, 0);
    EXPECT_EQ(ribbon.Emit(0.0f), 3);
    EXPECT_EQ(newest->age, 0.0f);
    ExpectNear(newest->second, Vector3(20, 2, 0));
    // A turned node turns the beam.
    ribbon.system->turn = Quaternion::FromAxisAngle(3.14159265f / 2.0f, Vector3(0, 0, 1));
    EXPECT_EQ(ribbon.Emit(0.0f), 3);
    // A quarter turn about z takes +y to -x, so the end offset (0, 2, 0) becomes (-2, 0, 0) and
    // lands at 20 - 2 = 18.
    ExpectNear(newest->second, Vector3(18, 0, 0));
}

// Particles hold world positions although the matrix handed over also contains the node's frame.
// The expected centres use the view alone, so a build that applied the node's turn and position to
// the particles a second time would fail here. The node is both moved and turned to make that
// visible.
TEST(ParticleFXGeometry, QuadsFaceTheCameraAroundTheEyeSpaceCentre)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Bench<ParticleFXEmitterPoint> point(stage, "particle { size = < 0 - 0.5 0.25; 0.5 - 1 0.5; > }\nemitter(point) { }", 4);
    ASSERT_TRUE(point.loaded);
    PlacedSystem& system = *point.system.get();
    system.where = Vector3(1, 2, 3);
    system.turn = Quaternion::FromAxisAngle(0.7f, Vector3(0, 1, 0));
    // With a lifetime of 2 the ages 0 and 1 fall on 0 and 0.5 of the life, exactly on the two size
    // keys, so the expected sizes need no interpolation.
    system.lifetime = 2.0f;
    // The node's model-view: a view matrix composed with the node frame.
    Matrix4 view;
    view.At(0, 3) = -4.0f;
    view.At(2, 3) = -20.0f;
    Matrix4 frame;
    system.turn.ToMatrix(frame, false);
    frame.At(0, 3) = 1, frame.At(1, 3) = 2, frame.At(2, 3) = 3;
    Matrix4 modelView = view;
    // The product is view times frame, so the frame is applied to a point first; the other order
    // would give a different matrix because the frame has a rotation.
    modelView.MultiplyInPlace(frame);

    const Vector3 where[2] = {Vector3(1, 2, 3), Vector3(3, -1, 5)};
    const float ages[2] = {0.0f, 1.0f};
    int32_t live = 2;
    for (int i = 0; i < 2; ++i)
    {
        point.pointers[size_t(i)]->position = where[i];
        point.pointers[size_t(i)]->age = ages[i];
    }
    point.emitter->BuildVertices(&system, point.pointers.data(), live, 0.0f, modelView);
    ASSERT_EQ(point.emitter->vertexCount, 8);
    ASSERT_EQ(point.emitter->indexCount, 12);
    EXPECT_EQ(point.emitter->triangleCount, 4);
    // Points straight into the emitter's buffer. The checks further down read through it again
    // after new builds, which relies on BuildVertices refilling that buffer in place.
    const auto* v = reinterpret_cast<const PackedVertexPCT*>(point.emitter->vertices.get());
    const Vector2 half[2] = {Vector2(0.5f, 0.25f), Vector2(1.0f, 0.5f)}; // age / L = 0 and 0.5
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 2; ++i)
    {
        // The eye-space centre: the view matrix applied to the world position.
        Vector4 e;
        view.Transform(Vector4(where[i].x, where[i].y, where[i].z, 1), e);
        for (int k = 0; k < 4; ++k)
        {
            const PackedVertexPCT& q = v[4 * i + k];
            // Size is a half extent. The first particle at (1, 2, 3) has its eye-space centre at
            // (-3, 2, -17), so with half sizes 0.5 and 0.25 its first corner is (-3.5, 1.75, -17).
            // All four corners share the centre's z, which keeps the quad parallel to the screen.
            EXPECT_NEAR(q.position[0], e.x + corner[k][0] * half[i].x, 1e-4f);
            EXPECT_NEAR(q.position[1], e.y + corner[k][1] * half[i].y, 1e-4f);
            EXPECT_NEAR(q.position[2], e.z, 1e-4f);
            EXPECT_EQ(q.uv[0], uv[k][0]);
            EXPECT_EQ(q.uv[1], uv[k][1]);
            EXPECT_EQ(q.colour, point.emitter->packedColour);
        }
        // Four vertices per particle, so the second quad starts at 4 and its triangles are 4, 5, 7
        // and 5, 6, 7; both share the diagonal from the second to the fourth corner.
        const uint16_t b = uint16_t(4 * i);
        const std::vector<uint16_t> expected = {b, uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3)};
        EXPECT_EQ(std::vector<uint16_t>(point.emitter->indices.get() + 6 * i, point.emitter->indices.get() + 6 * i + 6), expected);
    }

    // Per-particle colours reach the vertices.
    point.emitter->perParticleColours = 1;
    point.pointers[0]->colour = 0x11223344u;
    point.pointers[1]->colour = 0x55667788u;
    point.emitter->BuildVertices(&system, point.pointers.data(), live, 0.0f, modelView);
    EXPECT_EQ(v[0].colour, 0x11223344u);
    EXPECT_EQ(v[3].colour, 0x11223344u);
    EXPECT_EQ(v[4].colour, 0x55667788u);

    // An empty size track gives quads of no size.
    point.emitter->size.Clear();
    point.emitter->BuildVertices(&system, point.pointers.data(), live, 0.0f, modelView);
    EXPECT_EQ(v[0].position[0], v[2].position[0]);
    EXPECT_EQ(v[0].position[1], v[2].position[1]);
}

// The head is the particle itself and the tail lies velocity x stretchLength behind it: 4 x 0.5 =
// 2 units back along x. The width goes across that line in the screen plane, so the size sets only
// the thickness here and the velocity the length.
TEST(ParticleFXGeometry, StretchedQuadsRunFromTailToHead)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Bench<ParticleFXEmitterPoint> point(stage, "particle { stretch = true; stretchLength = 0.5; stretchWidth = 0.2; size = < 0 - 2 2; > }\nemitter(point) { }", 2);
    ASSERT_TRUE(point.loaded);
    // With an unchanged matrix and the system at the origin, eye space and world space coincide
    // and the expected corners can be written down directly.
    Matrix4 identity;
    ParticleRecord& p = *point.pointers[0];
    p.position = Vector3(0, 0, -10);
    p.velocity = Vector3(4, 0, 0);
    p.age = 0.0f;
    point.emitter->BuildVertices(point.system.get(), point.pointers.data(), 1, 0.0f, identity);
    const auto* v = reinterpret_cast<const PackedVertexPCT*>(point.emitter->vertices.get());
    // Tail at x = -2; the perpendicular (0, -1) scaled by 2 x 0.2 x 0.5 = 0.2.
    const float expected[4][2] = {{-2, 0.2f}, {-2, -0.2f}, {0, -0.2f}, {0, 0.2f}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(v[k].position[0], expected[k][0], 1e-5f) << k;
        EXPECT_NEAR(v[k].position[1], expected[k][1], 1e-4f) << k;
        EXPECT_EQ(v[k].position[2], -10.0f);
    }
    // Without velocity head and tail meet: a quad of no length and no width.
    p.velocity = Vector3();
    point.emitter->BuildVertices(point.system.get(), point.pointers.data(), 1, 0.0f, identity);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(v[k].position[0], 0.0f);
        EXPECT_EQ(v[k].position[1], 0.0f);
    }
}

// BuildVertices sorts the pointer array by age and leaves the records where they are, then writes
// two vertices per segment in eye space. It only queues the emitter; the draw call appears when
// the cache is flushed.
TEST(ParticleFXGeometry, TheRibbonStripRunsYoungestFirstAndNeedsTwoSegments)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Bench<ParticleFXEmitterRibbon> ribbon(stage, "emitter(ribbon) { }", 4);
    ASSERT_TRUE(ribbon.loaded);
    auto* cache = dynamic_cast<ParticleFXCache*>(stage.kernel->FindCache(PooledString(ParticleFXCache::kName)));
    ASSERT_NE(cache, nullptr);
    Matrix4 modelView;
    modelView.At(2, 3) = -5.0f;
    // Deliberately out of order, so the strip is only right if the build sorts. Youngest first
    // means the second, third and first record, which is where the x values 1, 2, 0 below come
    // from.
    const float ages[3] = {0.4f, 0.0f, 0.2f};
    for (int i = 0; i < 3; ++i)
    {
        auto* r = static_cast<RibbonParticleRecord*>(ribbon.pointers[size_t(i)]);
        r->age = ages[i];
        r->position = Vector3(float(i), 0, 0);
        r->second = Vector3(float(i), 1, 0);
    }
    ribbon.emitter->BuildVertices(ribbon.system.get(), ribbon.pointers.data(), 1, 0.0f, modelView);
    // A single segment is one line with no area, so nothing may reach the cache.
    EXPECT_EQ(cache->GetCount(), 0u) << "one segment draws nothing";
    ribbon.emitter->BuildVertices(ribbon.system.get(), ribbon.pointers.data(), 3, 0.0f, modelView);
    EXPECT_EQ(cache->GetCount(), 1u);
    EXPECT_EQ(ribbon.pointers[0]->age, 0.0f);
    EXPECT_EQ(ribbon.pointers[1]->age, 0.2f);
    EXPECT_EQ(ribbon.pointers[2]->age, 0.4f);
    // Three segments of two vertices give 6, and a strip of 6 vertices makes 6 - 2 = 4 triangles
    // without an index list.
    EXPECT_EQ(ribbon.emitter->vertexCount, 6);
    EXPECT_EQ(ribbon.emitter->triangleCount, 4);
    EXPECT_EQ(ribbon.emitter->indexCount, 0);
    const auto* v = reinterpret_cast<const PackedVertexPC*>(ribbon.emitter->vertices.get());
    const float xs[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(v[2 * i].position[0], xs[i]);
        EXPECT_EQ(v[2 * i].position[1], 0.0f);
        EXPECT_EQ(v[2 * i + 1].position[1], 1.0f);
        EXPECT_EQ(v[2 * i].position[2], -5.0f);
    }
    // Clears what the set-up logged, so that the comparison after the flush sees only the cache's
    // own draws.
    stage.Recorder()->ClearLog();
    cache->Flush(stage.GetDisplay(), nullptr);
    EXPECT_EQ(stage.Recorder()->CallsOf("DrawArrays"), std::vector<std::string>{"DrawArrays 4 4 6"});
}

TEST(ParticleFXGeometry, NothingIsBuiltWhileTheMaterialIsNotReady)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Bench<ParticleFXEmitterPoint> point(stage, "emitter(point) { }", 2);
    point.material->Release();
    // The bench's reference is exchanged for one to a WaitingMaterial, stored in the same member
    // so that the bench's destructor releases it. The emitter has to be pointed at the new
    // material as well, because it got the old one at Init.
    point.material = nullptr;
    stage.kernel->GetMaterialManager()->GetMaterial(point.material, "late.mpnotex");
    ASSERT_NE(point.material, nullptr);
    point.emitter->material = point.material;
    auto* cache = dynamic_cast<ParticleFXCache*>(stage.kernel->FindCache(PooledString(ParticleFXCache::kName)));
    ASSERT_NE(cache, nullptr);
    point.pointers[0]->age = 0.0f;
    // The live count is 1 and the record has a valid age, so the material is the only thing that
    // can hold this build back. The next build reverses that, with a ready material and no
    // particles, and only the last has both.
    WaitingMaterial::ready = false;
    point.emitter->BuildVertices(point.system.get(), point.pointers.data(), 1, 0.0f, Matrix4());
    EXPECT_EQ(cache->GetCount(), 0u);
    WaitingMaterial::ready = true;
    point.emitter->BuildVertices(point.system.get(), point.pointers.data(), 0, 0.0f, Matrix4());
    EXPECT_EQ(cache->GetCount(), 0u) << "no live particles";
    point.emitter->BuildVertices(point.system.get(), point.pointers.data(), 1, 0.0f, Matrix4());
    EXPECT_EQ(cache->GetCount(), 1u);
}

// Each step adds direction x acceleration x step time to the velocity, and Apply runs twice to
// show that it accumulates. In the first case y goes from 2 to 2 - 2 x 0.981 = 0.038. A field
// without keys changes nothing, and the third case is applied at effect time 0, so only the keys
// at 0 count.
TEST(ParticleFXModifiers, TheFieldAcceleratesEveryParticleAlike)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    const struct
    {
        const char* section;
        Vector3 change; // per step of 0.1 s
    } cases[] = {
        {"modifier(field) { direction = < 0 - 0 -1 0; > acceleration = < 0 - 9.81; > }", Vector3(0, -0.981f, 0)},
        {"modifier(field) { }", Vector3(0, 0, 0)},
        {"modifier(field) { direction = < 0 - 1 0 0; 0.5 - 0 0 1; > acceleration = < 0 - 2; > }", Vector3(0.2f, 0, 0)},
    };
    for (const auto& c : cases)
    {
        ParticleFXDefinition definition;
        definition.SetLogging(false);
        const std::string text = std::string("version 1.0\nsystem { maxParticles = 4; }\nemitter(point) { }\n") + c.section;
        ASSERT_TRUE(definition.LoadText("f.pfx.txt", text.data(), text.size()));
        Ref<PlacedSystem> system(new PlacedSystem(3));
        Ref<ParticleFXModifier> field(CreateModifierPlugin("field"));
        ASSERT_NE(field.get(), nullptr);
        EXPECT_EQ(field->TypeId(), 2001);
        ASSERT_TRUE(field->Prepare(definition.GetModifierDefn(0))->Init(system.get(), definition.GetModifierDefn(0)));
        ParticleRecord records[2] = {};
        // The two records differ in velocity and age, so equal changes show that the field depends
        // on neither.
        records[0].velocity = Vector3(1, 2, 3);
        records[1].age = 0.9f;
        ParticleRecord* pointers[2] = {&records[0], &records[1]};
        int32_t live = 2;
        field->Apply(pointers, live, 2, 0.1f, 0.0f, stage.GetDisplay());
        field->Apply(pointers, live, 2, 0.1f, 0.0f, stage.GetDisplay());
        ExpectNear(records[0].velocity, Vector3(1, 2, 3) + c.change * 2.0f);
        ExpectNear(records[1].velocity, c.change * 2.0f);
        EXPECT_EQ(live, 2);
    }
}

TEST(ParticleFXModifiers, TheColourFollowsTheParticlesAge)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Display* display = stage.GetDisplay();
    const uint32_t white = display->PackColour(Colour{1, 1, 1, 1});
    const uint32_t halfRed = display->PackColour(Colour{1, 0, 0, 0.5f});
    // Expected at age 1.5 of 2, which is 0.75 of the life and past the last key at 0.5. The colour
    // is halfway from half-transparent red back to white, so the track runs round to its first key
    // at 1 instead of holding the last one.
    const uint32_t between = display->PackColour(Colour{1, 0.5f, 0.5f, 0.75f});
    const struct
    {
        const char* section;
        float lifetime;
        float ages[3];
        uint32_t expected[3];
    } cases[] = {
        {"modifier(color) { color = < 0 - 1 1 1 1; 0.5 - 1 0 0 0.5; > }", 2.0f, {0.0f, 1.0f, 1.5f}, {white, halfRed, between}},
        {"modifier(color) { }", 2.0f, {0.0f, 1.0f, 1.9f}, {white, white, white}},
        // Without a particle lifetime every particle reads the track at its start.
        {"modifier(color) { color = < 0 - 1 0 0 0.5; 0.5 - 1 1 1 1; > }", 0.0f, {0.0f, 1.0f, 7.0f}, {halfRed, halfRed, halfRed}},
    };
    for (const auto& c : cases)
    {
        ParticleFXDefinition definition;
        definition.SetLogging(false);
        const std::string text = std::string("version 1.0\nsystem { maxParticles = 4; }\nemitter(point) { }\n") + c.section;
        ASSERT_TRUE(definition.LoadText("c.pfx.txt", text.data(), text.size()));
        Ref<PlacedSystem> system(new PlacedSystem(3));
        system->lifetime = c.lifetime;
        Ref<ParticleFXModifier> colour(CreateModifierPlugin("color"));
        ASSERT_NE(colour.get(), nullptr);
        EXPECT_EQ(colour->TypeId(), 2003);
        ASSERT_TRUE(colour->Init(system.get(), definition.GetModifierDefn(0)));
        ParticleRecord records[3] = {};
        ParticleRecord* pointers[3] = {&records[0], &records[1], &records[2]};
        for (int i = 0; i < 3; ++i)
            records[i].age = c.ages[i];
        int32_t live = 3;
        // Without colour keys the result is white, and with a lifetime of 0 the age must not be
        // divided by it: all three ages then read the track at 0.
        colour->Apply(pointers, live, 3, 0.1f, 0.0f, display);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(records[i].colour, c.expected[i]) << c.section << " particle " << i;
    }
}

TEST(ParticleFXSystem, RunsFixedStepsAndKeepsTheRest)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Ref<ParticleFXSystem> node(stage.Start(Effect("maxParticles = 20; updateDelay = 0.1; particleLifetime = < 0 - 5; >",
                                                  "rate = < 0 - 10; > speed = < 0 - 1; >")));
    ASSERT_NE(node.get(), nullptr);
    ParticleFXBaseSystem* system = BaseOf(node.get());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(node->GetType(), 20);
    EXPECT_EQ(node->GetSystemType(), 1);
    EXPECT_STREQ(node->Particle::GetName().Text(), "e0.pfx.txt");
    EXPECT_GE(node->GetBoundingSphere().m_radius, 10.0f);
    // Starts at a value that Update does not report here, so the check for 0 proves that Update
    // wrote it.
    int result = -1;
    system->Update(result, 0.25f);
    EXPECT_EQ(result, 0);
    EXPECT_NEAR(system->GetElapsed(), 0.2f, 1e-6f);
    EXPECT_NEAR(system->GetStepAccumulator(), 0.05f, 1e-6f);
    // Rate 10 over two steps of 0.1: one particle owed each step, emitted once 1.5 are owed.
    EXPECT_EQ(system->GetLiveCount(), 1);
    EXPECT_EQ(system->GetNormalisedTime(), 0.0f) << "an effect without life time stays at time 0";
    // The particle moved one step at speed 1 along +z after it was made.
    ExpectNear(system->GetRecords()[0]->position, Vector3(0, 0, 0));
    // Completes the third step. The particle made at the end of the second now moves 0.1 at speed
    // 1; living particles are moved before new ones are emitted, so a new particle begins at age 0
    // and at its origin.
    system->Update(result, 0.05f);
    EXPECT_NEAR(system->GetRecords()[0]->position.z, 0.1f, 1e-5f);
    EXPECT_NEAR(system->GetRecords()[0]->age, 0.1f, 1e-6f);
    // Frame times that are not a number or negative simulate nothing.
    const float before = system->GetElapsed();
    system->Update(result, NAN);
    system->Update(result, -1.0f);
    EXPECT_EQ(system->GetElapsed(), before);
    // The node runs from the kernel's modifier list.
    RenderObjectSet* objects = stage.kernel->GetObjects();
    ASSERT_NE(objects, nullptr);
    // Nothing here put the node on this list, so starting the effect must have done it. A running
    // effect therefore needs no call of its own per frame.
    objects->modifierTask->Update(0.1f);
    EXPECT_NEAR(system->GetElapsed(), before + 0.1f, 1e-5f);
}

TEST(ParticleFXSystem, ALifeTimeStopsEmissionAndEndsWhenTheLastParticleDies)
{
    for (bool deleteWhenDone : {false, true})
    {
        PfxStage stage;
        ASSERT_TRUE(stage.ok);
        Ref<ParticleFXSystem> node(stage.Start(Effect("maxParticles = 50; updateDelay = 0.5; lifeTime = 2.0; particleLifetime = < 0 - 1.2; >",
                                                      "rate = < 0 - 2; >")));
        ASSERT_NE(node.get(), nullptr);
        ParticleFXBaseSystem* system = BaseOf(node.get());
        if (deleteWhenDone)
            node->SetDeleteWhenDone();
        int result = -1;
        std::vector<int> results;
        std::vector<int> lives;
        // The result starts at -1, so the first pass is let through by the step count; after that
        // the loop goes on while Update reports 0. The limit of 10 only stops a run that never
        // ends.
        for (int step = 0; step == 0 || (step < 10 && result == 0); ++step)
        {
            system->Update(result, 0.5f);
            results.push_back(result);
            lives.push_back(system->GetLiveCount());
        }
        // One particle owed per step: made at 1.0 and 1.5; at 2.0 the effect is finished and emits no more;
        // the particles die at ages over 1.2, the last in the step that ends at 3.0.
        EXPECT_EQ(lives, (std::vector<int>{0, 1, 2, 2, 1, 0})) << deleteWhenDone;
        // Update reports 0 while the effect runs, 2 when it is over, and 3 when it is over and the
        // node asked to be deleted.
        const int done = deleteWhenDone ? 3 : 2;
        EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, done})) << deleteWhenDone;
        EXPECT_TRUE(system->IsFinished());
        // The elapsed time is held at the life time although the last particle died a second
        // later, which keeps the normalised time at exactly 1 while particles fade out.
        EXPECT_EQ(system->GetElapsed(), 2.0f);
        EXPECT_EQ(system->GetNormalisedTime(), 1.0f);
    }
}

// Elapsed time divided by a life time of 0 has no useful value, so the normalised time is 1 at
// once and the effect ends in its first update. Rate and age tracks with variation are included
// because they are read at that time; the accumulator has to come out finite.
TEST(ParticleFXSystem, ALifeTimeOfZeroEndsAtTimeOne)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Ref<ParticleFXSystem> node(stage.Start(Effect("maxParticles = 5; lifeTime = 0; particleLifetime = < 0 - 1; >",
                                                  "rate = < 0 - 100; > rateVariation = < 0 - 3; > age = < 0 - 1; > ageVariation = < 0 - 1; >")));
    ASSERT_NE(node.get(), nullptr);
    ParticleFXBaseSystem* system = BaseOf(node.get());
    int result = -1;
    system->Update(result, 0.1f);
    EXPECT_EQ(system->GetNormalisedTime(), 1.0f);
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(std::isfinite(system->GetEmissionAccumulator()));
}

// Ageing and removal come before emission within a step. Particles of the previous step have
// therefore gone when the new ones arrive, and those found afterwards all have age 0. A rate of 30
// owes 3 per call, so there is always something to emit.
TEST(ParticleFXSystem, WithoutALifetimeKeyEveryParticleDiesOnItsFirstStep)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Ref<ParticleFXSystem> node(stage.Start(Effect("maxParticles = 50;", "rate = < 0 - 30; >")));
    ASSERT_NE(node.get(), nullptr);
    ParticleFXBaseSystem* system = BaseOf(node.get());
    int result = -1;
    for (int step = 0; step < 5; ++step)
    {
        system->Update(result, 0.1f);
        EXPECT_GT(system->GetLiveCount(), 0);
        // Only the particles made in this step are alive.
        for (int32_t i = 0; i < system->GetLiveCount(); ++i)
            EXPECT_EQ(system->GetRecords()[i]->age, 0.0f);
    }
}

// The first case names a valid modifier before the unknown one, so the start fails after part of
// the effect has been accepted. The others fail on the emitter kind, the missing material and the
// system kind. Start must give null in each case and not a half-built node.
TEST(ParticleFXSystem, AStartThatFailsGivesNoNode)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    const std::string cases[] = {
        Effect("maxParticles = 5;", "", "modifier(field) { }\nmodifier(nosuch) { }\n"),
        "version 1.0\nsystem { maxParticles = 5; }\n" + std::string(kMaterialSection) + "emitter(nosuch) { }\n",
        "version 1.0\nsystem { maxParticles = 5; }\nemitter(point) { }\n", // no material
        "version 1.0\nsystem(nosuch) { maxParticles = 5; }\n" + std::string(kMaterialSection) + "emitter(point) { }\n",
    };
    for (const std::string& text : cases)
        EXPECT_EQ(stage.Start(text), nullptr) << text;
    // Without a kernel no node is made either.
    ParticleFXResource* resource = stage.Load(Effect("maxParticles = 5;", ""));
    // The text itself is good, so the null result below can only come from the kernel that is
    // taken away.
    ASSERT_NE(resource, nullptr);
    resource->SetKernel(nullptr);
    EXPECT_EQ(resource->CreateInstance(), nullptr);
}

// The clone takes over the definition and the placing of the node but not its running state: it
// has its own base system with no particles, its own modifiers and its own emitter. The original
// is run first so that copied particles would show up in the count.
TEST(ParticleFXSystem, CloneStartsAFreshCopyOfTheEffect)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Ref<ParticleFXSystem> node(stage.Start(Effect("maxParticles = 9; particleLifetime = < 0 - 5; >", "rate = < 0 - 30; >",
                                                  "modifier(color) { }\n")));
    ASSERT_NE(node.get(), nullptr);
    node->SetPosition(Vector3(1, 2, 3));
    int result = 0;
    BaseOf(node.get())->Update(result, 0.3f);
    ASSERT_GT(BaseOf(node.get())->GetLiveCount(), 0);
    Ref<ParticleFXSystem> copy(dynamic_cast<ParticleFXSystem*>(node->Clone()));
    ASSERT_NE(copy.get(), nullptr);
    ParticleFXBaseSystem* fresh = BaseOf(copy.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, BaseOf(node.get()));
    EXPECT_EQ(fresh->GetNode(), copy.get());
    EXPECT_EQ(fresh->GetLiveCount(), 0);
    EXPECT_EQ(fresh->GetModifierCount(), 1);
    // Set by the colour modifier, so it also shows that the modifier of the copy was initialised
    // against the emitter of the copy.
    EXPECT_EQ(fresh->GetEmitter()->perParticleColours, 1);
    EXPECT_EQ(copy->GetPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(copy->GetHost(), node->GetHost());
    fresh->Update(result, 0.3f);
    EXPECT_GT(fresh->GetLiveCount(), 0);
}

// The modifier list and the tree are left together when an effect is done, and the reference count
// decides whether the node is freed. The list itself holds no counted reference: once out of both,
// the second node has exactly the caller's one.
TEST(ParticleFXSystem, ADoneNodeLeavesTheSceneAndIsFreedOnlyByItsLastHolder)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    // The life time is one update of 0.1 and only 0.1 particles are owed by then, so no particle
    // is made and both effects are done in the first update.
    const std::string text = Effect("maxParticles = 5; lifeTime = 0.1;", "rate = < 0 - 1; >");
    auto* root = new Particle();
    // Held only by its parent: the modifier list deletes it once it is out of the tree.
    ParticleFXSystem* alone = stage.Start(text);
    ASSERT_NE(alone, nullptr);
    alone->SetDeleteWhenDone();
    root->AddChild(alone);
    // Leaves the parent as the only holder. From here on the pointer must not be used after the
    // task has run, because the node is deleted there.
    alone->Release();
    // Held by the caller as well: it only leaves the list and the tree.
    ParticleFXSystem* kept = stage.Start(text);
    ASSERT_NE(kept, nullptr);
    kept->SetDeleteWhenDone();
    root->AddChild(kept);
    ModifierUpdateTask* task = stage.kernel->GetObjects()->modifierTask;
    ASSERT_EQ(task->Modifiers().size(), 2u);
    task->Update(0.1f);
    EXPECT_EQ(root->ChildCount(), 0);
    EXPECT_EQ(task->Modifiers().size(), 0u);
    EXPECT_EQ(kept->RefCount(), 1);
    EXPECT_EQ(kept->GetParent(), nullptr);
    kept->Release();
    root->Release();
}

// Effects are not drawn where the render walk meets them; they are queued and drawn in the cache's
// flush. The box is placed between the two effects in the tree for that reason: drawing in tree
// order would give effect, box, effect.
TEST(ParticleFXCache, OneFlushDrawsEveryEffectAfterTheOtherItems)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    auto* camera = new Camera();
    auto* root = new Particle();
    camera->SetSceneRoot(root);
    auto* box = new RenderBox();
    ASSERT_TRUE(box->Create(stage.kernel.get(), Colour{1, 1, 1, 1}, 1, 1, 1, 1, 1, 1, 0));
    box->SetPosition(Vector3(3, 0, -10));
    const std::string text = Effect("maxParticles = 4; particleLifetime = < 0 - 5; >", "rate = < 0 - 20; >",
                                    "particle { size = < 0 - 0.5 0.5; > }\n");
    ParticleFXSystem* first = stage.Start(text);
    ParticleFXSystem* second = stage.Start(text);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->SetPosition(Vector3(0, 0, -10));
    second->SetPosition(Vector3(-3, 0, -10));
    root->AddChild(first);
    root->AddChild(box);
    root->AddChild(second);
    new ViewPort(camera);
    // Particles have to exist before the frame, since an effect without any queues nothing. The
    // rate of 20 owes 6 over 0.3, more than the 4 records that maxParticles allows.
    stage.kernel->GetObjects()->modifierTask->Update(0.3f);
    ASSERT_GT(BaseOf(first)->GetLiveCount(), 0);
    RecordingDisplay* display = stage.Recorder();
    // Drops the calls made while the scene was set up, so the list below holds one frame only.
    display->ClearLog();
    display->clientDraws.clear();
    stage.kernel->Update(0.02f);
    // The box is drawn first, then both effects, in the order of the render walk.
    std::vector<std::string> draws;
    for (const std::string& call : display->calls)
        if (call.rfind("Draw", 0) == 0)
            draws.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(draws, (std::vector<std::string>{"DrawIndexed", "DrawIndexedClient", "DrawIndexedClient"}));
    ASSERT_EQ(display->clientDraws.size(), 2u);
    // The draw reads the emitter's own buffer and not a copy, so the buffer has to stay alive and
    // unchanged from the build until the flush.
    EXPECT_EQ(display->clientDraws[0].vertexData, BaseOf(first)->GetEmitter()->vertices.get());
    EXPECT_EQ(display->clientDraws[1].vertexData, BaseOf(second)->GetEmitter()->vertices.get());
    EXPECT_EQ(display->clientDraws[0].primitiveKind, 3);
    // Afterwards depth writes are on, blending and lighting off.
    const Display::DisplayContext& context = *display->GetContext();
    EXPECT_TRUE(context.flagsA & Display::DisplayContext::kDepthWrite);
    EXPECT_FALSE(context.flagsA & Display::DisplayContext::kBlend);
    EXPECT_FALSE(context.flagsB & Display::DisplayContext::kLighting);
    const std::vector<std::string>& calls = display->calls;
    // Gives the position of the first matching call, or the size of the list when there is none,
    // so a line missing on the left side makes the comparison fail.
    auto at = [&](const std::string& line) { return std::find(calls.begin(), calls.end(), line) - calls.begin(); };
    // Four particles make 4 x 4 = 16 vertices, 4 x 2 = 8 triangles and 4 x 6 = 24 indices, and the
    // leading 3 is the primitive kind. Blending must be on before the first of these draws.
    EXPECT_LT(at("EnableBlend 1"), at("DrawIndexedClient 3 8 16 24") + 0);
    EXPECT_LT(at("SetWriteMask 2 0"), at("SetWriteMask 2 1"));
    first->Release();
    second->Release();
    box->Release();
    root->Release();
    camera->Release();
}

TEST(ParticleFXCache, StateAfterTheFlushAndTheArrayGrowsInBlocks)
{
    PfxStage stage;
    ASSERT_TRUE(stage.ok);
    Bench<ParticleFXEmitterPoint> point(stage, "emitter(point) { }", 1);
    auto* cache = dynamic_cast<ParticleFXCache*>(stage.kernel->FindCache(PooledString(ParticleFXCache::kName)));
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetOrder(), 70.0f);
    Display* display = stage.GetDisplay();
    // Whatever state came before.
    display->EnableBlendCached(true);
    display->EnableDepthWriteCached(false);
    display->EnableLightingCached(true);
    Matrix4 matrix;
    // 130 entries go past 128 and make the array grow while it holds data; the first and last
    // entries are read back afterwards to show that growing kept them.
    for (uint32_t i = 1; i <= 130; ++i)
    {
        matrix.At(0, 3) = float(i);
        // Returns the count including the new entry. The same matrix variable is changed on every
        // pass, so the differing values read back later show that each entry holds a copy of its
        // own.
        EXPECT_EQ(cache->Add(point.emitter.get(), matrix), i);
    }
    EXPECT_EQ(cache->GetCapacity(), 256u);
    EXPECT_EQ(cache->GetEntry(129).matrix.At(0, 3), 130.0f);
    EXPECT_EQ(cache->GetEntry(0).matrix.At(0, 3), 1.0f);
    cache->Flush(display, nullptr);
    const Display::DisplayContext& context = *display->GetContext();
    EXPECT_TRUE(context.flagsA & Display::DisplayContext::kDepthWrite);
    EXPECT_FALSE(context.flagsA & Display::DisplayContext::kBlend);
    EXPECT_FALSE(context.flagsB & Display::DisplayContext::kLighting);
    EXPECT_EQ(cache->GetCount(), 130u) << "kept until the next view";
    cache->BeginView(display, nullptr);
    // Entries are dropped by BeginView and not by Flush, so a view that is not begun properly
    // would draw the effects of the one before it again.
    EXPECT_EQ(cache->GetCount(), 0u);
    // A second emitter shares the one cache.
    Bench<ParticleFXEmitterDisc> disc(stage, "emitter(disc) { }", 1);
    EXPECT_EQ(disc.emitter->cache, cache);
}
