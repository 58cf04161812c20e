// The landscape collision file: a map that loads answers ray, probe and cell queries without leaving its tables.
#include "FuzzInput.h"

#include "Game/Sim/LandMap.h"

#include <vector>

using namespace Trellan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    LandMap map;
    if (!map.LoadFromMemory(data, size))
    {
        QovFuzz::Check(!map.HasTable() && map.TriangleCount() == 0, "a failed load left a map behind");
        return 0;
    }
    // Distance from the middle of the grid to its edge: cells of 10 with a half count of 1 give
    // 10, so the sweep below runs from -10 to 10 and touches both borders.
    const float reach = map.CellSize() * float(map.HalfCellCount());
    SimVec3 hit{}, normal{};
    float parameter = 0;
    for (float x : {-reach, -1.0f, 0.0f, 3.5f, reach * 0.5f, reach})
    {
        map.IntersectSegment(SimVec3{x, x * 0.5f, 1000.0f}, SimVec3{x, x * 0.5f, -1000.0f}, hit, normal, parameter);
        map.IntersectSegment(SimVec3{-reach, x, 5.0f}, SimVec3{reach, -x, -5.0f}, hit, normal, parameter);
        map.Probe(SimVec3{x, -x, 1.0f}, 2.0f, hit, normal);
        SimVec3 point{x, x, 0.5f};
        map.PushOut(point, 1.0f);
    }
    std::vector<LandTriangle> triangles;
    // Valid cells run from 0 to CellCount() - 1; the first and last numbers here lie one step
    // outside, so the call must cope with a cell that does not exist.
    for (int cell : {-1, 0, 1, map.CellCount() / 2, map.CellCount() - 1, map.CellCount()})
        map.CollectCellTriangles(cell, triangles);
    return 0;
}
