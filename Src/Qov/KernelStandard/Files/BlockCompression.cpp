/*
 * Compresses blocks by byte pair encoding: the most frequent pair of adjacent bytes is replaced by
 * a byte value the data does not use, again and again. BlockEncode cuts the input into sub-blocks,
 * and for each one Encoder fills its buffer, replaces pairs and writes a pair table, a length and
 * the data. If the result would not be shorter, the input is copied unchanged instead. BlockDecode
 * reads the same layout and expands codes with a small stack; it does not recognise a copied
 * block, so its caller must know which form it holds.
 */
#include "Qov/KernelStandard/Files/BlockCompression.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Qov
{
    const char kBlockMagic[4] = {'C', 'F', 'I', 'L'};

    namespace
    {
        constexpr int kSubBlockSize = 2048;
        // Filling stops at this many different byte values, which leaves at least 46 values unused
        // in the sub-block for pair codes.
        constexpr int kMaxDistinct = 210;
        // Must stay a power of two for the index mask and a multiple of 16 for the vector scan.
        constexpr int kHashSize = 4096;
        constexpr int kStackSize = 256;

        // Work area for one sub-block. Counts are 8-bit: 0 marks an empty slot, 1 a pair that was replaced but
        // still blocks probing.
        struct Encoder
        {
            std::uint8_t data[kSubBlockSize];
            int size = 0;
            // A value c with leftcode[c] == c stands for itself; otherwise it expands to
            // leftcode[c] followed by rightcode[c]. During Fill, rightcode also marks the literal
            // values already seen.
            std::uint8_t leftcode[256];
            std::uint8_t rightcode[256];
            std::uint8_t left[kHashSize];
            std::uint8_t right[kHashSize];
            std::uint8_t count[kHashSize];
            bool tableFull = false;

            // The slot of pair (a, b), claimed for it when new. A table with no free slot left (which ordinary
            // input never reaches) makes the piece be stored rather than probe forever.
            int Lookup(std::uint8_t a, std::uint8_t b)
            {
                // Collisions move on to the next slot. Pair (0x41, 0x42) starts at 0x41 ^ 0x840 =
                // 0x801, slot 2049. A new pair's slot still has count 0 on return, so it is not
                // taken until the caller raises the count.
                int index = (a ^ (b << 5)) & (kHashSize - 1);
                for (int probes = 0; count[index] != 0 && (left[index] != a || right[index] != b); ++probes)
                {
                    if (probes == kHashSize)
                    {
                        tableFull = true;
                        return -1;
                    }
                    index = (index + 1) & (kHashSize - 1);
                }
                left[index] = a;
                right[index] = b;
                return index;
            }

            void Increase(std::uint8_t a, std::uint8_t b)
            {
                int i = Lookup(a, b);
                // Counts stop at 255 instead of wrapping to 0, which would mark the slot empty.
                if (i >= 0 && count[i] < 255)
                    ++count[i];
            }

            void Decrease(std::uint8_t a, std::uint8_t b)
            {
                int i = Lookup(a, b);
                // Never lowered to 0: a pair that collided with this one may lie further along,
                // and an empty slot would end the search for it too early.
                if (i >= 0 && count[i] > 1)
                    --count[i];
            }

            int LargestCount() const
            {
#if defined(__SSE2__)
                // Keeps 16 running maxima, one for each byte lane, then reduces them to one. The
                // result equals that of the plain loop below.
                __m128i largest = _mm_setzero_si128();
                for (int i = 0; i < kHashSize; i += 16)
                    largest = _mm_max_epu8(largest, _mm_loadu_si128(reinterpret_cast<const __m128i*>(count + i)));
                alignas(16) std::uint8_t lanes[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes), largest);
                std::uint8_t m = 0;
                for (std::uint8_t lane : lanes)
                    m = lane > m ? lane : m;
                return m;
#else
                std::uint8_t m = 0;
                for (int i = 0; i < kHashSize; ++i)
                    m = count[i] > m ? count[i] : m;
                return m;
#endif
            }

            // Loads the next sub-block and counts its pairs, returning where the following one
            // starts. It ends at 2048 bytes, at kMaxDistinct different values or at the end of
            // input.
            const std::uint8_t* Fill(const std::uint8_t* in, const std::uint8_t* end)
            {
                std::memset(count, 0, sizeof count);
                for (int c = 0; c < 256; ++c)
                {
                    leftcode[c] = std::uint8_t(c);
                    rightcode[c] = 0;
                }
                size = 0;
                int distinct = 0;
                while (distinct < kMaxDistinct && in < end)
                {
                    std::uint8_t x = *in++;
                    if (size > 0)
                        Increase(data[size - 1], x);
                    data[size++] = x;
                    if (rightcode[x] == 0)
                    {
                        rightcode[x] = 1;
                        ++distinct;
                    }
                    if (size == kSubBlockSize)
                        break;
                }
                return in;
            }

            void Compress()
            {
                // The loop decrements before testing, so the first code tried is 254. Codes are
                // handed out downwards and none is tried twice.
                int code = 255;
                for (;;)
                {
                    --code;
                    // Skips values that occur in the data, whose rightcode was set to 1 by Fill.
                    while (code >= 0 && !(leftcode[code] == code && rightcode[code] == 0))
                        --code;
                    if (code < 0)
                        return;

                    // The first slot holding the largest count, which must be at least 3.
                    const int best = LargestCount();
                    // Each replacement saves one byte, while the table entry holds two, so a pair
                    // seen twice gains nothing. The limit also keeps retired pairs, whose count is
                    // 1, from being chosen.
                    if (best < 3)
                        return;
                    const int bestIndex = int(static_cast<const std::uint8_t*>(std::memchr(count, best, kHashSize)) - count);

                    const std::uint8_t l = left[bestIndex], r = right[bestIndex], c = std::uint8_t(code);
                    const int oldSize = size;
                    const int last = oldSize - 1; // pairs start before the last byte
                    // Replaces in place with i reading and w writing; w never passes i, so unread
                    // bytes stay intact. With pair (a, b) and code Z, the five bytes x a b a b
                    // become x Z Z and size drops to 3.
                    int w = 0, i = 0;
                    while (i < last)
                    {
                        // Runs without the pair move as a whole; the pair's left byte is searched for.
                        int p = i;
                        for (;;)
                        {
                            const void* hit = std::memchr(data + p, l, size_t(last - p));
                            p = hit ? int(static_cast<const std::uint8_t*>(hit) - data) : last;
                            if (p >= last || data[p + 1] == r)
                                break;
                            if (++p >= last)
                                break;
                        }
                        if (p > i)
                        {
                            std::memmove(data + w, data + i, size_t(p - i));
                            w += p - i;
                            i = p;
                        }
                        if (i >= last)
                            break;
                        if (i > 0)
                        {
                            // The neighbours' counts follow the change. The left neighbour is read
                            // at w - 1 because it may itself have just become a code: in x a b a b
                            // the second step takes back (Z, a) and counts (Z, Z).
                            Decrease(data[w - 1], l);
                            Increase(data[w - 1], c);
                        }
                        if (i < oldSize - 2)
                        {
                            Decrease(r, data[i + 2]);
                            Increase(c, data[i + 2]);
                        }
                        data[w++] = c;
                        i += 2;
                        --size;
                    }
                    // A last byte that was not part of a pair is still to be moved down.
                    if (i < oldSize)
                        data[w] = data[i];
                    leftcode[code] = l;
                    rightcode[code] = r;
                    int slot = Lookup(l, r);
                    // Retires the replaced pair without breaking the probe chains that run through
                    // its slot.
                    if (slot >= 0)
                        count[slot] = 1;
                    if (tableFull)
                        return;
                }
            }

            // Writes the pair table, the length and the data; null when the output would reach the limit.
            std::uint8_t* Write(std::uint8_t* out, const std::uint8_t* limit) const
            {
                int c = 0;
                while (c < 256)
                {
                    // A run of values standing for themselves takes one byte, 127 plus its length.
                    // A table without pairs is 254, 254, 129, covering 127 + 127 + 2 = 256 values.
                    if (leftcode[c] == c)
                    {
                        if (out + 1 >= limit)
                            return nullptr;
                        int run = 1;
                        ++c;
                        while (run < 127 && c < 256 && leftcode[c] == c)
                        {
                            ++run;
                            ++c;
                        }
                        *out++ = std::uint8_t(127 + run);
                    }
                    else
                    {
                        int n = 0;
                        int next = c + 1;
                        // A header n from 0 to 127 announces n + 1 explicit entries. A lone
                        // literal between two pair codes is kept inside the run, where it costs
                        // one byte instead of splitting the run with more headers.
                        while ((n < 127 && next < 256 && leftcode[next] != next) ||
                               (n < 125 && next < 254 && leftcode[next + 1] != next + 1))
                        {
                            ++n;
                            ++next;
                        }
                        *out++ = std::uint8_t(n);
                        if (out + n + size + 2 >= limit)
                            return nullptr;
                        for (int k = 0; k <= n; ++k, ++c)
                        {
                            // The check above budgets one byte per entry; a run of pair codes needs two. Giving
                            // up here is what would happen at the data check below anyway, without the overrun.
                            if (out + (leftcode[c] == c ? 1 : 2) >= limit)
                                return nullptr;
                            *out++ = leftcode[c];
                            if (leftcode[c] != c)
                                *out++ = rightcode[c];
                        }
                    }
                }
                // The strict limit makes encoded output shorter than the input, so a returned
                // length equal to the input's can only mean a plain copy.
                if (out + size + 2 >= limit)
                    return nullptr;
                *out++ = std::uint8_t(size >> 8);
                *out++ = std::uint8_t(size & 0xFF);
                std::memcpy(out, data, size_t(size));
                return out + size;
            }
        };
    }

    // The destination needs room for length bytes and must not overlap the source, which is read
    // again from its start if encoding is given up. Zero or negative lengths write nothing and
    // return 0.
    int BlockEncode(void* destination, const void* source, int length)
    {
        if (length <= 0)
            return 0;
        auto* const dst = static_cast<std::uint8_t*>(destination);
        const auto* in = static_cast<const std::uint8_t*>(source);
        const std::uint8_t* const end = in + length;
        const std::uint8_t* const limit = dst + length;

        Encoder encoder;
        std::uint8_t* out = dst;
        while (in < end)
        {
            in = encoder.Fill(in, end);
            encoder.Compress();
            // One sub-block that does not fit discards the whole encoding, including sub-blocks
            // already written.
            out = encoder.tableFull ? nullptr : encoder.Write(out, limit);
            if (!out)
            {
                std::memcpy(dst, source, size_t(length));
                return length;
            }
        }
        return int(out - dst);
    }

    int BlockEncodeWithWord(void* destination, const void* source, int length)
    {
        auto* out = static_cast<std::uint8_t*>(destination);
        // The encoding goes after two bytes reserved for the word, which depends on its length and
        // so is written last. The destination needs length + 2 bytes.
        const int encoded = BlockEncode(out + 2, source, length);
        const std::uint16_t word = BlockWord(length, encoded);
        out[0] = std::uint8_t(word);
        out[1] = std::uint8_t(word >> 8);
        return encoded + 2;
    }

    // Returns the number of bytes produced, or -1 when the input is cut short or malformed or the
    // output exceeds capacity; the destination may then hold part of the data.
    int BlockDecode(void* destination, const void* source, int length, int capacity)
    {
        auto* const dst = static_cast<std::uint8_t*>(destination);
        const auto* in = static_cast<const std::uint8_t*>(source);
        const std::uint8_t* const end = in + (length > 0 ? length : 0);
        int produced = 0;

        std::uint8_t left[256], right[256] = {}, stack[kStackSize];
        while (in < end)
        {
            // Each sub-block has its own table, so left starts again as the identity. right can
            // keep old values, as it is read only where left differs from its index, and both are
            // set together.
            for (int c = 0; c < 256; ++c)
                left[c] = std::uint8_t(c);

            int p = 0;
            for (;;)
            {
                if (in >= end)
                    return -1;
                int count = *in++;
                if (count > 127)
                    p += count - 127;
                else
                {
                    // Checked before the entries are stored, so p stays within the 256-element
                    // tables.
                    if (p + count + 1 > 256)
                        return -1;
                    for (int k = 0; k <= count; ++k, ++p)
                    {
                        if (in >= end)
                            return -1;
                        left[p] = *in++;
                        if (left[p] != p)
                        {
                            if (in >= end)
                                return -1;
                            right[p] = *in++;
                        }
                    }
                }
                if (p == 256)
                    break;
                if (p > 256)
                    return -1;
            }

            if (end - in < 2)
                return -1;
            // High byte first, as Write stores it: 08 00 is 2048.
            int n = (in[0] << 8) | in[1];
            in += 2;
            if (end - in < n)
                return -1;
            const std::uint8_t* const dataEnd = in + n;

            int top = 0;
            // Pending bytes on the stack are taken before new input, so a code is fully expanded
            // before the next one is read.
            for (;;)
            {
                std::uint8_t x;
                if (top > 0)
                    x = stack[--top];
                else if (in < dataEnd)
                    x = *in++;
                else
                    break;
                if (left[x] == x)
                {
                    if (produced >= capacity)
                        return -1;
                    dst[produced++] = x;
                }
                else
                {
                    // Each expansion takes one byte and adds two. Codes that refer to each other
                    // in a circle therefore end here or at the capacity check instead of looping
                    // forever.
                    if (top + 2 > kStackSize)
                        return -1;
                    // The right half goes first so that the left half comes off first. With 254 =
                    // (a, b) and 253 = (254, c), the byte 253 gives a, b, c.
                    stack[top++] = right[x];
                    stack[top++] = left[x];
                }
            }
        }
        return produced;
    }
}
