// The frame decoder against the double-precision reference, over frames written by the test writer: every block
// type, mixed blocks, middle/side stereo, MPEG-1 scfsi and preflag, MPEG-2 scale-factor partitions, escapes, the
// bit reservoir and check words.
#include "Mp3TestStream.h"

#include "Qov/SoundCore/Mp3/Mp3Decoder.h"
#include "Qov/SoundCore/Mp3/Mp3StandardTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Repeatable number source for the generated frames. The same seed gives the same frames, so a
    // failing case can be run again unchanged. The order of draws is part of the result: an added
    // or removed draw shifts every value drawn after it.
    struct Mp3StreamLcg
    {
        std::uint32_t state;
        std::uint32_t Next()
        {
            // The product wraps modulo 2^32 by design. The low 8 bits are dropped because the low
            // bits of such a generator repeat after very short periods.
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        }
        // Gives 0 to n - 1, so n must be above zero. Range(1) is always 0, which is what a scale
        // factor of zero bits, drawn as Range(1 << 0), needs.
        int Range(int n) { return int(Next() % std::uint32_t(n)); }
    };

    // A spectrum that falls off with frequency, with a few escapes, ones near the top and zeros above.
    void Mp3FillSpectrum(Mp3StreamLcg& rng, Mp3Test::Granule& g, int top, int peak)
    {
        for (int i = 0; i < 576; ++i)
            g.q[i] = 0;
        for (int i = 0; i < top; ++i)
        {
            const int limit = std::max(1, peak * (top - i) / top);
            int v = rng.Range(limit + 1);
            // The last 23 lines below top hold only -1, 0 or 1, small enough for the count1
            // tables. Below them about one line in 60 becomes 16 or more, past what a Huffman
            // table codes without extra bits: with peak 5 that is 16 to 36.
            if (i > top - 24)
                v = rng.Range(2);
            else if (rng.Range(60) == 0)
                v = 16 + rng.Range(peak * 4 + 1);
            g.q[i] = rng.Range(2) ? -v : v;
        }
    }

    // Decodes a whole written stream frame by frame with the decoder alone.
    std::vector<float> Mp3DecodeAll(const std::vector<std::uint8_t>& stream, int& frames, int& reservoirFrames)
    {
        // One decoder serves the whole stream, since the reservoir, the block overlap and the
        // synthesis history carry over from frame to frame.
        std::vector<float> out;
        Mp3Decoder decoder;
        size_t at = 0;
        frames = 0;
        reservoirFrames = 0;
        // A bad header or a cut-off payload ends the loop without a failure, so the caller has to
        // compare `frames` with the number of frames it wrote.
        while (at + 4 <= stream.size())
        {
            const std::uint32_t word = std::uint32_t(stream[at]) << 24 | std::uint32_t(stream[at + 1]) << 16 |
                                       std::uint32_t(stream[at + 2]) << 8 | stream[at + 3];
            Mp3Header h;
            if (!Mp3ParseHeader(word, h))
                break;
            at += 4;
            if (at + size_t(h.payload) > stream.size())
                break;
            std::vector<float> pcm(size_t(h.samplesPerFrame * h.channels));
            // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a
            // function that returns void.
            EXPECT_TRUE(decoder.DecodeFrame(h, stream.data() + at, size_t(h.payload), pcm.data()));
            // A main data start above zero means that this frame's data begin in the bytes of
            // earlier frames. It is read after the decode, while the side information is this
            // frame's.
            reservoirFrames += decoder.SideInfo().mainDataBegin > 0 ? 1 : 0;
            out.insert(out.end(), pcm.begin(), pcm.end());
            at += size_t(h.payload);
            ++frames;
        }
        return out;
    }

}

// One row of the parameter table. Mode 3 is mono and mode 1 joint stereo, where bit 0 of
// modeExtension turns on intensity and bit 1 middle/side. maxBegin goes to the writer as its limit
// on reaching back; 511 and 255 are the largest values the MPEG-1 and MPEG-2 fields can hold.
struct Mp3StreamCase
{
        const char* name;
        bool lsf;
        int samplingIndex;
        int bitrateIndex;
        int mode;
        int modeExtension;
        bool crc;
        bool shortBlocks;
        bool mixed;
    int maxBegin;
};

