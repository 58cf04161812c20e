#pragma once
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Qov
{
    // The run's settings as named text values, filled from the built-in defaults, the environment, options
    // files and the command line in that order, all in one syntax (see OptionsSyntax.h). Names are kept in
    // lower case and matched without regard to case. Every getter takes a default and reports presence.
    class Options
    {
    public:
        struct Entry
        {
            Entry* next = nullptr;
            Entry* previous = nullptr;
            TextBuffer name;         // lower case
            TextBuffer value;        // empty when the option was given without a value
            TextBuffer separators;   // of the current token walk
            const char* cursor = nullptr;
        };

        // The built-in defaults, read before every other source.
        static const char kDefaultOptions[];

        Options() = default;
        ~Options();
        Options(const Options&) = delete;
        Options& operator=(const Options&) = delete;

        // Filling.
        void Parse(const char* text);
        void LoadEnvironment(const char* variable);
        // A file that does not open is skipped; one that opens but cannot be sized throws FileEx. A file that
        // holds binary content or lines that are no options (names with punctuation or control bytes) is still
        // read as it is, and warned about once on standard error, naming its first such line.
        void LoadFile(const char* path);
        void LoadDefaultSources(const char* applicationName, const char* executablePath);
        void Init(const char* applicationName, const char* commandLine);

        // Reading; absent options never create entries.
        bool Has(const char* name) const;
        Entry* Find(const char* name) const;
        bool GetText(const char* name, TextBuffer& out) const;
        bool GetTextOr(const char* name, TextBuffer& out, const char* defaultValue) const;
        bool GetName(const char* name, PooledString& out) const;
        bool GetNameOr(const char* name, PooledString& out, const PooledString& defaultValue) const;
        bool GetInt(const char* name, int& out, int defaultValue) const;
        bool GetFloat(const char* name, float& out, float defaultValue) const;
        bool GetBool(const char* name, bool& out, bool defaultValue) const;

        // Token walk over a list value; one walk per option at a time.
        void BeginTokens(const char* name, const char* separators);
        bool NextToken(const char* name, PooledString& out);
        bool NextTokenText(const char* name, TextBuffer& out);

        int GetCount() const { return m_count; }
        // The warnings about damaged options files given so far, as printed.
        const std::vector<std::string>& GetWarnings() const { return m_warnings; }
        const Entry* GetFirst() const { return m_first; }

    private:
        static void OnToken(const struct OptionToken& token, void* self);
        bool NextTokenRange(const char* name, const char*& start, size_t& length);

        Entry* m_first = nullptr;
        Entry* m_last = nullptr;
        int m_count = 0;
        // The entries by lower-case name beside their list, so a large options file is read in linear time.
        std::unordered_map<std::string, Entry*> m_index;
        std::vector<std::string> m_warnings;
    };
}
