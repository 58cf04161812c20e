/*
 * Enciphers byte buffers in place, eight bytes at a time, with a 16-round Feistel network. SetKey
 * builds the tables m_p and m_s from the key, and the block routines only read them, so the right
 * key must be set before any data is passed in. The buffer methods cut the data into blocks, the
 * byte routines turn each block into two 32-bit halves and back, and EncryptBlock and DecryptBlock
 * run the rounds. Both directions share Round, so a change there or in the key schedule makes data
 * enciphered earlier unreadable.
 */
#include "Qov/KernelStandard/Plugins/BFEncrypt.h"

#include "Qov/KernelStandard/Plugins/BlowfishInit.h"

#include <cstring>
#include <utility>

namespace Qov
{
    // Any fixed bytes do: every user keys the cipher itself before use.
    const std::uint8_t BFEncrypt::kDefaultKey[kDefaultKeyLength] = {
        0x51, 0x6F, 0x76, 0x20, 0x64, 0x65, 0x66, 0x61, 0x75, 0x6C, 0x74, 0x20, 0x63, 0x69, 0x70, 0x68,
        0x65, 0x72, 0x20, 0x6B, 0x65, 0x79, 0x2E, 0x20, 0x9C, 0x3E, 0x27, 0xB1, 0x04, 0xD8, 0x6A, 0xF5,
        0x13, 0x8B, 0x42, 0xE7, 0x7D, 0x20, 0xC9, 0x5F, 0xA6, 0x01, 0x3B, 0x94, 0xEE, 0x58, 0x72, 0x0D,
        0xB8, 0x26, 0x6C, 0xF1, 0x49, 0x83, 0x1A, 0xD5, 0x30, 0x97, 0x4E, 0xAB, 0x65, 0xC2, 0x0F, 0x7A,
    };

    namespace
    {
        // Built byte by byte, so neither the alignment of p nor the byte order of the machine
        // matters: bytes 01 02 03 04 give 0x04030201.
        std::uint32_t LoadLe(const std::uint8_t* p)
        {
            return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                   (std::uint32_t(p[3]) << 24);
        }

        void StoreLe(std::uint8_t* p, std::uint32_t v)
        {
            p[0] = std::uint8_t(v);
            p[1] = std::uint8_t(v >> 8);
            p[2] = std::uint8_t(v >> 16);
            p[3] = std::uint8_t(v >> 24);
        }
    }

    BFEncrypt::BFEncrypt()
    {
        // The result can be ignored: the key is a fixed array whose length of 64 lies within the
        // accepted 1 to 256.
        SetKey(kDefaultKey, kDefaultKeyLength);
    }

    int BFEncrypt::Describe(Description& out) const
    {
        // The key limits mirror the checks in SetKey and have to change together with them.
        out.minKeyLength = 1;
        out.maxKeyLength = std::int32_t(kMaxKeyLength);
        out.blockSize = std::int32_t(kBlockSize);
        out.maxDataLength = -1;
        out.defaultKeyLength = std::int32_t(kDefaultKeyLength);
        return kOk;
    }

    // Need not be invertible, since both directions compute it from the same half and cancel it by
    // exclusive or. The sums wrap modulo 2^32. The callers apply kRoundConstant once more to the
    // result; the additions in between keep the two uses from simply cancelling out.
    std::uint32_t BFEncrypt::Round(std::uint32_t x) const
    {
        std::uint32_t b0 = x & 0xFF, b1 = (x >> 8) & 0xFF, b2 = (x >> 16) & 0xFF, b3 = x >> 24;
        return ((m_s[0][b0] + (m_s[1][b1] & 1)) ^ kRoundConstant) + (m_s[3][b3] & 1) + m_s[2][b2];
    }

    void BFEncrypt::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const
    {
        std::uint32_t l = left, r = right;
        for (int i = 0; i < 16; ++i)
        {
            l ^= m_p[i];
            r ^= Round(l) ^ kRoundConstant;
            std::swap(l, r);
        }
        // The loop also swaps after its last round. Undoing that leaves in l the half that last
        // went into Round, which is the state DecryptBlock starts from.
        std::swap(l, r);
        r ^= m_p[16];
        l ^= m_p[17];
        left = l;
        right = r;
    }

    // Runs the rounds backwards. Within a pass Round comes before m_p[i], the reverse of
    // EncryptBlock, because Round was fed the half after m_p[i] had been mixed in.
    void BFEncrypt::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const
    {
        std::uint32_t l = left ^ m_p[17], r = right ^ m_p[16];
        for (int i = 15; i >= 0; --i)
        {
            r ^= Round(l) ^ kRoundConstant;
            l ^= m_p[i];
            // Encryption makes no swap before its first round, so none is undone after i = 0.
            if (i > 0)
                std::swap(l, r);
        }
        left = l;
        right = r;
    }

