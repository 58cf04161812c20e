#pragma once
// Drawing the stencil shadows. Volumes queue themselves in the one ShadowCache while the scene updates; the
// kernel flushes the cache after the view's opaque caches, and the flush counts every queued volume into the
// stencil buffer (z-pass or z-fail, two-sided when the display has it) and then multiplies every pixel whose
// stencil value is at least 1 by the shadow colour with one quad of the ShadowDarkLayer, clearing the stencil
// as it goes. The "VolumeShadows" vertex program extrudes volumes when the display runs vertex programs; the
// CPU extrudes them otherwise and closes them at the near plane.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/Overlay.h"
#include "Qov/RenderSystem/RenderingCache.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class Camera;
    class Display;
    class RenderKernel;
    class ShadowVolume;
    struct ShadowVolumeRenderData;
    class VertexProgram;
    class ViewPort;

    class ShadowDarkLayer : public Overlay
    {
    public:
        static constexpr const char* kName = "ShadowDarkLayer";
        static constexpr int32_t kOrder = -99;

        ShadowDarkLayer();
        void Draw() override {}
        void SetColour(float red, float green, float blue, float alpha);
        const Colour& GetColour() const { return m_colour; }
        // The darkening quad over the camera's whole view.
        void DrawQuad(Display& display, const Camera& camera);
        static ShadowDarkLayer* Get();

    private:
        Colour m_colour{0.7f, 0.7f, 0.7f, 1.0f};
        // The quad's four vertices (position and packed colour), kept for the display to read.
        float m_quad[4][4] = {};
    };

    class ShadowCache : public RenderingCache
    {
    public:
        static constexpr const char* kName = "ShadowCache";
        static constexpr float kOrder = 40.0f;

        ShadowCache();
        void Reset() override { m_queue.clear(); }
        void BeginView(Display*, Layer*) override {}
        void Flush(Display* display, Layer* viewport) override;
        void Add(ShadowVolume* volume) { m_queue.push_back(volume); }
        // A volume going away leaves the queue.
        void Remove(ShadowVolume* volume);
        size_t GetQueuedCount() const { return m_queue.size(); }
        static ShadowCache* Get();

    protected:
        ~ShadowCache() override;

    private:
        std::vector<ShadowVolume*> m_queue;
    };

    // The module state the generators, render data and volumes share.
    namespace ShadowModule
    {
        // The first generator (with a kernel) creates the cache and the dark layer; the last removes them.
        void RegisterGenerator(RenderKernel* kernel);
        void UnregisterGenerator();
        // Asked of the display when the first generator of a kernel registers.
        bool StencilAvailable();
        // 1 or 2: the cache draws; set to 1 by every generator made.
        int32_t GetMode();
        void SetMode(int32_t mode);
        uint32_t GetGeneratorCount();
        uint32_t GetLiveRenderDataCount();
        // The program of a choice (1 to 4), or null.
        VertexProgram* GetProgram(int32_t choice);
        // The capabilities asked when the first render data was made.
        bool HasCapability(int capability);
    }

    // The "VolumeShadows" program family text, registered once when the first render data is made.
    const char* VolumeShadowsText();

    // The stencil passes of one volume (the volume's model-view as world matrix).
    void DrawShadowVolume(Display& display, ViewPort* viewport, ShadowVolume& volume);
    // The pixel rectangle (display coordinates, y from the bottom) the volume's swept prism can cover, clipped to
    // the viewport; empty when the prism lies behind the near plane.
    DisplayRect ShadowScreenRect(Display& display, const ViewPort& viewport, const ShadowVolumeRenderData& data);
    // The CPU path's near capping: the triangles to draw (the volume's own or a copy cut at a plane just beyond
    // the near plane, the part nearer the eye laid onto the plane). Vertices and triangles are written to the
    // output vectors.
    void CapShadowAtNearPlane(const ShadowVolumeRenderData& data, const Matrix4& modelView, float nearDistance,
                              std::vector<Vector3>& vertices, std::vector<uint16_t>& indices);
}
