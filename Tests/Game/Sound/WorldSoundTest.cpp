// The world's sounds on the fake driver with a fake clock: the event sounds of a level object in every mode, their
// muting, variations, events and stopping; the ambient sounds of a level (water, intervals, the time of day,
// disabling, water banks) and the level's sounds file.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/DayTimeObserver.h"
#include "Game/Level/Level.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Sim/SolverState.h"
#include "Game/Sound/AmbientSound.h"
#include "Game/Sound/ObjSndRegistry.h"
#include "Game/Sound/SoundRandom.h"
#include "Game/Sound/TrxSound.h"
#include "GameSoundPlugins.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DFoundation/AttachmentPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>

namespace Trellan::Test {
namespace {

using KernelTest::FakeChannel;
using KernelTest::FakeDriver;

// The test's script of random draws, taken from the front by WorldRandom. The fixture empties it
// before each test, and a test fills it before building the object or sound, because loading
// already draws from it.
std::deque<float> g_worldRandom;
// Stands in for the sounds' random source. An empty script yields 0, the low end of a range, so a
// test that scripts nothing is still repeatable.
float WorldRandom()
{
    if (g_worldRandom.empty())
        return 0.0f;
    // Copied by value, since pop_front destroys the element that front() refers to.
    const float r = g_worldRandom.front();
    g_worldRandom.pop_front();
    return r;
}

// Builds a complete 16-bit mono PCM wave file in memory at 22050 Hz, so 22050 frames make one
// second. The frequency tests count on that rate as the base frequency.
std::string WorldWave(int frames)
{
    // Appends the low bytes of v with the lowest first, as the format demands, whatever the byte
    // order of the machine: 22050 (0x5622) in four bytes becomes 22 56 00 00.
    auto put = [](std::string& s, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    std::string w = "RIFF";
    // The RIFF size counts what follows the size field: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data header, plus two bytes a frame. For 22050 frames that is 36 + 44100 =
    // 44136.
    put(w, 36 + std::uint32_t(frames) * 2, 4);
    w += "WAVEfmt ";
    // The format chunk: its size of 16, PCM, one channel, frames per second, bytes per second
    // (22050 * 2), bytes per frame and bits per sample. These must agree with the two-byte samples
    // written below.
    put(w, 16, 4);
    put(w, 1, 2);
    put(w, 1, 2);
    put(w, 22050, 4);
    put(w, 44100, 4);
    put(w, 2, 2);
    put(w, 16, 2);
    w += "data";
    put(w, std::uint32_t(frames) * 2, 4);
    // Each sample goes through int16 first, because converting a negative double straight to an
    // unsigned type is undefined. The mask then keeps the two's complement bits, so -1 is written
    // as FF FF.
    for (int i = 0; i < frames; ++i)
        put(w, std::uint32_t(std::int16_t(6000.0 * std::sin(i * 0.2))) & 0xFFFF, 2);
    return w;
}

// An object whose motion the test sets.
class FakeObject : public TrxSceneObject {
public:
    // The caller owns the new object. The motion fields are not carried over; they start at their
    // defaults.
    TrxObject* NewInstance() const override { return new FakeObject; }
    bool IsPaused() const override { return paused; }
    float GetSpeed() const override { return speed; }
    // Scales by the test's pitch and cuts to a whole number: 22050 at a pitch of 1.5 gives 33075.
    // The second argument plays no part.
    int AdjustFrequency(int frequency, float) const override { return int(float(frequency) * pitch); }
    bool paused = false;
    float speed = 1.0f;
    float pitch = 1.0f;
};

// The application's day-time subject, and nothing else.
class DayTimeHost : public ApplicationServices {
public:
    void NotifyDayTime(float time) override { subject.Notify(time); }
    void AddDayTimeObserver(DayTimeObserver* observer, int priority) override { subject.Add(observer, priority); }
    void RemoveDayTimeObserver(DayTimeObserver* observer) override { subject.Remove(observer); }
    // Public, so that a test can ask whether a sound is registered without going through the host.
    DayTimeSubject subject;
};

// The common ground of the sound tests: a temporary data folder, a sound world on the fake driver,
// and helpers that look from an entry's handle through to the driver's channel. Time passes only
// when a test calls Update on an object or Run on the kernel.
class WorldSound : public ::testing::Test {
protected:
    // Runs before the first fixture of a suite is constructed, so the list is in place before the
    // core member is built. A derived fixture forms its own suite and runs it again.
    static void SetUpTestSuite() { Qov::PluginSystem::SetRegistrationList(&RegisterGameSoundTestPlugins); }

    WorldSound()
    {
        // The defaults come first, so that the choice of the fake driver is applied on top of
        // them.
        core.options->Parse(Qov::Options::kDefaultOptions);
        core.options->Parse("-Sound=TestFake");
        resourceOptions.Parse("-ResourceCaching=off");
        resources.Init(&resourceOptions);
        resources.SetYieldToLoader(false);
        // Each name gets a one-second wave and a definition that points to it: "Hum" is
        // Data/Sound/Hum.sound.txt, whose FILE entry leads to Data/Sound/Wav/Hum.wav. They are
        // written before the database on the folder is opened.
        for (const char* name : {"Hum", "HumB", "HumC", "Wind", "Bird", "Deep", "River"}) {
            folder.Write(std::string("Data/Sound/Wav/") + name + ".wav", WorldWave(22050));
            folder.Write(std::string("Data/Sound/") + name + ".sound.txt",
                         std::string("*SOUND_DEFINITION\n{\n*FILE Sound/Wav/") + name +
                             ".wav\n*MIN_DISTANCE 1\n*MAX_DISTANCE 100\n}\n");
        }
        database = new Qov::ResourceDatabase("Data", folder.Path().c_str());
        world = std::make_unique<TrxSound>();
        world->Init(&core, nullptr, "Data");
        driver = FakeDriver::last;
        // The random source and the step length are global and outlive the fixture, so they are
        // set for each test here and put back in the destructor.
        SetSoundRandomSource(&WorldRandom);
        g_worldRandom.clear();
        // The same 0.02 s that the tests pass to Update, so simulation and real time run at equal
        // speed unless a test changes it.
        g_Sim.stepLength = 0.02f;
    }
    ~WorldSound() override
    {
        // Undoes the global settings even when a test has failed half way.
        SetSoundRandomSource(nullptr);
        g_Sim.stepLength = 0.02f;
        // Teardown runs against the order of setup: the object lets go of its sounds while the
        // world still exists, then the world goes, and last the database it loaded from.
        if (object)
            object->Release();
        world.reset();
        delete database;
    }

    // Puts the version line in front and parses the text. The nodes belong to the parser, which is
    // kept in the parsers member, so they stay valid until the fixture ends, however many texts
    // are parsed after it.
    Qov::ConfigNode* Parse(const std::string& body)
    {
        const std::string text = "version 1.0\n" + body;
        parsers.push_back(std::make_unique<Qov::ConfigParser>());
        EXPECT_EQ(parsers.back()->LoadFromMemory(text.c_str(), text.size(), "test.txt"), 0) << text;
        return parsers.back()->GetRoot();
    }
    // The text must hold at least one node; an empty root is not checked for.
    const Qov::ConfigNode& First(Qov::ConfigNode* root) { return **root->Children().Begin(); }

    // An active object carrying the "Sound" items of a definition.
    FakeObject& Carrying(const std::string& items)
    {
        // The fixture keeps this one reference and releases it in the destructor, so a test calls
        // Carrying once.
        object = new FakeObject;
        Qov::ConfigNode* definition = Parse(items);
        object->LoadAttachmentsOfKind(*definition, "Sound");
        // Without this the registry is not updated and events switch nothing.
        object->SetEffectsActive(true);
        return *object;
    }
    // Entries stand in the order of the definition, with unnamed items skipped. Usable only while
    // the object has a registry, so not after DropSounds.
    EventSoundEntry& Entry(int i = 0) { return object->GetEventSounds()->entries[size_t(i)]; }

    Qov::SndKernel* Kernel() { return Qov::SndKernel::Get(); }
    // Handles of 0 and -1 both mean that no single sound is there. They are caught before the
    // cast, which would turn -1 into 4294967295.
    Qov::SndBase* Find(std::int32_t handle) { return handle > 0 ? Kernel()->Find(std::uint32_t(handle)) : nullptr; }
    // Passes of the sound kernel, 50 ms each.
    void Run(int ms)
    {
        // Time is rounded up to whole passes: Run(100) makes two, Run(2200) makes 44.
        for (int t = 0; t < ms; t += 50)
            Kernel()->Update(0.05f);
    }
    // Gives null when the sound is gone or has no channel yet. The cast holds because the fixture
    // selects the fake driver, whose channels these are.
    FakeChannel* ChannelOf(std::int32_t handle)
    {
        Qov::SndBase* s = Find(handle);
        // A sound that is fading out may have its channel under fadingChannel instead, and the
        // fade-out checks need to reach that one too.
        return s ? static_cast<FakeChannel*>(s->channel ? s->channel : s->fadingChannel) : nullptr;
    }
    // The sound's channel ends, as when it has played out.
    void Finish(std::int32_t handle)
    {
        // The flag alone changes nothing until the kernel makes a pass, hence the Run after it. A
        // sound without a channel cannot be ended this way, so tests run past its start first.
        if (FakeChannel* c = ChannelOf(handle))
            c->finished = true;
        Run(50);
    }

    // Members are destroyed in reverse order, so the core outlives the resource system, the folder
    // and the parsers declared after it.
    Qov::AppCore core{nullptr, "", nullptr, "WorldSoundTest"};
    Qov::Options resourceOptions;
    Qov::ResourceSystem resources;
    QovTest::TempFolder folder;
    Qov::ResourceDatabase* database = nullptr;
    std::unique_ptr<TrxSound> world;
    FakeDriver* driver = nullptr;
    FakeObject* object = nullptr;
    // Held by pointer, so that growth of the vector does not move a parser whose nodes are in use.
    std::vector<std::unique_ptr<Qov::ConfigParser>> parsers;
};

// ---- event sounds

TEST_F(WorldSound, EntriesReadTheirKeys)
{
    // The one draw sets the initial delay of the first entry: 1.0 + 0.5 * (3.0 - 1.0) = 2.0 s.
    g_worldRandom = {0.5f};
    FakeObject& o = Carrying("Sound(Hum) { Modifier = Keys; InitialDelay = 1.0, 3.0; ChkSpeed = 0.5; "
                             "ChkOrientation = 0.25; NormalSpeed = 7.0; Position = 1.0, 2.0, 3.0; Attachment = Tip; "
                             "LoopKeys = 1; Keys { Delay = 1.0, 2.0; Delay = 4.0, 4.0; } Variation = HumB; }\n"
                             "Sound(Wind) { Modifier = Frequency; }\nSound(Bird) { Modifier = Event; Event = Start; "
                             "Delay = 0.5, 0.75; }\nSound { Modifier = Random; }\n");
    ASSERT_NE(o.GetEventSounds(), nullptr);
    ASSERT_EQ(o.GetEventSounds()->entries.size(), 3u) << "the item without a name is left out";
    const EventSoundEntry& keys = Entry(0);
    EXPECT_EQ(keys.mode, EventSoundEntry::kKeys);
    EXPECT_FLOAT_EQ(keys.delay, 2.0f);
    EXPECT_FLOAT_EQ(keys.delayMin, 1.0f);
    EXPECT_FLOAT_EQ(keys.delayMax, 3.0f);
    EXPECT_EQ(keys.names.size(), 2u);
    EXPECT_STREQ(keys.names[1].Text(), "HumB");
    EXPECT_EQ(keys.position, Qov::Vector3(1, 2, 3));
    EXPECT_STREQ(keys.attachment.Text(), "Tip");
    EXPECT_TRUE(keys.loopKeys);
    // An entry with keys starts at its first one; an entry without keys has -1, as the second one
    // shows below.
    EXPECT_EQ(keys.keyIndex, 0);
    ASSERT_EQ(keys.keys.size(), 2u);
    EXPECT_EQ(keys.keys[0], std::make_pair(1.0f, 2.0f));
    EXPECT_EQ(keys.keys[1], std::make_pair(4.0f, 4.0f));
    EXPECT_FALSE(keys.followsSpeed);
    // Frequency mode follows the speed unless ChgFreq = 0 turns that off.
    EXPECT_TRUE(Entry(1).followsSpeed);
    EXPECT_EQ(Entry(1).mode, EventSoundEntry::kFrequency);
    EXPECT_EQ(Entry(1).keyIndex, -1);
    EXPECT_EQ(Entry(2).mode, EventSoundEntry::kEvent);
    EXPECT_STREQ(Entry(2).event.Text(), "Start");
    EXPECT_FLOAT_EQ(Entry(2).delayMax, 0.75f);
}

TEST_F(WorldSound, WithoutModifierTheSoundLoopsFromTheFirstFrameWithAFadeIn)
{
    FakeObject& o = Carrying("Sound(Hum) { }\n");
    o.Update(0.02f);
    Qov::SndBase* s = Find(Entry().handle);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->Has(Qov::SoundStateFlags::Looping));
    EXPECT_EQ(s->startDelay, 0);
    // A sound on an object is 3-D and is given a few passes to get its channel; the fade-in can be
    // read only from there.
    Run(100);
    ASSERT_NE(ChannelOf(Entry().handle), nullptr);
    EXPECT_EQ(ChannelOf(Entry().handle)->fadeIn, 1500);
    // Hung on the object: it follows it.
    EXPECT_EQ(s->As3D()->GetParent(), &o);
}

TEST_F(WorldSound, SoundsHangOnTheirAttachmentPointOrOnTheObject)
{
    // The second entry names a point that does not exist: it must fall back to the object itself
    // and keep its own position.
    FakeObject& o = Carrying("Sound(Hum) { Attachment = Tip; Position = 1.0, 0.0, 0.0; }\n"
                             "Sound(Wind) { Attachment = Nowhere; Position = 0.0, 2.0, 0.0; }\n");
    auto* bone = new Qov::Particle;
    o.AddChild(bone);
    // The parent holds the child from here on, so the test drops its own reference. The same goes
    // for the tip below.
    bone->Release();
    auto* tip = new Qov::AttachmentPoint(Qov::PooledString("bone"));
    // The search goes by this name, not by the "bone" given to the constructor, and finds the
    // point below a child, not only directly under the object.
    tip->SetName(Qov::PooledString("Tip"));
    bone->AddChild(tip);
    tip->Release();
    EXPECT_EQ(TrxObject::FindAttachmentPoint(&o, Qov::PooledString("Tip")), tip);
    EXPECT_EQ(TrxObject::FindAttachmentPoint(&o, Qov::PooledString()), nullptr);
    o.Update(0.02f);
    Qov::Snd3D* onTip = Find(Entry(0).handle)->As3D();
    Qov::Snd3D* onObject = Find(Entry(1).handle)->As3D();
    EXPECT_EQ(onTip->GetParent(), tip);
    EXPECT_EQ(onTip->GetPosition(), Qov::Vector3(1, 0, 0));
    EXPECT_EQ(onObject->GetParent(), &o);
    EXPECT_EQ(onObject->GetPosition(), Qov::Vector3(0, 2, 0));
}

TEST_F(WorldSound, FrequencyEntriesPlayOneAfterAnotherAndFollowTheSpeed)
{
    // Only the first entry has its pitch changes off, so the same pitch of the object must leave
    // one sound alone and alter the other.
    FakeObject& o = Carrying("Sound(Hum) { Modifier = Frequency; ChgFreq = 0; }\nSound(Wind) { Modifier = Frequency; }\n");
    o.pitch = 2.0f;
    o.Update(0.02f);
    const std::int32_t first = Entry(0).handle;
    ASSERT_GT(first, 0);
    EXPECT_FALSE(Find(first)->Has(Qov::SoundStateFlags::Looping));
    EXPECT_EQ(Find(first)->frequency, 0) << "no pitch change without ChgFreq";
    // The following entry starts at the object's pitch.
    ASSERT_GT(Entry(1).handle, 0);
    EXPECT_EQ(Entry(1).baseFrequency, 22050);
    EXPECT_EQ(Find(Entry(1).handle)->frequency, 44100);
    o.pitch = 1.5f;
    o.Update(0.02f);
    // Reckoned from the base frequency, 22050 * 1.5 = 33075. Working from the current 44100 would
    // add up the changes and give 66150.
    EXPECT_EQ(Find(Entry(1).handle)->frequency, 33075);

    // The sound needs a channel before Finish can end it.
    Run(100);
    Finish(first);
    EXPECT_EQ(Entry(0).handle, -1);
    o.Update(0.02f);
    // A larger handle proves a new sound, as opposed to the old one still being held.
    EXPECT_GT(Entry(0).handle, first) << "started again as soon as it ended";
}

TEST_F(WorldSound, KeysPlayInTurnAndStopAfterTheLast)
{
    FakeObject& o = Carrying("Sound(Hum) { Modifier = Keys; Keys { Delay = 1.0, 1.0; Delay = 2.0, 2.0; } }\n");
    std::vector<int> delays;
    for (int round = 0; round < 3; ++round) {
        o.Update(0.02f);
        // The third round finds no key left, so Update starts nothing and the handle stays -1.
        if (Entry().handle == -1)
            break;
        delays.push_back(Find(Entry().handle)->startDelay);
        // Goes past the start delay, so that the sound has a channel to finish: 1100 ms for the
        // first key and 2100 ms for the second.
        Run(Find(Entry().handle)->startDelay + 100);
        Finish(Entry().handle);
        EXPECT_EQ(Entry().handle, -1);
    }
    EXPECT_EQ(delays, (std::vector<int>{1000, 2000}));
    // A further update must not begin the row again, since the entry has no LoopKeys.
    o.Update(0.02f);
    EXPECT_EQ(Entry().handle, -1);
}

TEST_F(WorldSound, RandomPausesShrinkWithTheSimulationSpeed)
{
    g_worldRandom = {0.0f};
    FakeObject& o = Carrying("Sound(Bird) { Modifier = Random; InitialDelay = 1.0, 1.0; Delay = 4.0, 4.0; }\n");
    g_Sim.stepLength = 0.01f; // twice as fast as real time
    o.Update(0.02f);
    // The initial delay of 1 s is not scaled by the simulation speed.
    EXPECT_EQ(Find(Entry().handle)->startDelay, 1000);
    EXPECT_FALSE(Find(Entry().handle)->Has(Qov::SoundStateFlags::Looping));
    // The pause before the next sound is scaled by step length over real step: 4.0 * 0.01 / 0.02 =
    // 2.0 s.
    EXPECT_FLOAT_EQ(Entry().delay, 2.0f);
    Qov::SndBase* s = Find(Entry().handle);
    Qov::Sound* front = world->GetSound();
    // Removes the sound without waiting out its delay. The next Update already starts its
    // successor with the scaled pause of 2000 ms.
    front->Destroy(s->handle);
    o.Update(0.02f);
    EXPECT_EQ(Find(Entry().handle)->startDelay, 2000);
}

TEST_F(WorldSound, SpeedOrientationAndPauseMuteTheSound)
{
    // Each entry checks one thing only, so a muted sound shows which condition was at work.
    FakeObject& o = Carrying("Sound(Hum) { ChkSpeed = 0.0; }\nSound(Wind) { ChkOrientation = 0.5; }\n");
    o.speed = 0.0f;
    o.Update(0.02f);
    // The first update starts the sounds; the second meets them already started.
    o.Update(0.02f);
    // A speed equal to the limit of 0.0 mutes as well; only a speed above it lets the sound be
    // heard.
    EXPECT_TRUE(Find(Entry(0).handle)->Has(Qov::SoundStateFlags::Paused));
    EXPECT_FALSE(Find(Entry(1).handle)->Has(Qov::SoundStateFlags::Paused));
    o.speed = 0.1f;
    o.Update(0.02f);
    EXPECT_FALSE(Find(Entry(0).handle)->Has(Qov::SoundStateFlags::Paused));

    const struct {
        float degrees;
        bool muted;
    } tilts[] = {{0.0f, false}, {59.0f, false}, {60.5f, true}, {120.0f, true}, {30.0f, false}};
    for (const auto& tilt : tilts) {
        o.SetOrientation(Qov::Quaternion::FromAxisAngle(tilt.degrees * 3.14159265f / 180.0f, Qov::Vector3(1, 0, 0)));
        o.Update(0.02f);
        EXPECT_EQ(Find(Entry(1).handle)->Has(Qov::SoundStateFlags::Paused), tilt.muted) << tilt.degrees;
    }
    // Speed is 0.1 and the tilt 30 degrees by now, so neither entry is muted by its own check and
    // the pause alone must do it.
    o.paused = true;
    o.Update(0.02f);
    EXPECT_TRUE(Find(Entry(0).handle)->Has(Qov::SoundStateFlags::Paused));
    EXPECT_TRUE(Find(Entry(1).handle)->Has(Qov::SoundStateFlags::Paused));
}

TEST_F(WorldSound, VariationsAreChosenEvenly)
{
    FakeObject& o = Carrying("Sound(Hum) { Modifier = Frequency; ChgFreq = 0; Variation = HumB; Variation = HumC; }\n");
    std::map<std::string, int> chosen;
    for (int i = 0; i < 30; ++i) {
        // The draws are 0.1, 0.433 and 0.767, one in the middle part of each third, so they pick
        // names 0, 1 and 2 in turn. Refilling the script each round keeps the rounds independent.
        g_worldRandom = {float(i % 3) / 3.0f + 0.1f};
        o.Update(0.02f);
        const std::string file = Find(Entry().handle)->fileName.Text();
        // Keeps the file name only, as the path in front of it is of no interest here.
        ++chosen[file.substr(file.rfind('/') + 1)];
        // The entry chooses a variation when it starts a sound, so the current one has to go
        // before the next round.
        world->GetSound()->Destroy(std::uint32_t(Entry().handle));
    }
    EXPECT_EQ(chosen, (std::map<std::string, int>{{"Hum.wav", 10}, {"HumB.wav", 10}, {"HumC.wav", 10}}));
}

TEST_F(WorldSound, EventsStartAfterTheirDelayAndStopFadingOrAtOnce)
{
    // Places the initial delay half way: 1.0 + 0.5 * 2.0 = 2.0 s, the 2000 ms expected below.
    g_worldRandom = {0.5f};
    FakeObject& o = Carrying("Sound(Hum) { Modifier = Event; Event = Run; InitialDelay = 1.0, 3.0; }\n"
                             "Sound(Wind) { Modifier = Event; Event = Finish; }\n");
    o.Update(0.02f);
    EXPECT_EQ(Entry(0).handle, -1) << "events start only when switched";
    o.SwitchEventSounds("Run", TrxObject::kSoundsStartDelayed);
    ASSERT_GT(Entry(0).handle, 0);
    EXPECT_EQ(Find(Entry(0).handle)->startDelay, 2000);
    // Switching reaches only the entries whose event has the given name.
    EXPECT_EQ(Entry(1).handle, -1);
    Run(2200);
    // Kept aside, because a fading stop makes the entry forget the handle at once while the sound
    // itself lives on until it has faded.
    const std::int32_t running = Entry(0).handle;
    ASSERT_NE(ChannelOf(running), nullptr);
    o.SwitchEventSounds("Run", TrxObject::kSoundsStopFading);
    EXPECT_EQ(Entry(0).handle, -1);
    EXPECT_EQ(ChannelOf(running)->fadeOut, 1500);

    o.SwitchEventSounds("Run", TrxObject::kSoundsStartNow);
    // Starting now passes over the initial delay that the delayed start kept.
    EXPECT_EQ(Find(Entry(0).handle)->startDelay, 0);
    const std::int32_t now = Entry(0).handle;
    o.SwitchEventSounds("Run", TrxObject::kSoundsStopNow);
    // Stopping at once leaves no fading remainder: the kernel no longer knows the handle.
    EXPECT_EQ(Find(now), nullptr);

    // A switched-off object switches nothing.
    o.SetEffectsActive(false);
    o.SwitchEventSounds("Finish", TrxObject::kSoundsStartNow);
    EXPECT_EQ(Entry(1).handle, -1);
}

TEST_F(WorldSound, StopSoundsFadesEverySoundAndSwitchesTheObjectOff)
{
    FakeObject& o = Carrying("Sound(Hum) { }\nSound(Wind) { }\n");
    o.Update(0.02f);
    // Both sounds need channels before a fade-out can be read from them.
    Run(100);
    // Taken before StopSounds, which sets the handles of the entries to -1.
    const std::int32_t a = Entry(0).handle, b = Entry(1).handle;
    o.StopSounds(2500);
    EXPECT_FALSE(o.GetEventSounds()->IsActive());
    EXPECT_EQ(ChannelOf(a)->fadeOut, 2500);
    EXPECT_EQ(ChannelOf(b)->fadeOut, 2500);
    EXPECT_EQ(Entry(0).handle, -1);
    o.Update(0.02f);
    EXPECT_EQ(Entry(0).handle, -1) << "an inactive registry is not updated";
    o.DropSounds();
    EXPECT_EQ(o.GetEventSounds(), nullptr);
}

TEST_F(WorldSound, ASoundThatEndedWhileSwitchedOffPlaysAgain)
{
    FakeObject& o = Carrying("Sound(Hum) { Modifier = Frequency; ChgFreq = 0; }\n");
    o.Update(0.02f);
    Run(100);
    const std::int32_t first = Entry().handle;
    // Switching off does not stop a sound that is playing, so it can end while the registry takes
    // no notice.
    o.SetEffectsActive(false);
    Finish(first);
    EXPECT_EQ(Entry().handle, first) << "nobody heard it end";
    o.SetEffectsActive(true);
    o.Update(0.02f);
    // The first update after switching on only finds that the old handle is dead and clears it.
    // The start follows in the next one.
    EXPECT_EQ(Entry().handle, -1);
    o.Update(0.02f);
    EXPECT_GT(Entry().handle, first);
}

TEST_F(WorldSound, CopiesReadTheirSoundsAnew)
{
    // The unrelated Mesh key shows that the sound items are picked out of a full definition.
    Qov::ConfigNode* definition = Parse("Mesh = none; Sound(Hum) { }\nSound(Wind) { Modifier = Random; }\n");
    auto* prototype = new FakeObject;
    prototype->SetDefinitionInfo(Qov::PooledString("fake"), -1, -1, definition);
    ASSERT_TRUE(prototype->LoadDefinition(*definition));
    ASSERT_NE(prototype->GetEventSounds(), nullptr);
    EXPECT_EQ(prototype->GetEventSounds()->entries.size(), 2u);
    auto* copy = static_cast<FakeObject*>(prototype->NewInstance());
    // The copy gets the definition too, since its sounds are read from there and not taken from
    // the prototype.
    copy->SetDefinitionInfo(Qov::PooledString("fake"), -1, -1, definition);
    ASSERT_TRUE(prototype->CopyTo(copy));
    ASSERT_NE(copy->GetEventSounds(), nullptr);
    // Two objects with one registry would overwrite each other's handles, so each must have its
    // own.
    EXPECT_NE(copy->GetEventSounds(), prototype->GetEventSounds());
    EXPECT_EQ(copy->GetEventSounds()->entries.size(), 2u);
    EXPECT_FALSE(copy->GetEventSounds()->IsActive());
    // Neither object is the fixture's, so the test releases both itself.
    copy->Release();
    prototype->Release();
}

// ---- ambient sounds

class AmbientWorld : public WorldSound {
protected:
    // One ambient sound of a "Node" text; the host follows the time of day.
    AmbientSound& Ambient(const std::string& node)
    {
        // Replaces the sound of an earlier call and destroys it, so a reference from that call
        // must not be used again.
        ambient = std::make_unique<AmbientSound>(&host);
        std::string why;
        EXPECT_TRUE(ambient->Load(First(Parse(node)), &why)) << why;
        return *ambient;
    }
    DayTimeHost host;
    // Declared after the host, so it goes first and can still leave the host's subject. Both go
    // before the base fixture takes down the world.
    std::unique_ptr<AmbientSound> ambient;
};

TEST_F(AmbientWorld, ALoopFadesOutUnderWaterAndBackIn)
{
    AmbientSound& a = Ambient("Node(Wind) { }\n");
    EXPECT_EQ(a.GetKind(), AmbientSound::k2D);
    a.SetEnabled(true);
    const std::int32_t first = a.GetHandle();
    ASSERT_GT(first, 0);
    EXPECT_TRUE(Find(first)->Has(Qov::SoundStateFlags::Looping));
    ASSERT_NE(ChannelOf(first), nullptr) << "a 2-D sound starts at once";
    EXPECT_EQ(ChannelOf(first)->fadeIn, 1000);
    Run(100);
    a.SetUnderWater(true);
    EXPECT_EQ(ChannelOf(first)->fadeOut, 1000);
    // The handle stays during the fade; only the end of the channel brings the callback that
    // clears it.
    Finish(first);
    EXPECT_EQ(a.GetHandle(), 0) << "the finish callback clears it";
    a.SetUnderWater(false);
    ASSERT_GT(a.GetHandle(), first);
    EXPECT_EQ(ChannelOf(a.GetHandle())->fadeIn, 1000);

    // A sound for below the water plays only there.
    AmbientSound& deep = Ambient("Node(Deep) { OverWater = 0; UnderWater = 1; }\n");
    deep.SetEnabled(true);
    // Enabled but above the water, so it waits without a handle until the water state changes.
    EXPECT_EQ(deep.GetHandle(), 0);
    deep.SetUnderWater(true);
    EXPECT_GT(deep.GetHandle(), 0);
}

TEST_F(AmbientWorld, IntervalSoundsStartFromStartToStart)
{
    // Two draws, one for each countdown: 2.0 + 0.0 * 3.0 + 0.01 = 2.01 s, then 2.0 + 0.999 * 3.0 +
    // 0.01 = 5.007 s.
    g_worldRandom = {0.0f, 0.999f};
    AmbientSound& a = Ambient("Node(Bird) { Interval = 2.0, 5.0; Position = 10.0, 20.0, 3.0; }\n");
    EXPECT_EQ(a.GetKind(), AmbientSound::kPositioned);
    a.SetEnabled(true);
    EXPECT_FLOAT_EQ(a.GetCountdown(), 2.01f);
    EXPECT_EQ(a.GetHandle(), 0);
    // A hundred steps of 0.02 s take off 2.00 s and leave 0.01, so the sound is still silent; the
    // step after the loop starts it.
    for (int i = 0; i < 100; ++i)
        a.Update(0.02f);
    EXPECT_EQ(a.GetHandle(), 0);
    a.Update(0.02f);
    const std::int32_t first = a.GetHandle();
    ASSERT_GT(first, 0);
    EXPECT_FALSE(Find(first)->Has(Qov::SoundStateFlags::Looping));
    EXPECT_EQ(Find(first)->As3D()->GetPosition(), Qov::Vector3(10, 20, 3));
    // The next countdown is drawn at the moment of the start, not at the end of the sound.
    EXPECT_NEAR(a.GetCountdown(), 2.0f + 0.999f * 3.0f + 0.01f, 1e-4f);
    // The next start comes on time whether or not the sound has ended.
    float waited = 0.0f;
    // The limit of 10 s keeps a sound that does not start again from hanging the test. No kernel
    // pass runs here, so the first sound has not played out.
    while (a.GetHandle() == first && waited < 10.0f) {
        a.Update(0.02f);
        waited += 0.02f;
    }
    // The start falls on a whole step, so the tolerance is a little more than one step of 0.02 s.
    EXPECT_NEAR(waited, 5.007f, 0.03f);
    EXPECT_NE(a.GetHandle(), first);
}

TEST_F(AmbientWorld, TheVolumeFollowsTheTimeOfDay)
{
    AmbientSound& a = Ambient("Node(Wind) { Volume { \"0.25\" = 0.0; \"0.75\" = 1.0; } }\n");
    a.volume = 0.8f;
    // Loading a volume track is what registers the sound with the time of day.
    EXPECT_TRUE(host.subject.Contains(&a));
    a.SetEnabled(true);
    host.NotifyDayTime(0.5f);
    EXPECT_FLOAT_EQ(a.TrackVolume(), 0.5f);
    // The track's value times the sound's own volume: 0.5 * 0.8 = 0.4.
    EXPECT_FLOAT_EQ(Find(a.GetHandle())->gain, 0.4f);
    host.NotifyDayTime(0.0f);
    // The track wraps round the day. Time 0.0 lies half way from the key at 0.75 (1.0) to the one
    // at 0.25 of the next day (0.0), which gives 0.5.
    EXPECT_FLOAT_EQ(a.TrackVolume(), 0.5f);
    host.NotifyDayTime(0.75f);
    EXPECT_FLOAT_EQ(Find(a.GetHandle())->gain, 0.8f);
    a.Reset();
    EXPECT_FALSE(host.subject.Contains(&a));
}

TEST_F(AmbientWorld, DisablingFadesAndResetStopsAtOnce)
{
    AmbientSound& a = Ambient("Node(Wind) { }\n");
    a.SetEnabled(true);
    Run(100);
    const std::int32_t h = a.GetHandle();
    a.SetEnabled(false);
    EXPECT_EQ(ChannelOf(h)->fadeOut, 1000);
    EXPECT_EQ(a.GetHandle(), h) << "kept until it has faded";
    a.SetEnabled(true);
    const std::int32_t again = a.GetHandle();
    // Enabled again in the middle of the fade-out, the sound must have a valid handle; whether it
    // is the old one is left open.
    ASSERT_GT(again, 0);
    a.Reset();
    EXPECT_EQ(a.GetHandle(), 0);
    EXPECT_EQ(Find(again), nullptr);
    EXPECT_FALSE(a.IsEnabled());
    // A finish callback left behind would still point to the sound after its end.
    EXPECT_EQ(world->PendingCallbacks(), 0);
}

// A water with a single outline of three points, the same for whatever index is asked. The polygon
// belongs to this object, so it must outlive the use of the pointer it gives out.
class WaterBanks : public WaterOutlineSource {
public:
    WaterBanks()
    {
        const Qov::Vector3 bank[3] = {Qov::Vector3(0, 0, 0), Qov::Vector3(100, 0, 0), Qov::Vector3(100, 50, 0)};
        outline = Qov::Polygon(3, bank);
    }
    int GetOutlineCount() const override { return 1; }
    const Qov::Polygon* GetOutline(int) const override { return &outline; }
    Qov::Polygon outline;
};

// Takes its water from a bank of its own instead of a level and counts how often it is asked.
// Nothing is put in the holder, so there is nothing to release.
class BankAmbient : public AmbientSound {
public:
    using AmbientSound::AmbientSound;
    int lookups = 0;
    WaterBanks banks;

protected:
    WaterOutlineSource* FindWater(void** holder) override
    {
        ++lookups;
        *holder = nullptr;
        return &banks;
    }
    void ReleaseWater(void*) override {}
};

TEST_F(AmbientWorld, WaterPolylinesAreTakenOnceWhenFirstEnabled)
{
    // Built directly and not through Ambient, which would make the plain class without the
    // counter.
    BankAmbient a(&host);
    ASSERT_TRUE(a.Load(First(Parse("Node(River) { Polylines(water) { AddPoints = 2; MinAngle = 30.0; "
                                   "Polyline = 0.0, 0.0, 0.0, 5.0, 0.0, 0.0; } }\n"))));
    EXPECT_EQ(a.GetKind(), AmbientSound::kPolylines);
    EXPECT_TRUE(a.TakesWaterPolylines());
    EXPECT_EQ(a.GetAddedSources(), 2);
    EXPECT_FLOAT_EQ(a.GetMinimumAngle(), 30.0f);
    a.SetEnabled(true);
    EXPECT_EQ(a.lookups, 1);
    // The outline takes the place of the node's own polyline: there is one line, and it has the
    // bank's three points, not the two from the text.
    ASSERT_EQ(a.GetPolylines().size(), 1u);
    EXPECT_EQ(a.GetPolylines()[0].points.GetVertexCount(), 3);
    // With polylines, -1 says that the sound plays through the handles of its lines rather than
    // one of its own.
    EXPECT_EQ(a.GetHandle(), -1);
    EXPECT_NE(a.GetPolylines()[0].handle, 0u);
    a.SetEnabled(false);
    a.SetEnabled(true);
    // Switching off and on again uses the lines already taken and does not look for the water a
    // second time.
    EXPECT_EQ(a.lookups, 1);
}

TEST_F(AmbientWorld, ShortPolylinesStaySilentAndPartPointsAreDropped)
{
    // Points take three numbers each. The first line has four, so one point and a rest; the second
    // has seven, so two points and a rest.
    AmbientSound& a = Ambient("Node(River) { Polylines { Polyline = 1.0, 2.0, 3.0, 4.0; "
                              "Polyline = 0.0, 0.0, 0.0, 9.0, 0.0, 0.0, 7.0; } Position = 1.0, 1.0, 1.0; }\n");
    EXPECT_EQ(a.GetKind(), AmbientSound::kPolylines) << "polylines win over a position";
    ASSERT_EQ(a.GetPolylines().size(), 2u);
    EXPECT_EQ(a.GetPolylines()[0].points.GetVertexCount(), 1);
    EXPECT_EQ(a.GetPolylines()[1].points.GetVertexCount(), 2);
    a.SetEnabled(true);
    // A single point makes no line to play along, so it gets no sound, while its neighbour does.
    EXPECT_EQ(a.GetPolylines()[0].handle, 0u);
    EXPECT_NE(a.GetPolylines()[1].handle, 0u);
    EXPECT_EQ(a.GetHandle(), -1);
    // Its end clears the handle.
    world->StopSound(a.GetPolylines()[1].handle, 0);
    // The finish notice is given by hand, with no kernel pass in between. The sounding line was
    // the only one, so the whole sound falls back from -1 to 0.
    a.OnSoundFinished(a.GetPolylines()[1].handle);
    EXPECT_EQ(a.GetHandle(), 0);
}

TEST_F(AmbientWorld, BrokenNodesAreRefused)
{
    // Each text is wrong in one way: no name, a negative interval, an interval of one number, a
    // volume that is no number, a track key that is no time, a position of two numbers, and a Min
    // without its Max.
    const char* broken[] = {
        "Node { }\n",
        "Node(Wind) { Interval = -1.0, 2.0; }\n",
        "Node(Wind) { Interval = 2.0; }\n",
        "Node(Wind) { Volume = loud; }\n",
        "Node(Wind) { Volume { noon = 1.0; } }\n",
        "Node(Wind) { Position = 1.0, 2.0; }\n",
        "Node(Wind) { Position { Min = 0.0, 0.0, 0.0; } }\n",
    };
    for (const char* text : broken) {
        AmbientSound a(&host);
        std::string why;
        EXPECT_FALSE(a.Load(First(Parse(text)), &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
        // A refused sound must stay harmless when it is enabled all the same: it plays nothing and
        // is not registered with the time of day.
        a.SetEnabled(true);
        EXPECT_EQ(a.GetHandle(), 0) << text;
        EXPECT_FALSE(host.subject.Contains(&a));
    }
}

// A float no int32 holds in a whole-number key leaves the sound out, the warning naming the file and the key; one
// inside is read truncated, as it always was.
TEST_F(AmbientWorld, ASoundWhoseWholeNumberKeyNoInt32HoldsIsLeftOut)
{
    // The kept values are the edges: 2147483520 is the largest float below 2^31, as floats there
    // lie 128 apart, and -2147483648 is the smallest int32. 3000000000 would fit an unsigned
    // number but not a signed one.
    const struct {
        const char* text;
        bool kept;
    } cases[] = {{"10000000000.0", false}, {"-10000000000.0", false}, {"3000000000.0", false},
                 {"2147483520.0", true}, {"-2147483648.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        folder.Write("Data/Objects/wide.sounds.txt",
                     std::string("version 1.0\nSounds\n{\n\tNode(Wind) { Flags = ") + c.text + "; }\n}\n");
        Level level(&host);
        Qov::ConfigNode* header = Parse("AmbientSounds = wide;\n");
        // The file counts as loaded even when its only sound is left out; that shows in the list
        // and the warnings.
        ASSERT_TRUE(level.LoadAmbientSounds(header->FindChild(Qov::PooledString("AmbientSounds").Handle())));
        EXPECT_EQ(level.GetAmbientSounds().size(), c.kept ? 1u : 0u);
        ASSERT_EQ(level.GetWarnings().size(), c.kept ? 0u : 1u);
        if (!c.kept) {
            EXPECT_NE(level.GetWarnings()[0].find("wide.sounds.txt: ambient sound 1 is left out: \"Flags\""),
                      std::string::npos)
                << level.GetWarnings()[0];
        }
    }
}

TEST_F(AmbientWorld, TheLevelReadsItsSoundsFile)
{
    // The second of three nodes is broken, so that one before it and one after it must survive.
    folder.Write("Data/Objects/riverside.sounds.txt",
                 "version 1.0\nSounds\n{\n\tVolume = 0.5;\n\tNode(Wind) { }\n\tNode(Bird) { Interval = oops; }\n"
                 "\tNode(Deep) { UnderWater = 1; OverWater = 0; }\n}\n");
    folder.Write("Data/Objects/broken.sounds.txt", "Sounds { Node(Wind) { \n");
    Level level(&host);
    // One header key for each case: a good file, one that breaks off, one that does not exist and
    // a name that leads out of the folder.
    Qov::ConfigNode* header = Parse("AmbientSounds = riverside;\nBroken = broken;\nMissing = nowhere;\nUp = \"../x\";\n");
    ASSERT_TRUE(level.LoadAmbientSounds(header->FindChild(Qov::PooledString("AmbientSounds").Handle())));
    ASSERT_EQ(level.GetAmbientSounds().size(), 2u);
    EXPECT_FLOAT_EQ(level.ambientVolume, 0.5f);
    EXPECT_FLOAT_EQ(level.GetAmbientSounds()[0]->volume, 0.5f);
    ASSERT_EQ(level.GetWarnings().size(), 1u);
    // The number counts the nodes of the file from 1, not the sounds that were kept.
    EXPECT_NE(level.GetWarnings()[0].find("riverside.sounds.txt: ambient sound 2 is left out"), std::string::npos)
        << level.GetWarnings()[0];
    level.EnableAmbientSounds(true);
    EXPECT_GT(level.GetAmbientSounds()[0]->GetHandle(), 0);
    EXPECT_EQ(level.GetAmbientSounds()[1]->GetHandle(), 0) << "the under-water sound waits for the water";

    // A broken file names itself and leaves what the level had; a missing one is simply none.
    EXPECT_FALSE(level.LoadAmbientSounds(header->FindChild(Qov::PooledString("Broken").Handle())));
    EXPECT_EQ(level.GetWarnings().size(), 2u);
    EXPECT_NE(level.GetWarnings()[1].find("broken.sounds.txt"), std::string::npos) << level.GetWarnings()[1];
    EXPECT_FALSE(level.LoadAmbientSounds(header->FindChild(Qov::PooledString("Missing").Handle())));
    EXPECT_EQ(level.GetWarnings().size(), 2u);
    EXPECT_FALSE(level.LoadAmbientSounds(header->FindChild(Qov::PooledString("Up").Handle())));
    // Unlike a missing file, a name with a path upwards earns a warning. Warnings pile up over the
    // calls: 1, 2, still 2, then 3.
    EXPECT_EQ(level.GetWarnings().size(), 3u);
    EXPECT_FALSE(level.LoadAmbientSounds(nullptr));

    // Noted before clearing, which destroys the sounds and must also silence the one that is
    // playing.
    const std::int32_t playing = level.GetAmbientSounds()[0]->GetHandle();
    level.ClearAmbientSounds();
    EXPECT_TRUE(level.GetAmbientSounds().empty());
    EXPECT_EQ(Find(playing), nullptr);
}

TEST(DayTimeSubject, TellsInDescendingPriorityAndDefersRemovals)
{
    // Writes its tag when told and, if given the subject, removes itself in the middle of the
    // telling.
    struct Recorder : DayTimeObserver {
        Recorder(std::string& log, char tag, DayTimeSubject* subject = nullptr)
            : log(log), tag(tag), subject(subject) {}
        void OnDayTime(float) override
        {
            log += tag;
            if (subject)
                subject->Remove(this);
        }
        std::string& log;
        char tag;
        DayTimeSubject* subject;
    };
    DayTimeSubject subject;
    std::string log;
    Recorder a(log, 'a'), b(log, 'b', &subject), c(log, 'c'), d(log, 'd');
    subject.Add(&c, 5);
    subject.Add(&a, 0);
    subject.Add(&b, 1);
    // Among equal priorities the newest is told first.
    subject.Add(&d, 0);
    subject.Notify(0.5f);
    // By priority c (5), b (1), then the two at 0 with d before a, as d came later. That b removes
    // itself must not make the list skip d and a.
    EXPECT_EQ(log, "cbda");
    EXPECT_EQ(subject.Count(), 3);
    EXPECT_FALSE(subject.Contains(&b));
    subject.Add(&b, 1);
    subject.Add(&b, 1);
    // The second Add of b with the same priority changes nothing: c, a, d and b make four.
    EXPECT_EQ(subject.Count(), 4);
    // Another priority moves it.
    subject.Add(&a, 9);
    subject.Remove(&d);
    log.clear();
    subject.Notify(0.1f);
    // Now a stands at 9, c at 5 and b at 1, and d is gone.
    EXPECT_EQ(log, "acb");
}

TEST(DayTimeSubject, ADestroyedObserverLeavesTheListAtOnceOrAfterTheTelling)
{
    // When told, it can destroy another observer through the owner that victim points to, which
    // takes that one out of the list while the list is being walked.
    struct Recorder : DayTimeObserver {
        Recorder(std::string& log, char tag) : log(log), tag(tag) {}
        void OnDayTime(float) override
        {
            log += tag;
            if (victim)
                victim->reset();
        }
        std::string& log;
        char tag;
        std::unique_ptr<Recorder>* victim = nullptr;
    };
    DayTimeSubject subject;
    std::string log;
    auto first = std::make_unique<Recorder>(log, 'f');
    auto second = std::make_unique<Recorder>(log, 's');
    auto third = std::make_unique<Recorder>(log, 't');
    subject.Add(first.get(), 3);
    subject.Add(second.get(), 2);
    subject.Add(third.get(), 1);
    // Destroyed while the list tells: it is not told, and the list is whole again afterwards.
    first->victim = &second;
    subject.Notify(0.25f);
    EXPECT_EQ(log, "ft");
    EXPECT_EQ(subject.Count(), 2);
    // The list itself is measured as well as the count, so a place that was only marked as removed
    // would be found.
    EXPECT_EQ(subject.Registrations().Size(), 2u);
    // Destroyed outside a telling: it leaves at once.
    first->victim = nullptr;
    third.reset();
    EXPECT_EQ(subject.Registrations().Size(), 1u);
    log.clear();
    subject.Notify(0.75f);
    EXPECT_EQ(log, "f");
    // An observer that outlives its list forgets it, and one never registered is left alone.
    {
        // The first observer is now in two lists, and this one dies before it. Its own end below
        // must leave the other list without touching the dead one.
        DayTimeSubject shortLived;
        shortLived.Add(first.get(), 0);
    }
    Recorder loose(log, 'l');
    first.reset();
    EXPECT_EQ(subject.Registrations().Size(), 0u);
}

} // namespace
} // namespace Trellan::Test
