#pragma once
// Collects the text or binary form of a configuration tree and writes it to a File in large pieces, or keeps it in memory
// when no file is given. Failures are remembered and reported by Finish.
#include "Qov/KernelStandard/Text/StringPool.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Qov
{
    class File;

    class ConfigWriter
    {
    public:
        // Null file: the text stays in memory (Text).
        explicit ConfigWriter(File* file = nullptr);

        void Put(const char* text, size_t length);
        void Put(const char* text);
        void PutChar(char c);
        void PutBlanks(int n);
        // Name or string as the reader will read it back (QuoteConfigText); returns the characters written.
        size_t PutPrepared(const char* text, size_t length);

        // Binary fields, little-endian; a string is its 32-bit length and its characters (null: length 0).
        void PutU8(uint8_t v);
        void PutU32(uint32_t v);
        void PutString(const StringPool::Entry* s);

        // Writes what is still held; false when any write failed.
        bool Finish();
        bool Failed() const { return m_failed; }
        const std::string& Text() const { return m_buffer; }

    private:
        void Flush();

        File* m_file;
        std::string m_buffer;
        bool m_failed = false;
    };

    // The text as the writer stores it: double quotes and line ends removed, then wrapped in double quotes
    // unless it reads back as the same bare word; the empty text is two double quotes.
    std::string QuoteConfigText(const char* text, size_t length);
}
