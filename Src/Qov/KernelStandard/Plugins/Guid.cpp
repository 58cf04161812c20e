/*
 * Converts GUIDs between their 36-character text and their binary fields. Parse is the lenient
 * reader and takes whatever digits it finds at fixed positions, while TryParse first checks every
 * character and then hands the text to Parse. Format goes through FormatTo, so there is one
 * definition of the written form.
 */
#include "Qov/KernelStandard/Plugins/Guid.h"

#include <cstdio>

namespace Qov
{
    namespace
    {
        int HexValue(char c)
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        }

        // Reads hexadecimal digits from text[begin] up to text[end - 1], stopping at the first other character.
        std::uint32_t ReadField(const char* text, int begin, int end)
        {
            std::uint32_t value = 0;
            for (int i = begin; i < end; ++i)
            {
                // A field "12G45678" gives 0x12: the digits before the stop are kept and not
                // shifted up to the full width.
                int v = HexValue(text[i]);
                if (v < 0)
                    break;
                value = (value << 4) | std::uint32_t(v);
            }
            return value;
        }
    }

    void Guid::Parse(const char* text)
    {
        // Work on a zero-padded copy so a short text can never be read past its end.
        char copy[kTextLength + 1] = {};
        if (text)
            for (int i = 0; i < kTextLength && text[i]; ++i)
                copy[i] = text[i];
        data1 = ReadField(copy, 0, 8);
        data2 = std::uint16_t(ReadField(copy, 9, 13));
        data3 = std::uint16_t(ReadField(copy, 14, 18));
        // Start of each two-digit byte; the step from 21 to 24 passes over the dash at 23. The
        // dashes themselves are not checked here.
        static const int kBytePositions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
        for (int i = 0; i < 8; ++i)
            data4[i] = std::uint8_t(ReadField(copy, kBytePositions[i], kBytePositions[i] + 2));
    }

    bool Guid::TryParse(const char* text, Guid& out)
    {
        if (!text)
            return false;
        // A short text fails at its terminating zero, which is neither a dash nor a digit, so
        // nothing behind it is read.
        for (int i = 0; i < kTextLength; ++i)
        {
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? text[i] != '-' : HexValue(text[i]) < 0)
                return false;
        }
        if (text[kTextLength] != '\0')
            return false;
        out.Parse(text);
        return true;
    }

    void Guid::FormatTo(char (&buffer)[kTextLength + 1]) const
    {
        // 32 digits and 4 dashes fill the 36 characters exactly, leaving the last byte for the
        // zero.
        std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(data1),
                      unsigned(data2), unsigned(data3), data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                      data4[6], data4[7]);
    }

    PooledString Guid::Format() const
    {
        char buffer[kTextLength + 1];
        FormatTo(buffer);
        return PooledString(buffer);
    }
}
