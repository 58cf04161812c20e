// The game's particle-effect plugins: that requests for the engine's names make them, the animated effect
// resource, the stopping system and its callback, the emitters in the node's frame, the ribbon's emit velocity,
// splashes and the sub-field modifier.
#include "Game/Effects/ParticleEffectsEx.h"

#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Modifier.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/RenderObjectSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Qov;
using namespace Trellan;

namespace
{
    // The kernel of these tests. When it is asked for a null display it makes a recording one, so
    // effects can be built and their vertices read without a window.
    class RecordingKernel : public RenderKernel
    {
    public:
        RecordingKernel() : RenderKernel(nullptr, 8.0f) {}

    protected:
        Display* NewNullDisplay() override { return new RecordingDisplay(); }
    };

    // Holds one reference and releases it at the end of the scope, so an ASSERT that leaves a test
    // early still lets the object go. Copying is forbidden because two holders would release the
    // same reference twice.
    template <class T>
    struct Ref
    {
        // Takes over the reference the creator handed out and adds none of its own, so it must not
        // be given a pointer that somebody else will release.
        explicit Ref(T* p = nullptr) : object(p) {}
        ~Ref()
        {
            // Null is allowed, so the result of a failed request can be wrapped first and checked
            // through get() afterwards.
            if (object)
                object->Release();
        }
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        T* operator->() const { return object; }
        T* get() const { return object; }
        T* object;
    };

    // A kernel on the recording display with every program plugin registered, and effects written to files.
    struct Stage
    {
        Stage()
        {
            // The registration list is set before the plugin system is acquired, so the plugins
            // the tests ask for by name are there.
            PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
            plugins = PluginSystem::Acquire();
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
            // The option has to be parsed before the kernel's Init, which then takes the null
            // display that RecordingKernel replaces.
            core->options->Parse("-NullRender");
            kernel = std::make_unique<RecordingKernel>();
            // The result is kept for the test to check, because ASSERT cannot be used in a
            // constructor. Each test looks at ok before it does anything else with the stage.
            ok = kernel->Init(core.get(), nullptr);
            // The process id keeps test programs that run side by side out of each other's files.
            folder = std::filesystem::temp_directory_path() / ("pfxex-" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder);
        }
        ~Stage()
        {
            // The resources point at the kernel, so they go first. The plugin system is released
            // after both.
            resources.clear();
            kernel.reset();
            // With an error code remove_all reports a failure instead of throwing, and an
            // exception leaving a destructor would end the program.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            PluginSystem::ReleaseGlobal();
        }

        // Writes the text to a file of its own and reads it back through the resource's text
        // loader. The result is null if the loader refuses it; otherwise the stage keeps the
        // resource and the caller only borrows it.
        ParticleFXResourceEx* Load(const std::string& text)
        {
            // The number is the count of resources loaded so far, so each kept resource has its
            // own file. A failed load adds nothing, and the next one writes over its file.
            const std::string name = "e" + std::to_string(resources.size()) + ".pfx.txt";
            // The stream is a temporary that closes at the end of this statement, so the text is
            // on disk before LoadText opens the file.
            std::ofstream(folder / name) << text;
            auto resource = std::make_unique<ParticleFXResourceEx>(PooledString(name.c_str()), nullptr);
            std::string path = (folder / name).string();
            if (resource->LoadText(0, path.data()) != RES_OK)
                return nullptr;
            // The kernel is given before the resource is handed out, so that Start can make an
            // instance at once.
            resource->SetKernel(kernel.get());
            // The vector holds owning pointers, so the resources stay where they are when it grows
            // and pointers returned earlier remain good.
            resources.push_back(std::move(resource));
            return resources.back().get();
        }

        // The caller receives the node with its reference and must release it before the stage
        // goes. Declaring the node's Ref after the stage gives that order.
        ParticleFXSystem* Start(const std::string& text)
        {
            ParticleFXResourceEx* resource = Load(text);
            return resource ? dynamic_cast<ParticleFXSystem*>(resource->CreateInstance()) : nullptr;
        }

        PluginSystem* plugins = nullptr;
        std::unique_ptr<AppCore> core;
        std::unique_ptr<RecordingKernel> kernel;
        std::filesystem::path folder;
        std::vector<std::unique_ptr<ParticleFXResourceEx>> resources;
        bool ok = false;
    };

    // The system argument is only the inside of its section, while the emitter and the rest are
    // whole sections with their own braces.
    std::string Effect(const std::string& system, const std::string& emitter, const std::string& rest = "")
    {
        return "version 1.0\nsystem { " + system + " }\nmaterial(fx.notex) { }\n" + emitter + "\n" + rest;
    }

