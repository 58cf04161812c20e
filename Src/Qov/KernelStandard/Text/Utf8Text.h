#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The desktop speaks UTF-8 (window titles, text input, dialogs); the engine's text is Windows-1252. These convert
// at that edge through the engine's own character tables.
namespace Qov
{
    // Converts a zero-terminated Windows-1252 text to UTF-8 into a buffer of `capacity` bytes (always terminated
    // when capacity > 0; a character that does not fit whole is dropped with the rest). Returns the bytes written.
    size_t Cp1252ToUtf8(const char* text, char* out, size_t capacity);
    std::string Cp1252ToUtf8(const char* text);

    // The Windows-1252 character of a Unicode code point, or -1 when it has none.
    int Cp1252FromCodePoint(uint32_t codePoint);
}
