#pragma once
// Dialog descriptions as resources: a configuration file (text or binary, block-compressed or not) whose root item
// "Node" describes the top region of a dialog or page. The resource keeps a copy of that item; the desktop builds
// region trees from it.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <cstdint>
#include <string>

namespace Qov::UI
{
    class Region;

    class DialogResource : public Resource
    {
    public:
        DialogResource(const PooledString& name, ResourceDatabase* database);
        ~DialogResource() override;

        int LoadText(int context, char* path) override;
        int LoadBinary(int context, char* path) override;
        bool Unload() override;
        int GetObjectSize() override { return int(sizeof(DialogResource)); }

        // Reads a description file (a name inside the resource's database when it has one): 0 with the copy of its
        // root "Node" kept (none when the root has no "Node"), 1 with nothing kept when it cannot be read or parsed.
        int Load(const char* fileName);

        // The copy of the root "Node"; the empty item when there is none.
        const ConfigNode& GetDescription() const { return m_description; }
        bool HasDescription() const { return m_hasDescription; }
        // The CRC-32 of the description tree; 0 without one.
        uint32_t GetChecksum() const;
        // A region tree from the description ("IDialog" as the top class with asDialog); null without one.
        Region* CreateRegion(bool asDialog) const;

    private:
        ConfigNode m_description;
        bool m_hasDescription = false;
    };

    // Reads a configuration file in either form into `root` (the root gets the file's top-level items); false
    // with a one-line reason when it cannot be read or parsed.
    bool LoadDescriptionFile(const char* path, ConfigNode& root, std::string& error);
}
