/*
 * Builds a level's water out of its config node and takes it down again. Load clears the last
 * water, reads the manager's configuration and the tile settings, then sends each outline polygon
 * through CutWaterTiles, which is plain geometry, and BuildTiles, which makes one wave tile per
 * cut under a single surface. The manager's material is shared by all the tiles, and a copy of the
 * node is kept for Save to write back. When drawn, a see-through tile is queued in the alpha cache
 * instead of being drawn at once. The constructor registers a finder through which the reflection
 * set-up reaches the shared object's manager and bounds.
 */
#include "Game/World/TrxWater.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/TrxAlphaCaches.h"
#include "Game/World/ReflectionWater.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterGeometry.h"
#include "Qov/Water/WaterManager.h"
#include "Qov/Water/WaterMaterial.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

namespace Trellan {

namespace {

Qov::LogSource* WaterObjectLog()
{
    // The source is looked up on the first call and kept for the life of the process.
    static Qov::LogSource* const source = Qov::Log::GetSource("Water");
    return source;
}

// Serves as three thresholds: an edge component no larger than this counts as parallel to the
// other axis, CeilLoose ignores a fraction up to it, and a tile thinner than it is dropped.
constexpr float kAxisTolerance = 0.01f;
// The part of an edge still counted as inside the cell it ends in.
constexpr float kEdgeEnd = 0.99999976f;

// One square of the grid laid over an outline. The limits are in outline coordinates, not relative
// to the centre, and start inverted so that the first min or max replaces them; a limit still at
// its start value means no edge bounded that side. The centre doubles as the flag that the cell
// holds water.
struct Cell {
    float centreX = -FLT_MAX, centreY = 0.0f;
    float clipX0 = FLT_MAX, clipY0 = FLT_MAX, clipX1 = -FLT_MAX, clipY1 = -FLT_MAX;
    bool Marked() const { return centreX != -FLT_MAX; }
};

// The integer part of q, one more when its fraction is above the tolerance.
double CeilLoose(double q)
{
    // Starting from the floor, 3.005 stays 3 while 3.02 becomes 4. A plain ceil would turn a
    // little rounding noise into a whole extra step.
    double whole = std::floor(q);
    if (q - whole > kAxisTolerance)
        whole += 1.0;
    return whole;
}

} // namespace

// ---- WaterTileSettings

void WaterTileSettings::Read(const Qov::ConfigNode& block)
{
    ReadFloat(block, "GridSpacing", gridSpacing);
    // Pairs go through a scratch array, so a key with only one readable number leaves both halves
    // of its setting as they were.
    float pair[2];
    if (const Qov::ConfigNode* v = FindKey(block, "UVScrollVelocity"); v && ReadFloats(*v, pair, 2) == 2)
        scrollVelocity = Qov::Vector2(pair[0], pair[1]);
    if (const Qov::ConfigNode* v = FindKey(block, "TileMaxSize"); v && ReadFloats(*v, pair, 2) == 2)
        tileMaxSize = Qov::Vector2(pair[0], pair[1]);
    int32_t steps[2];
    if (const Qov::ConfigNode* v = FindKey(block, "TileGridSize"); v && ReadInts(*v, steps, 2) == 2) {
        tileGridSize[0] = steps[0];
        tileGridSize[1] = steps[1];
    }
    if (const Qov::ConfigNode* v = FindKey(block, "TileUVScale"); v && ReadFloats(*v, pair, 2) == 2)
        tileUVScale = Qov::Vector2(pair[0], pair[1]);
    ReadFloat(block, "WaveFreq", waveFreq);
    ReadFloat(block, "MaxAmp", maxAmp);
}

bool WaterTileSettings::Validate(const char** fault) const
{
    const char* problem = nullptr;
    // The comparisons are negated so that a NaN, which compares false with everything, is refused
    // too. The vertex steps are multiplied in 64 bits because two large counts, such as 65536 by
    // 65536, would overflow an int.
    if (!(tileMaxSize.x > 0.0f) || !(tileMaxSize.y > 0.0f) || !std::isfinite(tileMaxSize.x) ||
        !std::isfinite(tileMaxSize.y))
        problem = "\"TileMaxSize\" is not two positive numbers";
    else if (tileGridSize[0] <= 0 || tileGridSize[1] <= 0)
        problem = "\"TileGridSize\" is not two positive numbers";
    else if (int64_t(tileGridSize[0]) * int64_t(tileGridSize[1]) > kMaxWaterCells)
        problem = "\"TileGridSize\" asks for too many vertex steps";
    // Null is written on success, so a caller's pointer never keeps an older fault.
    if (fault)
        *fault = problem;
    return problem == nullptr;
}

// ---- the tiling

bool CutWaterTiles(const std::vector<Qov::Vector2>& points, const WaterTileSettings& s,
                   std::vector<WaterTileCut>& tiles, const char** fault)
{
    if (fault)
        *fault = nullptr;
    const size_t n = points.size();
    // Too few points is not an error, and it is decided before the settings are looked at, so even
    // bad settings pass here.
    if (n < 3)
        return true;
    if (!s.Validate(fault))
        return false;
    const float tx = s.tileMaxSize.x, ty = s.tileMaxSize.y;
    const float hx = tx * 0.5f, hy = ty * 0.5f;

    float minX = points[0].x, minY = points[0].y, maxX = minX, maxY = minY;
    for (const Qov::Vector2& p : points) {
        // Such a point has to be refused before any cell index is worked out, since converting a
        // NaN or an infinity to int is undefined.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            if (fault)
                *fault = "an outline point is not a finite number";
            return false;
        }
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    if (double(maxX) - minX > kMaxWaterExtent || double(maxY) - minY > kMaxWaterExtent) {
        if (fault)
            *fault = "the outline is wider than 100000 units";
        return false;
    }
    // A negative lower bound is moved down to a whole number of cell heights: with cells 100 high,
    // -130 gives CeilLoose(1.3) = 2 and so -200. The left bound is not moved; columns start at the
    // leftmost point.
    if (minY < 0.0f)
        minY = -float(CeilLoose(double(-minY) / double(ty))) * ty;

    // An extent of 250 with cells of 100 gives 3 rows. The array gets one more row and column than
    // that, as the indices below run up to and including these counts. The counts stay in double
    // until they pass the limit, because a tiny cell size could give more than an int holds.
    const double rowsD = std::floor((double(maxY) - minY) / ty) + 1.0;
    const double columnsD = std::floor((double(maxX) - minX) / tx) + 1.0;
    if ((rowsD + 1.0) * (columnsD + 1.0) > double(kMaxWaterCells)) {
        if (fault)
            *fault = "the outline spans too many tile cells";
        return false;
    }
    const int rows = int(rowsD), columns = int(columnsD);
    const int stride = columns + 1;
    std::vector<Cell> cells(size_t(rows + 1) * size_t(stride));
    auto cellAt = [&](int r, int c) -> Cell& { return cells[size_t(r) * size_t(stride) + size_t(c)]; };
    // Setting the centre is what marks a cell. Marking it again writes the same values and leaves
    // its limits alone.
    auto mark = [&](int r, int c) {
        Cell& cell = cellAt(r, c);
        cell.centreX = minX + float(c) * tx + hx;
        cell.centreY = minY + float(r) * ty + hy;
    };

    // Which side of a cell an edge bounds follows from its direction alone: water lies to its right.
    for (size_t i = 0; i < n; ++i) {
        // For i = 0 this is the last point, so the outline closes itself and need not repeat its
        // first point.
        const Qov::Vector2 from = points[(i + n - 1) % n];
        const Qov::Vector2 to = points[i];
        const float dx = to.x - from.x, dy = to.y - from.y;
        // An edge going up bounds the water on the left, going down on the right, going left at
        // the bottom and going right at the top; a slanting edge sets two limits. This needs
        // outlines that run clockwise with y up. Min and max keep the outermost point, so a tile
        // covers a slanting bank rather than being cut along it.
        auto widen = [&](Cell& cell, float x, float y) {
            if (dy > kAxisTolerance)
                cell.clipX0 = std::min(cell.clipX0, x);
            else if (dy < -kAxisTolerance)
                cell.clipX1 = std::max(cell.clipX1, x);
            if (dx < -kAxisTolerance)
                cell.clipY0 = std::min(cell.clipY0, y);
            else if (dx > kAxisTolerance)
                cell.clipY1 = std::max(cell.clipY1, y);
        };
        int r = int((from.y - minY) / ty);
        int c = int((from.x - minX) / tx);
        // An edge that starts outside the array is left out whole; the other edges are still
        // walked.
        if (r < 0 || r > rows || c < 0 || c > columns)
            continue;
        mark(r, c);
        widen(cellAt(r, c), from.x, from.y);
        // Each step moves one cell nearer the end point; the bound only guards against rounding.
        for (int steps = 0; steps <= rows + columns + 2; ++steps) {
            // These are the fractions of the whole edge at which it meets the next vertical and
            // horizontal cell border. With cells of 100 from 0, an edge from x = 50 with dx = 200
            // has tX = 0.25, then 0.75, then 1.25, which is past its end. Measuring from the start
            // point each time keeps rounding errors from adding up, and FLT_MAX keeps a direction
            // the edge does not move in from ever being chosen.
            float tX = FLT_MAX, tY = FLT_MAX;
            if (std::fabs(dx) > kAxisTolerance)
                tX = (minX + float(dx > 0.0f ? c + 1 : c) * tx - from.x) / dx;
            if (std::fabs(dy) > kAxisTolerance)
                tY = (minY + float(dy > 0.0f ? r + 1 : r) * ty - from.y) / dy;
            // Neither border comes before the end point, so the edge ends in this cell. The limit
            // just under 1 keeps an edge that ends exactly on a border from marking the cell
            // beyond it.
            if (tX >= kEdgeEnd && tY >= kEdgeEnd) {
                widen(cellAt(r, c), to.x, to.y);
                break;
            }
            const float t = std::min(tX, tY);
            const float x = from.x + dx * t, y = from.y + dy * t;
            // The crossing point lies on the border of both cells, so it widens the one being left
            // here and the one being entered below.
            widen(cellAt(r, c), x, y);
            int nr = r, nc = c;
            // When both borders are met at once, at a cell corner, the row changes first and the
            // column follows on the next pass at the same t.
            if (tX < tY)
                nc += dx > 0.0f ? 1 : -1;
            else
                nr += dy > 0.0f ? 1 : -1;
            if (nr < 0 || nr > rows || nc < 0 || nc > columns)
                break;
            r = nr;
            c = nc;
            mark(r, c);
            widen(cellAt(r, c), x, y);
        }
    }

    // The walk marked only cells that an edge touches. Everything between the leftmost and
    // rightmost marked cell of a row now counts as water, the gaps of a concave outline included.
    // These cells get no limits of their own.
    for (int r = 0; r <= rows; ++r) {
        int first = -1, last = -1;
        for (int c = 0; c <= columns; ++c)
            if (cellAt(r, c).Marked()) {
                if (first < 0)
                    first = c;
                last = c;
            }
        for (int c = first + 1; first >= 0 && c < last; ++c)
            if (!cellAt(r, c).Marked())
                mark(r, c);
    }

    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            // A side shared with a marked neighbour is moved out to the full cell border, whatever
            // the edges gave, so that adjoining tiles meet without a gap; only outer sides keep
            // their limits. This needs all the marking done first, and as it changes no marks the
            // order of the cells does not matter.
            Cell& cell = cellAt(r, c);
            const float left = minX + float(c) * tx, bottom = minY + float(r) * ty;
            if (c > 0 && cellAt(r, c - 1).Marked())
                cell.clipX0 = left;
            if (c < columns && cellAt(r, c + 1).Marked())
                cell.clipX1 = left + tx;
            if (r > 0 && cellAt(r - 1, c).Marked())
                cell.clipY0 = bottom;
            if (r < rows && cellAt(r + 1, c).Marked())
                cell.clipY1 = bottom + ty;
        }

