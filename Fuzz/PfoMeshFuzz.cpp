// Plain "pfo" scenery models: whatever the reader accepts has indices within its vertices (which stay within
// what 16-bit indices address), one face normal per triangle, and unit or zero vertex normals without NaN where
// its positions are finite.
#include "FuzzInput.h"

#include "Qov/Render3DFoundation/PfoMesh.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PfoMesh mesh;
    std::string fault;
    if (!ReadPfoMesh(data, size, mesh, fault))
    {
        if (fault.empty() || !mesh.vertices.empty() || !mesh.indices.empty())
            std::abort();
        return 0;
    }
    if (mesh.vertices.size() > kPfoMaxVertices || mesh.indices.size() != size_t(mesh.GetTriangleCount()) * 3)
        std::abort();
    for (uint16_t index : mesh.indices)
        if (index >= mesh.vertices.size())
            std::abort();
    for (const PfoVertex& v : mesh.vertices)
    {
        const Vector3& p = v.position;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return 0;
    }
    for (const PfoVertex& v : mesh.vertices)
    {
        const float length = v.normal.Length();
        if (std::isnan(length) || (length != 0.0f && std::fabs(length - 1.0f) > 1e-3f))
            std::abort();
    }
    Vector3 low, high;
    mesh.GetBounds(low, high);
    return 0;
}
