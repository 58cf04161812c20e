#pragma once
// Layer III frame decoding: header, side information, bit reservoir, scale factors, Huffman decoding,
// requantisation, stereo processing, alias reduction, IMDCT with overlap and the polyphase synthesis.
// The decoder is fed one frame at a time (header word and the bytes after it) and yields float samples
// (full scale 1.0), interleaved by channel.
#include <cstddef>
#include <cstdint>

namespace Qov
{
    class Mp3Tables;
    struct Mp3HuffTree;

    struct Mp3Header
    {
        // The fields of the 32-bit header, one integer each.
        int versionBits = 0; // 3 MPEG-1, 2 MPEG-2, 0 MPEG 2.5, 1 reserved
        int layerBits = 0;   // 1 Layer III
        int protection = 0;  // 0: a 16-bit check word follows the header
        int bitrateIndex = 0;
        int samplingIndex = 0;
        int padding = 0;
        int privateBit = 0;
        int mode = 0; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
        int modeExtension = 0;
        int copyright = 0;
        int original = 0;
        int emphasis = 0;
        // Derived.
        int lsf = 0; // 0 MPEG-1, 1 MPEG-2
        int channels = 0;
        int bitrate = 0; // kbit/s
        int sampleRate = 0;
        int sideInfoBytes = 0;
        int samplesPerFrame = 0;
        int granules = 0;
        int payload = 0; // bytes after the 4 header bytes
        bool msStereo = false;
        bool intensity = false;
    };

    // True when the word starts with the sync bits (eleven ones).
    inline bool Mp3IsSync(uint32_t word)
    {
        return (word & 0xFFE00000u) == 0xFFE00000u;
    }
    // Parses a header; false for what is not decoded here (MPEG 2.5, reserved values, free format, Layers I and II).
    bool Mp3ParseHeader(uint32_t word, Mp3Header& h);

    // Reads bits most significant first; bits past the end of its buffer read as 0.
    class Mp3BitReader
    {
    public:
        void Start(const uint8_t* data, size_t bytes, size_t bit = 0)
        {
            m_data = data;
            m_bytes = bytes;
            m_bit = bit;
        }
        uint32_t Get(int n) // n <= 24
        {
            if (n <= 0)
                return 0;
            const uint32_t v = Peek(n);
            m_bit += static_cast<size_t>(n);
            return v;
        }
        int Bit()
        {
            const size_t byte = m_bit >> 3;
            const int v = byte < m_bytes ? (m_data[byte] >> (7 - (m_bit & 7))) & 1 : 0;
            ++m_bit;
            return v;
        }
        // The next n bits (1 <= n <= 25) without moving on.
        uint32_t Peek(int n) const
        {
            const size_t byte = m_bit >> 3;
            uint32_t window = 0;
            if (byte + 4 <= m_bytes)
                window = uint32_t(m_data[byte]) << 24 | uint32_t(m_data[byte + 1]) << 16 |
                         uint32_t(m_data[byte + 2]) << 8 | m_data[byte + 3];
            else
                for (size_t i = 0; i < 4; ++i)
                    window = (window << 8) | (byte + i < m_bytes ? m_data[byte + i] : 0u);
            return (window << (m_bit & 7)) >> (32 - n);
        }
        void Skip(int n) { m_bit += static_cast<size_t>(n); }
        size_t Position() const { return m_bit; }
        void Seek(size_t bit) { m_bit = bit; }

    private:
        const uint8_t* m_data = nullptr;
        size_t m_bytes = 0;
        size_t m_bit = 0;
    };

    struct Mp3GranuleInfo
    {
        int part23Length = 0;
        int bigValues = 0;
        int globalGain = 0;
        int scalefacCompress = 0;
        int windowSwitching = 0;
        int blockType = 0;
        int mixedBlock = 0;
        int tableSelect[3] = {};
        int subblockGain[3] = {};
        int region0Count = 0;
        int region1Count = 0;
        int preflag = 0;
        int scalefacScale = 0;
        int count1Table = 0;
        int region1Start = 0; // lines
        int region2Start = 0;
    };

    struct Mp3SideInfo
    {
        int mainDataBegin = 0;
        int privateBits = 0;
        int scfsi[2][4] = {};
        Mp3GranuleInfo gr[2][2]; // [granule][channel]
    };