    // The distance between vertices, 100 / 16 = 6.25 with the default settings.
    const float sx = tx / float(s.tileGridSize[0]), sy = ty / float(s.tileGridSize[1]);
    for (const Cell& cell : cells) {
        if (!cell.Marked())
            continue;
        // From here on the extents are relative to the cell centre. A side without a limit takes
        // the full half size.
        float x0 = cell.clipX0 != FLT_MAX ? cell.clipX0 - cell.centreX : -hx;
        float y0 = cell.clipY0 != FLT_MAX ? cell.clipY0 - cell.centreY : -hy;
        float x1 = cell.clipX1 != -FLT_MAX ? cell.clipX1 - cell.centreX : hx;
        float y1 = cell.clipY1 != -FLT_MAX ? cell.clipY1 - cell.centreY : hy;
        if (x1 - x0 < kAxisTolerance || y1 - y0 < kAxisTolerance)
            continue;
        if (tiles.size() >= kMaxWaterTiles) {
            // The caller gets either the whole set of cuts or none of it.
            tiles.clear();
            if (fault)
                *fault = "the outline gives more than 2048 tiles";
            return false;
        }
        WaterTileCut tile;
        tile.centreX = cell.centreX;
        tile.centreY = cell.centreY;
        // The extents are widened outwards to whole vertex steps counted from the cell's lower
        // corner. With the default settings, x0 = -20 gives floor(30 / 6.25) = 4 and so -25, and
        // x1 = 20 gives CeilLoose(70 / 6.25) = 12 and so 25. Vertices of neighbouring tiles thus
        // fall on the same steps.
        const double kx0 = std::floor((double(x0) + hx) / sx), ky0 = std::floor((double(y0) + hy) / sy);
        const double kx1 = CeilLoose((double(x1) + hx) / sx), ky1 = CeilLoose((double(y1) + hy) / sy);
        tile.x0 = float(kx0 * sx) - hx;
        tile.x1 = float(kx1 * sx) - hx;
        tile.y0 = float(ky0 * sy) - hy;
        tile.y1 = float(ky1 * sy) - hy;
        // Counts vertices, not steps: steps 4 to 12 need 9. Adding a half before the floor rounds
        // to the nearest whole number.
        tile.countX = int32_t(std::floor(kx1 - kx0 + 0.5)) + 1;
        tile.countY = int32_t(std::floor(ky1 - ky0 + 0.5)) + 1;
        tiles.push_back(tile);
    }
    return true;
}

