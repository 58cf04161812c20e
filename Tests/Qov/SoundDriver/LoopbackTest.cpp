// The driver on OpenAL Soft's loopback device: what is heard, sample for sample; the 3-D roll-off; qovtool's render.
#include "FakeAudio.h"

#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/SoundCore/WaveData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

using namespace Qov;
using namespace QovTest;

namespace
{
    std::uint32_t g_loopbackClock = 0;
    std::uint32_t LoopbackClock() { return g_loopbackClock; }

    // A driver on the loopback device whose passes the test runs, 50 ms of clock each, rendering as it goes.
    class LoopbackDriver : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Platform::SetAudioDeviceFactory(nullptr);
            Platform::UseLoopbackAudio(true);
            DS3DDriver::SetManualPasses(true);
            DS3DDriver::SetPassClock(&LoopbackClock);
            g_loopbackClock = 0;
        }
        void TearDown() override
        {
            driver.reset();
            DS3DDriver::SetManualPasses(false);
            DS3DDriver::SetPassClock(nullptr);
            Platform::UseLoopbackAudio(false);
        }

        // Can be called again within a test: the piece count restarts at 0, and the next Step
        // takes the clock back to 0 with it. The old driver would be released only after the new
        // one is built, so a test that calls this twice releases its driver first.
        void Start(int rate, int streamMs)
        {
            driver.reset(new DS3DDriver());
            SoundOutputFormat format;
            format.rate = rate;
            ASSERT_TRUE(driver->Init(nullptr, &format, streamMs, 0));
            driver->SetChannelLimit(8);
            m_rate = rate;
            m_piece = 0;
        }

        // One pass, Update, commit, then the next 50 ms rendered and appended (float stereo).
        void Step(std::vector<float>& out)
        {
            g_loopbackClock = std::uint32_t(m_piece * 50);
            driver->RunWorkerPass();
            driver->Update(50);
            driver->CommitSettings();
            // Taken as the difference of two running totals, so half frames are not lost: at 22050
            // Hz the steps give 1102 and 1103 frames in turn.
            const std::int64_t frames = std::int64_t(m_rate) * 50 * (m_piece + 1) / 1000 -
                                        std::int64_t(m_rate) * 50 * m_piece / 1000;
            const std::size_t at = out.size();
            out.resize(at + std::size_t(frames) * 2);
            // The pointer is formed after the resize, which may have moved the samples. A failed
            // assertion leaves only Step, not the test that called it.
            ASSERT_TRUE(driver->Device()->Render(out.data() + at, int(frames)));
            ++m_piece;
        }

        std::unique_ptr<DS3DDriver, DriverReleaser> driver;
        int m_rate = 0;
        std::int64_t m_piece = 0;
    };

    // File and output share one rate and the channel is plain 2-D, so nothing has to be resampled
    // or scaled, and each sample can be compared exactly. The file is longer than the 200 ms
    // stream buffer, so the refills are tested as well.
    TEST_F(LoopbackDriver, StereoFileAtTheOutputRateIsHeardSampleForSample)
    {
        Start(22050, 200);
        PatternFile file(22050);   // five rings of 200 ms
        SndChannel* channel = driver->CreateChannel(0, &file, nullptr);
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(channel->Play());
        std::vector<float> out;
        for (int i = 0; i < 26; ++i)
            Step(out);
        // 26 steps are 1300 ms, or 28665 frames: 1102 for each step and 13 more from the half
        // frames. That leaves 300 ms after the end of the file.
        ASSERT_EQ(out.size(), std::size_t(26 * 1102 + 13) * 2);
        int wrong = 0;
        for (int f = 0; f < 22050; ++f)
            for (int c = 0; c < 2; ++c)
            {
                // A 16-bit value divided by 32768 fits a float exactly, so the comparison needs no
                // tolerance. Mismatches are counted so that one fault does not print thousands of
                // lines.
                const float expected = float(file.Value(f, c)) / 32768.0f;
                wrong += out[std::size_t(f) * 2 + std::size_t(c)] != expected;
            }
        EXPECT_EQ(wrong, 0);
        for (std::size_t i = 22050 * 2; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << "silence after the end, at frame " << i / 2;
        // The test never releases the channel; the driver has dropped it by itself once the sound
        // was over.
        EXPECT_EQ(driver->ChannelCount(), 0) << "reported finished";
    }

    TEST_F(LoopbackDriver, MonoFileOnATwoDChannelIsHeardOnBothOutputs)
    {
        Start(22050, 200);
        PatternFile file(4410, 1);
        SndChannel* channel = driver->CreateChannel(0, &file, nullptr);
        channel->Play();
        std::vector<float> out;
        Step(out);
        Step(out);
        // Two steps render 2205 frames, and the file has 4410, so the compared part lies wholly
        // inside the sound. Both outputs carry the full value, not a share of it.
        for (int f = 0; f < 2204; ++f)
        {
            const float expected = float(file.Value(f)) / 32768.0f;
            ASSERT_EQ(out[std::size_t(f) * 2], expected) << f;
            ASSERT_EQ(out[std::size_t(f) * 2 + 1], expected) << f;
        }
    }

    TEST_F(LoopbackDriver, ThreeDChannelFollowsTheRollOffAndIsMutedBeyondItsMaximum)
    {
        struct Case
        {
            float distance;
            bool mute;
            double gain;   // min / (min + rolloff × (distance - min)), clamped to the maximum distance
        };
        // The case at distance 1 must stay first, since its level is the reference for the others.
        // With a minimum of 1 and a maximum of 10, distance 8 gives 1 / 8; distance 12 is held at
        // 10 and gives 0.1, or silence when the channel mutes at its maximum.
        const Case cases[] = {{1.0f, false, 1.0},  {2.0f, false, 0.5},  {4.0f, true, 0.25},
                              {8.0f, true, 0.125}, {12.0f, false, 0.1}, {12.0f, true, 0.0}};
        double reference = 0.0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.distance);
            Start(22050, 200);
            PatternFile file(44100, 1);
            SndChannel* channel =
                driver->CreateChannel(kSndChannel3D | (c.mute ? kSndChannelMuteAtMax : 0u), &file, nullptr);
            ASSERT_NE(channel, nullptr);
            const Vector3 position(0, 0, c.distance);
            channel->SetPosition(&position);
            channel->SetDistances(1.0f, 10.0f, false);
            ASSERT_TRUE(channel->Play());
            std::vector<float> out;
            for (int i = 0; i < 6; ++i)
                Step(out);
            // The sum of both outputs over the steady part, against the same sum of the data.
            double heard = 0.0, data = 0.0;
            // The first 100 ms are left out, and the end, 6612, stays just inside the 6615 frames
            // rendered. The file lasts 2 s, so it cannot run out during the measurement.
            for (int f = 2205; f < 6 * 1102; ++f)
            {
                heard += std::fabs(out[std::size_t(f) * 2]) + std::fabs(out[std::size_t(f) * 2 + 1]);
                data += std::fabs(file.Value(f)) / 32768.0;
            }
            // Panning also scales this ratio, but by the same amount in each case because the
            // direction is the same. Dividing by the reference removes it and leaves the roll-off.
            const double level = heard / data;
            if (c.distance == 1.0f)
                reference = level;
            ASSERT_GT(reference, 0.0);
            EXPECT_NEAR(level / reference, c.gain, 0.01);
            // The driver goes while the file it plays still exists, and before the next Start
            // builds another.
            driver.reset();
        }
    }

