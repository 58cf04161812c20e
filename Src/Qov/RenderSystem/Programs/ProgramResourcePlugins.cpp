// The program resource types of this library, registered from the program's registration list.
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/RenderSystem/Programs/ProgramResources.h"

namespace Qov::PluginRegistration
{
    void RegisterTextureCombinerResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<TextureCombinerResource>>(entry);
    }

    void RegisterVertexProgramResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<VertexProgramResource>>(entry);
    }
}
