/*
 * Converts text between Windows-1252 and UTF-16 and folds, compares and hashes it without regard
 * to case. Case work reads the two byte tables built in the header; decoding reads a table made
 * here at compile time, and encoding searches the 32-entry block that table is built from. Both
 * text converters push units through Put and finish with Terminate, so one count serves for
 * measuring, writing and detecting cut output.
 */
#include "Qov/KernelStandard/Text/CharTables.h"

namespace Qov
{
    namespace
    {
        // 0x80-0x9F are the only bytes whose code unit differs from the byte value.
        constexpr char16_t kPunctuationBlock[32] = {
            0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
        };

        struct UnicodeTable
        {
            char16_t map[256];
        };

        constexpr UnicodeTable MakeUnicodeTable()
        {
            UnicodeTable t{};
            for (unsigned c = 0; c < 256; ++c)
                t.map[c] = (c >= 0x80 && c < 0xA0) ? kPunctuationBlock[c - 0x80] : static_cast<char16_t>(c);
            return t;
        }
        constexpr UnicodeTable kUnicodeTable = MakeUnicodeTable();

        bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
        bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

        // Writes one output unit when it fits, always counting it.
        template <typename Unit>
        void Put(Unit* target, std::size_t capacity, std::size_t& produced, Unit unit)
        {
            // One place stays free for the terminator: with capacity 4, units 0 to 2 are stored
            // and later ones are counted.
            if (target != nullptr && produced + 1 < capacity)
                target[produced] = unit;
            ++produced;
        }

        template <typename Unit>
        void Terminate(Unit* target, std::size_t capacity, std::size_t produced)
        {
            // Cut output ends in the last place: 10 units into capacity 4 put the zero at index 3.
            if (target != nullptr && capacity > 0)
                target[produced < capacity ? produced : capacity - 1] = 0;
        }
    }

    char16_t From1252To16(char c) { return kUnicodeTable.map[static_cast<unsigned char>(c)]; }

    void ToLower1252(char* text)
    {
        if (text == nullptr)
            return;
        for (; *text != 0; ++text)
            *text = ToLower1252(*text);
    }

    void ToUpper1252(char* text)
    {
        if (text == nullptr)
            return;
        for (; *text != 0; ++text)
            *text = ToUpper1252(*text);
    }

    // The count alone sets the end here, so zero bytes within the range are passed over rather
    // than ending the conversion.
    void ToLower1252(char* text, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            text[i] = ToLower1252(text[i]);
    }

    void ToUpper1252(char* text, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            text[i] = ToUpper1252(text[i]);
    }

    int CompareNoCaseN(const char* a, const char* b, std::size_t n)
    {
        if (a == nullptr)
            a = "";
        if (b == nullptr)
            b = "";
        for (std::size_t i = 0; i < n; ++i)
        {
            // Indexing needs the unsigned byte, since a plain char from 0x80 up may be negative.
            const int ca = kLowerCase1252.map[static_cast<unsigned char>(a[i])];
            const int cb = kLowerCase1252.map[static_cast<unsigned char>(b[i])];
            if (ca != cb)
                return ca - cb;
            // Both bytes are zero here, as only zero folds to zero, so neither text is read past
            // its terminator.
            if (ca == 0)
                return 0;
        }
        return 0;
    }

    int CompareNoCase(const char* a, const char* b) { return CompareNoCaseN(a, b, SIZE_MAX); }

    bool EqualsNoCase(const char* a, const char* b) { return CompareNoCase(a, b) == 0; }

    std::uint32_t HashNoCase(const char* text, std::size_t length)
    {
        std::uint32_t h = 2166136261u;
        for (std::size_t i = 0; i < length; ++i)
        {
            h ^= kLowerCase1252.map[static_cast<unsigned char>(text[i])];
            h *= 16777619u;
        }
        return h;
    }

    // A null text hashes like the empty text, to the starting value 2166136261.
    std::uint32_t HashNoCase(const char* text)
    {
        std::size_t length = 0;
        if (text != nullptr)
            while (text[length] != 0)
                ++length;
        return HashNoCase(text, length);
    }

    char From16To1252(char16_t unit)
    {
        if (unit < 0x80 || (unit >= 0xA0 && unit < 0x100))
            return static_cast<char>(unit);
        // A match at index i belongs to byte 0x80 + i, so 0x201C at index 19 becomes 0x93;
        // unassigned 0x0081 finds itself.
        for (unsigned i = 0; i < 32; ++i)
            if (kPunctuationBlock[i] == unit)
                return static_cast<char>(0x80 + i);
        return '?';
    }

    std::size_t Utf16To1252(const char16_t* source, std::ptrdiff_t count, char* target, std::size_t capacity)
    {
        std::size_t produced = 0;
        if (source != nullptr)
        {
            // A negative count becomes the largest size, leaving the zero unit to end the loop.
            const std::size_t limit = count < 0 ? SIZE_MAX : static_cast<std::size_t>(count);
            for (std::size_t i = 0; i < limit && source[i] != 0; ++i)
            {
                // Skipping the high half leaves the low one to be converted, which has no mapping
                // and gives the single question mark; an unpaired half gives one as well.
                if (IsHighSurrogate(source[i]) && i + 1 < limit && IsLowSurrogate(source[i + 1]))
                    ++i;
                Put(target, capacity, produced, From16To1252(source[i]));
            }
        }
        Terminate(target, capacity, produced);
        return produced;
    }

    std::size_t Cp1252ToUtf16(const char* source, std::ptrdiff_t count, char16_t* target, std::size_t capacity)
    {
        std::size_t produced = 0;
        if (source != nullptr)
        {
            const std::size_t limit = count < 0 ? SIZE_MAX : static_cast<std::size_t>(count);
            for (std::size_t i = 0; i < limit && source[i] != 0; ++i)
                Put(target, capacity, produced, kUnicodeTable.map[static_cast<unsigned char>(source[i])]);
        }
        Terminate(target, capacity, produced);
        return produced;
    }
}
