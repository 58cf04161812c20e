#pragma once
// Character handling for the engine's 8-bit text, which is Windows-1252 throughout: upper- and lower-case tables,
// case-insensitive comparison and hashing, and conversion to and from UTF-16 code units. None of it consults the
// process locale, so results are the same on every machine.

#include <cstddef>
#include <cstdint>

namespace Qov
{
    namespace CharTablesDetail
    {
        struct ByteTable
        {
            unsigned char map[256];
        };

        // Letters outside ASCII: 0xC0-0xDE pair with 0xE0-0xFE except the signs 0xD7/0xF7, and four pairs among
        // the 0x80-0x9F punctuation block: S/s with caron, ligature OE/oe, Z/z with caron, Y/y with diaeresis.
        constexpr bool IsUpperLetter(unsigned c)
        {
            return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || c == 0x8A || c == 0x8C ||
                   c == 0x8E || c == 0x9F;
        }
        constexpr unsigned LowerOfUpper(unsigned c)
        {
            if (c == 0x9F)
                return 0xFF;
            if (c >= 0x80 && c < 0xA0)
                return c + 0x10;
            return c + 0x20;
        }
        constexpr ByteTable MakeLower()
        {
            ByteTable t{};
            for (unsigned c = 0; c < 256; ++c)
                t.map[c] = static_cast<unsigned char>(IsUpperLetter(c) ? LowerOfUpper(c) : c);
            return t;
        }
        constexpr ByteTable MakeUpper()
        {
            ByteTable t{};
            for (unsigned c = 0; c < 256; ++c)
                t.map[c] = static_cast<unsigned char>(c);
            for (unsigned c = 0; c < 256; ++c)
                if (IsUpperLetter(c))
                    t.map[LowerOfUpper(c)] = static_cast<unsigned char>(c);
            return t;
        }
    }

    inline constexpr CharTablesDetail::ByteTable kLowerCase1252 = CharTablesDetail::MakeLower();
    inline constexpr CharTablesDetail::ByteTable kUpperCase1252 = CharTablesDetail::MakeUpper();

    inline char ToLower1252(char c) { return static_cast<char>(kLowerCase1252.map[static_cast<unsigned char>(c)]); }
    inline char ToUpper1252(char c) { return static_cast<char>(kUpperCase1252.map[static_cast<unsigned char>(c)]); }

    // In-place conversion of a zero-terminated text (null does nothing) or of n characters.
    void ToLower1252(char* text);
    void ToUpper1252(char* text);
    void ToLower1252(char* text, std::size_t n);
    void ToUpper1252(char* text, std::size_t n);

    // Three-way case-insensitive comparison of two zero-terminated texts (both folded to lower case, then
    // compared as unsigned bytes): negative, 0 or positive. A null text compares as the empty text.
    int CompareNoCase(const char* a, const char* b);
    // The same over at most n characters.
    int CompareNoCaseN(const char* a, const char* b, std::size_t n);
    bool EqualsNoCase(const char* a, const char* b);
    // A hash that is equal for texts equal ignoring case (FNV-1a over the lower-case bytes).
    std::uint32_t HashNoCase(const char* text, std::size_t length);
    std::uint32_t HashNoCase(const char* text);

    // The UTF-16 code unit of a Windows-1252 byte (the five unassigned bytes map to the matching C1 controls).
    char16_t From1252To16(char c);
    // The Windows-1252 byte of a UTF-16 code unit, or '?' when the character has none.
    char From16To1252(char16_t unit);

    // Converts UTF-16 to Windows-1252: at most `count` units of `source` (a negative count, or a zero unit, ends the
    // text at its terminator). A surrogate pair is one character without a mapping: one '?'. Writes at most
    // `capacity` - 1 bytes plus a terminator (nothing when capacity is 0) and returns the number of bytes the whole
    // conversion needs, without the terminator; so a result >= capacity means the output was cut.
    std::size_t Utf16To1252(const char16_t* source, std::ptrdiff_t count, char* target, std::size_t capacity);
    // Converts Windows-1252 (at most `count` bytes, a negative count meaning up to the terminator) to UTF-16 with the
    // same output rules, in code units.
    std::size_t Cp1252ToUtf16(const char* source, std::ptrdiff_t count, char16_t* target, std::size_t capacity);
}
