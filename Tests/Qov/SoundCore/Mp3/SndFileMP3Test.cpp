// Layer III sound files: containers, reading, skipping, rewinding, the cache, damaged streams and output samples.
#include "Mp3TestStream.h"

#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/SoundCore/Mp3/Mp3Decoder.h"
#include "Qov/SoundCore/Mp3/SndFileMP3.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace Qov;
using namespace QovTest;

namespace
{
    // A small linear congruential generator: the same seed gives the same sequence, so a failing
    // stream can be produced again.
    struct Mp3FileLcg
    {
        std::uint32_t state;
        int Range(int n)
        {
            // The unsigned product wraps modulo 2^32, which is well defined and serves as the
            // modulus of the generator.
            state = state * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short periods, so the lowest eight are
            // dropped. The remaining 24 bits always fit an int; n must be above zero. The result
            // lies in 0..n-1.
            return int((state >> 8) % std::uint32_t(n));
        }
    };

    // Frames of a few tones with a varying amount of detail, so that the reservoir fills and drains; block
    // switching in the middle.
    std::vector<Mp3Test::Frame> Mp3ToneFrames(int count, bool lsf, int mode, bool silent = false)
    {
        // Seeded anew on each call, so calls with equal arguments return equal frames.
        Mp3FileLcg rng{7};
        std::vector<Mp3Test::Frame> frames(static_cast<size_t>(count));
        // Indexed by granule, this keeps the legal order long, start, short, stop at MPEG-1: frame
        // 0 gets 0 and 1, frame 1 gets 2 and 3, frame 2 gets 0 and 0. MPEG-2 fills one granule per
        // frame and so uses only entries 0, 2 and 4: long, short, long.
        const int sequence[6] = {0, 1, 2, 3, 0, 0};
        for (int n = 0; n < count; ++n)
        {
            Mp3Test::Frame& f = frames[size_t(n)];
            f.lsf = lsf;
            f.samplingIndex = 0;
            f.bitrateIndex = lsf ? 8 : 9;
            f.mode = mode;
            // In joint stereo (mode 1) the value 2 turns mid/side coding on and leaves intensity
            // coding off.
            f.modeExtension = mode == 1 ? 2 : 0;
            // Every third frame is one byte longer, so a reader that assumes a constant frame size
            // loses its place.
            f.padding = n % 3 == 0 ? 1 : 0;
            for (int gr = 0; gr < (lsf ? 1 : 2); ++gr)
                for (int ch = 0; ch < (mode == 3 ? 1 : 2); ++ch)
                {
                    Mp3Test::Granule& g = f.gr[gr][ch];
                    const int type = sequence[(n * 2 + gr) % 6];
                    g.windowSwitching = type != 0;
                    g.blockType = type;
                    g.globalGain = 150;
                    g.scalefacCompress = lsf ? 0 : 5;
                    // Silent frames keep their headers and block switching; only the spectrum
                    // stays at zero.
                    if (silent)
                        continue;
                    // Frames 1, 5, 9 and so on carry 160 lines instead of 30. The sparse frames
                    // between them leave spare bytes in the reservoir, which the dense ones can
                    // draw on.
                    const int lines = n % 4 == 1 ? 160 : 30;
                    for (int i = 0; i < lines; ++i)
                        g.q[i] = (i % 9 == 2 ? 6 + rng.Range(5) : rng.Range(3)) * (rng.Range(2) ? 1 : -1);
                }
        }
        return frames;
    }

    SoundBytes Mp3AsBytes(const std::vector<std::uint8_t>& v) { return SoundBytes(v.begin(), v.end()); }

