#pragma once
// Tables shared by every open Layer III decoder: built when the first decoder is made, freed with the last one.
#include <cstdint>
#include <vector>

namespace Qov
{
    // A flattened Huffman tree: node 0 is the root; a node's first child is the next node. A leaf has A = 255 and the
    // value in B. An inner node jumps d nodes on a 1 bit, with d = A + 1 when A < 254, else d = B + 255.
    struct Mp3HuffTree
    {
        const uint8_t* a = nullptr;
        const uint8_t* b = nullptr;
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
        float cosLong[36][18] = {};
        float cosShort[12][6] = {};
        float synthHalf[32][32] = {};   // rows of the synthesis matrix for vector entries 17..48
        float synthWindow[32][16] = {}; // per output sample j, the 16 taps in ring order
        Mp3HuffTree trees[34];          // 0 empty, 1..31 big-value tables, 32 and 33 the quadruple tables

    private:
        Mp3Tables();
        std::vector<uint8_t> m_treeStore;
    };

}
