#pragma once
// The visible sun of the main view. The sun's body is never drawn as a plane: while the background sky is drawn
// the sun hands its geometry and matrix to this cache, and once the main view has drawn the world the cache runs
// three passes over the sun's screen rectangle. The first draws the body at the far plane into the alpha channel
// only, so that exactly its unhidden pixels get alpha, and grabs that alpha into a small texture; the second adds
// forty enlarged, fading copies of the grab tinted with the sun's colour (the disc and its halo); the third, with
// fragment programs, adds a glow texture over the whole view, scaled by the visible part of the sun (the grab's
// smallest mipmap level) and by how near the sun stands to the centre of the view.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/Modifier.h"
#include "Qov/RenderSystem/RenderingCache.h"
#include "Qov/RenderSystem/ViewContext.h"

namespace Qov {
class DisplayTexture;
class GeometryChunk;
class Material;
class RenderKernel;
class ResourceDatabase;
class Texture;
class TextureCombiner;
class VertexProgram;
class ViewPort;
} // namespace Qov

namespace Trellan {

class SkySunGlow : public Qov::RenderingCache, public Qov::Modifier {
public:
    static constexpr const char* kCacheName = "SkySunGlowCache";
    static constexpr float kOrder = 15.5f;
    static constexpr const char* kModifierName = "SkySunGlow";
    static constexpr float kPriority = 0.5f;
    static constexpr int kGrabSize = 256;
    static constexpr int kGrabLevels = 9;
    static constexpr int kBlurQuads = 40;
    // The display capability of fragment programs: without it there is no bright pass.
    static constexpr int kCapFragmentPrograms = 16;
    static constexpr const char* kGlareSource = "SunGlareZ_Vtx";
    static constexpr const char* kGlareProgram = "SunGlareZ_OneTex";
    static constexpr const char* kBlurSource = "SunBlur_Vtx";
    static constexpr const char* kBlurProgram = "SunBlur_OneTex";
    static constexpr const char* kBlurCombiner = "SunBlur";
    static constexpr const char* kBrightCombiner = "SunBright";

    // The cache of the kernel under its name, with a reference for the caller, or a new one added to the kernel's
    // caches for the target viewport.
    static SkySunGlow* Obtain(Qov::RenderKernel* kernel, Qov::ViewPort* target);

    SkySunGlow(Qov::RenderKernel* kernel, Qov::ViewPort* target);

    // The texture of the path drawn by the bright pass (none for an empty path) and its border share.
    void SetGlowTexture(Qov::ResourceDatabase* database, const char* path, float scale);
    // The sun of this frame: its matrix under the display's projection, its screen rectangle, texture and
    // colour.
    void Add(Qov::Display& display, Qov::Layer* viewport, Qov::Material* material, Qov::GeometryChunk* geometry,
             const Qov::Matrix4& modelView, float dayTime);

    // ---- RenderingCache ----
    void Reset() override;
    void BeginView(Qov::Display* display, Qov::Layer* viewport) override;
    void Flush(Qov::Display* display, Qov::Layer* viewport) override;
    // ---- Modifier ----
    int Update(float) override { return Qov::kModifierOk; }

    // The bright pass's strength: the visible share of a whole sun at the centre of the view, falling to 0 half
    // a view away, faded over the first and last twentieth of the day. The rectangle is in display pixels (y
    // from the bottom); the view's origin in the same terms.
    static float Brightness(const Qov::Rect& sun, int32_t viewX, int32_t viewY, int32_t viewWidth,
                            int32_t viewHeight, float dayTime);
    // The glow texture's coordinates at the view's left and right (s) and top and bottom (t) for a sun at the
    // normalised device point (nx, ny).
    static void GlowCoordinates(float glowScale, float nx, float ny, float aspect, float out[4]);
    // The blur pass's corner offsets (four (x, y, dx, dy)) and grab coordinates (four (s, t, 0, 1)) for the sun
    // rectangle in a view.
    static void BlurCorners(const Qov::Rect& sun, int32_t viewX, int32_t viewY, int32_t viewWidth,
                            int32_t viewHeight, int32_t displayHeight, float offsets[16], float coordinates[16]);

    const Qov::Rect& GetSunRect() const { return m_sunRect; }
    const float* GetSunRows() const { return m_rows; }
    const Qov::Colour& GetSunColour() const { return m_colour; }
    Qov::Texture* GetGlowTexture() const { return m_glowTexture; }
    float GetGlowScale() const { return m_glowScale; }
    Qov::DisplayTexture* GetGrabTexture() const { return m_grab; }
    Qov::GeometryChunk* GetBlurMesh() const { return m_blurMesh; }
    Qov::VertexProgram* GetGlareProgram() const { return m_glare; }
    Qov::VertexProgram* GetBlurProgram() const { return m_blur; }
    Qov::TextureCombiner* GetBlurCombiner() const { return m_blurCombiner; }
    Qov::TextureCombiner* GetBrightCombiner() const { return m_brightCombiner; }
    bool HasFragmentPrograms() const { return m_fragmentPrograms; }
    Qov::ViewPort* GetTargetViewport() const { return m_target; }

    // The built-in program texts, registered once per process.
    static void RegisterProgramTexts(bool fragmentPrograms);
    static const char* GlareText();
    static const char* BlurText();
    static const char* BlurCombinerText();
    static const char* BrightCombinerText();

protected:
    ~SkySunGlow() override;

private:
    bool Acts(Qov::Layer* viewport) const;
    void BuildBlurMesh();
    void ClearSun();
    void DrawBlur(Qov::Display& display, const Qov::Rect& sun, const Qov::ViewRect& view);
    void DrawBright(Qov::Display& display, const Qov::Rect& sun, const Qov::ViewRect& view);

    Qov::RenderKernel* m_kernel;
    Qov::ViewPort* m_target;
    bool m_fragmentPrograms = false;
    Qov::DisplayTexture* m_grab = nullptr;
    Qov::Texture* m_sunTexture = nullptr;
    Qov::Texture* m_glowTexture = nullptr;
    float m_glowScale = 0.0f;
    Qov::GeometryChunk* m_sunGeometry = nullptr;
    float m_rows[16] = {};
    Qov::Rect m_sunRect;
    Qov::Colour m_colour{1, 1, 1, 1};
    float m_dayTime = 0.5f;
    Qov::GeometryChunkTemplate<Qov::PackedVertexP>* m_blurMesh = nullptr;
    Qov::VertexProgram* m_glare = nullptr;
    Qov::VertexProgram* m_blur = nullptr;
    Qov::TextureCombiner* m_blurCombiner = nullptr;
    Qov::TextureCombiner* m_brightCombiner = nullptr;
};

} // namespace Trellan