    // What the frame decoder alone makes of a stream, in the file's output format.
    SoundBytes Mp3DirectPcm(const std::vector<std::uint8_t>& stream, int bytesPerSample)
    {
        SoundBytes out;
        // One decoder serves the whole stream, because the bit reservoir, the block overlap and
        // the synthesis history carry over from frame to frame.
        Mp3Decoder decoder;
        size_t at = 0;
        // Room for the largest frame, 1152 samples in two channels; the byte buffer below holds
        // the same at 16 bits.
        std::vector<float> samples(2304);
        std::vector<std::uint8_t> pcm(2304 * 2);
        int channels = 0;
        while (at + 4 <= stream.size())
        {
            Mp3Header h;
            const std::uint32_t word = std::uint32_t(stream[at]) << 24 | std::uint32_t(stream[at + 1]) << 16 |
                                       std::uint32_t(stream[at + 2]) << 8 | stream[at + 3];
            // There is no search for a sync word here: the stream must start on a header, and the
            // walk ends at the first invalid header or cut-off frame. The payload is looked at
            // only once the header has parsed.
            if (!Mp3ParseHeader(word, h) || at + 4 + size_t(h.payload) > stream.size())
                break;
            // The first frame fixes the channel count of the output; later frames with another
            // count are converted to it by Mp3StoreSamples.
            channels = channels ? channels : h.channels;
            decoder.DecodeFrame(h, stream.data() + at + 4, size_t(h.payload), samples.data());
            Mp3StoreSamples(samples.data(), h.samplesPerFrame, h.channels, channels, bytesPerSample, pcm.data());
            out.append(reinterpret_cast<const char*>(pcm.data()), size_t(h.samplesPerFrame * channels * bytesPerSample));
            at += 4 + size_t(h.payload);
        }
        return out;
    }

    SoundBytes Mp3ReadAll(SndFile& file, int chunk)
    {
        // The chunk is counted in sample frames, not bytes. Varying it between calls moves the
        // places where a read crosses from one decoded frame to the next.
        SoundBytes out;
        std::vector<char> buffer(size_t(chunk * file.GetFrameBytes()));
        for (;;)
        {
            const int got = file.Read(buffer.data(), chunk);
            out.append(buffer.data(), size_t(got * file.GetFrameBytes()));
            // A short read is the end of the sound. It is checked after appending, so the last
            // partial chunk is kept; a length that is an exact multiple of the chunk ends with a
            // read of 0.
            if (got < chunk)
                return out;
        }
    }

    SoundBytes Mp3Id3Tag(std::uint32_t bytes)
    {
        // The length is given explicitly because the literal contains zero bytes, at which a plain
        // C string would end.
        SoundBytes tag("ID3\x04\x00\x00", 6);
        // The tag size is stored with seven bits per byte, highest first: 4096 becomes 0, 0, 32,
        // 0. It leaves out the ten header bytes, hence the start offset of 4106 expected for that
        // tag.
        for (int shift : {21, 14, 7, 0})
            tag += char(bytes >> shift & 0x7F);
        return tag + SoundBytes(bytes, '\0');
    }
}

TEST(SndFileMP3, ContainersOpenAndDecodeLikeTheFrameDecoder)
{
    const std::vector<std::uint8_t> stream = Mp3Test::Write(Mp3ToneFrames(12, false, 1));
    ASSERT_EQ(Mp3Test::WriteError(), "");
    const SoundBytes raw = Mp3AsBytes(stream);
    const int streamFrames = 12 * 1152;
    struct Case
    {
        const char* what;
        SoundBytes file;
        int bytesPerSample;
        int length;
        std::int64_t start;
    };
    const SoundBytes fmt16 = Chunk("fmt ", FmtBody(0x55, 2, 44100, 0, 30));
    // The fact bytes are little-endian: A0 86 01 00 is 100000, which becomes the reported length
    // although the stream holds only 12 * 1152 = 13824 samples. The count 0x7FFFFFFF is rejected
    // and the length comes from the frames instead.
    const Case cases[] = {
        {"raw", raw, 2, streamFrames, 0},
        {"ID3v2 tag of 4096 bytes", Mp3Id3Tag(4096) + raw, 2, streamFrames, 4106},
        {"RIFF with fact", Riff(fmt16 + Chunk("fact", SoundBytes("\xA0\x86\x01\x00", 4)) + Chunk("data", raw)), 2,
         100000, 0},
        {"RIFF without fact, trailing chunk", Riff(fmt16 + Chunk("data", raw) + Chunk("LIST", SoundBytes(40, 'x'))), 2,
         streamFrames, 0},
        {"RIFF 8-bit, long fmt", Riff(Chunk("fmt ", FmtBody(0x55, 2, 44100, 8, 4000)) + Chunk("data", raw)), 1,
         streamFrames, 0},
        {"RIFF with an impossible fact", Riff(fmt16 + Chunk("fact", SoundBytes("\xFF\xFF\xFF\x7F", 4)) + Chunk("data", raw)), 2,
         streamFrames, 0},
        {"RIFF fmt above 4096 bytes: searched raw", Riff(Chunk("fmt ", FmtBody(0x55, 2, 44100, 0, 5000)) + raw), 2,
         streamFrames, 0},
    };
    SoundFolder sounds;
    int i = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto file = sounds.Open("mp3-" + std::to_string(i++), c.file);
        ASSERT_NE(file, nullptr) << SoundLastError();
        EXPECT_EQ(file->kind, kSoundKindMpeg);
        EXPECT_EQ(file->rate, 44100);
        EXPECT_EQ(file->channels, 2);
        EXPECT_EQ(file->bytesPerSample, c.bytesPerSample);
        EXPECT_EQ(file->length, c.length);
        // Widening to 64 bits before multiplying keeps long sounds from overflowing. For 13824
        // samples the result is 313 ms, rounded down.
        EXPECT_EQ(file->GetLengthMs(), int(std::int64_t(c.length) * 1000 / 44100));
        EXPECT_EQ(static_cast<SndFileMP3&>(*file).GetStartOffset(), c.start);
        const SoundBytes pcm = Mp3ReadAll(*file, 1000);
        // The size follows from the frames in the stream and not from the length, so the case with
        // 100000 in its fact chunk also yields 13824 samples.
        EXPECT_EQ(pcm.size(), size_t(streamFrames * 2 * c.bytesPerSample));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 55296 bytes of binary
        // samples.
        EXPECT_TRUE(pcm == Mp3DirectPcm(stream, c.bytesPerSample));
        EXPECT_EQ(file->GetPosition(), streamFrames);
        // Rewound, the file plays the same again.
        file->Rewind();
        // This matches only if rewinding also clears the decoder's history; a leftover overlap
        // would change the first frame. The chunk of 333 splits the reads at other places than
        // before.
        EXPECT_TRUE(Mp3ReadAll(*file, 333) == pcm);
    }
}

