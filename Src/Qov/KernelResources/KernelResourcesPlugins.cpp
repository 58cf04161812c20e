// The resource types of this library, registered from the program's registration list.
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelResources/BitmapFrameResource.h"
#include "Qov/KernelResources/BitmapResource.h"
#include "Qov/KernelResources/ColourResource.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"

namespace Qov::PluginRegistration
{
    void RegisterTgaResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<BitmapResource>>(entry);
    }

    // "pcx" has no entry of its own in the manifest: it shares the class GUID of "bmp" and "jpg".
    void RegisterBmpResource(const PluginEntry& entry)
    {
        // Bmp and Pcx are two distinct types over the same ResourceType<BitmapResource>, so each
        // call below instantiates its own RegisterResourceTypeOnce instead of sharing the one used
        // for tga. The inherited constructors let them be built just as their base is.
        struct Bmp : ResourceType<BitmapResource>
        {
            using ResourceType::ResourceType;
        };
        struct Pcx : ResourceType<BitmapResource>
        {
            using ResourceType::ResourceType;
        };
        RegisterResourceTypeOnce<Bmp>(entry);
        // A second entry is built on the spot: library, class id and group id come from the bmp
        // entry, and just the name changes.
        RegisterResourceTypeOnce<Pcx>({entry.library, "pcx", entry.classId, entry.groupId});
    }

    void RegisterJpgResource(const PluginEntry& entry)
    {
        struct Jpg : ResourceType<BitmapResource>
        {
            using ResourceType::ResourceType;
        };
        RegisterResourceTypeOnce<Jpg>(entry);
    }

    void RegisterBitmapFrameResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<BitmapFrameResource>>(entry);
    }

    void RegisterColourResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<ColourResource>>(entry);
    }

    void RegisterColorResource(const PluginEntry& entry)
    {
        // Both spellings register the same ColourResource; the local type keeps this call's
        // instantiation apart from the one in RegisterColourResource.
        struct Color : ResourceType<ColourResource>
        {
            using ResourceType::ResourceType;
        };
        RegisterResourceTypeOnce<Color>(entry);
    }
}
