// The cost of the sound kernel's pass: 200 looping positional sounds of four files, scattered around a listener
// that circles among them, on a driver that only keeps the channels' books. With 20 channels each pass ranks the
// sounds older than 200 ms and moves them between the playing and channel-less lists, advancing the silent ones;
// with channels to spare nothing is ranked.
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/SoundCore/Microphone.h"
#include "Qov/SoundCore/Snd3D.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SndKernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    using namespace Qov;

    // A channel without sound. Free only marks it, and BookDriver::Update deletes it later, so a
    // pointer to it stays valid until the finish callback has been told.
    class BookChannel : public SndChannel
    {
    public:
        explicit BookChannel(SndFile* file) : m_file(file) {}
        bool Play() override { return true; }
        bool IsPlaying() override { return !freed; }
        void Free() override { freed = true; }
        int GetRemainingTime() override { return 100000; }
        // Gives the file up once; a second call returns null.
        SndFile* TakeFile() override
        {
            SndFile* f = m_file;
            m_file = nullptr;
            return f;
        }
        bool freed = false;

    private:
        SndFile* m_file;
    };

    // Owns its channels from CreateChannel until Update finds them freed, or until its own
    // destruction, which deletes the rest without a callback.
    class BookDriver : public SndDriver
    {
    public:
        ~BookDriver() override
        {
            for (BookChannel* c : m_channels)
                delete c;
        }
        bool Init(AppCore*, const SoundOutputFormat*, int, std::uint32_t) override { return true; }
        void SetFinishCallback(SndFinishCallback c, void* u) override
        {
            m_callback = c;
            m_user = u;
        }
        void Update(int) override
        {
            for (std::size_t i = 0; i < m_channels.size();)
                if (m_channels[i]->freed)
                {
                    // Must come before the delete, as the receiver is handed the channel's
                    // pointer. The cast makes that the address of the SndChannel base.
                    if (m_callback)
                        m_callback(kSndFinishedChannel, static_cast<SndChannel*>(m_channels[i]), m_user);
                    delete m_channels[i];
                    // Fills the gap with the last channel and leaves i alone, so the moved one is
                    // checked next. With A, B, C and A freed, the list becomes C, B and C is
                    // looked at again in slot 0.
                    m_channels[i] = m_channels.back();
                    m_channels.pop_back();
                }
                else
                    ++i;
        }
        // Does not refuse a channel, so the driver adds no limit to the one given by -MaxSounds.
        SndChannel* CreateChannel(std::uint32_t, SndFile* file, const void*) override
        {
            m_channels.push_back(new BookChannel(file));
            return m_channels.back();
        }

    private:
        std::vector<BookChannel*> m_channels;
        SndFinishCallback m_callback = nullptr;
        void* m_user = nullptr;
    };

    // The book-keeping driver stands in for "DirectX" in this program.
    void RegisterBenchSoundPlugins()
    {
        // The static makes the factory once, even if the registration function is called again.
        static auto* factory = NewPluginFactory<PluginFactoryOf<BookDriver, SndDriver>>(PluginEntries::SoundDS8_DirectX);
        (void)factory;
    }

    // Writes a mono 16-bit sine at 22050 Hz and returns the path it was given. Two bytes a frame
    // keep the data even, so no padding byte is needed.
    std::string WriteBenchWave(const std::string& path, int frames)
    {
        std::string data;
        for (int i = 0; i < frames; ++i)
        {
            const auto v = std::int16_t(std::lround(8000.0 * std::sin(i * 0.05)));
            data.push_back(char(v & 0xFF));
            data.push_back(char((v >> 8) & 0xFF));
        }
        auto le32 = [](std::uint32_t v) {
            return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
        };
        // The strings carry an explicit length of 4 because they contain zero bytes, at which a
        // plain C string would end. They hold format 1 with one channel, and 2 bytes a frame with
        // 16 bits a sample.
        std::string fmt = le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(22050) + le32(44100) +
                          std::string("\x02\x00\x10\x00", 4);
        std::string riff = "WAVEfmt " + fmt + "data" + le32(std::uint32_t(data.size())) + data;
        // The size covers all that follows it: 36 bytes of tags and headers plus the samples, so
        // 44100 frames give 88236.
        std::ofstream(path, std::ios::binary) << "RIFF" << le32(std::uint32_t(riff.size())) << riff;
        return path;
    }

    struct MicRelease
    {
        void operator()(Microphone* m) const { m->Release(); }
    };

    void KernelPass(benchmark::State& state)
    {
        // Set before the core and the sound kernel are made, so that "DirectX" in the options
        // below finds the book-keeping driver.
        PluginSystem::SetRegistrationList(&RegisterBenchSoundPlugins);
        const int channels = int(state.range(0));
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("qov-bench-kernel-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::vector<std::string> files;
        // The four files last 2, 3, 4 and 5 seconds, so silent loops of different lengths have to
        // be advanced.
        for (int i = 0; i < 4; ++i)
            files.push_back(WriteBenchWave((folder / ("f" + std::to_string(i) + ".wav")).string(), 22050 * (i + 2)));

        AppCore core(nullptr, "", nullptr, "BenchSoundKernel");
        core.options->Parse(Options::kDefaultOptions);
        const std::string options = "-Sound=DirectX -MaxSounds=" + std::to_string(channels);
        // Parsed after the defaults, to put the driver choice and the channel count on top of
        // them.
        core.options->Parse(options.c_str());
        {
            // The inner scope ends the sound kernel before the core it uses and before the wave
            // files are removed. The listener, declared later, is released earlier still.
            SoundCoreHolder holder;
            if (!StartSoundKernel(holder, &core, 1))
            {
                state.SkipWithError("the sound kernel does not start");
                return;
            }
            SndKernel* kernel = holder.task->GetKernel();
            std::unique_ptr<Microphone, MicRelease> listener(new Microphone());
            listener->MakeListener();
            for (int i = 0; i < 200; ++i)
            {
                auto* s = new Snd3D();
                // Each sound is turned about 137.5 degrees from the last, at a radius of 5 to 113,
                // which spreads them without lining them up. The listener circles at 60, so no
                // sound is farther than about 173, well within the 500 set below.
                const float angle = float(i) * 2.3999632f;
                const float radius = 5.0f + float(i % 37) * 3.0f;
                s->SetPosition(Vector3(radius * std::cos(angle), radius * std::sin(angle), float(i % 5)));
                s->SetDistances(1.0f, 500.0f, true);
                s->SetCone(360.0f, 360.0f, 1.0f);
                s->priority = i % 3;
                // Files are dealt out in turn, 50 sounds to each. Sound 40, for example, gets
                // radius 14, height 0, priority 1 and the first file.
                s->fileName = PooledString(files[std::size_t(i) % files.size()].c_str());
                s->state |= SoundStateFlags::Looping;
                // Position, distances, priority, file and looping are all set by now, so the
                // kernel meets a finished sound.
                kernel->Register(s);
                kernel->Submit(s);
            }
            // Ten untimed passes make half a second of kernel time, which takes the sounds past
            // the 200 ms age at which ranking starts.
            for (int i = 0; i < 10; ++i)
                kernel->Update(0.05f);
            int step = 0;
            for (auto _ : state)
            {
                // The listener moves, so distances and ranks change from pass to pass.
                const float t = float(step++) * 0.05f;
                // The angle grows by 0.05 radians a pass, so a full circle takes about 126 passes.
                listener->SetPosition(Vector3(60.0f * std::cos(t), 60.0f * std::sin(t), 0.0f));
                kernel->Update(0.05f);
            }
            // Both counts are a snapshot after the last pass, not an average over the run.
            state.counters["playing"] = double(kernel->Playing().Count());
            state.counters["channelless"] = double(kernel->Channelless().Count());
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

// 20 channels are far too few for the 200 sounds, while 250 leave some unused.
BENCHMARK(KernelPass)->Arg(20)->Arg(250)->ArgName("channels")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
