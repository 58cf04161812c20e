#pragma once
#include <string>

namespace Qov
{
    // Rebuilds the program's arguments as one options text, the form the options store parses. A value after
    // the first '=' is written in double quotes, so blanks stay in it and a following argument without a
    // prefix does not run into it. Returns false with a message in `error` for an argument the options syntax
    // cannot carry: blanks outside a value, a quote inside a value that needs quoting, or a leading '#'.
    bool BuildCommandLineText(int argc, const char* const* argv, std::string& text, std::string& error);
}
