#include "Qov/Interface/DialogResource.h"

#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionList.h"
#include "Qov/Interface/Vocabulary.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cstdio>
#include <string>

namespace Qov::UI
{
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
        root.Clear();
        ConfigParser parser;
        const int result = parser.Load(path);
        if (result == ConfigParser::kLoaded && parser.GetRoot())
        {
            root = *parser.GetRoot();
            return true;
        }
        if (result == ConfigParser::kUnreadable)
            error = "cannot be read";
        else if (*parser.GetErrorText())
            error = parser.GetErrorText();
        else
            error = "neither a binary nor a text configuration";
        return false;
    }

    DialogResource::DialogResource(const PooledString& name, ResourceDatabase* database) : Resource(name, database) {}

    DialogResource::~DialogResource() = default;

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