#ifdef QOVTOOL_PATH
    // Built only when the path of the tool is defined. Each run checks the tool's printed lines,
    // the channel's place on the command line and the time it finished in ms, and most of them the
    // file it wrote as well.
    TEST(QovtoolSoundRender, WritesWhatTheDriverPlaysAndWhenEachChannelFinished)
    {
        TempFolder folder;
        SoundBytes pcm;
        for (int f = 0; f < 33075; ++f)   // 1.5 s of stereo
        {
            Put16(pcm, unsigned(PatternFile::Value(1, f, 0)));
            Put16(pcm, unsigned(PatternFile::Value(1, f, 1)));
        }
        SoundBytes mono;
        for (int f = 0; f < 4410; ++f)
            Put16(mono, unsigned(PatternFile::Value(2, f, 0)));
        folder.Write("a.wav", Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 16)) + Chunk("data", pcm)));
        folder.Write("b.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 16)) + Chunk("data", mono)));
        std::string out;
        ASSERT_EQ(RunTool("sound render " + folder.Path("a.wav") + " --out " + folder.Path("a-out.wav"), out), 0);
        EXPECT_EQ(out, "finished 0 1500\n");
        const std::string written = folder.Read("a-out.wav");
        // 44 bytes of header and then exactly the source data: the render stops with the sound and
        // adds no silence.
        ASSERT_EQ(written.size(), 44 + pcm.size());
        EXPECT_TRUE(written.substr(44) == pcm);

        ASSERT_EQ(RunTool("sound render " + folder.Path("a.wav") + " " + folder.Path("b.wav") + " --seconds 2 --out " +
                              folder.Path("ab.wav"),
                          out),
                  0);
        // Lines come in the order of finishing, not of the command line: the second file has 4410
        // frames, 200 ms. The length given with --seconds holds although the last sound ends at
        // 1.5 s, so 44100 frames of 4 bytes are written.
        EXPECT_EQ(out, "finished 1 200\nfinished 0 1500\n");
        EXPECT_EQ(folder.Read("ab.wav").size(), 44u + 44100u * 4u);

        // A looped sound has no end of its own, so only the stop and its fade can finish the
        // channel.
        ASSERT_EQ(RunTool("sound render " + folder.Path("a.wav") + " --loop --stop-at 500 --fade-out 300 --out " +
                              folder.Path("loop.wav"),
                          out),
                  0);
        // The fade counts from the channel's previous service at 400 ms: 300 ms are reached at 700.
        EXPECT_EQ(out, "finished 0 700\n");

        ASSERT_EQ(RunToolJoined("sound render " + folder.Path("none.wav") + " --out " + folder.Path("x.wav"), out), 1);
        EXPECT_NE(out.find("none.wav"), std::string::npos);
        // The first line break must be the last character, which rules out a second line as well
        // as a missing break.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
    }

    TEST(QovtoolSoundRender, AFileTheDriverCannotPlayIsNamedWithTheReason)
    {
        TempFolder folder;
        struct Case
        {
            const char* name;
            int channels, bits;
            const char* reason;
        };
        const Case cases[] = {
            {"three.wav", 3, 16, "3 channels of 16 bits: the driver plays mono or stereo sounds of 8 or 16 bits"},
            {"deep.wav", 2, 24, "2 channels of 24 bits: the driver plays mono or stereo sounds of 8 or 16 bits"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Both cases get 100 whole frames, 600 bytes of zeros, so the format is the only thing
            // left to refuse.
            folder.Write(c.name, Riff(Chunk("fmt ", FmtBody(1, c.channels, 22050, c.bits)) +
                                      Chunk("data", SoundBytes(std::size_t(c.channels * c.bits / 8 * 100), char(0)))));
            std::string out;
            ASSERT_EQ(RunToolJoined("sound render " + folder.Path(c.name) + " --out " + folder.Path("x.wav"), out), 1);
            EXPECT_EQ(out, "qovtool: " + folder.Path(c.name) + ": " + c.reason + "\n");
            // A refused sound must not leave an output file behind.
            EXPECT_FALSE(std::filesystem::exists(folder.Path("x.wav")));
        }
    }

#ifdef QOV_LAME_PATH
    // MP3 loses detail, so the render is compared with the tool's own decoding and not with the
    // original samples.
    TEST(QovtoolSoundRender, PlaysMp3FilesAsTheDecoderDecodesThem)
    {
        TempFolder folder;
        SoundBytes pcm;
        for (int f = 0; f < 22050; ++f)
        {
            // The right channel is the left one inverted, so the two channels differ and mixing
            // them together would cancel the tone.
            const double v = std::sin(f * 0.05) * 12000.0;
            Put16(pcm, unsigned(int(v)) & 0xFFFF);
            Put16(pcm, unsigned(int(-v)) & 0xFFFF);
        }
        folder.Write("tone.wav", Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 16)) + Chunk("data", pcm)));
        std::string out;
        ASSERT_EQ(RunCommand(std::string(QOV_LAME_PATH) + " --quiet -b 64 " + folder.Path("tone.wav") + " " +
                                 folder.Path("tone.mp3"),
                             out),
                  0);
        ASSERT_EQ(RunTool("sound decode " + folder.Path("tone.mp3") + " " + folder.Path("tone.pcm"), out), 0);
        ASSERT_EQ(RunTool("sound render " + folder.Path("tone.mp3") + " --out " + folder.Path("tone-out.wav"), out), 0);
        const std::string decoded = folder.Read("tone.pcm");
        const std::string rendered = folder.Read("tone-out.wav");
        ASSERT_GE(rendered.size(), 44 + decoded.size());
        EXPECT_TRUE(rendered.compare(44, decoded.size(), decoded) == 0);
        // The render may run on past the decoded data, but only with zero bytes; if both have the
        // same length the search finds nothing and passes too.
        EXPECT_EQ(rendered.find_first_not_of('\0', 44 + decoded.size()), std::string::npos);
    }
#endif

    // Creates the driver through the plugin registry by group and name, not by its class as the
    // tests above do.
    TEST(QovtoolSoundRender, DriverIsThePluginDirectXOfTheSoundGroup)
    {
        std::string out;
        EXPECT_EQ(RunTool("plugins --create Sound DirectX", out), 0);
        EXPECT_EQ(out, "created a 'DirectX' of group Sound and released it\n");
    }
#endif
}
