// The texture resource types of this library, registered from the program's registration list.
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/RenderSystem/AsciiTextureResource.h"
#include "Qov/RenderSystem/BitmapTextureResource.h"
#include "Qov/RenderSystem/TextureRes.h"
#include "Qov/RenderSystem/TextureResource.h"

#include <string_view>

namespace Qov::PluginRegistration
{
    // "bmp-tex", "jpg-tex" and "bmframe-tex" share the class GUID of "tga-tex": each extension its own type.
    void RegisterBitmapTextureResource(const PluginEntry& entry)
    {
        struct Tga : BitmapTextureResource::Type
        {
            using Type::Type;
        };
        struct Bmp : BitmapTextureResource::Type
        {
            using Type::Type;
        };
        struct Jpg : BitmapTextureResource::Type
        {
            using Type::Type;
        };
        struct Frame : BitmapTextureResource::Type
        {
            using Type::Type;
        };
        const char* name = entry.name;
        if (std::string_view(name) == "bmp-tex")
            RegisterResourceTypeOnce<Bmp>(entry);
        else if (std::string_view(name) == "jpg-tex")
            RegisterResourceTypeOnce<Jpg>(entry);
        else if (std::string_view(name) == "bmframe-tex")
            RegisterResourceTypeOnce<Frame>(entry);
        else
            RegisterResourceTypeOnce<Tga>(entry);
    }

    void RegisterTextureResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<TextureResource>>(entry);
        // With the texture types present, the texture manager makes its textures from them.
        TextureResourceSource::Install();
    }

    void RegisterAsciiTextureResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<AsciiTextureResource>>(entry);
    }
}
