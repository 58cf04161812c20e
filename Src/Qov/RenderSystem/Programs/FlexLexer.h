#pragma once
// FlexLexer: the machinery every scanner of the engine's text languages shares. A scanner reads its input from a
// MemoryFile through a 16 KB buffer refilled 8 KB at a time; a token longer than the buffer grows it, so no input
// can stop a scan. A fatal scanner error (a failed read, an internal fault) does not end the process: it unwinds
// the scan with FlexLexer::Fatal, which the language's Parse turns into a failed compile with a log line.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qov
{
    class MemoryFile;

    class FlexLexer
    {
    public:
        static constexpr int kBufferSize = 16384;
        static constexpr int kReadSize = 8192;

        // What a fatal scanner error throws; the message is the scanner's own text.
        class Fatal : public std::runtime_error
        {
        public:
            using std::runtime_error::runtime_error;
        };

        // Over an input with no output stream; the buffer is made at the first read.
        explicit FlexLexer(MemoryFile* input);
        virtual ~FlexLexer();
        FlexLexer(const FlexLexer&) = delete;
        FlexLexer& operator=(const FlexLexer&) = delete;

        // Starts again from the current position of another input (null keeps the current one).
        virtual void Restart(MemoryFile* input);
        // The next token, 0 at the end of the input.
        virtual int Scan() = 0;
        // Goes on reading from another input; what the buffer still holds of the old one is dropped.
        virtual void SwitchStreams(MemoryFile* input) { Restart(input); }
        // Copies at most maxSize bytes from the input and advances it; 0 at its end, negative when the read failed.
        virtual int ReadInput(char* buffer, int maxSize);
        // Characters that no rule of the current condition takes. The engine's scanners have no output stream, so
        // they are dropped.
        virtual void WriteOutput(const char* text, int length);
        // Ends the scan: throws Fatal with the message.
        [[noreturn]] virtual void FatalError(const char* message);

        std::uint32_t LineNo() const { return m_line; }

    protected:
        // The character `ahead` places after the cursor (0 is the next one), or -1 past the end of the input.
        int Peek(int ahead = 0)
        {
            if (m_position + ahead < m_end)
                return static_cast<unsigned char>(m_buffer[std::size_t(m_position + ahead)]);
            return PeekSlow(ahead);
        }
        // Moves the cursor over n characters that Peek has seen, counting the newlines among them.
        void Advance(int n = 1);
        // True (and the cursor moved over it) when the input continues with the literal text.
        bool Accept(const char* literal);
        // True when the input continues with the literal text; the cursor stays.
        bool LooksAt(const char* literal);
        // Moves over the run of characters from the cursor that `inRun` accepts, appending them to out when given.
        // Returns the run's length.
        template <class Pred>
        std::size_t TakeRun(Pred inRun, std::string* out)
        {
            std::size_t length = 0;
            for (int c = Peek(); c >= 0 && inRun(c); c = Peek())
            {
                if (out)
                    out->push_back(char(c));
                Advance(1);
                ++length;
            }
            return length;
        }
        bool AtEnd() { return Peek() < 0; }
        // Moves over the run of characters up to the next one that `stops` marks (a table of 256 entries) or the
        // end of the input, appending the run to out when given. Returns whether the run held a character other
        // than blanks, tabs, carriage returns and newlines.
        bool SkipRun(const bool* stops, std::string* out);
        void SetLine(std::uint32_t line) { m_line = line; }

        std::uint32_t m_line = 1;

    private:
        int PeekSlow(int ahead);
        // Moves the unread characters to the start of the buffer and reads more; false at the end of the input.
        bool Refill();

        MemoryFile* m_input;
        std::vector<char> m_buffer;
        int m_position = 0;
        int m_end = 0;
        bool m_inputEnded = false;
    };
}