    // The node is the engine's object and the game's system is the plugin inside it. Null passes
    // through, so a failed Start shows as a null system.
    ParticleFXSystemEx* SystemOf(ParticleFXSystem* node)
    {
        return node ? dynamic_cast<ParticleFXSystemEx*>(node->GetPlugin()) : nullptr;
    }

    // Keeps every call in order, repeats included, so a test can tell how often and when it was
    // told. The pointers are kept only for comparison and may outlast the systems.
    class NotedCallback : public ParticleFXSystemCallback
    {
    public:
        void OnSystemStopped(ParticleFXSystemEx* system) override { told.push_back(system); }
        std::vector<ParticleFXSystemEx*> told;
    };
}

TEST(ParticleEffectsEx, RequestsForTheEnginesNamesMakeTheGamesClasses)
{
    Stage stage;
    ASSERT_TRUE(stage.ok);
    const struct
    {
        const char* name;
        int type;
    } emitters[] = {{"point", 1001}, {"disc", 1002}, {"rect", 1003}, {"ribbon", 1004}, {"simsplash", 1100}};
    for (const auto& e : emitters)
    {
        // The type number is the value checked here; the casts below confirm the class itself.
        Ref<ParticleFXEmitter> emitter(CreateEmitterPlugin(e.name));
        ASSERT_NE(emitter.get(), nullptr) << e.name;
        EXPECT_EQ(emitter->TypeId(), e.type) << e.name;
    }
    // The temporary holder lives until the end of the statement, so the emitter still exists while
    // it is cast, and it is released straight after.
    EXPECT_NE(dynamic_cast<ParticleFXEmitterPointEx*>(Ref<ParticleFXEmitter>(CreateEmitterPlugin("point")).get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleFXEmitterDiscEx*>(Ref<ParticleFXEmitter>(CreateEmitterPlugin("disc")).get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleFXEmitterRectEx*>(Ref<ParticleFXEmitter>(CreateEmitterPlugin("rect")).get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleFXEmitterRibbonEx*>(Ref<ParticleFXEmitter>(CreateEmitterPlugin("ribbon")).get()), nullptr);
    Ref<ParticleFXModifier> swirl(CreateModifierPlugin("swirl"));
    ASSERT_NE(dynamic_cast<ParticleFXSubFieldModifier*>(swirl.get()), nullptr);
    EXPECT_EQ(swirl->TypeId(), 2001);
    // The names swirl and field lead to the same modifier type, so their numbers have to agree.
    Ref<ParticleFXModifier> field(CreateModifierPlugin("field"));
    ASSERT_NE(field.get(), nullptr);
    EXPECT_EQ(field->TypeId(), swirl->TypeId());
    // The effect's own system, through "base" and "basic".
    for (const char* name : {"base", "basic"})
    {
        // The text is written out because Effect always makes a system section without a name in
        // brackets.
        Ref<ParticleFXSystem> node(stage.Start("version 1.0\nsystem(" + std::string(name) +
                                               ") { maxParticles = 4; }\nmaterial(fx.notex) { }\nemitter(point) { }\n"));
        ASSERT_NE(SystemOf(node.get()), nullptr) << name;
        EXPECT_EQ(node->GetSystemType(), 100);
        // Checked before any update, so the wide sphere is there from the start and does not
        // depend on live particles.
        EXPECT_GE(node->GetBoundingSphere().m_radius, 1000.0f);
    }
}

TEST(ParticleEffectsEx, TheResourceReadsItsAnimationFrames)
{
    Stage stage;
    ASSERT_TRUE(stage.ok);
    const std::string base = "version 1.0\nsystem { maxParticles = 4; }\nemitter(point) { }\n";
    // Over the lifetime: sorted by key, 1.25 counting as 0.25, equal keys in file order, two sections in one list.
    ParticleFXResourceEx* life = stage.Load(base +
        "animation { textureWidth = 64; textureHeight = 32; frame = 0.75 32 0 32 16; frame = 1.25 0 0 32 16; }\n"
        "animation { textureWidth = 64; textureHeight = 32; frame = 0.25 0 16 32 16; frame = 0.5 32 16 32 16; }\n");
    ASSERT_NE(life, nullptr);
    EXPECT_TRUE(life->IsAnimated());
    EXPECT_EQ(life->GetAnimationType(), ParticleFXResourceEx::kOverLifetime);
    ASSERT_EQ(life->GetFrameCount(), 4);
    const float expected[4][5] = {{0.25f, 0, 0, 0.5f, 0.5f},
                                  {0.25f, 0, 0.5f, 0.5f, 1},
                                  {0.5f, 0.5f, 0.5f, 1, 1},
                                  {0.75f, 0.5f, 0, 1, 0.5f}};
    for (int i = 0; i < 4; ++i)
    {
        const AnimationFrame f = life->FrameAt(i);
        EXPECT_FLOAT_EQ(f.time, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(f.u0, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(f.v0, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(f.u1, expected[i][3]) << i;
        EXPECT_FLOAT_EQ(f.v1, expected[i][4]) << i;
    }
    const struct
    {
        float f;
        int index;
    } at[] = {{0.0f, 0}, {0.1f, 0}, {0.25f, 2}, {0.3f, 2}, {0.5f, 3}, {0.6f, 3}, {0.75f, 3}, {0.9f, 3}, {1.1f, 0}};
    // A frame's time marks the end of its span: the answer is the first frame whose time lies
    // above the given one, or the last frame if there is none. So 0.1 gives 0, 0.25 gives 2 and
    // 0.9 gives 3, while 1.1 counts as 0.1. The second of two equal keys has no span and is never
    // the answer.
    for (const auto& a : at)
        EXPECT_EQ(life->FrameAtLifetime(a.f), a.index) << a.f;
    // An index outside the list gives an empty frame and does not read past the end.
    EXPECT_EQ(life->FrameAt(7).u1, 0.0f) << "outside the list";

    // Without "textureHeight" (or with a size of 0) the frames are read but nothing animates.
    for (const char* section : {"animation { textureWidth = 64; frame = 0 0 0 8 8; }",
                                "animation { textureWidth = 0; textureHeight = 8; frame = 0 0 0 8 8; }"})
    {
        ParticleFXResourceEx* off = stage.Load(base + section + "\n");
        ASSERT_NE(off, nullptr);
        EXPECT_FALSE(off->IsAnimated()) << section;
        EXPECT_EQ(off->GetFrameCount(), 1) << section;
        // A texture width of 0 must not be divided by, or the coordinates would become infinite.
        EXPECT_TRUE(std::isfinite(off->FrameAt(0).u1)) << section;
    }
    // Short or non-numeric frames are skipped.
    ParticleFXResourceEx* bad = stage.Load(base + "animation { textureWidth = 8; textureHeight = 8; frame = 0 0 0 8; frame = a 0 0 8 8;"
                                                  " frame = 0.5 0 0 8 8; }\n");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->GetFrameCount(), 1);
    EXPECT_EQ(bad->FrameAtLifetime(0.3f), 0);

    // Looped and random animations with one frame show it for ever; random ones with more never repeat a frame.
    for (const char* type : {"looped", "random"})
    {
        ParticleFXResourceEx* one = stage.Load(base + "animation { type = " + type +
                                               "; textureWidth = 8; textureHeight = 8; frame = 0.1 0 0 8 8; }\n");
        ASSERT_NE(one, nullptr);
        // Looped and random frames do not follow from the lifetime, which the -1 says. Their place
        // is kept in each particle and moved on by AdvanceFrame.
        EXPECT_EQ(one->FrameAtLifetime(0.5f), -1) << type;
        // A zeroed record starts at age 0 on frame 0.
        ParticleRecordEx p = {};
        for (int step = 0; step < 20; ++step)
        {
            // The age is advanced by hand, because AdvanceFrame only reads it. Steps of 0.07
            // against a frame time of 0.1 mix calls where the frame is not yet due with calls
            // where it is.
            p.age += 0.07f;
            one->AdvanceFrame(p);
            EXPECT_EQ(p.frameIndex, 0) << type;
        }
    }
    ParticleFXResourceEx* looped = stage.Load(base + "animation { type = looped; textureWidth = 8; textureHeight = 8;"
                                                     " frame = 0.1 0 0 4 4; frame = 0.2 4 0 4 4; frame = 0.1 0 4 4 4; }\n");
    ASSERT_NE(looped, nullptr);
    EXPECT_EQ(looped->GetFrameCount(), 3);
    ParticleRecordEx p = {};
    std::vector<int> seen;
    for (int step = 0; step < 8; ++step)
    {
        p.age += 0.15f;
        looped->AdvanceFrame(p);
        seen.push_back(p.frameIndex);
    }
    // Here a frame's number is how long it shows, counted from the age at which it came up, and
    // one call moves on by one frame at most. At 0.15 frame 0 is over and frame 1 begins; at 0.3
    // it has had 0.15 of its 0.2 and stays; at 0.45 it gives way to frame 2, and at 0.6 that gives
    // way to frame 0.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 2, 0, 1, 1, 2, 0}));
    ParticleFXResourceEx* random = stage.Load(base + "animation { type = random; textureWidth = 8; textureHeight = 8;"
                                                     " frame = 0.1 0 0 4 4; frame = 0.1 4 0 4 4; frame = 0.1 0 4 4 4; }\n");
    ASSERT_NE(random, nullptr);
    // A fixed seed makes the 300 choices the same in each run, so the counts at the end cannot
    // vary by chance.
    random->SeedFrameChoice(99);
    ParticleRecordEx r = {};
    std::vector<int> counts(3, 0);
    // The record begins on frame 0, so even the first choice has to differ from it. Steps of 0.2
    // against frames of 0.1 make a new choice due on every call.
    int previous = 0;
    for (int step = 0; step < 300; ++step)
    {
        r.age += 0.2f;
        random->AdvanceFrame(r);
        ASSERT_NE(r.frameIndex, previous);
        // The range is asserted before the index is used, so a bad frame ends the test and does
        // not write outside the counts.
        ASSERT_GE(r.frameIndex, 0);
        ASSERT_LT(r.frameIndex, 3);
        ++counts[size_t(r.frameIndex)];
        previous = r.frameIndex;
    }
    // Even shares would be 100 each, so a limit of 50 leaves ample room for chance.
    for (int c : counts)
        EXPECT_GT(c, 50) << "every frame is drawn";
}

TEST(ParticleEffectsEx, AStoppedSystemTellsItsCallbackAndGoesWithItsLastParticle)
{
    Stage stage;
    ASSERT_TRUE(stage.ok);
    NotedCallback callback;
    // A plain pointer and no Ref, because the moment of the last Release is part of what is
    // tested.
    ParticleFXSystem* node = stage.Start(Effect("maxParticles = 4; particleLifetime = < 0 - 0.25; >",
                                                "emitter(point) { rate = < 0 - 20; > }"));
    ASSERT_NE(node, nullptr);
    ParticleFXSystemEx* system = SystemOf(node);
    ASSERT_NE(system, nullptr);
    system->SetCallback(&callback);
    int result = 0;
    system->Update(result, 0.2f);
    ASSERT_GT(system->GetLiveCount(), 0);
    // The callback is told by Stop itself, before any further update, which the check right after
    // it shows.
    node->Stop();
    EXPECT_EQ(callback.told, std::vector<ParticleFXSystemEx*>{system});
    // Another 0.1 s does not use up the lifetime of 0.25 s for the youngest particles, so the
    // system must not yet report that it is finished.
    system->Update(result, 0.1f);
    EXPECT_EQ(result, 0) << "its particles live on";
    // The list deletes the node once the last particle is gone: the caller's reference goes to the list.
    ModifierUpdateTask* task = stage.kernel->GetObjects()->modifierTask;
    // Ten steps of 0.1 s are four times the lifetime. The bound turns a system that never ends
    // into a failed check and not an endless loop.
    for (int i = 0; i < 10 && !task->Modifiers().empty(); ++i)
        task->Update(0.1f);
    EXPECT_TRUE(task->Modifiers().empty());
    EXPECT_EQ(system->GetLiveCount(), 0);
    EXPECT_EQ(callback.told.size(), 1u);
    // The node outlived its removal from the list, as the reads above need. This gives up the last
    // reference, and the second call to the callback comes from the destruction, so the callback
    // has to outlive the node.
    node->Release();
    EXPECT_EQ(callback.told.size(), 2u) << "told again when destroyed";
}

TEST(ParticleEffectsEx, ParticlesLiveInTheNodesFrameOrInTheWorld)
{
    Stage stage;
    ASSERT_TRUE(stage.ok);
    for (bool local : {false, true})
    {
        Ref<ParticleFXSystem> node(stage.Start(Effect("maxParticles = 8; particleLifetime = < 0 - 100; >",
                                                      std::string("emitter(point) { rate = < 0 - 10; > useLocalPosition = ") +
                                                          (local ? "true" : "false") + "; }",
                                                      "particle { color = 1 0 0 1; size = < 0 - 1 1; > }\n")));
        ASSERT_NE(node.get(), nullptr);
        ParticleFXSystemEx* system = SystemOf(node.get());
        // The node is moved before the update, so the particle is born with it at x = 10. In the
        // node's frame it stores 0, in the world 10.
        node->SetPosition(Vector3(10, 0, 0));
        int result = 0;
        system->Update(result, 0.2f);
        ASSERT_EQ(system->GetLiveCount(), 1);
        // The game's system fills its list with the larger record type, so the cast down is valid
        // for records taken from it.
        const auto& p = *static_cast<ParticleRecordEx*>(system->GetRecords()[0]);
        EXPECT_EQ(p.position.x, local ? 0.0f : 10.0f);
        // The packed layout is the display's own, so the expected value goes through the same
        // packing.
        EXPECT_EQ(p.colour, stage.kernel->GetDisplay()->PackColour(Colour{1, 0, 0, 1}));
        EXPECT_EQ(p.frameIndex, 0);
        // The node moves on; the quad follows it only in the node's frame.
        node->SetPosition(Vector3(15, 0, 0));
        Matrix4 modelView; // the node's frame as seen from a camera at the world origin
        // The matrix has to match the node's new position. The local particle then appears at 0 +
        // 15 = 15, while the one in the world must have the node's movement taken out again and
        // stays at 10.
        modelView.At(0, 3) = 15.0f;
        system->GetEmitter()->BuildVertices(system, system->GetRecords(), 1, 0.0f, modelView);
        const auto* v = reinterpret_cast<const PackedVertexPCT*>(system->GetEmitter()->vertices.get());
        // Corners 0 and 1 lie on opposite sides of the quad, so the mean of their x is its centre.
        const float centre = (v[0].position[0] + v[1].position[0]) / 2.0f;
        EXPECT_NEAR(centre, local ? 15.0f : 10.0f, 1e-4f) << local;
        EXPECT_EQ(v[0].colour, p.colour);
    }
}

TEST(ParticleEffectsEx, VelocityAlignedQuadsWithoutLengthStayFinite)
{
    Stage stage;
    ASSERT_TRUE(stage.ok);
    // With stretch the quad is laid along the velocity, and a speed of 0 leaves no direction to
    // lay it along. All four corners must then fall together on the particle at the origin and not
    // become invalid numbers.
    Ref<ParticleFXSystem> node(stage.Start(Effect("maxParticles = 4; particleLifetime = < 0 - 100; >",
                                                  "emitter(point) { rate = < 0 - 10; > speed = < 0 - 0; > }",
                                                  "particle { stretch = true; stretchLength = 2; stretchWidth = 1; size = < 0 - 1 1; > }\n")));
    ASSERT_NE(node.get(), nullptr);
    ParticleFXSystemEx* system = SystemOf(node.get());
    int result = 0;
    system->Update(result, 0.2f);
    ASSERT_EQ(system->GetLiveCount(), 1);
    ParticleFXEmitter* emitter = system->GetEmitter();
    emitter->BuildVertices(system, system->GetRecords(), 1, 0.0f, Matrix4());
    const auto* v = reinterpret_cast<const PackedVertexPCT*>(emitter->vertices.get());
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(v[k].position[c], 0.0f) << k << " " << c;
    // Moving along +x: a strip of the half width on one side of the line from tail to head.
    system->GetRecords()[0]->velocity = Vector3(1, 0, 0);
    emitter->BuildVertices(system, system->GetRecords(), 1, 0.0f, Matrix4());
    // The tail lies behind the particle by stretch length times speed times the update delay, here
    // 2 * 1 * delay.
    const float tail = -2.0f * system->GetUpdateDelay();
    EXPECT_NEAR(v[0].position[0], tail, 1e-5f);
    EXPECT_NEAR(v[1].position[1], -1.0f, 1e-4f);
    EXPECT_NEAR(v[2].position[0], 0.0f, 1e-5f);
    EXPECT_NEAR(v[3].position[1], 0.0f, 1e-5f);
}

TEST(ParticleEffectsEx, TheRibbonDriftsWithItsEmitVelocityAndNeverOverrunsItsRecords)
{
    Stage stage;
    ASSERT_TRUE(stage.ok);
    // A still node: points only while fewer than two live, then by the forced age (the head is aged one step of
    // 0.02 s before it is placed again).
    const struct
    {
        int capacity;
        const char* keys;
        int points;
    } cases[] = {
        {1, "emitVelocity = 0 1 0;", 1},
        {4, "emitVelocity = 0 1 0; forceEmissionAge = 0.01;", 4},
        {4, "emitVelocity = 0 2 0; velocityDecay = 0.5;", 2},
        {4, "", 0},
    };
    // Row by row: one record can hold one point only; a forced age of 0.01 is passed in every step
    // of 0.02, so the ribbon fills all 4; without a forced age it stops at 2, as the node never
    // moves the 0.5 needed for another point; without an emit velocity a still node makes none.
    for (const auto& c : cases)
    {
        Ref<ParticleFXSystem> node(stage.Start(Effect("maxParticles = " + std::to_string(c.capacity) +
                                                          "; updateDelay = 0.02; particleLifetime = < 0 - 100; >",
                                                      std::string("emitter(ribbon) { minimumDelta = 0.5; ") + c.keys + " }")));
        ASSERT_NE(node.get(), nullptr) << c.keys;
        ParticleFXSystemEx* system = SystemOf(node.get());
        auto* ribbon = dynamic_cast<ParticleFXEmitterRibbonEx*>(system->GetEmitter());
        ASSERT_NE(ribbon, nullptr);
        int result = 0;
        // The 500 steps add up to 10 s, far below the lifetime of 100 s, so no point dies of age
        // and the final count is the one the ribbon settles at.
        for (int step = 0; step < 500; ++step)
        {
            system->Update(result, 0.02f);
            // The vertices are built in every step as well, so the buffer is exercised at each
            // count the ribbon passes through and not just at the last.
            ribbon->BuildVertices(system, system->GetRecords(), system->GetLiveCount(), 0.0f, Matrix4());
            ASSERT_LE(system->GetLiveCount(), c.capacity);
        }
        EXPECT_EQ(system->GetLiveCount(), c.points) << c.keys;
        // The checks that follow compare the head with an older point and need at least two.
        if (c.points < 2)
            continue;
        // Sorted youngest first; the older points drifted along +y, the head did not.
        ParticleRecord** points = system->GetRecords();
        for (int i = 1; i < system->GetLiveCount(); ++i)
            EXPECT_LE(points[i - 1]->age, points[i]->age);
        // The head is put back on the node in each step, so its y is exactly 0.
        EXPECT_EQ(points[0]->position.y, 0.0f);
        EXPECT_GT(points[system->GetLiveCount() - 1]->position.y, 0.0f);
        const auto* v = reinterpret_cast<const PackedVertexPCT*>(ribbon->vertices.get());
        // Each point gives two vertices, one for each side, and each vertex is indexed once in
        // order. Four points therefore make 8 indices, and index 3 is simply 3.
        EXPECT_EQ(ribbon->indexCount, 2 * system->GetLiveCount());
        EXPECT_EQ(ribbon->indices[3], 3);
        EXPECT_EQ(v[1].uv[0], 1.0f);
        // The first vertex of the last point, number 6 for four points. The texture's second
        // coordinate runs along the ribbon and reaches 1 at its oldest end.
        EXPECT_EQ(v[2 * (system->GetLiveCount() - 1)].uv[1], 1.0f);
        const auto* oldest = static_cast<RibbonPointEx*>(points[system->GetLiveCount() - 1]);
        // The case with decay starts at 2 and must have dropped below it, while the ones without
        // start at 1 and must still have exactly that.
        if (ribbon->velocityDecay != 0.0f)
            EXPECT_LT(oldest->emitVelocity.y, 2.0f) << "the emit velocity decays";
        else
            EXPECT_EQ(oldest->emitVelocity.y, 1.0f) << "without decay it never changes";
    }
}

TEST(ParticleEffectsEx, SplashesFromRequests)
{
    Stage stage;
    ASSERT_TRUE(stage.ok);
    Ref<ParticleFXSystem> node(stage.Start(Effect("maxParticles = 10; particleLifetime = < 0 - 100; >",
                                                  "emitter(simsplash) { }")));
    ASSERT_NE(node.get(), nullptr);
    ParticleFXSystemEx* system = SystemOf(node.get());
    auto* splash = dynamic_cast<ParticleFxEmitterSplash*>(system->GetEmitter());
    ASSERT_NE(splash, nullptr);
    // A copy of the pointer list, so Emit can be driven by hand with a live count of the test's
    // own. The records it points to still belong to the system.
    std::vector<ParticleRecord*> pointers(system->GetRecords(), system->GetRecords() + 10);
    int32_t live = 0;
    float accumulator = 0.0f;
    // The draws, in order, from a seeded system.
    system->SeedRandom(5);
    // A second system with the same seed gives the same row of random numbers, from which the
    // splash's values can be foretold.
    Ref<ParticleFXSystemEx> twin(new ParticleFXSystemEx());
    twin->SeedRandom(5);
    // One splash uses five numbers in a fixed order: age, x, y, then the velocity's x and y. A
    // change in that order or in their count breaks the formulas below.
    uint32_t r[5];
    for (uint32_t& v : r)
        v = twin->RandomInt();
    // The request asks for a splash at x = 100 with a drift of 2 along x and -1 along y.
    splash->AddRequest({Vector3(100, 0, 0), 2.0f, -1.0f, 0.0f});
    splash->Emit(system, pointers.data(), live, 0.0f, Vector3(), accumulator);
    ASSERT_EQ(live, 1);
    const ParticleRecord& p = *pointers[0];
    // The remainder is 0 to 4, so a splash starts between 0 and 0.08 s old.
    EXPECT_FLOAT_EQ(p.age, float(r[0] % 5) * 0.02f);
    // The position is spread over 5 units around the request. A draw ending in 600 gives (0.6 -
    // 0.5) * 5 = 0.5, so x = 100.5.
    EXPECT_FLOAT_EQ(p.position.x, 100.0f + (float(r[1] % 1000) * 0.001f - 0.5f) * 5.0f);
    EXPECT_FLOAT_EQ(p.position.y, (float(r[2] % 1000) * 0.001f - 0.5f) * 5.0f);
    // The same kind of spread, 15 wide, with the request's own drift added on top.
    EXPECT_FLOAT_EQ(p.velocity.x, (float(r[3] % 1000) * 0.001f - 0.5f) * 15.0f + 2.0f);
    EXPECT_FLOAT_EQ(p.velocity.y, (float(r[4] % 1000) * 0.001f - 0.5f) * 15.0f - 1.0f);
    EXPECT_FLOAT_EQ(p.velocity.z, -0.2f);
    EXPECT_TRUE(splash->requests.empty());

    // Five live particles near a point let a request through, six suppress it.
    for (int crowd : {5, 6})
    {
        // The live count is set by hand, and the first records are moved together so that all of
        // them count as near the request at the origin.
        live = crowd;
        for (int i = 0; i < crowd; ++i)
            pointers[size_t(i)]->position = Vector3(3.0f, -3.0f, 2.0f);
        splash->AddRequest({Vector3(0, 0, 0), 0, 0, 0});
        splash->Emit(system, pointers.data(), live, 0.0f, Vector3(), accumulator);
        EXPECT_EQ(live, crowd == 5 ? crowd + 1 : crowd) << crowd;
    }
    // Capacity 10 with 4 live: six requests are looked at, the rest dropped.
    live = 4;
    // These four are put far from every request, so crowding plays no part and only the capacity
    // limits the result.
    for (int i = 0; i < 4; ++i)
        pointers[size_t(i)]->position = Vector3(1000, 1000, 1000);
    // The requests lie 50 apart, so the splashes they make do not crowd each other either.
    for (int i = 0; i < 9; ++i)
        splash->AddRequest({Vector3(float(50 * i), 0, 0), 0, 0, 0});
    splash->Emit(system, pointers.data(), live, 0.0f, Vector3(), accumulator);
    // The six requests fill records 4 to 9. The three that found no room are gone from the queue
    // too and will not come up in a later call.
    EXPECT_EQ(live, 10);
    EXPECT_TRUE(splash->requests.empty());
    // The sixth request lies at x = 250 and the spread is at most 2.5 either way, so the last
    // particle falls well between the two bounds.
    EXPECT_EQ(pointers[9]->position.x > 200.0f, true) << "the sixth request made the last particle";
    EXPECT_LT(pointers[9]->position.x, 260.0f);
}

TEST(ParticleEffectsEx, TheSubFieldAcceleratesYoungParticlesOnly)
{
    const struct
    {
        const char* section;
        // The acceleration works up to an age of effect time times lifetime, the limit included.
        // With 0.5 and 2 that is 1.0, so the ages 0.5 and 1.0 are moved and 1.5 is not. A lifetime
        // of 0 switches the modifier off even for a particle of age 0.
        float ages[3];
        // Where it works, the change is acceleration times step, 10 * 0.1 = 1. Without an
        // acceleration in the section it stays 0.
        float expected[3]; // change of the y velocity in one step of 0.1 s
    } cases[] = {
        {"modifier(swirl) { direction = < 0 - 0 1 0; > acceleration = < 0 - 10; > effecttime = 0.5; lifetime = 2; }",
         {0.5f, 1.0f, 1.5f}, {1.0f, 1.0f, 0.0f}},
        {"modifier(swirl) { direction = < 0 - 0 1 0; > effecttime = 0.5; lifetime = 2; }", {0.5f, 1.0f, 1.5f}, {0, 0, 0}},
        {"modifier(swirl) { direction = < 0 - 0 1 0; > acceleration = < 0 - 10; > lifetime = 0; }", {0.0f, 0.5f, 1.0f}, {0, 0, 0}},
        // Defaults: effecttime 1, lifetime 1.
        {"modifier(swirl) { direction = < 0 - 0 1 0; > acceleration = < 0 - 10; > }", {0.5f, 1.0f, 1.5f}, {1.0f, 1.0f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        // The definition is parsed straight from memory, so the modifier is tested without a
        // stage, kernel or system.
        ParticleFXDefinition definition;
        definition.SetLogging(false);
        const std::string text = std::string("version 1.0\nsystem { maxParticles = 4; }\nemitter(point) { }\n") + c.section;
        ASSERT_TRUE(definition.LoadText("s.pfx.txt", text.data(), text.size()));
        Ref<ParticleFXSubFieldModifier> modifier(new ParticleFXSubFieldModifier());
        ASSERT_TRUE(modifier->Init(nullptr, definition.GetModifierDefn(0)));
        // All velocities start at 0, so what stands in a record afterwards is the change itself.
        ParticleRecord records[3] = {};
        ParticleRecord* pointers[3] = {&records[0], &records[1], &records[2]};
        for (int i = 0; i < 3; ++i)
            records[i].age = c.ages[i];
        int32_t live = 3;
        modifier->Apply(pointers, live, 3, 0.1f, 0.0f, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(records[i].velocity.y, c.expected[i], 1e-5f) << c.section << " particle " << i;
    }
}

TEST(ParticleEffectsEx, QuadsTakeTheFrameOfTheParticlesAge)
{
    Stage stage;
    ASSERT_TRUE(stage.ok);
    // Each frame covers half the width of the texture and its full height. The time of exactly 1
    // stays the end of the lifetime and is not folded back to 0, as 1.25 is to 0.25, so the second
    // frame covers the ages from half the lifetime to its end.
    Ref<ParticleFXSystem> node(stage.Start(Effect("maxParticles = 4; particleLifetime = < 0 - 2; >",
                                                  "emitter(point) { rate = < 0 - 10; > }",
                                                  "particle { size = < 0 - 1 1; > }\n"
                                                  "animation { textureWidth = 64; textureHeight = 32; frame = 0.5 0 0 32 32;"
                                                  " frame = 1 32 0 32 32; }\n")));
    ASSERT_NE(node.get(), nullptr);
    ParticleFXSystemEx* system = SystemOf(node.get());
    ASSERT_NE(system->GetResourceEx(), nullptr);
    ASSERT_TRUE(system->GetResourceEx()->IsAnimated());
    int result = 0;
    system->Update(result, 0.2f);
    ASSERT_EQ(system->GetLiveCount(), 1);
    ParticleFXEmitter* emitter = system->GetEmitter();
    // The pointer is taken once, and the loop reads through it after every rebuild. That holds as
    // long as BuildVertices fills the same buffer and does not replace it.
    const auto* v = reinterpret_cast<const PackedVertexPCT*>(emitter->vertices.get());
    const struct
    {
        float age;
        float u0, u1;
    } cases[] = {{0.0f, 0.0f, 0.5f}, {0.9f, 0.0f, 0.5f}, {1.4f, 0.5f, 1.0f}}; // age / lifetime 0, 0.45, 0.7
    for (const auto& c : cases)
    {
        // The age is set directly with no update after it, so the frame is chosen for exactly this
        // value. An age of 1.4 is 0.7 of the lifetime, past the first frame's 0.5, and takes the
        // second.
        system->GetRecords()[0]->age = c.age;
        emitter->BuildVertices(system, system->GetRecords(), 1, 0.0f, Matrix4());
        // The corners go round the quad: both ends of the edge at v = 0 first, then back along the
        // edge at v = 1.
        const float expected[4][2] = {{c.u0, 0}, {c.u1, 0}, {c.u1, 1}, {c.u0, 1}};
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(v[k].uv[0], expected[k][0]) << c.age << " corner " << k;
            EXPECT_FLOAT_EQ(v[k].uv[1], expected[k][1]) << c.age << " corner " << k;
        }
    }
}
