#pragma once
// An owned, growable, always zero-terminated character buffer for text that is built up or edited (log lines,
// option values, paths), as opposed to the shared, immutable PooledString. Capacities are multiples of 16 bytes
// so that most small edits need no reallocation. A buffer without storage is the empty text ("null"), which some
// comparisons tell apart from a stored empty text. Positions beyond the text are ignored, never an error.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Qov
{
    class TextBuffer
    {
    public:
        static constexpr std::size_t kFormatLimit = 8192; // longest formatted output, in characters

        TextBuffer() = default;
        // A copy of a zero-terminated text; null gives the empty buffer.
        explicit TextBuffer(const char* text);
        // The first n characters of a text that has at least that many; a negative n takes the whole text.
        TextBuffer(const char* text, int n);
        TextBuffer(const TextBuffer& other);
        TextBuffer(TextBuffer&& other) noexcept;
        // The characters of another buffer from a position: empty when the position lies beyond its length; a
        // negative count, or one running past the end, takes the rest.
        TextBuffer(const TextBuffer& other, std::uint32_t position, int count);
        ~TextBuffer();

        // The general setter: a null text frees the storage; otherwise n characters, or m when n is negative, or
        // the whole text when both are. The text may lie inside this buffer.
        TextBuffer& Assign(const char* text, int n = -1, int m = -1);
        TextBuffer& operator=(const char* text) { return Assign(text); }
        TextBuffer& operator=(const TextBuffer& other);
        TextBuffer& operator=(TextBuffer&& other) noexcept;
        TextBuffer& AssignN(const char* text, int n) { return Assign(text, n); }
        // At most n characters of a text, fewer when it is shorter.
        TextBuffer& AssignPrefix(const char* text, std::size_t n);

        void Insert(const char* text, std::uint32_t position);
        void InsertFill(char fill, std::uint32_t position, std::uint32_t n);
        void Erase(std::uint32_t position, std::uint32_t n);
        void Truncate(std::uint32_t position);
        // Room for n characters, keeping the content; the length becomes min(n, length).
        void Resize(std::uint32_t n);
        // Removes every character that occurs in a zero-terminated set.
        void RemoveChars(const char* set);
        // Skips leading separators, copies the following run into `out` and removes everything up to the end of
        // the run from this buffer (the separator after it stays). Returns whether a token was found.
        bool NextToken(TextBuffer& out, const char* separators);

        // Replaces the content by printf-style output; output that is empty or longer than kFormatLimit leaves the
        // empty text. Returns the characters.
        const char* Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
        const char* FormatV(const char* format, va_list args);
        // Appends printf-style output; output that is empty or longer than kFormatLimit changes nothing. Returns
        // the number of characters formatted, -1 when the output did not fit.
        int AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
        int AppendFormatV(const char* format, va_list args);

        int FindChar(char c, std::uint32_t start = 0) const;
        int Find(const char* text, std::uint32_t start = 0) const;

        // 0 when this buffer is less, 1 when equal, 2 when greater, by unsigned bytes; a null buffer or text is
        // less than any text, two nulls are equal.
        int Compare(const TextBuffer& other) const;
        int CompareText(const char* text) const;
        int CompareTextNoCase(const char* text) const;
        // -1, 0 or 1; null and empty texts on either side are the empty text.
        int CompareNoCaseThreeWay(const char* text) const;
        int CompareThreeWay(const char* text) const;

        const char* Text() const { return m_chars != nullptr ? m_chars : ""; }
        // The storage itself: null when the buffer holds none.
        char* Chars() { return m_chars; }
        std::uint32_t Length() const { return m_length; }
        std::uint32_t Capacity() const { return m_capacity; }
        bool IsNull() const { return m_chars == nullptr; }
        bool IsEmpty() const { return m_length == 0; }

        // A new text of the first followed by the second.
        static TextBuffer Concat(const TextBuffer& first, const TextBuffer& second);

        // Capacity for a text of `length` characters: a multiple of 16 with room for the terminator and one spare.
        static std::uint32_t CapacityFor(std::uint32_t length);

    private:
        // Makes room for `length` characters; keeps the content only when asked to.
        void Reserve(std::uint32_t length, bool keep);
        void Free();

        char* m_chars = nullptr;
        std::uint32_t m_capacity = 0;
        std::uint32_t m_length = 0;
    };

    // Index of the first case-insensitive occurrence of `pattern` at or after `start` within the first
    // `textLength` characters of `text`, or -1; an empty pattern gives `start`, a null text -1.
    int FindTextNoCase(const char* text, std::size_t textLength, const char* pattern, std::size_t start);

    // printf-style formatting into a caller's buffer: never writes more than `capacity` bytes and always
    // terminates (when capacity > 0). Returns the characters written, or -1 when the output was cut.
    int FormatText(char* buffer, std::size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
}
