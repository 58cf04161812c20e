#pragma once
// The cipher interface: keyed in-place encryption of byte buffers of any length from one block up.
#include "Qov/KernelStandard/Plugins/PluginInstance.h"

#include <cstddef>
#include <cstdint>

namespace Qov
{
    class Encrypt : public PluginInstance
    {
    public:
        // Result codes; 0 is success.
        enum : int
        {
            kOk = 0,
            kNullArgument = 2,      // null key or buffer
            kEmptyKey = 3,
            kKeyTooLong = 4,
            kBufferTooShort = 5,    // shorter than one block
        };

        struct Description
        {
            std::int32_t minKeyLength;
            std::int32_t maxKeyLength;
            std::int32_t blockSize;
            std::int32_t maxDataLength;   // -1: no limit
            std::int32_t defaultKeyLength;
        };

        virtual int Describe(Description& out) const = 0;
        virtual int SetKey(const std::uint8_t* key, std::size_t length) = 0;
        // The length rounded up to a whole number of blocks.
        virtual std::size_t RoundUpLength(std::size_t length) const = 0;
        // Both work in place and keep the length; it need not be a multiple of the block size.
        virtual int EncryptBuffer(std::uint8_t* buffer, std::size_t length) const = 0;
        virtual int DecryptBuffer(std::uint8_t* buffer, std::size_t length) const = 0;

    protected:
        ~Encrypt() override = default;
    };
}
