#pragma once
// Whole-file reads and atomic saves through the engine's File, for the subcommands that convert formats.

#include <cstdint>
#include <string>

namespace QovTool
{
    // Reads the whole content of path opened with mode; false with a one-line reason in error.
    bool ReadWhole(const char* path, std::uint32_t mode, std::string& content, std::string& error);

    // Writes content with mode (a write kind; creation is added) to a temporary beside path and renames it over
    // path, so a failure leaves any old file as it was. False with a one-line reason in error.
    bool SaveWhole(const char* path, std::uint32_t mode, const std::string& content, std::string& error);

    // A write failure in a user's words, from the errno of the step that failed (0 when not known).
    std::string WriteFailure(int error);
}