TEST(SndFileMP3, OpenFailuresAreReportedAndLoseNothing)
{
    const SoundBytes raw = Mp3AsBytes(Mp3Test::Write(Mp3ToneFrames(2, false, 3)));
    struct Case
    {
        const char* what;
        SoundBytes file;
        const char* says;
    };
    // The first file declares 100 bytes of tag but holds only 50 after the tag header. Without a
    // RIFF wrapper the failure is reported as not being a WAV; inside one, the missing frame is
    // named.
    const Case cases[] = {
        {"ID3v2 tag larger than the file", Mp3Id3Tag(100).substr(0, 10) + raw.substr(0, 50), "not a WAV"},
        {"no frame", SoundBytes(3000, '\x11'), "not a WAV"},
        {"RIFF without a frame", Riff(Chunk("fmt ", FmtBody(0x55, 1, 44100, 0)) + Chunk("data", SoundBytes(500, '\0'))),
         "no MPEG-1 or MPEG-2 Layer III frame"},
    };
    SoundFolder sounds;
    int i = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Two cases expect the same words, so a message left over from the case before could
        // otherwise pass for a new one.
        ClearSoundError();
        auto file = sounds.Open("bad-" + std::to_string(i++), c.file);
        EXPECT_EQ(file, nullptr);
        EXPECT_NE(std::strstr(SoundLastError(), c.says), nullptr) << SoundLastError();
    }
    // Failed opens must also give back their source, or the count would grow with each bad file.
    EXPECT_EQ(sounds.sources.Count(), 0);
}

