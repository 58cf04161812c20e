/*
 * Turns a square grid of heights into coloured ground chunks and lays three flat water sheets over
 * the landscape. Load resets the settings to the definition's defaults, reads the node over them
 * and calls Build, which wraps every mesh in a child HMapParticle. The particles hold pointers to
 * the map's light list, clip floor and sheet drop, so writing one member reaches them all. Render
 * sets the floor and drop before it visits the children, and the map's own Draw refills the light
 * list they submit with. DeleteMeshes undoes a build and runs before each new one.
 */
#include "Game/World/TrxHeightMap.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Render/LightingSystem.h"
#include "Game/World/ReflectionWater.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace Trellan {

namespace {

constexpr int kSide = CellTriangles::kSide;
// Points along one side of a water sheet: 17 points make 16 squares, so a sheet has 289 points and
// 512 triangles.
constexpr int kSheetSide = 17;
// Texture coordinates are world positions times this, so a texture spans 100 world units and runs
// on across chunk borders without a seam.
constexpr float kTextureScale = 0.01f;

// Swapping the arguments flips the result. The callers order them so that ground normals point up,
// towards positive z.
Qov::Vector3 Cross(const Qov::Vector3& a, const Qov::Vector3& b)
{
    return Qov::Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A zero vector comes back unchanged instead of being divided by its zero length.
Qov::Vector3 Normalised(const Qov::Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Qov::Vector3(v.x / length, v.y / length, v.z / length) : v;
}

// Empties the target first, so keys it held before cannot mix with the copied ones.
void CopyTrack(const ColourTrack& from, ColourTrack& to)
{
    to.Clear();
    for (const auto& key : from.Keys())
        to.Keys().PushBack(key);
}

// Writes count floats into vertex number index of one component. A component without data is
// skipped, so callers need not check which ones the chunk has.
void Store(Qov::ComponentAccess access, uint32_t index, const float* values, size_t count)
{
    if (access.data)
        std::memcpy(access.data + size_t(index) * access.stride, values, count * sizeof(float));
}

// A material of the manager, two-sided, with the texture "Models/<name>" when a name is given; null (logged)
// when the manager has none of that name.
Qov::Material* FetchMaterial(Qov::RenderKernel* kernel, Qov::ResourceDatabase* database, const char* name,
                             const Qov::PooledString& textureName)
{
    Qov::MaterialManager* manager = kernel ? kernel->GetMaterialManager() : nullptr;
    Qov::Material* material = nullptr;
    if (!manager || manager->GetMaterial(material, name) != 0 || !material)
    {
        // A failed lookup may still have handed out a material; its reference is dropped here
        // because the caller gets null.
        if (material)
            material->Release();
        Qov::Log::Print(Qov::Log::GetSource("Mesh"), "Height map: no material \"%s\"\n", name);
        return nullptr;
    }
    // Ground triangles wind clockwise seen from above and sheet triangles counterclockwise, so
    // culling one side would lose one of the two. It also keeps the sheets visible from under the
    // water.
    material->SetTwoSided(true);
    if (!textureName.IsNull() && !textureName.IsEmpty())
    {
        const std::string path = std::string("Models/") + textureName.Text();
        material->SetTextureByName(Qov::Material::kDiffuseChannel, database, path.c_str(), 0);
    }
    // The reference from the manager passes to the caller, who must release it.
    return material;
}

// Call this after the last write to vertices, indices and face normals: it flags the data as
// changed and, for a single-stream chunk with a display, uploads it at once.
void Finish(Qov::GeometryChunk* chunk, Qov::Display* display)
{
    chunk->MarkChanged(true);
    chunk->MarkIndicesChanged(true);
    if (Qov::GeometryChunkSingleStream* stream = chunk->AsSingleStream(); stream && display)
        stream->Upload(*display);
}

} // namespace

// ---- HMapParticle ----

HMapParticle::~HMapParticle()
{
    if (chunk)
        chunk->Release();
    if (material)
        material->Release();
}

// Length of the vector (a, b) without a square root; both must be zero or more. When one side is
// much longer, a short correction is added to it, otherwise a formula symmetric in both is used.
// For 4 and 1 it gives about 4.121 (exact 4.123), for 3 and 4 about 4.999 (exact 5).
float HMapParticle::ApproximateLength(float a, float b)
{
    if (a * 0.414213f > b)
        return a + b * b * (0.483608f / a);
    if (b * 0.414213f > a)
        return b + a * a * (0.483608f / b);
    // Two zeros fail both tests above and would divide by zero below.
    if (a + b == 0.0f)
        return 0.0f;
    return 1.04907f * (a + b) - 1.36785f / (a + b) * a * b;
}

// Takes its own references to material and chunk, so the caller still releases the ones it holds.
// The light list is only pointed to and must outlive the particle. Box, centre and radius are
// measured once here; moving vertices later needs another call.
void HMapParticle::SetGeometry(Qov::Material* newMaterial, Qov::GeometryChunk* newChunk,
                               const Qov::LightList* lightList)
{
    // New references are taken before the old ones go, so passing in the material or chunk already
    // held cannot destroy it halfway.
    if (newMaterial)
        newMaterial->AddRef();
    if (newChunk)
        newChunk->AddRef();
    if (chunk)
        chunk->Release();
    if (material)
        material->Release();
    material = newMaterial;
    chunk = newChunk;
    lights = lightList;
    // Without a chunk or position data the box stays a point at the origin with radius 0.
    low = high = Qov::Vector3();
    bool any = false;
    Qov::ComponentAccess positions = chunk ? chunk->GetComponent(Qov::kVcPosition) : Qov::ComponentAccess{};
    if (positions.data)
        for (uint32_t i = 0; i < chunk->GetVertexCount(); ++i)
        {
            float p[3];
            std::memcpy(p, positions.data + size_t(i) * positions.stride, sizeof p);
            const Qov::Vector3 v(p[0], p[1], p[2]);
            // The first vertex replaces the box instead of widening it; otherwise the origin would
            // be part of the box of every chunk, however far away.
            low = any ? Qov::Vector3(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)) : v;
            high = any ? Qov::Vector3(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)) : v;
            any = true;
        }
    centre = Qov::Vector3((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
    const float dx = std::fabs(high.x - low.x), dy = std::fabs(high.y - low.y), dz = std::fabs(high.z - low.z);
    // Half the approximate box diagonal, found by joining x with y and the result with z.
    radius = 0.5f * ApproximateLength(dz, ApproximateLength(dy, dx));
    InvalidateBounds();
}

// Uses the centre and radius that SetGeometry measured and only adds the particle's position, so
// it stays cheap however many vertices the chunk has.
void HMapParticle::RecalculateBoundingSphere()
{
    m_flags &= static_cast<uint8_t>(~kSphereStale);
    m_sphere.m_radius = m_sphere.m_horizontalRadius = radius;
    StoreSphereCentre(centre + GetPosition());
}

// Each of the three low bits of k picks the high side of one axis: k = 5 is high x, low y, high z.
// Values 0 to 7 give all eight corners.
Qov::Vector3 HMapParticle::Corner(int k) const
{
    return Qov::Vector3((k & 1) ? high.x : low.x, (k & 2) ? high.y : low.y, (k & 4) ? high.z : low.z);
}

// The corners go in with w = 1 so that the matrix's translation applies. The resulting w is
// dropped, so the matrix must be one without perspective.
void HMapParticle::BoxCorners(const Qov::Matrix4& matrix, Qov::Vector3 (&corners)[8]) const
{
    for (int k = 0; k < 8; ++k)
    {
        const Qov::Vector3 p = Corner(k);
        Qov::Vector4 out;
        matrix.Transform(Qov::Vector4(p.x, p.y, p.z, 1.0f), out);
        corners[k] = Qov::Vector3(out.x, out.y, out.z);
    }
}

// The inherited test comes first, and the box is tried only on what passes it. The box is dropped
// when all eight corners lie below the clip floor or behind one same plane. A box outside the view
// but not wholly behind a single plane is kept, which costs a draw but never loses a visible
// chunk.
bool HMapParticle::IsInView(Qov::ViewPort* viewport)
{
    if (!Particle::IsInView(viewport))
        return false;
    if (!chunk)
        return true;
    // The box in world space: the chunk's own place and every parent's, as the sphere's centre is carried.
    Qov::Vector3 corners[8];
    for (int k = 0; k < 8; ++k)
        corners[k] = LocalToWorldPoint(this, Corner(k));
    // A hair under the cut: the display clips in eye space, where rounding may keep a point just under it.
    constexpr float kClipMargin = 0.01f;
    // The floor is read through the pointer at each call. The map sets it to minus infinity when
    // nothing is clipped, and no corner is below that.
    if (clipFloor && std::all_of(std::begin(corners), std::end(corners),
                                 [this](const Qov::Vector3& p) { return p.z < *clipFloor - kClipMargin; }))
        return false;
    const Qov::Plane* planes = viewport->GetCamera()->GetPlanes();
    for (int i = 0; i < 6; ++i)
        if (std::all_of(std::begin(corners), std::end(corners),
                        [&](const Qov::Vector3& p) { return planes[i].DistanceTo(p) < 0.0f; }))
            return false;
    return true;
}

// Adds an item that carries its own copy of the matrix, so the drop changes only this item and not
// the caller's matrix. The drop must already hold this pass's value.
void HMapParticle::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    if (!material || !chunk)
        return;
    material->SetDrawValue(1.0f);
    Qov::RenderItem item;
    item.world = matrix;
    // Down along the node's own z axis (the height map's up), whatever space the matrix leads to.
    if (drop)
        for (int row = 0; row < 4; ++row)
            item.world.At(row, 3) -= *drop * item.world.At(row, 2);
    item.element = this;
    viewport->AddItem(item);
}

