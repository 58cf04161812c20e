#pragma once
// The game's water material ("bridgeWater"): the engine's wave-grid water with one more mode, 3, that draws the
// mirrored scene of the game's reflection camera. A vertex program passes the eye vector, the Fresnel look-up
// coordinates and the wave lift of the depth; a fragment program bends the reflected eye ray by the animated
// normal map, projects it into the reflection texture, mixes it with the water colour through a Fresnel texture,
// lights it, fogs it under water and lifts the written depth by the wave height. Every other mode is the engine's.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/Water/WaterMaterial.h"

#include <cstdint>
#include <vector>

namespace Qov {
class Display;
class Texture;
class TextureCombiner;
class VertexProgram;
}

namespace Trellan {

class ApplicationServices;

// The display runs vertex programs 1.x and texture combiners (capabilities 11 and 14): the reflection mode can
// be offered.
bool WaterReflectionSupported(Qov::Display* display);

// The program texts of the material, kept here for their registration and for checks of their text.
struct TrxWaterProgramTexts {
    static constexpr const char* kVertexSourceName = "vsTrxWater";
    static constexpr const char* kVertexProgram = "vsTrxWaterZ";
    static constexpr const char* kPixelProgram = "psTrxWaterReflectionZ";
    static const char* VertexText();
    static const char* PixelText();
    // Once per process.
    static void Register();
};

class TrxWaterMaterial : public Qov::WaterMaterialFresWave {
public:
    static constexpr int kReflectionMode = 3;
    static constexpr int kFresnelSize = 64;
    enum GameFlags : uint8_t { kBuiltUnderWater = 1, kProgramsReady = 2 };

    // Every register the programs read for one tile: vertex locals by index, pixel registers 0 to 11.
    struct Parameters {
        Qov::Vector4 vertex[18];
        Qov::Vector4 pixel[12];
    };

    TrxWaterMaterial(Qov::MaterialManager* manager, Qov::RenderKernel* kernel, Qov::WaterDisplaySetup* setup,
                     const float* cosineTable);

    Qov::PooledString GetType() const override;
    void Update(float dt) override;
    void DrawChunks(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* const* chunks,
                    const Qov::LightList* const* lights, const Qov::Matrix4* matrices, uint32_t count) override;
    bool Setup(int unused, const Qov::WaterManagerConfig& config, Qov::WaterFrameClock* clock,
               Qov::WaterTextureAnimation* animation, int renderMode) override;
    bool SetRenderMode(int mode) override;
    void SetRefractionIndex(float n) override;

    // The 64 x 64 Fresnel weights for the camera above or under the water, filled into the texture.
    void BuildFresnelTexture();
    static void FresnelImage(const float* cosineTable, float r0, bool underWater, uint8_t* out);
    // The reflectance straight on for the refraction index: ((1 - n) / (1 + n))^2.
    static float BaseReflectance(float n);
    // The 64 x 64 cosines the Fresnel texture is made from.
    static void FillCosineTable(float* table);
    // The engine fog of the material follows the main viewport's water fog while the camera is under water.
    void ApplyFog();
    // The registers of one tile drawn with the model-view matrix under the view's world-to-eye matrix, the
    // display's projection giving the depth range.
    void ComputeParameters(const Qov::Matrix4& modelView, const Qov::Matrix4& view, const Qov::Matrix4& projection,
                           Parameters& out) const;
    // Mode 3 draws only with a reflection camera whose texture holds a reflection.
    bool CanDrawReflection() const;

    Qov::Texture* GetFresnelTexture() const { return fresnelTexture; }
    const std::vector<uint8_t>& GetFresnelTexels() const { return fresnelTexels; }
    Qov::VertexProgram* GetGameVertexProgram() const { return vertexProgram; }
    Qov::TextureCombiner* GetGamePixelProgram() const { return pixelProgram; }
    uint8_t GetGameFlags() const { return gameFlags; }
    float GetMaxHeight() const { return maxHeight; }
    float GetOpacity() const { return opacity; }
    int GetFresnelBuilds() const { return fresnelBuilds; }

protected:
    ~TrxWaterMaterial() override;

private:
    static ApplicationServices* Application();
    bool FogOn(ApplicationServices* application) const;
    Qov::Vector4 FogColour(ApplicationServices* application) const;
    void DrawReflection(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* const* chunks,
                        const Qov::Matrix4* matrices, uint32_t count);

    Qov::TextureCombiner* pixelProgram = nullptr;
    Qov::VertexProgram* vertexProgram = nullptr;
    Qov::Texture* fresnelTexture = nullptr;
    float maxHeight = 0.0f;
    const float* cosineTable;
    float opacity = 1.0f;
    uint8_t gameFlags = 0;
    std::vector<uint8_t> fresnelTexels;
    int fresnelBuilds = 0;
    float depthDifference = 0.0f;
};

class TrxWaterMaterialPlugin : public Qov::WaterMaterialFresWavePlugin {
public:
    TrxWaterMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId);

    // The reflection mode needs the programs; without them the engine's material is asked for instead.
    bool IsSupported(Qov::Display* display, Qov::PooledString* kind) override;
    Qov::Material* CreateMaterial(Qov::MaterialManager* manager, Qov::RenderKernel* kernel) override;

    // Entry (i, j) = 1 / sqrt(1 + (i s)^2 + (j s)^2), s = 20 / 64; shared by every material of the process.
    static const float* GetCosineTable() { return cosineTable; }

protected:
    ~TrxWaterMaterialPlugin() override;

private:
    static inline float* cosineTable = nullptr;
};

} // namespace Trellan
