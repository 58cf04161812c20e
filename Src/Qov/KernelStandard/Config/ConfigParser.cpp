/*
 * Loads configuration text from a file or from memory into a node tree and writes a tree back as
 * text. Both file loads meet in LoadFrom, which reads the whole file and hands it to
 * LoadFromMemory, where a new ConfigParserCore replaces the former one and fills a fresh root.
 * WriteText and FormatText share one tree writer, and Save goes through WriteText. The core scans
 * m_text in place, so the text must be set before the core is made.
 */
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include "Qov/KernelStandard/Config/ConfigFileSave.h"
#include "Qov/KernelStandard/Config/ConfigParserCore.h"
#include "Qov/KernelStandard/Config/ConfigWriter.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Log.h"

namespace Qov
{
    ConfigParser::ConfigParser() = default;

    ConfigParser::ConfigParser(ConfigNode* root) : m_root(root) {}

    ConfigParser::~ConfigParser()
    {
        delete m_core;
        FreeConfigNode(m_root);
    }

    const char* ConfigParser::GetErrorText() const
    {
        // The pointer belongs to the core, so the next parse or the parser's destruction ends its
        // life. A load that returns kUnreadable makes no new core, and the message of the parse
        // before it remains.
        return m_core ? m_core->GetError().c_str() : "";
    }

    int ConfigParser::Load(const char* path)
    {
        return LoadFrom(nullptr, path, path ? path : "");
    }

    int ConfigParser::LoadFromSubst(const char* substitution, const char* path)
    {
        // Null parts become empty text because a std::string cannot be made from a null pointer;
        // "cfg" and "a.txt" give "cfg:a.txt".
        return LoadFrom(substitution, path, std::string(substitution ? substitution : "") + ":" + (path ? path : ""));
    }

    int ConfigParser::LoadFrom(const char* substitution, const char* path, const std::string& displayName)
    {
        // The name changes even when the read then fails, unlike the tree and the version.
        m_fileName = PooledString(path);
        if (!path)
            return kUnreadable;
        // Filled completely before m_text is touched, so a failed read leaves the former text in
        // place.
        std::string text;
        {
            File file;
            const uint32_t mode = kFileReadDetect | kFileOpenExisting;
            const int opened = substitution ? file.OpenIn(substitution, path, mode) : file.Open(path, mode);
            if (opened != kFileOk)
                return kUnreadable;
            try
            {
                std::vector<uint8_t> bytes;
                if (!ReadFileToEnd(file, bytes))
                    return kUnreadable;
                text.assign(bytes.begin(), bytes.end());
            }
            catch (const Exception&)
            {
                return kUnreadable;
            }
            file.Close();
        }
        m_text = std::move(text);
        return LoadFromMemory(m_text.data(), m_text.size(), path, displayName.c_str());
    }

    int ConfigParser::LoadFromMemory(const char* text, size_t length, const char* fileName, const char* displayName)
    {
        // LoadFrom has already moved its text into m_text; comparing the pointers spares a second
        // copy.
        if (text != m_text.data())
            m_text.assign(text, length);
        m_fileName = PooledString(fileName);
        delete m_core;
        m_core = new ConfigParserCore(m_text.data(), m_text.size(), displayName ? displayName : fileName);
        FreeConfigNode(m_root);
        m_root = AllocConfigNode(m_fileName.Handle());
        const int result = m_core->Parse(*m_root);
        // Taken after a syntax error too: a new core begins at 1.0, so text that fails before its
        // number resets the version to 1.0.
        m_version = m_core->GetVersion();
        if (result == kSyntaxError)
        {
            // A broken data file is otherwise silent: its callers only see a failed load.
            static LogSource* const source = Log::GetSource("Config");
            if (source->IsEnabled(kLogWarn))
            {
                source->SetLevel(kLogWarn);
                Log::Print(source, "%s", m_core->GetError().c_str());
            }
        }
        return result;
    }

    namespace
    {
        void WriteTree(const ConfigNode& root, float version, ConfigWriter& writer)
        {
            ConfigFloatText v = FormatConfigVersion(version);
            // Must come first, since Parse rejects text without the version word. The root gets no
            // line of its own; its children start at depth 0.
            writer.Put("version ", 8);
            writer.Put(v.text, static_cast<size_t>(v.length));
            writer.Put("\r\n", 2);
            root.WriteChildrenText(writer, 0);
        }
    }

    bool ConfigParser::WriteText(File& file) const
    {
        if (!m_root)
            return false;
        ConfigWriter writer(&file);
        WriteTree(*m_root, m_version, writer);
        return writer.Finish();
    }

    // Gives an empty string when there is no root, where WriteText returns false.
    std::string ConfigParser::FormatText() const
    {
        ConfigWriter writer;
        if (m_root)
            WriteTree(*m_root, m_version, writer);
        return writer.Text();
    }

    bool ConfigParser::Save(const char* path, bool compressed)
    {
        if (!m_root || !path)
            return false;
        return SaveConfigFile(path, compressed, [this](File& file) { return WriteText(file); });
    }
}
