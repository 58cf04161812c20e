/*
 * Gives the simple shapes their material, chunks, own transform, drawing and picking. A shape
 * calls CreateMaterial, then AddChunk, then FillChunk; chunks and material sit in a counted Shared
 * block that clones also hold. Render queues an item with the node's world matrix, and Draw later
 * adds the primitive's own transform and submits the chunks. Picking rejects by bounding sphere,
 * carries the query into the shape's frame, lets the shape find its hit and carries the point
 * back. Scale is left out of that trip, so each shape must apply it itself.
 */
#include "Qov/Render3DCore/RenderPrimitive.h"

#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace Qov
{
    namespace
    {
        // Primitives are not lit: every draw gets this empty list.
        const LightList& PrimitiveNoLights()
        {
            // Submit is given the address of this list, and a static keeps that address valid
            // after the draw call returns.
            static const LightList lights;
            return lights;
        }

        Matrix3 PrimitiveRotation(const Quaternion& q)
        {
            Matrix3 m;
            q.ToMatrix3(m);
            return m;
        }

        // The transpose of a rotation is its inverse, which is how ToShape undoes a rotation.
        Matrix3 PrimitiveTranspose(const Matrix3& m)
        {
            Matrix3 t;
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    t.At(row, column) = m.At(column, row);
            return t;
        }

        Vector3 PrimitiveApply(const Matrix3& r, const Vector3& p)
        {
            return Vector3(r.At(0, 0) * p.x + r.At(0, 1) * p.y + r.At(0, 2) * p.z,
                           r.At(1, 0) * p.x + r.At(1, 1) * p.y + r.At(1, 2) * p.z,
                           r.At(2, 0) * p.x + r.At(2, 1) * p.y + r.At(2, 2) * p.z);
        }
    }

    RenderPrimitive::Shared::~Shared()
    {
        // Runs when the last primitive sharing the block lets go, and gives back one reference for
        // each chunk and one for the material.
        for (GeometryChunk* chunk : chunks)
            chunk->Release();
        if (material)
            material->Release();
    }

    // Each primitive starts with a block of its own and CopyTo swaps in another one, so m_shared
    // is used without null checks.
    RenderPrimitive::RenderPrimitive() : m_shared(new Shared()) {}

    RenderPrimitive::~RenderPrimitive() { m_shared->Release(); }

    void RenderPrimitive::Render(ViewPort* viewport, const Matrix4& matrix)
    {
        RenderItem item;
        item.world = matrix;
        item.element = this;
        item.word = 0;
        viewport->AddItem(item);
    }

    Matrix4 RenderPrimitive::ComposeDrawMatrix(const Matrix4& world) const
    {
        Matrix4 matrix = world;
        // With no flag raised the world matrix is used as it stands. Once one is raised, scale and
        // offset are both applied, whichever flag it was.
        if (m_transformFlags & (kOwnOrientation | kOwnOffset | kOwnScale))
        {
            Matrix4 s;
            if (m_transformFlags & kOwnOrientation)
            {
                Matrix3 r = PrimitiveRotation(m_primitiveOrientation);
                const float scale[3] = {m_scale.x, m_scale.y, m_scale.z};
                for (int row = 0; row < 3; ++row)
                    for (int column = 0; column < 3; ++column)
                        s.At(row, column) = r.At(row, column) * scale[column];
            }
            else
            {
                s.At(0, 0) = m_scale.x;
                s.At(1, 1) = m_scale.y;
                s.At(2, 2) = m_scale.z;
            }
            s.At(0, 3) = m_offset.x;
            s.At(1, 3) = m_offset.y;
            s.At(2, 3) = m_offset.z;
            matrix.MultiplyInPlace(s);
        }
        return matrix;
    }

    void RenderPrimitive::Draw(Display* display, Layer* layer, const RenderItem& item)
    {
        Material* material = m_shared->material;
        if (!material)
            return;
        const Matrix4 matrix = ComposeDrawMatrix(item.world);
        for (GeometryChunk* chunk : m_shared->chunks)
            material->Submit(display, layer, chunk, &PrimitiveNoLights(), matrix);
    }

    float RenderPrimitive::GetAlpha() const
    {
        // SetAlpha gives the chunks one common value, so the first can speak for them; a primitive
        // without chunks reports opaque.
        return m_shared->chunks.empty() ? 1.0f : m_shared->chunks.front()->GetAlpha();
    }

    uint32_t RenderPrimitive::SetAlpha(float alpha)
    {
        Display* display = m_kernel ? m_kernel->GetDisplay() : nullptr;
        if (display)
            for (GeometryChunk* chunk : m_shared->chunks)
                chunk->SetVertexAlpha(*display, alpha);
        return Particle::SetAlpha(alpha);
    }

    void RenderPrimitive::SetScale(const Vector3& scale)
    {
        m_scale = scale;
        // The flag is raised but not lowered again here. Going back to a scale of 1 therefore
        // keeps the composed path, with the same result.
        if (std::fabs(scale.x) > 0.01f || std::fabs(scale.y) > 0.01f || std::fabs(scale.z) > 0.01f)
            m_transformFlags |= kOwnScale;
        InvalidateBounds();
    }

    void RenderPrimitive::SetPrimitiveOrientation(const Quaternion& orientation)
    {
        m_primitiveOrientation = orientation;
        // For a unit quaternion w = 1 means no rotation.
        if (orientation.w != 1.0f)
            m_transformFlags |= kOwnOrientation;
        InvalidateBounds();
    }

    void RenderPrimitive::AddOffset(const Vector3& offset)
    {
        // Offsets add up, and the threshold is tested on the sum: two calls with x = 0.006 raise
        // the flag on the second, at 0.012.
        m_offset += offset;
        if (std::fabs(m_offset.x) > 0.01f || std::fabs(m_offset.y) > 0.01f || std::fabs(m_offset.z) > 0.01f)
            m_transformFlags |= kOwnOffset;
        InvalidateBounds();
    }

    bool RenderPrimitive::CreateMaterial(RenderKernel* kernel, const Colour& colour, uint32_t creationFlags)
    {
        // The material can be set once only; a second call fails and leaves the flags and colour
        // as they were.
        if (m_shared->material)
            return false;
        m_kernel = kernel;
        m_creationFlags = creationFlags;
        Display* display = kernel ? kernel->GetDisplay() : nullptr;
        MaterialManager* manager = kernel ? kernel->GetMaterialManager() : nullptr;
        if (!display || !manager)
            return false;
        char name[64];
        // The name is the lookup key and carries the colour as hexadecimal: a packed value of
        // 0xFF00FF00 gives RPM_Color_FF00FF00m.notex.
        std::snprintf(name, sizeof name, "RPM_Color_%X%s", display->PackColour(colour), "m.notex");
        Material* material = nullptr;
        if (manager->GetMaterial(material, name) != 0 || !material)
        {
            // A failed lookup may still have handed over a material, whose reference must be given
            // back.
            if (material)
                material->Release();
            return false;
        }
        DisplayMaterial& colours = material->GetDisplayMaterial();
        colours.ambient = colours.diffuse = colours.specular = colours.emissive = colour;
        material->SetAlpha(colour.a);
        material->SetTwoSided((creationFlags & kTwoSided) != 0);
        // The reference from the lookup now belongs to the shared block, whose destructor releases
        // it.
        m_shared->material = material;
        m_shared->colour = colour;
        return true;
    }

    uint32_t RenderPrimitive::PackedColour() const
    {
        Display* display = m_kernel ? m_kernel->GetDisplay() : nullptr;
        // Without a kernel or display the colour falls back to all bits set, which is opaque
        // white.
        return display ? display->PackColour(m_shared->colour) : 0xFFFFFFFFu;
    }

    GeometryChunk* RenderPrimitive::AddChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                            int32_t usageKind)
    {
        // Fails until CreateMaterial has succeeded, since the chunk is made by the material.
        if (!m_shared->material || vertexCount == 0 || vertexCount > kMaxVertices)
            return nullptr;
        ChunkCreateInfo info;
        info.valid = 1;
        info.flags = 1; // vertex colours
        GeometryChunk* chunk = m_shared->material->CreateChunk(vertexCount, primitiveCount, indexCount, 0, usageKind, &info);
        if (!chunk)
            return nullptr;
        ComponentAccess positions = chunk->GetComponentForWrite(kVcPosition);
        // The positions are cleared over the chunk's own vertex count, so a vertex that FillChunk
        // doesn't reach lies at the origin. Stepping by stride leaves the other components alone.
        if (positions.data)
            for (uint32_t i = 0; i < chunk->GetVertexCount(); ++i)
                std::memset(positions.data + static_cast<size_t>(i) * positions.stride, 0, sizeof(float) * 3);
        // From here the shared block owns the chunk and releases it, even if FillChunk fails
        // later.
        m_shared->chunks.push_back(chunk);
        return chunk;
    }

    bool RenderPrimitive::FillChunk(GeometryChunk* chunk, const std::vector<Vector3>& points,
                                    const std::vector<uint16_t>& indices)
    {
        // Checked before the first write, so the copies below cannot run past the chunk. A chunk
        // larger than the data is accepted.
        if (chunk->GetVertexCount() < points.size() || chunk->GetIndexCount() < indices.size())
            return false;
        const uint32_t colour = PackedColour();
        ComponentAccess positions = chunk->GetComponentForWrite(kVcPosition);
        ComponentAccess colours = chunk->GetComponentForWrite(kVcColour);
        for (size_t i = 0; i < points.size(); ++i)
        {
            if (positions.data)
            {
                const float xyz[3] = {points[i].x, points[i].y, points[i].z};
                std::memcpy(positions.data + i * positions.stride, xyz, sizeof xyz);
            }
            // A component the chunk doesn't provide is skipped, whereas missing index storage
            // fails the call below.
            if (colours.data)
                std::memcpy(colours.data + i * colours.stride, &colour, sizeof colour);
        }
        if (!indices.empty())
        {
            uint16_t* out = chunk->GetIndicesForWrite();
            if (!out)
                return false;
            std::memcpy(out, indices.data(), indices.size() * sizeof(uint16_t));
        }
        // Both marks come before the upload. A chunk of another kind, or one without a display, is
        // left marked and counts as success.
        chunk->MarkChanged(true);
        chunk->MarkIndicesChanged(true);
        Display* display = m_kernel ? m_kernel->GetDisplay() : nullptr;
        if (auto* stream = dynamic_cast<GeometryChunkSingleStream*>(chunk); stream && display)
            return stream->Upload(*display);
        return true;
    }

    void RenderPrimitive::CopyTo(RenderPrimitive& target) const
    {
        CopyPropertiesTo(target);
        // The new block is referenced before the old one is released, so the block survives when
        // source and target already share it.
        m_shared->AddRef();
        target.m_shared->Release();
        target.m_shared = m_shared;
        target.m_primitiveOrientation = m_primitiveOrientation;
        target.m_offset = m_offset;
        target.m_scale = m_scale;
        target.m_kernel = m_kernel;
        target.m_creationFlags = m_creationFlags;
        target.m_transformFlags = m_transformFlags;
    }

    void RenderPrimitive::RecalculateBoundingSphere()
    {
        m_flags &= static_cast<uint8_t>(~kSphereStale);
        // The centre takes the same path as a point in FromShape: own orientation, offset, node
        // orientation, position. GetCentre has already applied the scale. An unrotated cone with
        // its centre at z = 0.75, offset (1, 0, 0) and node position (5, 0, 0) ends up at (6, 0,
        // 0.75).
        Vector3 c;
        GetCentre(c);
        const Quaternion& node = GetOrientationQuaternion();
        const Vector3 zero;
        if (!(c == zero))
        {
            if (!(m_offset == zero))
            {
                if (m_transformFlags & kOwnOrientation)
                    c = m_primitiveOrientation.Rotate(c);
                c += m_offset;
                if (node.w != 1.0f)
                    c = PrimitiveApply(GetOrientation(), c);
            }
            else
            {
                // Without an offset between them the two rotations merge into one, the primitive's
                // own acting first.
                Quaternion q = (m_transformFlags & kOwnOrientation) ? Multiply(node, m_primitiveOrientation) : node;
                if (q.w != 1.0f)
                    c = q.Rotate(c);
            }
        }
        else if (m_transformFlags & kOwnOffset)
        {
            // A centre at the origin is not moved by the primitive's own rotation, so only the
            // offset has to be turned with the node.
            c = node.w != 1.0f ? PrimitiveApply(GetOrientation(), m_offset) : m_offset;
        }
        c += GetPosition();
        m_sphere.m_radius = m_sphere.m_horizontalRadius = GetRadius();
        StoreSphereCentre(c);
    }

    Line RenderPrimitive::ToShape(const Line& query) const
    {
        // Undoes the steps of FromShape in reverse order; the two must stay matched. With position
        // (5, 0, 0), offset (1, 0, 0) and no rotation, an x of 8 becomes 2. These steps keep
        // lengths, so distances along the line stay true.
        Line local = query;
        local.Translate(-GetPosition());
        if (GetOrientationQuaternion().w != 1.0f)
            local.Transform(PrimitiveTranspose(GetOrientation()));
        local.Translate(-m_offset);
        if (m_primitiveOrientation.w != 1.0f)
            local.Transform(PrimitiveTranspose(PrimitiveRotation(m_primitiveOrientation)));
        return local;
    }

    Vector3 RenderPrimitive::FromShape(const Vector3& point) const
    {
        Vector3 p = point;
        if (m_primitiveOrientation.w != 1.0f)
            p = PrimitiveApply(PrimitiveRotation(m_primitiveOrientation), p);
        p += m_offset;
        if (GetOrientationQuaternion().w != 1.0f)
            p = PrimitiveApply(GetOrientation(), p);
        return p + GetPosition();
    }

    template <class Query, class LocalHit>
    bool RenderPrimitive::Collide(const Query& query, CollisionResult& result, const Particle* ignore, LocalHit hit)
    {
        // Primitives created without kPickable don't take part in picking.
        if (!(m_creationFlags & kPickable) || this == ignore)
            return false;
        const Sphere& sphere = GetBoundingSphere(true);
        // The small margin lets through a query that just touches the sphere: at radius 5 and
        // squared distance 25 the difference is 0, which passes. Written as a negation, the test
        // also rejects NaN.
        if (!(query.DistanceSquared(sphere.m_centre) - sphere.m_radius * sphere.m_radius < 0.0001f))
            return false;
        Vector3 h;
        if (!hit(static_cast<const Line&>(query), h))
            return false;
        // The shape tests the segment as a plain line, so a hit beyond the segment's ends has to
        // be dropped here.
        if constexpr (std::is_same_v<Query, LineSegment>)
        {
            if (!query.ContainsProjection(h))
                return false;
        }
        return OfferHit(query, result, h, this);
    }

    bool Render2DPrimitive::HitLocal(const Line& query, Vector3& hit) const
    {
        const Line local = ToShape(query);
        const Vector3& o = local.GetOrigin();
        const Vector3& d = local.GetDirection();
        Vector3 p = o;
        // An origin lying exactly in the plane is its own hit point, whatever the direction.
        if (o.z != 0.0f)
        {
            // A one-sided shape can be hit only by a line travelling towards -z, that is, from its
            // +z side.
            if (!IsTwoSided() && d.z > -1.1920929e-7f)
                return false;
            // Rejects lines that are nearly parallel for their distance from the plane and lines
            // that move away from it. What remains has a positive step: o.z = 4 and d.z = -0.5
            // give 8.
            if (std::fabs(d.z) < std::fabs(o.z) * 1.1920929e-7f || (o.z > 0.0f) == (d.z > 0.0f))
                return false;
            p = o + d * (-o.z / d.z);
        }
        if (!Contains(p))
            return false;
        hit = FromShape(p);
        return true;
    }

    bool Render2DPrimitive::TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore)
    {
        // Both overloads pass the same test; the query type alone decides whether Collide also
        // checks the segment's ends.
        return Collide(query, result, ignore, [this](const Line& q, Vector3& h) { return HitLocal(q, h); });
    }

    bool Render2DPrimitive::TestCollision(const Line& query, CollisionResult& result, const Particle* ignore)
    {
        return Collide(query, result, ignore, [this](const Line& q, Vector3& h) { return HitLocal(q, h); });
    }

    bool Render3DPrimitive::HitLocal(const Line& query, Vector3& hit) const
    {
        Vector3 local;
        // The shape answers in its own frame with the scale already applied, so FromShape has only
        // rotations and shifts to add.
        if (!IntersectLocal(ToShape(query), local))
            return false;
        hit = FromShape(local);
        return true;
    }

    bool Render3DPrimitive::TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore)
    {
        return Collide(query, result, ignore, [this](const Line& q, Vector3& h) { return HitLocal(q, h); });
    }

    bool Render3DPrimitive::TestCollision(const Line& query, CollisionResult& result, const Particle* ignore)
    {
        return Collide(query, result, ignore, [this](const Line& q, Vector3& h) { return HitLocal(q, h); });
    }
}
