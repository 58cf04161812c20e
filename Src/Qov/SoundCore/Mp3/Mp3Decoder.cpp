/*
 * Turns MPEG-1 and MPEG-2 Layer III frames into interleaved float samples, one frame a call. A
 * frame's main data is joined to bytes kept from earlier frames; each granule then goes through
 * scale factors, Huffman values, requantised lines, stereo, the inverse transform with overlap,
 * and the synthesis filter bank. The integer lines and the subband samples have one buffer for
 * both channels, so each must be consumed before the next channel is decoded. Reservoir, overlap
 * and synthesis ring live on between frames: frames have to arrive in stream order, and a jump
 * calls for a reset.
 */
#include "Qov/SoundCore/Mp3/Mp3Decoder.h"

#include "Qov/SoundCore/Mp3/Mp3StandardTables.h"
#include "Qov/SoundCore/Mp3/Mp3Tables.h"

#include <algorithm>
#include <cstring>

namespace Qov
{
    // Unpacks the 32-bit header and derives the frame's sizes. On false the fields may be partly
    // filled and are not to be used.
    bool Mp3ParseHeader(uint32_t w, Mp3Header& h)
    {
        if (!Mp3IsSync(w))
            return false;
        h.versionBits = (w >> 19) & 3;
        h.layerBits = (w >> 17) & 3;
        h.protection = (w >> 16) & 1;
        h.bitrateIndex = (w >> 12) & 15;
        h.samplingIndex = (w >> 10) & 3;
        h.padding = (w >> 9) & 1;
        h.privateBit = (w >> 8) & 1;
        h.mode = (w >> 6) & 3;
        h.modeExtension = (w >> 4) & 3;
        h.copyright = (w >> 3) & 1;
        h.original = (w >> 2) & 1;
        h.emphasis = w & 3;
        // Accepts Layer III of MPEG-1 (version bits 3) and MPEG-2 (2). Bitrate index 0 is the free
        // format, which gives no length to compute; refusing it along with the reserved indices
        // also keeps the table lookups and the division below valid.
        if (h.versionBits == 1 || h.versionBits == 0 || h.layerBits != 1 || h.bitrateIndex == 15 ||
            h.bitrateIndex == 0 || h.samplingIndex == 3)
            return false;
        h.lsf = h.versionBits == 2 ? 1 : 0;
        h.channels = h.mode == 3 ? 1 : 2;
        h.bitrate = Mp3Std::kBitrateKbps[h.lsf][h.bitrateIndex];
        h.sampleRate = Mp3Std::kSampleRate[h.lsf][h.samplingIndex];
        const Mp3Std::FrameFacts& f = Mp3Std::kFrameFacts[h.lsf];
        h.sideInfoBytes = h.channels == 1 ? f.sideInfoMono : f.sideInfoStereo;
        h.samplesPerFrame = f.samplesPerFrame;
        h.granules = f.granules;
        // Bytes after the 4-byte header, check word and side information included. With a slot
        // factor of 144, 128 kbit/s at 44100 Hz gives 417, so the payload is 413, or 414 with
        // padding.
        h.payload =
            static_cast<int>(static_cast<int64_t>(f.slotFactor) * h.bitrate * 1000 / h.sampleRate) + h.padding - 4;
        // The extension bits count in joint stereo (mode 1) alone; an extension of 3 turns both
        // methods on.
        h.msStereo = h.mode == 1 && (h.modeExtension & 2) != 0;
        h.intensity = h.mode == 1 && (h.modeExtension & 1) != 0;
        return true;
    }

    namespace
    {
        // Lanes are rearranged with __builtin_shufflevector, which g++ (from 12) and clang both take, with the lane
        // numbers as constants: g++'s own __builtin_shuffle with a mask vector is unknown to clang.
        using Mp3Four = float __attribute__((vector_size(16)));

        // The sums over Lines table rows of in[step * k] times row k, for the 4 * Groups outputs of a row side by
        // side: four to a vector, kept in registers, each summing its products one by one in the order of k.
        template <int Lines, int Groups, int Columns>
        [[gnu::always_inline]] inline void Mp3RowSums(const float* in, int step, const float (*table)[Columns],
                                                      float* out)
        {
            // A table row is loaded four floats at a time, so it must be at least as wide as the
            // outputs.
            static_assert(Columns >= 4 * Groups);
            Mp3Four acc[Groups] = {};
            for (int k = 0; k < Lines; ++k)
            {
                const float v = in[step * k];
                const Mp3Four x = {v, v, v, v};
                const float* row = table[k];
#pragma GCC unroll 8
                for (int q = 0; q < Groups; ++q)
                {
                    Mp3Four r;
                    // memcpy loads the vector without requiring the row to be aligned to 16 bytes.
                    std::memcpy(&r, row + 4 * q, sizeof r);
                    acc[q] += x * r;
                }
            }
            std::memcpy(out, acc, sizeof acc);
        }

        [[gnu::always_inline]] inline int Mp3HuffRead(const Mp3HuffTree& tree, Mp3BitReader& r)
        {
            // Codes up to the lookup width take one table access: a leaf entry holds the code
            // length in bits 8 to 11 and the value in the low byte. For a longer code the entry is
            // the tree node reached after those bits.
            const uint16_t e = tree.lookup[r.Peek(kMp3HuffLookupBits)];
            if (e & kMp3HuffLeaf)
            {
                r.Skip((e >> 8) & 15);
                return e & 255;
            }
            r.Skip(kMp3HuffLookupBits);
            int node = e;
            // An a of 255 marks a leaf with its value in b. A 0 bit goes to the next node; a 1 bit
            // jumps ahead by a + 1, or by b + 255 when a is 254, so a = 253 jumps 254 and a = 254
            // with b = 3 jumps 258.
            while (tree.a[node] != 255)
            {
                if (r.Bit())
                    node += tree.a[node] < 254 ? tree.a[node] + 1 : tree.b[node] + 255;
                else
                    ++node;
            }
            return tree.b[node];
        }
    }

