// qovtool sound render: plays sound files through the engine's sound driver on the loopback device and writes what
// is heard. The clock is simulated, so every run renders the same samples.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundFileOpen.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundSource.h"
#include "Qov/SoundDriver/DS3DDriver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        const char kRenderUsage[] = "usage: qovtool sound render FILE... --out OUT.wav [--seconds S] [--rate HZ] "
                                    "[--stream-ms N] [--loop] [--gain G] [--fade-in MS] [--stop-at MS] "
                                    "[--fade-out MS]";

        // The simulated clock the driver's passes read.
        std::uint32_t g_renderClockMs = 0;
        std::uint32_t RenderClock() { return g_renderClockMs; }

        // Without --seconds, a looping sound would render for ever.
        constexpr double kRenderMostSeconds = 3600.0;

        // Shared by the render loop and the finish callback. Entry i of both vectors belongs to
        // file i of the command line, so the two must grow together.
        struct RenderState
        {
            std::vector<Qov::SndChannel*> channels;
            std::vector<bool> finished;
            std::uint32_t now = 0;
        };

        // The item is only compared as an address and not used, so it does not matter here what
        // state the channel is in. Setting the entry to null keeps the --stop-at loop from calling
        // FadeOut on a channel that has ended.
        void RenderFinished(int kind, void* item, void* userData)
        {
            auto* state = static_cast<RenderState*>(userData);
            if (kind != Qov::kSndFinishedChannel)
                return;
            for (std::size_t i = 0; i < state->channels.size(); ++i)
                if (state->channels[i] == item)
                {
                    state->channels[i] = nullptr;
                    state->finished[i] = true;
                    std::printf("finished %zu %u\n", i, state->now);
                }
        }

        // The whole text must be a number within the bounds. On failure the value is left alone,
        // and the option chain in SoundRender falls through to the usage text.
        bool ParseRenderInt(const char* text, int low, int high, int& value)
        {
            char* end = nullptr;
            const long v = std::strtol(text, &end, 10);
            if (!*text || *end || v < low || v > high)
                return false;
            value = int(v);
            return true;
        }

        // The negated comparisons refuse NaN, which strtod reads from "nan" and which would
        // otherwise pass as a length or a gain.
        bool ParseRenderFloat(const char* text, double low, double high, double& value)
        {
            char* end = nullptr;
            const double v = std::strtod(text, &end);
            if (!*text || *end || !(v >= low) || !(v <= high))
                return false;
            value = v;
            return true;
        }

        // Low byte first whatever the machine's own order, as WAV needs: 44100, which is 0xAC44,
        // goes out as 44 AC.
        void PutLe16(std::string& out, std::uint16_t v)
        {
            out.push_back(char(v & 0xFF));
            out.push_back(char(v >> 8));
        }
        void PutLe32(std::string& out, std::uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                out.push_back(char((v >> (8 * i)) & 0xFF));
        }

        // The samples hold left and right in turn, and each becomes two bytes. One second at 22050
        // Hz is 44100 samples and 88200 data bytes. The RIFF size counts what follows its own
        // field: the remaining 36 header bytes and the data.
        std::string StereoWave(const std::vector<float>& samples, int rate)
        {
            const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
            std::string out;
            out.reserve(44 + dataBytes);
            out += "RIFF";
            PutLe32(out, 36 + dataBytes);
            out += "WAVEfmt ";
            PutLe32(out, 16);
            PutLe16(out, 1);
            PutLe16(out, 2);
            PutLe32(out, std::uint32_t(rate));
            PutLe32(out, std::uint32_t(rate) * 4);
            PutLe16(out, 4);
            PutLe16(out, 16);
            out += "data";
            PutLe32(out, dataBytes);
            for (float f : samples)
            {
                // 0.5 becomes 16384 and -1.0 becomes -32768, but 1.0 gives 32768, one more than 16
                // bits hold, and is clamped to 32767. The clamp has to come before the cast, since
                // a mix can pass 1.0 and converting a double that does not fit is undefined.
                const double v = std::nearbyint(double(f) * 32768.0);
                PutLe16(out, std::uint16_t(std::int16_t(std::clamp(v, -32768.0, 32767.0))));
            }
            return out;
        }
    }

    // StereoWave is local to this file; this gives SoundPlay the same writer, so both commands
    // save alike.
    std::string SoundStereoWave(const std::vector<float>& samples, int rate) { return StereoWave(samples, rate); }

    int SoundRender(int argc, char** argv)
    {
        using namespace Qov;
        std::vector<const char*> paths;
        const char* out = nullptr;
        // -1 stands for not given, here and for the fade-in and stop times below. Without seconds
        // the loop runs until every channel has finished; without a gain the channel keeps its
        // own.
        double seconds = -1.0, gain = -1.0;
        int rate = 22050, streamMs = 500, fadeInMs = -1, stopAtMs = -1, fadeOutMs = 0;
        bool loop = false;
        for (int i = 2; i < argc; ++i)
        {
            const char* a = argv[i];
            const bool hasValue = i + 1 < argc;
            if (!std::strcmp(a, "--loop"))
                loop = true;
            else if (!std::strcmp(a, "--out") && hasValue)
                out = argv[++i];
            else if (!std::strcmp(a, "--seconds") && hasValue && ParseRenderFloat(argv[i + 1], 0.0, 86400.0, seconds))
                ++i;
            else if (!std::strcmp(a, "--gain") && hasValue && ParseRenderFloat(argv[i + 1], 0.0, 1.0e6, gain))
                ++i;
            else if (!std::strcmp(a, "--rate") && hasValue && ParseRenderInt(argv[i + 1], 8000, 192000, rate))
                ++i;
            else if (!std::strcmp(a, "--stream-ms") && hasValue && ParseRenderInt(argv[i + 1], 0, 60000, streamMs))
                ++i;
            else if (!std::strcmp(a, "--fade-in") && hasValue && ParseRenderInt(argv[i + 1], 0, INT_MAX / 2, fadeInMs))
                ++i;
            else if (!std::strcmp(a, "--stop-at") && hasValue && ParseRenderInt(argv[i + 1], 0, INT_MAX / 2, stopAtMs))
                ++i;
            else if (!std::strcmp(a, "--fade-out") && hasValue &&
                     ParseRenderInt(argv[i + 1], 0, INT_MAX / 2, fadeOutMs))
                ++i;
            else if (a[0] == '-' && a[1] == '-')
                return Fail("sound", kRenderUsage);
            else
                paths.push_back(a);
        }
        if (paths.empty() || !out)
            return Fail("sound", kRenderUsage);

        // The last sound error line without the file name it starts with (Fail names the file).
        const auto reason = [](const char* path, const char* otherwise) {
            const char* why = SoundLastError();
            const std::size_t n = std::strlen(path);
            if (!std::strncmp(why, path, n) && !std::strncmp(why + n, ": ", 2))
                why += n + 2;
            return *why ? why : otherwise;
        };
        // Every file opens before anything plays.
        SoundSourceList sources;
        // Kept in the order of paths, so one index finds the name, the file and the channel. The
        // channels are made on bare pointers to these files, so the files must stay open as long
        // as the driver lives.
        std::vector<std::unique_ptr<SndFile>> files;
        for (const char* path : paths)
        {
            // Cleared for each file, so the reason reported cannot be one left behind by an
            // earlier file.
            ClearSoundError();
            files.emplace_back(OpenSoundFile(sources, PooledString(), PooledString(path)));
            if (!files.back())
                return Fail(path, reason(path, "the sound file does not open"));
        }

        Platform::UseLoopbackAudio(true);
        DS3DDriver::SetManualPasses(true);
        DS3DDriver::SetPassClock(&RenderClock);
        g_renderClockMs = 0;
        std::vector<float> samples;
        {
            // The driver is given back with Release and not with delete. The holder does this on
            // every way out of the block, the early returns included.
            auto* driver = new DS3DDriver();
            const auto releaseDriver = [](DS3DDriver* d) { d->Release(); };
            std::unique_ptr<DS3DDriver, decltype(releaseDriver)> hold(driver, releaseDriver);
            SoundOutputFormat format;
            format.rate = rate;
            if (!driver->Init(nullptr, &format, streamMs, 0))
            {
                const char* why = SoundLastError();
                return Fail("sound", *why ? why : "the sound driver does not start");
            }
            RenderState state;
            driver->SetFinishCallback(&RenderFinished, &state);
            // Four channels more than there are files: three files give a limit of 7.
            driver->SetChannelLimit(int(files.size()) + 4);
            for (std::size_t i = 0; i < files.size(); ++i)
            {
                ClearSoundError();
                SndChannel* channel = driver->CreateChannel(loop ? std::uint32_t(kSndChannelLooping) : 0u, files[i].get(), nullptr);
                if (!channel)
                    return Fail(paths[i], reason(paths[i], "the sound driver cannot play this file"));
                state.channels.push_back(channel);
                state.finished.push_back(false);
                // Gain and fade are set before Play so that they hold from the first block. A
                // fade-in of 0 is still passed on, as only a negative one means not given.
                if (gain >= 0.0)
                    channel->SetGain(float(gain));
                if (fadeInMs >= 0)
                    channel->FadeIn(fadeInMs);
                channel->Play();
            }

            const double limit = seconds >= 0.0 ? seconds : kRenderMostSeconds;
            const std::int64_t totalFrames = std::int64_t(std::floor(double(rate) * limit));
            std::int64_t rendered = 0;
            std::vector<float> piece;
            // The loop has no condition of its own: it ends at one of the breaks below or with an
            // error.
            for (std::int64_t tick = 0;; ++tick)
            {
                const std::uint32_t now = std::uint32_t(tick * 10);
                g_renderClockMs = now;
                state.now = now;
                if (stopAtMs >= 0 && std::int64_t(now) == stopAtMs)
                    for (SndChannel* channel : state.channels)
                        if (channel)
                            channel->FadeOut(fadeOutMs);
                // Only the ticks at 0, 50, 100 and so on mix. The 10 ms steps between them let
                // --stop-at fall inside a block: at 120 the fade is ordered at once, and the
                // driver's next pass comes at 150.
                if (now % 50 != 0)
                    continue;
                driver->RunWorkerPass();
                driver->Update(50);
                driver->CommitSettings();
                // Tested after the passes and before the mixing, so sounds reported finished by
                // then end the file without one more block. With --seconds the loop goes on to the
                // full length even when all have finished.
                if (seconds < 0.0 && std::all_of(state.finished.begin(), state.finished.end(), [](bool f) { return f; }))
                    break;
                // With --seconds this is the normal end. Without it, reaching the limit means an
                // hour has been rendered and something is still playing.
                if (rendered >= totalFrames)
                {
                    if (seconds < 0.0)
                        return Fail("sound", "a sound still plays after an hour: give --seconds");
                    break;
                }
                const std::int64_t n = now / 50;
                // Block sizes come from running totals, so fractions are not lost. At 11025 Hz 50
                // ms are 551.25 frames, and the blocks have 551, 551, 551 and 552, together the
                // exact 2205 of 200 ms.
                const std::int64_t frames =
                    std::min<std::int64_t>(std::int64_t(rate) * 50 * (n + 1) / 1000 - std::int64_t(rate) * 50 * n / 1000,
                                           totalFrames - rendered);
                piece.assign(std::size_t(frames) * 2, 0.0f);
                if (!driver->Device()->Render(piece.data(), int(frames)))
                    return Fail("sound", "the loopback device does not render");
                samples.insert(samples.end(), piece.begin(), piece.end());
                rendered += frames;
            }
        }
        // Closed only here, once the block above has released the driver whose channels were made
        // on these files.
        files.clear();
        std::string error;
        if (!SaveWhole(out, kFileWrite, StereoWave(samples, rate), error))
            return Fail(out, error.c_str());
        return 0;
    }
}
