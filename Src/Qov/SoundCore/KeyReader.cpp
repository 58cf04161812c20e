/*
 * Walks a text file of keys and nested brace blocks line by line, handing out one key at a time
 * and then the values behind it. Parent and child readers share one line buffer and one file
 * position, so a parent gives no keys while its child is open, and closing the child moves the
 * file past the rest of its block. Values have to be read before the next key or block is asked
 * for, because either request may replace the line the cursor points into.
 */
#include "Qov/SoundCore/KeyReader.h"

#include "Qov/KernelStandard/Files/File.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Qov
{
    namespace
    {
        bool KeyBlank(char c) { return c == ' ' || c == '\t'; }
        bool KeyLineEnd(char c) { return c == 0 || c == '\r' || c == '\n'; }

        const char* KeySkipBlanks(const char* p)
        {
            while (KeyBlank(*p))
                ++p;
            return p;
        }

        // Empty (only blanks before the line's end) or a comment ("//" after the blanks).
        bool KeyLineIgnored(const char* line)
        {
            const char* p = KeySkipBlanks(line);
            return KeyLineEnd(*p) || (p[0] == '/' && p[1] == '/');
        }

        // The usual decimal form: optional sign, digits with an optional fraction, optional exponent. No
        // hexadecimal, infinities or NaNs.
        bool KeyDecimalStart(const char* p)
        {
            if (*p == '+' || *p == '-')
                ++p;
            return (*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9');
        }
    }

    KeyReader::KeyReader(File& file) : m_shared(new Shared), m_ownsShared(true)
    {
        m_shared->file = &file;
        m_shared->lineNo = 0;
        m_shared->line[0] = 0;
        m_shared->token[0] = 0;
        m_cursor = m_shared->line;
    }

    // A child borrows the parent's buffers and stands inside the block just entered; its first
    // NextKey reads a fresh line.
    KeyReader::KeyReader(Shared* shared) : m_shared(shared), m_ownsShared(false), m_cursor(shared->line) {}

    // Frees open descendants without moving the file. The root alone deletes the buffers, and does
    // so after the children that point into them.
    KeyReader::~KeyReader()
    {
        delete m_child;
        if (m_ownsShared)
            delete m_shared;
    }

    bool KeyReader::ReadLine()
    {
        // Emptied first, so that after a failed read the cursor stands on an empty string and
        // value reads fail.
        m_shared->line[0] = 0;
        m_cursor = m_shared->line;
        if (m_shared->file->ReadText(m_shared->line, kBufferSize) <= 0)
            return false;
        ++m_shared->lineNo;
        return true;
    }

    void KeyReader::SkipBlock(int depth)
    {
        // Depth changes by at most one a line. From depth 1 the lines "a {", "}", "}" give 2, 1, 0
        // and end the loop; the end of the file ends it too.
        while (depth > 0 && ReadLine())
        {
            const char* open = std::strchr(m_shared->line, '{');
            const char* close = std::strchr(m_shared->line, '}');
            if (open)
            {
                // "{ ... }" on one line opens and closes a block: no change of depth.
                if (!(close && close > open))
                    ++depth;
            }
            else if (close)
                --depth;
        }
    }

    bool KeyReader::NextKey(PooledString& key)
    {
        if (m_child || m_ended)
            return false;
        // The last key opened a block on its own line and nobody entered it; its lines would
        // otherwise come out as keys of this block.
        if (m_pendingBrace)
        {
            m_pendingBrace = false;
            SkipBlock(1);
        }
        for (;;)
        {
            if (!ReadLine())
            {
                m_ended = true;
                return false;
            }
            const char* line = m_shared->line;
            if (KeyLineIgnored(line))
                continue;
            const char* start = KeySkipBlanks(line);
            const char* end = start;
            while (!KeyBlank(*end) && !KeyLineEnd(*end))
                ++end;
            if (*start == '{')
            {
                // A block without a key is skipped, unless it closes on its own line.
                const char* close = std::strchr(start, '}');
                if (!close)
                    SkipBlock(1);
                continue;
            }
            if (std::strchr(line, '}'))
            {
                m_ended = true;
                return false;
            }
            m_pendingBrace = std::strchr(line, '{') != nullptr;
            const std::size_t length = std::size_t(end - start);
            std::memcpy(m_shared->token, start, length);
            m_shared->token[length] = 0;
            key = PooledString(m_shared->token);
            m_cursor = end;
            return true;
        }
    }

    KeyReader* KeyReader::OpenChild()
    {
        if (m_child || m_ended)
            return nullptr;
        if (!m_pendingBrace)
        {
            File& file = *m_shared->file;
            const int position = file.Tell();
            const int lineNo = m_shared->lineNo;
            bool found = false;
            // A brace below the key's line is found by reading ahead, which overwrites that line
            // in the shared buffer.
            while (ReadLine())
            {
                if (KeyLineIgnored(m_shared->line))
                    continue;
                found = *KeySkipBlanks(m_shared->line) == '{';
                break;
            }
            if (!found)
            {
                // No block follows: the line read ahead is given back for NextKey. The key's own
                // line is gone, so its values can no longer be read.
                file.Seek(position, 0);
                m_shared->lineNo = lineNo;
                m_shared->line[0] = 0;
                m_cursor = m_shared->line;
                return nullptr;
            }
        }
        m_pendingBrace = false;
        m_child = new KeyReader(m_shared);
        return m_child;
    }

    void KeyReader::CloseChild()
    {
        if (!m_child)
            return;
        // Innermost first, so that the file stands in the child's own block when the remainder is
        // skipped.
        m_child->CloseChild();
        // An ended child has already consumed its closing brace. Otherwise one level is left, or
        // two when its last key opened a block that was not entered.
        if (!m_child->m_ended)
            m_child->SkipBlock(m_child->m_pendingBrace ? 2 : 1);
        delete m_child;
        m_child = nullptr;
        m_shared->line[0] = 0;
        m_cursor = m_shared->line;
    }

    bool KeyReader::ReadString(PooledString& out)
    {
        const char* p = KeySkipBlanks(m_cursor);
        // Quotes let a string hold blanks or be empty. Without a closing quote the read fails and
        // the cursor stays.
        if (*p == '"')
        {
            const char* close = std::strchr(p + 1, '"');
            if (!close)
                return false;
            out = PooledString(p + 1, std::size_t(close - p - 1));
            m_cursor = close + 1;
            return true;
        }
        const char* end = p;
        while (!KeyBlank(*end) && !KeyLineEnd(*end))
            ++end;
        if (end == p)
            return false;
        out = PooledString(p, std::size_t(end - p));
        m_cursor = end;
        return true;
    }

    void KeyReader::SkipToBlank(const char* end)
    {
        // Drops whatever is attached to a number: "12ms" read as 12 leaves the cursor behind the
        // "s".
        while (!KeyBlank(*end) && !KeyLineEnd(*end))
            ++end;
        m_cursor = end;
    }

    bool KeyReader::ReadInt(int& out)
    {
        const char* p = KeySkipBlanks(m_cursor);
        if (KeyLineEnd(*p))
            return false;
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success. Base 0 takes prefixes:
        // "0x10" is 16 and "010" is 8.
        errno = 0;
        const long long v = std::strtoll(p, &end, 0);
        if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
            return false;
        out = int(v);
        SkipToBlank(end);
        return true;
    }

    bool KeyReader::ReadFloat(float& out)
    {
        const char* p = KeySkipBlanks(m_cursor);
        if (!KeyDecimalStart(p))
            return false;
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // 1e39 fits a double but is infinite as a float, so it is refused.
        if (end == p || !std::isfinite(float(v)))
            return false;
        out = float(v);
        SkipToBlank(end);
        return true;
    }

    bool KeyReader::ReadBool(bool& out)
    {
        int v = 0;
        if (!ReadInt(v))
            return false;
        out = v != 0;
        return true;
    }

    int KeyReader::ReadFloats(float* out, int n)
    {
        // Entries from the returned count on stay untouched, and the cursor stays before the value
        // that did not parse.
        int count = 0;
        while (count < n && ReadFloat(out[count]))
            ++count;
        return count;
    }
}
