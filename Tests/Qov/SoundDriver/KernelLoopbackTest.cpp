// The sound kernel with the real driver on the loopback device: with two channels for three positional sounds, the
// two nearest are heard; when the nearest leaves its range, the third takes its channel and is heard from where its
// silent play had advanced to.
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundCore/Microphone.h"
#include "Qov/SoundCore/Snd3D.h"
#include "Qov/SoundCore/SndKernel.h"
#include "Qov/SoundCore/WaveData.h"
#include "Qov/SoundDriver/DS3DDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    using namespace Qov;

    // The time in milliseconds that the driver's passes see. The test sets it by hand before each
    // step, so the result does not depend on how fast the machine runs.
    std::uint32_t g_kernelLoopClock = 0;
    std::uint32_t KernelLoopClock() { return g_kernelLoopClock; }

    // The sound driver is the one plug-in registered here, and the tests cast the kernel's driver
    // to its type.
    void RegisterKernelLoopbackPlugins() { PluginRegistration::RegisterDS3DDriver(PluginEntries::SoundDS8_DirectX); }

    // Noise of a seed: files of different seeds do not correlate.
    std::vector<std::int16_t> KernelLoopNoise(int frames, std::uint32_t seed)
    {
        std::vector<std::int16_t> v(static_cast<std::size_t>(frames));
        // A linear congruential generator: the same seed gives the same samples, so the output can
        // be compared with the arrays kept by the test.
        std::uint32_t x = seed * 2654435761u + 1;
        for (std::int16_t& s : v)
        {
            x = x * 1664525u + 1013904223u;
            // Uses the upper 16 bits, as the low bits of such a generator repeat after short
            // periods. The samples run from -8000 to 7999, about a quarter of full scale, which
            // leaves headroom when several sounds are added.
            s = std::int16_t(int(x >> 16) % 16000 - 8000);
        }
        return v;
    }

    // The offset into `file` whose next `window` frames best match `heard` (normalised correlation).
    int BestOffset(const std::vector<float>& heard, const std::vector<std::int16_t>& file, int window, double& score)
    {
        // Does not depend on the offset, so it is summed once, before the search. At least
        // `window` samples must be present in `heard`.
        double heardEnergy = 0.0;
        for (int i = 0; i < window; ++i)
            heardEnergy += double(heard[std::size_t(i)]) * heard[std::size_t(i)];
        int best = -1;
        score = 0.0;
        // The last offset tried still has a whole window behind it. For a file shorter than the
        // window the loop does not run, and the result is -1 with a score of 0. The cost is
        // offsets times window: about 141 million steps for a file of 66150 frames and a window of
        // 2205.
        for (int offset = 0; offset + window <= int(file.size()); ++offset)
        {
            double dot = 0.0, energy = 0.0;
            for (int i = 0; i < window; ++i)
            {
                const double f = file[std::size_t(offset + i)];
                dot += f * heard[std::size_t(i)];
                energy += f * f;
            }
            // Dividing by both energies takes the volume out: a scaled copy scores 1 at any
            // positive gain, and unrelated noise stays near 0. The tiny addend keeps silence from
            // dividing by zero, so it scores 0.
            const double c = dot / std::sqrt(energy * heardEnergy + 1e-30);
            // Strictly greater, so silence leaves the result at -1 and the earliest of equal
            // offsets wins. An inverted match has a negative score and is not taken.
            if (c > score)
            {
                score = c;
                best = offset;
            }
        }
        return best;
    }

    TEST(KernelOnLoopback, NearestTwoHeardAndTheThirdResumesWhereItWould)
    {
        // These switches are global to the process, so they are set before the kernel starts and
        // undone near the end of the test. The null factory makes sure no fake device is in place.
        Platform::SetAudioDeviceFactory(nullptr);
        Platform::UseLoopbackAudio(true);
        DS3DDriver::SetManualPasses(true);
        DS3DDriver::SetPassClock(&KernelLoopClock);
        PluginSystem::SetRegistrationList(&RegisterKernelLoopbackPlugins);

        QovTest::TempFolder folder;
        // Three seconds, longer than the two seconds played. No looping sound gets back to its
        // beginning during the run, so an offset in the file stands for one moment of play.
        const int kFrames = 22050 * 3;
        std::vector<std::vector<std::int16_t>> signals;
        for (std::uint32_t seed = 1; seed <= 3; ++seed)
        {
            signals.push_back(KernelLoopNoise(kFrames, seed));
            folder.Write("n" + std::to_string(seed) + ".wav",
                         QovTest::Riff(QovTest::Chunk("fmt ", QovTest::FmtBody(1, 1, 22050, 16)) +
                                       QovTest::Chunk("data", QovTest::Pcm16(signals.back()))));
        }

        AppCore core(nullptr, "", nullptr, "KernelLoopback");
        core.options->Parse(Options::kDefaultOptions);
        // Two channels for three sounds. The rate asked for is that of the files, so a frame of
        // output and a frame of a file last equally long and can be compared directly.
        core.options->Parse("-MaxSounds=2 -SoundFrequency=22050 -StreamLength=500");
        std::vector<float> out;
        {
            // The inner block bounds the life of the kernel: leaving it destroys the holder before
            // the check that no kernel is left.
            SoundCoreHolder holder;
            ASSERT_TRUE(StartSoundKernel(holder, &core, 1));
            SndKernel* kernel = holder.task->GetKernel();
            // The cast confirms that the registered plug-in is the one in use, and gives access to
            // the passes and to the device, which the loop drives by hand.
            auto* driver = dynamic_cast<DS3DDriver*>(kernel->GetDriver());
            ASSERT_NE(driver, nullptr);
            Microphone* listener = new Microphone();
            listener->MakeListener();

            // Distances of 5, 10 and 20 from the origin. All three are within the outer distance
            // of 30 set below, so it is the number of channels and not the range that leaves the
            // third without one.
            const Vector3 places[3] = {Vector3(5, 0, 0), Vector3(0, 10, 0), Vector3(-20, 0, 0)};
            Snd3D* sounds[3];
            for (int i = 0; i < 3; ++i)
            {
                sounds[i] = new Snd3D();
                sounds[i]->SetPosition(places[i]);
                sounds[i]->SetDistances(10.0f, 30.0f, true);
                sounds[i]->SetCone(360.0f, 360.0f, 1.0f);
                const std::string path = folder.Path("n" + std::to_string(i + 1) + ".wav");
                sounds[i]->fileName = PooledString(path.c_str());
                sounds[i]->state |= SoundStateFlags::Looping;
                kernel->Register(sounds[i]);
                ASSERT_TRUE(kernel->Submit(sounds[i]));
            }
            std::vector<float> piece;
            // Time runs in steps of 10 ms. The kernel is updated every 20 ms and the driver every
            // 50 ms, so at 100 ms both run, the kernel first, while at 50 ms the driver runs
            // alone.
            for (std::uint32_t now = 0; now < 2000; now += 10)
            {
                g_kernelLoopClock = now;
                // A distance of 100 is far beyond the outer distance of 30. The move comes before
                // the kernel's update in the same step, so that update already sees it.
                if (now == 1000)
                    sounds[0]->SetPosition(Vector3(100, 0, 0));
                if (now % 20 == 0)
                    holder.task->Update(0.02f);
                if (now == 200)
                {
                    // The third sound has no channel and yet counts as started. This is the state
                    // in which its position goes on advancing without being heard.
                    EXPECT_NE(sounds[0]->channel, nullptr);
                    EXPECT_NE(sounds[1]->channel, nullptr);
                    EXPECT_EQ(sounds[2]->channel, nullptr);
                    EXPECT_EQ(sounds[2]->listId, SndKernel::kChannelless);
                    EXPECT_TRUE(sounds[2]->Has(SoundStateFlags::Started));
                }
                if (now % 50 != 0)
                    continue;
                // The stream is filled, the driver updated and its settings committed before
                // anything is rendered, so each slice of output is made after the work of its own
                // pass.
                driver->RunWorkerPass();
                driver->Update(50);
                driver->CommitSettings();
                // Room for 1103 stereo frames, the longest slice that the next line can give.
                piece.assign(1102 * 2 + 2, 0.0f);
                // 50 ms at 22050 Hz are 1102.5 frames. Taking the difference of two rounded totals
                // makes the slices alternate between 1102 and 1103, so the 40 slices add up to
                // exactly 44100 frames and no drift builds up.
                const int frames = int(22050 * 50 * (now / 50 + 1) / 1000 - 22050 * 50 * (now / 50) / 1000);
                ASSERT_TRUE(driver->Device()->Render(piece.data(), frames));
                out.insert(out.end(), piece.begin(), piece.begin() + frames * 2);
            }
            // The first and third sounds have changed places. The first is still in the kernel, on
            // the list of those without a channel.
            EXPECT_EQ(sounds[0]->channel, nullptr);
            EXPECT_EQ(sounds[0]->listId, SndKernel::kChannelless);
            EXPECT_NE(sounds[1]->channel, nullptr);
            EXPECT_NE(sounds[2]->channel, nullptr);
            // Released while the kernel still exists, before the holder goes at the end of the
            // block.
            listener->Release();
        }
        // The holder is gone, and the kernel must have gone with it.
        EXPECT_EQ(SndKernel::Get(), nullptr);
        DS3DDriver::SetManualPasses(false);
        DS3DDriver::SetPassClock(nullptr);
        Platform::UseLoopbackAudio(false);

        // Both outputs together, as one signal.
        std::vector<float> mono(out.size() / 2);
        for (std::size_t f = 0; f < mono.size(); ++f)
            mono[f] = out[2 * f] + out[2 * f + 1];
        // 100 ms, enough noise for a clear score.
        const int window = 2205;
        // Before the hand-over the third is not heard; the nearest is.
        double score = 0.0;
        // Taken from 500 ms on, well after the start and well before the move at 1000 ms.
        const std::vector<float> early(mono.begin() + 11025, mono.begin() + 11025 + window);
        BestOffset(early, signals[2], window, score);
        EXPECT_LT(score, 0.2);
        const int nearestAt = BestOffset(early, signals[0], window, score);
        // Two sounds overlap in the window, so neither can match it fully. The limit lies well
        // below 1 for that reason.
        EXPECT_GT(score, 0.4);
        // 441 frames are 20 ms, so the expected offset is 10584. The tolerance of 2205 frames is
        // 100 ms, two driver passes.
        EXPECT_NEAR(nearestAt, 11025 - 441, 2205);
        // After it, the third is heard where it would be had it played from its start at the first pass (20 ms),
        // not from the beginning of its file.
        const int at = 33075;
        // Taken at 1500 ms, half a second after the move. The expected offset is 32634; had the
        // file begun afresh at the hand-over it would be near 11025, far outside the tolerance.
        const std::vector<float> late(mono.begin() + at, mono.begin() + at + window);
        const int offset = BestOffset(late, signals[2], window, score);
        EXPECT_GT(score, 0.3);
        EXPECT_NEAR(offset, at - 441, 2205);
        // The sound that was moved away must no longer be in the mix.
        BestOffset(late, signals[0], window, score);
        EXPECT_LT(score, 0.2);
    }
}

