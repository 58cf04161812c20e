// Reverberation and effects heard on OpenAL Soft's loopback device: the listener environment's tail on both roads
// (its decay time measured by backward integration), a sound kept out of it, the environment switched off, an echo.
#include "FakeAudio.h"

#include "Qov/SoundDriver/SndEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Qov;
using namespace QovTest;

namespace
{
    // The driver takes its clock as a plain function, so the time it reads is kept in a global:
    // Step sets it and SetUp puts it back to 0.
    std::uint32_t g_fxLoopClock = 0;
    std::uint32_t FxLoopClock() { return g_fxLoopClock; }

    constexpr int kFxRate = 22050;

    // White noise (mono, 16 bits) for `frames` frames, then nothing; a click when `clickFrames` is small.
    class FxNoiseFile final : public SndFile
    {
    public:
        explicit FxNoiseFile(int frames)
        {
            bytesPerSample = 2;
            rate = kFxRate;
            channels = 1;
            length = frames;
            kind = kSoundKindPcm;
            ComputeLengthMs();
        }
        bool OpenStream(SoundSource*) override { return false; }
        int Read(void* destination, int frames) override
        {
            // Clamped at both ends: a negative request or one made at the end gives 0 frames, and
            // the last read may come up short.
            const int n = std::max(0, std::min(frames, length - m_position));
            auto* out = static_cast<std::int16_t*>(destination);
            for (int i = 0; i < n; ++i)
            {
                // Unsigned arithmetic wraps, so the noise is the same on every run. The upper 16
                // bits, less 32768 and then halved, give samples from -16384 to 16383.
                m_seed = m_seed * 1664525u + 1013904223u;
                out[i] = std::int16_t(std::int32_t(m_seed >> 16) - 32768) / 2;
            }
            m_position += n;
            return n;
        }
        int Skip(int frames) override
        {
            const int n = std::max(0, std::min(frames, length - m_position));
            m_position += n;
            return n;
        }
        // Only the position goes back, not the generator: a second reading gives different noise,
        // which does not matter to tests that measure energy.
        void Rewind() override { m_position = 0; }

    private:
        std::uint32_t m_seed = 12345;
    };

    // The decay time of 1.49 s is the number the first test measures again from the rendered
    // sound, so the two must change together.
    EnvReverbParams FxLoopHall()
    {
        EnvReverbParams p;
        p.room = -1000;
        p.roomHF = -100;
        p.decayTime = 1.49f;
        p.decayHFRatio = 0.83f;
        p.reflections = -2602;
        p.reflectionsDelay = 0.007f;
        p.reverb = 200;
        p.reverbDelay = 0.011f;
        return p;
    }

    // The parameter goes to the driver's Init as its last argument, so each test runs once with 1
    // and once with 0.
    class LoopbackEffects : public ::testing::TestWithParam<std::uint32_t>
    {
    protected:
        void SetUp() override
        {
            // The loopback choice, the manual passes and the clock are in place before the driver
            // is created, and TearDown releases the driver before it undoes them.
            Platform::SetAudioDeviceFactory(nullptr);
            Platform::UseLoopbackAudio(true);
            DS3DDriver::SetManualPasses(true);
            DS3DDriver::SetPassClock(&FxLoopClock);
            DS3DDriver::ResetCaps();
            g_fxLoopClock = 0;
            driver.reset(new DS3DDriver());
            SoundOutputFormat format;
            format.rate = kFxRate;
            ASSERT_TRUE(driver->Init(nullptr, &format, 500, GetParam()));
            driver->SetChannelLimit(8);
            // A skip in SetUp keeps the test body from running, but TearDown still runs and
            // restores the global settings.
            if (driver->Device()->MaxSends() < 2)
                GTEST_SKIP() << "the device has no effects";
        }
        void TearDown() override
        {
            driver.reset();
            DS3DDriver::SetManualPasses(false);
            DS3DDriver::SetPassClock(nullptr);
            Platform::UseLoopbackAudio(false);
            DS3DDriver::ResetCaps();
        }