// True only if nothing can show through: the vertex colours, as noted when the chunk was built,
// the chunk's alpha, the material's alpha and the blend factors must all be opaque.
bool HMapParticle::IsOpaqueGround() const
{
    // Source times one plus destination times zero: no blending.
    return opaqueColours && material && chunk && chunk->GetAlpha() >= 1.0f && material->GetBlendSource() == 1 &&
           material->GetBlendDestination() == 0 && material->GetAlpha() >= 1.0f;
}

// The lights are read from the list at this moment, so what the map's Draw collected applies, not
// what was there when the particle was built.
void HMapParticle::Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item)
{
    if (material && chunk)
        material->Submit(display, layer, chunk, lights, item.world);
}

// ---- building ----

void BuildCellTriangles(const Qov::Vector3* points, CellTriangles& out, int x0, int y0, int x1, int y1)
{
    if (x1 - x0 > 1)
    {
        const float first = points[y0 * kSide + x0].z;
        bool flat = true;
        // The border points are checked too. A neighbour that is split more finely therefore meets
        // this block along an edge of equal heights, and no crack opens between them.
        for (int y = y0; y <= y1 && flat; ++y)
            for (int x = x0; x <= x1; ++x)
                if (points[y * kSide + x].z != first)
                {
                    flat = false;
                    break;
                }
        if (!flat)
        {
            const int half = (x1 - x0) / 2;
            const int xm = x0 + half, ym = y0 + half;
            BuildCellTriangles(points, out, x0, y0, xm, ym);
            BuildCellTriangles(points, out, xm, y0, x1, ym);
            BuildCellTriangles(points, out, x0, ym, xm, y1);
            BuildCellTriangles(points, out, xm, ym, x1, y1);
            return;
        }
    }
    // a and b are the ends of the diagonal that both triangles share, from the low corner to the
    // high one. VertexNormal's ring of neighbours assumes the same diagonal.
    const int a = y0 * kSide + x0, b = y1 * kSide + x1, c = y0 * kSide + x1, d = y1 * kSide + x0;
    const int triangles[2][3] = {{a, b, c}, {a, d, b}};
    for (const auto& t : triangles)
    {
        const Qov::Vector3& p0 = points[t[0]];
        const Qov::Vector3& p1 = points[t[1]];
        const Qov::Vector3& p2 = points[t[2]];
        // With this order of differences the normal points up for both triangles, although they
        // wind clockwise from above.
        out.faceNormals.push_back(Normalised(Cross(p2 - p1, p2 - p0)));
        for (int k : t)
        {
            out.indices.push_back(static_cast<uint16_t>(k));
            // Counts a point only the first time, so usedCount is the number of vertices the chunk
            // needs; points inside merged blocks stay unused.
            if (!out.used[k])
            {
                out.used[k] = 1;
                ++out.usedCount;
            }
        }
    }
}

