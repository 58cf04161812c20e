#pragma once
// Whole-file reads and atomic saves through the engine's File, for the subcommands that convert formats, and the
// numbers of the recipes that generate data.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Qov
{
    class ConfigNode;
    class ResourceDatabase;
}

namespace QovTool
{
    // A fault in a recipe: one line naming the file and line.
    struct RecipeError
    {
        std::string text;
    };

    // The value of recipe key `key` (one number or an array of `least` to `most` finite numbers) into `out`; their
    // count. Anything else throws a RecipeError naming `where` (file and line) and the key.
    int RecipeNumbers(const Qov::ConfigNode* v, float* out, int least, int most, const std::string& where,
                      const std::string& key);

    // Reads the whole content of path opened with mode; false with a one-line reason in error.
    bool ReadWhole(const char* path, std::uint32_t mode, std::string& content, std::string& error);

    // Writes content with mode (a write kind; creation is added) to a temporary beside path and renames it over
    // path, so a failure leaves any old file as it was. False with a one-line reason in error.
    bool SaveWhole(const char* path, std::uint32_t mode, const std::string& content, std::string& error);

    // The same for binary content, failing with one line naming path (after "qovtool: ") on standard error: 0, or
    // 1 when the file could not be written.
    int SaveWholeOrFail(const char* path, const std::vector<std::uint8_t>& content);

    // A write failure in a user's words, from the errno of the step that failed (0 when not known).
    std::string WriteFailure(int error);

    // A resource database over a folder the user named, as the game's databases are over theirs. Its substitution
    // name is fixed: a folder's own name may be one letter, which paths read as a drive ("d:mesh.im").
    Qov::ResourceDatabase* NewFolderDatabase(const std::filesystem::path& folder);
}