// ---- the tile

void TrxWater::TrxWaterTile::Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item)
{
    Qov::Material* material = GetMaterial();
    Qov::WaterGeometry* geometry = GetGeometry();
    TrxAlphaCache* cache = TrxAlphaCache::Get();
    // A see-through tile is handed over with its own translation, taken from the last column of
    // the world matrix, and is not drawn here. An opaque tile, or one without a chunk or a cache,
    // goes the engine's normal way.
    if (material && material->GetAlpha() < 1.0f && geometry && geometry->GetChunk() && cache) {
        const Qov::Vector3 position(item.world.At(0, 3), item.world.At(1, 3), item.world.At(2, 3));
        cache->Add(item.world, GetLights(), position, geometry->GetChunk(), material);
        return;
    }
    Qov::WaterTile::Draw(display, layer, item);
}

// ---- the water object

namespace {

// The reflection set-up's view of the level's water: the shared "water" object's manager and its surface's box.
bool FindSharedWater(ReflectionWater& out)
{
    // The registry hands out the shared prototype itself, so this sees the water the level loaded
    // and not a fresh copy. The reference is given back below, and `out` is written only when true
    // is returned.
    TrxObject* object = GetObjectPrototypeRegistry().CreateObject("water");
    if (!object)
        return false;
    const auto* water = dynamic_cast<const TrxWater*>(object);
    const bool found = water && water->GetManager();
    if (found) {
        out.manager = water->GetManager();
        water->GetWorldBounds(out.boundsMin, out.boundsMax);
    }
    object->Release();
    return found;
}

} // namespace

