/*
 * Buffers a scanner's input and moves a cursor over it, counting newlines on the way. A look past
 * the buffered bytes goes through PeekSlow to Refill, which shifts the unread bytes to the front
 * and asks ReadInput for more, so an offset into the buffer holds only until the next look.
 * Derived scanners peek first and then move; the end of the input is latched until Restart.
 */
#include "Qov/RenderSystem/Programs/FlexLexer.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Qov
{
    FlexLexer::FlexLexer(MemoryFile* input) : m_input(input) {}

    FlexLexer::~FlexLexer() = default;

    void FlexLexer::Restart(MemoryFile* input)
    {
        if (input)
            m_input = input;
        m_position = 0;
        m_end = 0;
        m_inputEnded = false;
    }

    int FlexLexer::ReadInput(char* buffer, int maxSize)
    {
        if (!m_input || maxSize <= 0)
            return 0;
        const int left = m_input->GetSize() - m_input->Tell();
        const int count = std::min(left, maxSize);
        if (count <= 0)
            return 0;
        std::memcpy(buffer, m_input->GetCursor(), std::size_t(count));
        m_input->Seek(count, 1);
        return count;
    }

    void FlexLexer::WriteOutput(const char*, int) {}

    void FlexLexer::FatalError(const char* message) { throw Fatal(message); }

    void FlexLexer::Advance(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Peek(0) refills an emptied buffer before the byte is read below; at the end of the
            // input the move stops short without an error.
            if (m_position >= m_end && Peek(0) < 0)
                return;
            if (m_buffer[std::size_t(m_position)] == '\n')
                ++m_line;
            ++m_position;
        }
    }

    bool FlexLexer::LooksAt(const char* literal)
    {
        for (int i = 0; literal[i]; ++i)
            if (Peek(i) != static_cast<unsigned char>(literal[i]))
                return false;
        return true;
    }

    bool FlexLexer::Accept(const char* literal)
    {
        if (!LooksAt(literal))
            return false;
        Advance(int(std::strlen(literal)));
        return true;
    }

    bool FlexLexer::SkipRun(const bool* stops, std::string* out)
    {
        bool nonBlank = false;
        for (;;)
        {
            const char* data = m_buffer.data();
            int i = m_position;
            while (i < m_end)
            {
                const unsigned char c = static_cast<unsigned char>(data[i]);
                if (stops[c])
                    break;
                if (c == '\n')
                    ++m_line;
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                    nonBlank = true;
                ++i;
            }
            // The stretch must be copied out before the Peek below, whose refill moves the
            // buffer's content and may reallocate it; for the same reason data is fetched anew in
            // each round.
            if (out)
                out->append(data + m_position, std::size_t(i - m_position));
            m_position = i;
            if (i < m_end || Peek() < 0)
                return nonBlank;
        }
    }

    int FlexLexer::PeekSlow(int ahead)
    {
        while (m_position + ahead >= m_end)
            if (!Refill())
                return -1;
        return static_cast<unsigned char>(m_buffer[std::size_t(m_position + ahead)]);
    }

    bool FlexLexer::Refill()
    {
        if (m_inputEnded)
            return false;
        try
        {
            if (m_buffer.empty())
                m_buffer.resize(kBufferSize + 2);
            const int capacity = int(m_buffer.size()) - 2;
            // Growth here leaves at least one free byte for the read below. With 16384 unread
            // bytes and no growth, room would be 0, ReadInput would return 0 and the scan would
            // take that for the end of the input.
            if (m_end - m_position >= capacity)
                m_buffer.resize(m_buffer.size() * 2);
        }
        catch (const std::bad_alloc&)
        {
            FatalError("out of dynamic memory in yy_create_buffer()");
        }
        // The unread part moves to the front; a lookahead that fills the buffer makes it larger.
        const int unread = m_end - m_position;
        if (m_position > 0)
        {
            std::memmove(m_buffer.data(), m_buffer.data() + m_position, std::size_t(unread));
            m_position = 0;
            m_end = unread;
        }
        const int room = std::min(kReadSize, int(m_buffer.size()) - 2 - m_end);
        const int got = ReadInput(m_buffer.data() + m_end, room);
        if (got < 0)
            FatalError("input in flex scanner failed");
        if (got == 0)
        {
            m_inputEnded = true;
            return false;
        }
        m_end += std::min(got, room);
        return true;
    }
}
