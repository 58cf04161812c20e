// Whole streams made at test time by an external encoder (lame, a Debian package) from signals the test
// synthesises: every sampling rate, mono, stereo, joint stereo, constant and variable bit rate, check words. The
// decoded sound must be the signal again, within what a lossy coder keeps, after the coder's delay.
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace Qov;
using namespace QovTest;

#ifdef QOV_LAME_PATH

struct Mp3EncodedCase
{
    const char* name;
    int rate;
    int channels;
    const char* options;
    double minimumDb;
};

// Cases print as their names, so the test list does not show their bytes.
void PrintTo(const Mp3EncodedCase& c, std::ostream* os)
{
    *os << c.name;
}

namespace
{
    // Two tones per channel with a slow glide, and short noise bursts that make the coder switch to short blocks.
    std::vector<std::int16_t> Mp3EncodedSignal(int rate, int channels, int frames)
    {
        const double pi = 3.14159265358979323846;
        std::vector<std::int16_t> pcm(size_t(frames * channels));
        std::uint32_t noise = 1;
        for (int i = 0; i < frames; ++i)
        {
            const double t = double(i) / rate;
            for (int ch = 0; ch < channels; ++ch)
            {
                const double f = (ch ? 523.0 : 440.0) * (1 + 0.2 * t);
                double v = 0.35 * std::sin(2 * pi * f * t) + 0.15 * std::sin(2 * pi * 3.01 * f * t + ch);
                if (i % (rate / 3) < rate / 100)
                {
                    noise = noise * 1664525u + 1013904223u;
                    v += 0.3 * (double(noise >> 8) / double(1 << 24) - 0.5);
                }
                pcm[size_t(i * channels + ch)] = std::int16_t(std::lround(v * 32767));
            }
        }
        return pcm;
    }

    SoundBytes Mp3EncodedWave(const std::vector<std::int16_t>& pcm, int rate, int channels)
    {
        SoundBytes data(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
        return Riff(Chunk("fmt ", FmtBody(1, unsigned(channels), std::uint32_t(rate), 16)) + Chunk("data", data));
    }
}

class Mp3EncodedStreams : public testing::TestWithParam<Mp3EncodedCase>
{
};

TEST_P(Mp3EncodedStreams, DecodeToTheSignalAfterTheCodersDelay)
{
    const Mp3EncodedCase& c = GetParam();
    const int frames = c.rate * 3 / 2;
    const std::vector<std::int16_t> signal = Mp3EncodedSignal(c.rate, c.channels, frames);
    SoundFolder sounds;
    sounds.folder.Write("in.wav", Mp3EncodedWave(signal, c.rate, c.channels));
    const std::string command = std::string(QOV_LAME_PATH) + " --quiet -t " + c.options + " " +
                                sounds.folder.Path("in.wav") + " " + sounds.folder.Path("out.mp3");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto file = sounds.OpenExisting("out.mp3");
    ASSERT_NE(file, nullptr) << SoundLastError();
    EXPECT_EQ(file->kind, kSoundKindMpeg);
    EXPECT_EQ(file->rate, c.rate);
    EXPECT_EQ(file->channels, c.channels);
    std::vector<std::int16_t> decoded(size_t(file->length * file->channels));
    ASSERT_EQ(file->Read(decoded.data(), file->length), file->length);
    ASSERT_GE(file->length, frames);

    // The delay of coder and decoder together: the lag that matches the signal best.
    const int from = c.rate / 4, count = c.rate;
    int bestLag = 0;
    double bestError = 1e300;
    for (int lag = 0; lag < 3000 && from + lag + count <= file->length; ++lag)
    {
        double error = 0;
        for (int i = from; i < from + count && error < bestError; i += 7)
            for (int ch = 0; ch < c.channels; ++ch)
            {
                const double e = double(decoded[size_t((i + lag) * c.channels + ch)]) - signal[size_t(i * c.channels + ch)];
                error += e * e;
            }
        if (error < bestError)
            bestError = error, bestLag = lag;
    }
    double power = 0, error = 0;
    for (int i = from; i < from + count; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const double s = signal[size_t(i * c.channels + ch)];
            const double e = double(decoded[size_t((i + bestLag) * c.channels + ch)]) - s;
            power += s * s;
            error += e * e;
        }
    const double db = 10 * std::log10(power / std::max(error, 1.0));
    EXPECT_GT(db, c.minimumDb) << "lag " << bestLag;
    EXPECT_GT(bestLag, 500);  // the coders' delay, not a match by chance at the start
}

INSTANTIATE_TEST_SUITE_P(
    Lame, Mp3EncodedStreams,
    testing::Values(Mp3EncodedCase{"mpeg1_44k_joint_128", 44100, 2, "-b 128 -m j", 18},
                    Mp3EncodedCase{"mpeg1_48k_stereo_crc", 48000, 2, "-b 160 -m s -p", 18},
                    Mp3EncodedCase{"mpeg1_32k_mono", 32000, 1, "-b 64 -m m", 18},
                    Mp3EncodedCase{"mpeg1_44k_vbr", 44100, 2, "-V 4 -m j", 15},
                    Mp3EncodedCase{"mpeg2_22k_joint", 22050, 2, "-b 64 -m j", 15},
                    Mp3EncodedCase{"mpeg2_24k_mono_vbr", 24000, 1, "-V 5 -m m", 15},
                    Mp3EncodedCase{"mpeg2_16k_stereo", 16000, 2, "-b 48 -m s", 15}),
    [](const testing::TestParamInfo<Mp3EncodedCase>& info) { return std::string(info.param.name); });

#endif
