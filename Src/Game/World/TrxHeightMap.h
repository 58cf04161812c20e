#pragma once
// TrxHeightMap: the level's ground. The level's 512 x 512 height block becomes 64 chunks of up to 65 x 65
// points, thinned by a quadtree wherever the ground is flat, coloured by height through a colour track and
// textured with one repeating texture; three flat water sheets lie over the whole area at the water height
// (under the level's own water surface while the camera looks at that from above). The type is shared: the
// registry hands out the prototype itself, so every level load rebuilds it.
#include "Game/Objects/TrxObject.h"
#include "Game/World/FogSettings.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/RenderSystem/Material.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace Qov {
class GeometryChunk;
class RenderKernel;
class ResourceDatabase;
}

namespace Trellan {

// One chunk or water sheet of a height map: draws its geometry through its material with the lights the
// height map collected for the current frame.
class HMapParticle : public Qov::Particle {
public:
    HMapParticle() = default;
    // Takes one reference on each (the caller keeps its own); the bounds come from the chunk's positions.
    void SetGeometry(Qov::Material* material, Qov::GeometryChunk* chunk, const Qov::LightList* lights);
    // A sheet reads how far below its place it draws this frame through this (the height map's field).
    void SetDrop(const float* sheetDrop) { drop = sheetDrop; }
    // A chunk reads through this the world height under which the current pass clips everything away (the
    // water's reflection cut at its surface), or minus infinity when nothing is cut (the height map's field).
    void SetClipFloor(const float* floor) { clipFloor = floor; }
    // The bounding sphere's test, then the chunk's own box against each plane of the camera's view and against
    // the clip floor: a chunk whose every point would be clipped away is not queued. Exact where the sphere is
    // loose (a chunk is wide and flat), so a pass feeds the pipeline only chunks that can reach a pixel.
    bool IsInView(Qov::ViewPort* viewport) override;
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;

    Qov::Material* GetMaterial() const { return material; }
    Qov::GeometryChunk* GetChunk() const { return chunk; }
    float GetRadius() const { return radius; }
    // Whether the chunk is ground that hides whatever lies behind it: drawn without blending, fully opaque in
    // every vertex colour. The sky leaves its pixels out.
    bool IsOpaqueGround() const;
    // Set by the build when every vertex colour is fully opaque.
    void SetOpaqueColours(bool on) { opaqueColours = on; }
    const Qov::Vector3& GetCentre() const { return centre; }
    // The eight corners of the box in the space the matrix leads to.
    void BoxCorners(const Qov::Matrix4& matrix, Qov::Vector3 (&corners)[8]) const;

    // The approximate length of (a, b), a and b not negative.
    static float ApproximateLength(float a, float b);

protected:
    ~HMapParticle() override;
    void RecalculateBoundingSphere() override;

private:
    // Corner k of the box: bits 0, 1 and 2 pick the greatest x, y and z.
    Qov::Vector3 Corner(int k) const;

    Qov::Material* material = nullptr;
    Qov::GeometryChunk* chunk = nullptr;
    float radius = 0.0f;
    Qov::Vector3 centre;
    Qov::Vector3 low, high;
    const Qov::LightList* lights = nullptr;
    const float* drop = nullptr;
    const float* clipFloor = nullptr;
    bool opaqueColours = false;
};

// The triangles of one chunk's quadtree over a 65 x 65 point block (index y * 65 + x).
struct CellTriangles {
    static constexpr int kSide = 65;
    std::vector<uint16_t> indices;        // three block indices a triangle
    std::vector<Qov::Vector3> faceNormals; // one a triangle
    std::array<uint8_t, kSide * kSide> used{};
    int usedCount = 0;
};

// Emits two triangles for the rectangle (x0, y0) - (x1, y1) of the block when it is a single cell or flat;
// otherwise splits it into four squares of half the side and handles each.
void BuildCellTriangles(const Qov::Vector3* points, CellTriangles& out, int x0, int y0, int x1, int y1);

// Each key as a child named by its time (7 significant digits, "1.0" rather than "1.") holding the colour.
void WriteColourTrack(Qov::ConfigNode& node, const ColourTrack& track);

class TrxHeightMap : public TrxObject {
public:
    static constexpr int kGrid = 512;
    static constexpr int kChunkRows = 8;
    static constexpr int kChunkCount = kChunkRows * kChunkRows;
    static constexpr int kSheetCount = 3;
    static constexpr float kSpacing = 5.0f;
    // How far the sheets go down while the level's water surface is there: its waves move the depth it writes
    // a few centimetres either way, so the top sheet (0.1 over the water height) ends 0.2 under the surface.
    static constexpr float kSheetDrop = 0.3f;

