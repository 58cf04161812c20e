/*
 * Tests a Blowfish cipher that works in place on byte buffers, using fixed answers, round trips
 * and comparisons between differently keyed ciphers. Small helpers build the data, key a cipher
 * and return an enciphered copy. The key tables are not looked at directly after a key is set: two
 * ciphers count as keyed alike when they turn the same plain bytes into the same output. Refused
 * calls are checked both for their code and for leaving the key or the buffer as it was.
 */
#include "Qov/KernelStandard/Plugins/BFEncrypt.h"
#include "Qov/KernelStandard/Plugins/BlowfishInit.h"
#include "Qov/KernelStandard/Memory/SharedRef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Qov::BFEncrypt;
using Qov::Encrypt;
using Bytes = std::vector<std::uint8_t>;
using Cipher = Qov::SharedRef<BFEncrypt>;

namespace
{
    // Reads two digits per byte, so a last unpaired digit is dropped. A pair that does not start
    // with a hexadecimal digit makes stoul throw.
    Bytes FromHex(const std::string& hex)
    {
        Bytes out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            out.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return out;
    }

    // Counts up from the first value and wraps after 255.
    Bytes Sequence(std::size_t n, std::uint8_t first)
    {
        Bytes out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = std::uint8_t(first + i);
        return out;
    }

    // Pseudo-random test data from a fixed-seed linear congruential sequence.
    Bytes Noise(std::size_t n, std::uint32_t seed)
    {
        Bytes out(n);
        for (auto& b : out)
        {
            seed = seed * 1664525u + 1013904223u;
            // Takes the top byte of the state, as the low bits of such a sequence repeat after
            // short periods. The unsigned arithmetic wraps by definition, so a seed gives the same
            // bytes on every platform.
            b = std::uint8_t(seed >> 24);
        }
        return out;
    }

    Cipher NewCipher()
    {
        return Cipher::Adopt(Qov::CreateBlowfishCipher());
    }

    // A refused key is reported but does not stop the test, and the cipher is returned all the
    // same.
    Cipher Keyed(const Bytes& key)
    {
        Cipher c = NewCipher();
        EXPECT_EQ(c->SetKey(key.data(), key.size()), Encrypt::kOk);
        return c;
    }

    // Takes the data by value, so the caller's plain bytes stay intact for later comparison.
    Bytes Enciphered(const Cipher& c, Bytes data)
    {
        EXPECT_EQ(c->EncryptBuffer(data.data(), data.size()), Encrypt::kOk);
        return data;
    }
}

TEST(BFEncrypt, InitialTablesAreTheDigitsOfPi)
{
    // Looks at the first and last word of the P table, the first of S0 and the last of S3, where a
    // dropped or shifted word would show.
    EXPECT_EQ(Qov::kBlowfishInitP[0], 0x243F6A88u);
    EXPECT_EQ(Qov::kBlowfishInitP[17], 0x8979FB1Bu);
    EXPECT_EQ(Qov::kBlowfishInitS0[0], 0xD1310BA6u);
    EXPECT_EQ(Qov::kBlowfishInitS3[255], 0x3AC372E6u);
}

// Vectors computed by an independent implementation of the cipher's definition (scripts/cipher-reference.py).
TEST(BFEncrypt, KnownAnswers)
{
    struct Case
    {
        Bytes key;
        Bytes plain;
        const char* cipherHex;
    };
    Bytes key56(56);
    // The cast keeps the low eight bits: i = 7 gives 270, stored as 14.
    for (int i = 0; i < 56; ++i)
        key56[i] = std::uint8_t(i * 37 + 11);
    // Covers one whole block, a block with a 5-byte tail, and two blocks under a key of the full
    // 56 bytes.
    const Case cases[] = {
        {Bytes{'T', 'r', 'e', 'l', 'l', 'a', 'n', '!'}, Bytes(8, 0), "9E437EC44C250951"},
        {Bytes{'T', 'r', 'e', 'l', 'l', 'a', 'n', '!'}, Sequence(13, 0), "98C0D4BBC916DCE285D83BDB9C"},
        {key56, Sequence(16, 0x40), "AE92FEB963EF9E7BFDAF3DDCFC75FEE4"},
    };
    for (const Case& c : cases)
    {
        Cipher cipher = Keyed(c.key);
        EXPECT_EQ(Enciphered(cipher, c.plain), FromHex(c.cipherHex)) << c.cipherHex;
        // Deciphers the reference text, not the cipher's own output, so a matching mistake in both
        // directions cannot pass.
        Bytes back = FromHex(c.cipherHex);
        ASSERT_EQ(cipher->DecryptBuffer(back.data(), back.size()), Encrypt::kOk);
        EXPECT_EQ(back, c.plain);
    }
    Cipher zeroKey = Keyed(Bytes(8, 0));
    std::uint32_t l = 0, r = 0;
    zeroKey->EncryptBlock(l, r);
    EXPECT_EQ(l, 0xCBDE5A87u);
    EXPECT_EQ(r, 0xE4E36E2Au);
}

TEST(BFEncrypt, RoundTripsAtWholeAndPartialBlockLengths)
{
    Cipher cipher = Keyed(Noise(56, 7));
    // The lengths include whole blocks, the shortest tail (9 = 8 + 1), the longest (15 = 8 + 7)
    // and a long buffer with a tail of one byte (1001 = 125 * 8 + 1).
    for (std::size_t n : {8u, 9u, 13u, 15u, 16u, 17u, 23u, 64u, 1001u})
    {
        const Bytes plain = Noise(n, std::uint32_t(n));
        Bytes data = Enciphered(cipher, plain);
        EXPECT_NE(data, plain) << n;
        ASSERT_EQ(cipher->DecryptBuffer(data.data(), data.size()), Encrypt::kOk);
        EXPECT_EQ(data, plain) << n;
    }
}