    int Mp3HuffDecode(const Mp3HuffTree& tree, Mp3BitReader& r)
    {
        return Mp3HuffRead(tree, r);
    }

    // Reads the fields in stream order, so no read may be moved or left out: each one shifts all
    // that follow. The payload must hold at least sideInfoBytes bytes.
    void Mp3ParseSideInfo(const Mp3Header& h, const uint8_t* bytes, Mp3SideInfo& si)
    {
        Mp3BitReader r;
        r.Start(bytes, static_cast<size_t>(h.sideInfoBytes));
        // Fields that a frame does not carry, such as the subblock gains of a block without window
        // switching, must not keep the values of the frame before.
        si = Mp3SideInfo();
        const int nch = h.channels;
        if (!h.lsf)
        {
            // Nine bits reach back 511 bytes at most, eight bits in MPEG-2 255. DecodeFrame's
            // limit on what it keeps rests on this.
            si.mainDataBegin = static_cast<int>(r.Get(9));
            si.privateBits = static_cast<int>(r.Get(nch == 1 ? 5 : 3));
            for (int ch = 0; ch < nch; ++ch)
                for (int b = 0; b < 4; ++b)
                    si.scfsi[ch][b] = r.Bit();
        }
        else
        {
            si.mainDataBegin = static_cast<int>(r.Get(8));
            si.privateBits = static_cast<int>(r.Get(nch == 1 ? 1 : 2));
        }
        const int* longBands = Mp3Std::kSfbLong[h.lsf][h.samplingIndex];
        for (int gr = 0; gr < h.granules; ++gr)
            for (int ch = 0; ch < nch; ++ch)
            {
                Mp3GranuleInfo& g = si.gr[gr][ch];
                g.part23Length = static_cast<int>(r.Get(12));
                g.bigValues = static_cast<int>(r.Get(9));
                g.globalGain = static_cast<int>(r.Get(8));
                g.scalefacCompress = static_cast<int>(r.Get(h.lsf ? 9 : 4));
                g.windowSwitching = r.Bit();
                if (g.windowSwitching)
                {
                    g.blockType = static_cast<int>(r.Get(2));
                    g.mixedBlock = r.Bit();
                    for (int i = 0; i < 2; ++i)
                        g.tableSelect[i] = static_cast<int>(r.Get(5));
                    for (int i = 0; i < 3; ++i)
                        g.subblockGain[i] = static_cast<int>(r.Get(3));
                    // With window switching the stream carries no region counts, so fixed bounds
                    // apply. Only two tables were read; starting region 2 at 576 leaves it empty,
                    // and its table is not needed.
                    g.region0Count = g.blockType == 2 && !g.mixedBlock ? 8 : 7;
                    g.region1Count = 20 - g.region0Count;
                    g.region1Start = g.blockType == 2 ? 36 : longBands[8];
                    g.region2Start = 576;
                }
                else
                {
                    for (int i = 0; i < 3; ++i)
                        g.tableSelect[i] = static_cast<int>(r.Get(5));
                    g.region0Count = static_cast<int>(r.Get(4));
                    g.region1Count = static_cast<int>(r.Get(3));
                    // The counts are stored one below the number of bands: counts 5 and 3 put
                    // region 1 at band 6 and region 2 at band 10. The largest sum, 15 + 7 + 2 =
                    // 24, would pass the table's last bound, hence the limit of 22.
                    g.region1Start = longBands[std::min(g.region0Count + 1, 22)];
                    g.region2Start = longBands[std::min(g.region0Count + g.region1Count + 2, 22)];
                }
                // MPEG-2 sends no such bit; ReadScaleFactorsLsf derives the flag from
                // scalefacCompress.
                if (!h.lsf)
                    g.preflag = r.Bit();
                g.scalefacScale = r.Bit();
                g.count1Table = r.Bit();
            }
    }

    // The Acquire here is paired with the Release in the destructor, so the tables are held for as
    // long as the decoder uses them.
    Mp3Decoder::Mp3Decoder() : m_tables(Mp3Tables::Acquire())
    {
        Reset();
    }

    Mp3Decoder::~Mp3Decoder()
    {
        Mp3Tables::Release();
    }

    // Forgets all signal history. Frames that reach back for main data come out silent after this
    // until the reservoir has filled again.
    void Mp3Decoder::Reset()
    {
        m_mainLength = 0;
        std::memset(m_overlap, 0, sizeof(m_overlap));
        std::memset(m_synth, 0, sizeof(m_synth));
        m_ring[0] = m_ring[1] = 0;
    }

    void Mp3Decoder::Silence(float* out, int count)
    {
        std::fill(out, out + count, 0.0f);
    }