// Writes one entry per key, with the time as its name and the colour as its value: a key at 0.5 is
// named "0.5", one at 0 "0.0".
void WriteColourTrack(Qov::ConfigNode& node, const ColourTrack& track)
{
    for (const auto& key : track.Keys())
    {
        char name[32];
        std::snprintf(name, sizeof name, "%.7g", double(key.time));
        // Whole numbers read back as times only with a point: 1 is written "1.0".
        if (!std::strpbrk(name, ".eE") || name[std::strlen(name) - 1] == '.')
            std::strncat(name, name[std::strlen(name) - 1] == '.' ? "0" : ".0", sizeof name - std::strlen(name) - 1);
        AddKey(node, name)->SetFloat4(key.value);
    }
}

// ---- TrxHeightMap ----

TrxHeightMap::TrxHeightMap()
{
    // The default colour is the same at 0 and 0.5 and turns yellowish only towards the top of the
    // height range.
    colourTrackDefault.AddKey(0.0f, Qov::Vector4(0.0f, 0.7f, 0.0f, 1.0f));
    colourTrackDefault.AddKey(0.5f, Qov::Vector4(0.0f, 0.7f, 0.0f, 1.0f));
    colourTrackDefault.AddKey(1.0f, Qov::Vector4(0.7f, 0.7f, 0.0f, 1.0f));
    CopyTrack(colourTrackDefault, colourTrack);
}