#ifdef QOVTOOL_PATH
#include "Qov/KernelStandard/RunTool.h"

namespace
{
    // The same scene played through the command line tool: its report and the wave file it writes
    // are checked instead of the kernel's objects.
    TEST(QovtoolSoundPlay, TwoChannelsForThreeTonesAndBadItems)
    {
        QovTest::TempFolder folder;
        std::vector<std::vector<std::int16_t>> signals;
        std::string items;
        const char* const places[3] = {"@5,0,0", "@0,10,0", "@-20,0,0"};
        for (std::uint32_t seed = 1; seed <= 3; ++seed)
        {
            signals.push_back(KernelLoopNoise(22050, seed));
            const std::string name = "n" + std::to_string(seed) + ".wav";
            folder.Write(name, QovTest::Riff(QovTest::Chunk("fmt ", QovTest::FmtBody(1, 1, 22050, 16)) +
                                             QovTest::Chunk("data", QovTest::Pcm16(signals.back()))));
            // An item is a path, a place after @ and options after commas. The files last one
            // second here, and the items ask for looping and for the same distances as in the test
            // above.
            items += " " + folder.Path(name) + places[seed - 1] + ",loop,min=10,max=30,cutout";
        }
        std::string out;
        ASSERT_EQ(QovTest::RunTool("sound play --seconds 1 --max-sounds 2 --out " + folder.Path("out.wav") + items, out),
                  0);
        // The farthest becomes channel-less at the first pass (it starts all the same); every sound is stopped at
        // the end, when the kernel goes.
        const std::string n1 = folder.Path("n1.wav"), n2 = folder.Path("n2.wav"), n3 = folder.Path("n3.wav");
        // Compared as a whole, so an extra line or another order fails too. The starts are
        // reported from the third sound to the first, the stops from the first to the third.
        EXPECT_EQ(out, "20 started 3 " + n3 + "\n20 started 2 " + n2 + "\n20 started 1 " + n1 + "\n950 stopped 1 " +
                           n1 + " -1\n950 stopped 2 " + n2 + " -1\n950 stopped 3 " + n3 + " -1\n")
            << out;
        const std::string wave = folder.Read("out.wav");
        // A header of 44 bytes, then one second of frames of 4 bytes each, two 16-bit channels:
        // 88244 bytes.
        ASSERT_EQ(wave.size(), 44u + 22050u * 4u);
        std::vector<float> mono(22050);
        for (std::size_t f = 0; f < mono.size(); ++f)
        {
            std::int16_t l, r;
            // The left sample is at the start of a frame and the right one 2 bytes on, hence 44
            // and 46. Copying avoids reading 16-bit values through a pointer to characters.
            std::memcpy(&l, wave.data() + 44 + f * 4, 2);
            std::memcpy(&r, wave.data() + 46 + f * 4, 2);
            mono[f] = float(l) + float(r);
        }
        const std::vector<float> window(mono.begin() + 11025, mono.begin() + 11025 + 2205);
        double score = 0.0;
        BestOffset(window, signals[0], 2205, score);
        EXPECT_GT(score, 0.4);
        BestOffset(window, signals[1], 2205, score);
        EXPECT_GT(score, 0.2);
        BestOffset(window, signals[2], 2205, score);
        EXPECT_LT(score, 0.2);

        // A bad item, a missing file: one line naming it, status 1.
        const std::string bad[] = {folder.Path("n1.wav") + "@1,2", folder.Path("n1.wav") + ",gain=3",
                                   folder.Path("n1.wav") + ",echo", folder.Path("none.wav")};
        // In turn: two coordinates where three are needed, a gain of 3, an option the tool does
        // not take, and a path where no file was written.
        for (const std::string& item : bad)
        {
            ASSERT_EQ(QovTest::RunToolJoined("sound play --out " + folder.Path("x.wav") + " " + item, out), 1) << item;
            EXPECT_NE(out.find(item), std::string::npos) << out;
            // The first line break is also the last character, so the output is exactly one line.
            EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        }
    }

