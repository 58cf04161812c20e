/*
 * Plays the game's world sound into memory instead of a speaker and saves the result as a WAV
 * file. Start sets up a loopback audio device whose driver passes are run by hand, then builds the
 * resources and the world sound on top. Each Step moves a simulated clock on by 20 ms and appends
 * whatever audio falls due to one growing sample buffer, which Finish writes out. Start has to
 * come first, because the methods that place, step and finish use the state it creates.
 */
#include "LoadtestSound.h"

#include "Commands.h"
#include "ToolFiles.h"

#include "Game/Sound/AmbientSound.h"
#include "Game/Sound/TrxSound.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundCore/Microphone.h"
#include "Qov/SoundCore/SndKernel.h"
#include "Qov/SoundDriver/DS3DDriver.h"

#include <cmath>
#include <cstdio>

namespace QovTool
{
    namespace
    {
        constexpr int kLoadtestSoundRate = 22050;
        // The clock is a namespace variable because the driver is handed a plain function, which
        // has no object to read the time from. Step moves it on and Start sets it back to zero.
        std::uint32_t g_loadtestSoundMs = 0;
        std::uint32_t LoadtestSoundClock() { return g_loadtestSoundMs; }
    }

    // Members are destroyed in reverse order, so the world sound goes before the database, the
    // resource system and the core it was started with. Keep that order when adding members.
    struct LoadtestSound::State
    {
        Qov::AppCore core{nullptr, "", nullptr, "qovtool"};
        Qov::Options resourceOptions;
        std::unique_ptr<Qov::ResourceSystem> resources;
        std::unique_ptr<Qov::ResourceDatabase> database;
        std::unique_ptr<Trellan::TrxSound> world;
        std::vector<float> samples;
        std::uint32_t ticks = 0; // of 10 ms
    };

    // Both are defined here rather than in the header because the unique_ptr can only delete State
    // where its full definition is known.
    LoadtestSound::LoadtestSound() = default;
    LoadtestSound::~LoadtestSound() = default;

    bool LoadtestSound::Start(const char* dataFolder, std::string& error)
    {
        // These are process-wide settings, made before the world sound's Init so that the driver
        // it brings up already uses the loopback device, manual passes and the simulated clock.
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        Qov::Platform::UseLoopbackAudio(true);
        Qov::DS3DDriver::SetManualPasses(true);
        Qov::DS3DDriver::SetPassClock(&LoadtestSoundClock);
        g_loadtestSoundMs = 0;
        m_state = std::make_unique<State>();
        State& s = *m_state;
        s.core.options->Parse(Qov::Options::kDefaultOptions);
        // Parsed after the defaults so that it overrides them. The rate must equal
        // kLoadtestSoundRate, which sets the frame counts in Step and the rate given to the WAV
        // writer.
        s.core.options->Parse("-SoundFrequency=22050");
        s.resourceOptions.Parse("-ResourceCaching=off");
        s.resources = std::make_unique<Qov::ResourceSystem>();
        s.resources->Init(&s.resourceOptions);
        s.resources->SetYieldToLoader(false);
        s.database = std::make_unique<Qov::ResourceNamelessDatabase>(dataFolder, "Data");
        s.world = std::make_unique<Trellan::TrxSound>();
        s.world->Init(&s.core, nullptr, "Data");
        std::fprintf(stderr, "%s\n", s.world->GetStartLine().c_str());
        // Init's outcome is judged by what exists afterwards: both a sound kernel and a current
        // driver are needed.
        if (!s.world->GetSound() || !Qov::DS3DDriver::Current())
        {
            error = "the sound kernel did not start the loopback driver";
            return false;
        }
        return true;
    }