TEST(SndFileMP3, SkipThenReadMatchesReadingFromTheStartWithinAFewFrames)
{
    for (bool lsf : {false, true})
    {
        const SoundBytes raw = Mp3AsBytes(Mp3Test::Write(Mp3ToneFrames(30, lsf, 1)));
        SoundFolder sounds;
        auto whole = sounds.Open("tones.mp3", raw);
        ASSERT_NE(whole, nullptr);
        const SoundBytes reference = Mp3ReadAll(*whole, 4096);
        const int frameSamples = lsf ? 576 : 1152;
        const int fb = whole->GetFrameBytes();
        // The values cover no skip, a skip inside the first frame, exact frame boundaries, points
        // just past them, the last frame, and a skip beyond the 30 frames, which is cut to the
        // end.
        for (int skip : {0, 100, frameSamples, 3 * frameSamples, 3 * frameSamples + 500, 7 * frameSamples + 1,
                         29 * frameSamples + 17, 40 * frameSamples})
        {
            SCOPED_TRACE(testing::Message() << "lsf " << lsf << " skip " << skip);
            // A fresh file for each skip, so no decoder state from an earlier one can hide a loss.
            auto file = sounds.OpenExisting("tones.mp3");
            ASSERT_NE(file, nullptr);
            const int skipped = file->Skip(skip);
            EXPECT_EQ(skipped, std::min(skip, 30 * frameSamples));
            EXPECT_EQ(file->GetPosition(), skipped);
            const SoundBytes rest = Mp3ReadAll(*file, 1000);
            // Fatal, because the loop below indexes the reference with offsets taken from the
            // rest.
            ASSERT_EQ(rest.size(), reference.size() - size_t(skipped * fb));
            // Frames whose main data reach back before the skip point come out silent (one with these streams at
            // MPEG-1, up to two at the smaller MPEG-2 frames); the next frame rebuilds the overlap and the one after
            // the synthesis history.
            size_t last = 0;
            // Leaves in last the number of sample frames up to and including the final difference:
            // with 4 bytes per frame, a last mismatch at byte 4607 gives 1152. It stays 0 when
            // everything matches or nothing is left.
            for (size_t k = 0; k < rest.size(); ++k)
                if (rest[k] != reference[size_t(skipped * fb) + k])
                    last = k / size_t(fb) + 1;
            EXPECT_LE(last, size_t((lsf ? 4 : 3) * frameSamples));
            if (skip < frameSamples)
            {
                EXPECT_EQ(last, 0u);  // inside the decoded frame nothing is lost
            }
        }
    }
}

TEST(SndFileMP3, SkipNeverPassesTheCountWhenFramesChangeSize)
{
    // MPEG-2 frames (576 samples) and MPEG-1 frames (1152) in one stream: a skip must measure each frame by its own
    // header, not by the last one decoded.
    const auto mixed = [](int count, bool lsf, std::initializer_list<int> otherAt)
    {
        // Swapping frames before writing lets one reservoir run through both versions. With 16
        // MPEG-2 frames and one swapped, the stream carries 15 * 576 + 1152 = 9792 samples.
        std::vector<Mp3Test::Frame> frames = Mp3ToneFrames(count, lsf, 3);
        for (int n : otherAt)
            frames[size_t(n)] = Mp3ToneFrames(1, !lsf, 3)[0];
        return Mp3AsBytes(Mp3Test::Write(frames));
    };
    std::ifstream found(BesideProgram(QOV_MP3_FOUND_PATH) + "mixed-mpeg-versions.mp3", std::ios::binary);
    const SoundBytes foundBytes{std::istreambuf_iterator<char>(found), std::istreambuf_iterator<char>()};
    // A file that could not be opened reads as empty and is caught here.
    ASSERT_FALSE(foundBytes.empty());
    struct Case
    {
        const char* name;
        SoundBytes bytes;
    };
    const Case cases[] = {
        {"found: MPEG-2 with one MPEG-1 header", foundBytes},
        {"MPEG-2 with one MPEG-1 frame", mixed(16, true, {5})},
        {"MPEG-1 with two MPEG-2 frames", mixed(10, false, {2, 3})},
        {"alternating", mixed(12, true, {1, 3, 5, 7, 9, 11})},
    };
    SoundFolder sounds;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto whole = sounds.Open("mixed.mp3", c.bytes);
        ASSERT_NE(whole, nullptr);
        // The true length is measured by decoding to the end, since a count derived from one frame
        // size would not fit a mixed stream.
        const int length = int(Mp3ReadAll(*whole, 4096).size() / size_t(whole->GetFrameBytes()));
        // Guarantees that the largest start, 1152, lies inside the sound, as the exact check on
        // the first skip needs.
        ASSERT_GT(length, 2 * 1152);
        // The skips sit one below, on and one above the two frame sizes; 1729 is one past three
        // MPEG-2 frames, and the whole length runs past the end from any start but 0.
        for (int start : {0, 1, 575, 1054, 1152})
            for (int skip : {1, 575, 576, 577, 1151, 1152, 1153, 1729, 5000, length})
            {
                SCOPED_TRACE(testing::Message() << "skip " << skip << " from " << start);
                auto file = sounds.OpenExisting("mixed.mp3");
                ASSERT_NE(file, nullptr);
                ASSERT_EQ(file->Skip(start), start);
                const int skipped = file->Skip(skip);
                EXPECT_EQ(skipped, std::min(skip, length - start));
                EXPECT_EQ(file->GetPosition(), start + skipped);
                // Counting what is left ties the reported position to the data: a skip that went
                // too far would leave too few samples even if its return value looked right.
                EXPECT_EQ(int(Mp3ReadAll(*file, 1000).size() / size_t(file->GetFrameBytes())), length - start - skipped);
            }
    }
}

