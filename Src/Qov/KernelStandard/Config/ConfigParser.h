#pragma once
// Loads a configuration text file into a ConfigNode tree and saves a tree as text. The parser owns the root; the
// root is named by the loaded file's path and its children are the file's top-level nodes.
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstddef>
#include <string>

namespace Qov
{
    class File;
    class ConfigParserCore;

    class ConfigParser
    {
    public:
        // Results of Load and LoadFromSubst.
        static constexpr int kLoaded = 0;
        static constexpr int kUnreadable = 2;
        static constexpr int kSyntaxError = 3;

        ConfigParser();
        // Takes ownership of a root made with AllocConfigNode (to save a tree built elsewhere).
        explicit ConfigParser(ConfigNode* root);
        ConfigParser(const ConfigParser&) = delete;
        ConfigParser& operator=(const ConfigParser&) = delete;
        virtual ~ConfigParser();

        // 0 loaded; 2 the file could not be read (the previous tree stays); 3 syntax error (the tree is
        // incomplete and must not be used). An empty file or one without the version word loads as an empty tree.
        int Load(const char* path);
        // As Load, the file opened through a named substitution; diagnostics name it "substitution:path".
        int LoadFromSubst(const char* substitution, const char* path);
        // Parses text already in memory; the root is named by `fileName`.
        int LoadFromMemory(const char* text, size_t length, const char* fileName, const char* displayName = nullptr);

        // Writes the version line and the tree; true when the whole file was written. The old file is replaced
        // only after a complete write.
        bool Save(const char* path, bool compressed);
        bool WriteText(File& file) const;
        // The text form as Save writes it.
        std::string FormatText() const;

        ConfigNode* GetRoot() const { return m_root; }
        float GetVersion() const { return m_version; }
        void SetVersion(float version) { m_version = version; }
        const PooledString& GetFileName() const { return m_fileName; }
        // The diagnostic of the last failed parse ("file(line): Syntax error at X."), else empty.
        const char* GetErrorText() const;

    private:
        int LoadFrom(const char* substitution, const char* path, const std::string& displayName);

        ConfigParserCore* m_core = nullptr;
        PooledString m_fileName;
        ConfigNode* m_root = nullptr;
        float m_version = 1.0f;
        std::string m_text;  // the text of the last parse, alive as long as the core
    };
}
