/*
 * Splits binding text into tokens without copying or changing it. Next asks Match for the longest
 * token at the current place; if there is none it steps over one character and tries again. The
 * token's start, length and kind stay in the object until the following call, and IntegerValue
 * converts from them on request. Token pointers lead into the caller's text, which must therefore
 * outlive the scanner.
 */
#include "Qov/InputSystem/InputLex.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        struct Word
        {
            const char* text;
            InputToken token;
        };

        // Entries may be prefixes of one another, as "N" is of "NE", and need no special order
        // because the longest match is taken. No word boundary is required: "position" yields
        // Positive for "pos", and the other five characters are skipped.
        const Word kWords[] = {
            {"true", InputToken::True},          {"false", InputToken::False},
            {"inc", InputToken::Increase},       {"increased", InputToken::Increase},
            {"dec", InputToken::Decrease},       {"decreased", InputToken::Decrease},
            {"pressed", InputToken::Pressed},    {"released", InputToken::Released},
            {"changed", InputToken::Changed},    {"pos", InputToken::Positive},
            {"positive", InputToken::Positive},  {"neg", InputToken::Negative},
            {"negative", InputToken::Negative},  {"C", InputToken::HatDirection},
            {"N", InputToken::HatDirection},     {"NE", InputToken::HatDirection},
            {"E", InputToken::HatDirection},     {"SE", InputToken::HatDirection},
            {"S", InputToken::HatDirection},     {"SW", InputToken::HatDirection},
            {"W", InputToken::HatDirection},     {"NW", InputToken::HatDirection},
            {"+shift", InputToken::Shift},       {"+ctrl", InputToken::Ctrl},
            {"+alt", InputToken::Alt},           {"BC_Left", InputToken::ButtonName},
            {"BC_Right", InputToken::ButtonName}, {"BC_Middle", InputToken::ButtonName},
            {"BC_X1", InputToken::ButtonName},   {"BC_X2", InputToken::ButtonName},
            {"AC_X", InputToken::AxisName},      {"AC_Y", InputToken::AxisName},
            {"AC_Z", InputToken::AxisName},      {"AC_RX", InputToken::AxisName},
            {"AC_RY", InputToken::AxisName},     {"AC_RZ", InputToken::AxisName},
            {"AC_U", InputToken::AxisName},      {"AC_V", InputToken::AxisName},
            {"PC_1", InputToken::HatName},       {"PC_2", InputToken::HatName},
            {"PC_3", InputToken::HatName},       {"PC_4", InputToken::HatName},
        };

        bool IsDigit(char c) { return c >= '0' && c <= '9'; }
        bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
        bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

        // Counts leading characters of one class. The length bounds the loop, so the text needs no
        // terminator.
        size_t Run(const char* p, size_t n, bool (*in)(char))
        {
            size_t k = 0;
            while (k < n && in(p[k]))
                ++k;
            return k;
        }

        bool HasPrefix(const char* p, size_t n, const char* prefix, size_t length)
        {
            return n >= length && std::memcmp(p, prefix, length) == 0;
        }
    }

    // Tries the forms one after another and keeps the longest. For "12.5" Integer offers 2 and
    // Real offers 4, so Real wins; for "12." only Integer fits and the dot is left over.
    size_t InputLex::Match(InputToken& token) const
    {
        const char* p = m_text;
        const size_t n = static_cast<size_t>(m_end - m_text);
        size_t best = 0;
        // A longer match wins; of two of the same length the one offered first.
        auto offer = [&](size_t length, InputToken kind) {
            // The strict comparison keeps the earlier of two equal offers and leaves the token
            // untouched when nothing matches.
            if (length > best)
            {
                best = length;
                token = kind;
            }
        };

        // A sign counts only with digits after it; "+shift" offers no number and is found among
        // the words.
        const size_t sign = (n > 0 && (p[0] == '+' || p[0] == '-')) ? 1 : 0;
        const size_t digits = Run(p + sign, n - sign, IsDigit);
        if (digits > 0)
        {
            offer(sign + digits, InputToken::Integer);
            const size_t at = sign + digits;
            if (at < n && p[at] == '.')
            {
                // The test that the dot lies before the end keeps this unsigned length from
                // wrapping below zero.
                const size_t fraction = Run(p + at + 1, n - at - 1, IsDigit);
                if (fraction > 0)
                    offer(at + 1 + fraction, InputToken::Real);
            }
        }
        // For "0x1F" Integer has offered just the "0", so the four characters win here. No sign is
        // accepted before the prefix.
        if (HasPrefix(p, n, "0x", 2))
        {
            const size_t hex = Run(p + 2, n - 2, IsHexDigit);
            if (hex > 0)
                offer(2 + hex, InputToken::HexInteger);
        }
        for (const Word& word : kWords)
        {
            const size_t length = std::strlen(word.text);
            if (HasPrefix(p, n, word.text, length))
                offer(length, word.token);
        }
        if (HasPrefix(p, n, "KC_", 3))
        {
            const size_t name = Run(p + 3, n - 3, IsAlnum);
            if (name > 0)
                offer(3 + name, InputToken::KeyName);
        }
        // Numbered buttons such as "BC_12"; the named ones, "BC_X1" among them, come from the word
        // list.
        if (HasPrefix(p, n, "BC_", 3))
        {
            const size_t number = Run(p + 3, n - 3, IsDigit);
            if (number > 0)
                offer(3 + number, InputToken::ButtonName);
        }
        return best;
    }

    InputToken InputLex::Next()
    {
        while (m_text < m_end)
        {
            InputToken kind = InputToken::End;
            const size_t length = Match(kind);
            if (length > 0)
            {
                m_token = m_text;
                m_length = length;
                m_kind = kind;
                m_text += length;
                return kind;
            }
            // Moving on by a single character lets a word start right after a stray one. Newlines
            // are counted here because no token contains one.
            const char c = *m_text++;
            if (c == '\n')
                ++m_line;
            else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v')
                ++m_skipped;
        }
        // Text is left at the end with length 0, so further calls return End again.
        m_token = m_end;
        m_length = 0;
        m_kind = InputToken::End;
        return InputToken::End;
    }

    // Leaves value unchanged whenever it returns false, be it for the wrong kind of token or for a
    // number out of range.
    bool InputLex::IntegerValue(int32_t& value) const
    {
        if (m_kind != InputToken::Integer && m_kind != InputToken::HexInteger)
            return false;
        const bool hex = m_kind == InputToken::HexInteger;
        size_t at = hex ? 2 : 0;
        bool negative = false;
        if (!hex && (m_token[0] == '+' || m_token[0] == '-'))
        {
            negative = m_token[0] == '-';
            at = 1;
        }
        // The negative limit is one larger, so -2147483648 is accepted while 2147483648 is
        // refused.
        const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
        uint64_t v = 0;
        for (; at < m_length; ++at)
        {
            const char c = m_token[at];
            const uint32_t d = IsDigit(c) ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
            // Setting bit 0x20 turns capitals into small letters: 'F' becomes 'f', and 'f' - 'a' +
            // 10 is 15.
            v = v * (hex ? 16 : 10) + d;
            // Checking after each digit keeps v within 32 bits before the next multiplication, so
            // the 64-bit sum cannot overflow however long the token is.
            if (v > limit)
                return false;
        }
        // Negating as unsigned also covers 0x80000000, whose positive value has no signed 32-bit
        // form. The hexadecimal 0xFFFFFFFF comes out as -1.
        value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
}
