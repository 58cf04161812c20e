// Level-of-detail mesh files: the input is loaded as an "LODM" file with the basic materials of a bare material
// manager; a file that loads is saved, and the saved bytes must load again and, saved once more, stay the same.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DFoundation/IndexedMeshLODDefinition.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Qov::PluginRegistration
{
    void RegisterNoTextureMaterial(const PluginEntry& entry);
    void RegisterOneTextureMaterial(const PluginEntry& entry);
}

using namespace Qov;

namespace
{
    MaterialManager* FuzzLodMaterials()
    {
        static MaterialManager* manager = [] {
            PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
            PluginRegistration::RegisterOneTextureMaterial(PluginEntries::Render3DCore_onetex);
            return new MaterialManager(nullptr);
        }();
        return manager;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MaterialManager* materials = FuzzLodMaterials();
    IndexedMeshLODDefinition lod;
    if (lod.LoadFromMemory(nullptr, materials, nullptr, data, size, 0xFFFFFFFFu) != kMeshOk)
        return 0;
    std::vector<uint8_t> first, second, last;
    if (lod.SaveToMemory(nullptr, first) != kMeshOk)
        std::abort();
    IndexedMeshLODDefinition again;
    if (again.LoadFromMemory(nullptr, materials, nullptr, first.data(), first.size(), 0xFFFFFFFFu) != kMeshOk)
        std::abort();
    again.SaveToMemory(nullptr, second);
    IndexedMeshLODDefinition third;
    if (third.LoadFromMemory(nullptr, materials, nullptr, second.data(), second.size(), 0xFFFFFFFFu) != kMeshOk)
        std::abort();
    third.SaveToMemory(nullptr, last);
    // The first save may still differ (its per-level maxima and blend-weight counts are recomputed from the
    // influences); from then on the bytes are fixed.
    if (last != second)
        std::abort();
    return 0;
}
