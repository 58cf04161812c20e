// Skeletal animation: the "ANIM" reader's versions and damage, playback (wraps, backwards, fades, events),
// skeletons and their blending, the animator and its observers end to end.
#include "AnimationFileBytes.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Math/FastHypot.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DFoundation/AnimationModifier.h"
#include "Qov/Render3DFoundation/AnimationResource.h"
#include "Qov/Render3DFoundation/Animator.h"
#include "Qov/Render3DFoundation/SkeletonModifier.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <memory>
#include <string>

using namespace Qov;

namespace Qov::PluginRegistration
{
    void RegisterAnimationResource(const PluginEntry& entry);
}

namespace
{
    AnimationModifier* ReadAnim(const AnimTest::File& f, int expected = kAnimFileOk, const char* path = "Models/walk.kin")
    {
        const std::vector<uint8_t> bytes = AnimTest::Write(f);
        AnimationModifier* out = nullptr;
        EXPECT_EQ(AnimationFileReader::ReadFile(path, bytes.data(), bytes.size(), out), expected);
        return out;
    }

    void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }

    void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f)
    {
        // q and -q are the same rotation.
        const float s = a.Dot(b) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(a.x, s * b.x, tolerance);
        EXPECT_NEAR(a.y, s * b.y, tolerance);
        EXPECT_NEAR(a.z, s * b.z, tolerance);
        EXPECT_NEAR(a.w, s * b.w, tolerance);
    }

    // One bone's keys given per frame as positions along x; rotations the identity.
    std::shared_ptr<AnimationBoneList> LineBones(const std::vector<std::string>& names, uint32_t frames)
    {
        auto list = std::make_shared<AnimationBoneList>();
        for (size_t i = 0; i < names.size(); ++i)
        {
            auto bone = std::make_unique<AnimationBone>();
            bone->name = PooledString(names[i].c_str());
            bone->keys.resize(frames);
            for (uint32_t f = 0; f < frames; ++f)
                bone->keys[f].position = Vector3(float(f), float(i), 0);
            if (i > 0)
            {
                bone->parent = list->bones.front().get();
                bone->parent->children.push_back(bone.get());
            }
            list->bones.push_back(std::move(bone));
        }
        return list;
    }

    std::unique_ptr<AnimationModifier> Playing(uint32_t frames, float rate, uint32_t flags,
                                               std::vector<AnimationEvent> events = {})
    {
        AnimationModifier prototype(PooledString("walk.kin"), 0.5f);
        prototype.SetTiming(frames, rate);
        prototype.SetBones(LineBones({"b.root"}, frames));
        prototype.SetEvents(std::move(events));
        std::unique_ptr<AnimationModifier> a(prototype.Clone(flags));
        a->SetFadeInTime(PooledString(), 0.0f);
        a->SetFadeOutTime(PooledString(), 0.0f);
        return a;
    }

    struct Recorder : AnimationObserver
    {
        std::vector<int32_t> values;
        std::vector<uint32_t> frames;
        std::vector<uint64_t> counts;
        std::vector<std::string>* log = nullptr;
        std::string tag;
        void Notify(const AnimationEvent& e) override
        {
            values.push_back(e.value);
            frames.push_back(e.frame);
            counts.push_back(e.count);
            if (log)
                log->push_back(tag + std::to_string(e.value));
        }
    };
}

// ---- the file ----