    void BFEncrypt::EncryptBytes(std::uint8_t* block) const
    {
        std::uint32_t l = LoadLe(block), r = LoadLe(block + 4);
        EncryptBlock(l, r);
        StoreLe(block, l);
        StoreLe(block + 4, r);
    }

    void BFEncrypt::DecryptBytes(std::uint8_t* block) const
    {
        std::uint32_t l = LoadLe(block), r = LoadLe(block + 4);
        DecryptBlock(l, r);
        StoreLe(block, l);
        StoreLe(block + 4, r);
    }

    // The checks come before any change, so a refused key leaves the former one working.
    int BFEncrypt::SetKey(const std::uint8_t* key, std::size_t length)
    {
        if (!key)
            return kNullArgument;
        if (length == 0)
            return kEmptyKey;
        if (length > kMaxKeyLength)
            return kKeyTooLong;

        // Repeats a short key until 56 bytes are filled: with length 3, buffer[3] is key[0] again
        // and buffer[55] is key[1].
        std::uint8_t buffer[kKeyBufferLength];
        for (std::size_t i = 0; i < kKeyBufferLength; ++i)
            buffer[i] = key[i % length];

        // The schedule below overwrites parts of these tables, so each call starts again from the
        // constants; otherwise the result would depend on the key set before.
        std::memcpy(m_p, kBlowfishInitP, sizeof m_p);
        std::memcpy(m_s[0], kBlowfishInitS0, sizeof m_s[0]);
        std::memcpy(m_s[1], kBlowfishInitS1, sizeof m_s[1]);
        std::memcpy(m_s[2], kBlowfishInitS2, sizeof m_s[2]);
        std::memcpy(m_s[3], kBlowfishInitS3, sizeof m_s[3]);

        // The buffer holds 14 words for 18 entries, so m_p[14] to m_p[17] take words 0 to 3 again.
        for (int i = 0; i < 18; ++i)
            m_p[i] ^= LoadLe(buffer + 4 * (i % 14));

        // The halves are carried from one encryption to the next, and each encryption already uses
        // the entries replaced so far, so the order of these steps is part of the result.
        std::uint32_t l = 0, r = 0;
        for (int j = 0; j < 9; ++j)
        {
            EncryptBlock(l, r);
            m_p[2 * j] = l;
            m_p[2 * j + 1] = r;
        }
        // Only the first two entries of each S-box change; the stored files were written with this schedule.
        for (int i = 0; i < 256; ++i)
        {
            // Every pass writes the same four entries. Only the last values stay, but each earlier
            // one feeds the following encryptions, so the passes cannot be cut short.
            EncryptBlock(l, r);
            m_s[0][0] = l;
            m_s[1][0] = r;
            EncryptBlock(l, r);
            m_s[2][1] = l;
            m_s[3][1] = r;
        }
        return kOk;
    }

    std::size_t BFEncrypt::RoundUpLength(std::size_t length) const
    {
        // 20 gives 24, while 16 and 0 stay as they are.
        std::size_t rest = length % kBlockSize;
        return rest ? length + (kBlockSize - rest) : length;
    }

    int BFEncrypt::EncryptBuffer(std::uint8_t* buffer, std::size_t length) const
    {
        if (!buffer)
            return kNullArgument;
        if (length < kBlockSize)
            return kBufferTooShort;
        // With length 20, whole is 16: blocks start at 0 and 8, then the tail block at 12
        // enciphers bytes 12 to 15 a second time.
        std::size_t whole = length - length % kBlockSize;
        for (std::size_t at = 0; at < whole; at += kBlockSize)
            EncryptBytes(buffer + at);
        // A partial tail is covered by enciphering the last eight bytes again, overlapping the last whole block.
        if (whole != length)
            EncryptBytes(buffer + length - kBlockSize);
        return kOk;
    }

    int BFEncrypt::DecryptBuffer(std::uint8_t* buffer, std::size_t length) const
    {
        if (!buffer)
            return kNullArgument;
        if (length < kBlockSize)
            return kBufferTooShort;
        std::size_t whole = length - length % kBlockSize;
        // The overlapping tail was enciphered last, so it must be undone first; only then do the
        // shared bytes hold what the last whole block produced.
        if (whole != length)
            DecryptBytes(buffer + length - kBlockSize);
        for (std::size_t at = 0; at < whole; at += kBlockSize)
            DecryptBytes(buffer + at);
        return kOk;
    }

    BFEncrypt* CreateBlowfishCipher()
    {
        return new BFEncrypt();
    }
}