TrxHeightMap::~TrxHeightMap() { DeleteMeshes(); }

// Serves both the definition and the single map: the caller passes in the values to overwrite.
// Without a "Height" or "Color" key the range or track keeps what the caller put there.
void TrxHeightMap::ReadKeys(const Qov::ConfigNode& node, Qov::PooledString& ground, Qov::PooledString& water1,
                            Qov::PooledString& water2, float range[2], ColourTrack& track)
{
    ReadString(node, "Texture", ground);
    ReadString(node, "WaterTexture1", water1);
    ReadString(node, "WaterTexture2", water2);
    if (const Qov::ConfigNode* height = FindKey(node, "Height"))
        ReadFloats(*height, range, 2);
    // A "Color" present replaces the whole track.
    if (const Qov::ConfigNode* colour = FindKey(node, "Color"))
    {
        track.Clear();
        ReadColourTrack(*colour, track);
    }
}

bool TrxHeightMap::LoadDefinition(const Qov::ConfigNode& node)
{
    if (!TrxObject::LoadDefinition(node))
        return false;
    // Writes into the defaults only; a map takes them over at its next Load.
    ReadKeys(node, textureDefault, waterTexture1Default, waterTexture2Default, heightRangeDefault, colourTrackDefault);
    return true;
}

bool TrxHeightMap::CopyTo(TrxObject*) const { return false; }

void TrxHeightMap::DeleteMeshes()
{
    // Detaches the particle from the map before dropping the reference held since it was created.
    // Null entries are skipped, so DeleteMeshes may run twice or after a partial build.
    auto drop = [this](HMapParticle*& particle) {
        if (!particle)
            return;
        RemoveChild(particle);
        particle->Release();
        particle = nullptr;
    };
    for (HMapParticle*& chunk : chunks)
        drop(chunk);
    for (HMapParticle*& sheet : sheets)
        drop(sheet);
    hasChunks = false;
    lightList.Clear();
    InvalidateBounds();
}

