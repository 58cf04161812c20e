/*
 * Gathers configuration output, text or binary, in one buffer and hands it to a File in pieces of
 * at least 64 KiB, with Finish writing the shorter tail. Calls append in order, so their sequence
 * is the layout of the output. Text that must survive re-reading goes through PutPrepared, where
 * QuoteConfigText strips it and ReadsBackBare helps decide on quotes. With a file set, Finish has
 * to be called at the end, because nothing else writes the tail.
 */
#include "Qov/KernelStandard/Config/ConfigWriter.h"

#include "Qov/KernelStandard/Files/File.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        constexpr size_t kFlushSize = 64 * 1024;

        bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

        // True when the text, written bare, would come back from the scanner as one word with the same
        // characters: no separators, not a comment start, not a number.
        bool ReadsBackBare(const char* s, size_t n)
        {
            if (n == 0)
                return false;
            for (size_t k = 0; k < n; ++k)
                if (std::strchr(" \t\r\n\"=,;(){}", s[k]) || s[k] == '\0')
                    return false;
            if (s[0] == '#' || (n >= 2 && s[0] == '/' && (s[1] == '/' || (s[1] == '*' && n == 2))))
                return false;
            // [+-]?digits(.digits([eE][+-]?digits)?|.[eE][+-]?digits)? covering the whole text is a number.
            size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
            size_t digits = i;
            while (i < n && IsDecimalDigit(s[i]))
                ++i;
            // No digit after the optional sign means a word: "abc", "-" and "-.5" all stay bare.
            if (i == digits)
                return true;
            if (i == n)
                return false;
            // An exponent counts only after a point, so "-1e5" is a word while "-1.5e5" is a
            // number.
            if (s[i] != '.')
                return true;
            size_t j = ++i;
            while (i < n && IsDecimalDigit(s[i]))
                ++i;
            const bool fraction = i > j;
            // "-1." is a word, "-1.5" a number.
            if (i == n)
                return !fraction;
            if (s[i] != 'e' && s[i] != 'E')
                return true;
            ++i;
            if (i < n && (s[i] == '+' || s[i] == '-'))
                ++i;
            size_t e = i;
            while (i < n && IsDecimalDigit(s[i]))
                ++i;
            // The exponent needs a digit and must end the text: "-1.5e" and "-1.5e3x" are words.
            return !(i == n && i > e);
        }
    }

    std::string QuoteConfigText(const char* text, size_t length)
    {
        // Stripping comes before the quoting decision, so a text made only of double quotes ends
        // up as the empty text. The removed characters are lost, not escaped.
        std::string clean;
        clean.reserve(length + 2);
        for (size_t k = 0; k < length; ++k)
            if (text[k] != '"' && text[k] != '\r' && text[k] != '\n')
                clean += text[k];
        // Texts that begin with a digit or hold a blank, comma, parenthesis or brace were always quoted; every
        // other text that would not read back as itself is quoted too.
        bool quote = clean.empty() || IsDecimalDigit(clean[0]) || clean.find_first_of(" ,(){}") != std::string::npos ||
                     !ReadsBackBare(clean.data(), clean.size());
        if (quote)
            return '"' + clean + '"';
        return clean;
    }

    ConfigWriter::ConfigWriter(File* file) : m_file(file) {}

    void ConfigWriter::Flush()
    {
        if (!m_file || m_buffer.empty())
            return;
        if (!m_failed && m_file->Write(m_buffer.data(), static_cast<int>(m_buffer.size()), 1) !=
                             static_cast<int>(m_buffer.size()))
            m_failed = true;
        // Dropped even after a failure, so the buffer cannot pile up; later pieces are then
        // discarded unwritten.
        m_buffer.clear();
    }

    void ConfigWriter::Put(const char* text, size_t length)
    {
        m_buffer.append(text, length);
        if (m_file && m_buffer.size() >= kFlushSize)
            Flush();
    }

    void ConfigWriter::Put(const char* text)
    {
        Put(text, std::strlen(text));
    }

    void ConfigWriter::PutChar(char c)
    {
        // No size check here: the buffer may pass kFlushSize until the next Put.
        m_buffer += c;
    }

    void ConfigWriter::PutBlanks(int n)
    {
        if (n > 0)
            m_buffer.append(static_cast<size_t>(n), ' ');
    }

    size_t ConfigWriter::PutPrepared(const char* text, size_t length)
    {
        std::string prepared = QuoteConfigText(text, length);
        Put(prepared.data(), prepared.size());
        // Counts added quotes and omits stripped characters: a b gives 5.
        return prepared.size();
    }

    void ConfigWriter::PutU8(uint8_t v)
    {
        m_buffer += static_cast<char>(v);
    }

    void ConfigWriter::PutU32(uint32_t v)
    {
        // Shifting fixes the byte order on any host: 0x01020304 is stored as 04 03 02 01.
        const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
        Put(b, 4);
    }

    void ConfigWriter::PutString(const StringPool::Entry* s)
    {
        // The length goes first, so the characters need no quoting or stripping.
        PutU32(StringPool::Length(s));
        Put(StringPool::Text(s), StringPool::Length(s));
    }

    bool ConfigWriter::Finish()
    {
        Flush();
        // Without a file no write is tried, so this is true.
        return !m_failed;
    }
}
