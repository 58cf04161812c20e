// qovtool: the engine's command-line tool. Each subcommand exposes one of the engine's formats or services.
#include "Commands.h"

#include "Qov/KernelStandard/Files/AtomicFile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace QovTool
{
    // Makes text fit for one line of a message: control bytes become their hex code, so a tab
    // prints as \x09 and a newline cannot break the line. Bytes from 0x80 up pass unchanged, which
    // keeps UTF-8 names readable. Null gives an empty string.
    std::string Printable(const char* text)
    {
        std::string out;
        for (const char* p = text ? text : ""; *p; ++p)
        {
            // Where char is signed, bytes from 0x80 up would be negative and count as control
            // bytes.
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == 0x7F)
            {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%02X", c);
                out += code;
            }
            else
                out += char(c);
        }
        return out;
    }

    // Returns 1 so that a command can report and leave in one statement; main itself uses 2 for
    // wrong usage.
    int Fail(const char* file, const char* what)
    {
        std::fprintf(stderr, "qovtool: %s: %s\n", Printable(file).c_str(), Printable(what ? what : "failed").c_str());
        return 1;
    }
}

static void PrintHelp(std::FILE* out)
{
    std::fprintf(out, "usage: qovtool COMMAND [ARGS...]\n\ncommands:\n");
    // The command table ends at an entry with a null name.
    for (const QovTool::Command* c = QovTool::kCommands; c->name; ++c)
        std::fprintf(out, "  %s\n", c->usage);
}

int main(int argc, char** argv)
{
    // An interrupted save or archive leaves no hidden temporary behind.
    Qov::RemoveTemporariesOnSignals();
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help"))
    {
        PrintHelp(stdout);
        // Help that was asked for is a success; a call without a command prints the same text but
        // counts as wrong usage.
        return argc < 2 ? 2 : 0;
    }
    // The command gets the arguments shifted by one, so its argv[0] is its own name.
    for (const QovTool::Command* c = QovTool::kCommands; c->name; ++c)
        if (!std::strcmp(argv[1], c->name))
            return c->run(argc - 1, argv + 1);
    std::fprintf(stderr, "qovtool: unknown command '%s' (see qovtool --help)\n", argv[1]);
    return 2;
}