TEST(BFEncrypt, PartialTailReEnciphersTheLastEightBytes)
{
    // 13 bytes: bytes 0 to 7 are enciphered as a block, then bytes 5 to 12 once more.
    Cipher cipher = Keyed(Bytes{1, 2, 3});
    const Bytes plain = Sequence(13, 100);
    Bytes expected = plain;
    cipher->EncryptBuffer(expected.data(), 8);
    // The tail block starts at 13 - 8 = 5, so bytes 5 to 7 are enciphered twice. The order
    // matters: deciphering has to undo this block before the first one.
    cipher->EncryptBuffer(expected.data() + 5, 8);
    EXPECT_EQ(Enciphered(cipher, plain), expected);
}

TEST(BFEncrypt, KeysRepeatToFiftySixBytesAndLongerKeysAreCut)
{
    const Bytes plain = Sequence(24, 3);
    // Writes the key out again and again up to n bytes. With 5 key bytes, position 55 takes
    // key[0].
    auto repeated = [](const Bytes& key, std::size_t n) {
        Bytes out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = key[i % key.size()];
        return out;
    };
    for (std::size_t length : {1u, 5u, 8u, 13u, 55u})
    {
        const Bytes key = Noise(length, std::uint32_t(length) + 99);
        EXPECT_EQ(Enciphered(Keyed(key), plain), Enciphered(Keyed(repeated(key, 56)), plain)) << length;
    }
    const Bytes longKey = Noise(256, 5);
    const Bytes first56(longKey.begin(), longKey.begin() + 56);
    for (std::size_t length : {57u, 100u, 256u})
    {
        const Bytes key(longKey.begin(), longKey.begin() + length);
        EXPECT_EQ(Enciphered(Keyed(key), plain), Enciphered(Keyed(first56), plain)) << length;
    }
    // A key that differs only after its 56th byte gives the same tables; one differing inside does not.
    Bytes changed = longKey;
    // Index 56 is the first byte past the part in use.
    changed[56] ^= 1;
    EXPECT_EQ(Enciphered(Keyed(changed), plain), Enciphered(Keyed(longKey), plain));
    // Index 55 is the last byte in use. The flip at 56 is still there, but it was just shown to
    // have no effect.
    changed[55] ^= 1;
    EXPECT_NE(Enciphered(Keyed(changed), plain), Enciphered(Keyed(longKey), plain));
}

TEST(BFEncrypt, BadKeysReturnTheirCodesAndKeepTheTables)
{
    Cipher cipher = Keyed(Bytes{9, 8, 7, 6});
    const Bytes plain = Sequence(16, 0);
    const Bytes before = Enciphered(cipher, plain);
    // One byte over the longest accepted key of 256.
    const Bytes tooLong(257, 1);
    // A valid pointer with length 0, so the refusal is for the empty key and not for a null
    // argument.
    const std::uint8_t one = 1;
    EXPECT_EQ(cipher->SetKey(tooLong.data(), tooLong.size()), Encrypt::kKeyTooLong);
    EXPECT_EQ(cipher->SetKey(&one, 0), Encrypt::kEmptyKey);
    EXPECT_EQ(cipher->SetKey(nullptr, 8), Encrypt::kNullArgument);
    // The same output as before shows that three refused keys left the first key in force.
    EXPECT_EQ(Enciphered(cipher, plain), before);
}

TEST(BFEncrypt, ShortOrNullBuffersAreRefusedUntouched)
{
    Cipher cipher = NewCipher();
    // One byte short of a block, so there is no room even for a tail block that overlaps an
    // earlier one.
    Bytes seven = Sequence(7, 1);
    const Bytes original = seven;
    EXPECT_EQ(cipher->EncryptBuffer(seven.data(), seven.size()), Encrypt::kBufferTooShort);
    EXPECT_EQ(cipher->DecryptBuffer(seven.data(), seven.size()), Encrypt::kBufferTooShort);
    EXPECT_EQ(seven, original);
    // The length is acceptable here, which leaves the null pointer as the only reason to refuse.
    EXPECT_EQ(cipher->EncryptBuffer(nullptr, 16), Encrypt::kNullArgument);
    EXPECT_EQ(cipher->DecryptBuffer(nullptr, 16), Encrypt::kNullArgument);
}

TEST(BFEncrypt, DescriptionAndRoundedLengths)
{
    Cipher cipher = NewCipher();
    Encrypt::Description d{};
    EXPECT_EQ(cipher->Describe(d), Encrypt::kOk);
    EXPECT_EQ(d.minKeyLength, 1);
    EXPECT_EQ(d.maxKeyLength, 256);
    EXPECT_EQ(d.blockSize, 8);
    EXPECT_EQ(d.maxDataLength, -1);
    EXPECT_EQ(d.defaultKeyLength, 64);
    // Pairs of a length and its rounded value: 0 stays 0, whole multiples of 8 stay as they are,
    // and 1001 goes up to 126 * 8 = 1008.
    const std::size_t lengths[][2] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {1001, 1008}};
    for (const auto& l : lengths)
        EXPECT_EQ(cipher->RoundUpLength(l[0]), l[1]) << l[0];
}

TEST(BFEncrypt, NewCipherIsKeyedWithTheDefaultKey)
{
    const Bytes plain = Sequence(16, 0);
    const Bytes defaultKey(BFEncrypt::kDefaultKey, BFEncrypt::kDefaultKey + BFEncrypt::kDefaultKeyLength);
    EXPECT_EQ(Enciphered(NewCipher(), plain), Enciphered(Keyed(defaultKey), plain));
}
