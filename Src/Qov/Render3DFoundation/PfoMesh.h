#pragma once
// PfoMesh: the plain "pfo" mesh format of the original scenery models: V positions, T triangles of 32-bit
// corner indices and per-corner texture coordinates, no header. Reading it turns the file's y-up axes into the
// scene's z-up ones, sums face normals into vertex normals and splits vertices along texture seams, so that
// every corner of a vertex shares one (u, v). The reader checks every count against the bytes there are and
// every index against the vertices, so a damaged file gives a fault and never a read past its end.
#include "Qov/KernelStandard/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Qov
{
    struct PfoVertex
    {
        Vector3 position;
        Vector3 normal;
        // (-1, -1) until a triangle corner gives the vertex its coordinates.
        float u = -1.0f;
        float v = -1.0f;
    };

    struct PfoMesh
    {
        // The file's vertices, then the copies made at texture seams.
        std::vector<PfoVertex> vertices;
        // Three per triangle.
        std::vector<uint16_t> indices;
        // One per triangle; zero for a degenerate one.
        std::vector<Vector3> faceNormals;

        uint32_t GetTriangleCount() const { return uint32_t(faceNormals.size()); }
        // The smallest and largest coordinate on each axis; both zero without vertices.
        void GetBounds(Vector3& low, Vector3& high) const;
    };

    // 16-bit indices address this many vertices.
    constexpr size_t kPfoMaxVertices = 65535;

    // Builds the mesh from the file's bytes; false with `fault` telling what is wrong (mesh then empty).
    bool ReadPfoMesh(const uint8_t* bytes, size_t size, PfoMesh& mesh, std::string& fault);
}