// Cases print as their names, so the test list does not show their bytes.
void PrintTo(const Mp3StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

namespace
{

    // Draws random frames that still obey the format: every scale factor fits the width that its
    // compress value gives it, and block types follow a legal order.
    std::vector<Mp3Test::Frame> Mp3MakeFrames(const Mp3StreamCase& c, int count, std::uint32_t seed)
    {
        Mp3StreamLcg rng{seed};
        std::vector<Mp3Test::Frame> frames(static_cast<size_t>(count));
        // A plausible block sequence: long, start, short, short, stop, long...
        const int sequence[6] = {0, 1, 2, 2, 3, 0};
        for (int n = 0; n < count; ++n)
        {
            Mp3Test::Frame& f = frames[size_t(n)];
            f.lsf = c.lsf;
            f.samplingIndex = c.samplingIndex;
            f.bitrateIndex = c.bitrateIndex;
            f.mode = c.mode;
            f.modeExtension = c.modeExtension;
            f.crc = c.crc;
            const int channels = c.mode == 3 ? 1 : 2;
            const int granules = c.lsf ? 1 : 2;
            // scfsi lets granule 1 reuse groups of scale factors from granule 0, so it needs the
            // two granules of MPEG-1. The index channels - 1 is the right channel in stereo and
            // the only one in mono.
            if (!c.lsf && !c.shortBlocks && n % 3 == 1)  // scfsi only between long granules
                f.scfsi[0][1] = f.scfsi[0][3] = f.scfsi[channels - 1][2] = 1;
            for (int gr = 0; gr < granules; ++gr)
                for (int ch = 0; ch < channels; ++ch)
                {
                    Mp3Test::Granule& g = f.gr[gr][ch];
                    const bool intensityRight = ch == 1 && c.mode == 1 && (c.modeExtension & 1);
                    // The index counts granules through the whole stream, so the sequence carries
                    // on across frames, and the right channel runs one step ahead. In MPEG-1 frame
                    // 1, granule 0 has index 2 on the left and 3 on the right, both short.
                    const int type = c.shortBlocks ? sequence[(n * granules + gr + ch) % 6] : 0;
                    g.windowSwitching = type != 0;
                    g.blockType = type;
                    // Only even frames mix, so that a mixed case also holds pure short blocks: in
                    // MPEG-1 mono, frame 1 is pure short and frame 4 mixed.
                    g.mixed = c.mixed && type == 2 && n % 2 == 0;
                    g.subblockGain[0] = rng.Range(3), g.subblockGain[1] = rng.Range(3), g.subblockGain[2] = 0;
                    g.globalGain = 140 + rng.Range(30);
                    g.scalefacScale = rng.Range(2);
                    g.count1Table = rng.Range(2);
                    // At most 9 and 5, so the two regions span no more than 10 + 6 = 16 bands and
                    // stay inside the long band table.
                    g.region0Count = rng.Range(10);
                    g.region1Count = rng.Range(6);
                    if (!c.lsf)
                    {
                        // In the right channel of an intensity frame the scale factors are
                        // intensity positions. Value 13 gives both groups 3 bits, so that position
                        // 7, which marks a band without intensity, can turn up.
                        g.scalefacCompress = intensityRight && n % 2 ? 13 : rng.Range(16);
                        // Pre-emphasis is defined for long bands only.
                        g.preflag = type == 2 ? 0 : rng.Range(2);
                        const int s1 = Mp3Std::kSlen[g.scalefacCompress][0];
                        const int s2 = Mp3Std::kSlen[g.scalefacCompress][1];
                        // The first width covers bands 0 to 10 and the second the rest. Compress
                        // value 15 has 4 and 3 bits, so band 10 gets 0 to 15 and band 11 gets 0 to
                        // 7.
                        for (int b = 0; b < 21; ++b)
                            g.sfL[b] = rng.Range(1 << (b < 11 ? s1 : s2));
                        for (int b = 0; b < 12; ++b)
                            for (int w = 0; w < 3; ++w)
                                g.sfS[b][w] = rng.Range(1 << (b < 6 ? s1 : s2));
                    }
                    else
                    {
                        // One case from each of the three partition rows.
                        const int rows[3] = {rng.Range(400), 400 + rng.Range(100), 500 + rng.Range(12)};
                        // The ranges 0-399, 400-499 and 500-511 select different partition rows.
                        // Adding ch gives the two channels of a frame different rows. The
                        // intensity right channel has partitions of its own, so it draws from all
                        // 512 values.
                        g.scalefacCompress = intensityRight ? rng.Range(512) : rows[(n + ch) % 3];
                        int slen[4] = {};
                        int row = 0, preflag = 0;
                        Mp3Test::LsfSlen(g.scalefacCompress, slen, row, preflag, intensityRight);
                        const int block = type == 2 ? (g.mixed ? 2 : 1) : 0;
                        // Each scale factor gets a value that fits its partition's width.
                        int part[48] = {}, at = 0;
                        // Spreads the four partition widths into one width per scale factor, in
                        // the order in which the loops below use them up: 21 for long blocks, 36
                        // for short and 33 for mixed.
                        for (int k = 0; k < 4; ++k)
                            for (int j = 0; j < Mp3Std::kNrOfSfbBlock[row][block][k]; ++j)
                                part[at++] = slen[k];
                        at = 0;
                        if (block == 0)
                            for (int b = 0; b < 21; ++b)
                                g.sfL[b] = rng.Range(1 << part[at++]);
                        else
                        {
                            int first = 0;
                            // A mixed MPEG-2 granule has 6 long bands and then short bands from 3
                            // up: 6 + 9 * 3 = 33 factors, against 12 * 3 = 36 for pure short.
                            if (block == 2)
                            {
                                for (int b = 0; b < 6; ++b)
                                    g.sfL[b] = rng.Range(1 << part[at++]);
                                first = 3;
                            }
                            for (int b = first; b < 12; ++b)
                                for (int w = 0; w < 3; ++w)
                                    g.sfS[b][w] = rng.Range(1 << part[at++]);
                        }
                    }
                    // Frame sizes vary so that the reservoir fills and drains.
                    const int top = (n % 4 == 3) ? 40 : 60 + rng.Range(c.lsf ? 300 : 160);
                    Mp3FillSpectrum(rng, g, top, n % 5 == 0 ? 30 : 5);
                    // Intensity coding takes over above the right channel's last non-zero band.
                    if (intensityRight)
                        for (int i = 8 + rng.Range(top / 2 + 1); i < 576; ++i)
                            g.q[i] = 0;
                }
        }
        return frames;
    }
}

class Mp3DecoderStreams : public testing::TestWithParam<Mp3StreamCase>
{
};

// The reference works from the Frame structures and never sees the bytes, so a mistake in reading
// the bitstream shows as a difference just as one in the arithmetic does.
TEST_P(Mp3DecoderStreams, MatchTheReferenceToFloatPrecision)
{
    const Mp3StreamCase& c = GetParam();
    const int count = 24;
    const std::vector<Mp3Test::Frame> frames = Mp3MakeFrames(c, count, 1234u + std::uint32_t(c.samplingIndex));
    const std::vector<std::uint8_t> stream = Mp3Test::Write(frames, c.maxBegin);
    // Checked before decoding, so that a frame the writer could not write is not taken for a
    // decoder failure.
    ASSERT_EQ(Mp3Test::WriteError(), "");
    int decoded = 0, reservoir = 0;
    const std::vector<float> pcm = Mp3DecodeAll(stream, decoded, reservoir);
    ASSERT_EQ(decoded, count);
    EXPECT_GT(reservoir, count / 3);  // most frames take data from earlier frames
    Mp3Test::Reference reference;
    const std::vector<double> expected = reference.Decode(frames);
    ASSERT_EQ(pcm.size(), expected.size());
    double peak = 0;
    for (double v : expected)
        peak = std::max(peak, std::fabs(v));
    // Near-silent output would make the ratio below say nothing.
    ASSERT_GT(peak, 1e-3);
    // 100 dB puts the error at about 1/100000 of the signal's amplitude.
    const double snr = Mp3Test::SignalToErrorDb(expected, pcm.data(), pcm.size());
    RecordProperty("snr", std::to_string(snr));
    EXPECT_GT(snr, 100.0) << c.name;
}

// The name of each row becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layer3, Mp3DecoderStreams,
    testing::Values(Mp3StreamCase{"mpeg1_44k_stereo_long", false, 0, 14, 0, 0, false, false, false, 511},
                    Mp3StreamCase{"mpeg1_48k_joint_ms_switching", false, 1, 14, 1, 2, true, true, false, 511},
                    Mp3StreamCase{"mpeg1_32k_mono_mixed", false, 2, 12, 3, 0, false, true, true, 300},
                    Mp3StreamCase{"mpeg2_22k_mono_switching", true, 0, 14, 3, 0, false, true, true, 255},
                    Mp3StreamCase{"mpeg2_24k_joint_ms", true, 1, 14, 1, 2, true, true, false, 255},
                    Mp3StreamCase{"mpeg2_16k_stereo_long", true, 2, 14, 0, 0, false, false, false, 100},
                    Mp3StreamCase{"mpeg1_44k_intensity", false, 0, 14, 1, 1, false, false, false, 511},
                    Mp3StreamCase{"mpeg1_32k_intensity_ms", false, 2, 14, 1, 3, true, false, false, 511},
                    Mp3StreamCase{"mpeg2_22k_intensity", true, 0, 14, 1, 1, false, false, false, 255},
                    Mp3StreamCase{"mpeg2_16k_intensity_ms", true, 2, 14, 1, 3, false, false, false, 255}),
    [](const testing::TestParamInfo<Mp3StreamCase>& info) { return std::string(info.param.name); });
