/*
 * Projects a texture onto chosen receivers in an extra pass after the scene's ordinary drawing.
 * Render queues the projector as an item of the view; Draw then fixes its world matrix, texture
 * matrix and frustum planes and adds it to the shared ProjectorCache. When the cache is flushed,
 * RenderReceivers tests each receiver against those planes and draws the ones that pass between
 * BeginProjection and EndProjection. The planes and matrices are therefore only as fresh as the
 * last Draw.
 */
#include "Qov/Render3DCore/TextureProjector.h"

#include "Qov/Render3DCore/TriangleGeometry.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qov
{
    namespace
    {
        ProjectorCache* g_projectorCache = nullptr;

        constexpr float kDegreesToRadians = 3.1415927f * 0.0055555557f;

        // Copying the bytes with memcpy reinterprets them without breaking the aliasing rules, as
        // a pointer cast would.
        float BitsToFloat(uint32_t bits)
        {
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }

        // A zero vector comes back unchanged instead of being divided by its zero length.
        Vector3 ProjectorUnit(const Vector3& v)
        {
            const float length = v.Length();
            return length > 0.0f ? v * (1.0f / length) : v;
        }

        // The inverse of the frustum projection (angle vertical, aspect width over height, near and far).
        Matrix4 InversePerspective(float angle, float aspect, float nearDistance, float farDistance)
        {
            const float top = nearDistance * std::tan(angle / 2);
            const float right = top * aspect;
            Matrix4 p;
            for (float& v : p.m)
                v = 0.0f;
            p.At(0, 0) = nearDistance / right;
            p.At(1, 1) = nearDistance / top;
            // Depth runs from -1 at the near distance to 1 at the far one. With 0.1 and 1 the two
            // terms are about -1.222 and -0.222: z = -0.1 gives -0.1 over w = 0.1, and z = -1
            // gives 1 over w = 1.
            p.At(2, 2) = -(farDistance + nearDistance) / (farDistance - nearDistance);
            p.At(2, 3) = -2.0f * farDistance * nearDistance / (farDistance - nearDistance);
            p.At(3, 2) = -1.0f;
            p.Invert();
            return p;
        }
    }

    int Projector::RenderReceivers(Display*, ViewPort*) { return 0; }

    // ---- the cache ----

    ProjectorCache::ProjectorCache() : RenderingCache(PooledString(kName), kOrder) {}

    ProjectorCache::~ProjectorCache()
    {
        // A later Acquire may have put another cache here, so only the cache's own entry is
        // cleared.
        if (g_projectorCache == this)
            g_projectorCache = nullptr;
    }

    ProjectorCache* ProjectorCache::Get() { return g_projectorCache; }

    // Looks the cache up by name, so projectors of one kernel share one queue. Without a kernel
    // each call makes a separate cache that is registered nowhere. Either way the result becomes
    // the one Get answers, and the caller must release it.
    ProjectorCache* ProjectorCache::Acquire(RenderKernel* kernel)
    {
        ProjectorCache* cache = nullptr;
        if (kernel)
            cache = dynamic_cast<ProjectorCache*>(kernel->FindCache(PooledString(kName)));
        if (cache)
            cache->AddRef();
        else
        {
            cache = new ProjectorCache();
            if (kernel)
                kernel->AddCache(cache);
        }
        g_projectorCache = cache;
        return cache;
    }

    void ProjectorCache::Remove(Projector* projector)
    {
        // Erases every occurrence, since a projector drawn more than once in a view is queued more
        // than once.
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), projector), m_queue.end());
    }

    // The queue survives the flush; BeginView and Reset are what empty it. A layer that is not a
    // ViewPort reaches the projectors as null.
    void ProjectorCache::Flush(Display* display, Layer* viewport)
    {
        auto* view = dynamic_cast<ViewPort*>(viewport);
        for (Projector* projector : m_queue)
            projector->RenderReceivers(display, view);
    }

    // ---- the projector ----

    TextureProjector::TextureProjector(RenderKernel* kernel, bool blend, Texture* texture, bool clipBehind)
        : alphaBlend(blend), clip(clipBehind), m_texture(texture), m_horizontalAngle(45.0f * kDegreesToRadians),
          m_verticalAngle(45.0f * kDegreesToRadians), m_kernel(kernel)
    {
        if (m_texture)
            m_texture->AddRef();
        m_cache = ProjectorCache::Acquire(kernel);
        BuildDebugBox();
        // What it lights may be in view while the projector itself is small or off screen.
        SetSizeCulling(false);
    }

    bool TextureProjector::IsInView(ViewPort* viewport)
    {
        // Without a range the frustum is unbounded: it may reach into any view.
        return m_range < 0.0f ? viewport && viewport->GetCamera() : Particle::IsInView(viewport);
    }

    TextureProjector::~TextureProjector()
    {
        if (m_cache)
        {
            // The queue holds plain pointers, so the projector must leave it before it dies or a
            // later Flush would call a destroyed object.
            m_cache->Remove(this);
            m_cache->Release();
        }
        m_receivers.clear();
        if (m_texture)
            m_texture->Release();
    }

    void TextureProjector::SetFieldOfView(float horizontalDegrees, float verticalDegrees)
    {
        if (verticalDegrees == 0.0f)
            verticalDegrees = horizontalDegrees;
        m_horizontalAngle = horizontalDegrees * kDegreesToRadians;
        m_verticalAngle = verticalDegrees * kDegreesToRadians;
    }

    void TextureProjector::SetTexture(Texture* texture)
    {
        if (texture == m_texture)
            return;
        if (texture)
            texture->AddRef();
        if (m_texture)
            m_texture->Release();
        m_texture = texture;
    }

    void TextureProjector::SetRange(float range)
    {
        m_range = range;
        // The range feeds the bounding sphere in RecalculateBoundingSphere, so the stored bounds
        // no longer hold.
        InvalidateBounds();
    }

    void TextureProjector::RemoveReceiver(TriangleGeometry* receiver)
    {
        auto it = std::find(m_receivers.begin(), m_receivers.end(), receiver);
        if (it != m_receivers.end())
            m_receivers.erase(it);
    }

    // Widens the node's sphere to reach as far as the projection does. The default range of -1
    // exceeds no radius of zero or more and so changes nothing.
    void TextureProjector::RecalculateBoundingSphere()
    {
        Particle::RecalculateBoundingSphere();
        if (m_range > m_sphere.m_radius)
            m_sphere.m_radius = m_range;
        if (m_range > m_sphere.m_horizontalRadius)
            m_sphere.m_horizontalRadius = m_range;
    }

    void TextureProjector::Render(ViewPort* viewport, const Matrix4& matrix)
    {
        Particle::Render(viewport, matrix);
        if (!IsVisible() || !viewport)
            return;
        // The item carries the matrix to Draw, which the viewport calls once the whole scene has
        // been gathered.
        RenderItem item;
        item.world = matrix;
        item.element = this;
        viewport->AddItem(item);
        if (m_texture)
            m_texture->MarkUsed();
    }

    void TextureProjector::Draw(Display* display, Layer* layer, const RenderItem& item)
    {
        // Kept beyond this call because BeginProjection needs it for the clip plane when the cache
        // is flushed.
        m_worldMatrix = item.world;
        if (display)
            ComputeTextureMatrix(*display, m_worldMatrix, dynamic_cast<ViewPort*>(layer));
        ComputeFrustum(m_worldMatrix);
        if (debugDraw && display)
            DrawDebugBox(*display);
        // Receivers cannot be drawn yet: some may come later in the item list and would still
        // count as stale. Waiting for the flush lets the view draw them first.
        if (m_cache)
            m_cache->Add(this);
    }

    Particle* TextureProjector::Clone() const
    {
        // The constructor takes the copy's own references to the texture and the cache and
        // rebuilds the debug box, so none of these is copied below. The receiver list is copied as
        // pointers, so both projectors light the same objects.
        auto* copy = new TextureProjector(m_kernel, alphaBlend, m_texture, clip);
        CopyPropertiesTo(*copy);
        copy->colour = colour;
        copy->textureScale = textureScale;
        copy->debugDraw = debugDraw;
        copy->m_textureMatrix = m_textureMatrix;
        copy->m_worldMatrix = m_worldMatrix;
        copy->m_receivers = m_receivers;
        copy->m_horizontalAngle = m_horizontalAngle;
        copy->m_verticalAngle = m_verticalAngle;
        copy->m_range = m_range;
        std::copy(std::begin(m_planes), std::end(m_planes), std::begin(copy->m_planes));
        return copy;
    }

    Matrix4 TextureProjector::Perspective(float h, float v)
    {
        Matrix4 p;
        for (float& x : p.m)
            x = 0.0f;
        // This is 1 / tan(h / 2), the y scale; the x scale is the same value times h / v. At 45
        // degrees for both, each is about 2.414. ComputeFrustum opens its side planes by the same
        // rule, so the two must change together or receivers would be culled against a different
        // shape than the texture covers.
        const float cotangent = std::tan(1.5707964f - h / 2);
        p.m[0] = cotangent * h / v;
        p.m[5] = cotangent;
        p.m[10] = BitsToFloat(0xBF800011u);
        p.m[11] = -1.0f;
        p.m[14] = BitsToFloat(0xBE4CCCDAu);
        return p;
    }

    void TextureProjector::ComputeTextureMatrix(Display& display, const Matrix4& world, ViewPort*)
    {
        const float s = textureScale;
        Matrix4 bias;
        // Takes projected coordinates from -1..1 to texture coordinates and turns y over. At scale
        // 1, x = -1 gives 0 and x = 1 gives 1, while y = 1 gives 0. At scale 2 the same span
        // covers 0..2, so the texture spans half the width.
        bias.m[0] = 0.5f * s;
        bias.m[5] = -0.5f * s;
        bias.m[10] = 1.0f;
        bias.m[12] = 0.5f * s;
        bias.m[13] = 0.5f * s;
        display.ComposeProjectorMatrix(m_textureMatrix, bias, Perspective(m_horizontalAngle, m_verticalAngle), world);
    }

    // Works from the node's own orientation and position rather than from the matrix passed in.
    // The projector looks along its negative z axis, and the four side planes all pass through its
    // position.
    void TextureProjector::ComputeFrustum(const Matrix4&)
    {
        const Quaternion orientation = LocalToWorldOrientation(this, Quaternion());
        const Vector3 q = LocalToWorldPoint(this, Vector3());
        const Vector3 x = orientation.Rotate(Vector3(1, 0, 0));
        const Vector3 y = orientation.Rotate(Vector3(0, 1, 0));
        const Vector3 z = orientation.Rotate(Vector3(0, 0, 1));
        // The far plane faces back towards the projector. With a negative range it keeps its old
        // value, which IsSphereInside then leaves out.
        if (m_range >= 0.0f)
            m_planes[4].Set(z, q - z * m_range);
        const float h = m_horizontalAngle, v = m_verticalAngle;
        const Vector3 f = -z * 0.1f;
        const Vector3 yy = y * (0.1f * std::tan(h / 2));
        const Vector3 xx = x * (0.1f * std::tan(h / 2) * (v / h));
        // The order of each cross product turns the normal inwards; swapping the operands would
        // reject what is inside. For an unrotated projector this first normal points down and
        // forwards, making it the top side; bottom, right and left follow.
        m_planes[0].Set(ProjectorUnit((f + yy).Cross(xx)), q);
        m_planes[1].Set(ProjectorUnit(xx.Cross(f - yy)), q);
        m_planes[2].Set(ProjectorUnit(yy.Cross(f + xx)), q);
        m_planes[3].Set(ProjectorUnit((f - xx).Cross(yy)), q);
    }

    int TextureProjector::IsSphereInside(const Vector3& centre, float radius) const
    {
        const int count = m_range < 0.0f ? 4 : 5;
        int result = 1;
        for (int i = 0; i < count; ++i)
        {
            const int side = m_planes[i].Classify(centre, radius);
            if (side == Plane::kBehind)
                return 2;
            // Straddling is only noted, since a later plane may still reject the sphere. A sphere
            // near a corner can lie outside and yet be behind no single plane; it is reported as 3
            // and drawn needlessly, but nothing visible is lost.
            if (side == Plane::kStraddling)
                result = 3;
        }
        return result;
    }

    // Draws the receivers that pass both tests and returns how many there were.
    int TextureProjector::RenderReceivers(Display* display, ViewPort* viewport)
    {
        if (!display)
            return 0;
        int drawn = 0;
        for (TriangleGeometry* receiver : m_receivers)
        {
            // The receiver's world transform dates from when it was last queued, so it fits only
            // if the receiver was drawn this frame.
            if (receiver->IsStale(display))
                continue;
            const Sphere sphere = receiver->GetWorldSphere(true);
            if (IsSphereInside(sphere.m_centre, sphere.m_radius) == 2)
                continue;
            // State is set up at the first receiver that passes: if the first of three is outside,
            // setup happens at the second. A projector that reaches nothing changes no display
            // state, and EndProjection runs only if this did.
            if (drawn++ == 0)
            {
                if (m_texture)
                    m_texture->Bind(0);
                BeginProjection(*display);
            }
            const Matrix4& matrix = receiver->GetWorldTransform();
            display->SetWorldMatrix(matrix);
            receiver->DrawPass(display, viewport, matrix, alphaBlend != 0);
        }
        if (drawn)
            EndProjection(*display);
        return drawn;
    }

    void TextureProjector::BeginProjection(Display& display)
    {
        Display::DisplayContext& c = *display.GetContext();
        display.SetTextureMatrix(0, m_textureMatrix);
        display.ResetWorldMatrix();
        // The receivers are already in the depth buffer, so this pass leaves it as it is.
        if (c.flagsA & Display::DisplayContext::kDepthWrite)
            display.EnableDepthWriteCached(false);
        if (clip)
        {
            // Keeps points whose z in the projector's space is not positive: z = -5 gives 5 and
            // stays, z = 2 gives -2 and is cut. Without it a perspective projection would also
            // show mirrored behind the projector.
            static const float kBehind[4] = {0, 0, -1, 0};
            display.SetClipPlane(0, m_worldMatrix, kBehind);
            display.EnableClipPlane(0, true);
        }
        display.EnableLightingCached(true);
        display.SetTexGenCached(true, alphaBlend != 0);
        // The projector's colour acts only through this material, so it has no effect while
        // alphaBlend is set.
        if (!alphaBlend)
        {
            DisplayMaterial material;
            material.ambient = material.diffuse = colour;
            material.specular = material.emissive = Colour{0, 0, 0, 1};
            material.shininess = 0;
            display.SetMaterialCached(material);
        }
    }

    // Undoes BeginProjection by reading clip and alphaBlend again, so neither may change between
    // the two calls. Lighting stays on; ViewPort::EndDraw turns it off.
    void TextureProjector::EndProjection(Display& display)
    {
        display.SetTexGenCached(false, alphaBlend != 0);
        display.EnableDepthWriteCached(true);
        if (clip)
            display.EnableClipPlane(0, false);
        display.ResetTextureMatrix(0);
    }

    void TextureProjector::BuildDebugBox()
    {
        static const float kCorners[8][3] = {{-4, -4, -4}, {4, -4, -4}, {-4, 4, -4}, {4, 4, -4},
                                             {-4, -4, 4},  {4, -4, 4},  {-4, 4, 4},  {4, 4, 4}};
        // Each pair of indices is one edge: four around the lower z face, four around the upper
        // one and four joining them.
        static const uint16_t kLines[24] = {0, 1, 2, 3, 0, 2, 1, 3, 4, 5, 6, 7, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};
        Display* display = m_kernel ? m_kernel->GetDisplay() : nullptr;
        const uint32_t packed = display ? display->PackColour(Colour{0.4f, 0.4f, 1.0f, 1.0f}) : 0xFFFF6666u;
        for (int i = 0; i < 8; ++i)
            m_debugVertices[i] = DebugVertex{kCorners[i][0], kCorners[i][1], kCorners[i][2], packed};
        std::copy(std::begin(kLines), std::end(kLines), std::begin(m_debugIndices));
    }

    void TextureProjector::DrawDebugBox(Display& display)
    {
        Matrix4 matrix = m_worldMatrix;
        // The inverse projection carries the box from projected space back into the projector's
        // space, where it takes the frustum's tapering form. The aspect is vertical over
        // horizontal angle, as in ComputeFrustum.
        matrix.MultiplyInPlace(InversePerspective(m_horizontalAngle, m_verticalAngle / m_horizontalAngle, 0.1f, 1.0f));
        display.SetWorldMatrix(matrix);
        display.EnableLightingCached(false);
        DrawIndexedRecord record;
        record.vertexType = display.GetVertexType(3);
        record.primitiveKind = kPrimLines;
        record.primitiveCount = 12;
        record.vertexData = m_debugVertices;
        record.vertexCount = 8;
        record.indexData = m_debugIndices;
        record.indexCount = 24;
        display.DrawIndexed(record);
        display.EnableLightingCached(true);
    }
}