    // Builds the rotation from three perpendicular unit axes and hands it back even when there is
    // no listener. From (0, -10, 0) looking at the origin, back is (0, -1, 0), side is (1, 0, 0)
    // and up, their cross product, is (0, 0, 1).
    void LoadtestSound::Place(const Qov::Vector3& position, const Qov::Vector3& focus, Qov::Matrix3& orientation)
    {
        // The node's negative z axis looks at the focus; scene z is up, so the side axis stays level.
        Qov::Vector3 back(position.x - focus.x, position.y - focus.y, position.z - focus.z);
        float length = std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z);
        // A position equal to the focus gives no direction, so a fixed one along y avoids dividing
        // by zero.
        back = length > 0 ? Qov::Vector3(back.x / length, back.y / length, back.z / length) : Qov::Vector3(0, -1, 0);
        Qov::Vector3 side(-back.y, back.x, 0.0f);
        length = std::sqrt(side.x * side.x + side.y * side.y);
        // Looking straight up or down leaves no horizontal part to take the side axis from, so the
        // x axis stands in.
        side = length > 1e-6f ? Qov::Vector3(side.x / length, side.y / length, 0.0f) : Qov::Vector3(1, 0, 0);
        const Qov::Vector3 up(back.y * side.z - back.z * side.y, back.z * side.x - back.x * side.z,
                              back.x * side.y - back.y * side.x);
        // The axes become the columns of the matrix, which is why each row takes one component of
        // side, up and back.
        orientation.SetRows(side.x, up.x, back.x, side.y, up.y, back.y, side.z, up.z, back.z);
        if (Qov::Microphone* listener = m_state->world->GetListener())
        {
            listener->SetPosition(position);
            listener->SetOrientation(orientation);
        }
    }

    // Splits the 20 ms into two ticks of 10 ms and renders only on ticks at a multiple of 50 ms.
    // The first call renders at 0, the second (20 and 30) renders nothing, and the third (40 and
    // 50) renders at 50. Without a kernel or driver it succeeds without moving the clock.
    bool LoadtestSound::Step(std::string& error)
    {
        State& s = *m_state;
        Qov::SndKernel* kernel = Qov::SndKernel::Get();
        Qov::DS3DDriver* driver = Qov::DS3DDriver::Current();
        if (!kernel || !driver)
            return true;
        kernel->Update(0.02f);
        for (int tick = 0; tick < 2; ++tick)
        {
            const std::uint32_t now = s.ticks * 10;
            ++s.ticks;
            g_loadtestSoundMs = now;
            if (now % 50 != 0)
                continue;
            // The clock already shows this tick's time when the passes run, and the settings are
            // committed before the device renders with them.
            driver->RunWorkerPass();
            driver->Update(50);
            driver->CommitSettings();
            const std::int64_t n = now / 50;
            // 50 ms at 22050 Hz is 1102.5 frames, so the count is the difference of two
            // rounded-down totals. It alternates between 1102 and 1103, which keeps every 100 ms
            // at exactly 2205 frames and stops the sound drifting from the clock.
            const int frames = int(std::int64_t(kLoadtestSoundRate) * 50 * (n + 1) / 1000 -
                                   std::int64_t(kLoadtestSoundRate) * 50 * n / 1000);
            const std::size_t at = s.samples.size();
            // Two floats a frame, left and right. The write pointer is taken after the resize,
            // since growing may move the buffer.
            s.samples.resize(at + std::size_t(frames) * 2, 0.0f);
            if (!driver->Device()->Render(s.samples.data() + at, frames))
            {
                error = "the loopback device does not render";
                return false;
            }
        }
        return true;
    }

    void LoadtestSound::ReportAmbient(const Trellan::AmbientSound& ambient)
    {
        Qov::SndKernel* kernel = Qov::SndKernel::Get();
        std::int32_t handle = ambient.GetHandle();
        // An ambient sound without a handle of its own may play through its polylines, so the
        // first polyline with a nonzero handle speaks for it.
        if (handle == -1)
            for (const auto& line : ambient.GetPolylines())
                if (line.handle)
                {
                    handle = std::int32_t(line.handle);
                    break;
                }
        const Qov::SndBase* s = kernel && handle > 0 ? kernel->Find(std::uint32_t(handle)) : nullptr;
        const char* name = ambient.GetName().IsNull() ? "" : ambient.GetName().Text();
        if (s)
            std::fprintf(stderr, "qovtool: ambient %s: plays at gain %.3f\n", name, double(s->gain));
        else
            std::fprintf(stderr, "qovtool: ambient %s: silent\n", name);
    }

    bool LoadtestSound::Finish(const char* path, std::string& error)
    {
        // The world sound ends before the file is written, while the samples live on in the state.
        // Place uses the world, so it must not be called after this.
        m_state->world.reset();
        return SaveWhole(path, Qov::kFileWrite, SoundStereoWave(m_state->samples, kLoadtestSoundRate), error);
    }
}
