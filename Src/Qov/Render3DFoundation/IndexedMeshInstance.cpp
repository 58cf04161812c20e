/*
 * Draws and picks one placed instance of a mesh whose chunks, materials and bounds come from an
 * IndexedMeshDefinition. SetDefinition fills two arrays that share an index, one of chunks and one
 * of materials, with a reference held on each entry. Render queues the mesh on the viewport; Draw
 * submits the chunks and stamps the frame counter that KeepForThisFrame and IsStale compare
 * against. Pick carries a query into the mesh's own space, tests the faces and then the children,
 * and keeps the nearest hit. SetDefinition takes no reference on the definition itself, while
 * Attach also holds and locks the resource passed with it.
 */
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"

#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DFoundation/AttachmentPoint.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/MeshPickTree.h"
#include "Qov/Render3DFoundation/ParticleBone.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Qov
{
    namespace
    {
        // A line whose direction dotted with the face normal is closer to zero than this counts as
        // parallel, so FaceHit does not divide by almost nothing.
        constexpr float kMeshFaceEpsilon = 1.1920929e-7f;

        // Reads one position out of an interleaved stream: with a stride of 32, vertex 2 starts at
        // byte 64. A chunk without positions, or an index past the end, gives the origin.
        Vector3 MeshVertexAt(GeometryChunk* chunk, uint32_t v)
        {
            ComponentAccess p = chunk->GetComponent(kVcPosition);
            float xyz[3] = {0, 0, 0};
            if (p.data && v < chunk->GetVertexCount())
                std::memcpy(xyz, p.data + size_t(v) * p.stride, 12);
            return Vector3(xyz[0], xyz[1], xyz[2]);
        }

        // Depth-first search below node, which is not tested itself. A child is compared before
        // its own descendants, and those before the next sibling, so with duplicate names the
        // first in that order wins.
        Particle* MeshFindPreOrder(Particle* node, const PooledString& name)
        {
            for (Particle* child : node->GetChildren())
            {
                if (child->GetName() == name)
                    return child;
                if (Particle* found = MeshFindPreOrder(child, name))
                    return found;
            }
            return nullptr;
        }
    }

    // Starting dirty makes the first Update apply the lighting without being forced.
    IndexedMeshInstance::IndexedMeshInstance(RenderKernel* kernel) : m_kernel(kernel) { m_dirty = 1; }

    IndexedMeshInstance::~IndexedMeshInstance()
    {
        // Pairs with the AddRef and Lock in Attach and CopyTo. Unlock comes first because the
        // object may be gone after Release.
        if (m_resource)
        {
            m_resource->Unlock();
            m_resource->Release();
            m_resource = nullptr;
        }
        // An entry may remove itself or others while it lets go: take each one off the list before calling it.
        while (!m_releaseList.empty())
        {
            ReleaseListEntry* entry = m_releaseList.front();
            m_releaseList.erase(m_releaseList.begin());
            entry->OnOwnerDestroyed(this);
        }
        ReleaseArrays();
    }

    void IndexedMeshInstance::AddReleaseListEntry(ReleaseListEntry* entry)
    {
        if (entry)
            m_releaseList.push_back(entry);
    }

    // Takes off the first match only, so an entry added twice must be removed twice. An unknown
    // entry is ignored, which lets one call this from OnOwnerDestroyed after the destructor has
    // already taken it off the list.
    void IndexedMeshInstance::RemoveReleaseListEntry(ReleaseListEntry* entry)
    {
        const auto at = std::find(m_releaseList.begin(), m_releaseList.end(), entry);
        if (at != m_releaseList.end())
            m_releaseList.erase(at);
    }

    // Drops the references held by both arrays and empties them together, so a second call finds
    // nothing left to release.
    void IndexedMeshInstance::ReleaseArrays()
    {
        for (GeometryChunk* chunk : m_chunks)
            if (chunk)
                chunk->Release();
        for (Material* material : m_materials)
            if (material)
                material->Release();
        m_chunks.clear();
        m_materials.clear();
    }

    // Binds the instance to a definition and to the resource held along with it. A null definition
    // leaves the mesh empty, but the resource passed in is still held.
    void IndexedMeshInstance::Attach(Resource* resource, const IndexedMeshDefinition* definition)
    {
        if (resource)
        {
            // The new resource is taken before the old one is let go. Were both the same object
            // and the order reversed, its last reference could vanish in between.
            resource->AddRef();
            resource->Lock();
        }
        if (m_resource)
        {
            m_resource->Unlock();
            m_resource->Release();
        }
        m_resource = resource;
        SetDefinition(definition);
        if (!definition)
            return;
        if (ParticleBone* skeleton = definition->GetSkeletonRoot())
            if (Particle* copy = skeleton->Clone())
            {
                AddChild(copy);
                // Clone hands over a reference of its own; it is dropped once the copy has been
                // added as a child.
                copy->Release();
            }
        // Runs after the skeleton has been added, since a search for a bone by name, as in
        // AttachToBone, looks through this node's children.
        definition->CreateAttachmentPoints(this);
    }

    // Hangs the point on the bone it names, or on this mesh when byName is false or the name is
    // the mesh's own. A null point or an unknown bone returns false and attaches nothing.
    bool IndexedMeshInstance::AttachToBone(AttachmentPoint* point, bool byName)
    {
        if (!point)
            return false;
        if (byName && !(point->GetBoneName() == GetName()))
        {
            Particle* bone = MeshFindPreOrder(this, point->GetBoneName());
            if (!bone)
                return false;
            bone->AddChild(point);
            return true;
        }
        AddChild(point);
        return true;
    }

    // Replaces everything taken from the previous definition. A null definition leaves no chunks,
    // materials or structure points, while the name and mesh bounds keep their old values.
    void IndexedMeshInstance::SetDefinition(const IndexedMeshDefinition* definition)
    {
        ReleaseArrays();
        m_definition = definition;
        m_points.clear();
        if (!definition)
            return;
        for (uint32_t i = 0; i < definition->GetChunkCount(); ++i)
        {
            GeometryChunk* chunk = definition->GetChunk(i);
            Material* material = definition->GetMaterial(i);
            chunk->AddRef();
            if (material)
                material->AddRef();
            // A missing material is still pushed as null, so that index i means the same pair in
            // both arrays. Chunks, by contrast, must not be null.
            m_chunks.push_back(chunk);
            m_materials.push_back(material);
        }
        const float* c = definition->GetBoundsCentre();
        m_meshCentre = Vector3(c[0], c[1], c[2]);
        m_meshRadius = definition->GetBoundsRadius();
        m_meshHorizontalRadius = definition->GetHorizontalRadius();
        for (const MeshAttachment& a : definition->GetAttachments())
        {
            const char* name = a.name.Text();
            // Only attachments whose name begins with p or P become structure points; the others
            // are passed over.
            if (name[0] != 'p' && name[0] != 'P')
                continue;
            std::string point, bone;
            // Splits the name into a point part and a bone part. The structure point keeps the
            // first, and the bone part is not stored here.
            SplitAttachmentName(name, point, bone);
            Matrix3 m;
            std::memcpy(m.m, a.orientation, sizeof m.m);
            m_points.push_back({PooledString(point.c_str()), Vector3(a.position[0], a.position[1], a.position[2]),
                                Quaternion::FromMatrix3(m)});
        }
        SetName(definition->GetSourceName());
        InvalidateBounds();
        // The copies are made last, once both arrays are complete, because ReplaceChunkByCopy
        // works on a slot that is already filled.
        for (uint32_t i = 0; i < m_chunks.size(); ++i)
            if (m_chunks[i]->GetFlags() & kPerInstanceCopy)
                ReplaceChunkByCopy(i);
    }

    // Swaps a shared chunk for one owned by this instance. From then on the slot differs from the
    // definition's chunk, so SharedPickTree gives no tree and Pick tests its faces one by one.
    void IndexedMeshInstance::ReplaceChunkByCopy(uint32_t index)
    {
        if (index >= m_chunks.size())
            return;
        GeometryChunk* copy = m_chunks[index]->Clone();
        // If no copy can be made, the slot keeps the chunk it had.
        if (!copy)
            return;
        copy->MakeVerticesUnique();
        copy->MakeIndicesUnique();
        m_chunks[index]->Release();
        m_chunks[index] = copy;
    }

    // Takes over the caller's reference to chunk whatever the outcome: it is stored without
    // another AddRef, or released when the index is out of range. The mesh bounds do not change
    // here; RecalculateExtents derives them from the new vertices.
    void IndexedMeshInstance::ReplaceChunk(uint32_t index, GeometryChunk* chunk)
    {
        if (index >= m_chunks.size() || !chunk)
        {
            if (chunk)
                chunk->Release();
            return;
        }
        m_chunks[index]->Release();
        m_chunks[index] = chunk;
    }

    // Returns a pointer into m_points, valid until SetDefinition or CopyTo rewrites that list.
    // With duplicate names the first wins, and an unknown name gives null.
    const StructurePoint* IndexedMeshInstance::FindStructurePoint(const PooledString& name) const
    {
        for (const StructurePoint& p : m_points)
            if (p.name == name)
                return &p;
        return nullptr;
    }

    uint32_t IndexedMeshInstance::GetTriangleCount() const
    {
        uint32_t n = 0;
        for (GeometryChunk* chunk : m_chunks)
            n += chunk->GetPrimitiveCount();
        return n;
    }

    // Appends one 2D point per vertex, using the first two rows of m and then the offset; the
    // third row is not read. With an identity matrix and offset (5, 0), vertex (1, 2, 3) becomes
    // (6, 2). The indices play no part, so a vertex used by several faces is added once.
    void IndexedMeshInstance::CollectProjectedVertices(SegmentedList<Vector2, 13>& points, const Matrix3& m,
                                                       const Vector2& offset) const
    {
        for (GeometryChunk* chunk : m_chunks)
        {
            const ComponentAccess p = chunk->GetComponent(kVcPosition);
            // Skipping a chunk without positions keeps stray points at the offset out of the
            // outline.
            if (!p.data)
                continue;
            for (uint32_t v = 0; v < chunk->GetVertexCount(); ++v)
            {
                float xyz[3];
                std::memcpy(xyz, p.data + size_t(v) * p.stride, 12);
                points.PushBack(Vector2(m.At(0, 0) * xyz[0] + m.At(0, 1) * xyz[1] + m.At(0, 2) * xyz[2] + offset.x,
                                        m.At(1, 0) * xyz[0] + m.At(1, 1) * xyz[1] + m.At(1, 2) * xyz[2] + offset.y));
            }
        }
    }

    bool IndexedMeshInstance::UpdateMaterialTextureFromFile(int x, int y, uint32_t material, int slot,
                                                            const char* fileName)
    {
        PixelBuffer pixels;
        if (!pixels.Load(fileName))
            return false;
        return UpdateMaterialTexture(x, y, material, slot, pixels);
    }

    bool IndexedMeshInstance::UpdateMaterialTexture(int x, int y, uint32_t material, int slot,
                                                    const PixelBuffer& pixels)
    {
        // 24-bit, ARGB, XRGB and 565 buffers go up as RGB888, RGBA8888, RGB0888 and BGR555b; the display
        // texture's region upload makes that mapping from the buffer itself.
        const int format = pixels.GetFormat();
        // The range test relies on the accepted formats being numbered in one run from kRGB24 to
        // kRGB565.
        if (format < PixelBuffer::kRGB24 || format > PixelBuffer::kRGB565)
            return false;
        Material* target = GetMaterial(material);
        Texture* texture = target ? target->GetTexture(slot) : nullptr;
        // A missing material or an empty texture slot ends in false, with nothing uploaded.
        return texture && texture->UpdateRegion(x, y, pixels, 0);
    }

    // The value is kept in m_alpha, where KeepForThisFrame and DrawPass read it, and is also
    // written to the chunks' vertices when the kernel has a display. Without a display the
    // vertices stay as they are.
    uint32_t IndexedMeshInstance::SetAlpha(float alpha)
    {
        m_alpha = alpha;
        if (m_kernel && m_kernel->GetDisplay())
            for (GeometryChunk* chunk : m_chunks)
                chunk->SetVertexAlpha(*m_kernel->GetDisplay(), alpha);
        return Particle::SetAlpha(alpha);
    }

    // Decides whether the mesh takes part in the current pass. With checkStamp and a viewport that
    // has a display, it must also have been drawn in the current frame; otherwise an alpha above
    // zero is enough.
    bool IndexedMeshInstance::KeepForThisFrame(const ViewPort* viewport, bool checkStamp)
    {
        if (m_alpha <= 0.0f)
        {
            // Clears the stamp left by an earlier Draw, so a fully transparent mesh does not pass
            // for one drawn this frame.
            SetContext(0);
            return false;
        }
        const Display* display = checkStamp && viewport ? viewport->GetDisplay() : nullptr;
        return !display || GetContextStamp() == display->GetFrameCounter();
    }

    // Gives each material its chunk's stored value divided by the squared distance of the camera
    // from the origin, not from the mesh. With the camera at (0, 3, 4) the square is 25, so a
    // stored value of 50 is passed on as 2.
    void IndexedMeshInstance::PassDrawValues(const ViewPort* viewport, size_t count, GeometryChunk* const* chunks,
                                             Material* const* materials)
    {
        const Camera* camera = viewport ? viewport->GetCamera() : nullptr;
        if (!camera)
            return;
        // A camera at the origin has no factor to give: 0 rather than an infinity.
        const float square = camera->GetPosition().LengthSquared();
        const float k = square > 0.0f ? 1.0f / square : 0.0f;
        for (size_t i = 0; i < count; ++i)
            if (materials[i] && chunks[i])
                materials[i]->SetDrawValue(k * chunks[i]->GetStoredValue());
    }

    // The base class runs first, even for a mesh whose alpha then keeps it out of the queue. The
    // viewport must not be null for a visible mesh, although the two helpers accept null.
    void IndexedMeshInstance::Render(ViewPort* viewport, const Matrix4& matrix)
    {
        Particle::Render(viewport, matrix);
        if (!KeepForThisFrame(viewport, false))
            return;
        PassDrawValues(viewport, m_chunks.size(), m_chunks.data(), m_materials.data());
        RenderItem item;
        item.world = matrix;
        item.element = this;
        viewport->AddItem(item);
        // Updated only when the mesh is queued, so a hidden mesh keeps the transform of its last
        // queued frame.
        m_worldTransform = matrix;
    }

    // Applies the lighting if the mesh is dirty or the caller forces it. Returns 1 when that was
    // done and 0 when it was skipped.
    int IndexedMeshInstance::Update(Display* display, ViewPort* viewport, const Matrix4& modelView, bool force)
    {
        if (!m_dirty && !force)
            return 0;
        ApplyLighting(display, viewport, modelView, uint32_t(m_chunks.size()), m_chunks.data(), m_materials.data());
        m_dirty = 0;
        return 1;
    }

    void IndexedMeshInstance::Draw(Display* display, Layer* layer, const RenderItem& item)
    {
        // Passes drawn later in the frame (projectors) draw only what was drawn in it.
        if (display)
            SetContext(display->GetFrameCounter());
        Matrix4 matrix = item.world;
        if (!(m_scale == Vector3(1, 1, 1)))
        {
            // Scales the first three columns, so the scale acts in the mesh's own space before the
            // world transform, and the translation in column 3 stays put. A scale of (2, 1, 1)
            // doubles column 0 alone.
            const float s[3] = {m_scale.x, m_scale.y, m_scale.z};
            for (int column = 0; column < 3; ++column)
                for (int row = 0; row < 4; ++row)
                    matrix.At(row, column) *= s[column];
        }
        // A layer that is not a ViewPort reaches Update as null.
        Update(display, dynamic_cast<ViewPort*>(layer), matrix, false);
        // The list is rebuilt on every draw, so it matches m_lights at this moment. The materials
        // get its address; as a member it outlives this call, until the next Draw or DrawPass
        // refills it.
        m_displayLights.Clear();
        for (Light* light : m_lights)
            m_displayLights.PushBack(light);
        // A chunk without a material or without primitives is not submitted.
        for (uint32_t i = 0; i < m_chunks.size(); ++i)
            if (m_materials[i] && m_chunks[i]->GetPrimitiveCount() > 0)
                m_materials[i]->Submit(display, layer, m_chunks[i], &m_displayLights, matrix);
    }

    // Draws the chunks at once with the transform given, instead of submitting them through their
    // materials. It neither stamps the frame nor runs Update, so IsStale and the dirty mark are
    // unaffected.
    void IndexedMeshInstance::DrawPass(Display* display, ViewPort* viewport, const Matrix4& transform,
                                       bool withLighting)
    {
        if (!display)
            return;
        Matrix4 matrix = transform;
        if (!(m_scale == Vector3(1, 1, 1)))
        {
            const float s[3] = {m_scale.x, m_scale.y, m_scale.z};
            for (int column = 0; column < 3; ++column)
                for (int row = 0; row < 4; ++row)
                    matrix.At(row, column) *= s[column];
        }
        // Without a viewport or camera, the lighting gets a default-constructed matrix as its
        // view.
        const Matrix4 view =
            viewport && viewport->GetCamera() ? viewport->GetCamera()->BuildViewMatrix() : Matrix4();
        m_displayLights.Clear();
        for (Light* light : m_lights)
            m_displayLights.PushBack(light);
        for (uint32_t i = 0; i < m_chunks.size(); ++i)
        {
            GeometryChunk* chunk = m_chunks[i];
            GeometryChunkSingleStream* single = chunk ? chunk->AsSingleStream() : nullptr;
            // This pass can draw only indexed single-stream chunks; other kinds and empty ones are
            // left out.
            if (!single || chunk->GetPrimitiveCount() == 0 || chunk->GetIndexCount() == 0)
                continue;
            display->SetWorldMatrix(matrix);
            // Without lighting, or without a material, the chunk is drawn with whatever state the
            // display already has, apart from the world matrix.
            if (withLighting && m_materials[i])
                m_materials[i]->SetupLighting(*display, &view, chunk, nullptr, &m_displayLights, m_alpha, false);
            single->Draw(*display);
        }
    }

    // True unless Draw stamped the mesh in the display's current frame. Having no display counts
    // as stale.
    bool IndexedMeshInstance::IsStale(const Display* display) const
    {
        return !display || GetContextStamp() != display->GetFrameCounter();
    }

    // Pairs the world-space centre with the radii of the local sphere, which are carried over
    // unchanged.
    Sphere IndexedMeshInstance::GetWorldSphere(bool refresh)
    {
        const Sphere& local = GetBoundingSphere(refresh);
        Sphere world(GetWorldCentre(), local.m_radius);
        world.m_horizontalRadius = local.m_horizontalRadius;
        return world;
    }

    // The caller receives the new object's initial reference and must release it, as Attach does
    // with the skeleton it clones.
    Particle* IndexedMeshInstance::Clone() const
    {
        auto* copy = new IndexedMeshInstance(m_kernel);
        CopyTo(*copy);
        return copy;
    }

    // Makes target share this instance's chunks, materials and resource, each with a reference of
    // its own. The target must be a different object, because its arrays are emptied before these
    // are read.
    void IndexedMeshInstance::CopyTo(IndexedMeshInstance& target) const
    {
        CopyPropertiesTo(target);
        target.ReleaseArrays();
        for (uint32_t i = 0; i < m_chunks.size(); ++i)
        {
            m_chunks[i]->AddRef();
            if (m_materials[i])
                m_materials[i]->AddRef();
            target.m_chunks.push_back(m_chunks[i]);
            target.m_materials.push_back(m_materials[i]);
        }
        target.m_definition = m_definition;
        target.m_points = m_points;
        target.m_meshCentre = m_meshCentre;
        target.m_meshRadius = m_meshRadius;
        target.m_meshHorizontalRadius = m_meshHorizontalRadius;
        target.m_alpha = m_alpha;
        target.m_scale = m_scale;
        target.m_kernel = m_kernel;
        target.m_worldTransform = m_worldTransform;
        if (m_resource)
        {
            // As in Attach, the new hold is taken before the target's old one is dropped, in case
            // both are the same resource.
            m_resource->AddRef();
            m_resource->Lock();
        }
        if (target.m_resource)
        {
            target.m_resource->Unlock();
            target.m_resource->Release();
        }
        target.m_resource = m_resource;
        // Flagged chunks are cloned from this instance's current ones rather than from the
        // definition, so the two instances do not share them afterwards.
        for (uint32_t i = 0; i < target.m_chunks.size(); ++i)
            if (target.m_chunks[i]->GetFlags() & kPerInstanceCopy)
                target.ReplaceChunkByCopy(i);
        target.InvalidateBounds();
    }

    // Rebuilds the mesh bounds from the vertices now in the chunks. The radius is half the box
    // diagonal, and the horizontal radius leaves out z. A box from (0, 0, 0) to (6, 8, 24) gives
    // centre (3, 4, 12), radius 13 and horizontal radius 5.
    void IndexedMeshInstance::RecalculateExtents()
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::RecalculateExtents");
        // The limits start out inverted, so the first vertex replaces them on each axis.
        float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        for (GeometryChunk* chunk : m_chunks)
            for (uint32_t v = 0; v < chunk->GetVertexCount(); ++v)
            {
                const Vector3 p = MeshVertexAt(chunk, v);
                const float xyz[3] = {p.x, p.y, p.z};
                for (int k = 0; k < 3; ++k)
                {
                    lo[k] = std::min(lo[k], xyz[k]);
                    hi[k] = std::max(hi[k], xyz[k]);
                }
            }
        // Still inverted means that no vertex was seen. Without this branch the empty box would
        // yield a huge radius.
        if (lo[0] > hi[0])
        {
            m_meshCentre = Vector3();
            m_meshRadius = m_meshHorizontalRadius = 0;
        }
        else
        {
            m_meshCentre = Vector3((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f);
            const Vector3 e(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
            m_meshRadius = e.Length() * 0.5f;
            m_meshHorizontalRadius = std::sqrt(e.x * e.x + e.y * e.y) * 0.5f;
        }
        InvalidateBounds();
        // The parent's sphere encloses this node, so it has to be worked out again as well.
        InvalidateParentBounds();
    }

    // Merges the mesh's own sphere with that of the children into one in the parent's space. The
    // merged sphere encloses both but need not be the smallest that does.
    void IndexedMeshInstance::RecalculateBoundingSphere()
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::RecalculateBoundingSphere");
        const Vector3 own = ToParent(m_meshCentre);
        if (GetChildren().empty())
        {
            // The base method does not run in this branch, so the stale flag is cleared by hand.
            SetFlag(kSphereStale, false);
            m_sphere.m_radius = m_meshRadius;
            m_sphere.m_horizontalRadius = m_meshHorizontalRadius;
            StoreSphereCentre(own);
            return;
        }
        Particle::RecalculateBoundingSphere();
        // At this point m_sphere holds the result of the base class. It is copied out because the
        // merged values overwrite it below.
        const Vector3 cs = m_sphere.m_centre;
        const float rs = m_sphere.m_radius, hs = m_sphere.m_horizontalRadius;
        // Two spheres of zero radius would make the weighting below divide by zero, so the node's
        // position serves as centre.
        if (rs + m_meshRadius <= 0.0f)
        {
            m_sphere.m_radius = m_sphere.m_horizontalRadius = 0;
            StoreSphereCentre(GetPosition());
            return;
        }
        // The centre is weighted by radius, and the new radius reaches the far side of whichever
        // sphere extends further. With radius 1 at x = 0 and radius 3 at x = 4, the centre is x =
        // 3 and the radius 4, covering -1 to 7.
        const Vector3 n = (cs * rs + own * m_meshRadius) * (1.0f / (rs + m_meshRadius));
        const float radius = std::max((cs - n).Length() + rs, (own - n).Length() + m_meshRadius);
        // Measures distance in x and y only, to match the horizontal radius.
        auto flat = [](const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.y - b.y); };
        const float horizontal = std::max(flat(cs, n) + hs, flat(own, n) + m_meshHorizontalRadius);
        m_sphere.m_radius = radius;
        m_sphere.m_horizontalRadius = horizontal;
        StoreSphereCentre(n);
    }

    bool IndexedMeshInstance::GetFaceVertexPositions(uint32_t chunkIndex, uint32_t face, Vector3 out[3]) const
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::GetFaceVertexPositions");
        return MeshFaceCorners(GetChunk(chunkIndex), face, out);
    }

    // Prefers the normal stored in the chunk, returned as it stands, and otherwise derives a unit
    // normal from the corners. A face that cannot be read or has almost no area gives (1, 0, 0),
    // so callers always get a vector they can use.
    Vector3 IndexedMeshInstance::GetFaceNormal(uint32_t chunkIndex, uint32_t face) const
    {
        GeometryChunk* chunk = GetChunk(chunkIndex);
        if (chunk && face < chunk->GetFaceCount() && chunk->GetFaceNormals())
        {
            const float* n = chunk->GetFaceNormals() + 3 * size_t(face);
            return Vector3(n[0], n[1], n[2]);
        }
        Vector3 c[3];
        if (!GetFaceVertexPositions(chunkIndex, face, c))
            return Vector3(1, 0, 0);
        // The order of the corners sets the direction: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives (0,
        // 0, 1), the side from which they run counter-clockwise.
        Vector3 n = (c[0] - c[1]).Cross(c[1] - c[2]);
        const float l2 = n.LengthSquared();
        if (l2 <= 1e-9f)
            return Vector3(1, 0, 0);
        return n * (1.0f / std::sqrt(l2));
    }

    // Averages the three corners. A face that cannot be read gives the origin, which a caller
    // cannot tell from a real centre there.
    Vector3 IndexedMeshInstance::GetFaceCentre(uint32_t chunkIndex, uint32_t face) const
    {
        Vector3 c[3];
        if (!GetFaceVertexPositions(chunkIndex, face, c))
            return Vector3();
        return (c[0] + c[1] + c[2]) * 0.33333334f;
    }

    Vector3 IndexedMeshInstance::GetFaceVertex(uint32_t chunkIndex, uint32_t face, int corner) const
    {
        Vector3 c[3];
        if (corner < 0 || corner > 2 || !GetFaceVertexPositions(chunkIndex, face, c))
            return Vector3();
        return c[corner];
    }

    // The face number is ignored because a chunk has a single material.
    Material* IndexedMeshInstance::GetFaceMaterial(uint32_t chunkIndex, uint32_t) const
    {
        return GetMaterial(chunkIndex);
    }

    // Looks up the face across an edge in the definition's records, three per face: face 4, edge 1
    // is record 13. On false the outputs are left untouched.
    bool IndexedMeshInstance::GetFaceNeighbour(uint32_t chunk, uint32_t face, int edge, uint32_t& outChunk,
                                               uint32_t& outFace) const
    {
        if (!m_definition || chunk >= m_definition->GetChunkCount() || edge < 0 || edge > 2)
            return false;
        const std::vector<uint32_t>& records = m_definition->GetNeighbours(chunk);
        const size_t at = size_t(face) * 3 + size_t(edge);
        // A record with all bits set means that the edge has no neighbour.
        if (at >= records.size() || records[at] == 0xFFFFFFFFu)
            return false;
        // The upper 16 bits hold the chunk and the lower 16 the face, so 0x0002000A is face 10 of
        // chunk 2.
        outChunk = records[at] >> 16;
        outFace = records[at] & 0xFFFF;
        return true;
    }

    // Tests one face in the mesh's own space. On entry result.point is the limit to beat, so it
    // must hold an earlier hit or a point far enough away. For a segment, end must not be null.
    // The result is written only on a hit.
    bool IndexedMeshInstance::FaceHit(uint32_t chunkIndex, uint32_t face, const Line& query, bool segment,
                                      const Vector3* end, CollisionResult& result)
    {
        Vector3 c[3];
        if (!GetFaceVertexPositions(chunkIndex, face, c))
            return false;
        const Vector3 n = GetFaceNormal(chunkIndex, face);
        const Vector3& o = query.GetOrigin();
        Vector3 p;
        if (segment)
        {
            // Front side only: the start in front of the plane, the end behind or on it.
            const float a = n.Dot(o - c[0]);
            const float b = n.Dot(*end - c[0]);
            if (!(a > 0.0f && b <= 0.0f))
                return false;
            // The signed distances a and b give the crossing by proportion: with a = 3 and b = -1
            // it lies 0.75 of the way along. Since a > 0 and b <= 0, the divisor cannot be zero.
            p = o + (*end - o) * (a / (a - b));
        }
        else
        {
            const Vector3& d = query.GetDirection();
            const float s = n.Dot(d);
            Material* material = GetMaterial(chunkIndex);
            const bool twoSided = material && material->IsTwoSided();
            // A line must run against the normal unless the material is two-sided. Putting the
            // condition inside a negation also rejects a NaN.
            if (!(s <= -kMeshFaceEpsilon || (twoSided && s >= kMeshFaceEpsilon)))
                return false;
            // This can be negative for a plane behind the origin; the direction test further down
            // drops such hits.
            const float t = (n.Dot(c[0]) - n.Dot(o)) / s;
            p = o + d * t;
        }
        for (int k = 0; k < 3; ++k)
        {
            // The point is inside when it lies on the inner side of all three edges, which
            // requires the normal to agree with the corner order. The small negative limit keeps
            // hits that fall right on an edge, and an edge of almost no length rejects the face.
            const Vector3 e = c[(k + 1) % 3] - c[k];
            if (e.LengthSquared() <= 1e-9f)
                return false;
            if (e.Cross(p - c[k]).Dot(n) < -1e-9f)
                return false;
        }
        const float d2 = (p - o).LengthSquared();
        // Strictly nearer is required, so of two faces at the same distance the one tested first
        // keeps the hit.
        if (!((result.point - o).LengthSquared() > d2))
            return false;
        if (!segment && !((p - o).Dot(query.GetDirection()) > 0.0f))
            return false;
        result.point = p;
        result.node = this;
        result.face.geometry = this;
        result.face.face = face;
        result.face.chunk = chunkIndex;
        result.detail[0] = face;
        result.detail[1] = chunkIndex;
        return true;
    }

    // The query must already be in the mesh's own space, as Pick prepares it.
    bool IndexedMeshInstance::TestFaceCollision(uint32_t chunk, uint32_t face, const Line& query,
                                                CollisionResult& result)
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::TestFaceCollision:1");
        return FaceHit(chunk, face, query, false, nullptr, result);
    }

    bool IndexedMeshInstance::TestFaceCollision(uint32_t chunk, uint32_t face, const LineSegment& query,
                                                CollisionResult& result)
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::TestFaceCollision:4");
        const Vector3 end = query.GetEnd();
        return FaceHit(chunk, face, query, true, &end, result);
    }

    // Runs the same test as TestFaceCollision; the two differ in their profiler label.
    bool IndexedMeshInstance::TestFaceCollisionSecond(uint32_t chunk, uint32_t face, const Line& query,
                                                      CollisionResult& result)
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::TestFaceCollision:2");
        return FaceHit(chunk, face, query, false, nullptr, result);
    }

    bool IndexedMeshInstance::TestFaceCollisionSecond(uint32_t chunk, uint32_t face, const LineSegment& query,
                                                      CollisionResult& result)
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::TestFaceCollision:3");
        const Vector3 end = query.GetEnd();
        return FaceHit(chunk, face, query, true, &end, result);
    }

    // A null answer makes Pick fall back to the plain loop. The index k must be valid, as it is
    // not checked here.
    const MeshPickTree* IndexedMeshInstance::SharedPickTree(uint32_t k) const
    {
        // Only a chunk still shared with the definition has the definition's positions; copies (per instance,
        // stretched, skinned) are walked face by face.
        if (!m_definition || m_definition->GetChunk(k) != m_chunks[k])
            return nullptr;
        return m_definition->GetPickTree(k);
    }

    template <bool second, class Query>
    bool IndexedMeshInstance::PickChunk(const MeshPickTree& tree, uint32_t k, const Query& query,
                                        CollisionResult& result)
    {
        // The faces are tested exactly as the plain loop tests them, and the plain loop keeps the nearest hit
        // with the earliest face among equals. Each face is tested against the best from before this chunk and
        // the winner among this chunk's hits is chosen the same way, so the order of the walk does not matter.
        const Vector3& o = query.GetOrigin();
        Vector3 dir;
        float tEnd;
        if constexpr (std::is_same_v<Query, LineSegment>)
        {
            // The direction spans the whole segment, so t runs from 0 at the start to 1 at the
            // end. The slight excess in tEnd keeps a face at the very end from being lost to
            // rounding.
            dir = query.GetEnd() - o;
            tEnd = 1.0001f;
        }
        else
        {
            dir = query.GetDirection();
            tEnd = std::numeric_limits<float>::infinity();
        }
        const float length = dir.Length();
        // A query without length cannot be walked, and dividing by it would spoil bestT.
        if (!(length > 0.0f))
            return false;
        const CollisionResult before = result;
        CollisionResult best;
        bool found = false;
        float bestD2 = (before.point - o).LengthSquared();
        // Turns a distance into the t scale of dir, the same one tEnd uses: a hit 6 away with a
        // direction of length 3 is t = 2. The last callback hands Walk the current value, which
        // shrinks as nearer hits turn up.
        float bestT = std::sqrt(bestD2) / length;
        tree.Walk(
            o, dir, tEnd,
            [&](uint32_t f) {
                // Starting from the state before this chunk lets a face as near as the current
                // best still pass FaceHit, so the tie can be settled below by face number.
                CollisionResult candidate = before;
                if (!FaceCollision<second>(k, f, query, candidate))
                    return;
                const float d2 = (candidate.point - o).LengthSquared();
                if (found && !(d2 < bestD2 || (d2 == bestD2 && f < best.face.face)))
                    return;
                best = candidate;
                found = true;
                bestD2 = d2;
                bestT = std::sqrt(d2) / length;
            },
            [&] { return bestT; });
        if (found)
            result = best;
        return found;
    }

    // Shared body of the four collision tests. The query and result are in the parent's space, and
    // on a miss result is left as it was.
    template <bool second, class Query>
    bool IndexedMeshInstance::Pick(const Query& query, CollisionResult& result, const Particle* ignore)
    {
        // Leaves out the children too, since the function returns before reaching them.
        if (this == ignore)
            return false;
        const Sphere& sphere = GetBoundingSphere(true);
        // The sphere covers the mesh and its children, so one miss rules out both. A centre 5 away
        // with radius 3 gives 25 - 9 = 16 and is rejected; the small margin keeps queries that
        // just graze the sphere.
        if (!(query.DistanceSquared(sphere.m_centre) - sphere.m_radius * sphere.m_radius < 0.0001f))
            return false;
        Query local = query;
        // Undoes the placement in reverse: first the position, then the rotation.
        local.Translate(-GetPosition());
        local.Transform(InverseRotation());
        CollisionResult localResult;
        // The limit moves into local space with the query, so that FaceHit compares distances
        // measured in the same space.
        localResult.point = ToLocal(result.point);
        bool hit = false;
        // All chunks and children share localResult, so each later hit has to be nearer than those
        // already found.
        for (uint32_t k = 0; k < m_chunks.size(); ++k)
            if (const MeshPickTree* tree = SharedPickTree(k))
                hit |= PickChunk<second>(*tree, k, local, localResult);
            else
                for (uint32_t f = 0; f < m_chunks[k]->GetPrimitiveCount(); ++f)
                    if (FaceCollision<second>(k, f, local, localResult))
                        hit = true;
        if (!GetChildren().empty())
        {
            // A copy with a reference each: a child's test may change this node's children.
            std::vector<Particle*> children = GetChildren();
            for (Particle* child : children)
                child->AddRef();
            // Children receive the query in this node's space, which is their parent space, and
            // each converts it further for itself.
            for (Particle* child : children)
                if (second ? child->TestCollisionSecond(local, localResult, ignore)
                           : child->TestCollision(local, localResult, ignore))
                    hit = true;
            for (Particle* child : children)
                child->Release();
        }
        if (hit)
        {
            result = localResult;
            // Brings the point back up one level. In a nested pick each ancestor does the same, so
            // the outermost caller gets it in the space of its own query.
            result.point = ToParent(localResult.point);
        }
        return hit;
    }

    bool IndexedMeshInstance::TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore)
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::TestCollision:4");
        return Pick<false>(query, result, ignore);
    }

    // The template argument decides which method the children are asked through:
    // TestCollisionSecond here, TestCollision for the other pair.
    bool IndexedMeshInstance::TestCollisionSecond(const LineSegment& query, CollisionResult& result,
                                                  const Particle* ignore)
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::TestCollision:3");
        return Pick<true>(query, result, ignore);
    }

    bool IndexedMeshInstance::TestCollisionSecond(const Line& query, CollisionResult& result, const Particle* ignore)
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::TestCollision:2");
        return Pick<true>(query, result, ignore);
    }

    bool IndexedMeshInstance::TestCollision(const Line& query, CollisionResult& result, const Particle* ignore)
    {
        QOV_PROFILE_SCOPE("IndexedMeshInstance::TestCollision:1");
        return Pick<false>(query, result, ignore);
    }
}