TrxWater::TrxWater()
{
    // The finder is a free function that looks the object up on each call, so it does not depend
    // on the instance that registered it.
    SetReflectionWaterFinder(&FindSharedWater);
}

TrxWater::~TrxWater()
{
    // The shared prototype is never taken down by a level: what its last Load built goes with it.
    Release3D();
}

Qov::PooledString TrxWater::ConfigFileName(const char* name)
{
    // "river" gives "river.config.txt", while "river.txt" stays as it is.
    std::string file = name ? name : "";
    if (!Qov::PathHasExtension(file.c_str(), "txt"))
        file += ".config.txt";
    return Qov::PooledString(file.c_str());
}

const Qov::Polygon* TrxWater::GetOutline(int index) const
{
    // The pointer leads into the polygon list, so it is good only until the next Load or
    // StopSounds.
    return index >= 0 && index < GetOutlineCount() ? &polygons[size_t(index)] : nullptr;
}

bool TrxWater::LoadDefinition(const Qov::ConfigNode& definition)
{
    // These two names are defaults; a level's node can replace them in Load, where the file is
    // first opened.
    ReadString(definition, "WaterManagerName", managerName);
    ReadString(definition, "WaterManagerConfigFile", configFile);
    return true;
}

bool TrxWater::CopyTo(TrxObject* copy) const
{
    if (auto* water = dynamic_cast<TrxWater*>(copy)) {
        // Only the definition's names are copied. The manager, surface, kept node and outlines
        // belong to the object whose Load made them.
        water->managerName = managerName;
        water->configFile = configFile;
    }
    return TrxObject::CopyTo(copy);
}

