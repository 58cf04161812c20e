#pragma once
// The fixed tables of the two Layer III standards, generated at build time from the files in Data/ (see
// Tools/mp3tables). Version index 0 is MPEG-1, 1 is MPEG-2 (low sampling frequencies).
#include <cstdint>

namespace Qov::Mp3Std
{

    struct HuffCode
    {
        uint8_t x;      // big-value tables: x; quadruple tables: the value 8v + 4w + 2x + y
        uint8_t y;      // quadruple tables: 0
        uint8_t length; // bits in the code word
        uint32_t bits;  // the code word, first bit in the stream most significant
    };

    struct HuffList
    {
        const HuffCode* codes; // null for tables without codes of their own (0, 4, 14)
        int count;
        int linbits;
        int xmax;
        int codesOf; // the table whose codes this one uses; 0 none, -1 unused by the standard
    };

    struct FrameFacts
    {
        int granules;
        int samplesPerFrame;
        int slotFactor;
        int sideInfoMono;
        int sideInfoStereo;
    };

    extern const HuffList kHuffLists[34]; // 0..31 big-value tables by table_select, 32 and 33 quadruple tables A and B
    extern const int kSampleRate[2][4];   // Hz by sampling index; -1 reserved
    extern const int kBitrateKbps[2][16]; // kbit/s by bit-rate index; 0 free format, -1 forbidden
    extern const int kSfbLong[2][3][23];  // start line of long bands 0..21, then 576
    extern const int kSfbShort[2][3][14]; // start line of short bands 0..12 within a window, then 192
    extern const int kPretab[22];
    extern const int kSlen[16][2];
    extern const int kScfsiBands[4][2]; // first and last long band of each scfsi band
    extern const int kNrOfSfbBlock[6][3][4];
    extern const FrameFacts kFrameFacts[2];
    extern const double kAliasC[8];
    extern const double kSynthesisWindow[512];

} // namespace Qov::Mp3Std