    struct Mp3ScaleFactors
    {
        int l[22] = {};
        int s[13][3] = {};
        // MPEG-2 intensity: the largest legal position of each band (2^slen - 1 is illegal).
        int illegalL[22] = {};
        int illegalS[13] = {};
    };

    // Reads one Huffman code with the tree's lookup, walking the tree past it for the longer codes; the value as the
    // tree's leaves hold it.
    int Mp3HuffDecode(const Mp3HuffTree& tree, Mp3BitReader& r);

    // Parses the side information bytes of a frame.
    void Mp3ParseSideInfo(const Mp3Header& h, const uint8_t* bytes, Mp3SideInfo& si);

    // The stages of the hybrid filter bank and the synthesis, one call per subband or per block.
    // Alias reduction across the first `boundaries` subband boundaries of a granule's 576 lines.
    void Mp3AliasReduce(const Mp3Tables& t, float* x, int boundaries);
    // IMDCT of one subband's 18 lines with the window of block type 0, 1 or 3; 36 windowed outputs.
    void Mp3ImdctLong(const Mp3Tables& t, const float* in, int blockType, float* z);
    // The three short IMDCTs of one subband (lines interleaved by window: line k of window w at 3k + w), windowed
    // and overlapped into 36 outputs.
    void Mp3ImdctShort(const Mp3Tables& t, const float* in, float* z);
    // One block of 32 subband samples through the synthesis: the vector goes into the 16-slot ring (ringIndex moves
    // back one slot) and 32 samples are written to out, `stride` floats apart.
    void Mp3SynthesisBlock(const Mp3Tables& t, float (*ring)[64], int& ringIndex, const float* s, float* out,
                           int stride);
    // `blocks` blocks in a row, as Mp3SynthesisBlock takes them one by one: sample k of block b is s[k * blocks + b]
    // (a granule's subbands, 18 slots each), and block b's outputs start at out + 32 * b * stride.
    void Mp3SynthesisBlocks(const Mp3Tables& t, float (*ring)[64], int& ringIndex, const float* s, int blocks,
                            float* out, int stride);

    class Mp3Decoder
    {
    public:
        static constexpr int kMaxFrameBuffer = 2308;

        Mp3Decoder();
        ~Mp3Decoder();
        Mp3Decoder(const Mp3Decoder&) = delete;
        Mp3Decoder& operator=(const Mp3Decoder&) = delete;

        // Clears the reservoir, the overlap and the synthesis history.
        void Reset();
        // Forgets the reservoir only (after frames were skipped).
        void DropReservoir() { m_mainLength = 0; }

        // Decodes one frame from the bytes after its header (payload bytes). Writes h.samplesPerFrame × h.channels
        // floats to out. A frame whose reservoir reaches back before the kept data comes out silent, with the
        // overlap and synthesis cleared; its main data is kept for the frames after it. Returns false only when
        // the payload is shorter than the side information.
        bool DecodeFrame(const Mp3Header& h, const uint8_t* payload, size_t bytes, float* out);

        // Internals exposed for tests.
        const Mp3SideInfo& SideInfo() const { return m_si; }
        const float* Spectrum(int ch) const { return m_xr[ch]; }

    private:
        void ReadScaleFactorsMpeg1(int gr, int ch);
        void ReadScaleFactorsLsf(int ch);
        void HuffmanDecode(const Mp3GranuleInfo& g, size_t endBit);
        int Requantise(const Mp3GranuleInfo& g, int ch);
        void Stereo(int gr, int highest[2]);
        void IntensityLong(int gr, int fromSfb, int toSfb);
        void Hybrid(const Mp3GranuleInfo& g, int ch, int highest);
        void Synthesis(int ch, int channels, float* out, int stride);
        void Silence(float* out, int count);

        const Mp3Tables& m_tables;
        Mp3Header m_header;
        Mp3SideInfo m_si;
        Mp3ScaleFactors m_sf[2];
        Mp3BitReader m_br;
        uint8_t m_mainData[kMaxFrameBuffer] = {};
        size_t m_mainLength = 0;
        int m_is[576] = {};
        int m_lastNonzero = -1;
        float m_xr[2][576] = {};
        float m_hybrid[576] = {};
        float m_overlap[2][576] = {};
        float m_synth[2][16][64] = {};
        int m_ring[2] = {};
    };

}
