#pragma once
// Strings inside chunk files: a 32-bit header, then the text. Header 0 is no string, 0xFFFFFFFF the empty string;
// otherwise bits 0-29 and bit 31 give the byte count, and bit 30 marks UTF-16 text (read, never written).
// Readers work on bytes already in memory and never read past the end they are given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Qov
{
    class File;

    // Appends the string's encoding: the length rounded up to four bytes, the text and zero padding. A null
    // text is "no string"; an empty one is the empty form.
    void WriteChunkString(std::vector<uint8_t>& out, const char* text);
    bool WriteChunkString(File& file, const char* text);

    // Reads one string at cursor, which must stay at or below end; false when the header or the text runs past
    // end (cursor unchanged then). No string and the empty string both read as "". UTF-16 text keeps its first
    // 2046 bytes; characters beyond 8 bits become '?', and the rest of a longer string is skipped whole.
    bool ReadChunkString(const uint8_t*& cursor, const uint8_t* end, std::string& out);
}