    // qovtool sound play with a listener environment: a tail after a 3 s burst on both roads; with --env-off early
    // in the burst, the reverberation has died away by its end. A malformed environment is refused.
    TEST(QovtoolSoundPlay, EnvironmentTailOnBothRoadsAndItsSwitchOff)
    {
        QovTest::TempFolder folder;
        folder.Write("burst.wav", QovTest::Riff(QovTest::Chunk("fmt ", QovTest::FmtBody(1, 1, 22050, 16)) +
                                                QovTest::Chunk("data", QovTest::Pcm16(KernelLoopNoise(22050 * 3, 7)))));
        const std::string env = " --env -1000,-100,0,1.49,0.83,-2602,0.007,200,0.011,100,100,5000 ";
        // The energy of both outputs between two times in ms.
        const auto energy = [&](const std::string& wave, int fromMs, int toMs) {
            // Sums the squares of both channels. The 44 skips the header, and the times must lie
            // inside the file, as nothing is checked against its size.
            double sum = 0;
            for (std::size_t f = std::size_t(fromMs) * 22050 / 1000; f < std::size_t(toMs) * 22050 / 1000; ++f)
                for (int c = 0; c < 2; ++c)
                {
                    std::int16_t v;
                    std::memcpy(&v, wave.data() + 44 + f * 4 + std::size_t(c) * 2, 2);
                    sum += double(v) * v;
                }
            return sum;
        };
        std::string out;
        // Each check runs once with the default road and once with --no-eax; the trace puts the
        // road into a failure message.
        for (const std::string road : {"", " --no-eax"})
        {
            SCOPED_TRACE(road);
            const std::string item = " " + folder.Path("burst.wav") + "@10,0,0";
            // Three runs that differ in the environment alone: none, on throughout, and switched
            // off at 1100 ms.
            ASSERT_EQ(QovTest::RunTool("sound play --seconds 4.5 --out " + folder.Path("dry.wav") + road + item, out), 0);
            ASSERT_EQ(QovTest::RunTool("sound play --seconds 4.5 --out " + folder.Path("wet.wav") + road + env + item,
                                       out),
                      0);
            ASSERT_EQ(QovTest::RunTool("sound play --seconds 4.5 --env-off 1100 --out " + folder.Path("off.wav") + road +
                                           env + item,
                                       out),
                      0);
            const std::string dry = folder.Read("dry.wav"), wet = folder.Read("wet.wav"), off = folder.Read("off.wav");
            // The reference for the limits below. They are fractions of it, so they do not depend
            // on how loud the output is.
            const double burst = energy(wet, 300, 900);
            // The burst is 3 s long and has ended by 3100 ms. Exact silence here means that
            // whatever the wet run holds after this time comes from the environment.
            EXPECT_EQ(energy(dry, 3100, 4500), 0.0);
            EXPECT_GT(energy(wet, 3200, 3500), burst * 1e-5);
            // Two neighbouring stretches of 500 ms each, so their energies compare directly.
            EXPECT_GT(energy(wet, 3200, 3700), energy(wet, 3700, 4200)) << "dying away";
            // The environment goes off nearly two seconds before the burst ends, so any
            // reverberation from before then has had time to fade. Less than a hundredth of the
            // wet tail may remain.
            EXPECT_LT(energy(off, 3100, 3600), energy(wet, 3100, 3600) * 0.01);
            // Measured after the switch-off and before the end of the burst: a sound stopped along
            // with its environment would pass the check above but not this one.
            EXPECT_GT(energy(off, 2000, 2900), burst * 0.1) << "the sound itself plays on";
        }
        // Three values, where the list accepted above has twelve.
        EXPECT_EQ(QovTest::RunToolJoined("sound play --env 1,2,3 --out " + folder.Path("x.wav") + " " +
                                             folder.Path("burst.wav"),
                                         out),
                  1);
    }

