// qovtool heightmap: loads a level and its height map on the null display and prints what the ground became,
// so that scripts can check the thinning of the landscape and the colours of the ground. Lines, in order:
// "chunk I J points P triangles T" per chunk (chunk row I outer), "sheet K MATERIAL Z" per water sheet, and per
// --point C,R "normal C R NX NY NZ" and "colour C R R G B A" of that grid point. A level without a height map or
// landscape prints what exists and one line saying what is missing.
#include "Commands.h"
#include "HeadlessHost.h"

#include "Game/Level/Level.h"
#include "Game/World/TrxHeightMap.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QovTool
{
    namespace
    {
        int HeightMapUsage()
        {
            std::fprintf(stderr, "usage: qovtool heightmap --data DIR --pack F --level N [--point C,R ...]\n");
            return 2;
        }

        // "C,R" with both in 0 .. 511 (indices beyond read the last row and column, as the ground does).
        bool ParsePoint(const char* text, std::pair<int, int>& out)
        {
            char* end = nullptr;
            const long c = std::strtol(text, &end, 10);
            if (end == text || *end != ',')
                return false;
            const char* second = end + 1;
            const long r = std::strtol(second, &end, 10);
            if (end == second || *end || c < 0 || r < 0 || c > 4096 || r > 4096)
                return false;
            out = {int(c), int(r)};
            return true;
        }

        float FirstZ(Qov::GeometryChunk* chunk)
        {
            Qov::ComponentAccess positions = chunk->GetComponent(Qov::kVcPosition);
            float p[3] = {0, 0, 0};
            if (positions.data && chunk->GetVertexCount())
                std::memcpy(p, positions.data, sizeof p);
            return p[2];
        }
    }

    int CmdHeightMap(int argc, char** argv)
    {
        const char* data = nullptr;
        const char* pack = nullptr;
        const char* levelName = nullptr;
        std::vector<std::pair<int, int>> points;
        for (int i = 1; i < argc; ++i)
        {
            const char* a = argv[i];
            const bool hasValue = i + 1 < argc;
            if (!std::strcmp(a, "--data") && hasValue)
                data = argv[++i];
            else if (!std::strcmp(a, "--pack") && hasValue)
                pack = argv[++i];
            else if (!std::strcmp(a, "--level") && hasValue)
                levelName = argv[++i];
            else if (!std::strcmp(a, "--point") && hasValue)
            {
                std::pair<int, int> point;
                if (!ParsePoint(argv[++i], point))
                    return Fail(argv[i], "is not a grid point C,R");
                points.push_back(point);
            }
            else
                return HeightMapUsage();
        }
        if (!data || !pack || !levelName)
            return HeightMapUsage();
        HeadlessHost host;
        const std::string display = " -NullRender -NullRenderCapabilities=279552 -Width=640 -Height=480";
        return RunLoadedLevel(host, "heightmap", data, pack, levelName, display, [&](Trellan::Level& level) {
            Trellan::TrxHeightMap* map = nullptr;
            for (Trellan::TrxObject* object : level.sceneObjects)
                if ((map = dynamic_cast<Trellan::TrxHeightMap*>(object)))
                    break;
            if (!map)
            {
                std::printf("the level places no height map\n");
                return 0;
            }
            for (int c = 0; c < Trellan::TrxHeightMap::kChunkCount; ++c)
                if (Trellan::HMapParticle* chunk = map->GetChunk(c))
                    std::printf("chunk %d %d points %u triangles %u\n", c / Trellan::TrxHeightMap::kChunkRows,
                                c % Trellan::TrxHeightMap::kChunkRows, chunk->GetChunk()->GetVertexCount(),
                                chunk->GetChunk()->GetPrimitiveCount());
            for (int s = 0; s < Trellan::TrxHeightMap::kSheetCount; ++s)
                if (Trellan::HMapParticle* sheet = map->GetSheet(s))
                    std::printf("sheet %d %s %.6g\n", s,
                                Printable(sheet->GetMaterial()->GetDecoratedName().Text()).c_str(),
                                double(FirstZ(sheet->GetChunk())));
            std::unique_ptr<float[]> heights = level.ReadLandscapeHeights();
            if (!heights)
            {
                std::printf("the level has no landscape heights: no ground, water only\n");
                return 0;
            }
            for (const auto& [c, r] : points)
            {
                const Qov::Vector3 n = Trellan::TrxHeightMap::VertexNormal(heights.get(), c, r);
                const Qov::Vector4 colour =
                    map->ColourOfHeight(Trellan::TrxHeightMap::HeightAt(heights.get(), c, r));
                std::printf("normal %d %d %.6g %.6g %.6g\n", c, r, double(n.x), double(n.y), double(n.z));
                std::printf("colour %d %d %.6g %.6g %.6g %.6g\n", c, r, double(colour.x), double(colour.y),
                            double(colour.z), double(colour.w));
            }
            return 0;
        });
    }
}