bool TrxHeightMap::Load(const Qov::ConfigNode& node)
{
    DeleteMeshes();
    // Starting again from the defaults keeps values of an earlier Load from lingering where the
    // node has no key of its own.
    texture = textureDefault;
    waterTexture1 = waterTexture1Default;
    waterTexture2 = waterTexture2Default;
    heightRange[0] = heightRangeDefault[0];
    heightRange[1] = heightRangeDefault[1];
    CopyTrack(colourTrackDefault, colourTrack);

    ReadKeys(node, texture, waterTexture1, waterTexture2, heightRange, colourTrack);

    // The level warned about a short or damaged height file when it read its header.
    std::unique_ptr<float[]> heights = level ? level->ReadLandscapeHeights() : nullptr;
    ApplicationServices* application = GetApplication();
    Qov::ResourceDatabase* database =
        Qov::FindResourceDatabase(Qov::PooledString(application ? application->GetDatabaseName() : "Data"));
    // Without a level or its heights the map still gets its sheets, at height 0 if there is no
    // level. The vertices are copied into the chunks, so the heights may go when this function
    // ends.
    if (!Build(MeshObject::GetRenderKernel(), database, heights.get(), level ? level->WaterLevel : 0.0f))
        return false;
    return TrxObject::Load(node);
}

// Fails only when heights are given and the ground cannot be built. Null heights mean a map of
// water sheets alone, and a sheet that cannot be made does not count as failure.
bool TrxHeightMap::Build(Qov::RenderKernel* kernel, Qov::ResourceDatabase* database, const float* heights,
                         float waterLevel)
{
    DeleteMeshes();
    if (heights && !BuildGround(kernel, database, heights))
        return false;
    BuildSheets(kernel, database, waterLevel);
    return true;
}

// Past the last row or column the edge height repeats. Only the upper side is limited, so c and r
// must not be negative. Heights are stored row by row.
float TrxHeightMap::HeightAt(const float* heights, int c, int r)
{
    c = std::min(c, kGrid - 1);
    r = std::min(r, kGrid - 1);
    return heights[size_t(r) * kGrid + size_t(c)];
}

// Adds the cross products of neighbouring edges around the point, one for each of up to six
// triangles, then normalises. It reads the whole grid and not one chunk, so points on a shared
// border get the same normal in both chunks.
Qov::Vector3 TrxHeightMap::VertexNormal(const float* heights, int c, int r)
{
    // The six neighbours joined to a point by the unmerged triangles, counterclockwise from above
    // so that each product points up. The two other diagonal neighbours share no edge with it.
    static const int kFan[6][2] = {{-1, -1}, {0, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 0}};
    const float z = HeightAt(heights, c, r);
    Qov::Vector3 e[6];
    bool exists[6];
    for (int i = 0; i < 6; ++i)
    {
        const int nc = c + kFan[i][0], nr = r + kFan[i][1];
        // Neighbours outside the grid are left out. At point (0, 0) three remain, (1, 0), (1, 1)
        // and (0, 1), which make two triangles.
        exists[i] = nc >= 0 && nr >= 0 && (kFan[i][0] < 1 || c <= kGrid - 2) && (kFan[i][1] < 1 || r <= kGrid - 2);
        if (exists[i])
            e[i] = Qov::Vector3(kFan[i][0] * kSpacing, kFan[i][1] * kSpacing, HeightAt(heights, nc, nr) - z);
    }
    Qov::Vector3 sum;
    for (int i = 0; i < 6; ++i)
    {
        const int next = (i + 1) % 6;
        if (exists[i] && exists[next])
            sum += Cross(e[i], e[next]);
    }
    if (std::fabs(sum.x) <= 0.01f && std::fabs(sum.y) <= 0.01f && std::fabs(sum.z) <= 0.01f)
        return Qov::Vector3();
    return Normalised(sum);
}

Qov::Vector4 TrxHeightMap::ColourOfHeight(float z) const
{
    const float low = heightRange[0], high = heightRange[1];
    // Maps the height to 0..1 across the range, which may also run downwards. With 0 to 100 a
    // height of 25 gives 0.25; with 100 to 0 it gives 0.75. Ordering the ends for the clamp is
    // what makes the second case work, and equal ends give 0 instead of a division by zero.
    float t = high == low ? 0.0f : (std::clamp(z, std::min(low, high), std::max(low, high)) - low) / (high - low);
    // A height or range that is not a number colours as the low end rather than as garbage.
    if (!std::isfinite(t))
        t = 0.0f;
    return colourTrack.Evaluate(t);
}