TEST(AnimationFile, EveryVersionReadsToTheSameParentRelativeKeys)
{
    // The root at (1, 0, 0) turned a quarter about z; the child at (1, 2, 0) in the model, turned with it, so
    // relative to the root it stands at (2, 0, 0) unturned.
    const float h = std::sqrt(0.5f);
    const Quaternion quarter(0, 0, h, h);
    struct Case
    {
        uint32_t version;
        bool stored;     // positions divided by the scale, rotations conjugated and scaled by 3
        bool modelSpace; // the child's key in the model's frame
    };
    const Case cases[] = {{1, true, true}, {20, true, false}, {50, false, false}, {100, true, true}, {101, false, false}};
    for (const Case& c : cases)
    {
        AnimTest::File f;
        f.version = c.version;
        f.frames = 1;
        f.scale = 2.0f;
        f.bones = {{"b.root", -1}, {"b.child", 0}};
        auto stored = [&](Vector3 p, Quaternion q) {
            if (c.stored)
            {
                p = p * 0.5f;
                q = Quaternion(-3 * q.x, -3 * q.y, -3 * q.z, 3 * q.w);
            }
            return AnimTest::Key{p.x, p.y, p.z, q.x, q.y, q.z, q.w};
        };
        f.keys = {{stored(Vector3(1, 0, 0), quarter),
                   c.modelSpace ? stored(Vector3(1, 2, 0), quarter) : stored(Vector3(2, 0, 0), Quaternion())}};
        std::unique_ptr<AnimationModifier> a(ReadAnim(f));
        ASSERT_TRUE(a) << c.version;
        const AnimationBoneList* bones = a->GetBones();
        ASSERT_EQ(bones->Count(), 2u);
        ExpectNear(bones->bones[0]->keys[0].position, Vector3(1, 0, 0));
        ExpectSameRotation(bones->bones[0]->keys[0].rotation, quarter);
        ExpectNear(bones->bones[1]->keys[0].position, Vector3(2, 0, 0));
        ExpectSameRotation(bones->bones[1]->keys[0].rotation, Quaternion());
        EXPECT_STREQ(a->GetName().Text(), "walk.kin") << "named after the file, with its extension";
        EXPECT_FLOAT_EQ(a->GetLength(), 0.1f);
        EXPECT_EQ(a->GetTimeUnit(), 3u);
    }
}

TEST(AnimationFile, FramesInAnyOrderFillTheirSlotsAndTravelFollowsTheFile)
{
    AnimTest::File f;
    f.frames = 4;
    f.frameOrder = {3, 0, 0, 2}; // frame 1 never comes: its key stays the identity
    f.keys = {{{5, 0, 0, 0, 0, 0, 1}}, {{0, 0, 0, 0, 0, 0, 1}}, {{0, 0, 0, 0, 0, 0, 1}}, {{3, 4, 0, 0, 0, 0, 1}}};
    f.events = {{0, 7, "start"}};
    std::unique_ptr<AnimationModifier> a(ReadAnim(f));
    ASSERT_TRUE(a);
    const AnimationBone& root = *a->GetBones()->bones[0];
    ExpectNear(root.keys[3].position, Vector3(5, 0, 0));
    ExpectNear(root.keys[2].position, Vector3(3, 4, 0));
    ExpectNear(root.keys[1].position, Vector3(0, 0, 0));
    ExpectSameRotation(root.keys[1].rotation, Quaternion());
    // Frame 3 first, then frame 0 starts over; the repeat of frame 0 adds nothing; then to (3, 4, 0).
    EXPECT_FLOAT_EQ(a->GetRootTravel(), FastHypot(FastHypot(-3, -4), 0));
    ASSERT_EQ(a->GetEvents().size(), 1u);
    EXPECT_EQ(a->GetEvents()[0].animation, a.get());
    EXPECT_STREQ(a->GetEvents()[0].name.Text(), "start");

    AnimTest::File none;
    std::unique_ptr<AnimationModifier> b(ReadAnim(none));
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->GetEvents().empty());
}

