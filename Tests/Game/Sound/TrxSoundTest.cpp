// The world sound: its name rules, its start on OpenAL Soft's null back end and without one, the finish
// callbacks of sounds played on the loopback device, and the simulation's observer.
#include "Game/Sim/Sim.h"
#include "GameSoundPlugins.h"
#include "Game/Sound/TrxSound.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundCore/SndKernel.h"
#include "Qov/SoundDriver/DS3DDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Trellan;

namespace {

// Makes a complete WAV file in memory with one channel of 16-bit samples, so the tests need no
// sound files of their own and know the exact length of each sound.
std::string MonoWave(int frames, int rate)
{
    // Writes the lowest bytes of v with the low byte first, as WAV wants it on any machine: 16 in
    // four bytes is 10 00 00 00 in hex.
    auto put = [](std::string& s, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    std::string w = "RIFF";
    // The size leaves out the first 8 bytes of the file: 36 for the rest of the header and 2 for
    // each frame, so 2205 frames give 4446.
    put(w, 36 + std::uint32_t(frames) * 2, 4);
    w += "WAVEfmt ";
    put(w, 16, 4);
    // Format 1 is plain PCM, followed by one channel, the rate, the bytes per second (22050 * 2 =
    // 44100), 2 bytes per frame and 16 bits per sample.
    put(w, 1, 2);
    put(w, 1, 2);
    put(w, std::uint32_t(rate), 4);
    put(w, std::uint32_t(rate) * 2, 4);
    put(w, 2, 2);
    put(w, 16, 2);
    w += "data";
    put(w, std::uint32_t(frames) * 2, 4);
    // A sine of about 350 Hz at the rate 22050, well below full volume. A negative sample is
    // widened with its sign, and the mask cuts it back to its 16 bits.
    for (int i = 0; i < frames; ++i)
        put(w, std::uint32_t(std::int16_t(8000.0 * std::sin(i * 0.1))) & 0xFFFF, 2);
    return w;
}

// Keeps the handles in the order of the calls, so a test can tell a missing call, a second call
// and a call for the wrong sound apart.
struct CountingCallback : TrxSoundCallback {
    std::vector<std::uint32_t> calls;
    void Call(std::uint32_t handle) override { calls.push_back(handle); }
};

// The driver's time, which moves only when Run adds to it. It is not reset between the tests, so
// it never goes backwards for the driver.
std::uint32_t g_trxClockMs = 0;
std::uint32_t TrxTestClock() { return g_trxClockMs; }

class TrxSoundTest : public ::testing::Test {
protected:
    // These settings are static and are made once, before any test of the suite starts a driver.
    // With loopback audio and manual passes, sound advances only when Run asks for it.
    static void SetUpTestSuite()
    {
        Qov::PluginSystem::SetRegistrationList(&Trellan::Test::RegisterGameSoundTestPlugins);
        Qov::Platform::UseLoopbackAudio(true);
        Qov::DS3DDriver::SetManualPasses(true);
        Qov::DS3DDriver::SetPassClock(&TrxTestClock);
    }

    TrxSoundTest()
    {
        core.options->Parse(Qov::Options::kDefaultOptions);
        resourceOptions.Parse("-ResourceCaching=off");
        resources.Init(&resourceOptions);
        resources.SetYieldToLoader(false);
        // 2205 frames at 22050 Hz last 0.1 s and 22050 frames last 1 s. The times given to Run in
        // the tests are chosen around these lengths.
        folder.Write("Data/Sound/Wav/short.wav", MonoWave(2205, 22050));
        folder.Write("Data/Sound/Wav/long.wav", MonoWave(22050, 22050));
        folder.Write("Data/Sound/Short.sound.txt", "*SOUND_DEFINITION\n{\n*FILE Sound/Wav/short.wav\n}\n");
        folder.Write("Data/Sound/Long.sound.txt", "*SOUND_DEFINITION\n{\n*FILE Sound/Wav/long.wav\n}\n");
        // Gives sounds to events 3 and 21 alone, so any other event of the simulation has none.
        folder.Write("Data/Sound/sim.sounds.txt", "version 1.0\nSimSounds\n{\n    SimSnd3 = \"Short\";\n    SimSnd21 = \"Long\";\n}\n");
        database = new Qov::ResourceDatabase("Data", folder.Path().c_str());
    }
    // Runs before the members are destroyed, so the database goes while the resource system and
    // the folder still exist.
    ~TrxSoundTest() override { delete database; }

    // 50 ms of the game's sound: the kernel's pass, the driver's worker and update, the mix.
    void Run(int ms)
    {
        // Time goes in whole steps of 50 ms, so other values are rounded up: 120 would run 150 ms.
        for (int t = 0; t < ms; t += 50) {
            g_trxClockMs += 50;
            Qov::SndKernel::Get()->Update(0.05f);
            Qov::DS3DDriver* driver = Qov::DS3DDriver::Current();
            driver->RunWorkerPass();
            driver->Update(50);
            driver->CommitSettings();
            // 50 ms at 22050 Hz are 1102.5 frames, taken as 1103, with two floats for each. The
            // mix is thrown away; rendering it is what moves the sounds forward.
            std::vector<float> mix(2 * 1103);
            driver->Device()->Render(mix.data(), 1103);
        }
    }

    Qov::AppCore core{nullptr, "", nullptr, "TrxSoundTest"};
    Qov::Options resourceOptions;
    Qov::ResourceSystem resources;
    QovTest::TempFolder folder;
    Qov::ResourceDatabase* database = nullptr;
};

} // namespace

TEST(TrxSoundNames, ShortNamesBecomeResourcePaths)
{
    struct Case {
        const char* name;
        bool positioned;
        const char* path;
    };
    // A name without a known ending gets ".sound", and endings match in any case. An mp3 name is
    // kept for a sound without a position but gets ".sound" added for a positioned one. "Crackwav"
    // has no dot, so its last letters are no ending.
    const Case cases[] = {
        {"OnClick", false, "Sound/OnClick.sound"},
        {"OnClick", true, "Sound/OnClick.sound"},
        {"Music/Title.mp3", false, "Sound/Music/Title.mp3"},
        {"Music/Title.mp3", true, "Sound/Music/Title.mp3.sound"},
        {"Wav/Crack.WAV", true, "Sound/Wav/Crack.WAV"},
        {"Crack.Sound", false, "Sound/Crack.Sound"},
        {"Crackwav", false, "Sound/Crackwav.sound"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(TrxSound::SoundPath(c.name, c.positioned).Text(), c.path) << c.name << " " << c.positioned;
    EXPECT_TRUE(TrxSound::SoundPath("", false).IsNull());
}

TEST_F(TrxSoundTest, StartsOnTheNullBackEndAndRunsSilentWithoutOne)
{
    // The suite runs on the loopback device; this part needs an ordinary one, which the variable
    // points at OpenAL Soft's null back end. Both settings are put back below for the tests that
    // follow.
    Qov::Platform::UseLoopbackAudio(false);
    setenv("ALSOFT_DRIVERS", "null", 1);
    {
        // The inner block ends the world sound, so that the two lookups after it can show that
        // both globals are empty again.
        TrxSound sound;
        EXPECT_EQ(TrxSound::Get(), &sound);
        EXPECT_TRUE(sound.Init(&core, nullptr));
        ASSERT_NE(sound.GetSound(), nullptr) << sound.GetStartLine();
        EXPECT_EQ(sound.GetStartLine().rfind("Sound: driver DirectX", 0), 0u) << sound.GetStartLine();
        EXPECT_NE(sound.GetStartLine().find("22050 Hz"), std::string::npos);
        EXPECT_NE(sound.GetListener(), nullptr);
    }
    EXPECT_EQ(TrxSound::Get(), nullptr);
    EXPECT_EQ(Qov::SndKernel::Get(), nullptr);
    unsetenv("ALSOFT_DRIVERS");
    Qov::Platform::UseLoopbackAudio(true);

    core.options->Parse("-Sound=");
    TrxSound silent;
    // Init succeeds although no sound kernel came up: the game is meant to go on, and the start
    // line gives the reason.
    EXPECT_TRUE(silent.Init(&core, nullptr));
    EXPECT_EQ(silent.GetSound(), nullptr);
    EXPECT_NE(silent.GetStartLine().find("(Init 1): the game runs silent"), std::string::npos) << silent.GetStartLine();
    auto callback = std::make_shared<CountingCallback>();
    // A handle of 0 means that nothing plays. The callback is not kept either, since no end would
    // ever come to call it.
    EXPECT_EQ(silent.Play2D("Short", false, 0, callback), 0u);
    EXPECT_EQ(silent.Play3D("Short", Qov::Vector3(), false, 0, callback), 0u);
    silent.StopSound(1, 0);
    EXPECT_EQ(silent.PendingCallbacks(), 0);
}

TEST_F(TrxSoundTest, CallbacksAreCalledOnceAndStopSoundRemovesThem)
{
    TrxSound sound;
    sound.Init(&core, nullptr);
    ASSERT_NE(sound.GetSound(), nullptr) << sound.GetStartLine();
    auto a = std::make_shared<CountingCallback>();
    auto b = std::make_shared<CountingCallback>();
    auto c = std::make_shared<CountingCallback>();
    auto d = std::make_shared<CountingCallback>();
    // The first sound ends after 0.1 s and the second after 1 s; the two started with true loop
    // and would not end by themselves.
    const std::uint32_t ha = sound.Play2D("Short", false, 0, a);
    const std::uint32_t hb = sound.Play3D("Long", Qov::Vector3(1, 0, 0), false, 0, b);
    const std::uint32_t hc = sound.Play2D("Long", true, 0, c);
    const std::uint32_t hd = sound.Play2D("Long", true, 200, d);
    ASSERT_TRUE(ha && hb && hc && hd);
    // A sound that fails to start must not register its callback, so four are pending and not
    // five.
    EXPECT_EQ(sound.Play2D("Missing", false, 0, a), 0u);
    EXPECT_EQ(sound.PendingCallbacks(), 4);

    sound.StopSound(hc, 0);    // at once: gone, never called
    sound.StopSound(hd, 1000); // faded: its callback goes now
    EXPECT_EQ(sound.PendingCallbacks(), 2);
    // Past the end of the short sound and before that of the long one, so only the first callback
    // is due.
    Run(400);
    EXPECT_EQ(a->calls, std::vector<std::uint32_t>{ha});
    EXPECT_TRUE(b->calls.empty());
    // 1.9 s in all, well past the end of the long sound. The first callback must still have its
    // single call.
    Run(1500);
    EXPECT_EQ(a->calls.size(), 1u);
    EXPECT_EQ(b->calls, std::vector<std::uint32_t>{hb});
    EXPECT_TRUE(c->calls.empty());
    EXPECT_TRUE(d->calls.empty());
    EXPECT_EQ(sound.PendingCallbacks(), 0);

    // The simulation's sounds go through the same front end: the table's events play and their slots free.
    EXPECT_EQ(SimSound_PlayingCount(), 0);
    // Event 21 loops the long sound, so it is still playing when the crack has ended.
    const int rumble = SimSound_Play(21, nullptr, 0.5f, true, 1.0f, 0);
    const int crack = SimSound_Play(3, nullptr, 2.0f, false, 0.5f, 0);
    EXPECT_GT(rumble, 0);
    EXPECT_GT(crack, 0);
    EXPECT_EQ(SimSound_Play(4, nullptr, 1.0f, false, 1.0f, 0), 0); // no sound for that event
    // The factor 0.5 halves the file's rate of 22050 Hz. That also stretches the 0.1 s of the
    // crack to 0.2 s, still well within the 600 ms run next.
    EXPECT_EQ(sound.GetSound()->GetFrequency(std::uint32_t(crack)), 11025);
    Run(600);
    EXPECT_EQ(SimSound_PlayingCount(), 1); // the crack ended
    SimSound_Stop(rumble, 0);
    EXPECT_EQ(SimSound_PlayingCount(), 0);
}

namespace {

// A front end that hands out handles and plays everything.
struct CountingSimFrontEnd : SimSoundFrontEnd {
    // Counted up before use, so the first handle is 1 and none is 0, which would mean a failed
    // start.
    int next = 0;
    std::vector<int> destroyed;
    bool QueryFrequency(const char*, float& hz) override
    {
        hz = 22050.0f;
        return true;
    }
    int Create2D(const char*) override { return ++next; }
    int Create3D(const char*) override { return ++next; }
    void SetPosition(int, SimVec3) override {}
    void SetGain(int, float) override {}
    void SetFrequency(int, int) override {}
    void SetFadeIn(int, int) override {}
    bool Play(int, int) override { return true; }
    void Release(int) override {}
    void Stop(int, int) override {}
    void Destroy(int handle) override { destroyed.push_back(handle); }
};

} // namespace

TEST(SimSndObserverTest, EndsFreeSlotsAndTheSubjectsEndStopsAll)
{
    CountingSimFrontEnd front;
    // The simulation keeps this pointer in a global, and front is a local, so it has to be taken
    // out again at the end of the test.
    SimSound_SetFrontEnd(&front);
    SimSound_SetEvent(3, "Crack");
    // On the heap, because its deletion is itself one of the events under test.
    auto* subject = new Qov::Sound();
    subject->Attach(&SimSndObserver::Instance());
    int handles[kSimPlayingSounds];
    // Fills all the slots with looping sounds, so a slot can come free only through a notice from
    // the subject.
    for (int& h : handles)
        h = SimSound_Play(3, nullptr, 1.0f, true, 1.0f, 0);
    EXPECT_EQ(SimSound_PlayingCount(), kSimPlayingSounds);
    EXPECT_EQ(SimSound_Play(3, nullptr, 1.0f, true, 1.0f, 0), 0); // the table is full
    // The end of a sound and its stop free one slot each, while a start frees none, which leaves
    // two fewer.
    subject->NotifyFinished(std::uint32_t(handles[0]), nullptr);
    subject->NotifyStopped(std::uint32_t(handles[1]), nullptr, -1);
    subject->NotifyStarted(std::uint32_t(handles[2]), nullptr);
    EXPECT_EQ(SimSound_PlayingCount(), kSimPlayingSounds - 2);
    // A freed slot can be used again, which brings the count to one below the full table.
    EXPECT_GT(SimSound_Play(3, nullptr, 1.0f, true, 1.0f, 0), 0);
    delete subject; // the observer stops every sound still tracked
    EXPECT_EQ(SimSound_PlayingCount(), 0);
    // Equal to the number of sounds still tracked when the subject went, so the two that had ended
    // before were not destroyed through the front end.
    EXPECT_EQ(front.destroyed.size(), std::size_t(kSimPlayingSounds - 1));
    EXPECT_EQ(SimSndObserver::Instance().subject, nullptr);
    SimSound_SetFrontEnd(nullptr);
}

TEST_F(TrxSoundTest, CallbacksOfSoundsThatNeverEndGoWithTheWorldSound)
{
    auto looping = std::make_shared<CountingCallback>();
    {
        TrxSound sound;
        sound.Init(&core, nullptr);
        ASSERT_NE(sound.Play2D("Long", true, 0, looping), 0u);
        Run(100);
        // One reference is the test's own and the other is held by the world sound while the
        // callback is pending.
        EXPECT_EQ(looping.use_count(), 2);
    }
    // The world sound drops the callback when it goes and does not call it, since the sound never
    // came to its end.
    EXPECT_TRUE(looping->calls.empty());
    EXPECT_EQ(looping.use_count(), 1);
}
