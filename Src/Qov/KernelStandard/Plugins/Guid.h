#pragma once
// 128-bit class and group identifiers of the plugin system, with their text form
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper-case hexadecimal).
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>

namespace Qov
{
    struct Guid
    {
        std::uint32_t data1 = 0;
        std::uint16_t data2 = 0;
        std::uint16_t data3 = 0;
        std::uint8_t data4[8] = {};

        static constexpr int kTextLength = 36;

        constexpr bool IsZero() const
        {
            if (data1 || data2 || data3)
                return false;
            for (std::uint8_t b : data4)
                if (b)
                    return false;
            return true;
        }

        // The exclusive or of the four 32-bit words as they lie in memory (little-endian).
        constexpr std::uint32_t Hash() const
        {
            std::uint32_t w1 = std::uint32_t(data2) | (std::uint32_t(data3) << 16);
            std::uint32_t w2 = data4[0] | (std::uint32_t(data4[1]) << 8) | (std::uint32_t(data4[2]) << 16) |
                               (std::uint32_t(data4[3]) << 24);
            std::uint32_t w3 = data4[4] | (std::uint32_t(data4[5]) << 8) | (std::uint32_t(data4[6]) << 16) |
                               (std::uint32_t(data4[7]) << 24);
            return data1 ^ w1 ^ w2 ^ w3;
        }

        friend constexpr bool operator==(const Guid& a, const Guid& b)
        {
            if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
                return false;
            for (int i = 0; i < 8; ++i)
                if (a.data4[i] != b.data4[i])
                    return false;
            return true;
        }

        // Fills the GUID from its text form without validation: each field is read as hexadecimal up to its
        // end position, a character that is not a hexadecimal digit ends it early (the rest of it stays 0).
        // A null or short text leaves the missing fields 0.
        void Parse(const char* text);

        // Strict form for outside input: true only for exactly the 36-character text form (either case);
        // on false the output is left alone.
        static bool TryParse(const char* text, Guid& out);

        // Writes the text form and its terminating zero into the buffer.
        void FormatTo(char (&buffer)[kTextLength + 1]) const;
        // The text form, interned.
        PooledString Format() const;
    };
    static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes");
}
