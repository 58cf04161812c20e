/*
 * Turns hand-built frames into an MPEG Layer III byte stream, and separately computes the samples
 * those same frames stand for, so that a decoder's output can be measured against plain formulas.
 * Write codes each granule into its own bit sink, joins the sinks, and spreads the result over the
 * free bytes of this and earlier frames. Reference never reads the stream: it starts from the
 * quantised values in the frames and goes through scaling, stereo, alias reduction, inverse
 * transform and synthesis. Both paths share LsfSlen and the standard tables. The error text is
 * reset by each Write, while the overlap and synthesis history live on in the Reference object
 * between calls.
 */
#include "Mp3TestStream.h"

#include "Qov/SoundCore/Mp3/Mp3StandardTables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace Mp3Test
{
    // Splits the 9-bit scale factor field of the low sampling rates into four bit lengths and the
    // row of kNrOfSfbBlock that says how many factors use each. The writer and the reference both
    // call it, so a mistake here would affect both alike. For the ordinary case, 300 gives 300 >>
    // 4 = 18, hence lengths 3 and 3, then 12 >> 2 = 3 and 0, in row 0.
    void LsfSlen(int sfc, int slen[4], int& row, int& preflag, bool intensityRight)
    {
        slen[0] = slen[1] = slen[2] = slen[3] = 0;
        preflag = 0;
        if (intensityRight)
        {
            // The lowest bit is dropped because it selects the intensity step size, which Stereo
            // reads itself. A field of 401 gives i = 200, so row 4 with lengths 1, 1 and 0.
            const int i = sfc >> 1;
            if (i < 180)
                row = 3, slen[0] = i / 36, slen[1] = (i % 36) / 6, slen[2] = (i % 36) % 6;
            else if (i < 244)
                row = 4, slen[0] = ((i - 180) % 64) >> 4, slen[1] = ((i - 180) % 16) >> 2, slen[2] = (i - 180) % 4;
            else
                row = 5, slen[0] = (i - 244) / 3, slen[1] = (i - 244) % 3;
        }
        else if (sfc < 400)
        {
            row = 0;
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc % 16) >> 2, slen[3] = sfc % 4;
        }
        else if (sfc < 500)
        {
            // 450 gives c = 50, so 12 / 5 = 2, 12 % 5 = 2 and 50 % 4 = 2, with no bits for the
            // fourth group.
            const int c = sfc - 400;
            row = 1;
            slen[0] = (c >> 2) / 5, slen[1] = (c >> 2) % 5, slen[2] = c % 4;
        }
        else
        {
            const int c = sfc - 500;
            row = 2;
            slen[0] = c / 3, slen[1] = c % 3;
            // Low-rate side information has no preflag bit, so this range of the field is what
            // switches the pretab on.
            preflag = 1;
        }
    }

    namespace
    {
        using namespace Qov;

        // Holds the latest problem only: a second one in the same Write replaces the first.
        std::string gMp3WriterError;

        // Packs bits from the top of each byte down. The count in bits is exact, while bytes is
        // rounded up to whole bytes with zeros in the unused tail.
        struct BitSink
        {
            std::vector<std::uint8_t> bytes;
            size_t bits = 0;
            // Writes the low n bits of value, highest first, and ignores anything above them. An n
            // of 0 writes nothing, which the scale factor code relies on for groups of length 0.
            // Put(5, 3) on an empty sink leaves the byte 0xA0.
            void Put(std::uint32_t value, int n)
            {
                for (int i = n - 1; i >= 0; --i)
                {
                    if (bits % 8 == 0)
                        bytes.push_back(0);
                    if ((value >> i) & 1)
                        bytes.back() |= std::uint8_t(0x80 >> (bits % 8));
                    ++bits;
                }
            }
        };

        // Finds the list that really holds a table's codes, since several tables share one. Tables
        // 4 and 14 are sent to 3 and 13 directly.
        const Mp3Std::HuffList& CodesFor(int table)
        {
            const int of = table == 4 ? 3 : table == 14 ? 13 : Mp3Std::kHuffLists[table].codesOf;
            return Mp3Std::kHuffLists[of];
        }

        // Searches the list for the pair. A pair the table cannot express writes no bits and sets
        // the error text, so coding goes on and the caller has to look at WriteError.
        void PutCode(BitSink& out, int table, int x, int y)
        {
            const Mp3Std::HuffList& list = CodesFor(table);
            for (int c = 0; c < list.count; ++c)
                if (list.codes[c].x == x && list.codes[c].y == y)
                {
                    out.Put(list.codes[c].bits, list.codes[c].length);
                    return;
                }
            gMp3WriterError = "no code for " + std::to_string(x) + "," + std::to_string(y) + " in table " + std::to_string(table);
        }

        // Chooses a table wide enough for the largest magnitude in a region. It aims at a valid
        // stream, not the shortest one.
        int PickTable(int maxAbs)
        {
            if (maxAbs == 0)
                return 0;
            if (maxAbs <= 1)
                return 1;
            if (maxAbs <= 2)
                return 2;
            if (maxAbs <= 3)
                return 5;
            if (maxAbs <= 5)
                return 7;
            if (maxAbs <= 7)
                return 10;
            if (maxAbs <= 15)
                return 13;
            // Escape tables reach 15 plus what their extra bits hold. A maximum of 100 passes over
            // table 20, whose 6 bits reach 78, and takes 21, whose 8 bits reach 270. Magnitudes
            // must not exceed 8206, the reach of 13 bits.
            for (int t = 16; t < 32; ++t)
                if (15 + (1 << Mp3Std::kHuffLists[t].linbits) - 1 >= maxAbs)
                    return t;
            return 31;
        }

        // True for the right channel of a joint stereo frame with the intensity bit set. Its scale
        // factors then double as stereo positions, and at low sampling rates they are split into
        // lengths differently.
        bool IntensityRight(const Frame& f, int ch) { return ch == 1 && f.mode == 1 && (f.modeExtension & 1); }

        // What Write needs from one coded granule: the bits themselves, and the values that only
        // become known while coding and must go into the side information.
        struct Coded
        {
            BitSink bits;
            int bigValues = 0;
            int tables[3] = {};
        };

        void RegionStarts(const Frame& f, const Granule& g, int& r1, int& r2)
        {
            const int* L = Mp3Std::kSfbLong[f.lsf][f.samplingIndex];
            if (g.windowSwitching)
            {
                // With window switching the region counts are not sent, so the first boundary is
                // fixed and the second at 576 leaves the third region empty.
                r1 = g.blockType == 2 ? 36 : L[8];
                r2 = 576;
            }
            else
            {
                // The counts are stored one less than the number of bands: 5 and 2 put the
                // boundaries at L[6] and L[9]. The largest counts, 15 and 7, would reach index 24,
                // so the index is held at 22, the end of the spectrum.
                r1 = L[std::min(g.region0Count + 1, 22)];
                r2 = L[std::min(g.region0Count + g.region1Count + 2, 22)];
            }
        }

        // Scale factors then Huffman codes of one granule of one channel.
        void CodeGranule(const Frame& f, int gr, int ch, Coded& c)
        {
            const Granule& g = f.gr[gr][ch];
            BitSink& out = c.bits;
            const bool isShort = g.windowSwitching && g.blockType == 2;
            if (!f.lsf)
            {
                // One field selects two lengths, the first for the lower bands and the second for
                // the higher ones.
                const int s1 = Mp3Std::kSlen[g.scalefacCompress][0], s2 = Mp3Std::kSlen[g.scalefacCompress][1];
                if (isShort)
                {
                    int sfb = 0;
                    if (g.mixed)
                    {
                        // A mixed block sends 8 long bands for the first 36 lines and continues
                        // with short band 3, which starts at that same line.
                        for (int b = 0; b < 8; ++b)
                            out.Put(g.sfL[b], s1);
                        sfb = 3;
                    }
                    for (; sfb < 12; ++sfb)
                        for (int w = 0; w < 3; ++w)
                            out.Put(g.sfS[sfb][w], sfb < 6 ? s1 : s2);
                }
                else
                {
                    for (int b = 0; b < 4; ++b)
                    {
                        // In the second granule a group marked in scfsi is left out, because the
                        // reader takes it over from the first granule. Channel makes the same
                        // substitution.
                        if (gr == 1 && f.scfsi[ch][b])
                            continue;
                        for (int sfb = Mp3Std::kScfsiBands[b][0]; sfb <= Mp3Std::kScfsiBands[b][1]; ++sfb)
                            out.Put(g.sfL[sfb], sfb < 11 ? s1 : s2);
                    }
                }
            }
            else
            {
                int slen[4], row, preflag;
                LsfSlen(g.scalefacCompress, slen, row, preflag, IntensityRight(f, ch));
                // Column of kNrOfSfbBlock: 0 for long, 1 for short and 2 for mixed blocks.
                const int block = isShort ? (g.mixed ? 2 : 1) : 0;
                std::vector<int> values;
                if (block == 0)
                    for (int sfb = 0; sfb < 21; ++sfb)
                        values.push_back(g.sfL[sfb]);
                else
                {
                    int first = 0;
                    if (block == 2)
                    {
                        for (int sfb = 0; sfb < 6; ++sfb)
                            values.push_back(g.sfL[sfb]);
                        first = 3;
                    }
                    for (int sfb = first; sfb < 12; ++sfb)
                        for (int w = 0; w < 3; ++w)
                            values.push_back(g.sfS[sfb][w]);
                }
                // The factors are first listed in stream order and then cut into four groups. The
                // index must advance even for a group of length 0, or later groups would take the
                // wrong factors. The listed 21, 36 or 33 values match the sums of the groups.
                size_t at = 0;
                for (int k = 0; k < 4; ++k)
                    for (int j = 0; j < Mp3Std::kNrOfSfbBlock[row][block][k]; ++j)
                        out.Put(values.at(at++), slen[k]);
            }

            // Trailing zeros are dropped in pairs, since the decoder fills the rest of the
            // spectrum with zeros by itself.
            int count1End = 576;
            while (count1End > 1 && g.q[count1End - 1] == 0 && g.q[count1End - 2] == 0)
                count1End -= 2;
            int bigEnd = count1End;
            while (bigEnd >= 4 && std::abs(g.q[bigEnd - 1]) <= 1 && std::abs(g.q[bigEnd - 2]) <= 1 &&
                   std::abs(g.q[bigEnd - 3]) <= 1 && std::abs(g.q[bigEnd - 4]) <= 1)
                bigEnd -= 4;
            // The count1 region must be whole quadruples from bigEnd on.
            if ((count1End - bigEnd) % 4)
                count1End = bigEnd + (count1End - bigEnd + 3) / 4 * 4;
            // The side information counts pairs, not lines, so a full spectrum gives 288 and fits
            // the 9-bit field.
            c.bigValues = bigEnd / 2;
            int r1, r2;
            RegionStarts(f, g, r1, r2);
            // Boundaries beyond the coded pairs are pulled back to bigEnd, which leaves those
            // regions empty.
            const int ends[3] = {std::min(r1, bigEnd), std::min(r2, bigEnd), bigEnd};
            int i = 0;
            for (int region = 0; region < 3; ++region)
            {
                int maxAbs = 0;
                for (int k = i; k < ends[region]; ++k)
                    maxAbs = std::max(maxAbs, std::abs(g.q[k]));
                // A tableSelect of 0 or more forces that table, which lets a test exercise a
                // particular one. A negative value lets the region's maximum decide.
                int table = g.tableSelect[region] >= 0 ? g.tableSelect[region] : PickTable(maxAbs);
                if (region == 2 && g.windowSwitching)
                    table = 0;
                c.tables[region] = table;
                const int linbits = Mp3Std::kHuffLists[table].linbits;
                // Table 0 stands for a region of zeros and writes no bits, but i still has to move
                // on to the next region.
                for (; i < ends[region]; i += 2)
                {
                    if (table == 0)
                        continue;
                    int v[2] = {g.q[i], g.q[i + 1]};
                    int code[2];
                    // In escape tables 15 means that more bits follow. With 6 extra bits a
                    // magnitude of 20 is coded as 15 and then a 5.
                    for (int k = 0; k < 2; ++k)
                        code[k] = linbits ? std::min(std::abs(v[k]), 15) : std::abs(v[k]);
                    PutCode(out, table, code[0], code[1]);
                    // After the pair's code comes everything for x, extra bits then sign, and
                    // after that the same for y.
                    for (int k = 0; k < 2; ++k)
                    {
                        // A magnitude of exactly 15 must also write its extra bits, as zeros,
                        // because the reader expects them whenever it sees 15.
                        if (linbits && code[k] == 15)
                            out.Put(std::uint32_t(std::abs(v[k]) - 15), linbits);
                        if (v[k])
                            out.Put(v[k] < 0 ? 1 : 0, 1);
                    }
                }
            }
            for (; i < count1End; i += 4)
            {
                // Forms a four-bit number with the first line on top: 1, 0, 0, -1 gives 9. The
                // signs follow the code, one bit for each nonzero line.
                int value = 0;
                for (int k = 0; k < 4; ++k)
                    value = value * 2 + (i + k < 576 && g.q[i + k] ? 1 : 0);
                const Mp3Std::HuffList& quad = Mp3Std::kHuffLists[32 + g.count1Table];
                for (int c2 = 0; c2 < quad.count; ++c2)
                    if (quad.codes[c2].x == value)
                        out.Put(quad.codes[c2].bits, quad.codes[c2].length);
                for (int k = 0; k < 4; ++k)
                    if (i + k < 576 && g.q[i + k])
                        out.Put(g.q[i + k] < 0 ? 1 : 0, 1);
            }
        }
    }

    // Empty after a Write that met no problem. The reference is to shared text, so copy it if it
    // must outlive the next Write.
    const std::string& WriteError() { return gMp3WriterError; }

    // Builds the whole stream. maxBegin caps how many bytes back a frame's data may start, and 0
    // keeps every frame's data within itself. If a frame's data do not fit, the error is set and
    // the stream is returned as it stands, with that frame's header written but its data missing.
    std::vector<std::uint8_t> Write(const std::vector<Frame>& frames, int maxBegin)
    {
        gMp3WriterError.clear();
        std::vector<std::uint8_t> stream;
        std::vector<size_t> bodies;  // stream offset of every main-data byte, in main-data order
        size_t used = 0;             // main-data bytes taken by the frames so far
        for (const Frame& f : frames)
        {
            const int channels = f.mode == 3 ? 1 : 2;
            const int granules = f.lsf ? 1 : 2;
            Coded coded[2][2];
            BitSink main;
            for (int gr = 0; gr < granules; ++gr)
                for (int ch = 0; ch < channels; ++ch)
                {
                    CodeGranule(f, gr, ch, coded[gr][ch]);
                    const BitSink& b = coded[gr][ch].bits;
                    // Granules follow each other without byte alignment, so they are joined bit by
                    // bit. Appending whole bytes would insert the padding of each sink.
                    for (size_t k = 0; k < b.bits; ++k)
                        main.Put((b.bytes[k / 8] >> (7 - k % 8)) & 1, 1);
                }
            // The check bit is inverted: 1 means that no check word follows. MPEG-1 without check
            // word, bit rate index 9 and all other fields 0 gives 0xFFFB9000.
            const std::uint32_t word = 0xFFE00000u | (f.lsf ? 2u : 3u) << 19 | 1u << 17 | (f.crc ? 0u : 1u) << 16 |
                                       std::uint32_t(f.bitrateIndex) << 12 | std::uint32_t(f.samplingIndex) << 10 |
                                       std::uint32_t(f.padding) << 9 | std::uint32_t(f.mode) << 6 |
                                       std::uint32_t(f.modeExtension) << 4;
            const Mp3Std::FrameFacts& facts = Mp3Std::kFrameFacts[f.lsf];
            // The division truncates before the padding byte is added and the 4 header bytes are
            // removed. MPEG-1 at 128 kbit/s and 44100 Hz gives 417 - 4 = 413.
            const int payload = int(std::int64_t(facts.slotFactor) * Mp3Std::kBitrateKbps[f.lsf][f.bitrateIndex] * 1000 /
                                    Mp3Std::kSampleRate[f.lsf][f.samplingIndex]) +
                                f.padding - 4;
            const int side = channels == 1 ? facts.sideInfoMono : facts.sideInfoStereo;
            // Bytes left for main data once the side information and the optional check word are
            // taken out: 413 - 32 = 381 for MPEG-1 stereo without check word.
            const int room = payload - side - (f.crc ? 2 : 0);
            // The frame's data begin as far back in the free bytes of earlier frames as allowed.
            const size_t begin =
                std::min(bodies.size() - used, size_t(std::min(maxBegin, f.lsf ? 255 : 511)));
            // bodies does not yet include this frame's own bytes, so its size marks where they
            // will start. With 1000 bytes so far, 700 used and a cap of 511, begin is 300 and the
            // data start at 700. With a cap of 100 they start at 900, and the 200 bytes between
            // stay zero.
            const size_t dataStart = bodies.size() - begin;
            BitSink si;
            // The field has 9 bits for MPEG-1 and 8 for the low rates, which is where the limits
            // 511 and 255 come from.
            si.Put(std::uint32_t(begin), f.lsf ? 8 : 9);
            // Private bits, whose number makes the side information end on a whole byte.
            si.Put(0, f.lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
            if (!f.lsf)
                for (int ch = 0; ch < channels; ++ch)
                    for (int b = 0; b < 4; ++b)
                        si.Put(std::uint32_t(f.scfsi[ch][b]), 1);
            for (int gr = 0; gr < granules; ++gr)
                for (int ch = 0; ch < channels; ++ch)
                {
                    const Granule& g = f.gr[gr][ch];
                    const Coded& c = coded[gr][ch];
                    // The length covers scale factors and Huffman codes together and is exact to
                    // the bit, since the next granule starts right after it. The 12-bit field
                    // allows at most 4095.
                    si.Put(std::uint32_t(c.bits.bits), 12);
                    si.Put(std::uint32_t(c.bigValues), 9);
                    si.Put(std::uint32_t(g.globalGain), 8);
                    si.Put(std::uint32_t(g.scalefacCompress), f.lsf ? 9 : 4);
                    si.Put(g.windowSwitching, 1);
                    // Both branches take 22 bits, 2 + 1 + 10 + 9 or 15 + 4 + 3, so the size of the
                    // side information does not depend on the block type.
                    if (g.windowSwitching)
                    {
                        si.Put(std::uint32_t(g.blockType), 2);
                        si.Put(g.mixed, 1);
                        for (int k = 0; k < 2; ++k)
                            si.Put(std::uint32_t(c.tables[k]), 5);
                        for (int k = 0; k < 3; ++k)
                            si.Put(std::uint32_t(g.subblockGain[k]), 3);
                    }
                    else
                    {
                        for (int k = 0; k < 3; ++k)
                            si.Put(std::uint32_t(c.tables[k]), 5);
                        si.Put(std::uint32_t(g.region0Count), 4);
                        si.Put(std::uint32_t(g.region1Count), 3);
                    }
                    if (!f.lsf)
                        si.Put(std::uint32_t(g.preflag), 1);
                    si.Put(std::uint32_t(g.scalefacScale), 1);
                    si.Put(std::uint32_t(g.count1Table), 1);
                }
            // For MPEG-1 stereo the fields add up to 20 + 4 * 59 = 256 bits, or 32 bytes. A change
            // to any field width shows up here.
            if (si.bytes.size() != size_t(side))
                gMp3WriterError = "side information of the wrong size";
            for (int k = 3; k >= 0; --k)
                stream.push_back(std::uint8_t(word >> (8 * k)));
            // Constant bytes occupy the place of the check word; they are not computed from the
            // frame.
            if (f.crc)
                stream.push_back(0x12), stream.push_back(0x34);
            stream.insert(stream.end(), si.bytes.begin(), si.bytes.end());
            // The frame's data bytes are reserved as zeros and their positions noted. Headers and
            // side information lie between the frames' bytes, so positions in main data and in the
            // stream differ.
            for (int k = 0; k < room; ++k)
            {
                bodies.push_back(stream.size());
                stream.push_back(0);
            }
            if (dataStart + main.bytes.size() > bodies.size())
            {
                gMp3WriterError = "frame data do not fit: " + std::to_string(main.bytes.size()) + " bytes, " +
                                  std::to_string(begin + size_t(room)) + " available";
                return stream;
            }
            // Scatters the data through the noted positions, so one frame's data can begin in an
            // earlier frame and continue past this frame's header.
            for (size_t k = 0; k < main.bytes.size(); ++k)
                stream[bodies[dataStart + k]] = main.bytes[k];
            // Whatever lies beyond this point is free for the next frame to start in. Skipped
            // bytes before dataStart count as used, since data must stay in frame order.
            used = dataStart + main.bytes.size();
        }
        return stream;
    }

    // Computes sign(q) * |q|^(4/3) * 2^((globalGain - 210 - scaleExponentQuarter) / 4). The last
    // argument counts quarter powers of two and attenuates. With q 8, gain 214 and no scaling the
    // result is 16 * 2 = 32.
    double Reference::Requantise(int q, int globalGain, int scaleExponentQuarter)
    {
        const double mag = std::pow(std::fabs(double(q)), 4.0 / 3.0);
        return (q < 0 ? -mag : mag) * std::pow(2.0, 0.25 * (globalGain - 210 - scaleExponentQuarter));
    }

    // Direct evaluation of the inverse transform: n / 2 inputs give n outputs, without window or
    // scaling, which Decode applies. The buffers must not overlap, because every output reads all
    // the inputs.
    void Reference::Imdct(const double* in, int n, double* out)
    {
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < n; ++i)
        {
            double sum = 0;
            for (int k = 0; k < n / 2; ++k)
                sum += in[k] * std::cos(pi / (2 * n) * (2 * i + 1 + n / 2) * (2 * k + 1));
            out[i] = sum;
        }
    }

    // Turns one sample from each of the 32 subbands into 32 output samples. The vector v holds the
    // last 16 transformed blocks of 64 values, newest first, so calls must follow time order and
    // each channel needs its own v.
    void Reference::Synthesis(const double s[32], double v[1024], double out[32])
    {
        const double pi = 3.14159265358979323846;
        // Runs from the top down so that each value is moved before its place is overwritten.
        for (int i = 1023; i >= 64; --i)
            v[i] = v[i - 64];
        for (int i = 0; i < 64; ++i)
        {
            double sum = 0;
            for (int k = 0; k < 32; ++k)
                sum += std::cos((16 + i) * (2 * k + 1) * pi / 64) * s[k];
            v[i] = sum;
        }
        double u[512];
        // From each 128 values of v the first 32 and the last 32 are taken. For i = 7 the last
        // index is 896 + 96 + 31 = 1023, the end of the vector.
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 32; ++j)
            {
                u[64 * i + j] = v[128 * i + j];
                u[64 * i + 32 + j] = v[128 * i + 96 + j];
            }
        // Each output sample is the sum of 16 windowed values spaced 32 apart.
        for (int j = 0; j < 32; ++j)
        {
            double sum = 0;
            for (int i = 0; i < 16; ++i)
                sum += u[j + 32 * i] * Mp3Std::kSynthesisWindow[j + 32 * i];
            out[j] = sum;
        }
    }

    // Fills all 576 lines of xr with scaled values straight from the frame. Short blocks come out
    // with the three windows interleaved, the order in which Decode picks them apart.
    void Reference::Channel(const Frame& f, int gr, int ch, double* xr)
    {
        const Granule& g = f.gr[gr][ch];
        // Scale factors as the decoder sees them (MPEG-1 granule 1 reuses granule 0's with scfsi).
        int sfL[22];
        for (int b = 0; b < 22; ++b)
            sfL[b] = g.sfL[b];
        if (!f.lsf && gr == 1)
            for (int band = 0; band < 4; ++band)
                if (f.scfsi[ch][band])
                    for (int b = Mp3Std::kScfsiBands[band][0]; b <= Mp3Std::kScfsiBands[band][1]; ++b)
                        sfL[b] = f.gr[0][ch].sfL[b];
        int slen[4], row, lsfPre = 0;
        // Called here only for the preflag; the lengths and the row are not used.
        if (f.lsf)
            LsfSlen(g.scalefacCompress, slen, row, lsfPre, IntensityRight(f, ch));
        const int pre = f.lsf ? lsfPre : g.preflag;
        // In quarter powers of two: a scale factor step attenuates by 2^-0.5 normally and by 2^-1
        // with scalefacScale set.
        const int mult = 2 * (1 + g.scalefacScale);
        const int* L = Mp3Std::kSfbLong[f.lsf][f.samplingIndex];
        const int* S = Mp3Std::kSfbShort[f.lsf][f.samplingIndex];
        const bool isShort = g.windowSwitching && g.blockType == 2;
        for (int i = 0; i < 576; ++i)
            xr[i] = 0;
        int sfb = 0;
        if (!isShort || g.mixed)
            for (; sfb < 22 && L[sfb] < (isShort ? 36 : 576); ++sfb)
                for (int i = L[sfb]; i < L[sfb + 1]; ++i)
                    xr[i] = Requantise(g.q[i], g.globalGain, mult * (sfL[sfb] + pre * Mp3Std::kPretab[sfb]));
        if (isShort)
            for (int b = g.mixed ? 3 : 0; b < 13; ++b)
            {
                const int width = S[b + 1] - S[b];
                for (int w = 0; w < 3; ++w)
                    for (int j = 0; j < width; ++j)
                        xr[3 * (S[b] + j) + w] = Requantise(g.q[3 * S[b] + w * width + j], g.globalGain,
                                                            8 * g.subblockGain[w] + mult * (b < 12 ? g.sfS[b][w] : 0));
            }
    }

    // Middle/side on every line that is not intensity-coded; intensity coding (long blocks) above the right
    // channel's last non-zero band, from the right channel's scale factors as positions.
    void Reference::Stereo(const Frame& f, int gr, double (*xr)[576])
    {
        const double pi = 3.14159265358979323846;
        bool coded[576] = {};
        const Granule& right = f.gr[gr][1];
        if ((f.modeExtension & 1) && !right.windowSwitching)
        {
            const int* L = Mp3Std::kSfbLong[f.lsf][f.samplingIndex];
            int sfR[22];
            for (int b = 0; b < 22; ++b)
                sfR[b] = right.sfL[b];
            if (!f.lsf && gr == 1)
                for (int band = 0; band < 4; ++band)
                    if (f.scfsi[1][band])
                        for (int b = Mp3Std::kScfsiBands[band][0]; b <= Mp3Std::kScfsiBands[band][1]; ++b)
                            sfR[b] = f.gr[0][1].sfL[b];
            // At low rates the position with all bits set means that a band is not
            // intensity-coded. Two bits give 3; a length of 0 gives 0, so a group without bits is
            // never intensity-coded.
            int illegal[22];
            if (f.lsf)
            {
                int slen[4], row, pre;
                LsfSlen(right.scalefacCompress, slen, row, pre, true);
                int b = 0;
                for (int k = 0; k < 4; ++k)
                    for (int j = 0; j < Mp3Std::kNrOfSfbBlock[row][0][k]; ++j, ++b)
                        illegal[b] = (1 << slen[k]) - 1;
                // Band 21 has no scale factor in the stream, so it follows band 20, as its
                // position does below.
                illegal[21] = illegal[20];
            }
            // Ends as the first band lying wholly above the right channel's last nonzero line. It
            // stays 0 for a silent right channel and becomes 22, leaving nothing to do, when band
            // 21 is in use.
            int start = 0;
            for (int i = 575; i >= 0; --i)
                if (right.q[i])
                {
                    while (L[start] <= i)
                        ++start;
                    break;
                }
            for (int b = start; b < 22; ++b)
            {
                // Band 21 borrows band 20's position, but only if band 20 is itself above the
                // right channel's content; otherwise it uses 0.
                const int pos = b < 21 ? sfR[b] : (start <= 20 ? sfR[20] : 0);
                double kl, kr;
                if (!f.lsf)
                {
                    // Position 7 marks a band as not intensity-coded. Its lines stay unmarked so
                    // that middle/side can still apply to them.
                    if (pos == 7)
                        continue;
                    // Position 3 gives t = 1 and half to each side. At position 6 the tangent is
                    // huge but finite in double precision, so the left gets practically everything
                    // without a special case.
                    const double t = std::tan(pos * pi / 12);
                    kl = t / (1 + t), kr = 1 / (1 + t);
                }
                else
                {
                    if (pos == illegal[b])
                        continue;
                    const double base = (right.scalefacCompress & 1) ? std::sqrt(0.5) : std::pow(2.0, -0.25);
                    // Odd positions weaken the left channel and even ones the right, while 0
                    // leaves both at full level. Position 3 with the square root of one half gives
                    // the left 0.5.
                    kl = pos & 1 ? std::pow(base, (pos + 1) / 2) : 1.0;
                    kr = pos & 1 ? 1.0 : std::pow(base, pos / 2);
                }
                for (int i = L[b]; i < L[b + 1]; ++i)
                {
                    // Both outputs come from the left channel's line, so it is saved before being
                    // overwritten.
                    const double x = xr[0][i];
                    xr[0][i] = x * kl;
                    xr[1][i] = x * kr;
                    coded[i] = true;
                }
            }
        }
        if (f.modeExtension & 2)
            for (int i = 0; i < 576; ++i)
                if (!coded[i])
                {
                    const double m = xr[0][i], s = xr[1][i];
                    xr[0][i] = (m + s) / std::sqrt(2.0);
                    xr[1][i] = (m - s) / std::sqrt(2.0);
                }
    }

    // Returns channel-interleaved samples, 576 per channel for every granule. overlap_ and v_ are
    // not reset here, so a second call continues where the first one ended.
    std::vector<double> Reference::Decode(const std::vector<Frame>& frames)
    {
        const double pi = 3.14159265358979323846;
        std::vector<double> out;
        for (const Frame& f : frames)
        {
            const int channels = f.mode == 3 ? 1 : 2;
            const int granules = f.lsf ? 1 : 2;
            for (int gr = 0; gr < granules; ++gr)
            {
                double xr[2][576];
                for (int ch = 0; ch < channels; ++ch)
                    Channel(f, gr, ch, xr[ch]);
                // Stereo needs both spectra complete and has to come before alias reduction, which
                // mixes lines across subband edges.
                if (channels == 2 && f.mode == 1)
                    Stereo(f, gr, xr);
                std::vector<double> pcm(size_t(576 * channels));
                for (int ch = 0; ch < channels; ++ch)
                {
                    const Granule& g = f.gr[gr][ch];
                    const bool isShort = g.windowSwitching && g.blockType == 2;
                    double* x = xr[ch];
                    // Long blocks smooth all 31 edges between subbands, pure short blocks none,
                    // and mixed blocks only the edge between the two long subbands.
                    const int bounds = isShort ? (g.mixed ? 1 : 0) : 31;
                    for (int sb = 1; sb <= bounds; ++sb)
                        for (int i = 0; i < 8; ++i)
                        {
                            const double c = Mp3Std::kAliasC[i];
                            const double cs = 1 / std::sqrt(1 + c * c), ca = c / std::sqrt(1 + c * c);
                            // Both lines are read before either is written, since each result
                            // needs the two old values. The pairs lie mirrored around the subband
                            // edge.
                            const double bu = x[18 * sb - 1 - i], bd = x[18 * sb + i];
                            x[18 * sb - 1 - i] = bu * cs - bd * ca;
                            x[18 * sb + i] = bd * cs + bu * ca;
                        }
                    double hybrid[576];
                    for (int sb = 0; sb < 32; ++sb)
                    {
                        const int type = g.windowSwitching ? (g.mixed && sb < 2 ? 0 : g.blockType) : 0;
                        double z[36] = {};
                        if (type == 2)
                        {
                            // The three short windows are picked apart with a stride of 3, and
                            // their 12 samples are added at offsets 6, 12 and 18. Neighbours
                            // overlap by 6, and the first and last 6 of the 36 samples stay zero.
                            for (int w = 0; w < 3; ++w)
                            {
                                double in[6], y[12];
                                for (int k = 0; k < 6; ++k)
                                    in[k] = x[18 * sb + 3 * k + w];
                                Imdct(in, 12, y);
                                for (int i = 0; i < 12; ++i)
                                    z[6 + 6 * w + i] += y[i] * std::sin(pi / 12 * (i + 0.5));
                            }
                        }
                        else
                        {
                            double y[36];
                            Imdct(x + 18 * sb, 36, y);
                            for (int i = 0; i < 36; ++i)
                            {
                                // Type 1 keeps the long rise, holds 1 for samples 18 to 23, falls
                                // along a short sine until 29 and ends in zeros. Type 3 is its
                                // mirror image. These shapes join long blocks to short ones.
                                double w = std::sin(pi / 36 * (i + 0.5));
                                if (type == 1)
                                    w = i < 18 ? w : i < 24 ? 1 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0;
                                if (type == 3)
                                    w = i < 6 ? 0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : w;
                                z[i] = y[i] * w;
                            }
                        }
                        for (int i = 0; i < 18; ++i)
                        {
                            // The first half is added to what the previous granule left behind,
                            // and the second half is kept for the next. Swapping the two lines
                            // would add this granule to itself.
                            hybrid[18 * sb + i] = z[i] + overlap_[ch][18 * sb + i];
                            overlap_[ch][18 * sb + i] = z[18 + i];
                        }
                        // Every second time sample of the odd subbands is negated to undo the
                        // frequency inversion of the filter bank.
                        if (sb & 1)
                            for (int i = 1; i < 18; i += 2)
                                hybrid[18 * sb + i] = -hybrid[18 * sb + i];
                    }
                    for (int slot = 0; slot < 18; ++slot)
                    {
                        double s[32], o[32];
                        for (int k = 0; k < 32; ++k)
                            s[k] = hybrid[18 * k + slot];
                        Synthesis(s, v_[ch], o);
                        // With two channels, slot 1 and j = 2, the right channel lands at (32 + 2)
                        // * 2 + 1 = 69.
                        for (int j = 0; j < 32; ++j)
                            pcm[size_t((slot * 32 + j) * channels + ch)] = o[j];
                    }
                }
                out.insert(out.end(), pcm.begin(), pcm.end());
            }
        }
        return out;
    }

    // Compares the first count samples, or fewer if the reference is shorter, and returns the
    // ratio of signal to error energy in decibels. An error one millionth of the signal energy
    // gives 60.
    double SignalToErrorDb(const std::vector<double>& reference, const float* decoded, size_t count)
    {
        double signal = 0, error = 0;
        for (size_t i = 0; i < count && i < reference.size(); ++i)
        {
            signal += reference[i] * reference[i];
            const double e = reference[i] - double(decoded[i]);
            error += e * e;
        }
        // An exact match would divide by zero, so a fixed high figure is returned. The same
        // happens when there is nothing to compare.
        if (error == 0)
            return 400;
        return 10 * std::log10(signal / error);
    }
}
