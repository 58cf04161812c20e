#pragma once
// Splits configuration text into tokens. The text before the version word is skipped; after it the body rules
// apply (see ConfigScanner.cpp). The scanner reads a buffer it does not own and never copies the whole text.
#include <cstddef>
#include <string>

namespace Qov
{
    // Token codes; the numbers are the parser's terminal codes and appear in diagnostics.
    enum class ConfigToken : int
    {
        EndOfFile = 0,
        Assign = 1,     // =
        Close = 2,      // )
        Comma = 3,      // ,
        End = 4,        // }
        Float = 5,      // 1.5, -0.25, 5.e-002
        Int = 6,        // 12, -5, 010
        Open = 7,       // (
        Semicolon = 8,  // ;
        Start = 9,      // {
        String = 10,    // a bare word or the inside of a quoted string
        Version = 11,   // "ver" or "version"
    };

    // The token's kind as a word for messages ("end of file", "string", ...).
    const char* ConfigTokenName(ConfigToken token);

    class ConfigScanner
    {
    public:
        ConfigScanner(const char* text, size_t length);

        // The next token; EndOfFile at the end and on every call after it.
        ConfigToken Next();

        // The last token's text, zero-terminated: the number's or word's characters, a quoted string without its
        // quotes, the punctuation character; empty at the end of the file.
        const char* Text() const { return text_.c_str(); }
        size_t TextLength() const { return text_.size(); }

        // Line of the last token, from 1; line feeds are counted in every mode.
        int Line() const { return tokenLine_; }

    private:
        enum class Mode { Prologue, Body };

        void SkipLine();
        void SkipBlockComment();
        size_t WordLength(const char* p) const;
        ConfigToken Emit(ConfigToken token, const char* first, size_t length);

        const char* p_;
        const char* end_;
        Mode mode_ = Mode::Prologue;
        int line_ = 1;
        int tokenLine_ = 1;
        std::string text_;
    };
}