    // Writes samplesPerFrame * channels floats to out. False means the payload is too short for
    // its side information and out is untouched; a frame whose main data is missing still
    // succeeds, as silence.
    bool Mp3Decoder::DecodeFrame(const Mp3Header& h, const uint8_t* payload, size_t bytes, float* out)
    {
        m_header = h;
        const size_t check = h.protection == 0 ? 2 : 0; // the check word is not verified
        const size_t side = static_cast<size_t>(h.sideInfoBytes);
        if (bytes < check + side)
            return false;
        Mp3ParseSideInfo(h, payload + check, m_si);
        // Cleared once a frame and not once a granule: the second granule may reuse factors of the
        // first.
        m_sf[0] = Mp3ScaleFactors();
        m_sf[1] = Mp3ScaleFactors();

        // Bit reservoir: keep what the frame reaches back to, then append its own main data. Only the last 511 bytes
        // can ever be reached back to, so a frame that reaches too far keeps that much for the frames after it.
        const size_t begin = static_cast<size_t>(m_si.mainDataBegin);
        const bool missing = begin > m_mainLength;
        const size_t keep = missing ? std::min<size_t>(m_mainLength, 511) : begin;
        // With 1000 bytes stored and a reach of 200, bytes 800 to 999 move to the front. Source
        // and target may overlap, hence memmove, and this must come before the append that
        // overwrites what lies behind.
        std::memmove(m_mainData, m_mainData + (m_mainLength - keep), keep);
        // Cut to the room left in the buffer, so an oversized payload cannot run past its end.
        const size_t own = std::min(bytes - check - side, sizeof(m_mainData) - keep);
        std::memcpy(m_mainData + keep, payload + check + side, own);
        m_mainLength = keep + own;

        const int total = h.samplesPerFrame * h.channels;
        if (missing)
        {
            // The signal before the gap must not be mixed into the next frame that decodes. The
            // ring positions may stay, since every vector in the ring is now zero.
            std::memset(m_overlap, 0, sizeof(m_overlap));
            std::memset(m_synth, 0, sizeof(m_synth));
            Silence(out, total);
            return true;
        }

        m_br.Start(m_mainData, m_mainLength);
        size_t bit = 0;
        for (int gr = 0; gr < h.granules; ++gr)
        {
            int highest[2] = {-1, -1};
            for (int ch = 0; ch < h.channels; ++ch)
            {
                const Mp3GranuleInfo& g = m_si.gr[gr][ch];
                // Each channel's part begins where the lengths before it say, not where decoding
                // stopped, so unused bits or a damaged part do not displace the next one.
                m_br.Seek(bit);
                // The length covers the scale factors and the Huffman data together.
                const size_t end = bit + static_cast<size_t>(g.part23Length);
                if (h.lsf)
                    ReadScaleFactorsLsf(ch);
                else
                    ReadScaleFactorsMpeg1(gr, ch);
                HuffmanDecode(g, end);
                // Has to follow HuffmanDecode at once: the integer lines and the last non-zero
                // index are overwritten by the next channel.
                highest[ch] = Requantise(m_si.gr[gr][ch], ch);
                bit = end;
            }
            // Needs the requantised lines of both channels, which is why the channel loop is split
            // in two.
            if (h.channels == 2 && (h.msStereo || h.intensity))
                Stereo(gr, highest);
            for (int ch = 0; ch < h.channels; ++ch)
            {
                Hybrid(m_si.gr[gr][ch], ch, highest[ch]);
                // A granule holds 576 samples a channel, so in stereo the second granule starts
                // 1152 floats in. Synthesis adds the channel's own offset.
                Synthesis(ch, h.channels, out + static_cast<size_t>(gr) * 576 * static_cast<size_t>(h.channels),
                          h.channels);
            }
        }
        return true;
    }

    // The two widths come from one table row: the first serves the lower bands, the second the
    // upper ones. Leaves the reader at the first Huffman bit.
    void Mp3Decoder::ReadScaleFactorsMpeg1(int gr, int ch)
    {
        const Mp3GranuleInfo& g = m_si.gr[gr][ch];
        const int slen1 = Mp3Std::kSlen[g.scalefacCompress][0];
        const int slen2 = Mp3Std::kSlen[g.scalefacCompress][1];
        Mp3ScaleFactors& s = m_sf[ch];
        if (g.windowSwitching && g.blockType == 2)
        {
            int sfb = 0;
            if (g.mixedBlock)
            {
                // A mixed block has 8 long bands and then short bands from 3 on, as the long ones
                // cover the lines of the first three: 8 + 9 * 3 = 35 factors in all.
                for (int b = 0; b < 8; ++b)
                    s.l[b] = static_cast<int>(m_br.Get(slen1));
                sfb = 3;
            }
            for (; sfb < 12; ++sfb)
                for (int w = 0; w < 3; ++w)
                    s.s[sfb][w] = static_cast<int>(m_br.Get(sfb < 6 ? slen1 : slen2));
            // The stream has no factor for the topmost band, here or in the long case below, so it
            // counts as 0.
            for (int w = 0; w < 3; ++w)
                s.s[12][w] = 0;
        }
        else
        {
            for (int b = 0; b < 4; ++b)
            {
                if (gr == 1 && m_si.scfsi[ch][b])
                    continue; // the first granule's factors stay
                for (int sfb = Mp3Std::kScfsiBands[b][0]; sfb <= Mp3Std::kScfsiBands[b][1]; ++sfb)
                    s.l[sfb] = static_cast<int>(m_br.Get(sfb < 11 ? slen1 : slen2));
            }
            s.l[21] = 0;
        }
    }

