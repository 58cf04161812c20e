#pragma once
// IndexedMeshInstance: the scene node that draws a shared IndexedMeshDefinition. Instances share the
// definition's chunks and materials until one makes them its own; picking finds the nearest triangle hit by a
// ray or a segment and names it by chunk and face. Structure points ('p' attachments) are kept by name.
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/Render3DCore/LightTarget.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DCore/TriangleGeometry.h"
#include "Qov/RenderSystem/Material.h"

#include <vector>

namespace Qov
{
    class AttachmentPoint;
    class GeometryChunk;
    class IndexedMeshDefinition;
    class Line;
    class LineSegment;
    class MeshPickTree;
    class PixelBuffer;
    class RenderKernel;
    class Resource;
    class IndexedMeshInstance;

    struct StructurePoint
    {
        PooledString name;
        Vector3 position;
        Quaternion orientation;
    };

    // Code that hangs itself on a mesh instance (and must let go when the instance dies) registers one of these.
    class ReleaseListEntry
    {
    public:
        virtual void OnOwnerDestroyed(IndexedMeshInstance* owner) = 0;

    protected:
        ~ReleaseListEntry() = default;
    };

    class IndexedMeshInstance : public Particle, public TriangleGeometry, public LightTarget
    {
    public:
        static constexpr uint32_t kPerInstanceCopy = 0x1000;

        explicit IndexedMeshInstance(RenderKernel* kernel);

        int32_t GetType() const override { return kIndexedMeshInstance; }
        float GetAlpha() const override { return m_alpha; }
        uint32_t SetAlpha(float alpha) override;
        void Render(ViewPort* viewport, const Matrix4& matrix) override;
        void Draw(Display* display, Layer* layer, const RenderItem& item) override;
        Particle* Clone() const override;
        bool TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore) override;
        bool TestCollision(const Line& query, CollisionResult& result, const Particle* ignore) override;
        bool TestCollisionSecond(const LineSegment& query, CollisionResult& result, const Particle* ignore) override;
        bool TestCollisionSecond(const Line& query, CollisionResult& result, const Particle* ignore) override;
        int Update(Display* display, ViewPort* viewport, const Matrix4& modelView, bool force) override;
        using Particle::Update;
        // ---- TriangleGeometry ----
        void DrawPass(Display* display, ViewPort* viewport, const Matrix4& transform, bool withLighting) override;
        bool IsStale(const Display* display) const override;
        Sphere GetWorldSphere(bool refresh) override;

        // Holds a reference and a lock on the resource (may be null) and takes the definition's arrays; a
        // skinned definition's skeleton is copied in as a child; then the attachment points are hung.
        void Attach(Resource* resource, const IndexedMeshDefinition* definition);
        // By name (and unless the point's bone is this instance): under the first node of the subtree, depth
        // first, named as the point's bone; false when there is none. Otherwise on the instance itself.
        bool AttachToBone(AttachmentPoint* point, bool byName);
        void SetDefinition(const IndexedMeshDefinition* definition);
        void CopyTo(IndexedMeshInstance& target) const;
        // Nothing to do here: each instance holds the chunks and materials in its own array, one reference per
        // entry, so replacing an entry never reaches another instance or the definition. The level-of-detail
        // instance, whose level arrays are shared, has its own.
        void MakeChunksUnique() {}
        void MakeMaterialsUnique() {}
        // Replaces one chunk by its own copy (only this instance sees later changes to it).
        void ReplaceChunkByCopy(uint32_t index);
        // Puts another chunk in place of one (taking over the caller's reference); nothing beyond the chunks.
        void ReplaceChunk(uint32_t index, GeometryChunk* chunk);
        void RecalculateExtents();

        void SetScale(const Vector3& scale) { m_scale = scale; }
        const Vector3& GetScale() const { return m_scale; }
        uint32_t GetTriangleCount() const;
        // Appends (x, y) of m * v + offset for every vertex position v of every chunk.
        void CollectProjectedVertices(SegmentedList<Vector2, 13>& points, const Matrix3& m,
                                      const Vector2& offset) const;
        // Puts the image file's pixels at (x, y) of the texture in the material's slot; false when the file does
        // not load or the texture does not take them.
        bool UpdateMaterialTextureFromFile(int x, int y, uint32_t material, int slot, const char* fileName);
        // The same with pixels in memory: false for a material without that texture or pixels in a format other
        // than 24-bit, ARGB, XRGB or 565.
        bool UpdateMaterialTexture(int x, int y, uint32_t material, int slot, const PixelBuffer& pixels);
        // The entry's OnOwnerDestroyed is called when this instance is destroyed, unless removed before.
        void AddReleaseListEntry(ReleaseListEntry* entry);
        void RemoveReleaseListEntry(ReleaseListEntry* entry);
        uint32_t GetChunkCount() const { return uint32_t(m_chunks.size()); }
        GeometryChunk* GetChunk(uint32_t i) const { return i < m_chunks.size() ? m_chunks[i] : nullptr; }
        Material* GetMaterial(uint32_t i) const { return i < m_materials.size() ? m_materials[i] : nullptr; }
        Resource* GetResource() const { return m_resource; }
        RenderKernel* GetKernel() const { return m_kernel; }
        const std::vector<StructurePoint>& GetStructurePoints() const { return m_points; }
        const StructurePoint* FindStructurePoint(const PooledString& name) const;
        const Vector3& GetMeshCentre() const { return m_meshCentre; }
        float GetMeshRadius() const { return m_meshRadius; }

