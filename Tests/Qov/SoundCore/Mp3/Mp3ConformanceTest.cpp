// The compliance streams of the MPEG audio conformance test, decoded through the sound file as the game plays them
// and compared sample for sample with the reference decoder's output: the test's "full accuracy" at 16 bits asks for
// an RMS difference of at most 2^-15 / sqrt(12) of full scale and no sample more than two steps off.
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Qov;
using namespace QovTest;

namespace
{
    struct Mp3ComplianceCase
    {
        const char* name;
        int rate;
        int channels;
    };

    void PrintTo(const Mp3ComplianceCase& c, std::ostream* os) { *os << c.name; }

    std::string Mp3CompliancePath(const std::string& file)
    {
        return BesideProgram(QOV_MP3_CONFORMANCE_PATH) + file;
    }

#ifdef QOV_XZ_PATH
    // The reference output, unpacked by xz; empty when it cannot be read.
    std::vector<std::int16_t> Mp3ComplianceReference(const std::string& name)
    {
        const std::string command = std::string(QOV_XZ_PATH) + " -dc '" + Mp3CompliancePath(name + ".pcm.xz") + "'";
        std::vector<std::int16_t> pcm;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return pcm;
        std::vector<unsigned char> bytes;
        unsigned char block[65536];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;)
            bytes.insert(bytes.end(), block, block + n);
        if (pclose(pipe) != 0)
            return pcm;
        pcm.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = std::int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return pcm;
    }
#endif
}

class Mp3Compliance : public testing::TestWithParam<Mp3ComplianceCase>
{
};

TEST_P(Mp3Compliance, DecodesWithinFullAccuracyAt16Bits)
{
#ifndef QOV_XZ_PATH
    FAIL() << "xz unpacks the reference output (scripts/install-deps.sh installs it)";
#else
    const Mp3ComplianceCase& c = GetParam();
    const std::vector<std::int16_t> reference = Mp3ComplianceReference(c.name);
    ASSERT_FALSE(reference.empty()) << c.name;

    SoundSourceList sources;
    std::unique_ptr<SndFile> file(
        OpenSoundFile(sources, PooledString(), PooledString(Mp3CompliancePath(std::string(c.name) + ".mp3").c_str())));
    ASSERT_NE(file, nullptr) << SoundLastError();
    EXPECT_EQ(file->rate, c.rate);
    ASSERT_EQ(file->channels, c.channels);
    ASSERT_EQ(file->bytesPerSample, 2);
    // The length of a bare stream is estimated from its first frame: read to the end, whatever it turns out to be.
    std::vector<std::int16_t> ours(std::size_t(file->length + 4608) * std::size_t(file->channels));
    const int frames = file->Read(ours.data(), file->length + 4608);
    ASSERT_GT(frames, 0);
    ours.resize(std::size_t(frames) * std::size_t(file->channels));
    // Every frame of the stream is decoded, as the reference decoder decodes it: the two line up from the start.
    // A last frame cut short (l3-si_block ends 2 bytes early) is played here, where the reference drops it.
    ASSERT_GE(ours.size(), reference.size());
    ASSERT_LE(ours.size(), reference.size() + std::size_t(1152 * c.channels));

    double squares = 0.0;
    int worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        const int d = std::abs(int(ours[i]) - int(reference[i]));
        squares += double(d) * double(d);
        if (d > worst)
        {
            worst = d;
            worstAt = i;
        }
    }
    const double rms = std::sqrt(squares / double(reference.size()));
    RecordProperty("rms", std::to_string(rms));
    EXPECT_LE(rms, 1.0 / std::sqrt(12.0)) << c.name;
    EXPECT_LE(worst, 2) << c.name << ": sample " << worstAt;
#endif
}

INSTANTIATE_TEST_SUITE_P(Streams, Mp3Compliance,
                         testing::Values(Mp3ComplianceCase{"l3-compl", 48000, 1},
                                         Mp3ComplianceCase{"l3-si_block", 44100, 1},
                                         Mp3ComplianceCase{"M2L3_compl24", 24000, 1},
                                         Mp3ComplianceCase{"M2L3_bitrate_22_all", 22050, 1}),
                         [](const testing::TestParamInfo<Mp3ComplianceCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });
