// Member meshes rebuilt for their length: the input is loaded as an "IDXM" file with the basic materials, and its
// chunks (copies of their own) are rebuilt to 0.3, 1 and 2.5 times the mesh's length, as a main mesh and as a shadow
// mesh. A rebuilt chunk's every index must name one of its vertices; refusals only log.
#include "FuzzInput.h"
#include "FuzzMeshes.h"

#include "Game/Objects/ResizeMeshObject.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"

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
    std::vector<GeometryChunk*> source;
    for (uint32_t c = 0; c < mesh.GetChunkCount(); ++c)
        source.push_back(mesh.GetChunk(c));
    const float length = Trellan::ResizeMeshObject::MeasureLength(source);
    for (bool shadow : {false, true})
        for (float factor : {0.3f, 1.0f, 2.5f})
        {
            std::vector<GeometryChunk*> chunks;
            for (GeometryChunk* chunk : source)
                if (GeometryChunk* copy = chunk->Clone())
                {
                    copy->MakeVerticesUnique();
                    copy->MakeIndicesUnique();
                    copy->MakeFaceNormalsUnique();
                    chunks.push_back(copy);
                }
            Trellan::ResizeMeshObject::StretchChunks(nullptr, shadow, chunks, factor * length);
            for (GeometryChunk* chunk : chunks)
            {
                const uint16_t* indices = chunk->GetIndices();
                for (uint32_t i = 0; i < chunk->GetIndexCount(); ++i)
                    if (indices[i] >= chunk->GetVertexCount())
                        std::abort();
                chunk->Release();
            }
        }
    return 0;
}