    // The same checks through sound definitions, as the game makes its sounds: a burst from a definition carrying
    // "*DISABLE_ENV_FX" leaves no tail where the plain definition's does, on both roads; a click from a definition
    // with "*FX_ECHO" (500 ms delays, feedback 50) repeats about half a second later.
    TEST(QovtoolSoundPlay, DefinitionsKeepOutOfTheEnvironmentAndEcho)
    {
        QovTest::TempFolder folder;
        const auto wav = [](const std::vector<std::int16_t>& samples) {
            return QovTest::Riff(QovTest::Chunk("fmt ", QovTest::FmtBody(1, 1, 22050, 16)) +
                                 QovTest::Chunk("data", QovTest::Pcm16(samples)));
        };
        // The burst lasts one second; the click, with 220 frames, about 10 ms, short enough for
        // its repeat to stand apart from it.
        folder.Write("Sound/Wav/burst.wav", wav(KernelLoopNoise(22050, 11)));
        folder.Write("Sound/Wav/click.wav", wav(KernelLoopNoise(220, 12)));
        // Shared by all the definitions, so that they differ in their file and effect entries
        // alone.
        const std::string placed = "*MIN_DISTANCE 1\n    *MAX_DISTANCE 1000\n    *CUTOUT 0\n";
        folder.Write("Sound/Burst.sound.txt",
                     "*SOUND_DEFINITION\n{\n    *FILE Sound/Wav/burst.wav\n    " + placed + "}\n");
        folder.Write("Sound/Dry.sound.txt", "*SOUND_DEFINITION\n{\n    *FILE Sound/Wav/burst.wav\n    " + placed +
                                                "    *DISABLE_ENV_FX 1\n}\n");
        // Kept out of the environment as well, so a repeat can only come from the echo.
        folder.Write("Sound/Click.sound.txt",
                     "*SOUND_DEFINITION\n{\n    *FILE Sound/Wav/click.wav\n    " + placed +
                         "    *DISABLE_ENV_FX 1\n    *FX_ECHO\n    {\n        *WETDRYMIX 50\n        *FEEDBACK 50\n"
                         "        *LEFTDELAY 500\n        *RIGHTDELAY 500\n    }\n}\n");
        // Stops at the end of the data, so a stretch beyond a shorter output counts as silence and
        // is not read past its end.
        const auto energy = [](const std::string& wave, int fromMs, int toMs) {
            double sum = 0;
            for (std::size_t f = std::size_t(fromMs) * 22050 / 1000;
                 f < std::size_t(toMs) * 22050 / 1000 && 44 + f * 4 + 4 <= wave.size(); ++f)
                for (int c = 0; c < 2; ++c)
                {
                    std::int16_t v;
                    std::memcpy(&v, wave.data() + 44 + f * 4 + std::size_t(c) * 2, 2);
                    sum += double(v) * v;
                }
            return sum;
        };
        const std::string env = " --env -1000,-100,0,1.49,0.83,-2602,0.007,200,0.011,100,100,5000 ";
        // The items below are names of definitions under this folder, not paths of wave files.
        const std::string data = " --data " + folder.Path("") + " --seconds 3 ";
        std::string out;
        for (const std::string road : {"", " --no-eax"})
        {
            SCOPED_TRACE(road);
            ASSERT_EQ(QovTest::RunTool("sound play" + data + "--out " + folder.Path("wet.wav") + road + env +
                                           "Burst@10,0,0",
                                       out),
                      0);
            // Same file and same environment as the run before; the definition's *DISABLE_ENV_FX
            // entry is the only difference.
            ASSERT_EQ(QovTest::RunTool("sound play" + data + "--out " + folder.Path("dry.wav") + road + env +
                                           "Dry@10,0,0",
                                       out),
                      0);
            const std::string wet = folder.Read("wet.wav"), dry = folder.Read("dry.wav");
            const double burst = energy(wet, 300, 900);
            // With a burst of 0 the limits below would shrink to 0 and the check for a missing
            // tail would pass on silence.
            ASSERT_GT(burst, 0.0);
            // Without this, a definition that failed to play at all would look like one that
            // leaves no tail.
            EXPECT_GT(energy(dry, 300, 900), burst * 0.2) << "the excluded burst itself is heard";
            EXPECT_GT(energy(wet, 1300, 1800), burst * 1e-5) << "the plain definition reverberates";
            // Looks at the whole rest of the output, and the limit is ten times stricter than the
            // level the plain definition must exceed.
            EXPECT_LE(energy(dry, 1300, 3000), burst * 1e-6) << "the excluded one leaves no tail";

            ASSERT_EQ(QovTest::RunTool("sound play" + data + "--out " + folder.Path("echo.wav") + road +
                                           " Click@10,0,0",
                                       out),
                      0);
            const std::string echo = folder.Read("echo.wav");
            // Where the click lands depends on the first pass; find it, then look half a second on.
            int clickMs = -1;
            // Goes in steps of 5 ms and takes the first that is not silent, so the click begins
            // less than 5 ms after the time found. If nothing sounds in the first 400 ms the value
            // stays -1 and the next check ends the test.
            for (int ms = 0; ms < 400 && clickMs < 0; ms += 5)
                if (energy(echo, ms, ms + 5) > 0.0)
                    clickMs = ms;
            ASSERT_GE(clickMs, 0);
            // 30 ms hold the whole click of 10 ms, wherever in its 5 ms step it began.
            const double direct = energy(echo, clickMs, clickMs + 30);
            // The device's echo puts its first tap at most 207 ms late, so the quiet stretch starts after it.
            const double quiet = energy(echo, clickMs + 300, clickMs + 470);
            // With a delay of 500 ms the repeat lies between about 500 and 515 ms after the time
            // found, inside this stretch.
            const double repeat = energy(echo, clickMs + 480, clickMs + 540);
            // Two conditions in one sum: well above what remains in the quiet stretch, and at
            // least a hundredth of the click itself. The second part still demands a real repeat
            // when the quiet stretch is exactly 0.
            EXPECT_GT(repeat, quiet * 100 + direct * 0.01);
        }
    }

