#pragma once
// The landscape collision model of a level: a triangle soup of the terrain with a uniform grid of cells over
// x and y listing the triangles of each cell, and a flat ground height for cells without triangles.
// World coordinates, z up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Game/Sim/SimVector.h"

namespace Trellan {

struct LandTriangle {
    int32_t a, b, c;
    SimVec3 normal;
};

class LandMap {
public:
    // Reads a "LANDMAP" file; on any failure the map is left empty (flat ground) and false is returned.
    bool Load(const char* path);
    bool LoadFromMemory(const uint8_t* data, size_t size);
    // Builds the map from a 512 x 512 height grid covering the given extent.
    void BuildFromHeights(const float* heights, float extent);
    void Clear();

    bool IntersectSegment(SimVec3 start, SimVec3 end, SimVec3& hit, SimVec3& normal, float& parameter) const;
    // Appends copies of the triangles of one cell; nothing for an index outside the table or an empty cell.
    void CollectCellTriangles(int cell, std::vector<LandTriangle>& out) const;
    // Casts 14 rays of the given radius from the centre; the nearest hit wins.
    bool Probe(SimVec3 centre, float radius, SimVec3& hit, SimVec3& normal) const;
    // True when the point is clear; otherwise moves it out of the ground and returns false.
    bool PushOut(SimVec3& point, float radius) const;

    bool HasTable() const { return !cellStart_.empty(); }
    float GroundHeight() const { return groundHeight_; }
    float CellSize() const { return cellSize_; }
    int HalfCellCount() const { return halfCells_; }
    size_t VertexCount() const { return vertices_.size(); }
    size_t TriangleCount() const { return triangles_.size(); }
    int CellCount() const { return cellStart_.empty() ? 0 : static_cast<int>(cellStart_.size() - 1); }
    const std::vector<SimVec3>& VertexNormals() const { return normals_; }

    // The largest grid a file may declare: (2H)^2 cells.
    static constexpr int64_t kMaxCells = int64_t(1) << 22;

private:
    bool TestTriangle(const LandTriangle& tri, SimVec3 s, SimVec3 dir, float length, float& t) const;
    bool TestGround(SimVec3 s, SimVec3 dir, float length, float& t) const;

    float groundHeight_ = 0.0f;
    float cellSize_ = 10.0f;
    int halfCells_ = 100;
    std::vector<int32_t> cellStart_;  // (2H)^2 + 1 offsets into cellTriangles_; empty without a map
    std::vector<int32_t> cellTriangles_;
    std::vector<SimVec3> vertices_;
    std::vector<SimVec3> normals_;
    std::vector<LandTriangle> triangles_;
};

} // namespace Trellan
