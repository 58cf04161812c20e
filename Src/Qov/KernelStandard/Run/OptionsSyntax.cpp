/*
 * Cuts an options text into name and value ranges in one forward pass and hands each option to the
 * sink as soon as it is read. The ranges point into the caller's text and carry no terminator, so
 * a sink must go by the lengths and copy what has to outlive the text. Each pass of the main loop
 * consumes at least one character, so it ends on malformed input too.
 */
#include "Qov/KernelStandard/Run/OptionsSyntax.h"

namespace Qov
{
    namespace
    {
        bool IsPrefix(char c) { return c == '+' || c == '-' || c == '/'; }

        // Skips white space and '#' comments; a comment runs to the end of its line.
        const char* SkipBlank(const char* p)
        {
            for (;;)
            {
                while (IsOptionSpace(*p))
                    ++p;
                if (*p != '#')
                    return p;
                while (*p && *p != '\n' && *p != '\r')
                    ++p;
            }
        }
    }

    void ParseOptionsText(const char* text, void (*sink)(const OptionToken& token, void* context), void* context)
    {
        if (!text)
            return;
        const char* p = text;
        for (;;)
        {
            p = SkipBlank(p);
            if (!*p)
                return;
            OptionToken token{0, nullptr, 0, "", 0};
            if (IsPrefix(*p))
                token.prefix = *p++;

            token.name = p;
            // A '-' ends a name but a '/' does not: "no-cache" gives "no" with the value "-", then
            // a second option "cache".
            while (*p && !IsOptionSpace(*p) && *p != '+' && *p != '-' && *p != '=')
                ++p;
            token.nameLength = static_cast<size_t>(p - token.name);

            const char* afterName = p;
            p = SkipBlank(p);
            // A sign is a value only when it touches the name: in "-log -x" the second '-' stays
            // as the prefix of x.
            if (p == afterName && (*p == '+' || *p == '-'))
            {
                token.value = p++;
                token.valueLength = 1;
            }
            else if (*p == '=')
            {
                p = SkipBlank(p + 1);
                if (*p == '"' || *p == '\'')
                {
                    token.value = ++p;
                    while (*p && *p != '"' && *p != '\'')
                        ++p;
                    token.valueLength = static_cast<size_t>(p - token.value);
                    if (*p)
                        ++p;
                }
                else
                {
                    // The first character is not tested as a prefix, so "x = -5" gives "-5".
                    token.value = p;
                    const char* end = p;   // end of the value without trailing white space
                    // For "a = 1 2 -b" the value is "1 2", because end moves only past characters
                    // that are not blank. A line break alone does not end the value.
                    while (*p)
                    {
                        if (IsOptionSpace(*p))
                        {
                            const char* run = p;
                            bool lineBreak = false;
                            while (IsOptionSpace(*run))
                                lineBreak |= *run++ == '\n';
                            // A comment line after a value is a comment, not more of the value: otherwise
                            // an option commented out on the next line would be read as part of it.
                            if (!*run || IsPrefix(*run) || (lineBreak && *run == '#'))
                            {
                                p = run;
                                break;
                            }
                            p = run;
                            continue;
                        }
                        end = ++p;
                    }
                    token.valueLength = static_cast<size_t>(end - token.value);
                }
            }
            // Stray text such as "=5" is consumed but not reported.
            if (token.nameLength)
                sink(token, context);
        }
    }
}
