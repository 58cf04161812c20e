#pragma once
// The engine's 64-bit-block Feistel cipher on the Blowfish tables. It differs from Blowfish in its round
// function (a round constant, and only the lowest bit of the second and fourth S-box entries) and in its key
// schedule (only two entries of each S-box are replaced); stored score and progress files depend on both.
#include "Qov/KernelStandard/Plugins/Encrypt.h"

#include <cstdint>

namespace Qov
{
    class BFEncrypt : public Encrypt
    {
    public:
        static constexpr std::size_t kBlockSize = 8;
        static constexpr std::size_t kMaxKeyLength = 256;
        static constexpr std::size_t kKeyBufferLength = 56;
        static constexpr std::size_t kDefaultKeyLength = 64;
        static constexpr std::uint32_t kRoundConstant = 0x6B8E2D47u;

        // Keyed with the built-in default key; users set their own before use.
        BFEncrypt();

        int Describe(Description& out) const override;
        int SetKey(const std::uint8_t* key, std::size_t length) override;
        std::size_t RoundUpLength(std::size_t length) const override;
        int EncryptBuffer(std::uint8_t* buffer, std::size_t length) const override;
        int DecryptBuffer(std::uint8_t* buffer, std::size_t length) const override;

        void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
        void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

        static const std::uint8_t kDefaultKey[kDefaultKeyLength];

    protected:
        ~BFEncrypt() override = default;

    private:
        std::uint32_t Round(std::uint32_t x) const;
        void EncryptBytes(std::uint8_t* block) const;
        void DecryptBytes(std::uint8_t* block) const;

        std::uint32_t m_p[18];
        std::uint32_t m_s[4][256];
    };

    // A new cipher keyed with the default key, holding one reference for the caller; the last release deletes it.
    BFEncrypt* CreateBlowfishCipher();
}