    // scalefacCompress packs up to four bit widths, and its range picks the row that says how many
    // factors use each width. Reads granule 0 alone, the one granule of an MPEG-2 frame.
    void Mp3Decoder::ReadScaleFactorsLsf(int ch)
    {
        Mp3GranuleInfo& g = m_si.gr[0][ch];
        const int sfc = g.scalefacCompress;
        int slen[4] = {};
        int row = 0;
        g.preflag = 0;
        if (m_header.intensity && ch == 1)
        {
            // The right channel of an intensity frame uses the upper eight bits; the lowest is the
            // intensity scale that Stereo reads. A value of 301 gives 150, so the widths are 4, 1
            // and 0.
            const int i = sfc >> 1;
            if (i < 180)
            {
                row = 3;
                slen[0] = i / 36, slen[1] = (i % 36) / 6, slen[2] = (i % 36) % 6;
            }
            else if (i < 244)
            {
                const int c = i - 180;
                row = 4;
                slen[0] = (c % 64) >> 4, slen[1] = (c % 16) >> 2, slen[2] = c % 4;
            }
            else
            {
                const int c = i - 244;
                row = 5;
                slen[0] = c / 3, slen[1] = c % 3;
            }
        }
        else if (sfc < 400)
        {
            // Mixed radix, 5 * 5 * 4 * 4 = 400 combinations: 200 gives 12 and a remainder of 8, so
            // the widths are 2, 2, 2 and 0.
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc % 16) >> 2, slen[3] = sfc % 4;
        }
        else if (sfc < 500)
        {
            const int c = sfc - 400;
            row = 1;
            slen[0] = (c >> 2) / 5, slen[1] = (c >> 2) % 5, slen[2] = c % 4;
        }
        else
        {
            const int c = sfc - 500;
            row = 2;
            slen[0] = c / 3, slen[1] = c % 3;
            // This range implies the high-band boost, in place of the bit MPEG-1 sends.
            g.preflag = 1;
        }
        // Column of the band count table: 0 long, 1 short, 2 mixed.
        const int block = g.windowSwitching && g.blockType == 2 ? (g.mixedBlock ? 2 : 1) : 0;
        int values[48] = {};
        int illegal[48] = {};
        int n = 0;
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < Mp3Std::kNrOfSfbBlock[row][block][k] && n < 48; ++j, ++n)
            {
                values[n] = static_cast<int>(m_br.Get(slen[k]));
                // The largest value a width can hold, 7 for three bits. In the right channel of an
                // intensity frame it marks a band that is not intensity coded.
                illegal[n] = (1 << slen[k]) - 1;
            }
        Mp3ScaleFactors& s = m_sf[ch];
        if (block == 0)
        {
            for (int sfb = 0; sfb < 21; ++sfb)
                s.l[sfb] = values[sfb], s.illegalL[sfb] = illegal[sfb];
            // The last band has no factor of its own and borrows the limit of the one before; the
            // short bands below do the same.
            s.illegalL[21] = s.illegalL[20];
        }
        else
        {
            int at = 0, first = 0;
            if (block == 2)
            {
                for (int sfb = 0; sfb < 6; ++sfb, ++at)
                    s.l[sfb] = values[at], s.illegalL[sfb] = illegal[at];
                first = 3;
            }
            for (int sfb = first; sfb < 12; ++sfb)
            {
                // Short factors come band by band with the three windows side by side. One limit
                // is kept for the band, that of its last window.
                for (int w = 0; w < 3; ++w, ++at)
                    s.s[sfb][w] = values[at];
                s.illegalS[sfb] = illegal[at - 1];
            }
            s.illegalS[12] = s.illegalS[11];
        }
    }

    // Fills all 576 integer lines: pairs in up to three regions, then quadruples of small values,
    // then zeros. Records the last non-zero line for Requantise and leaves the reader at endBit.
    void Mp3Decoder::HuffmanDecode(const Mp3GranuleInfo& g, size_t endBit)
    {
        // A copy of the reader that can live in registers for the whole granule.
        Mp3BitReader br = m_br;
        // bigValues counts pairs and its nine bits can say 511; 288 pairs already fill the 576
        // lines.
        const int bigEnd = std::min(g.bigValues, 288) * 2;
        // Region bounds beyond the pairs are cut: starts of 36 and 576 with 100 pairs give ends of
        // 36, 200 and 200, so the third region is empty.
        const int regionEnd[3] = {std::min(g.region1Start, bigEnd), std::min(g.region2Start, bigEnd), bigEnd};
        int i = 0;
        int last = -1;
        for (int region = 0; region < 3; ++region)
        {
            const int table = g.tableSelect[region];
            const Mp3HuffTree& tree = m_tables.trees[table];
            const int end = regionEnd[region];
            // Table 0 takes no bits from the stream; its lines are simply zero.
            if (table == 0)
            {
                for (; i < end; ++i)
                    m_is[i] = 0;
                continue;
            }
            for (; i < end; i += 2)
            {
                const int value = Mp3HuffRead(tree, br);
                int x = value >> 4, y = value & 15;
                // A 15 is an escape in tables with linbits: extra bits are added to it, so 15
                // followed by a 9 means 24. The stream holds extra bits and sign of x before those
                // of y, so they are read in turn.
                if (tree.linbits && (x == 15 || y == 15))
                {
                    if (x == 15)
                        x += static_cast<int>(br.Get(tree.linbits));
                    if (x && br.Bit())
                        x = -x;
                    if (y == 15)
                        y += static_cast<int>(br.Get(tree.linbits));
                    if (y && br.Bit())
                        y = -y;
                }
                else
                {
                    // Without escapes the sign bits follow the code together: read at once, taken from the last.
                    const int hasX = x != 0, hasY = y != 0;
                    // With both values non-zero and the bits 1, 0 next, y stays positive and x
                    // turns negative. With one non-zero value the shift leaves its single sign bit
                    // lowest.
                    uint32_t signs = br.Peek(2) >> (2 - hasX - hasY);
                    br.Skip(hasX + hasY);
                    y = signs & static_cast<uint32_t>(hasY) ? -y : y;
                    signs >>= hasY;
                    x = signs & static_cast<uint32_t>(hasX) ? -x : x;
                }
                m_is[i] = x;
                m_is[i + 1] = y;
                last = x ? i : last;
                last = y ? i + 1 : last;
            }
        }
        // Trees 32 and 33 are the two quadruple tables, chosen by count1Table.
        const Mp3HuffTree& quad = m_tables.trees[32 + g.count1Table];
        // The stream gives no count of quadruples: they run until the granule's bits or the 576
        // lines are used up.
        while (i < 576 && br.Position() < endBit)
        {
            const int value = Mp3HuffRead(quad, br);
            // A sign bit follows for each of v, w, x, y that is 1; all read at once, the last one lowest.
            // The count of ones in the four flags, from a nibble-indexed constant (the plain instruction set has no
            // population count, and the library call costs more than the decoding).
            const int nonzero = static_cast<int>((0x4332322132212110ull >> (4 * (value >> 4))) & 15);
            uint32_t signs = br.Peek(4) >> (4 - nonzero);
            br.Skip(nonzero);
            int v[4];
            // Runs backwards because the last sign is the lowest bit. Flags 0101 with signs 1, 0
            // give v[3] = 1 and v[1] = -1, the other two 0.
            for (int k = 3; k >= 0; --k)
            {
                const uint32_t one = (static_cast<unsigned>(value) >> (7 - k)) & 1;
                v[k] = static_cast<int>(one) * (1 - 2 * static_cast<int>(signs & one));
                signs >>= one;
            }
            if (br.Position() > endBit)
                break; // ran past the granule's bits: the quadruple is dropped
            for (int k = 0; k < 4 && i < 576; ++k, ++i)
            {
                m_is[i] = v[k];
                last = v[k] ? i : last;
            }
        }
        for (; i < 576; ++i)
            m_is[i] = 0;
        m_lastNonzero = last;
        // The local copy is dropped, so the member reader has to be moved on here.
        m_br.Seek(endBit);
    }

    // Scales each integer's signed 4/3 power by its band's gain and returns the highest subband
    // that may hold signal, or -1 if all lines are zero. Later stages use that index to skip empty
    // subbands.
    int Mp3Decoder::Requantise(const Mp3GranuleInfo& g, int ch)
    {
        float* xr = m_xr[ch];
        const Mp3ScaleFactors& s = m_sf[ch];
        const int* L = Mp3Std::kSfbLong[m_header.lsf][m_header.samplingIndex];
        const int* S = Mp3Std::kSfbShort[m_header.lsf][m_header.samplingIndex];
        // The gain argument counts quarter powers of two, so a scale factor step weighs 2 or 4 of
        // them. A global gain of 210 with factor 3 and the small step gives 210 - 6 = 204.
        const int mult = 2 * (1 + g.scalefacScale);
        const int gg = g.globalGain;
        const bool isShort = g.windowSwitching && g.blockType == 2;
        if (m_lastNonzero < 0)
        {
            std::memset(xr, 0, sizeof(m_xr[ch]));
            return -1;
        }
        int sfb = 0;
        if (!isShort || g.mixedBlock)
        {
            const int longEnd = isShort ? 36 : 576;
            for (; sfb < 22 && L[sfb] < longEnd; ++sfb)
            {
                const float gain = m_tables.Gain(gg - mult * (s.l[sfb] + g.preflag * Mp3Std::kPretab[sfb]));
                for (int i = L[sfb]; i < L[sfb + 1]; ++i)
                    xr[i] = m_tables.pow43[m_is[i]] * gain;
            }
        }
        if (isShort)
        {
            for (int b = g.mixedBlock ? 3 : 0; b < 13; ++b)
            {
                const int width = S[b + 1] - S[b];
                const int base = 3 * S[b];
                for (int w = 0; w < 3; ++w)
                {
                    // Each subblock gain step takes off 8 quarter powers, which divides that
                    // window by 4.
                    const float gain = m_tables.Gain(gg - 8 * g.subblockGain[w] - mult * s.s[b][w]);
                    for (int j = 0; j < width; ++j)
                        xr[base + 3 * j + w] = m_tables.pow43[m_is[base + w * width + j]] * gain;
                }
            }
        }
        // The subband holding the last line of the band with the last non-zero value.
        const int n = m_lastNonzero;
        // The end of the band is used and not the last line itself, because the reordering can
        // move a value up within its band. An end of 40 gives (40 - 1) / 18 = 2, so subbands 0 to
        // 2 are live.
        int end = 576;
        if (!isShort || (g.mixedBlock && n < 36))
        {
            for (int k = 1; k <= 22; ++k)
                if (L[k] > n)
                {
                    end = L[k];
                    break;
                }
        }
        else
        {
            for (int k = 1; k <= 13; ++k)
                if (3 * S[k] > n)
                {
                    end = 3 * S[k];
                    break;
                }
        }
        return (end - 1) / 18;
    }

    // Rebuilds left and right in place. Intensity bands come first and are marked in coded, so
    // that the mid/side step leaves them alone.
    void Mp3Decoder::Stereo(int gr, int highest[2])
    {
        // Either method can put signal of one channel into both, so both take the larger bound.
        const int hs = std::max(highest[0], highest[1]);
        highest[0] = highest[1] = hs;
        float* left = m_xr[0];
        float* right = m_xr[1];
        bool coded[576] = {};
        if (m_header.intensity)
        {
            const Mp3GranuleInfo& g = m_si.gr[gr][1];
            const Mp3ScaleFactors& s = m_sf[1];
            const int* L = Mp3Std::kSfbLong[m_header.lsf][m_header.samplingIndex];
            const int* S = Mp3Std::kSfbShort[m_header.lsf][m_header.samplingIndex];
            const int scale = m_si.gr[0][1].scalefacCompress & 1;
            // Looks up the two channel weights for an intensity position. False means the band is
            // not intensity coded: position 7 in MPEG-1, the band's own limit in MPEG-2. Such a
            // band is left for mid/side, if that is on.
            auto ratio = [&](int pos, int illegal, float& kl, float& kr)
            {
                if (!m_header.lsf)
                {
                    if (pos == 7 || pos < 0 || pos > 15)
                        return false;
                    kl = m_tables.intensityMpeg1[pos][0], kr = m_tables.intensityMpeg1[pos][1];
                }
                else
                {
                    if (pos == illegal || pos < 0 || pos > 31)
                        return false;
                    kl = m_tables.intensityLsf[scale][pos][0], kr = m_tables.intensityLsf[scale][pos][1];
                }
                return true;
            };
            auto apply = [&](int line, float kl, float kr)
            {
                // Left carries the shared signal and is read before it is overwritten, since both
                // outputs come from it.
                const float x = left[line];
                left[line] = x * kl;
                right[line] = x * kr;
                coded[line] = true;
            };
            // Intensity coding starts above the right channel's last non-zero band; long bands up to lastLong.
            auto longPart = [&](int lastLong)
            {
                int start = 0;
                // Searches downwards for the right channel's last band with signal. If there is
                // none, start stays 0 and all the bands up to lastLong are candidates.
                for (int b = lastLong; b >= 0; --b)
                {
                    bool nonzero = false;
                    for (int i = L[b]; i < L[b + 1] && !nonzero; ++i)
                        nonzero = right[i] != 0.0f;
                    if (nonzero)
                    {
                        start = b + 1;
                        break;
                    }
                }
                for (int b = start; b <= lastLong; ++b)
                {
                    int pos, illegal;
                    // Band 21 has no position of its own. It repeats band 20's when that lies in
                    // the intensity range, and takes 0 when the range starts at 21.
                    if (b == 21)
                    {
                        pos = start <= 20 ? s.l[20] : 0;
                        illegal = s.illegalL[20];
                    }
                    else
                    {
                        pos = s.l[b];
                        illegal = s.illegalL[b];
                    }
                    float kl, kr;
                    if (!ratio(pos, illegal, kl, kr))
                        continue;
                    for (int i = L[b]; i < L[b + 1]; ++i)
                        apply(i, kl, kr);
                }
            };
            if (g.windowSwitching && g.blockType == 2)
            {
                const int first = g.mixedBlock ? 3 : 0;
                bool shortNonzero = false;
                // Each window finds its own start, so a band may be intensity coded in one window
                // and not in another.
                for (int w = 0; w < 3; ++w)
                {
                    int start = first;
                    for (int b = 12; b >= first; --b)
                    {
                        bool nonzero = false;
                        for (int f = S[b]; f < S[b + 1] && !nonzero; ++f)
                            nonzero = right[3 * f + w] != 0.0f;
                        if (nonzero)
                        {
                            start = b + 1;
                            shortNonzero = true;
                            break;
                        }
                    }
                    for (int b = start; b < 13; ++b)
                    {
                        int pos, illegal;
                        if (b == 12)
                        {
                            // Same rule as for the last long band: band 12 follows band 11 if that
                            // is in the range, else it takes 0.
                            pos = start <= 11 ? s.s[11][w] : 0;
                            illegal = s.illegalS[11];
                        }
                        else
                        {
                            pos = s.s[b][w];
                            illegal = s.illegalS[b];
                        }
                        float kl, kr;
                        if (!ratio(pos, illegal, kl, kr))
                            continue;
                        for (int f = S[b]; f < S[b + 1]; ++f)
                            apply(3 * f + w, kl, kr);
                    }
                }
                // Long bands lie below the short ones, so they can be intensity coded only if no
                // window has signal in the right channel's short bands.
                if (g.mixedBlock && !shortNonzero)
                {
                    int lastLong = 0;
                    while (L[lastLong + 1] < 36)
                        ++lastLong;
                    longPart(lastLong);
                }
            }
            else
            {
                longPart(21);
            }
        }
        if (m_header.msStereo)
        {
            const float r = 0.70710677f;
            // Lines above the highest live subband are zero in both channels. With nothing live hs
            // is -1 and no line is touched.
            const int lines = std::min(576, (hs + 1) * 18);
            for (int i = 0; i < lines; ++i)
            {
                if (coded[i])
                    continue;
                // The scale is 1 / sqrt(2), which keeps the energy: mid 1 and side 0 give about
                // 0.707 in both channels.
                const float m = left[i], sd = right[i];
                left[i] = (m + sd) * r;
                right[i] = (m - sd) * r;
            }
        }
    }

    // Turns a channel's 576 lines into 18 time slots for each of 32 subbands, stored subband by
    // subband in m_hybrid. The second half of each transform waits in the overlap for the next
    // granule.
    void Mp3Decoder::Hybrid(const Mp3GranuleInfo& g, int ch, int highest)
    {
        float* x = m_xr[ch];
        float* ov = m_overlap[ch];
        const bool isShort = g.windowSwitching && g.blockType == 2;
        // Alias reduction runs between long-transformed neighbours: nowhere in a short block, at
        // the first boundary in a mixed one, at all 31 otherwise.
        int boundaries = isShort ? (g.mixedBlock ? 1 : 0) : 31;
        boundaries = std::min(boundaries, highest + 1);
        Mp3AliasReduce(m_tables, x, boundaries);

        // Alias reduction can spill signal one subband above the highest live one, so that one is
        // transformed too. A highest of 4 gives 5 boundaries and subbands 0 to 5.
        const int limit = highest < 0 ? 1 : std::min(32, highest + 2);
        for (int sb = 0; sb < limit; ++sb)
        {
            const float* in = x + 18 * sb;
            float z[36];
            // The lowest two subbands of a mixed block use the normal long window, whatever the
            // block type says.
            const int type = g.windowSwitching ? (g.mixedBlock && sb < 2 ? 0 : g.blockType) : 0;
            if (type == 2)
                Mp3ImdctShort(m_tables, in, z);
            else
                Mp3ImdctLong(m_tables, in, type, z);
            // Overlap-add, with the frequency inversion (every odd time slot of every odd subband negated) as a
            // multiplication by -1, which is exact: four slots to a vector, then the last two.
            float* o = m_hybrid + 18 * sb;
            float* keep = ov + 18 * sb;
            const float flip = (sb & 1) ? -1.0f : 1.0f;
            const Mp3Four flips = {1.0f, flip, 1.0f, flip};
            for (int i = 0; i < 16; i += 4)
            {
                Mp3Four a, b;
                std::memcpy(&a, z + i, sizeof a);
                std::memcpy(&b, keep + i, sizeof b);
                a = (a + b) * flips;
                std::memcpy(o + i, &a, sizeof a);
                // Must follow the load of the old overlap into b, which it replaces.
                std::memcpy(keep + i, z + 18 + i, sizeof a);
            }
            o[16] = z[16] + keep[16];
            o[17] = (z[17] + keep[17]) * flip;
            keep[16] = z[34];
            keep[17] = z[35];
        }
        for (int sb = limit; sb < 32; ++sb)
            for (int i = 0; i < 18; ++i)
            {
                // A subband without lines would transform to zeros, so its output is the stored
                // overlap alone. Clearing that afterwards stands for the zero second half.
                m_hybrid[18 * sb + i] = (sb & 1) && (i & 1) ? -ov[18 * sb + i] : ov[18 * sb + i];
                ov[18 * sb + i] = 0.0f;
            }
    }

    void Mp3AliasReduce(const Mp3Tables& t, float* x, int boundaries)
    {
        for (int sb = 1; sb <= boundaries; ++sb)
            for (int i = 0; i < 8; ++i)
            {
                const int up = 18 * sb - 1 - i, down = 18 * sb + i;
                const float bu = x[up], bd = x[down];
                x[up] = bu * t.cs[i] - bd * t.ca[i];
                x[down] = bd * t.cs[i] + bu * t.ca[i];
            }
    }

    void Mp3ImdctLong(const Mp3Tables& t, const float* in, int blockType, float* z)
    {
        // The 36 outputs are the 18-point DCT-IV of the lines, folded: z[i] = c[i + 9] for i < 9, -c[26 - i] for
        // 9 <= i < 27 and -c[i - 27] after. Half the products of the full matrix, summed in the same order.
        // Four outputs at a time in the vector unit: each still sums its products one by one in the order of k.
        float c[20];
        // Five vectors give 20 sums, of which the folding uses the first 18.
        Mp3RowSums<18, 5>(in, 1, t.dct4, c);
        const float* win = t.imdctWindow[blockType];
        for (int i = 0; i < 9; ++i)
            z[i] = c[i + 9] * win[i];
        for (int i = 9; i < 27; ++i)
            z[i] = -c[26 - i] * win[i];
        for (int i = 27; i < 36; ++i)
            z[i] = -c[i - 27] * win[i];
    }

    void Mp3ImdctShort(const Mp3Tables& t, const float* in, float* z)
    {
        // The windows are added into z and overlap, so it has to start at zero. They begin at 6,
        // 12 and 18 and span 12 each; the first and last six outputs stay zero.
        std::fill(z, z + 36, 0.0f);
        const float* win = t.imdctWindow[2];
        // The twelve outputs of a window four at a time in the vector unit, each summing its six products in order.
        for (int w = 0; w < 3; ++w)
        {
            float sum[12];
            // A step of 3 from in + w picks one window out of the interleaved lines that
            // Requantise stored.
            Mp3RowSums<6, 3>(in + w, 3, t.cosShort, sum);
            for (int i = 0; i < 12; ++i)
                z[6 + 6 * w + i] += sum[i] * win[i];
        }
    }

    namespace
    {
        // Unnormalised DCT-II, X[n] = sum of x[k] cos(pi n (2k + 1) / 2N), by halving: the sums and the scaled
        // differences of mirrored inputs give the even and the odd outputs. In float vectors, one block to a lane:
        // the scale factors grow near the middle (up to about 10 at N = 32), which costs up to about 7 dB of the
        // decoder's signal-to-error ratio against double-precision decoding (130 to 138 dB are left), nothing that
        // reaches 16-bit samples.

        template <int N>
        [[gnu::always_inline]] inline void Mp3FastDct(const float (*scale)[16], const Mp3Four* x, Mp3Four* out)
        {
            if constexpr (N == 1)
            {
                out[0] = x[0];
            }
            else
            {
                constexpr int H = N / 2;
                // Row of the scale table for this size, from 0 for N = 2 to 4 for N = 32; a row's
                // first N / 2 entries are used.
                constexpr int level = N == 2 ? 0 : N == 4 ? 1 : N == 8 ? 2 : N == 16 ? 3 : 4;
                Mp3Four a[H], b[H], even[H], odd[H];
                for (int k = 0; k < H; ++k)
                {
                    a[k] = x[k] + x[N - 1 - k];
                    b[k] = (x[k] - x[N - 1 - k]) * scale[level][k];
                }
                Mp3FastDct<H>(scale, a, even);
                Mp3FastDct<H>(scale, b, odd);
                for (int m = 0; m < H; ++m)
                {
                    out[2 * m] = even[m];
                    // Neighbouring outputs of the scaled half add up to an odd output; the last
                    // stands alone because the term after it is zero.
                    out[2 * m + 1] = m + 1 < H ? odd[m] + odd[m + 1] : odd[m];
                }
            }
        }

        // The rest of a block once its DCT d[0..31] is known (d[32] is 0): the synthesis vector into the ring, and
        // the window.
        void Mp3SynthesisWindow(const Mp3Tables& t, float (*ring)[64], int& ringIndex, const float* d, float* out,
                                int stride)
        {
            // Steps backwards through 16 vectors, from 0 to 15, so the newest is at ringIndex and
            // the one n places on is n blocks old.
            ringIndex = (ringIndex + 15) & 15;
            float* v = ring[ringIndex];
            // The matrixing's rows are cos((16 + i)(2k + 1) pi / 64): the DCT-II of the subband samples, read
            // backwards and negated for entries 17..48; 16 is always 0, 0..15 mirror 17..32 negated, 49..63 mirror
            // 33..47. That is v[0..15] = d[16..31], v[16..47] = -d[32..1] backwards, v[48..63] = -d[0..15].
            for (int q = 0; q < 4; ++q)
            {
                Mp3Four a, b;
                std::memcpy(&a, d + 16 + 4 * q, sizeof a);
                std::memcpy(&b, d + 4 * q, sizeof b);
                b = -b;
                std::memcpy(v + 4 * q, &a, sizeof a);
                std::memcpy(v + 48 + 4 * q, &b, sizeof b);
            }
            for (int q = 0; q < 8; ++q)
            {
                Mp3Four a;
                // The first round reads d[29] to d[32], so d must have a zero behind its 32
                // values; the caller pads it.
                std::memcpy(&a, d + 29 - 4 * q, sizeof a);
                a = -__builtin_shufflevector(a, a, 3, 2, 1, 0);
                std::memcpy(v + 16 + 4 * q, &a, sizeof a);
            }
            // Each output sums its 16 taps in ring order; the 32 independent sums go side by side, four to a vector,
            // and stay in registers over the taps.
            Mp3Four sum[8] = {};
            for (int tap = 0; tap < 16; ++tap)
            {
                const float* w = t.synthWindow[tap];
                // Even taps take the lower half of a stored vector and odd taps the upper half.
                // With ringIndex 15, tap 1 reads the second half of ring[0].
                const float* u = ring[(ringIndex + tap) & 15] + ((tap & 1) ? 32 : 0);
#pragma GCC unroll 8
                for (int q = 0; q < 8; ++q)
                {
                    Mp3Four a, b;
                    std::memcpy(&a, w + 4 * q, sizeof a);
                    std::memcpy(&b, u + 4 * q, sizeof b);
                    sum[q] += a * b;
                }
            }
            float result[32];
            std::memcpy(result, sum, sizeof result);
            for (int j = 0; j < 32; ++j)
                out[static_cast<size_t>(j) * static_cast<size_t>(stride)] = result[j];
        }
    }

    // Runs the filter bank over several time slots. s holds all slots of subband 0, then those of
    // subband 1 and so on, which is how Hybrid leaves them; each slot yields 32 samples.
    void Mp3SynthesisBlocks(const Mp3Tables& t, float (*ring)[64], int& ringIndex, const float* s, int blocks,
                            float* out, int stride)
    {
        // Up to four blocks at a time through the DCT, each in its own lane: the same steps for every block.
        for (int first = 0; first < blocks; first += 4)
        {
            // Eighteen blocks go as 4, 4, 4, 4 and 2. Lanes left over hold zeros and their results
            // are not used.
            const int lanes = std::min(4, blocks - first);
            // A block's samples lie `blocks` apart, neighbouring blocks side by side: whole vectors.
            Mp3Four in[32] = {}, dct[32];
            for (int k = 0; k < 32; ++k)
                std::memcpy(&in[k], s + k * blocks + first, sizeof(float) * static_cast<size_t>(lanes));
            Mp3FastDct<32>(t.dctScale, in, dct);
            // Each block's outputs side by side: four at a time, lanes turned into rows.
            alignas(16) float rows[4][36];
            for (int k = 0; k < 32; k += 4)
            {
                // A 4 by 4 transpose: pairs of outputs are interleaved first, then the pairs are
                // joined, so that each vector holds four successive outputs of one block.
                const Mp3Four ab0 = __builtin_shufflevector(dct[k], dct[k + 1], 0, 4, 1, 5);
                const Mp3Four ab1 = __builtin_shufflevector(dct[k], dct[k + 1], 2, 6, 3, 7);
                const Mp3Four cd0 = __builtin_shufflevector(dct[k + 2], dct[k + 3], 0, 4, 1, 5);
                const Mp3Four cd1 = __builtin_shufflevector(dct[k + 2], dct[k + 3], 2, 6, 3, 7);
                const Mp3Four byLane[4] = {__builtin_shufflevector(ab0, cd0, 0, 1, 4, 5),
                                           __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7),
                                           __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5),
                                           __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7)};
                for (int l = 0; l < 4; ++l)
                    std::memcpy(rows[l] + k, &byLane[l], sizeof byLane[l]);
            }
            // Strictly in time order, because each call moves the ring on and sums over the blocks
            // before it.
            for (int lane = 0; lane < lanes; ++lane)
            {
                // Supplies the zero d[32] that the window step reads.
                std::fill(rows[lane] + 32, rows[lane] + 36, 0.0f);
                Mp3SynthesisWindow(t, ring, ringIndex, rows[lane],
                                   out + static_cast<size_t>(first + lane) * 32 * static_cast<size_t>(stride), stride);
            }
        }
    }

    void Mp3SynthesisBlock(const Mp3Tables& t, float (*ring)[64], int& ringIndex, const float* s, float* out,
                           int stride)
    {
        // A block count of 1 makes the subband samples contiguous, one after another.
        Mp3SynthesisBlocks(t, ring, ringIndex, s, 1, out, stride);
    }

    void Mp3Decoder::Synthesis(int ch, int channels, float* out, int stride)
    {
        (void)channels;
        // 18 slots of 32 samples make the granule's 576. Starting at out + ch with the channel
        // count as stride interleaves the channels.
        Mp3SynthesisBlocks(m_tables, m_synth[ch], m_ring[ch], m_hybrid, 18, out + ch, stride);
    }

}
