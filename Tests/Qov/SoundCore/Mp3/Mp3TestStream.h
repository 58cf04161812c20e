#pragma once
// Test-only Layer III stream writer and a double-precision reference of the decoding formulas.
// The writer turns chosen quantised spectra, scale factors and block types into real frames (side information,
// Huffman codes, bit reservoir); the reference computes what those spectra must sound like straight from the
// standard's formulas (O(n^2) IMDCT, the full 64 x 32 synthesis matrixing), independently of the decoder's code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Mp3Test
{
    struct Granule
    {
        int q[576] = {};  // quantised values in bitstream order (short blocks: band, window, line)
        int globalGain = 170;
        int blockType = 0;  // with windowSwitching: 1 start, 2 short, 3 stop
        bool windowSwitching = false;
        bool mixed = false;
        int subblockGain[3] = {};
        int scalefacCompress = 0;  // MPEG-1 0..15, MPEG-2 0..511
        int scalefacScale = 0;
        int preflag = 0;  // MPEG-1 only (MPEG-2 derives it)
        int count1Table = 0;
        int region0Count = 7, region1Count = 7;
        int tableSelect[3] = {-1, -1, -1};  // -1: the smallest table that holds the region's values
        int sfL[22] = {};
        int sfS[13][3] = {};
    };

    struct Frame
    {
        bool lsf = false;  // MPEG-2
        int bitrateIndex = 9;
        int samplingIndex = 0;
        int mode = 0;  // 3 mono
        int modeExtension = 0;
        bool crc = false;
        int padding = 0;
        int scfsi[2][4] = {};
        Granule gr[2][2];
    };

    // The MPEG-2 scale-factor widths and partition row of a scalefac_compress value (the right channel of an
    // intensity-coded frame has rows of its own).
    void LsfSlen(int sfc, int slen[4], int& row, int& preflag, bool intensityRight = false);

    // Frames with their main data packed through the bit reservoir (main_data_begin up to `maxBegin` bytes).
    // When a frame's data do not fit, WriteError says why and the stream ends before that frame.
    std::vector<std::uint8_t> Write(const std::vector<Frame>& frames, int maxBegin = 511);
    // Why the last Write stopped early; empty when it wrote every frame.
    const std::string& WriteError();

    // Reference decoding of the frames' spectra in double precision, interleaved by channel.
    class Reference
    {
    public:
        std::vector<double> Decode(const std::vector<Frame>& frames);

        // The pieces, exposed for unit tests.
        static double Requantise(int q, int globalGain, int scaleExponentQuarter);  // scale in quarter steps
        static void Imdct(const double* in, int n, double* out);                   // n = 36 or 12 outputs
        static void Synthesis(const double s[32], double v[1024], double out[32]);  // v: the shift register

    private:
        void Channel(const Frame& f, int gr, int ch, double* xr);
        void Stereo(const Frame& f, int gr, double (*xr)[576]);
        double overlap_[2][576] = {};
        double v_[2][1024] = {};
    };

    double SignalToErrorDb(const std::vector<double>& reference, const float* decoded, size_t count);
}