bool TrxHeightMap::BuildGround(Qov::RenderKernel* kernel, Qov::ResourceDatabase* database, const float* heights)
{
    Qov::Material* material = FetchMaterial(kernel, database, "heightMapm.coloronetex", texture);
    if (!material)
        return false;
    bool built = true;
    for (int i = 0; i < kChunkRows && built; ++i)
        for (int j = 0; j < kChunkRows && built; ++j)
            built = BuildChunk(material, heights, i, j);
    // Each particle took its own reference in SetGeometry, so this one can go whether or not the
    // build succeeded.
    material->Release();
    // Set only when every chunk was made. Chunks made before a failure stay in the array, where
    // DeleteMeshes finds them.
    hasChunks = built;
    return built;
}

bool TrxHeightMap::BuildChunk(Qov::Material* material, const float* heights, int i, int j)
{
    // Chunks start 64 grid steps apart; i counts along rows (y) and j along columns (x).
    const int row0 = 64 * i, column0 = 64 * j;
    std::vector<Qov::Vector3> points(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const int c = column0 + x, r = row0 + y;
            // Grid point 256 lies at the world's origin, so the landscape spreads to both sides of
            // it.
            points[size_t(y) * kSide + x] =
                Qov::Vector3((c - 256) * kSpacing, (r - 256) * kSpacing, HeightAt(heights, c, r));
        }
    CellTriangles cells;
    BuildCellTriangles(points.data(), cells, 0, 0, kSide - 1, kSide - 1);

    const uint32_t triangles = uint32_t(cells.faceNormals.size());
    Qov::ChunkCreateInfo info;
    Qov::GeometryChunk* chunk = material->CreateChunk(uint32_t(cells.usedCount), triangles,
                                                      uint32_t(cells.indices.size()), triangles, 0, &info);
    if (!chunk)
        return false;
    Qov::Display* display = material->GetDisplay();
    // Used points keep their block order.
    std::array<uint16_t, kSide * kSide> renumbered{};
    Qov::ComponentAccess positions = chunk->GetComponentForWrite(Qov::kVcPosition);
    Qov::ComponentAccess normals = chunk->GetComponentForWrite(Qov::kVcNormal);
    Qov::ComponentAccess texels = chunk->GetComponentForWrite(Qov::kVcTexCoord0);
    Qov::ComponentAccess colours = chunk->GetComponentForWrite(Qov::kVcColour);
    uint32_t next = 0;
    bool opaque = true;
    for (int k = 0; k < kSide * kSide; ++k)
    {
        if (!cells.used[k])
            continue;
        renumbered[k] = static_cast<uint16_t>(next);
        const Qov::Vector3& p = points[k];
        const float xyz[3] = {p.x, p.y, p.z};
        const Qov::Vector3 n = VertexNormal(heights, column0 + k % kSide, row0 + k / kSide);
        const float normal[3] = {n.x, n.y, n.z};
        const float uv[2] = {p.x * kTextureScale, p.y * kTextureScale};
        Store(positions, next, xyz, 3);
        Store(normals, next, normal, 3);
        Store(texels, next, uv, 2);
        if (colours.data)
        {
            const Qov::Vector4 c = ColourOfHeight(p.z);
            // One vertex colour with alpha below 1 is enough to make the whole chunk count as not
            // opaque.
            opaque = opaque && c.w >= 1.0f;
            // Without a display to pack for, all bits set gives opaque white in any channel order.
            const uint32_t packed = display ? display->PackColour({c.x, c.y, c.z, c.w}) : 0xFFFFFFFFu;
            std::memcpy(colours.data + size_t(next) * colours.stride, &packed, sizeof packed);
        }
        ++next;
    }
    if (uint16_t* out = chunk->GetIndicesForWrite())
        for (size_t k = 0; k < cells.indices.size(); ++k)
            out[k] = renumbered[cells.indices[k]];
    if (float* faces = chunk->GetFaceNormals(); faces && chunk->GetFaceCount() >= triangles)
        for (uint32_t t = 0; t < triangles; ++t)
        {
            faces[3 * t] = cells.faceNormals[t].x;
            faces[3 * t + 1] = cells.faceNormals[t].y;
            faces[3 * t + 2] = cells.faceNormals[t].z;
        }
    Finish(chunk, display);
    auto* particle = new HMapParticle;
    // The map hands out addresses of its own members here and below, so it must stay in place as
    // long as its particles live.
    particle->SetGeometry(material, chunk, &lightList);
    particle->SetOpaqueColours(opaque);
    particle->SetClipFloor(&clipFloor);
    chunk->Release();
    chunks[size_t(i) * kChunkRows + j] = particle;
    AddChild(particle);
    return true;
}