void TrxWater::Release3D()
{
    // The surface goes before the manager because its tiles use the manager's material. Each
    // pointer is nulled as it is given up, so Load, StopSounds and the destructor can all call
    // this, in any order and more than once.
    if (surface) {
        RemoveChild(surface);
        surface->Release();
        surface = nullptr;
    }
    if (manager) {
        manager->Release();
        manager = nullptr;
    }
    delete keptNode;
    keptNode = nullptr;
    polygons.clear();
    polygons.shrink_to_fit();
}

void TrxWater::StopSounds(int)
{
    // The fade time has no effect. After this Save writes nothing until another Load has kept a
    // node.
    Release3D();
}

bool TrxWater::Load(const Qov::ConfigNode& node)
{
    // The old water goes first, and the new settings are read and checked before a manager is
    // made, so a refusal up to that point leaves the object empty.
    Release3D();
    const char* levelFile = level && !level->filePath.IsNull() ? level->filePath.Text() : "(no level file)";
    // The fault is worded to follow "the water", and a null file leaves out the quoted name. It
    // returns false so that a caller can log and leave in one statement.
    auto refuse = [&](const char* fault, const char* file) {
        Qov::Log::Print(WaterObjectLog(), "level %s: the water %s%s%s%s\n", levelFile, fault, file ? " (\"" : "",
                        file ? file : "", file ? "\")" : "");
        return false;
    };
    ApplicationServices* application = GetApplication();
    const char* databaseName = application ? application->GetDatabaseName() : "Data";
    Qov::ResourceDatabase* database = Qov::FindResourceDatabase(Qov::PooledString(databaseName));

    Qov::WaterManagerConfig config;
    Qov::PooledString name;
    Qov::PooledString directory("");
    if (const Qov::ConfigNode* block = FindKey(node, "WaterManager")) {
        // A block in the level's node takes precedence over any configuration file, and its own
        // string value is the manager's name.
        name = block->GetKind() == Qov::ConfigValueKind::String ? block->ToString() : Qov::PooledString();
        if (!config.Read(*block, database, Qov::PooledString("")))
            return refuse("configuration block cannot be read", nullptr);
    } else {
        // The definition's names are the starting values, which the node's keys may replace.
        name = managerName;
        ReadString(node, "WaterManagerName", name);
        Qov::PooledString file = configFile;
        ReadString(node, "WaterManagerConfigFile", file);
        if (file.IsNull() || !*file.Text())
            return refuse("names no configuration file", nullptr);
        if (!Qov::PathStaysInside(file.Text()))
            return refuse("configuration file leaves the data folder", file.Text());
        // Without the application's database the file is opened through its substitution, which every path
        // the configuration names (the cube faces) then shares.
        std::string path = ConfigFileName(file.Text()).Text();
        if (!database)
            path = std::string(databaseName) + ":" + path;
        if (!config.Load(Qov::PooledString(path.c_str()), database))
            return refuse("configuration cannot be read", path.c_str());
        // "Water/river.config.txt" gives "Water/", with the separator kept; a path without one
        // gives an empty directory.
        const size_t slash = path.find_last_of("/\\");
        directory = Qov::PooledString(slash == std::string::npos ? "" : path.substr(0, slash + 1).c_str());
    }

    // Declared out here because `geometry` may point into this parser's tree, which has to live
    // until the last polygon is read. An empty geometryFile means the block came from the level's
    // node.
    Qov::ConfigParser geometryParser;
    std::string geometryFile;
    const Qov::ConfigNode* geometry = FindKey(node, "WaterGeometry");
    if (!geometry) {
        Qov::PooledString file;
        if (ReadString(node, "WaterGeometryFile", file) && !file.IsNull() && *file.Text()) {
            if (!Qov::PathStaysInside(file.Text()))
                return refuse("geometry file leaves the data folder", file.Text());
            if (geometryParser.LoadFromSubst(databaseName, file.Text()) != Qov::ConfigParser::kLoaded ||
                !geometryParser.GetRoot())
                return refuse("geometry file cannot be parsed", file.Text());
            geometry = FindKey(*geometryParser.GetRoot(), "WaterGeometry");
            geometryFile = std::string(databaseName) + ":" + file.Text();
        }
    }
    if (!geometry)
        return refuse("has no \"WaterGeometry\" block", nullptr);

    WaterTileSettings settings;
    {
        // A number of a geometry file is that file's fault, not the level's.
        std::optional<Qov::ConfigNarrowingSource> source;
        if (!geometryFile.empty())
            source.emplace(geometryFile);
        settings.Read(*geometry);
    }
    // CutWaterTiles makes the same check, but only once per outline; here bad settings stop the
    // load before anything is built.
    const char* fault = nullptr;
    if (!settings.Validate(&fault))
        return refuse(fault, nullptr);

    manager = Qov::WaterManager::Create(name.IsNull() ? "" : name.Text());
    if (!manager)
        return refuse("manager is unknown", name.IsNull() ? "" : name.Text());
    Qov::RenderKernel* kernel = MeshObject::GetRenderKernel();
    const bool reflection = application && application->IsWaterReflectionOn();
    if (!manager->Build(kernel, database, config, directory, reflection ? 3 : 1))
        return refuse("manager cannot be built", name.Text());

    Qov::WaterMaterialFresWave* material = manager->GetMaterial();
    // The material may be missing; the tiles are then built with a null one and the closing log
    // line is left out. Two-sided drawing keeps the surface visible from below, for a camera under
    // water.
    if (material) {
        material->SetTwoSided(true);
        material->SetGridSpacing(settings.gridSpacing);
        material->SetScrollSpeed(settings.scrollVelocity.x * 0.5f, settings.scrollVelocity.y * 0.5f);
    }

    // The level's own value comes first, and the application is asked only when there is no level.
    // With neither, the water lies at 0.
    float height = level ? level->WaterLevel : 0.0f;
    if (!level && application)
        application->GetWaterLevel(height);
    surface = new Qov::Water();
    AddChild(surface);
    surface->SetPosition(Qov::Vector3(0.0f, 0.0f, height));

    // A failed outline turns the result false but does not stop the loop, so the other outlines
    // are still built and the node is still kept.
    bool result = true;
    const Qov::PooledString polygonKey("Polygon");
    for (const Qov::ConfigNode* item : geometry->Children()) {
        if (item->GetName() != polygonKey.Handle())
            continue;
        const int count = item->GetArrayCount();
        // At least one element, so that the buffer is never empty even when the item's count is
        // zero or negative.
        std::vector<float> numbers(size_t(count > 0 ? count : 1));
        const int read = count > 0 ? ReadFloats(*item, numbers.data(), count) : 0;
        std::vector<Qov::Vector2> points;
        std::vector<Qov::Vector3> outline;
        // Numbers are taken in pairs and an odd last one is dropped: 7 numbers give 3 points.
        for (int i = 0; i + 1 < read; i += 2) {
            points.emplace_back(numbers[size_t(i)], numbers[size_t(i) + 1]);
            outline.emplace_back(numbers[size_t(i)], numbers[size_t(i) + 1], height);
        }
        Qov::Polygon polygon(int32_t(outline.size()), outline.data());
        // Three points on one line span no plane: the outline lies in the water's, facing up.
        if (polygon.m_normal.x == 0.0f && polygon.m_normal.y == 0.0f && polygon.m_normal.z == 0.0f) {
            polygon.m_normal = Qov::Vector3(0.0f, 0.0f, 1.0f);
            polygon.m_distance = outline.empty() ? 0.0f : height;
        }
        // Kept before the tiles are tried, so an outline that cannot be tiled still serves as a
        // bank for the sounds.
        polygons.push_back(std::move(polygon));
        if (!BuildTiles(points, settings, kernel, material)) {
            refuse("outline cannot be tiled", nullptr);
            result = false;
        }
    }

    if (material)
        Qov::Log::Print(WaterObjectLog(), "level %s: the water has %d tiles; material %s draws in reflection mode %d\n",
                        levelFile, surface->GetTileCount(), material->GetType().Text(), material->GetRenderMode());
    // Save writes this copy back, so it holds the node as it was loaded.
    keptNode = new Qov::ConfigNode(node);
    LightObject* sun = application ? application->GetMainSunLight() : nullptr;
    (void)surface->SetLight(sun ? sun->GetLight() : nullptr);
    return result;
}

