#pragma once
// A level's grass: one grass definition per level (the first a scene object names), and for every scene object
// that names a grass source, blades scattered over the grass-bearing triangles of that source, turned to face the
// view point and built into patches under the level's common scenery. As a modifier of the render kernel it
// drives the wind clock of the grass material once a frame.
//
// Grass sources: a grass scene file (extension "scenetxt"), whose face colours say where grass grows and how tall
// (red < 0.998, green >= 0.01, blue < 0.998; the blades' scale grows as blue falls), or a binary grass geometry
// file of "GEOM" blocks {tag, 0, vertex count N, N x (x, y, z, r, g, b, a) floats}, every triangle of which bears
// grass. Broken files fail with one log line and keep the patches made before.
#include "Game/Render/GrassObject.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/RandomGenerator.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Modifier.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qov {
class ConfigNode;
class Material;
class RenderKernel;
} // namespace Qov

namespace Trellan {

class Level;

struct GrassTriangle {
    Qov::Vector3 corners[3];
    float weights[3] = {1.0f, 1.0f, 1.0f};
    uint8_t processed = 0;
};

class GrassManager : public Qov::Modifier {
public:
    static constexpr int32_t kMaxBladesPerPatch = 16383; // four vertices a blade within 16-bit indices

    // Attaches itself to the kernel the level's meshes draw through (the application's, else the meshes').
    explicit GrassManager(Level* owner);
    // The same on a given kernel (null: no kernel, no patches).
    GrassManager(Level* owner, Qov::RenderKernel* kernel);
    ~GrassManager() override;

    // Reads the definition on the first call, then places the grass of the source at the position and
    // orientation; both names are read through the substitution `database` ("Models/..." and "Objects/...").
    // False when the definition or the source could not be read.
    bool AddGrass(const char* database, const char* source, const char* definition, const Qov::Vector3& position,
                  const Qov::Quaternion& orientation);
    int Update(float dt) override;

    // One patch from the triangles (the processed flags are set); false when none was made.
    bool PlaceBlades(std::vector<GrassTriangle>& triangles);

    // The generator of placement and patches is seeded with the clock; a fixed seed repeats the grass.
    void Seed(uint32_t seed) { random.Seed(seed); }
    // Managers made from now on seed with the seed instead of the clock (tools that print the grass); off
    // goes back to the clock.
    static void SetFixedSeed(bool on, uint32_t seed = 0);

    struct PatchRecord {
        uint32_t blades;
        Qov::Vector3 centre;
    };
    const std::vector<PatchRecord>& GetPatches() const { return patches; }
    // Every fault of the files read so far, one line each (also logged).
    const std::vector<std::string>& GetProblems() const { return problems; }
    // The answer of every AddGrass so far, in call order.
    const std::vector<bool>& GetResults() const { return results; }
    // The blades of the last placement (kept until the next).
    const std::vector<GrassBlade>& GetLastBlades() const { return lastBlades; }
    // The circle around every patch so far (centre x, y, radius; radius 0: none yet).
    const float* GetFieldCircle() const { return field; }
    const char* GetMaterialName() const { return materialName.c_str(); }
    Qov::Material* GetMaterial() const { return material; }
    bool HasGrassMaterial() const { return grassMaterial != 0; }
    bool WasDefinitionRead() const { return definitionRead != 0; }
    uint32_t GetInstanceNumber() const { return instance; }
    const std::vector<GrassTextureRect>& GetRectangles() const { return rectangles; }
    int32_t GetMaxGrassPerChunk() const { return maxGrassPerChunk; }
    int32_t GetMaxGrassPerPolygon() const { return maxGrassPerPolygon; }
    float GetDensity() const { return density; }
    float GetRotateLimit() const { return rotateLimit; }
    const float* GetViewPoint() const { return viewPoint; }

private:
    bool Place(const char* database, const char* source, const char* definition, const Qov::Vector3& position,
               const Qov::Quaternion& orientation);
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool ReadDefinition(const char* database, const char* name);
    void ReadSettings(const Qov::ConfigNode& root, const char* name);
    bool CollectSceneNodes(const Qov::ConfigNode& node, const char* name, const Qov::Vector3& position,
                           const Qov::Quaternion& orientation, int depth);
    void CollectMeshTriangles(const Qov::ConfigNode& geometry, const char* name, const Qov::Vector3& position,
                              const Qov::Quaternion& orientation);
    bool LoadGeometryFile(const char* database, const char* name, const Qov::Vector3& position,
                          const Qov::Quaternion& orientation);
    void MergeFieldCircle(float x, float y, float radius);

    uint32_t instance;
    uint8_t definitionRead = 0;
    uint8_t grassMaterial = 0;
    Level* level;
    Qov::RenderKernel* kernel;
    Qov::Material* material = nullptr;
    int32_t maxGrassPerChunk = 10000;
    int32_t maxGrassPerPolygon = 10;
    std::vector<GrassTextureRect> rectangles{GrassTextureRect{}};
    std::string materialName;
    Qov::RandomGenerator random;
    float density = 0.01f;
    float rotateLimit = 0.34906587f;
    float viewPoint[2] = {0.0f, 0.0f};
    float field[3] = {0.0f, 0.0f, 0.0f};
    std::vector<PatchRecord> patches;
    std::vector<bool> results;
    std::vector<std::string> problems;
    std::vector<GrassBlade> lastBlades;
    bool skippedFaces = false;
};

} // namespace Trellan
