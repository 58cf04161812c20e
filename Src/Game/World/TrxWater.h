#pragma once
// TrxWater: the level's river, lake or sea. One shared object per process (the registry hands out the prototype
// itself): its level-file node names a water manager and its configuration, and outline polygons that are cut
// into square tiles of the engine's wave grid at the level's water height. The application's reflection set-up
// reads the manager and the world bounds; the ambient sounds read the outlines as the banks.
#include "Game/Objects/TrxObject.h"
#include "Game/Sound/AmbientSound.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/Plane.h"
#include "Qov/Water/Water.h"

#include <cstdint>
#include <vector>

namespace Qov {
class RenderKernel;
class Water;
class WaterManager;
class WaterMaterialFresWave;
}

namespace Trellan {

// How the outlines are cut into tiles: the "WaterGeometry" block of a water node.
struct WaterTileSettings {
    float gridSpacing = 20.0f;
    Qov::Vector2 scrollVelocity{0.0f, 0.25f};
    Qov::Vector2 tileMaxSize{100.0f, 100.0f};
    int32_t tileGridSize[2] = {16, 16};
    Qov::Vector2 tileUVScale{2.0f, 3.0f};
    float waveFreq = 0.05f;
    float maxAmp = 0.75f;

    // Absent keys keep their defaults.
    void Read(const Qov::ConfigNode& block);
    // Cell sizes and vertex steps must be positive; false with the fault otherwise.
    bool Validate(const char** fault) const;
};

// One tile an outline gives: the cell centre and the extents around it, already moved onto the vertex steps.
struct WaterTileCut {
    float centreX = 0.0f, centreY = 0.0f;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    int32_t countX = 0, countY = 0;
};

// The largest cell array (or vertex steps of one cell) an outline may ask for.
inline constexpr int64_t kMaxWaterCells = 1000000;
// The widest outline, along either axis, and the most tiles one water builds: each tile holds a wave grid of its
// own, so one stray coordinate would otherwise cost gigabytes.
inline constexpr float kMaxWaterExtent = 100000.0f;
inline constexpr size_t kMaxWaterTiles = 2048;

// Cuts the outline (x-y points) into tiles, in build order. False (with the fault) when the cell array would
// exceed kMaxWaterCells; fewer than three points give no tiles and true.
bool CutWaterTiles(const std::vector<Qov::Vector2>& points, const WaterTileSettings& settings,
                   std::vector<WaterTileCut>& tiles, const char** fault = nullptr);

class TrxWater : public TrxObject, public WaterOutlineSource {
public:
    // A tile that joins the game's sorted transparent draws while the water is see-through.
    class TrxWaterTile : public Qov::WaterTile {
    public:
        void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;
    };

    TrxWater();
    TrxObject* NewInstance() const override { return new TrxWater; }
    bool IsShared() const override { return true; }
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    bool Load(const Qov::ConfigNode& node) override;
    void Save(Qov::ConfigNode& node) const override;
    void Update(float dt) override;
    // Takes down what Load built; no sound is touched.
    void StopSounds(int fadeMs) override;

    // The surface's tile box with each corner carried into the world by this object's placement; the surface's
    // own lift to the water height is left out. Zero twice without a surface.
    void GetWorldBounds(Qov::Vector3& minimum, Qov::Vector3& maximum) const;

    Qov::WaterManager* GetManager() const { return manager; }
    Qov::Water* GetSurface() const { return surface; }
    const Qov::ConfigNode* GetKeptNode() const { return keptNode; }
    const std::vector<Qov::Polygon>& GetPolygons() const { return polygons; }
    const Qov::PooledString& GetManagerName() const { return managerName; }
    const Qov::PooledString& GetConfigFile() const { return configFile; }

    // ---- WaterOutlineSource
    int GetOutlineCount() const override { return static_cast<int>(polygons.size()); }
    const Qov::Polygon* GetOutline(int index) const override;

    // The configuration file a name opens: ".config.txt" appended unless the extension is "txt" in any case.
    static Qov::PooledString ConfigFileName(const char* name);

protected:
    ~TrxWater() override;

private:
    void Release3D();
    bool BuildTiles(const std::vector<Qov::Vector2>& points, const WaterTileSettings& settings,
                    Qov::RenderKernel* kernel, Qov::WaterMaterialFresWave* material);

    Qov::WaterManager* manager = nullptr;
    Qov::Water* surface = nullptr;
    Qov::ConfigNode* keptNode = nullptr;
    std::vector<Qov::Polygon> polygons;
    Qov::PooledString managerName;
    Qov::PooledString configFile;
};

} // namespace Trellan
