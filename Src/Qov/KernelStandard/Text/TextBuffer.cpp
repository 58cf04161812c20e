/*
 * Keeps one heap block, its capacity and its text length in step while the text is edited. Assign
 * and the insertions first pass the wanted length through CheckedBufferLength, then call Reserve,
 * the one place that allocates the block, and only then move characters and store the new length.
 * Erase, Truncate and RemoveChars work inside the present block. Formatting fills a stack buffer
 * first and ends in Assign, Insert or Truncate. A buffer without a block has length 0, so several
 * length checks also keep a null pointer from being used.
 */
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include "Qov/KernelStandard/Text/CharTables.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace Qov
{
    namespace
    {
        // Longest text a buffer may hold: its capacity must fit 32 bits.
        constexpr std::uint64_t kMaxBufferLength = 0x7FFFFF00u;

        // Takes 64 bits so that callers can add two lengths without wrapping before the check. The
        // limit also keeps lengths positive when they are cast to int.
        std::uint32_t CheckedBufferLength(std::uint64_t length)
        {
            if (length > kMaxBufferLength)
                throw std::bad_alloc();
            return static_cast<std::uint32_t>(length);
        }

        // Three-way comparison by unsigned bytes.
        int CompareBytes(const char* a, const char* b)
        {
            // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 for
            // FromThreeWay.
            const int r = std::strcmp(a, b);
            return (r > 0) - (r < 0);
        }

        // Maps -1, 0, 1 to 0, 1, 2.
        int FromThreeWay(int r) { return r + 1; }
    }

    // Adding 17 covers terminator, spare byte and rounding: length 14 gives 31, cut to 16, while
    // length 15 gives 32.
    std::uint32_t TextBuffer::CapacityFor(std::uint32_t length) { return (length + 17u) & ~15u; }

    TextBuffer::TextBuffer(const char* text) { Assign(text); }

    TextBuffer::TextBuffer(const char* text, int n) { Assign(text, n); }

    TextBuffer::TextBuffer(const TextBuffer& other) { *this = other; }

    TextBuffer::TextBuffer(TextBuffer&& other) noexcept
        : m_chars(other.m_chars), m_capacity(other.m_capacity), m_length(other.m_length)
    {
        // The source must let go of the block, or both destructors would delete it.
        other.m_chars = nullptr;
        other.m_capacity = 0;
        other.m_length = 0;
    }

    TextBuffer::TextBuffer(const TextBuffer& other, std::uint32_t position, int count)
    {
        if (other.m_chars == nullptr || position > other.m_length)
            return;
        const std::uint32_t rest = other.m_length - position;
        // With length 10, position 7 and count 5, rest is 3 and so n is 3. A position equal to the
        // length gives n = 0, which stores an empty text rather than leaving the buffer null.
        const std::uint32_t n = count < 0 || static_cast<std::uint32_t>(count) > rest ? rest
                                                                                      : static_cast<std::uint32_t>(count);
        Assign(other.m_chars + position, static_cast<int>(n));
    }

    TextBuffer::~TextBuffer() { Free(); }

    void TextBuffer::Free()
    {
        delete[] m_chars;
        m_chars = nullptr;
        m_capacity = 0;
        m_length = 0;
    }

    // Never shrinks the block. With keep false the old content is dropped only if a new block is
    // needed, so the caller must set text and length itself.
    void TextBuffer::Reserve(std::uint32_t length, bool keep)
    {
        const std::uint32_t needed = CapacityFor(length);
        if (m_chars != nullptr && needed <= m_capacity)
            return;
        // Allocated before the old block is deleted: if new throws, the buffer is unchanged.
        char* grown = new char[needed];
        if (keep && m_chars != nullptr)
            std::memcpy(grown, m_chars, m_length + 1u);
        else
        {
            grown[0] = 0;
            m_length = 0;
        }
        delete[] m_chars;
        m_chars = grown;
        m_capacity = needed;
    }

    TextBuffer& TextBuffer::Assign(const char* text, int n, int m)
    {
        if (text == nullptr)
        {
            Free();
            return *this;
        }
        const std::uint32_t length =
            CheckedBufferLength(n >= 0 ? static_cast<std::size_t>(n) : m >= 0 ? static_cast<std::size_t>(m) : std::strlen(text));
        // A text inside this buffer always fits its storage, so it is never freed before the copy (memmove).
        Reserve(length, false);
        std::memmove(m_chars, text, length);
        m_chars[length] = 0;
        m_length = length;
        return *this;
    }

    TextBuffer& TextBuffer::operator=(const TextBuffer& other)
    {
        if (this == &other)
            return *this;
        if (other.m_chars == nullptr)
        {
            Free();
            return *this;
        }
        // Passing the length instead of relying on the terminator also copies zero characters
        // inside the text.
        return Assign(other.m_chars, static_cast<int>(other.m_length));
    }

    TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept
    {
        if (this != &other)
        {
            Free();
            m_chars = other.m_chars;
            m_capacity = other.m_capacity;
            m_length = other.m_length;
            other.m_chars = nullptr;
            other.m_capacity = 0;
            other.m_length = 0;
        }
        return *this;
    }

    TextBuffer& TextBuffer::AssignPrefix(const char* text, std::size_t n)
    {
        if (text == nullptr)
            return Assign(nullptr);
        // strnlen reads at most n characters, so the text needs no terminator within them. For
        // "hello", n = 3 gives 3 and n = 9 gives 5.
        return Assign(text, static_cast<int>(CheckedBufferLength(strnlen(text, n))));
    }

    void TextBuffer::Insert(const char* text, std::uint32_t position)
    {
        if (text == nullptr || text[0] == 0 || position > m_length)
            return;
        // The inserted text may lie inside this buffer, which the insertion moves.
        std::string copy;
        // Both the memmove below and a reallocation in Reserve would spoil a source inside the
        // block, so it is copied out first.
        if (m_chars != nullptr && text >= m_chars && text < m_chars + m_capacity)
        {
            copy = text;
            text = copy.c_str();
        }
        const std::size_t n = std::strlen(text);
        const std::uint32_t newLength = CheckedBufferLength(static_cast<std::uint64_t>(m_length) + n);
        Reserve(newLength, true);
        // The extra byte carries the terminator along. Inserting "cd" into "abef" at 2 moves three
        // bytes from index 2 to 4. On a null buffer, Reserve has just written that terminator.
        std::memmove(m_chars + position + n, m_chars + position, m_length - position + 1u);
        std::memcpy(m_chars + position, text, n);
        m_length = newLength;
    }

    void TextBuffer::InsertFill(char fill, std::uint32_t position, std::uint32_t n)
    {
        if (n == 0 || position > m_length)
            return;
        const std::uint32_t newLength = CheckedBufferLength(static_cast<std::uint64_t>(m_length) + n);
        Reserve(newLength, true);
        std::memmove(m_chars + position + n, m_chars + position, m_length - position + 1u);
        std::memset(m_chars + position, fill, n);
        m_length = newLength;
    }

    void TextBuffer::Erase(std::uint32_t position, std::uint32_t n)
    {
        if (n == 0 || position >= m_length)
            return;
        // Summed in 64 bits, so a huge n meaning "to the end" cannot wrap to a small value.
        if (static_cast<std::uint64_t>(position) + n >= m_length)
        {
            Truncate(position);
            return;
        }
        // Erasing 3 characters at 2 from "abcdefg" moves 7 - 2 - 3 + 1 = 3 bytes, "fg" and the
        // terminator, leaving "abfg".
        std::memmove(m_chars + position, m_chars + position + n, m_length - position - n + 1u);
        m_length -= n;
    }

    void TextBuffer::Truncate(std::uint32_t position)
    {
        if (position >= m_length)
            return;
        m_chars[position] = 0;
        m_length = position;
    }

    void TextBuffer::Resize(std::uint32_t n)
    {
        // Reserve must come first: it gives even a null buffer storage, and Truncate then only
        // cuts a longer text, so growing leaves the length as it was.
        Reserve(CheckedBufferLength(n), true);
        Truncate(n);
    }

    void TextBuffer::RemoveChars(const char* set)
    {
        if (set == nullptr || set[0] == 0 || m_chars == nullptr)
            return;
        std::uint32_t kept = 0;
        // Compacts in place; kept never passes i, so no unread character is overwritten. strchr
        // also matches the set's terminator, so zero characters inside the text are removed too.
        for (std::uint32_t i = 0; i < m_length; ++i)
            if (std::strchr(set, m_chars[i]) == nullptr)
                m_chars[kept++] = m_chars[i];
        m_chars[kept] = 0;
        m_length = kept;
    }

    bool TextBuffer::NextToken(TextBuffer& out, const char* separators)
    {
        if (separators == nullptr)
            separators = "";
        // With separators " ", the text "  ab cd" gives begin 2 and end 4: out becomes "ab" and "
        // cd" remains. If only separators are left, begin equals end, the buffer is emptied and
        // the result is false.
        const char* text = Text();
        const std::size_t begin = std::strspn(text, separators);
        const std::size_t end = begin + std::strcspn(text + begin, separators);
        out.Assign(std::string(text + begin, end - begin).c_str());
        Erase(0, static_cast<std::uint32_t>(end));
        return end > begin;
    }

    const char* TextBuffer::Format(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const char* result = FormatV(format, args);
        va_end(args);
        return result;
    }

    // The arguments may point into this buffer, because it is changed only after formatting is
    // done. The returned pointer holds until the block is replaced or freed.
    const char* TextBuffer::FormatV(const char* format, va_list args)
    {
        char buffer[kFormatLimit + 1];
        const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
        if (written <= 0 || static_cast<std::size_t>(written) > kFormatLimit)
            Truncate(0);
        else
            Assign(buffer, written);
        return Text();
    }

    int TextBuffer::AppendFormat(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const int result = AppendFormatV(format, args);
        va_end(args);
        return result;
    }

    int TextBuffer::AppendFormatV(const char* format, va_list args)
    {
        char buffer[kFormatLimit + 1];
        const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
        // vsnprintf returns the full length the output needs, so a larger value means it was cut;
        // nothing is appended then.
        if (written < 0 || static_cast<std::size_t>(written) > kFormatLimit)
            return -1;
        Insert(buffer, m_length);
        return written;
    }

    int TextBuffer::FindChar(char c, std::uint32_t start) const
    {
        if (start >= m_length)
            return -1;
        const void* hit = std::memchr(m_chars + start, c, m_length - start);
        return hit != nullptr ? static_cast<int>(static_cast<const char*>(hit) - m_chars) : -1;
    }

    int TextBuffer::Find(const char* text, std::uint32_t start) const
    {
        // A start equal to the length is allowed, since strstr then reads just the terminator; an
        // empty pattern is found there.
        if (text == nullptr || start > m_length)
            return -1;
        const char* hit = std::strstr(Text() + start, text);
        return hit != nullptr ? static_cast<int>(hit - Text()) : -1;
    }

    int TextBuffer::Compare(const TextBuffer& other) const { return CompareText(other.m_chars); }

    int TextBuffer::CompareText(const char* text) const
    {
        // Inside this branch the pointers are equal only if both are null, giving 1; otherwise the
        // null side is the lesser one.
        if (m_chars == nullptr || text == nullptr)
            return m_chars == text ? 1 : m_chars == nullptr ? 0 : 2;
        return FromThreeWay(CompareBytes(m_chars, text));
    }

    int TextBuffer::CompareTextNoCase(const char* text) const
    {
        if (m_chars == nullptr || text == nullptr)
            return m_chars == text ? 1 : m_chars == nullptr ? 0 : 2;
        const int r = CompareNoCase(m_chars, text);
        return FromThreeWay((r > 0) - (r < 0));
    }

    // Unlike CompareTextNoCase, a null buffer equals "" here, and 0 means equal, not less.
    int TextBuffer::CompareNoCaseThreeWay(const char* text) const
    {
        const int r = CompareNoCase(Text(), text != nullptr ? text : "");
        return (r > 0) - (r < 0);
    }

    int TextBuffer::CompareThreeWay(const char* text) const
    {
        return CompareBytes(Text(), text != nullptr ? text : "");
    }

    int FindTextNoCase(const char* text, std::size_t textLength, const char* pattern, std::size_t start)
    {
        if (text == nullptr)
            return -1;
        if (pattern == nullptr || pattern[0] == 0)
            return static_cast<int>(start);
        const std::size_t patternLength = std::strlen(pattern);
        const char lower = ToLower1252(pattern[0]);
        const char upper = ToUpper1252(pattern[0]);
        // Testing i < textLength first keeps the unsigned subtraction from wrapping. With
        // textLength 5 and a pattern of 3, the last index tried is 2.
        for (std::size_t i = start; i < textLength && textLength - i >= patternLength; ++i)
        {
            if (text[i] != lower && text[i] != upper)
                continue;
            if (CompareNoCaseN(text + i, pattern, patternLength) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }

    int FormatText(char* buffer, std::size_t capacity, const char* format, ...)
    {
        if (buffer == nullptr || capacity == 0)
            return -1;
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(buffer, capacity, format, args);
        va_end(args);
        // With capacity 4, "abcd" reports 4 and returns -1, while the buffer holds the cut text
        // "abc".
        if (written < 0 || static_cast<std::size_t>(written) >= capacity)
            return -1;
        return written;
    }

    TextBuffer TextBuffer::Concat(const TextBuffer& first, const TextBuffer& second)
    {
        TextBuffer joined(first);
        joined.Insert(second.Text(), joined.Length());
        return joined;
    }
}