TEST(SndFileMP3, CachedCopiesPlayLikeTheStream)
{
    const SoundBytes raw = Mp3Id3Tag(300) + Mp3AsBytes(Mp3Test::Write(Mp3ToneFrames(8, true, 3)));
    SoundFolder sounds;
    sounds.folder.Write("c.mp3", raw);
    auto streamed = sounds.OpenExisting("c.mp3");
    ASSERT_NE(streamed, nullptr);
    EXPECT_EQ(streamed->rate, 22050);
    EXPECT_EQ(streamed->channels, 1);
    const SoundBytes expected = Mp3ReadAll(*streamed, 999);
    EXPECT_EQ(expected.size(), size_t(8 * 576 * 2));

    // Declared after the folder and before the files, so the files are destroyed first, then the
    // cache, then the sources it refers to.
    SoundCache cache(sounds.sources);
    cache.SetCapacity(1 << 20);
    std::unique_ptr<SndFile> loader(cache.Open(sounds.Name("c.mp3"), PooledString(), 0));
    ASSERT_NE(loader, nullptr);
    // A cache entry on the first file shows that the sound was taken into the cache and not merely
    // streamed.
    ASSERT_NE(loader->GetCacheEntry(), nullptr);
    std::unique_ptr<SndFile> cached(cache.Open(sounds.Name("c.mp3"), PooledString(), 0));
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->kind, kSoundKindMpeg);
    EXPECT_EQ(cached->length, 8 * 576);
    // The second file is read to its end before the first has delivered a sample, so its data
    // cannot depend on the first being played. Reading the first afterwards shows that the two
    // keep separate positions.
    EXPECT_TRUE(Mp3ReadAll(*cached, 1000) == expected);
    EXPECT_TRUE(Mp3ReadAll(*loader, 1000) == expected);
}

TEST(SndFileMP3, DigitalSilenceDecodesToExactZeros)
{
    for (int mode : {1, 3})
    {
        SoundFolder sounds;
        auto file = sounds.Open("s.mp3", Mp3AsBytes(Mp3Test::Write(Mp3ToneFrames(6, false, mode, true))));
        ASSERT_NE(file, nullptr);
        const SoundBytes pcm = Mp3ReadAll(*file, 512);
        // Checked along with the zeros because an empty result would satisfy the search below.
        EXPECT_EQ(pcm.size(), size_t(6 * 1152 * file->GetFrameBytes()));
        EXPECT_EQ(pcm.find_first_not_of('\0'), SoundBytes::npos);
    }
}