void TrxHeightMap::BuildSheets(Qov::RenderKernel* kernel, Qov::ResourceDatabase* database, float waterLevel)
{
    static const char* const kMaterials[kSheetCount] = {"heightMapWater0m.notex", "heightMapWater1m.onetex",
                                                        "heightMapWater2m.onetex"};
    const Qov::PooledString noTexture;
    const Qov::PooledString* textures[kSheetCount] = {&noTexture, &waterTexture1, &waterTexture2};
    constexpr uint32_t kPoints = kSheetSide * kSheetSide;
    constexpr uint32_t kTriangles = 2 * (kSheetSide - 1) * (kSheetSide - 1);
    std::vector<uint16_t> indices;
    indices.reserve(kTriangles * 3);
    for (int row = 0; row < kSheetSide - 1; ++row)
        for (int column = 0; column < kSheetSide - 1; ++column)
        {
            // Vertex numbers reach 288 at most and so fit 16 bits. All three sheets share this one
            // index list.
            const uint16_t k = static_cast<uint16_t>(kSheetSide * row + column);
            const uint16_t square[6] = {k, uint16_t(k + kSheetSide), uint16_t(k + kSheetSide + 1),
                                        k, uint16_t(k + kSheetSide + 1), uint16_t(k + 1)};
            indices.insert(indices.end(), square, square + 6);
        }
    for (int s = 0; s < kSheetCount; ++s)
    {
        Qov::Material* material = FetchMaterial(kernel, database, kMaterials[s], *textures[s]);
        // A sheet that cannot be made is left out and its entry stays as it was; the others are
        // still built.
        if (!material)
            continue;
        if (s == 0)
        {
            // The first sheet has no texture, so its bluish, half transparent look comes from
            // these colours and the vertex alpha set further down.
            const Qov::Colour water{0.29f, 0.414f, 0.613f, 0.5f};
            Qov::DisplayMaterial& colours = material->GetDisplayMaterial();
            colours.ambient = colours.diffuse = colours.specular = water;
        }
        Qov::GeometryChunk* chunk = material->CreateChunk(kPoints, kTriangles, uint32_t(indices.size()), kTriangles, 0,
                                                          nullptr);
        if (!chunk)
        {
            material->Release();
            continue;
        }
        // Each sheet lies 0.05 above the one before, because sheets in the same plane would have
        // depths too close to order reliably.
        const float z = waterLevel + 0.05f * float(s);
        Qov::ComponentAccess positions = chunk->GetComponentForWrite(Qov::kVcPosition);
        Qov::ComponentAccess normals = chunk->GetComponentForWrite(Qov::kVcNormal);
        Qov::ComponentAccess texels = chunk->GetComponentForWrite(Qov::kVcTexCoord0);
        const float up[3] = {0.0f, 0.0f, 1.0f};
        for (uint32_t k = 0; k < kPoints; ++k)
        {
            // Points run from -1280 to 1280 in steps of 160, x rising with the column and y
            // falling with the row: point 18 is column 1, row 1, at (-1120, 1120).
            const float x = -1280.0f + 160.0f * float(k % kSheetSide);
            const float y = 1280.0f - 160.0f * float(k / kSheetSide);
            const float xyz[3] = {x, y, z};
            const float uv[2] = {x * kTextureScale, y * kTextureScale};
            Store(positions, k, xyz, 3);
            Store(normals, k, up, 3);
            Store(texels, k, uv, 2);
        }
        if (uint16_t* out = chunk->GetIndicesForWrite())
            std::memcpy(out, indices.data(), indices.size() * sizeof(uint16_t));
        if (float* faces = chunk->GetFaceNormals(); faces && chunk->GetFaceCount() >= kTriangles)
            for (uint32_t t = 0; t < kTriangles; ++t)
                std::memcpy(faces + 3 * t, up, sizeof up);
        if (s == 0 && kernel && kernel->GetDisplay())
            chunk->SetVertexAlpha(*kernel->GetDisplay(), 0.5f);
        Finish(chunk, kernel ? kernel->GetDisplay() : nullptr);
        auto* particle = new HMapParticle;
        particle->SetGeometry(material, chunk, &lightList);
        // Only sheets get a drop, and only ground chunks a clip floor.
        particle->SetDrop(&sheetDrop);
        chunk->Release();
        material->Release();
        sheets[s] = particle;
        AddChild(particle);
    }
}

