/*
 * Computes the constant tables an MPEG Layer III decoder works from and shares one copy among its
 * users. Acquire and Release keep a count under a lock, so the copy is built for the first user
 * and goes with the last. The constructor fills the numeric tables from formulas and the
 * standard's constants. It then turns the Huffman code lists into linked nodes, flat byte arrays
 * and lookup rows, in that order, as each stage reads the one before. Tables that borrow another's
 * codes get their pointers last.
 */
#include "Qov/SoundCore/Mp3/Mp3Tables.h"

#include "Qov/SoundCore/Mp3/Mp3StandardTables.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace Qov
{
    namespace
    {

        // Guards the count and the pointer. The build runs under it too, so a second thread waits
        // for finished tables.
        std::mutex gMp3TablesLock;
        int gMp3TablesUsers = 0;
        Mp3Tables* gMp3Tables = nullptr;

        // Pointer tree built from a code list, flattened in pre-order afterwards.
        struct Mp3BuildNode
        {
            // Indices into the node vector, not pointers, because the vector moves its nodes as it
            // grows; -1 is no child.
            int child[2] = {-1, -1};
            int value = -1;
        };

        // Appends the subtree at a node in pre-order. The 0 child lands right behind its parent,
        // so an entry stores just the distance to the 1 child, known once the 0 subtree has been
        // written.
        void Mp3FlattenTree(const std::vector<Mp3BuildNode>& nodes, int at, std::vector<uint8_t>& a,
                            std::vector<uint8_t>& b)
        {
            const Mp3BuildNode& n = nodes[at];
            const size_t self = a.size();
            a.push_back(255);
            b.push_back(0);
            if (n.value >= 0)
            {
                b[self] = static_cast<uint8_t>(n.value);
                return;
            }
            // The flat form cannot express a missing branch, so an inner node needs both children.
            if (n.child[0] < 0 || n.child[1] < 0)
                throw std::logic_error("Layer III code list is not complete");
            Mp3FlattenTree(nodes, n.child[0], a, b);
            const size_t d = a.size() - self;
            // Bytes 254 and 255 in A are reserved, so d - 1 may reach 253. d = 254 gives A = 253;
            // d = 255 gives A = 254, B = 0; d = 510 gives B = 255, the limit.
            if (d <= 254)
            {
                a[self] = static_cast<uint8_t>(d - 1);
            }
            else if (d <= 510)
            {
                a[self] = 254;
                b[self] = static_cast<uint8_t>(d - 255);
            }
            else
            {
                throw std::logic_error("Layer III Huffman tree too deep to flatten");
            }
            Mp3FlattenTree(nodes, n.child[1], a, b);
        }

    } // namespace

    const Mp3Tables& Mp3Tables::Acquire()
    {
        std::lock_guard<std::mutex> lock(gMp3TablesLock);
        // The count rises after the build, so if the constructor throws it stays 0 and the next
        // call tries again.
        if (gMp3TablesUsers == 0)
            gMp3Tables = new Mp3Tables();
        ++gMp3TablesUsers;
        return *gMp3Tables;
    }

    void Mp3Tables::Release()
    {
        std::lock_guard<std::mutex> lock(gMp3TablesLock);
        // The count is tested before it is lowered, so a call without users changes nothing.
        // References from Acquire dangle once the last user is gone.
        if (gMp3TablesUsers > 0 && --gMp3TablesUsers == 0)
        {
            delete gMp3Tables;
            gMp3Tables = nullptr;
        }
    }

    // Index 210 gives 1.0 and four steps double it, so 214 gives 2.0. Indices beyond either end
    // take the end value.
    float Mp3Tables::Gain(int i) const
    {
        if (i < kGainMin)
            i = kGainMin;
        if (i > kGainMax)
            i = kGainMax;
        return gain[i - kGainMin];
    }

    Mp3Tables::Mp3Tables()
    {
        const double pi = 3.14159265358979323846;
        powStore.resize(2 * kPowMax + 1);
        for (int i = 0; i <= kPowMax; ++i)
        {
            const float v = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
            powStore[kPowMax + i] = v;
            powStore[kPowMax - i] = -v;
        }
        // Negative indices are valid from this middle pointer: pow43[-8] is -16. It holds while
        // powStore is not resized.
        pow43 = powStore.data() + kPowMax;
        for (int i = kGainMin; i <= kGainMax; ++i)
            gain[i - kGainMin] = static_cast<float>(std::pow(2.0, (i - 210) / 4.0));

        // The bases are 2^(-1/4) and 2^(-1/2). Odd positions lower the left channel, even ones the
        // right: with the second base, position 3 gives (0.5, 1) and position 4 gives (1, 0.5).
        const double bases[2] = {0.840896415256, 0.707106781188};
        for (int s = 0; s < 2; ++s)
        {
            intensityLsf[s][0][0] = intensityLsf[s][0][1] = 1.0f;
            for (int k = 1; k < 32; ++k)
            {
                if (k & 1)
                {
                    intensityLsf[s][k][0] = static_cast<float>(std::pow(bases[s], (k + 1) / 2));
                    intensityLsf[s][k][1] = 1.0f;
                }
                else
                {
                    intensityLsf[s][k][0] = 1.0f;
                    intensityLsf[s][k][1] = static_cast<float>(std::pow(bases[s], k / 2));
                }
            }
        }
        // The two factors add up to 1. Position 0 gives (0, 1), position 3 gives (0.5, 0.5), and
        // position 6 gives about (1, 0), since the tangent there is huge but finite in double.
        for (int k = 0; k < 16; ++k)
        {
            const double t = std::tan(k * pi / 12.0);
            intensityMpeg1[k][0] = static_cast<float>(t / (1.0 + t));
            intensityMpeg1[k][1] = static_cast<float>(1.0 / (1.0 + t));
        }
        for (int i = 0; i < 8; ++i)
        {
            const double c = Mp3Std::kAliasC[i];
            // Scaling by this root makes cs² + ca² = 1, so the pair acts as a rotation and keeps
            // the energy.
            const double s = 1.0 / std::sqrt(1.0 + c * c);
            cs[i] = static_cast<float>(s);
            ca[i] = static_cast<float>(c * s);
        }

        for (int i = 0; i < 36; ++i)
            imdctWindow[0][i] = static_cast<float>(std::sin(pi / 36 * (i + 0.5)));
        // Window 1 has a long rise, ones at 18 to 23, a short fall to 29, then zeros; window 3 is
        // its mirror image. Window 2 is a 12-point sine, with the rest zero.
        for (int i = 0; i < 36; ++i)
        {
            double w1 = 0, w3 = 0;
            if (i < 18)
                w1 = std::sin(pi / 36 * (i + 0.5));
            else if (i < 24)
                w1 = 1;
            else if (i < 30)
                w1 = std::sin(pi / 12 * (i - 18 + 0.5));
            if (i < 6)
                w3 = 0;
            else if (i < 12)
                w3 = std::sin(pi / 12 * (i - 6 + 0.5));
            else if (i < 18)
                w3 = 1;
            else
                w3 = std::sin(pi / 36 * (i + 0.5));
            imdctWindow[1][i] = static_cast<float>(w1);
            imdctWindow[2][i] = i < 12 ? static_cast<float>(std::sin(pi / 12 * (i + 0.5))) : 0.0f;
            imdctWindow[3][i] = static_cast<float>(w3);
        }
        // The remainder by 144 takes off whole turns, as 144 · pi / 72 = 2 pi. The largest
        // product, 35 · 35 = 1225, becomes 73, which keeps the cosine's argument small and exact.
        for (int k = 0; k < 18; ++k)
            for (int m = 0; m < 18; ++m)
                dct4[k][m] = static_cast<float>(std::cos(pi / 72 * (((2 * m + 1) * (2 * k + 1)) % 144)));
        for (int i = 0; i < 12; ++i)
            for (int k = 0; k < 6; ++k)
                cosShort[k][i] = static_cast<float>(std::cos(pi / 24 * (((2 * i + 7) * (2 * k + 1)) % 48)));
        // 2k + 1 stays below n, so the angle stays below pi / 2 and the divisor above zero.
        for (int level = 0, n = 2; n <= 32; ++level, n *= 2)
            for (int k = 0; k < n / 2; ++k)
                dctScale[level][k] = static_cast<float>(1.0 / (2.0 * std::cos((2 * k + 1) * pi / (2.0 * n))));
        // Row r, entry j takes coefficient 32r + j: coefficient 100 goes to row 3, entry 4.
        for (int j = 0; j < 32; ++j)
            for (int m = 0; m < 8; ++m)
            {
                synthWindow[2 * m][j] = static_cast<float>(Mp3Std::kSynthesisWindow[64 * m + j]);
                synthWindow[2 * m + 1][j] = static_cast<float>(Mp3Std::kSynthesisWindow[64 * m + 32 + j]);
            }

        // Trees: each table with codes of its own gets one; the others point at the table whose codes they use.
        struct Flat
        {
            std::vector<uint8_t> a, b;
        };
        std::vector<std::unique_ptr<Flat>> flats(34);
        for (int t = 1; t < 34; ++t)
        {
            const Mp3Std::HuffList& list = Mp3Std::kHuffLists[t];
            if (list.codesOf != t)
                continue;
            std::vector<Mp3BuildNode> nodes(1);
            for (int c = 0; c < list.count; ++c)
            {
                const Mp3Std::HuffCode& code = list.codes[c];
                int at = 0;
                // Bits are taken from the most significant down, in stream order, so a 3-bit code
                // 001 goes 0, 0, 1 from the root.
                for (int bit = code.length - 1; bit >= 0; --bit)
                {
                    const int dir = (code.bits >> bit) & 1;
                    if (nodes[at].value >= 0)
                        throw std::logic_error("Layer III code list is not a prefix code");
                    if (nodes[at].child[dir] < 0)
                    {
                        nodes[at].child[dir] = static_cast<int>(nodes.size());
                        nodes.emplace_back();
                    }
                    at = nodes[at].child[dir];
                }
                // Catches a code that ends on a used node. With 01 listed before 011 the check
                // inside the loop throws; with 011 first, this one does.
                if (nodes[at].value >= 0 || nodes[at].child[0] >= 0 || nodes[at].child[1] >= 0)
                    throw std::logic_error("Layer III code list is not a prefix code");
                // Both kinds fill one byte: x = 3, y = 2 gives 0x32, and a quadruple value of 5
                // gives 0x50.
                nodes[at].value = t >= 32 ? code.x << 4 : (code.x << 4) | code.y;
            }
            flats[t] = std::make_unique<Flat>();
            Mp3FlattenTree(nodes, 0, flats[t]->a, flats[t]->b);
        }
        size_t total = 0;
        for (auto& f : flats)
            if (f)
                total += 2 * f->a.size();
        // Sized once for all trees, because the pointers set below would dangle if the vector
        // grew.
        m_treeStore.resize(total);
        size_t at = 0;
        for (int t = 1; t < 34; ++t)
        {
            if (!flats[t])
                continue;
            const size_t n = flats[t]->a.size();
            std::copy(flats[t]->a.begin(), flats[t]->a.end(), m_treeStore.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(flats[t]->b.begin(), flats[t]->b.end(), m_treeStore.begin() + static_cast<std::ptrdiff_t>(at + n));
            trees[t].a = m_treeStore.data() + at;
            trees[t].b = m_treeStore.data() + at + n;
            trees[t].nodes = static_cast<int>(n);
            at += 2 * n;
        }
        // One lookup per tree of its own, made by walking the tree along every pattern of the lookup's width.
        constexpr int patterns = 1 << kMp3HuffLookupBits;
        m_lookupStore.resize(34 * patterns);
        for (int t = 1; t < 34; ++t)
        {
            if (!flats[t])
                continue;
            uint16_t* lookup = m_lookupStore.data() + t * patterns;
            // The top bit of p is the first bit in the stream. A 3-bit code fills 32 of the 256
            // entries, one for each choice of the five bits behind it.
            for (int p = 0; p < patterns; ++p)
            {
                int node = 0, used = 0;
                while (trees[t].a[node] != 255 && used < kMp3HuffLookupBits)
                {
                    const uint8_t a = trees[t].a[node];
                    // Undoes the distance coding of Mp3FlattenTree.
                    if ((p >> (kMp3HuffLookupBits - 1 - used)) & 1)
                        node += a < 254 ? a + 1 : trees[t].b[node] + 255;
                    else
                        ++node;
                    ++used;
                }
                // Tested after the loop, so a code of exactly 8 bits still counts as a leaf. A
                // 3-bit code with value 0x10 is stored as 0x8310.
                lookup[p] = trees[t].a[node] == 255 ? static_cast<uint16_t>(kMp3HuffLeaf | used << 8 | trees[t].b[node])
                                                    : static_cast<uint16_t>(node);
            }
            trees[t].lookup = lookup;
        }
        // Runs after all trees and lookups exist, so a table can borrow from a higher or lower
        // number. linbits stays its own, as tables that share codes can differ in it.
        for (int t = 1; t < 34; ++t)
        {
            const Mp3Std::HuffList& list = Mp3Std::kHuffLists[t];
            // Tables 4 and 14 have no codes; a stream that names them is decoded with the trees of 3 and 13.
            const int of = t == 4 ? 3 : t == 14 ? 13 : list.codesOf;
            if (of != t)
            {
                trees[t].a = trees[of].a;
                trees[t].b = trees[of].b;
                trees[t].nodes = trees[of].nodes;
                trees[t].lookup = trees[of].lookup;
            }
            trees[t].linbits = list.linbits;
        }
    }

}