    // The driver's capability word reaches the kernel: with the environment extension, positional sounds take
    // per-buffer environment records; without it they refuse them.
    TEST(KernelOnLoopback, BufferEnvironmentFollowsTheCapabilityBit)
    {
        Platform::SetAudioDeviceFactory(nullptr);
        Platform::UseLoopbackAudio(true);
        DS3DDriver::SetManualPasses(true);
        PluginSystem::SetRegistrationList(&RegisterKernelLoopbackPlugins);
        // The flag is handed to the kernel's start; 1 asks for the environment extension and 0
        // goes without.
        for (const std::uint32_t flags : {0u, 1u})
        {
            SCOPED_TRACE(flags);
            // The capabilities are held by the driver class and not by one driver, so the second
            // round must not begin with those of the first.
            DS3DDriver::ResetCaps();
            AppCore core(nullptr, "", nullptr, "KernelLoopback");
            core.options->Parse(Options::kDefaultOptions);
            SoundCoreHolder holder;
            ASSERT_TRUE(StartSoundKernel(holder, &core, flags));
            SndKernel* kernel = holder.task->GetKernel();
            // 7 is all three support bits: reading and writing the listener's reverberation, and
            // environments per source. With fewer the expected words below would not hold, so the
            // test is skipped.
            if (dynamic_cast<DS3DDriver*>(kernel->GetDriver())->Device()->EnvironmentSupport() != 7)
                GTEST_SKIP() << "the device has no effects";
            // The two words differ in 0x1400, that is bits 10 and 12, which are set only with the
            // extension.
            EXPECT_EQ(kernel->GetCaps(), flags ? 0x3FFF : 0x2BFF);
            // Registered but not submitted, so the file name need not lead to a file; the
            // environment calls work on the sound before any play.
            auto* sound = new Snd3D();
            sound->fileName = PooledString("none.wav");
            kernel->Register(sound);
            BufferEnvironment env;
            env.room = -700;
            EXPECT_EQ(sound->SetBufferEnvironment(&env), flags == 1);
            BufferEnvironment back;
            EXPECT_EQ(sound->GetBufferEnvironment(&back), flags == 1);
            // The record is compared only where reading it succeeded.
            if (flags)
            {
                EXPECT_EQ(back.room, -700);
            }
            // Deleted through the kernel while it is still alive; the holder ends it at the close
            // of each round.
            kernel->DeleteSound(sound);
        }
        DS3DDriver::ResetCaps();
        DS3DDriver::SetManualPasses(false);
        Platform::UseLoopbackAudio(false);
    }
}
#endif
