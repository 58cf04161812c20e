// Level-of-detail mesh files: the input is loaded as an "LODM" file with the basic materials of a bare material
// manager; a file that loads is saved, and the saved bytes must load again and, saved once more, stay the same.
#include "FuzzInput.h"
#include "FuzzMeshes.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DFoundation/IndexedMeshLODDefinition.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MaterialManager* materials = QovFuzz::BasicMeshMaterials();
    IndexedMeshLODDefinition lod;
    if (lod.LoadFromMemory(nullptr, materials, nullptr, data, size, 0xFFFFFFFFu) != kMeshOk)
        return 0;
    for (const LodChunkEntry& level : lod.GetLevels())
        QovFuzz::CheckFinitePositions(level.chunks->items);
    QovFuzz::CheckSavedBytesSettle(lod, materials);
    return 0;
}