bool TrxWater::BuildTiles(const std::vector<Qov::Vector2>& points, const WaterTileSettings& settings,
                          Qov::RenderKernel* kernel, Qov::WaterMaterialFresWave* material)
{
    std::vector<WaterTileCut> cuts;
    const char* fault = nullptr;
    // The whole outline is cut before any tile is made, so an outline refused here adds nothing to
    // the surface.
    if (!CutWaterTiles(points, settings, cuts, &fault)) {
        Qov::Log::Print(WaterObjectLog(), "level %s: the water outline: %s\n",
                        level && !level->filePath.IsNull() ? level->filePath.Text() : "(no level file)",
                        fault ? fault : "refused");
        return false;
    }
    // CutWaterTiles limits one outline; this limits their sum. With 1500 tiles already built, an
    // outline of 600 is refused whole and the 1500 stay.
    if (surface && size_t(surface->GetTileCount()) + cuts.size() > kMaxWaterTiles) {
        Qov::Log::Print(WaterObjectLog(), "level %s: the water's outlines give more than %zu tiles\n",
                        level && !level->filePath.IsNull() ? level->filePath.Text() : "(no level file)",
                        kMaxWaterTiles);
        return false;
    }
    const float tx = settings.tileMaxSize.x, ty = settings.tileMaxSize.y;
    const float hx = tx * 0.5f, hy = ty * 0.5f;
    for (const WaterTileCut& cut : cuts) {
        Qov::PackedVertexPCT corners[4];
        // The corners run counterclockwise from the lower left, relative to the cell centre.
        const float xs[4] = {cut.x0, cut.x1, cut.x1, cut.x0};
        const float ys[4] = {cut.y0, cut.y0, cut.y1, cut.y1};
        for (int i = 0; i < 4; ++i) {
            corners[i].position[0] = xs[i];
            corners[i].position[1] = ys[i];
            corners[i].position[2] = 0.0f;
            corners[i].colour = 0xFFFFFFFFu;
            // Texture coordinates are measured over the full cell, not the cut tile, so a narrow
            // tile shows its part of the picture at the same scale. With the default settings x =
            // -25 gives u = 25 * 2 / 100 = 0.5. V runs downwards, from 3 at the bottom of the cell
            // to 0 at its top.
            corners[i].uv[0] = (xs[i] + hx) * settings.tileUVScale.x / tx;
            corners[i].uv[1] = settings.tileUVScale.y - (ys[i] + hy) * settings.tileUVScale.y / ty;
        }
        auto* geometry = new Qov::WaterGeometryVS();
        // Corners of full cells are all alike, so the centre is what tells the wave grid where
        // this tile lies.
        const float phase[2] = {cut.centreX, cut.centreY};
        if (!geometry->CreateWave(kernel, material, Qov::Size{cut.countX, cut.countY}, corners, phase,
                                  settings.waveFreq, settings.maxAmp)) {
            // Tiles added before the failure stay on the surface.
            geometry->Release();
            return false;
        }
        auto* tile = new TrxWaterTile();
        // The height is 0 because the surface, their parent, is already placed at the water level.
        tile->SetPosition(Qov::Vector3(cut.centreX, cut.centreY, 0.0f));
        tile->SetGeometry(geometry);
        // Gives up the reference from `new`; the tile now holds the geometry.
        geometry->Release();
        tile->SetMaterial(material);
        surface->AddTile(tile);
    }
    return true;
}

