/*
 * Gives kernel tests control over the moment a channel ends and a view of what the kernel asked
 * for. A test calls Start, makes sounds with Make2D or Make3D, submits them with Play and runs the
 * kernel with Pass. CreateChannel hands out fake channels that store the values they are given; a
 * test sets finished on one, and the driver's next Update reports it through the callback and
 * deletes it. What listeners are told lands in the recorder as text lines. Start must come before
 * any helper that uses the kernel, since kernel, driver and front are null until then.
 */
#pragma once
// A sound kernel on a fake driver: the driver records the channels it is asked for and finishes them on command;
// sounds play WAV files written into a temporary folder. A second driver plugin always fails to start.
#include "../SoundTestFiles.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/SoundCore/Microphone.h"
#include "Qov/SoundCore/Snd3D.h"
#include "Qov/SoundCore/SndDriver.h"
#include "Qov/SoundCore/SndKernel.h"
#include "Qov/SoundCore/Sound.h"
#include "Qov/SoundCore/SoundCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace KernelTest
{
    using namespace Qov;

    class FakeChannel : public SndChannel
    {
    public:
        FakeChannel(std::uint32_t f, SndFile* file) : flags(f), m_file(file) {}
        bool Play() override
        {
            playing = true;
            return true;
        }
        // Setting finished makes this false at once, while the channel object itself lives on
        // until the driver's next Update.
        bool IsPlaying() override { return playing && !finished; }
        // Only marks the channel. The driver's next Update treats a freed channel like a finished
        // one: callback first, then deletion.
        void Free() override
        {
            freed = true;
            playing = false;
        }
        void FadeIn(int ms) override { fadeIn = ms; }
        void FadeOut(int ms) override { fadeOut = ms; }
        int GetRemainingTime() override { return remaining; }
        void SetGain(float g) override { gains.push_back(g); }
        // The vector is copied, so a recorded position does not depend on the caller's pointer
        // staying valid.
        void SetPosition(const Vector3* p) override { positions.push_back(*p); }
        void SetDistances(float mn, float mx, bool c) override
        {
            distances.push_back({mn, mx});
            cutout = c;
        }
        void SetVelocity(const Vector3*) override { ++velocities; }
        void SetCone(float, float, float) override { ++cones; }
        void SetConeOrientation(const Vector3* d) override { coneDirections.push_back(*d); }
        void Set3DDisabled(bool off) override { disabled3D.push_back(off); }
        // The rate is recorded even when acceptFrequency is false, so a test can check a refused
        // request as well.
        bool SetFrequency(int hz) override
        {
            frequency = hz;
            return acceptFrequency;
        }
        int GetFrequency() override { return 0; }
        // Hands the file over and forgets it, so a second call returns null.
        SndFile* TakeFile() override
        {
            SndFile* f = m_file;
            m_file = nullptr;
            return f;
        }
        // Keeps the current file and detaches what follows it. With A, B and C chained, A stays
        // alone in the channel and B is returned, still linked to C. Null comes back when there is
        // no file or nothing after it.
        SndFile* CutChain() override
        {
            if (!m_file)
                return nullptr;
            SndFile* rest = m_file->GetNext();
            m_file->SetNext(nullptr);
            return rest;
        }
        SndFile* File() const { return m_file; }
        // The channel moving on to the next file of its chain, as a driver's worker does.
        void SetFile(SndFile* file) { m_file = file; }

        std::uint32_t flags;
        bool playing = false, finished = false, freed = false, cutout = false, acceptFrequency = true;
        // A fade of -1 means none was asked for, which keeps it distinct from a fade of 0 ms. The
        // remaining time stays at 1000 until a test changes it.
        int fadeIn = -1, fadeOut = -1, remaining = 1000, velocities = 0, cones = 0, frequency = 0;
        std::vector<float> gains;
        std::vector<Vector3> positions, coneDirections;
        std::vector<std::pair<float, float>> distances;
        std::vector<bool> disabled3D;

    private:
        SndFile* m_file;
    };

    class FakeDriver : public SndDriver
    {
    public:
        // The newest living driver. Start reads it to reach the driver that was created during the
        // kernel's Init.
        static inline FakeDriver* last = nullptr;
        // Counts over all instances in the process and is not reset here, so compare it with a
        // value read beforehand.
        static inline int initCalls = 0;
        FakeDriver() { last = this; }
        ~FakeDriver() override
        {
            // Channels still open at this point are deleted without a finish callback.
            for (FakeChannel* c : channels)
                delete c;
            // An older driver destroyed after a newer one was made must not clear the newer one's
            // pointer.
            if (last == this)
                last = nullptr;
        }
        bool Init(AppCore*, const SoundOutputFormat* f, int stream, std::uint32_t fl) override
        {
            ++initCalls;
            format = *f;
            streamMs = stream;
            flags = fl;
            return true;
        }
        void SetFinishCallback(SndFinishCallback c, void* u) override
        {
            callback = c;
            user = u;
        }
        void SetChannelLimit(int n) override { limit = n; }
        void Update(int ms) override
        {
            updates.push_back(ms);
            // The callback gets the address of an element in fileEvents, so it must not add events
            // during this loop: growing the vector would invalidate both the loop and that
            // address.
            for (auto& r : fileEvents)
                if (callback)
                    callback(kSndFinishedFile, &r, user);
            fileEvents.clear();
            // The index advances only past channels that stay. If A in A, B, C is finished,
            // erasing it moves B to index 0, which is looked at next. An index also stays right if
            // the callback opens a channel, because CreateChannel appends at the end.
            for (std::size_t i = 0; i < channels.size();)
            {
                FakeChannel* c = channels[i];
                if (!c->finished && !c->freed)
                {
                    ++i;
                    continue;
                }
                // The callback runs before the erase and the delete, so the receiver can still use
                // the channel, for instance to take its file. Afterwards the pointer is dead.
                if (callback)
                    callback(kSndFinishedChannel, static_cast<SndChannel*>(c), user);
                channels.erase(channels.begin() + std::ptrdiff_t(i));
                delete c;
            }
        }
        void CommitSettings() override { ++commits; }
        bool GetCaps(std::uint16_t* caps) override
        {
            *caps = capsWord;
            return true;
        }
        void SetListenerPosition(const Vector3* p) override { listenerPositions.push_back(*p); }
        void SetListenerOrientation(const Vector3* f, const Vector3* t) override
        {
            fronts.push_back(*f);
            tops.push_back(*t);
        }
        SndChannel* CreateChannel(std::uint32_t fl, SndFile* file, const void*) override
        {
            // Recorded before the refusal check, so requests counts refused channels too. After a
            // refusal the file is left untouched with the caller.
            requests.push_back(fl);
            if (refuseChannels)
                return nullptr;
            auto* c = new FakeChannel(fl, file);
            channels.push_back(c);
            return c;
        }

        SoundOutputFormat format;
        int streamMs = 0, limit = 0, commits = 0;
        std::uint32_t flags = 0;
        std::uint16_t capsWord = 0;
        bool refuseChannels = false;
        SndFinishCallback callback = nullptr;
        void* user = nullptr;
        std::vector<int> updates;
        std::vector<std::uint32_t> requests;
        // Owned by the driver: entries are deleted in Update or in the destructor, so a test must
        // not keep a pointer past either.
        std::vector<FakeChannel*> channels;
        // Filled by a test and delivered by the next Update ahead of the finished channels;
        // cleared then even if no callback is set.
        std::vector<SndFinishedFile> fileEvents;
        std::vector<Vector3> listenerPositions, fronts, tops;
    };

    class FailingDriver : public SndDriver
    {
    public:
        bool Init(AppCore*, const SoundOutputFormat*, int, std::uint32_t) override { return false; }
    };

    // Declared for the plugin system in the test program's plugins.ini.
    inline constexpr Guid kFakeDriverId{0x3C6EF372, 0xFE94, 0xF82B, 0xA5, 0x4F, 0xF5, 0x3A, 0x51, 0x0E, 0x52, 0x7F};
    inline constexpr Guid kFailingDriverId{0x9B05688C, 0x2B3E, 0x6C1F, 0x1F, 0x83, 0xD9, 0xAB, 0xFB, 0x41, 0xBD,
                                           0x6B};

    inline void RegisterSoundTestPlugins()
    {
        // Function statics are built on the first call only, so repeated calls make no second pair
        // of factories. They are not deleted, so pointers to them hold until the process ends.
        static auto* fake = new PluginFactoryOf<FakeDriver, SndDriver>("TestFake", kFakeDriverId, PluginGroupId::Sound);
        static auto* failing =
            new PluginFactoryOf<FailingDriver, SndDriver>("TestFailing", kFailingDriverId, PluginGroupId::Sound);
        (void)fake;
        (void)failing;
    }

    // Observer notifications as lines: "started H", "stopped H R", "finished H".
    struct Recorder : SoundObserver
    {
        std::vector<std::string> lines;
        int destroyed = 0;
        void OnSubjectDestroyed() override { ++destroyed; }
        void OnSoundStarted(std::uint32_t h, const PooledString*) override
        {
            lines.push_back("started " + std::to_string(h));
        }
        void OnSoundStopped(std::uint32_t h, const PooledString*, std::int32_t r) override
        {
            lines.push_back("stopped " + std::to_string(h) + " " + std::to_string(r));
        }
        void OnSoundFinished(std::uint32_t h, const PooledString*) override
        {
            lines.push_back("finished " + std::to_string(h));
        }
        // Counts how often sound h ended, whether finished or stopped; the tests expect exactly 1
        // for a sound that has ended.
        int Ends(std::uint32_t h) const
        {
            int n = 0;
            // The space after the handle keeps 1 from matching "stopped 12 0", and rfind from
            // position 0 tests for a prefix. Each line adds 0 or 1.
            for (const std::string& l : lines)
                n += l == "finished " + std::to_string(h) || l.rfind("stopped " + std::to_string(h) + " ", 0) == 0;
            return n;
        }
    };

    // A group master with no file: it only holds its place in the lists.
    class GroupTestSound : public Snd2D
    {
    public:
        GroupTestSound() { state |= SoundStateFlags::GroupMaster | SoundStateFlags::InRange; }
    };

    class KernelFixture : public ::testing::Test
    {
    protected:
        // Runs before the suite's first SetUp, so the registration list is in place before an
        // AppCore is built.
        static void SetUpTestSuite() { PluginSystem::SetRegistrationList(&RegisterSoundTestPlugins); }

        void SetUp() override
        {
            core = new AppCore(nullptr, "", nullptr, "SoundKernelTest");
            // Defaults are parsed first, then the driver choice, and Start parses a test's own
            // options last.
            core->options->Parse(Options::kDefaultOptions);
            core->options->Parse("-Sound=TestFake");
        }

        void TearDown() override
        {
            // The listener, the kernel and the front end go before the core they were set up with.
            // A test that never called Start passes through too, as deleting null does nothing.
            listener.reset();
            delete kernel;
            kernel = nullptr;
            delete front;
            front = nullptr;
            delete core;
        }

        // Starts the kernel with extra options; the fake driver behind it.
        void Start(const char* options = "")
        {
            core->options->Parse(options);
            kernel = new SndKernel();
            // A failure here leaves Start but not the calling test, with driver and front still
            // null.
            ASSERT_EQ(kernel->Init(core, 1), 0);
            // Must follow Init, since it is the driver's constructor that sets last.
            driver = FakeDriver::last;
            front = new Sound();
            // Attached before any sound exists, so no early notification is missed.
            front->Attach(&recorder);
        }

        // A mono 16-bit file of `frames` frames at `rate`.
        std::string Wave(const std::string& name, int frames, std::uint32_t rate = 22050)
        {
            // The length in seconds is frames divided by rate: 22050 frames at the default rate
            // last one second.
            const QovTest::SoundBytes body = QovTest::Pcm16(QovTest::Signal(frames, 1));
            files.folder.Write(name, QovTest::Riff(QovTest::Chunk("fmt ", QovTest::FmtBody(1, 1, rate, 16)) +
                                                   QovTest::Chunk("data", body)));
            return files.folder.Path(name);
        }

        template <class T>
        T* Make(const std::string& path)
        {
            auto* s = new T();
            s->fileName = PooledString(path.c_str());
            s->owner = front;
            // Sounds without a 3D side are marked in range here; positional ones are left
            // unmarked.
            if (!s->As3D())
                s->state |= SoundStateFlags::InRange;
            // Registered once file name and owner are set. Keep the handle rather than the pointer
            // if the sound may end, and ask Alive.
            kernel->Register(s);
            return s;
        }
        Snd2D* Make2D(const std::string& path) { return Make<Snd2D>(path); }
        Snd3D* Make3D(const std::string& path, const Vector3& at, float maxDistance = 1000.0f, bool cutOut = false)
        {
            Snd3D* s = Make<Snd3D>(path);
            s->SetPosition(at);
            s->SetDistances(1.0f, maxDistance, cutOut);
            return s;
        }

        // The play flags as the front end applies them, then Submit.
        bool Play(SndBase* s, std::uint32_t flags)
        {
            // The bits combine: 9 means looping and start now. Flags are only added, so a later
            // call with 0 leaves an earlier Looping in place.
            if (flags & 1)
                s->state |= SoundStateFlags::Looping;
            if (flags & 2)
                s->state |= SoundStateFlags::FixedParameters;
            if (flags & 4)
                s->state |= SoundStateFlags::Transient;
            if (flags & 8)
                s->state |= SoundStateFlags::StartNow;
            return kernel->Submit(s);
        }

        void Listen(const Vector3& at = Vector3())
        {
            // A second call releases the previous microphone through MicRelease.
            listener.reset(new Microphone());
            listener->SetPosition(at);
            listener->MakeListener();
        }

        bool Alive(std::uint32_t handle) const { return kernel->Find(handle) != nullptr; }
        // Each list walked both ways within its count, every sound naming the list that holds it: empty when whole.
        std::string BrokenLists() const
        {
            std::string broken;
            const std::pair<SndList*, std::uint8_t> lists[] = {{&kernel->Playing(), SndKernel::kPlaying},
                                                              {&kernel->Channelless(), SndKernel::kChannelless},
                                                              {&kernel->Pending(), SndKernel::kPending}};
            for (const auto& [list, id] : lists)
            {
                int forward = 0, backward = 0;
                // The bound lets the walk go one step past the count, so a ring cannot hang it and
                // an overlong list still shows. With a count of 2 and a ring, forward stops at 3
                // and the mismatch is reported.
                for (SndBase* s = list->First(); s && forward <= list->Count(); s = list->Next(s), ++forward)
                    if (s->listId != id)
                        broken += " sound " + std::to_string(s->handle) + " in list " + std::to_string(id) +
                                  " names list " + std::to_string(s->listId) + ";";
                for (SndBase* s = list->Last(); s && backward <= list->Count(); s = list->Previous(s))
                    ++backward;
                // Catches lists that are too short as well, and a link broken in one direction
                // only.
                if (forward != list->Count() || backward != list->Count())
                    broken += " list " + std::to_string(id) + " counts " + std::to_string(list->Count()) +
                              ", walks " + std::to_string(forward) + " and " + std::to_string(backward) + ";";
            }
            return broken;
        }
        // The cast holds because the fake driver creates only FakeChannel objects. Null when the
        // sound has no channel.
        FakeChannel* ChannelOf(SndBase* s) const { return static_cast<FakeChannel*>(s->channel); }
        // One pass of the given length.
        void Pass(float seconds = 0.05f) { kernel->Update(seconds); }

        // Makes the unique_ptr call Release instead of deleting the microphone directly.
        struct MicRelease
        {
            void operator()(Microphone* m) const { m->Release(); }
        };

        AppCore* core = nullptr;
        SndKernel* kernel = nullptr;
        // Borrowed: TearDown does not delete it.
        FakeDriver* driver = nullptr;
        Sound* front = nullptr;
        Recorder recorder;
        // Destroyed with the fixture, after TearDown has deleted the kernel that plays from these
        // files.
        QovTest::SoundFolder files;
        std::unique_ptr<Microphone, MicRelease> listener;
    };
}
