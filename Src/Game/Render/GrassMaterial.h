#pragma once
// The grass material ("m.grass", plugin "grass"): one alpha-tested texture drawn through a vertex program that
// sways the tips of the blades with an idle wiggle and with gust fronts sweeping across the field. The grass
// manager of a level makes one under its own name, writes its wind settings, drives its clock and tells it the
// circle the grass covers; the patches draw through it. Blade vertices are in world coordinates.
#include "Qov/RenderSystem/Material.h"

#include <cstdint>

namespace Qov {
class MaterialChunkCache;
class VertexProgram;
} // namespace Qov

namespace Trellan {

class ApplicationServices;

// The built-in vertex-program text "grass" with its eight programs on the layout "PTA12".
struct GrassProgramTexts {
    static constexpr const char* kSourceName = "grass";
    static constexpr const char* kWindProgram = "grassWindScale_t1";
    static constexpr const char* kStillProgram = "grassScale_t1";
    static constexpr int kProgramCount = 8;
    static const char* Source();
    static const char* const* ProgramNames();
    // Registers the text with the program system, once per process.
    static void Register();
};

class GrassMaterial : public Qov::Material {
public:
    static constexpr float kDefaultInverseWavelength = 0.05f;

    // The application whose level ambient colour raises the grass's; none adds black.
    static void SetApplication(ApplicationServices* application) { s_application = application; }
    static ApplicationServices* GetApplication() { return s_application; }

    // The programs and the cache are referenced; null programs draw nothing.
    GrassMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunkCache, Qov::VertexProgram* windProgram,
                  Qov::VertexProgram* stillProgram);

    Qov::Material* Clone() override;
    bool Equals(const Qov::Material& other) const override;
    void SetTimeValue(float value) override;
    Qov::PooledString GetType() const override;
    Qov::GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                    uint32_t extra, int32_t usage, const Qov::ChunkCreateInfo* info) override;
    int MakeTextureUnique(int channel) override;
    Qov::Texture* GetTexture(int channel) override;
    const Qov::Texture* GetTextureConst(int channel) const override;
    int SetTexture(int channel, Qov::Texture* texture, int32_t source) override;
    int SetTextureByName(int channel, Qov::ResourceDatabase* database, const char* name, int32_t source) override;
    void BeginRender(Qov::Display& display, void* passData, bool keepState) override;
    void EndRender(Qov::Display& display, void* passData, bool keepState) override;
    void Submit(Qov::Display* display, Qov::Layer* view, Qov::GeometryChunk* chunk, const Qov::LightList* lights,
                const Qov::Matrix4& matrix) override;
    void DrawChunk(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* chunk, const Qov::LightList* lights,
                   const Qov::Matrix4& matrix) override;
    void DrawChunks(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* const* chunks,
                    const Qov::LightList* const* lights, const Qov::Matrix4* matrices, uint32_t count) override;
    void DrawChunkTriangles(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* chunk,
                            const Qov::LightList* lights, const Qov::Matrix4& matrix, uint32_t indexCount,
                            const uint16_t* indices, uint32_t primitiveCount, int32_t primitiveCode) override;

    // Asks the texture to load when it is not ready (called when a patch is queued).
    void TouchTexture();
    // The gust timing and the program's constants for the program about to draw.
    virtual void SetProgramConstants(Qov::Display& display, Qov::VertexProgram& program);
    // The program a draw uses now: the wind program while grass sways, else the still one.
    Qov::VertexProgram* CurrentProgram() const;

    // ---- the wind settings (the grass definition's keys); bad values are refused with a log line
    void SetWindStrength(float x, float y);
    void SetWindFrequency(float frequency);
    void SetGustFrequency(float frequency);
    void SetWindWavelength(float wavelength);
    void SetGustWavelength(float wavelength);
    void SetGustMultiplier(float multiplier) { gustMultiplier = multiplier; }
    void SetAlphaMaskRef(float reference) { alphaMaskRef = reference; }
    // The circle the grass covers (centre x, y, radius).
    void SetFieldCircle(float x, float y, float radius)
    {
        field[0] = x;
        field[1] = y;
        field[2] = radius;
    }

    float clock = 0.0f;
    float gustStart = -1.0f;
    float gustEnd = 0.0f;
    float windStrength[2] = {1.0f, 1.0f};
    float windFrequency = 1.0f;
    float gustFrequency = 1.0f;
    float inverseWindWavelength = kDefaultInverseWavelength;
    float inverseGustWavelength = kDefaultInverseWavelength;
    float gustMultiplier = 2.0f;
    float alphaMaskRef = 0.4f;
    uint8_t clockReset = 0;
    float field[3] = {0.0f, 0.0f, 10.0f};

    int32_t GetConstantIndex(int which) const { return m_constants[which]; }
    enum Constant { kGust, kWind, kOrigin, kAmbient, kWindStrength, kConstantCount };
    Qov::VertexProgram* GetWindProgram() const { return m_windProgram; }
    Qov::VertexProgram* GetStillProgram() const { return m_stillProgram; }
    Qov::MaterialChunkCache* GetChunkCache() const { return m_chunkCache; }

protected:
    ~GrassMaterial() override;

    void ApplyState(Qov::Display& display);
    void RestoreState(Qov::Display& display);
    // Program, constants and the camera's view as the model-view, then the draws through the program.
    template <class DrawEach>
    void DrawThroughProgram(Qov::Display& display, Qov::Layer* view, DrawEach drawEach);
    void ReplaceTexture(Qov::Texture* texture);

    Qov::Texture* m_texture = nullptr;
    int32_t m_constants[kConstantCount] = {-1, -1, -1, -1, -1};
    Qov::VertexProgram* m_windProgram = nullptr;
    Qov::VertexProgram* m_stillProgram = nullptr;
    Qov::MaterialChunkCache* m_chunkCache = nullptr;
    // The display's state kept between the beginning and the end of a draw.
    float m_savedAlphaReference = 0.0f;
    int32_t m_savedAlphaFunction = 7;
    bool m_savedAlphaTest = false;

    static inline ApplicationServices* s_application = nullptr;
};

// The material factory "grass": displays without vertex programs (capability 10) draw grass "onetex".
class GrassMaterialPlugin : public Qov::MaterialPlugin {
public:
    GrassMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId);

    bool IsSupported(Qov::Display* display, Qov::PooledString* kind) override;
    // Null when the cache or a program cannot be had on the kernel's display.
    Qov::Material* CreateMaterial(Qov::MaterialManager* manager, Qov::RenderKernel* kernel) override;
    // The cache and the two programs, once per kernel; the program manager's failure code, else 0.
    int Prepare(Qov::RenderKernel* kernel);

protected:
    ~GrassMaterialPlugin() override;

private:
    void ReleasePrograms();

    Qov::RenderKernel* m_kernel = nullptr;
    Qov::MaterialChunkCache* m_chunkCache = nullptr;
    Qov::VertexProgram* m_windProgram = nullptr;
    Qov::VertexProgram* m_stillProgram = nullptr;
};

} // namespace Trellan
