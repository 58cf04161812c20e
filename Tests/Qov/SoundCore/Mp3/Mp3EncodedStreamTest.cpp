// Whole streams made at test time by an external encoder (lame, a Debian package) from signals the test
// synthesises: every sampling rate, mono, stereo, joint stereo, constant and variable bit rate, check words. The
// decoded sound must be the signal again, within what a lossy coder keeps, after the coder's delay, and the same
// sound as another decoder (mpg123, a Debian package) makes of the same stream.
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

#if defined(QOV_LAME_PATH) && defined(QOV_MPG123_PATH)

struct Mp3ReferenceCase
{
    const char* name;
    int rate;
    int channels;
    const char* options;
    enum Wrap
    {
        kRaw,
        kId3, // lame writes an ID3v2 tag before the frames
        kRiff // the test builds a RIFF WAVE file (tag 0x55, "fact") around the frames
    } wrap = kRaw;
};

void PrintTo(const Mp3ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

namespace
{
    std::string Mp3ReferenceRead(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Encodes `pcm` with lame into `mp3` (in the folder); false with the command in the failure.
    ::testing::AssertionResult Mp3ReferenceEncode(SoundFolder& sounds, const std::vector<std::int16_t>& pcm, int rate,
                                                  int channels, const std::string& options, const std::string& mp3)
    {
        sounds.folder.Write("in.wav", Mp3EncodedWave(pcm, rate, channels));
        const std::string command = std::string(QOV_LAME_PATH) + " --quiet -t " + options + " " +
                                    sounds.folder.Path("in.wav") + " " + sounds.folder.Path(mp3);
        if (std::system(command.c_str()) != 0)
            return ::testing::AssertionFailure() << command;
        return ::testing::AssertionSuccess();
    }

    // The other decoder's 16-bit samples of the stream, every frame (no gapless trimming), native byte order.
    std::vector<std::int16_t> Mp3ReferenceDecode(SoundFolder& sounds, const std::string& mp3)
    {
        const std::string raw = sounds.folder.Path(mp3 + ".raw");
        const std::string command = std::string(QOV_MPG123_PATH) + " --quiet --no-gapless -e s16 -s " +
                                    sounds.folder.Path(mp3) + " > " + raw;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::string bytes = Mp3ReferenceRead(raw);
        std::vector<std::int16_t> pcm(bytes.size() / 2);
        std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
        return pcm;
    }

    std::vector<std::int16_t> Mp3ReferenceOurs(SndFile& file)
    {
        std::vector<std::int16_t> pcm(size_t(file.length) * size_t(file.channels));
        const int got = file.Read(pcm.data(), file.length);
        pcm.resize(size_t(std::max(got, 0)) * size_t(file.channels));
        return pcm;
    }

    double Mp3SignalToErrorDb(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& ours)
    {
        double power = 0, error = 0;
        for (size_t i = 0; i < reference.size() && i < ours.size(); ++i)
        {
            const double r = reference[i], e = double(ours[i]) - r;
            power += r * r;
            error += e * e;
        }
        return error == 0 ? 999.0 : 10 * std::log10(power / error);
    }
}

class Mp3AgainstMpg123 : public testing::TestWithParam<Mp3ReferenceCase>
{
};

// The whole stream, from its first frame to its last, against the other decoder: 70 dB is far above what the coder
// keeps of the signal (about 20 dB here), so a fault in any stage of the decoder shows, while the two decoders'
// float rounding and output scaling stay well below it.
TEST_P(Mp3AgainstMpg123, DecodesTheWholeStreamAsTheReferenceDecoderDoes)
{
    const Mp3ReferenceCase& c = GetParam();
    const std::vector<std::int16_t> signal = Mp3EncodedSignal(c.rate, c.channels, c.rate * 3 / 2);
    SoundFolder sounds;
    ASSERT_TRUE(Mp3ReferenceEncode(sounds, signal, c.rate, c.channels, c.options, "out.mp3"));
    const std::vector<std::int16_t> reference = Mp3ReferenceDecode(sounds, "out.mp3");
    ASSERT_GT(reference.size(), size_t(c.rate * c.channels));

    std::string opened = "out.mp3";
    const std::string stream = Mp3ReferenceRead(sounds.folder.Path("out.mp3"));
    if (c.wrap == Mp3ReferenceCase::kId3)
    {
        ASSERT_EQ(stream.compare(0, 3, "ID3"), 0);
    }
    if (c.wrap == Mp3ReferenceCase::kRiff)
    {
        SoundBytes fmt = FmtBody(0x55, unsigned(c.channels), std::uint32_t(c.rate), 0, 30);
        SoundBytes fact;
        Put32(fact, std::uint32_t(reference.size() / size_t(c.channels)));
        sounds.folder.Write("out.wav", Riff(Chunk("fmt ", fmt) + Chunk("fact", fact) + Chunk("data", stream)));
        opened = "out.wav";
    }
    auto file = sounds.OpenExisting(opened);
    ASSERT_NE(file, nullptr) << SoundLastError();
    EXPECT_EQ(file->rate, c.rate);
    EXPECT_EQ(file->channels, c.channels);
    ASSERT_EQ(file->bytesPerSample, 2);
    const std::vector<std::int16_t> ours = Mp3ReferenceOurs(*file);
    ASSERT_EQ(ours.size(), reference.size());
    const double db = Mp3SignalToErrorDb(reference, ours);
    RecordProperty("dB", std::to_string(db));
    EXPECT_GE(db, 70.0);
}

INSTANTIATE_TEST_SUITE_P(
    Lame, Mp3AgainstMpg123,
    testing::Values(Mp3ReferenceCase{"mpeg1_32k_mono_cbr", 32000, 1, "-b 64 -m m"},
                    Mp3ReferenceCase{"mpeg1_32k_joint_vbr", 32000, 2, "-V 3 -m j"},
                    Mp3ReferenceCase{"mpeg1_44k_joint_cbr", 44100, 2, "-b 128 -m j"},
                    Mp3ReferenceCase{"mpeg1_44k_stereo_crc", 44100, 2, "-b 192 -m s -p"},
                    Mp3ReferenceCase{"mpeg1_44k_mono_vbr", 44100, 1, "-V 2 -m m"},
                    Mp3ReferenceCase{"mpeg1_44k_id3v2", 44100, 2, "-b 112 -m j --id3v2-only --tt Ripples",
                                     Mp3ReferenceCase::kId3},
                    Mp3ReferenceCase{"mpeg1_44k_riff", 44100, 2, "-b 128 -m j", Mp3ReferenceCase::kRiff},
                    Mp3ReferenceCase{"mpeg1_48k_stereo_cbr", 48000, 2, "-b 160 -m s"},
                    Mp3ReferenceCase{"mpeg1_48k_joint_vbr_crc", 48000, 2, "-V 0 -m j -p"},
                    Mp3ReferenceCase{"mpeg2_16k_mono_cbr", 16000, 1, "-b 32 -m m"},
                    Mp3ReferenceCase{"mpeg2_16k_stereo_vbr", 16000, 2, "-V 4 -m s"},
                    Mp3ReferenceCase{"mpeg2_22k_joint_cbr_crc", 22050, 2, "-b 64 -m j -p"},
                    Mp3ReferenceCase{"mpeg2_22k_mono_riff", 22050, 1, "-b 40 -m m", Mp3ReferenceCase::kRiff},
                    Mp3ReferenceCase{"mpeg2_24k_stereo_cbr", 24000, 2, "-b 96 -m s"},
                    Mp3ReferenceCase{"mpeg2_24k_joint_vbr_id3v2", 24000, 2, "-V 5 -m j --id3v2-only --tt Ripples",
                                     Mp3ReferenceCase::kId3}),
    [](const testing::TestParamInfo<Mp3ReferenceCase>& info) { return std::string(info.param.name); });

TEST(Mp3AgainstMpg123Stream, DigitalSilenceDecodesToExactZeros)
{
    for (int rate : {44100, 22050})
    {
        SCOPED_TRACE(rate);
        SoundFolder sounds;
        const std::vector<std::int16_t> silence(size_t(rate) * 2, 0);
        ASSERT_TRUE(Mp3ReferenceEncode(sounds, silence, rate, 2, rate == 44100 ? "-b 128 -m j" : "-b 64 -m j",
                                       "s.mp3"));
        auto file = sounds.OpenExisting("s.mp3");
        ASSERT_NE(file, nullptr) << SoundLastError();
        EXPECT_EQ(file->rate, rate);
        const std::vector<std::int16_t> ours = Mp3ReferenceOurs(*file);
        ASSERT_GE(ours.size(), silence.size());
        EXPECT_EQ(std::count(ours.begin(), ours.end(), 0), std::ptrdiff_t(ours.size()));
    }
}

// Skipping reads headers only: the frames after the skip point whose main data reach back into skipped frames come
// out silent, the next one is decoded without the previous granule's overlap and the synthesis history is rebuilt
// within one granule. With these streams the sound is the same again, to the bit, within 3 frames.
TEST(Mp3AgainstMpg123Stream, SkipThenReadEqualsReadingFromTheStartWithinThreeFrames)
{
    struct SkipCase
    {
        int rate;
        const char* options;
    };
    for (const SkipCase& c : {SkipCase{44100, "-b 128 -m j"}, SkipCase{44100, "-V 2 -m j"},
                              SkipCase{22050, "-b 48 -m j"}})
    {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.options);
        SoundFolder sounds;
        ASSERT_TRUE(Mp3ReferenceEncode(sounds, Mp3EncodedSignal(c.rate, 2, c.rate), c.rate, 2, c.options, "k.mp3"));
        auto whole = sounds.OpenExisting("k.mp3");
        ASSERT_NE(whole, nullptr) << SoundLastError();
        const std::vector<std::int16_t> reference = Mp3ReferenceOurs(*whole);
        const int spf = c.rate > 24000 ? 1152 : 576;
        const int frames = whole->length / spf;
        ASSERT_GT(frames, 20);
        for (int skip : {spf, 5 * spf, 5 * spf + 1, 9 * spf + 300, 14 * spf - 1, 17 * spf})
        {
            SCOPED_TRACE(skip);
            auto file = sounds.OpenExisting("k.mp3");
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(file->Skip(skip), skip);
            const std::vector<std::int16_t> rest = Mp3ReferenceOurs(*file);
            ASSERT_EQ(rest.size(), reference.size() - size_t(skip) * 2);
            size_t lastDifferent = 0; // sample frames after the skip point up to the last one that differs
            for (size_t k = 0; k < rest.size(); ++k)
                if (rest[k] != reference[size_t(skip) * 2 + k])
                    lastDifferent = k / 2 + 1;
            // Counted from the frame that holds the skip point.
            const size_t framesAffected = (size_t(skip % spf) + lastDifferent + size_t(spf) - 1) / size_t(spf);
            EXPECT_LE(framesAffected, 3u) << lastDifferent;
        }
    }
}

#endif