    TrxHeightMap();
    TrxObject* NewInstance() const override { return new TrxHeightMap; }
    bool IsShared() const override { return true; }
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    // A shared type is never copied.
    bool CopyTo(TrxObject* copy) const override;
    bool Load(const Qov::ConfigNode& node) override;
    void Save(Qov::ConfigNode& node) const override;
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    // Refills the light list the chunks and sheets draw with.
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;

    // Builds the ground (when heights are given) and the water sheets at the water height on the kernel, as
    // Load does after reading its keys. False when the ground material cannot be had.
    bool Build(Qov::RenderKernel* kernel, Qov::ResourceDatabase* database, const float* heights, float waterLevel);
    void DeleteMeshes();

    // The normal of grid point (c, r) from its fan of up to six neighbours; (0, 0, 0) where they cancel.
    static Qov::Vector3 VertexNormal(const float* heights, int c, int r);
    // The height of grid point (c, r), indices beyond the grid reading its last row or column.
    static float HeightAt(const float* heights, int c, int r);
    // The colour of a height: the track at the height's place in the range, clamped.
    Qov::Vector4 ColourOfHeight(float z) const;

    HMapParticle* GetChunk(int index) const { return index >= 0 && index < kChunkCount ? chunks[index] : nullptr; }
    HMapParticle* GetSheet(int index) const { return index >= 0 && index < kSheetCount ? sheets[index] : nullptr; }
    bool HasChunks() const { return hasChunks; }
    const Qov::LightList& GetLightList() const { return lightList; }
    const Qov::PooledString& GetTexture() const { return texture; }
    const Qov::PooledString& GetWaterTexture(int sheet) const { return sheet == 1 ? waterTexture1 : waterTexture2; }
    const float* GetHeightRange() const { return heightRange; }
    const ColourTrack& GetColourTrack() const { return colourTrack; }
    // How far below their places the sheets drew in the last Render: kSheetDrop or 0.
    float GetSheetDrop() const { return sheetDrop; }

protected:
    ~TrxHeightMap() override;
    void RecalculateBoundingSphere() override;

private:
    // The keys of a definition or a level node into the given fields; absent keys leave them alone.
    static void ReadKeys(const Qov::ConfigNode& node, Qov::PooledString& ground, Qov::PooledString& water1,
                         Qov::PooledString& water2, float range[2], ColourTrack& track);
    bool BuildGround(Qov::RenderKernel* kernel, Qov::ResourceDatabase* database, const float* heights);
    bool BuildChunk(Qov::Material* material, const float* heights, int i, int j);
    void BuildSheets(Qov::RenderKernel* kernel, Qov::ResourceDatabase* database, float waterLevel);
    // True while the level's water has a surface and the camera is not under it.
    static bool SheetsGiveWay();

    Qov::PooledString waterTexture1, waterTexture1Default;
    Qov::PooledString waterTexture2, waterTexture2Default;
    Qov::PooledString texture, textureDefault;
    float heightRange[2] = {-100.0f, 100.0f};
    float heightRangeDefault[2] = {-100.0f, 100.0f};
    ColourTrack colourTrack, colourTrackDefault;
    Qov::LightList lightList;
    std::array<HMapParticle*, kChunkCount> chunks{};
    std::array<HMapParticle*, kSheetCount> sheets{};
    bool hasChunks = false;
    float sheetDrop = 0.0f;
    float clipFloor = -std::numeric_limits<float>::infinity();
};

} // namespace Trellan