TEST(SndFileMP3, SamplesAreRoundedAndClamped)
{
    // To the nearest step in both widths, halves away from zero (0.5 is 63.5 steps exactly in 8 bits); 16-bit full
    // scale is 2^15 steps, so 1.0 clamps to 32767 and -1.0 reaches -32768.
    const float in[] = {1.0f,         -1.0f,        0.5f,       -0.5f,       2.0f,  -2.0f, 0.0f, 1e30f,
                        0.7f / 32767, -0.7f / 32767, 0.7f / 127, -0.7f / 127, 0.25f, -0.25f,
                        // Two and a half steps, and a float just under half a step (whose sum with 0.5 rounds up
                        // to 1 in float): the wide samples are stored in groups, these cover the group and the rest.
                        2.5f / 32768, -2.5f / 32768, (0.5f - 0x1p-25f) / 32768, -(0.5f - 0x1p-25f) / 32768};
    constexpr int n = int(sizeof in / sizeof in[0]);
    // For example 0.7 / 127 is 180.6 steps of 1/32768 and rounds to 181, while 0.7 / 32767 is just
    // over 0.7 of a step and rounds to 1.
    const std::int16_t wide[n] = {32767, -32768, 16384, -16384, 32767, -32768, 0, 32767, 1,
                                  -1,    181,    -181,  8192,   -8192,  3,      -3, 0, 0};
    // Eight-bit samples are unsigned around 128 with 127 steps to full scale: -1.0 gives 1, and
    // only values beyond it, such as -2.0, clamp to 0. 0.25 is 31.75 steps, hence 160.
    const std::uint8_t narrow[n] = {255, 1, 192, 64, 255, 0, 128, 255, 128, 128, 129, 127, 160, 96, 128, 128, 128, 128};
    std::uint8_t out16[2 * n], out8[n];
    Mp3StoreSamples(in, n, 1, 1, 2, out16);
    Mp3StoreSamples(in, n, 1, 1, 1, out8);
    for (int i = 0; i < n; ++i)
    {
        std::int16_t s;
        // Copied out because a byte array need not be aligned for 16-bit access.
        std::memcpy(&s, out16 + 2 * i, 2);
        EXPECT_EQ(s, wide[i]) << i;
        EXPECT_EQ(out8[i], narrow[i]) << i;
    }
    // A mono frame in a stereo file plays on both channels; a stereo frame in a mono file is mixed.
    std::uint8_t spread[4], mixed[2];
    // The mix is the average of both channels: (0.5 - 0.25) / 2 = 0.125, which is 4096 steps.
    const float mono[] = {0.5f}, stereo[] = {0.5f, -0.25f};
    Mp3StoreSamples(mono, 1, 1, 2, 2, spread);
    Mp3StoreSamples(stereo, 1, 2, 1, 2, mixed);
    std::int16_t a, b, m;
    std::memcpy(&a, spread, 2);
    std::memcpy(&b, spread + 2, 2);
    std::memcpy(&m, mixed, 2);
    EXPECT_EQ(a, 16384);
    EXPECT_EQ(b, 16384);
    EXPECT_EQ(m, 4096);
}

TEST(SndFileMP3, DamagedStreamsEndOrGoOnWithoutHarm)
{
    const std::vector<std::uint8_t> clean = Mp3Test::Write(Mp3ToneFrames(10, false, 1));
    const std::vector<std::uint8_t> cleanLsf = Mp3Test::Write(Mp3ToneFrames(10, true, 0));
    Mp3FileLcg rng{99};
    SoundFolder sounds;
    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE(round);
        // The parity of the round also decides the damage below: flipped bits and inserted garbage
        // meet the MPEG-2 stream, truncation and random bytes the MPEG-1 one.
        std::vector<std::uint8_t> s = round % 2 ? clean : cleanLsf;
        switch (round % 4)
        {
        case 0:  // flipped bits anywhere, headers included
            // The damage grows with the round, from 1 flip in round 0 to 57 in round 56.
            for (int k = 0; k < 1 + round; ++k)
                s[size_t(rng.Range(int(s.size())))] ^= std::uint8_t(1 << rng.Range(8));
            break;
        case 1:  // truncated
            // The new size may be anything from 0 to one byte short of the whole.
            s.resize(size_t(rng.Range(int(s.size()))));
            break;
        case 2:  // garbage between frames
            s.insert(s.begin() + rng.Range(int(s.size())), size_t(1 + rng.Range(300)), std::uint8_t(rng.Range(256)));
            // These bytes begin like an MPEG-1 Layer III header but carry bitrate index 0, so they
            // tempt a search for the sync word.
            s.insert(s.begin() + rng.Range(int(s.size())), {0xFF, 0xFB, 0x00, 0x00, 0xFF});
            break;
        default:  // random bytes over the main data
            // Starting at byte 40 spares the header and side information of the first frame, 4 +
            // 32 bytes in MPEG-1 stereo; later frames may be hit anywhere.
            for (int k = 0; k < 200; ++k)
                s[size_t(40 + rng.Range(int(s.size()) - 40))] = std::uint8_t(rng.Range(256));
            break;
        }
        auto file = sounds.Open("damaged-" + std::to_string(round), SoundBytes(s.begin(), s.end()));
        // Refusing a damaged file is an accepted outcome; the checks below are for those that
        // open.
        if (!file)
            continue;
        const SoundBytes pcm = Mp3ReadAll(*file, 700);
        EXPECT_EQ(pcm.size() % size_t(file->GetFrameBytes()), 0u);
        // Rewinding and skipping pass through the damage by another path than plain reading. The
        // samples are not compared, only that the calls return.
        file->Rewind();
        file->Skip(2000);
        Mp3ReadAll(*file, 50);
    }
}
