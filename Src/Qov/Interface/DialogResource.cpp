/*
 * Turns a configuration file into a stored description tree and builds region trees from it on
 * demand. Load resolves the file name, LoadDescriptionFile reads the file in whichever form it
 * has, and the "Node" item is kept in m_description. GetChecksum and CreateRegion then work from
 * that item without going back to the file. They test m_hasDescription alone, so the flag and the
 * tree have to change together.
 */
#include "Qov/Interface/DialogResource.h"

#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionList.h"
#include "Qov/Interface/Vocabulary.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Config/ConfigScanner.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Qov::UI
{
    // Tries the binary form first and falls back to text, so a caller need not know which one it
    // has. `error` is written only when the result is false.
    bool LoadDescriptionFile(const char* path, ConfigNode& root, std::string& error)
    {
        root.Clear();
        try
        {
            if (root.LoadBinary(path))
                return true;
        }
        catch (const Exception&)
        {
        }
        // The binary attempt can fail by its return value or by an exception, possibly with items
        // already in the root; clearing again keeps them out of the text attempt and out of a
        // false return.
        root.Clear();
        std::vector<uint8_t> bytes;
        try
        {
            File file;
            if (file.Open(path, kFileReadDetect | kFileOpenExisting) != kFileOk || !ReadFileToEnd(file, bytes))
            {
                error = "cannot be read";
                return false;
            }
        }
        catch (const Exception&)
        {
            error = "cannot be read";
            return false;
        }
        const char* text = reinterpret_cast<const char*>(bytes.data());
        // The text parser takes a file without a version line for an empty tree; such bytes describe nothing.
        if (ConfigScanner(text, bytes.size()).Next() != ConfigToken::Version)
        {
            error = "neither a binary nor a text configuration";
            return false;
        }
        ConfigParser parser;
        if (parser.LoadFromMemory(text, bytes.size(), path) != ConfigParser::kLoaded || !parser.GetRoot())
        {
            // An empty parser message is replaced by a fixed phrase, so the line Load logs still
            // gives a reason.
            error = *parser.GetErrorText() ? parser.GetErrorText() : "a damaged configuration text";
            return false;
        }
        root = *parser.GetRoot();
        return true;
    }

    DialogResource::DialogResource(const PooledString& name, ResourceDatabase* database) : Resource(name, database) {}

    DialogResource::~DialogResource() = default;

    // The context and the requested form make no difference: both loaders share Load, which finds
    // the form from the content.
    int DialogResource::LoadText(int, char* path) { return Load(path); }

    int DialogResource::LoadBinary(int, char* path) { return Load(path); }

    bool DialogResource::Unload()
    {
        m_description.Clear();
        m_hasDescription = false;
        return true;
    }

    int DialogResource::Load(const char* fileName)
    {
        LogSource* log = Log::GetSource("Interface");
        char qualified[kMaxLoadPath];
        // Without a database the name is used as it is. snprintf returns the length the whole name
        // needs, not counting the terminator, so a result equal to the buffer size already means
        // that it was cut.
        if (GetDatabase() ? !GetDatabase()->Qualify(qualified, kMaxLoadPath, fileName)
                          : std::snprintf(qualified, sizeof qualified, "%s", fileName) >= int(sizeof qualified))
        {
            Log::Print(log, "Dialog description name too long: \"%s\"\n", fileName);
            return RES_FAILED_TO_LOAD;
        }
        ConfigNode root;
        std::string error;
        if (!LoadDescriptionFile(qualified, root, error))
        {
            Log::Print(log, "Dialog description \"%s\": %s\n", fileName, error.c_str());
            return RES_FAILED_TO_LOAD;
        }
        const ConfigNode* node = root.FindChild(PooledString("Node").Handle());
        m_description.Clear();
        // A file whose "Node" is empty still loads with RES_OK; CreateRegion then returns null and
        // GetChecksum 0.
        m_hasDescription = !node->IsEmpty();
        if (m_hasDescription)
            m_description = *node;
        return RES_OK;
    }

    uint32_t DialogResource::GetChecksum() const
    {
        return m_hasDescription ? m_description.ComputeChecksum(0, nullptr) : 0;
    }

    Region* DialogResource::CreateRegion(bool asDialog) const
    {
        if (!m_hasDescription)
            return nullptr;
        return LoadRegionTree(m_description, asDialog, GetName().Text());
    }
}

namespace Qov::PluginRegistration
{
    void RegisterDialogResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<UI::DialogResource>>(entry);
        // The interface module's start-up: its names are interned before the first description is read.
        UI::Vocabulary::Acquire();
    }
}