void TrxWater::Save(Qov::ConfigNode& node) const
{
    // There is no node before a Load, or after one that was refused before its end.
    if (!keptNode)
        return;
    node.AssignValue(*keptNode);
    for (const Qov::ConfigNode* child : keptNode->Children()) {
        // Each child is copied because the target tree takes the node it is given; the kept tree
        // stays whole for the next save.
        Qov::ConfigNode* copy = Qov::AllocConfigNode(child->GetName());
        *copy = *child;
        node.AppendChild(copy);
    }
}

void TrxWater::Update(float dt)
{
    // There may be no manager, but the base class still gets its update.
    if (manager)
        manager->Update(dt);
    TrxObject::Update(dt);
}

void TrxWater::GetWorldBounds(Qov::Vector3& minimum, Qov::Vector3& maximum) const
{
    minimum = maximum = Qov::Vector3();
    if (!surface)
        return;
    // The first tile sets the box instead of widening it; otherwise the zero start value would
    // pull the origin into the bounds.
    bool any = false;
    for (const Qov::WaterTile* tile : surface->GetTiles()) {
        // A tile without geometry counts as a single point at its position.
        const Qov::WaterGeometry* g = tile->GetGeometry();
        const Qov::Vector3 low = tile->GetPosition() + (g ? g->GetBoxMinimum() : Qov::Vector3());
        const Qov::Vector3 high = tile->GetPosition() + (g ? g->GetBoxMaximum() : Qov::Vector3());
        if (!any) {
            minimum = low;
            maximum = high;
            any = true;
            continue;
        }
        minimum = Qov::Vector3(std::min(minimum.x, low.x), std::min(minimum.y, low.y), std::min(minimum.z, low.z));
        maximum = Qov::Vector3(std::max(maximum.x, high.x), std::max(maximum.y, high.y), std::max(maximum.z, high.z));
    }
    // A surface without tiles reaches this with a zero box and so gives this object's own position
    // twice, not zeros.
    minimum = Qov::Particle::LocalToWorldPoint(this, minimum);
    maximum = Qov::Particle::LocalToWorldPoint(this, maximum);
}

} // namespace Trellan
