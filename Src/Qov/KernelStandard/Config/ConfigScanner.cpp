#include "Qov/KernelStandard/Config/ConfigScanner.h"

#include <cstring>
#include <string_view>

// Body rules, earliest first; the longest match wins and an earlier rule wins a tie:
//   blanks, tabs and carriage returns are skipped, a line feed counts a line;
//   "//" and "#" comment out the rest of the line (a word may contain them but not begin with them);
//   "/*" opens a block comment up to "*/" unless it begins a longer word ("/*x" is a word);
//   { } ( ) ; , = are punctuation;
//   [+-]?[0-9]+"."([0-9]+([eE][+-]?[0-9]+)?|[eE][+-]?[0-9]+) is a float, [+-]?[0-9]+ an integer;
//   "..." without line ends is a string (an unclosed quote is skipped alone);
//   any run of other characters is a word, so 12a, 0x1F, 1e5 and 1.5x are words.
// Bytes at or above 127 are letters. A zero byte is skipped like a blank: names and strings cannot hold one.

namespace Qov
{
    namespace
    {
        struct WordTable
        {
            bool word[256];
            WordTable()
            {
                for (int c = 0; c < 256; ++c)
                    word[c] = true;
                for (unsigned char c : std::string_view(" \t\r\n\"=,;(){}", 12))
                    word[c] = false;
                word[0] = false;
            }
        };
        const WordTable kWord;

        bool IsWordChar(char c) { return kWord.word[static_cast<unsigned char>(c)]; }
        bool IsDigit(char c) { return c >= '0' && c <= '9'; }

        size_t ExponentLength(const char* s, size_t i, size_t n)
        {
            if (i >= n || (s[i] != 'e' && s[i] != 'E'))
                return 0;
            size_t j = i + 1;
            if (j < n && (s[j] == '+' || s[j] == '-'))
                ++j;
            size_t digits = j;
            while (j < n && IsDigit(s[j]))
                ++j;
            return j > digits ? j - i : 0;
        }

        // Length of the longest number at the start of a word of n characters; 0 when none. isFloat tells which.
        size_t NumberLength(const char* s, size_t n, bool& isFloat)
        {
            isFloat = false;
            size_t i = 0;
            if (i < n && (s[i] == '+' || s[i] == '-'))
                ++i;
            size_t digits = i;
            while (i < n && IsDigit(s[i]))
                ++i;
            if (i == digits)
                return 0;
            if (i < n && s[i] == '.')
            {
                size_t j = i + 1;
                size_t k = j;
                while (k < n && IsDigit(s[k]))
                    ++k;
                size_t e = ExponentLength(s, k > j ? k : j, n);
                if (k > j || e > 0)
                {
                    isFloat = true;
                    return (k > j ? k : j) + e;
                }
            }
            return i;
        }
    }

    const char* ConfigTokenName(ConfigToken token)
    {
        switch (token)
        {
        case ConfigToken::EndOfFile: return "end of file";
        case ConfigToken::Assign: return "'='";
        case ConfigToken::Close: return "')'";
        case ConfigToken::Comma: return "','";
        case ConfigToken::End: return "'}'";
        case ConfigToken::Float: return "float";
        case ConfigToken::Int: return "integer";
        case ConfigToken::Open: return "'('";
        case ConfigToken::Semicolon: return "';'";
        case ConfigToken::Start: return "'{'";
        case ConfigToken::String: return "string";
        case ConfigToken::Version: return "version";
        }
        return "token";
    }

    ConfigScanner::ConfigScanner(const char* text, size_t length) : p_(text), end_(text + length) {}

    void ConfigScanner::SkipLine()
    {
        const void* nl = std::memchr(p_, '\n', static_cast<size_t>(end_ - p_));
        p_ = nl ? static_cast<const char*>(nl) : end_;
    }

    void ConfigScanner::SkipBlockComment()
    {
        // p_ is just past "/*"; an unclosed comment runs to the end of the text.
        while (p_ < end_)
        {
            char c = *p_++;
            if (c == '\n')
                ++line_;
            else if (c == '*' && p_ < end_ && *p_ == '/')
            {
                ++p_;
                return;
            }
        }
    }

    size_t ConfigScanner::WordLength(const char* p) const
    {
        const char* q = p;
        while (q < end_ && IsWordChar(*q))
            ++q;
        return static_cast<size_t>(q - p);
    }

    ConfigToken ConfigScanner::Emit(ConfigToken token, const char* first, size_t length)
    {
        text_.assign(first, length);
        tokenLine_ = line_;
        return token;
    }

    ConfigToken ConfigScanner::Next()
    {
        while (p_ < end_)
        {
            const char c = *p_;
            const bool hasNext = p_ + 1 < end_;
            if (c == '\n')
            {
                ++line_;
                ++p_;
                continue;
            }
            if (c == '#' || (c == '/' && hasNext && p_[1] == '/'))
            {
                SkipLine();
                continue;
            }
            if (mode_ == Mode::Prologue)
            {
                if (c == '/' && hasNext && p_[1] == '*')
                {
                    p_ += 2;
                    SkipBlockComment();
                    continue;
                }
                if (c == 'v' && end_ - p_ >= 3 && !std::memcmp(p_, "ver", 3))
                {
                    size_t n = end_ - p_ >= 7 && !std::memcmp(p_ + 3, "sion", 4) ? 7 : 3;
                    const char* first = p_;
                    p_ += n;
                    mode_ = Mode::Body;
                    return Emit(ConfigToken::Version, first, n);
                }
                ++p_;
                continue;
            }

            const char* first = p_;
            switch (c)
            {
            case ' ': case '\t': case '\r': case '\0':
                ++p_;
                continue;
            case '{': ++p_; return Emit(ConfigToken::Start, first, 1);
            case '}': ++p_; return Emit(ConfigToken::End, first, 1);
            case '(': ++p_; return Emit(ConfigToken::Open, first, 1);
            case ')': ++p_; return Emit(ConfigToken::Close, first, 1);
            case ';': ++p_; return Emit(ConfigToken::Semicolon, first, 1);
            case ',': ++p_; return Emit(ConfigToken::Comma, first, 1);
            case '=': ++p_; return Emit(ConfigToken::Assign, first, 1);
            case '"':
            {
                const char* q = p_ + 1;
                while (q < end_ && *q != '"' && *q != '\n' && *q != '\r' && *q != '\0')
                    ++q;
                if (q < end_ && *q == '"')
                {
                    p_ = q + 1;
                    return Emit(ConfigToken::String, first + 1, static_cast<size_t>(q - first - 1));
                }
                ++p_;
                continue;
            }
            default:
                break;
            }

            const size_t word = WordLength(p_);
            if (c == '/' && word == 2 && p_[1] == '*')
            {
                p_ += 2;
                SkipBlockComment();
                continue;
            }
            bool isFloat = false;
            const size_t number = NumberLength(p_, word, isFloat);
            p_ += word;
            if (number == word)
                return Emit(isFloat ? ConfigToken::Float : ConfigToken::Int, first, word);
            return Emit(ConfigToken::String, first, word);
        }
        text_.clear();
        tokenLine_ = line_;
        return ConfigToken::EndOfFile;
    }
}
