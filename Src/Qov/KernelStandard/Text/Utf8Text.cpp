/*
 * Converts Windows-1252 text to UTF-8 and maps single code points the other way. Each input byte
 * goes through the engine's table to one UTF-16 unit, which a local encoder writes as one to three
 * bytes.
 */
#include "Qov/KernelStandard/Text/Utf8Text.h"

#include "Qov/KernelStandard/Text/CharTables.h"

namespace Qov
{
    namespace
    {
        size_t EncodeUtf8(char16_t unit, char* out)
        {
            if (unit < 0x80)
            {
                out[0] = static_cast<char>(unit);
                return 1;
            }
            if (unit < 0x800)
            {
                out[0] = static_cast<char>(0xC0 | (unit >> 6));
                out[1] = static_cast<char>(0x80 | (unit & 0x3F));
                return 2;
            }
            // Example: the euro sign 0x20AC becomes E2 82 AC.
            out[0] = static_cast<char>(0xE0 | (unit >> 12));
            out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (unit & 0x3F));
            return 3;
        }
    }

    size_t Cp1252ToUtf8(const char* text, char* out, size_t capacity)
    {
        if (capacity == 0)
            return 0;
        size_t n = 0;
        for (; text && *text; ++text)
        {
            char bytes[3];
            size_t len = EncodeUtf8(From1252To16(*text), bytes);
            // The >= keeps one byte free for the terminator: three bytes fit a capacity of 4, not
            // 3.
            if (n + len >= capacity)
                break;
            for (size_t i = 0; i < len; ++i)
                out[n++] = bytes[i];
        }
        out[n] = 0;
        return n;
    }

    std::string Cp1252ToUtf8(const char* text)
    {
        std::string out;
        for (; text && *text; ++text)
        {
            char bytes[3];
            out.append(bytes, EncodeUtf8(From1252To16(*text), bytes));
        }
        return out;
    }

    int Cp1252FromCodePoint(uint32_t codePoint)
    {
        // Rejected before the cast below, which would cut 0x10041 down to 0x41 and answer 'A'.
        if (codePoint == 0 || codePoint > 0xFFFF)
            return codePoint == 0 ? 0 : -1;
        char c = From16To1252(static_cast<char16_t>(codePoint));
        // '?' stands for "no match" here unless it was the character asked for.
        if (c == '?' && codePoint != '?')
            return -1;
        // Unsigned, so characters from 0x80 up come back as 128 to 255 and never look like -1.
        return static_cast<unsigned char>(c);
    }
}
