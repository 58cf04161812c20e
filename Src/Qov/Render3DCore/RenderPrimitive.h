#pragma once
// Render primitives: scene nodes drawing a simple coloured shape (plane, box, sphere, cone) filled, as grid
// lines or as an outline, with one untextured material named after the colour (so equal colours batch), their
// own geometry chunks and an own orientation, offset and per-axis scale inside the node. Pickable primitives
// answer the collision walk with an exact hit on their shape. Clones share the geometry and the material.
#include "Qov/Render3DCore/Particle.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/Material.h"

#include <vector>

namespace Qov
{
    class GeometryChunk;
    class RenderKernel;

    class RenderPrimitive : public Particle
    {
    public:
        enum CreationFlags : uint32_t
        {
            kOutline = 1,
            kGridLines = 2,
            kStyleMask = 3,
            kTwoSided = 4,
            kPickable = 8
        };
        enum TransformFlags : uint8_t
        {
            kOwnOrientation = 1,
            kOwnOffset = 2,
            kOwnScale = 4
        };
        // Shapes refuse geometry that 16-bit indices cannot address.
        static constexpr uint64_t kMaxVertices = 65536;

        // Queues one item for this primitive; children of a primitive are not rendered.
        void Render(ViewPort* viewport, const Matrix4& matrix) override;
        void Draw(Display* display, Layer* layer, const RenderItem& item) override;
        // The node's world matrix with the primitive's own orientation, scale and offset applied: what the
        // chunks are drawn with.
        Matrix4 ComposeDrawMatrix(const Matrix4& world) const;
        float GetAlpha() const override;
        uint32_t SetAlpha(float alpha) override;
        // A primitive answers its second collision entries as its first: it has no children to walk.
        bool TestCollisionSecond(const LineSegment& query, CollisionResult& result, const Particle* ignore) override
        {
            return TestCollision(query, result, ignore);
        }
        bool TestCollisionSecond(const Line& query, CollisionResult& result, const Particle* ignore) override
        {
            return TestCollision(query, result, ignore);
        }

        void SetScale(const Vector3& scale);
        const Vector3& GetScale() const { return m_scale; }
        void SetPrimitiveOrientation(const Quaternion& orientation);
        const Quaternion& GetPrimitiveOrientation() const { return m_primitiveOrientation; }
        void AddOffset(const Vector3& offset);
        const Vector3& GetOffset() const { return m_offset; }
        // Finds or makes the material "RPM_Color_<packed colour>m.notex"; false when the primitive already has
        // one or none can be had.
        bool CreateMaterial(RenderKernel* kernel, const Colour& colour, uint32_t creationFlags);
        // Radius and centre of the shape in its own frame.
        virtual float GetRadius() const { return 0.0f; }
        virtual void GetCentre(Vector3& out) const { out = Vector3(); }

        // A chunk from the material (usage kind 0 triangle list, 3 lines, 4 line strip) with CPU-lit vertex
        // colours, appended to the chunks; null when the material gives none or the count is too large.
        GeometryChunk* AddChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, int32_t usageKind);
        // Node properties, then shares the chunks and the material and copies the primitive's own fields.
        void CopyTo(RenderPrimitive& target) const;

        Material* GetMaterial() const { return m_shared->material; }
        const std::vector<GeometryChunk*>& GetChunks() const { return m_shared->chunks; }
        RenderKernel* GetKernel() const { return m_kernel; }
        uint32_t GetCreationFlags() const { return m_creationFlags; }
        uint8_t GetTransformFlags() const { return m_transformFlags; }
        bool IsTwoSided() const { return (m_creationFlags & kTwoSided) != 0; }

    protected:
        RenderPrimitive();
        ~RenderPrimitive() override;

        void RecalculateBoundingSphere() override;
        // Writes the material's packed colour into every vertex, the positions given, and the indices; then
        // commits the chunk to the display.
        bool FillChunk(GeometryChunk* chunk, const std::vector<Vector3>& positions, const std::vector<uint16_t>& indices);
        uint32_t PackedColour() const;

        // The query carried into the shape's frame and a point carried back.
        Line ToShape(const Line& query) const;
        Vector3 FromShape(const Vector3& point) const;
        // Steps 1, 2, 4 and 5 of a primitive's collision test around the shape's own hit.
        template <class Query, class LocalHit>
        bool Collide(const Query& query, CollisionResult& result, const Particle* ignore, LocalHit hit);

        // The chunks and the material, shared with clones.
        struct Shared : ReferenceCount
        {
            std::vector<GeometryChunk*> chunks;
            Material* material = nullptr;
            Colour colour;

        protected:
            ~Shared() override;
        };

        RenderKernel* m_kernel = nullptr;
        Shared* m_shared;
        Quaternion m_primitiveOrientation;
        Vector3 m_offset;
        Vector3 m_scale{1, 1, 1};
        uint32_t m_creationFlags = 0;
        uint8_t m_transformFlags = 0;
    };

    class Render2DPrimitive : public RenderPrimitive
    {
    public:
        // A point of the shape's z = 0 plane inside the shape.
        virtual bool Contains(const Vector3& point) const = 0;
        bool TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore) override;
        bool TestCollision(const Line& query, CollisionResult& result, const Particle* ignore) override;

    protected:
        bool HitLocal(const Line& query, Vector3& hit) const;
    };

    class Render3DPrimitive : public RenderPrimitive
    {
    public:
        // The ray in the shape's frame; the hit point in the same frame.
        virtual bool IntersectLocal(const Line& ray, Vector3& hit) const = 0;
        bool TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore) override;
        bool TestCollision(const Line& query, CollisionResult& result, const Particle* ignore) override;

    protected:
        bool HitLocal(const Line& query, Vector3& hit) const;
    };
}