        // Triangle queries: corners in the order the chunk's primitive kind gives; false for other kinds or
        // a face beyond the chunk.
        bool GetFaceVertexPositions(uint32_t chunk, uint32_t face, Vector3 out[3]) const;
        Vector3 GetFaceNormal(uint32_t chunk, uint32_t face) const;
        Vector3 GetFaceCentre(uint32_t chunk, uint32_t face) const;
        // One corner (0-2) of a face in the triangle order; the origin for a face without corners.
        Vector3 GetFaceVertex(uint32_t chunk, uint32_t face, int corner) const;
        // The material of the face's chunk (null beyond the chunks).
        Material* GetFaceMaterial(uint32_t chunk, uint32_t face) const;
        // The triangle across an edge (0-2): false where the file named none.
        bool GetFaceNeighbour(uint32_t chunk, uint32_t face, int edge, uint32_t& outChunk, uint32_t& outFace) const;
        // One face against a line (front side, or both for a two-sided material) or a segment (front only).
        bool TestFaceCollision(uint32_t chunk, uint32_t face, const Line& query, CollisionResult& result);
        bool TestFaceCollision(uint32_t chunk, uint32_t face, const LineSegment& query, CollisionResult& result);
        // The same tests, counted apart: the ones the second collision entries make.
        bool TestFaceCollisionSecond(uint32_t chunk, uint32_t face, const Line& query, CollisionResult& result);
        bool TestFaceCollisionSecond(uint32_t chunk, uint32_t face, const LineSegment& query, CollisionResult& result);

    protected:
        ~IndexedMeshInstance() override;
        GeometryChunk* const* GetChunkArray() const { return m_chunks.data(); }
        void RecalculateBoundingSphere() override;

        // Members the level-of-detail instances take over.
        // `second`: made through the second collision entries, whose face tests and children's entries it uses.
        template <bool second, class Query>
        bool Pick(const Query& query, CollisionResult& result, const Particle* ignore);
        // The definition's tree for chunk k when the instance draws that chunk unchanged, else null.
        const MeshPickTree* SharedPickTree(uint32_t k) const;
        // The faces of chunk k that the tree puts near the query, with the plain loop's result.
        template <bool second, class Query>
        bool PickChunk(const MeshPickTree& tree, uint32_t k, const Query& query, CollisionResult& result);
        template <bool second, class Query>
        bool FaceCollision(uint32_t chunk, uint32_t face, const Query& query, CollisionResult& result)
        {
            return second ? TestFaceCollisionSecond(chunk, face, query, result)
                          : TestFaceCollision(chunk, face, query, result);
        }
        bool FaceHit(uint32_t chunk, uint32_t face, const Line& query, bool segment, const Vector3* end,
                     CollisionResult& result);
        void ReleaseArrays();
        // The render walk's step after the children: an instance of alpha 0 clears its frame stamp, so that passes
        // drawn later in the frame (projectors) leave it out; false when nothing is to be queued. With the stamp
        // check, also false when the walk did not stamp the instance in the display's current frame.
        bool KeepForThisFrame(const ViewPort* viewport, bool checkStamp);
        // Hands each material the camera factor 1 / |camera position|^2 times its chunk's stored value.
        static void PassDrawValues(const ViewPort* viewport, size_t count, GeometryChunk* const* chunks,
                                   Material* const* materials);

        RenderKernel* m_kernel;
        Resource* m_resource = nullptr;
        const IndexedMeshDefinition* m_definition = nullptr;
        std::vector<GeometryChunk*> m_chunks;
        std::vector<Material*> m_materials;
        float m_alpha = 1.0f;
        Vector3 m_scale{1, 1, 1};
        Vector3 m_meshCentre;
        float m_meshRadius = 0;
        float m_meshHorizontalRadius = 0;
        std::vector<StructurePoint> m_points;
        LightList m_displayLights;
        std::vector<ReleaseListEntry*> m_releaseList;
    };
}
