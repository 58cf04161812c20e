#pragma once
#include <cstddef>

namespace Qov
{
    // One option as written in an options text: the prefix character ('+', '-', '/' or 0 for none), the name
    // and the value (empty when none was given; "+" or "-" for a switch written directly after the name).
    struct OptionToken
    {
        char prefix;
        const char* name;
        size_t nameLength;
        const char* value;
        size_t valueLength;
    };

    // Splits an options text into its options, in order of appearance, and calls sink(token, context) for each
    // one that has a name. Tokens are separated by white space; '#' where a token is expected starts a comment
    // to the end of the line; a name ends at white space, '+', '-' or '='; after '=' comes a value in single or
    // double quotes, or an unquoted value that runs until white space followed by '+', '-' or '/', or until a
    // line that begins with '#'.
    void ParseOptionsText(const char* text, void (*sink)(const OptionToken& token, void* context), void* context);

    // White space as the options syntax sees it (never the process locale).
    constexpr bool IsOptionSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
}
