#pragma once
// The view the water benchmarks draw through: at the origin looking down -z with no rotation, so that the tiles'
// matrices are their model-view matrices, over a window of the given size.
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/ViewContext.h"

namespace QovBench
{
    class WaterBenchView : public Qov::Layer, public Qov::ViewContext
    {
    public:
        WaterBenchView(int32_t width, int32_t height)
            : Layer(Qov::PooledString("bench view"), 0, true), m_width(width), m_height(height)
        {
        }
        void Draw() override {}
        Qov::Matrix4 GetViewMatrix() const override { return Qov::Matrix4(); }
        Qov::Vector3 GetCameraPosition() const override { return Qov::Vector3(); }
        const Qov::ViewPlane* GetFrustumPlanes() const override { return m_planes; }
        Qov::ViewRect GetPixelRect() const override { return {0, 0, m_width, m_height}; }
        int32_t GetWindowHeight() const override { return m_height; }
        Qov::ViewRect GetSphereScreenRect(const Qov::Vector3&, float, const Qov::Matrix4&) const override
        {
            return {};
        }

    private:
        int32_t m_width, m_height;
        Qov::ViewPlane m_planes[6];
    };
}
