/*
 * Turns the argument array back into one line of options text, skipping the program name and empty
 * arguments. Each argument is checked and then appended after a blank, with the part after its
 * first '=' quoted where possible. The first argument that has no written form stops the work,
 * leaving the text empty and the reason in the error string.
 */
#include "Qov/KernelStandard/Run/CommandLineText.h"

#include "Qov/KernelStandard/Run/OptionsSyntax.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        bool HasSpace(const char* s, size_t n)
        {
            for (size_t i = 0; i < n; ++i)
                if (IsOptionSpace(s[i]))
                    return true;
            return false;
        }

        // Both quote kinds count, because either one would end a quoted value.
        bool HasQuote(const char* s, size_t n)
        {
            return std::memchr(s, '"', n) || std::memchr(s, '\'', n);
        }
    }

    bool BuildCommandLineText(int argc, const char* const* argv, std::string& text, std::string& error)
    {
        text.clear();
        error.clear();
        for (int i = 1; i < argc; ++i)
        {
            const char* arg = argv[i];
            if (!arg || !*arg)
                continue;
            auto refuse = [&](const char* why) {
                error = std::string("Argument '") + arg + "' cannot be passed as an option: " + why;
                text.clear();
                return false;
            };
            if (*arg == '#')
                return refuse("it would start a comment");
            const char* eq = std::strchr(arg, '=');
            // Without '=' the whole argument is the name, so a blank anywhere in it is refused.
            size_t head = eq ? static_cast<size_t>(eq - arg) : std::strlen(arg);
            if (HasSpace(arg, head))
                return refuse("an option name cannot hold blanks");
            if (!text.empty())
                text += ' ';
            text.append(arg, head);
            if (!eq)
                continue;
            text += '=';
            const char* value = eq + 1;
            size_t n = std::strlen(value);
            if (!HasQuote(value, n))
            {
                // For example, Path=My Files becomes Path="My Files", and an empty value becomes
                // Path="".
                text += '"';
                text.append(value, n);
                text += '"';
            }
            else if (*value == '"' || *value == '\'')
            {
                // A leading quote opens a quoted value that ends at the next quote of either kind, so such a
                // value has no written form.
                return refuse("a value cannot begin with a quote character");
            }
            else if (HasSpace(value, n))
            {
                return refuse("a value with blanks cannot hold quote characters");
            }
            else
            {
                // Quotes inside the value rule out wrapping it, but without blanks it can stand
                // bare: Name=it's is written unchanged.
                text.append(value, n);
            }
        }
        return true;
    }
}
