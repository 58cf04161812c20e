#pragma once
// Tables shared by every open Layer III decoder: built when the first decoder is made, freed with the last one.
#include <cstdint>
#include <vector>

namespace Qov
{
    // A flattened Huffman tree: node 0 is the root; a node's first child is the next node. A leaf has A = 255 and the
    // value in B. An inner node jumps d nodes on a 1 bit, with d = A + 1 when A < 254, else d = B + 255.
    // The lookup, indexed by the next kMp3HuffLookupBits bits, settles most codes in one step: an entry with the top
    // bit set is a code of (entry >> 8) & 15 bits with the value in its low byte; any other entry is the node that
    // the tree walk goes on from after all those bits.
    constexpr int kMp3HuffLookupBits = 8;
    constexpr uint16_t kMp3HuffLeaf = 0x8000;
    struct Mp3HuffTree
    {
        const uint8_t* a = nullptr;
        const uint8_t* b = nullptr;
        const uint16_t* lookup = nullptr;
        int nodes = 0;
        int linbits = 0;
    };

    class Mp3Tables
    {
    public:
        static constexpr int kPowMax = 8206; // 15 + 2^13 - 1: the largest value a 13-bit escape gives
        static constexpr int kGainMin = -130;
        static constexpr int kGainMax = 255;

        // Counted access: the first Acquire builds the tables, the last Release frees them.
        static const Mp3Tables& Acquire();
        static void Release();

        float Pow43(int i) const { return pow43[i]; } // sign(i) * |i|^(4/3), |i| <= kPowMax
        float Gain(int i) const;                      // 2^((i - 210) / 4), index clamped to the table

        const float* pow43 = nullptr; // points at entry 0 of powStore
        std::vector<float> powStore;  // -kPowMax .. kPowMax
        float gain[kGainMax - kGainMin + 1] = {};
        float intensityLsf[2][32][2] = {}; // [intensity scale][position] (left, right)
        float intensityMpeg1[16][2] = {};  // [position] (left, right)
        float cs[8] = {}, ca[8] = {};
        float imdctWindow[4][36] = {};
        // [input k][output m]: the 18-point DCT-IV that the long IMDCT folds out of; rows padded with zeros to 20
        // entries, whole groups of four for the vector unit.
        alignas(16) float dct4[18][20] = {};
        alignas(16) float cosShort[6][12] = {}; // [input k][output i], whole groups of four for the vector unit
        // 1 / (2 cos((2k + 1) pi / 2N)) for the fast 32-point DCT-II of the synthesis, each size N at row log2(N) - 1.
        float dctScale[5][16] = {};
        alignas(16) float synthWindow[16][32] = {}; // per tap in ring order, the window of each output sample j
        Mp3HuffTree trees[34];          // 0 empty, 1..31 big-value tables, 32 and 33 the quadruple tables

    private:
        Mp3Tables();
        std::vector<uint8_t> m_treeStore;
        std::vector<uint16_t> m_lookupStore;
    };

}
