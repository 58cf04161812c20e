// Mesh files: the input is loaded as an "IDXM" file with the basic materials of a bare material manager; a file
// that loads is saved, and the saved bytes must load again and save to the same bytes.
#include "FuzzInput.h"
#include "FuzzMeshes.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MaterialManager* materials = QovFuzz::BasicMeshMaterials();
    IndexedMeshDefinition mesh;
    if (mesh.LoadFromMemory(nullptr, materials, nullptr, data, size, 0xFFFFFFFFu) != kMeshOk)
        return 0;
    QovFuzz::CheckFinitePositions(mesh);
    QovFuzz::CheckSavedBytesSettle(mesh, materials);
    return 0;
}
