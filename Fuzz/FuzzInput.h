#pragma once
// Helpers shared by the fuzz targets: a private file holding the current input (for readers that take a path) and
// a hard stop for a broken invariant (libFuzzer and the corpus replay both report an abort with its input).

#include "Qov/KernelStandard/Run/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace QovFuzz
{
    // Writes the input to a file private to this process and returns its path; `name` tells the files of one
    // target apart (an archive and the file opened through it, say). The file is removed at exit.
    const char* WriteInput(const std::uint8_t* data, size_t size, const char* name = "input");

    // Prints the message and aborts: an invariant the reader promises did not hold.
    [[noreturn]] void Fail(const char* message);

    // Runs a read that reports damage by throwing the engine's exceptions (File reads of a damaged compressed
    // block throw FileEx): a thrown Qov::Exception is the reader's error report, anything else escapes.
    template <typename Read>
    void Guarded(Read&& read)
    {
        try
        {
            read();
        }
        catch (const Qov::Exception&)
        {
        }
    }

    inline void Check(bool condition, const char* message)
    {
        if (!condition)
            Fail(message);
    }
}