TEST(AnimationFile, DamagedFilesFailWithTheirCode)
{
    struct Case
    {
        const char* what;
        void (*change)(AnimTest::File&);
        int code;
    };
    const Case cases[] = {
        {"no frames", [](AnimTest::File& f) { f.frames = 0; }, kAnimFileNoFrames},
        {"no rate", [](AnimTest::File& f) { f.rate = 0; }, kAnimFileNoFrames},
        {"INFO version", [](AnimTest::File& f) { f.version = 99; }, kAnimFileVersionError},
        {"BONE version", [](AnimTest::File& f) { f.boneVersion = 101; }, kAnimFileBoneListError},
        {"frame index past the count", [](AnimTest::File& f) { f.frameOrder = {0, 2}; }, kAnimFileFormatError},
        {"fewer frames than the count", [](AnimTest::File& f) { f.frameOrder = {0}; }, kAnimFileBoneListError},
        {"bones deeper than 256",
         [](AnimTest::File& f) {
             f.frames = 1;
             f.bones.clear();
             for (int i = 0; i < 300; ++i)
                 f.bones.push_back({"b." + std::to_string(i), i - 1});
         },
         kAnimFileBoneListError},
    };
    for (const Case& c : cases)
    {
        AnimTest::File f;
        c.change(f);
        EXPECT_EQ(ReadAnim(f, c.code), nullptr) << c.what;
    }

    // Counts far beyond the bytes: refused before anything is sized by them.
    AnimTest::File f;
    f.events = {{1, 1, "e"}};
    std::vector<uint8_t> bytes = AnimTest::Write(f);
    const auto patch = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    std::vector<uint8_t> original = bytes;
    // The event count sits after the EVNT header: find "EVNT" and step over tag, size and version.
    size_t evnt = 0;
    while (std::memcmp(&bytes[evnt], "EVNT", 4) != 0)
        ++evnt;
    patch(evnt + 12, 0x40000000u);
    AnimationModifier* out = nullptr;
    EXPECT_EQ(AnimationFileReader::ReadFile("x.kin", bytes.data(), bytes.size(), out), kAnimFileFormatError);
    bytes = original;
    patch(24 + 12, 0x7FFFFFFFu); // the frame count (after the source name's 12 bytes)
    EXPECT_NE(AnimationFileReader::ReadFile("x.kin", bytes.data(), bytes.size(), out), kAnimFileOk);
    EXPECT_EQ(out, nullptr);

    // Every prefix of a good file fails cleanly; the whole file reads.
    for (size_t n = 0; n < original.size(); ++n)
    {
        EXPECT_NE(AnimationFileReader::ReadFile("x.kin", original.data(), n, out), kAnimFileOk) << n;
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(AnimationFileReader::ReadFile("x.kin", original.data(), original.size(), out), kAnimFileOk);
    delete out;
}

// ---- playback ----

TEST(AnimationPlayback, LoopingWrapsByWholeTurnsAndSendsTheLoopEvent)
{
    // Five frames at 4 per second: one turn a second.
    auto a = Playing(5, 4.0f, AnimationModifier::kLoop);
    Recorder r;
    a->AddObserver(&r);
    EXPECT_EQ(a->Update(2.5f), kModifierOk);
    EXPECT_NEAR(a->GetPosition(), 0.5f, 1e-6f);
    EXPECT_EQ(r.values, (std::vector<int32_t>{10, 10}));
    EXPECT_EQ(r.frames, (std::vector<uint32_t>{3, 3})) << "the last frame a loop uses";
    EXPECT_EQ(a->GetCurrentFrame(), 2u);
    EXPECT_EQ(a->GetNextFrame(), 3u);
    // Past the last used frame a loop blends to frame 0.
    a->Update(0.3f);
    EXPECT_EQ(a->GetCurrentFrame(), 3u);
    EXPECT_EQ(a->GetNextFrame(), 0u);

    // A step no loop can count one turn at a time ends, and a position that is no number starts over.
    a->Update(1e30f);
    EXPECT_GE(a->GetPosition(), 0.0f);
    EXPECT_LT(a->GetPosition(), 1.0f);
    a->Update(std::nanf(""));
    EXPECT_EQ(a->GetPosition(), 0.0f);
    a->RemoveObserver(&r);

    // One frame: the only key is the next one too, whichever way it plays.
    for (uint32_t flags : {uint32_t(AnimationModifier::kLoop), uint32_t(AnimationModifier::kLoop | AnimationModifier::kBackwards)})
    {
        auto one = Playing(1, 10.0f, flags);
        one->Update(0.25f);
        EXPECT_EQ(one->GetCurrentFrame(), 0u);
        EXPECT_EQ(one->GetNextFrame(), 0u) << flags;
    }

    // Looping backwards from the end wraps once and goes on from the start side.
    auto back = Playing(5, 4.0f, AnimationModifier::kLoop | AnimationModifier::kBackwards);
    back->SetPosition(1.0f);
    back->Update(0.0f);
    EXPECT_EQ(back->GetPosition(), 0.0f);
    back->Update(0.25f);
    EXPECT_NEAR(back->GetPosition(), 0.75f, 1e-6f);
}

TEST(AnimationPlayback, WrapsBeyondTheBoundAreCountedToTheObservers)
{
    // Five frames at 4 per second: one turn a second; an event at frame 2 of every turn.
    std::vector<AnimationEvent> events(1);
    events[0].frame = 2;
    events[0].value = 7;
    const auto count = [](const std::vector<int32_t>& values, int32_t value) {
        return std::count(values.begin(), values.end(), value);
    };
    struct Case
    {
        float step;
        uint64_t dropped;
    } cases[] = {{1000.25f, 0}, {1234.25f, 234}, {5000000.25f, 4999000}};
    for (const Case& c : cases)
    {
        auto a = Playing(5, 4.0f, AnimationModifier::kLoop, events);
        Recorder r;
        a->AddObserver(&r);
        a->Update(c.step);
        EXPECT_EQ(count(r.values, AnimationModifier::kEventLooped), int64_t(AnimationModifier::kMaxReportedWraps)) << c.step;
        EXPECT_EQ(count(r.values, 7), int64_t(AnimationModifier::kMaxReportedWraps)) << c.step;
        const auto it = std::find(r.values.begin(), r.values.end(), AnimationModifier::kEventWrapsDropped);
        if (c.dropped == 0)
        {
            EXPECT_EQ(it, r.values.end()) << c.step;
            continue;
        }
        ASSERT_NE(it, r.values.end()) << c.step;
        EXPECT_EQ(it + 1, r.values.end()) << "after the events that were sent";
        EXPECT_EQ(r.counts[size_t(it - r.values.begin())], c.dropped) << c.step;
        EXPECT_EQ(count(r.values, AnimationModifier::kEventWrapsDropped), 1) << c.step;
        // A second huge step reports again (the log line is written once).
        r.values.clear();
        a->Update(c.step);
        EXPECT_EQ(count(r.values, AnimationModifier::kEventWrapsDropped), 1) << c.step;
    }
    // Without events nothing is reported.
    auto quiet = Playing(5, 4.0f, AnimationModifier::kLoop | AnimationModifier::kNoEvents, events);
    Recorder r;
    quiet->AddObserver(&r);
    quiet->Update(1e6f);
    EXPECT_EQ(count(r.values, AnimationModifier::kEventWrapsDropped), 0);
    quiet->RemoveObserver(&r);
}

TEST(AnimationPlayback, ForwardsOnceReachesTheEndThenIsMarkedAndRemoved)
{
    std::vector<AnimationEvent> events(2);
    events[0].frame = 0;
    events[0].value = 1;
    events[1].frame = 4;
    events[1].value = 2;
    auto a = Playing(5, 4.0f, 0, events);
    Recorder r;
    a->AddObserver(&r);
    a->Update(0.5f);
    EXPECT_TRUE(r.values.empty());
    a->Update(0.6f);
    EXPECT_EQ(a->GetPosition(), 1.0f);
    EXPECT_EQ(a->GetCurrentFrame(), 4u);
    EXPECT_EQ(a->GetNextFrame(), 4u);
    EXPECT_EQ(r.values, (std::vector<int32_t>{2})) << "the event at the last frame; never the one at frame 0";
    EXPECT_FALSE(a->IsMarkedForRemoval()) << "its play duration is 5 frames at 4 a second";
    a->Update(0.2f);
    EXPECT_TRUE(a->IsMarkedForRemoval());
    EXPECT_EQ(a->Update(0.1f), kModifierRemoveDestroy);
    EXPECT_EQ(r.values.back(), AnimationModifier::kEventRemoved);
    EXPECT_EQ(a->RemoveObserver(&r), kAnimationOk);
    EXPECT_EQ(a->RemoveObserver(&r), kAnimationObserverNotFound);
}

TEST(AnimationPlayback, DirectionSpeedAndTheWeightEnvelope)
{
    auto back = Playing(5, 4.0f, AnimationModifier::kBackwards);
    EXPECT_EQ(back->GetPosition(), 1.0f);
    back->SetSpeed(2.0f);
    EXPECT_EQ(back->GetSpeed(), -2.0f);
    back->SetPlayFlags(0);
    EXPECT_EQ(back->GetSpeed(), 2.0f);

    auto ground = Playing(5, 4.0f, AnimationModifier::kGroundSpeed);
    ground->SetSpeed(7.0f);
    EXPECT_EQ(ground->GetSpeed(), 1.0f) << "no root travel";

    // Fading: in over 1 s, the full weight at once without a fade-in; speed 0 never ends.
    auto fade = Playing(5, 4.0f, AnimationModifier::kLoop);
    fade->SetFadeInTime(PooledString(), 1.0f);
    fade->Update(0.25f);
    EXPECT_FLOAT_EQ(fade->GetWeight(PooledString()), 0.25f);
    auto still = Playing(5, 4.0f, 0);
    still->SetSpeed(0.0f);
    for (int i = 0; i < 100; ++i)
        still->Update(1.0f);
    EXPECT_FALSE(still->IsMarkedForRemoval());
    EXPECT_FLOAT_EQ(still->GetWeight(PooledString()), 1.0f);

    // Holding the end: full weight until the fade-out begins, then down to nothing, then marked.
    auto hold = Playing(5, 4.0f, AnimationModifier::kHoldEnd);
    hold->SetFadeOutTime(PooledString(), 1.0f);
    hold->Update(1.75f); // half a second past its 1.25 s
    EXPECT_FLOAT_EQ(hold->GetWeight(PooledString()), 0.5f);
    EXPECT_FALSE(hold->IsMarkedForRemoval());
    hold->Update(0.6f);
    EXPECT_TRUE(hold->IsMarkedForRemoval());
}

// ---- skeletons ----

namespace
{
    struct Rig
    {
        Particle* mesh = new Particle();
        Particle* hip = new Particle();
        Particle* leg = new Particle();
        Rig()
        {
            mesh->SetName(PooledString("mesh"));
            hip->SetName(PooledString("b.hip"));
            leg->SetName(PooledString("b.leg"));
            hip->AddChild(leg);
            mesh->AddChild(hip);
            for (const char* other : {"bone", "B.hip", "b"})
            {
                auto* n = new Particle();
                n->SetName(PooledString(other));
                mesh->AddChild(n);
                n->Release();
            }
        }
        ~Rig()
        {
            leg->Release();
            hip->Release();
            mesh->Release();
        }
        Rig(const Rig&) = delete;
        Rig& operator=(const Rig&) = delete;
    };

    // An animation of the rig's two bones, posing b.hip at x = value at every frame.
    AnimationModifier* HipAnimation(float value, float weight)
    {
        AnimationModifier prototype(PooledString("pose.kin"), 0.5f);
        prototype.SetTiming(3, 1.0f);
        auto bones = LineBones({"b.hip", "b.leg"}, 3);
        for (AnimationKey& k : bones->bones[0]->keys)
            k.position = Vector3(value, 0, 0);
        prototype.SetBones(bones);
        AnimationModifier* a = prototype.Clone(AnimationModifier::kLoop);
        a->SetFadeInTime(PooledString(), 0.0f);
        a->SetMaxWeight(PooledString(), weight);
        return a;
    }

    struct CountingModifier : Modifier
    {
        CountingModifier() : Modifier(PooledString("count"), 0.5f) {}
        int Update(float) override
        {
            ++updates;
            return kModifierOk;
        }
        int updates = 0;
    };
}

TEST(Skeleton, BoneNodesGetBlendersAndOtherModifiersAreOnlyUpdated)
{
    Rig rig;
    SkeletonModifier skeleton(rig.mesh, static_cast<ModifierHost*>(nullptr), 0.5f);
    ASSERT_EQ(skeleton.GetBlenderCount(), 2u);
    EXPECT_STREQ(skeleton.GetRootBoneName().Text(), "b.hip");
    EXPECT_STREQ(skeleton.GetBlender(1)->GetBoneName().Text(), "b.leg");
    CountingModifier plain;
    EXPECT_EQ(plain.SetHost(static_cast<ModifierHost*>(&skeleton)), kModifierOk);
    skeleton.Update(0.1f);
    EXPECT_EQ(plain.updates, 1);
    EXPECT_EQ(skeleton.GetBlender(0)->Modifiers().size(), 0u);
    EXPECT_EQ(skeleton.GetBlender(0)->AddModifier(&plain), kModifierRemove) << "blenders take bone modifiers only";

    // An animation none of whose bones is in the mesh is refused.
    AnimationModifier prototype(PooledString("other.kin"), 0.5f);
    prototype.SetTiming(2, 1.0f);
    prototype.SetBones(LineBones({"b.arm"}, 2));
    std::unique_ptr<AnimationModifier> stranger(prototype.Clone(0));
    EXPECT_EQ(skeleton.AddModifier(stranger.get()), kModifierRemove);
    plain.SetHost(nullptr);
}

TEST(Skeleton, SharesWeightFirstComeFirstServedAndTwinsGoInFront)
{
    Rig rig;
    SkeletonModifier skeleton(rig.mesh, static_cast<ModifierHost*>(nullptr), 0.5f);
    // 0.3 of the first pose, then 0.7 of what is left towards the second: 0.21 of the start stays.
    rig.hip->SetPosition(Vector3(100, 0, 0));
    AnimationModifier* newer = HipAnimation(20, 1.0f);
    AnimationModifier* older = HipAnimation(10, 0.3f);
    ASSERT_EQ(older->SetHost(static_cast<ModifierHost*>(&skeleton)), kModifierOk);
    ASSERT_EQ(newer->SetHost(static_cast<ModifierHost*>(&skeleton)), kModifierOk);
    EXPECT_STREQ(older->GetGroupName().Text(), "b.hip");
    // The newer one went in front of its twin of equal priority.
    ASSERT_EQ(skeleton.GetBlender(0)->Modifiers().front(), newer);
    older->SetPriority(0.25f);
    skeleton.RemoveModifier(older);
    older->SetHost(nullptr);
    ASSERT_EQ(older->SetHost(static_cast<ModifierHost*>(&skeleton)), kModifierOk);
    ASSERT_EQ(skeleton.GetBlender(0)->Modifiers().front(), older);
    skeleton.Update(0.1f);
    // The bone is written in list order: first 0.3 towards 10, then 0.7 towards 20.
    EXPECT_NEAR(rig.hip->GetPosition().x, (1 - 0.7f) * ((1 - 0.3f) * 100 + 0.3f * 10) + 0.7f * 20, 1e-3f);

    // Equal priority and full weight: the one added last takes the bone; the other is left nothing at its
    // home bone, marked, and deleted by the skeleton's next update.
    AnimationModifier* first = HipAnimation(1, 1.0f);
    AnimationModifier* second = HipAnimation(2, 1.0f);
    older->SetHost(nullptr);
    delete older;
    delete newer;
    ASSERT_EQ(first->SetHost(static_cast<ModifierHost*>(&skeleton)), kModifierOk);
    ASSERT_EQ(second->SetHost(static_cast<ModifierHost*>(&skeleton)), kModifierOk);
    Recorder gone;
    first->AddObserver(&gone);
    skeleton.Update(0.1f);
    EXPECT_NEAR(rig.hip->GetPosition().x, 2.0f, 1e-6f);
    EXPECT_TRUE(first->IsMarkedForRemoval());
    skeleton.Update(0.1f);
    EXPECT_EQ(gone.values, (std::vector<int32_t>{AnimationModifier::kEventRemoved, AnimationModifier::kEventDestroyed}));
    EXPECT_EQ(skeleton.Modifiers().size(), 1u);
    second->SetHost(nullptr);
    delete second;
}

// ---- the animator ----

namespace
{
    void RegisterAnimationTestTypes()
    {
        PluginRegistration::RegisterAnimationResource(PluginEntries::Render3DFoundation_kin);
    }

    class AnimatorTest : public ::testing::Test
    {
    protected:
        AnimatorTest()
        {
            static PluginSystem* plugins = [] {
                if (!PluginSystem::Instance())
                    PluginSystem::SetRegistrationList(&RegisterAnimationTestTypes);
                PluginSystem* system = PluginSystem::Acquire();
                RegisterAnimationTestTypes();
                return system;
            }();
            (void)plugins;
            options.Parse("-ResourceCaching=off");
            system.Init(&options);
            system.SetYieldToLoader(false);
            AnimTest::File walk;
            walk.bones = {{"b.hip", -1}, {"b.leg", 0}};
            walk.frames = 5;
            walk.rate = 4;
            walk.events = {{2, 9, "stop"}};
            const std::vector<uint8_t> bytes = AnimTest::Write(walk);
            folder.Write("art/walk.kin", std::string(bytes.begin(), bytes.end()));
            folder.Write("art/broken.kin", "QIRF");
            database = new ResourceDatabase("art", folder.Path().c_str());
        }
        ~AnimatorTest() override { delete database; }

        QovTest::TempFolder folder;
        Options options;
        ResourceSystem system;
        ResourceDatabase* database = nullptr;
        Rig rig;
    };
}

TEST_F(AnimatorTest, RemovalRunsEndToEndAndMissingAnimationsAreNotFound)
{
    SkeletonModifier skeleton(rig.mesh, static_cast<ModifierHost*>(nullptr), 0.5f);
    Animator animator(database, &skeleton);
    std::vector<std::string> order;
    Recorder early, late;
    early.log = late.log = &order;
    early.tag = "early";
    late.tag = "late";
    animator.AddObserver(&early);
    AnimationModifier* walk = nullptr;
    EXPECT_EQ(animator.AddAnimation(&walk, "walk.kin", 0, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f), kAnimatorOk);
    ASSERT_TRUE(walk);
    animator.AddObserver(&late);
    animator.AddObserver(&late); // listed twice, registered once with the animation
    EXPECT_EQ(animator.GetObservers().size(), 4u);
    EXPECT_EQ(animator.AddAnimation(nullptr, "missing.kin", 0, 1, 0, 0, 0, 1), kAnimatorAnimationNotFound);
    EXPECT_EQ(animator.AddAnimation(nullptr, "broken.kin", 0, 1, 0, 0, 0, 1), kAnimatorAnimationNotFound);
    float position = -1;
    EXPECT_EQ(animator.GetAnimationPosition(PooledString("walk.kin"), position), kAnimatorOk);
    EXPECT_EQ(position, 0.0f);
    AnimationModifier* root = nullptr;
    EXPECT_EQ(animator.FindRootAnimation(root), kAnimatorOk);
    EXPECT_EQ(root, walk);

    // The file's event at frame 2 has the value 9: the maintenance observer takes it for the removal. The
    // observers hear it newest first; the next update sends the real removal, and the destructor event 11.
    skeleton.Update(0.6f);
    EXPECT_EQ(order, (std::vector<std::string>{"late9", "early9"}));
    EXPECT_TRUE(animator.GetAnimations().empty());
    order.clear();
    EXPECT_EQ(animator.RemoveObserver(&late), kAnimatorOk);
    EXPECT_EQ(animator.RemoveObserver(&late), kAnimatorObserverNotFound) << "every listing went at once";
    EXPECT_EQ(late.GetAnimator(), nullptr);
    skeleton.Update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"early9", "early11"}));
    EXPECT_TRUE(skeleton.Modifiers().empty());
}