        SndChannel* Start3D(SndFile* file, std::uint32_t flags, const void* effects = nullptr)
        {
            SndChannel* channel = driver->CreateChannel(kSndChannel3D | flags, file, effects);
            if (!channel)
                return nullptr;
            // Position and distances are set before Play, so the first rendered frame already has
            // them. At 10 units, with a minimum distance of 1, the sound is well below full level,
            // which is why the tests compare energies with each other.
            const Vector3 at(10, 0, 0);
            channel->SetPosition(&at);
            channel->SetDistances(1.0f, 1000.0f, false);
            channel->Play();
            return channel;
        }

        // One pass, Update, commit, then 50 ms rendered; the energy of each frame (both outputs) is kept.
        void Step()
        {
            g_fxLoopClock = std::uint32_t(m_piece * 50);
            driver->RunWorkerPass();
            driver->Update(50);
            driver->CommitSettings();
            // The difference of two running totals keeps the rounding from adding up: 50 ms are
            // 1102.5 frames, so the pieces alternate between 1102 and 1103 and two of them make
            // exactly 2205.
            const int frames = int(std::int64_t(kFxRate) * 50 * (m_piece + 1) / 1000 -
                                   std::int64_t(kFxRate) * 50 * m_piece / 1000);
            std::vector<float> out(std::size_t(frames) * 2);
            ASSERT_TRUE(driver->Device()->Render(out.data(), frames));
            for (int f = 0; f < frames; ++f)
                energy.push_back(double(out[std::size_t(f) * 2]) * out[std::size_t(f) * 2] +
                                 double(out[std::size_t(f) * 2 + 1]) * out[std::size_t(f) * 2 + 1]);
            ++m_piece;
        }
        void RunMs(int ms)
        {
            for (int i = 0; i < ms / 50; ++i)
                Step();
        }
        // The range is half open and counted from the first rendered frame; a part beyond what has
        // been rendered adds nothing.
        double EnergyBetween(int fromMs, int toMs) const
        {
            double sum = 0;
            for (std::size_t f = std::size_t(kFxRate) * std::size_t(fromMs) / 1000;
                 f < std::min(energy.size(), std::size_t(kFxRate) * std::size_t(toMs) / 1000); ++f)
                sum += energy[f];
            return sum;
        }
        // The decay time from `fromMs` on: the backward integral of the energy in dB, its slope between -5 and
        // -25 dB extrapolated to -60 dB.
        double DecaySeconds(int fromMs) const
        {
            const std::size_t first = std::size_t(kFxRate) * std::size_t(fromMs) / 1000;
            std::vector<double> integral(energy.size() - first);
            double sum = 0;
            for (std::size_t i = energy.size(); i-- > first;)
                integral[i - first] = (sum += energy[i]);
            const double total = integral[0];
            double t5 = -1, t25 = -1;
            for (std::size_t i = 0; i < integral.size(); ++i)
            {
                // The integral never rises, so the level starts at 0 dB and each threshold is
                // crossed once. Complete silence makes this 0 / 0, a NaN that passes neither
                // comparison, and the result is then 0.
                const double db = 10.0 * std::log10(integral[i] / total);
                if (t5 < 0 && db <= -5.0)
                    t5 = double(i) / kFxRate;
                if (t25 < 0 && db <= -25.0)
                {
                    t25 = double(i) / kFxRate;
                    break;
                }
            }
            if (t5 < 0 || t25 < 0)
                return 0.0;
            // The 20 dB between the two marks are a third of 60: marks at 0.1 s and 0.6 s give 1.5
            // s.
            return (t25 - t5) * 60.0 / 20.0;
        }

        std::unique_ptr<DS3DDriver, DriverReleaser> driver;
        std::vector<double> energy;
        std::int64_t m_piece = 0;
    };

