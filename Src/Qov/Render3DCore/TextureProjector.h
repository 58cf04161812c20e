#pragma once
// TextureProjector: a scene node that casts a texture like a slide projector onto a chosen set of receivers
// (drawables seen through their TriangleGeometry side), which are drawn once more with the projected texture
// blended over them. During the view's draw a visible projector records its placement and frustum and queues
// itself in the kernel's "ProjectorCache"; the cache's flush asks each queued projector to draw those of its
// receivers that were drawn this frame and lie inside its frustum. The water caustics are such a projector.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DCore/Plane.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/RenderingCache.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class Display;
    class RenderKernel;
    class Texture;
    class TriangleGeometry;
    class ViewPort;

    class Projector
    {
    public:
        virtual ~Projector() = default;
        virtual int RenderReceivers(Display* display, ViewPort* viewport);
    };

    class ProjectorCache : public RenderingCache
    {
    public:
        static constexpr const char* kName = "ProjectorCache";
        static constexpr float kOrder = 60.0f;

        // The kernel's cache with one more reference, made and added when it has none.
        static ProjectorCache* Acquire(RenderKernel* kernel);
        static ProjectorCache* Get();
        void Reset() override { m_queue.clear(); }
        void BeginView(Display*, Layer*) override { m_queue.clear(); }
        void Flush(Display* display, Layer* viewport) override;
        void Add(Projector* projector) { m_queue.push_back(projector); }
        void Remove(Projector* projector);
        size_t GetQueuedCount() const { return m_queue.size(); }

    protected:
        ProjectorCache();
        ~ProjectorCache() override;

    private:
        std::vector<Projector*> m_queue;
    };

    class TextureProjector : public Projector, public Particle
    {
    public:
        // Holds a reference to the texture (may be null).
        TextureProjector(RenderKernel* kernel, bool alphaBlend, Texture* texture, bool clip);

        int32_t GetType() const override { return kTextureProjector; }
        bool IsInView(ViewPort* viewport) override;
        void Render(ViewPort* viewport, const Matrix4& matrix) override;
        void Draw(Display* display, Layer* layer, const RenderItem& item) override;
        Particle* Clone() const override;

        int RenderReceivers(Display* display, ViewPort* viewport) override;
        virtual void ComputeTextureMatrix(Display& display, const Matrix4& world, ViewPort* viewport);
        virtual void ComputeFrustum(const Matrix4& world);
        // 1 inside (in front of every plane), 2 outside (behind one), 3 straddling.
        virtual int IsSphereInside(const Vector3& centre, float radius) const;
        virtual void BeginProjection(Display& display);
        virtual void EndProjection(Display& display);

        // Degrees; a vertical angle of 0 takes the horizontal one.
        void SetFieldOfView(float horizontalDegrees, float verticalDegrees);
        // Negative: no far plane.
        void SetRange(float range);
        float GetRange() const { return m_range; }
        void AddReceiver(TriangleGeometry* receiver) { m_receivers.push_back(receiver); }
        // The first occurrence; nothing when absent.
        void RemoveReceiver(TriangleGeometry* receiver);
        const std::vector<TriangleGeometry*>& GetReceivers() const { return m_receivers; }

        Colour colour{1, 1, 1, 1};
        float textureScale = 1.0f;
        uint8_t debugDraw = 0;
        uint8_t alphaBlend;
        uint8_t clip;

        float GetHorizontalAngle() const { return m_horizontalAngle; }
        float GetVerticalAngle() const { return m_verticalAngle; }
        const Matrix4& GetTextureMatrix() const { return m_textureMatrix; }
        const Matrix4& GetWorldMatrix() const { return m_worldMatrix; }
        const Plane* GetFrustumPlanes() const { return m_planes; }
        Texture* GetTexture() const { return m_texture; }
        // Projects this texture from now on (a reference is added; null projects nothing).
        void SetTexture(Texture* texture);
        // The perspective of the texture matrix for the two angles.
        static Matrix4 Perspective(float horizontalAngle, float verticalAngle);

    protected:
        ~TextureProjector() override;
        void RecalculateBoundingSphere() override;
        // For projectors that move the texture further after ComputeTextureMatrix.
        Matrix4& MutableTextureMatrix() { return m_textureMatrix; }

    private:
        void BuildDebugBox();
        void DrawDebugBox(Display& display);

        Texture* m_texture;
        Matrix4 m_textureMatrix;
        Matrix4 m_worldMatrix;
        std::vector<TriangleGeometry*> m_receivers;
        float m_horizontalAngle;
        float m_verticalAngle;
        RenderKernel* m_kernel;
        float m_range = -1.0f;
        // Planes 1 to 4 the sides (normals inwards), 5 the far plane.
        Plane m_planes[5];
        struct DebugVertex
        {
            float x, y, z;
            uint32_t colour;
        };
        DebugVertex m_debugVertices[8] = {};
        uint16_t m_debugIndices[24] = {};
        ProjectorCache* m_cache = nullptr;
        uint8_t m_depthWritesTurnedOff = 0;
    };
}