TEST_F(AnimatorTest, NoObserverIsCalledOnceGoneAndRefusedAnimationsAreDeleted)
{
    SkeletonModifier skeleton(rig.mesh, static_cast<ModifierHost*>(nullptr), 0.5f);
    {
        Animator animator(database, &skeleton);
        AnimationModifier* walk = nullptr;
        ASSERT_EQ(animator.AddAnimation(&walk, "walk.kin", AnimationModifier::kLoop, 1, 0, 0, 0, 1), kAnimatorOk);
        {
            auto observer = std::make_unique<Recorder>();
            animator.AddObserver(observer.get());
            // Taken off the list and marked, but still in the skeleton until its next update.
            EXPECT_EQ(animator.RemoveAnimation(walk), kAnimatorOk);
            EXPECT_EQ(animator.RemoveAnimation(walk), kAnimatorAnimationNotFound);
            // The observer goes first: its destructor leaves the marked animation too.
        }
        skeleton.Update(0.1f); // sends 9 and 11 to nobody gone (the sanitizer run sees any stale call)
        EXPECT_TRUE(skeleton.Modifiers().empty());

        // Marked but not yet updated when the animator goes: the animator deletes it.
        ASSERT_EQ(animator.AddAnimation(&walk, "walk.kin", AnimationModifier::kLoop, 1, 0, 0, 0, 1), kAnimatorOk);
        animator.ClearAnimations();
        EXPECT_EQ(skeleton.Modifiers().size(), 1u);
    }
    EXPECT_TRUE(skeleton.Modifiers().empty());

    // An animation the skeleton refused (a mesh without those bones) is deleted when removed, which lets go of
    // its resource.
    Particle* bare = new Particle();
    SkeletonModifier none(bare, static_cast<ModifierHost*>(nullptr), 0.5f);
    Animator animator(database, &none);
    AnimationModifier* walk = nullptr;
    ASSERT_EQ(animator.AddAnimation(&walk, "walk.kin", 0, 1, 0, 0, 0, 1), kAnimatorOk);
    EXPECT_EQ(walk->GetHost(), nullptr);
    AnimationResource* resource = walk->GetResource();
    ASSERT_TRUE(resource);
    resource->AddRef(); // the test's own look after the animation lets go
    EXPECT_EQ(resource->GetLockCount(), 1);
    EXPECT_EQ(animator.RemoveAnimation(walk), kAnimatorOk);
    EXPECT_EQ(resource->GetLockCount(), 0);
    resource->Release();
    bare->Release();
}