    TEST_P(LoopbackEffects, EnvironmentLeavesATailOfItsDecayTime)
    {
        const EnvReverbParams hall = FxLoopHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        FxNoiseFile burst(kFxRate);
        ASSERT_NE(Start3D(&burst, 0), nullptr);
        RunMs(4000);
        // The noise lasts 1 s, so measuring from 1100 ms leaves the direct sound out. The 2.9 s
        // that remain are nearly two decay times, enough to pass -25 dB. The tolerance accepts
        // about 1.04 to 1.94 s.
        const double decay = DecaySeconds(1100);
        EXPECT_NEAR(decay, 1.49, 1.49 * 0.3);
        EXPECT_GT(EnergyBetween(1200, 1500), EnergyBetween(300, 900) * 1e-5) << "a tail, not rounding noise";
    }

    TEST_P(LoopbackEffects, ExcludedSoundLeavesNoTail)
    {
        const EnvReverbParams hall = FxLoopHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        FxNoiseFile burst(kFxRate);
        ASSERT_NE(Start3D(&burst, kSndChannelNoEnvironment), nullptr);
        RunMs(2500);
        // Shows that the sound was heard at all; without it, a silent driver would pass the next
        // check.
        EXPECT_GT(EnergyBetween(300, 900), 1.0);
        EXPECT_LT(EnergyBetween(1100, 2500), EnergyBetween(300, 900) * 1e-6);
    }

    TEST_P(LoopbackEffects, SwitchingTheEnvironmentOffLetsTheTailDie)
    {
        const EnvReverbParams hall = FxLoopHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        FxNoiseFile burst(kFxRate * 3);
        ASSERT_NE(Start3D(&burst, 0), nullptr);
        RunMs(1500);
        const double during = EnergyBetween(1000, 1500);
        driver->ResetEnvironment(0);
        RunMs(3500);
        // The sound plays on dry until 3 s; the reverberation is gone well before it ends.
        const double dry = EnergyBetween(2800, 3000);
        // This window opens 300 ms after the sound has ended. A reverberation of 1.49 s would have
        // lost only about 12 dB by then, so a fall of 40 dB needs the environment to be off.
        const double after = EnergyBetween(3300, 3500);
        EXPECT_GT(during, dry * 0.2);
        EXPECT_LT(after, dry * 1e-4);
    }

    TEST_P(LoopbackEffects, EchoRepeatsAClickHalfASecondLater)
    {
        // An echo of 500 ms delays, feedback 50, half wet.
        const SndEchoParams echo{50, 50, 500, 500, 0};
        // The block is a header of four 32-bit numbers (total size, number of effects, then the
        // kind and size of the one effect) followed by its parameters at byte 16.
        std::vector<std::uint8_t> block(8 + 8 + sizeof echo);
        const std::int32_t head[4] = {std::int32_t(block.size()), 1, kSndEffectEcho, std::int32_t(sizeof echo)};
        std::memcpy(block.data(), head, sizeof head);
        std::memcpy(block.data() + 16, &echo, sizeof echo);
        FxNoiseFile click(kFxRate / 100);
        ASSERT_NE(Start3D(&click, kSndChannelNoEnvironment, block.data()), nullptr);
        RunMs(1500);
        const double direct = EnergyBetween(0, 20);
        // The click lasts about 10 ms and its repeat is due at 500 ms, so the time between must be
        // nearly silent. Comparing with it tells a separate repeat from a sound that merely
        // lingers.
        const double quiet = EnergyBetween(300, 480);
        const double repeat = EnergyBetween(490, 530);
        EXPECT_GT(direct, 0.0);
        EXPECT_GT(repeat, quiet * 100 + direct * 0.01);
    }

    // The generator names the two runs by their road, so a failure shows Extension (1) or WetSends
    // (0) rather than an index.
    INSTANTIATE_TEST_SUITE_P(BothRoads, LoopbackEffects, ::testing::Values(1u, 0u),
                             [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                                 return info.param ? std::string("Extension") : std::string("WetSends");
                             });
}