// Writes the values in force, including those that came from the defaults, so the saved node no
// longer depends on them for the range and track. Empty texture names are left out.
void TrxHeightMap::Save(Qov::ConfigNode& node) const
{
    auto writeName = [&node](const char* key, const Qov::PooledString& value) {
        if (!value.IsNull() && !value.IsEmpty())
            AddKey(node, key)->SetString(value.Handle());
    };
    writeName("Texture", texture);
    writeName("WaterTexture1", waterTexture1);
    writeName("WaterTexture2", waterTexture2);
    AddKey(node, "Height")->SetFloatArray(heightRange, 2);
    WriteColourTrack(*AddKey(node, "Color"), colourTrack);
    TrxObject::Save(node);
}

// True when a reflecting water surface with a manager and a real extent in x exists and the camera
// is not under water. Without application services the camera counts as above.
bool TrxHeightMap::SheetsGiveWay()
{
    ReflectionWater water;
    // Written as a negated comparison so that bounds that are not numbers also count as no
    // surface.
    if (!FindReflectionWater(water) || !water.manager || !(water.boundsMin.x < water.boundsMax.x))
        return false;
    const ApplicationServices* application = GetApplication();
    return !application || !application->IsCameraUnderWater();
}

void TrxHeightMap::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    // The sheets stand in for water over the whole landscape, and their translucent layers lie over the water
    // height; drawn after the level's own water surface they would cover it (its reflection with it). While
    // that surface is there and seen from above, they go under it: it hides them where it lies, and beyond
    // its outline they still show the water. From under the water they stay where they are, behind it.
    sheetDrop = SheetsGiveWay() ? kSheetDrop : 0.0f;
    // Reset on every call, because a floor left over from a reflection pass would cull ground in
    // the main view.
    clipFloor = -std::numeric_limits<float>::infinity();
    const ApplicationServices* application = GetApplication();
    float water = 0.0f;
    if (application && application->IsReflectionPass() && !application->IsNoClipReflectionPass() &&
        application->IsReflectionClipOn() && application->GetWaterLevel(water))
        clipFloor = water;
    // Added even when the map is not drawn in this pass, and ahead of the children's items, since
    // Draw of this item collects the lights they use.
    if (hasChunks)
    {
        Qov::RenderItem item;
        item.world = matrix;
        item.element = this;
        viewport->AddItem(item);
    }
    if (DrawsInCurrentPass())
        Particle::Render(viewport, matrix);
}

// Draws nothing itself: it refills the shared light list with the lights enabled now. The list is
// emptied first, so without a lighting system the particles get no lights instead of old pointers.
void TrxHeightMap::Draw(Qov::Display*, Qov::Layer*, const Qov::RenderItem&)
{
    if (!hasChunks)
        return;
    lightList.Clear();
    LightingSystem* lighting = MeshObject::GetLightingSystem();
    if (!lighting)
        return;
    Qov::LightTarget::Lights collected;
    lighting->CollectEnabledLights(collected);
    for (Qov::Light* light : collected)
        lightList.PushBack(light);
}

// Names Particle's version outright, so the sphere is worked out there without any step of
// TrxObject's own.
void TrxHeightMap::RecalculateBoundingSphere() { Particle::RecalculateBoundingSphere(); }

} // namespace Trellan
