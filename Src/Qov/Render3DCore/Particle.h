#pragma once
// A node of the scene tree: a reference-counted drawable element with a name, a parent, ordered children, a
// local position and orientation, a lazily rebuilt bounding sphere and world centre, and the flags of the
// render walk. Three recursive walks run over the tree: the render walk that queues draw work on a viewport,
// the ray and segment collision walk, and the collection walks that gather nodes inside a sphere, a set of
// planes or a volume. A parent holds one reference to each child; releasing a node releases its subtree.
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DCore/Plane.h"
#include "Qov/Render3DCore/Sphere.h"
#include "Qov/RenderSystem/Element.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class Display;
    class Layer;
    class Particle;
    class ViewPort;

    using PlaneList = SegmentedList<Plane, 13>;
    using ParticleList = SegmentedList<Particle*, 13>;

    // What CollectInVolume asks of a volume: does a sphere of this world centre and radius belong to it.
    class CollectionVolume
    {
    public:
        virtual ~CollectionVolume() = default;
        virtual bool Contains(const Vector3& centre, float radius) const = 0;
    };

    class Particle : public ReferenceCount, public Element
    {
    public:
        // Type numbers of GetType.
        enum Type : int32_t
        {
            kNode = 1,
            kAttachmentPoint = 3,
            kLight = 4,
            kAmbientLight = 5,
            kParallelLight = 6,
            kOmniLight = 7,
            kSpotLight = 8,
            kIndexedMeshInstance = 11,
            kDynamicIndexedMeshInstance = 12,
            kIndexedMeshLODInstance = 15,
            kDynamicIndexedMeshLODInstance = 16,
            kParticleBone = 17,
            kMicrophone = 18,
            kSound3D = 19,
            kParticleFXSystem = 20,
            kTextureProjector = 21,
            kLevelObject = 10001,
            kGameLight = 10002
        };
        enum Flags : uint8_t
        {
            kWorldCentreStale = 1,
            kSphereStale = 2,
            kSizeCulling = 4,
            kVisible = 8
        };
        // Below this apparent size (radius over distance, times the size factor) a node is culled.
        static constexpr float kSizeCullFactor = 2.0f;
        static constexpr float kSizeCullUnit = 0.0015625f;

        Particle() = default;
        Particle(const Particle&) = delete;
        Particle& operator=(const Particle&) = delete;

        virtual int32_t GetType() const { return kNode; }

        // ---- name ----
        virtual void SetName(const PooledString& name) { m_name = name; }
        const PooledString& GetName() const { return m_name; }
        // Direct children first, in order; then each child's subtree in turn. The node's own name is not
        // compared. Null when nothing matches.
        Particle* FindDescendant(const PooledString& name) const;
        Particle* FindDescendant(const char* name) const { return FindDescendant(PooledString(name)); }

        // ---- the tree ----
        // Appends the child; one that has another parent moves; one already here stays where it is.
        virtual void AddChild(Particle* child);
        // A null name adds here; otherwise under the named descendant. False when it does not exist.
        virtual bool AddChildTo(const PooledString& name, Particle* child);
        // For loose children only (no parent): prepend, or link beside a child of this node. Answer the index
        // of the new child.
        virtual void AddChildFront(Particle* child);
        virtual int InsertChildBefore(int position, Particle* child);
        virtual int InsertChildAfter(int position, Particle* child);
        // Unlinks the child at the index and hands the parent's reference to the caller; answers the index of
        // the next child (ChildCount when it was the last), or -1 for a bad index.
        virtual int EraseChild(int position, Particle** erased = nullptr);
        // False when this is not the child's parent; otherwise unlinks and releases it.
        virtual bool RemoveChild(Particle* child);
        // Unlink a child and hand the parent's reference to the caller; null when there are no children.
        virtual Particle* PopBackChild();
        virtual Particle* PopFrontChild();
        // Unlinks every child, last first; the loose nodes and the parent's references go to the caller.
        virtual std::vector<Particle*> DetachAllChildren();
        // The whole subtree falls apart into loose nodes (none released); they come back depth first, each
        // with the reference its parent held.
        virtual std::vector<Particle*> FlattenChildren();
        // Unlinks and releases every child, last first.
        virtual void DeleteAllChildren();
        void RemoveAllChildren() { DeleteAllChildren(); }
        // FindDescendant, then detaches the node found; the caller gets the parent's reference.
        virtual Particle* DetachDescendant(const PooledString& name);
        // Moves the node under another parent (null only detaches: the node then lives on the caller's
        // reference, so hold one first).
        virtual void SetParent(Particle* parent);
        void DetachFromParent();

        // Removes every child the predicate picks in one pass, keeping the others' order; answers how many went.
        template <class Pick>
        int RemoveChildrenIf(Pick pick)
        {
            int removed = 0;
            std::size_t kept = 0;
            std::vector<Particle*> gone;
            for (std::size_t i = 0; i < m_children.size(); ++i)
            {
                Particle* child = m_children[i];
                if (!pick(child))
                {
                    m_children[kept++] = child;
                    continue;
                }
                child->m_parent = nullptr;
                gone.push_back(child);
                ++removed;
            }
            m_children.resize(kept);
            for (Particle* child : gone)
            {
                child->AfterUnlink();
                child->Release();
            }
            if (removed)
                AfterTreeChange();
            return removed;
        }

        Particle* GetParent() const { return m_parent; }
        int ChildCount() const { return static_cast<int>(m_children.size()); }
        bool HasChildren() const { return !m_children.empty(); }
        const std::vector<Particle*>& GetChildren() const { return m_children; }
        Particle* ChildAt(int index) const { return m_children[static_cast<size_t>(index)]; }
        bool HasChild(const Particle* child) const;

        // ---- visibility and alpha ----
        virtual bool IsVisible() const { return (m_flags & kVisible) != 0; }
        virtual void SetVisible(bool visible) { SetFlag(kVisible, visible); }
        void SetSizeCulling(bool on) { SetFlag(kSizeCulling, on); }
        uint8_t GetFlags() const { return m_flags; }
        // The node keeps the alpha it is given (the game's objects read it back) and passes it to every child;
        // answers the last child's answer, or 0 without children.
        virtual float GetAlpha() const { return m_alpha; }
        virtual uint32_t SetAlpha(float alpha);

        // ---- placement ----
        const Vector3& GetPosition() const { return m_position; }
        // The orientation as a rotation matrix, and as the quaternion it was set from or turned into.
        const Matrix3& GetOrientation() const { return m_rotation; }
        const Quaternion& GetOrientationQuaternion() const { return m_orientation; }
        virtual void SetPosition(const Vector3& position);
        void SetPositionXY(float x, float y) { SetPosition(Vector3(x, y, 0.0f)); }
        virtual void SetOrientation(const Quaternion& orientation);
        // Keeps the matrix exactly as given (stored level files round-trip it).
        void SetOrientation(const Matrix3& orientation);
        virtual void SetPositionAndOrientation(const Vector3& position, const Quaternion& orientation);
        void Translate(const Vector3& offset) { SetPosition(m_position + offset); }
        // The rotation applied in the parent's frame.
        void Rotate(const Quaternion& rotation);
        void Rotate(const Matrix3& rotation);
        // Rotates the node about its parent's origin: position and orientation both turn.
        void RotateAboutParentOrigin(const Quaternion& rotation);
        void RotateAboutParentOrigin(const Matrix3& rotation);
        // Write the transform and nothing else (the caller invalidates once for many writes).
        virtual void SetLocalPositionRaw(const Vector3& position) { m_position = position; }
        virtual void SetLocalOrientationRaw(const Quaternion& orientation);
        // Called after every transform change of the setters above (not the raw ones); cameras and lights
        // follow their placement here.
        virtual void TransformChanged() {}
        // Position in the root's frame, through every parent's placement.
        Vector3 GetWorldPosition() const;

        // A point of the node's frame into the root's frame (call on the parent for a child's point), and back.
        static Vector3 LocalToWorldPoint(const Particle* node, Vector3 point);
        static Quaternion LocalToWorldOrientation(const Particle* node, Quaternion orientation);
        static void LocalToWorldFrame(const Particle* node, Vector3& point, Quaternion& orientation);
        static Vector3 WorldToLocalPoint(const Particle* node, Vector3 point);
        static void WorldToLocalFrame(const Particle* node, Vector3& point, Quaternion& orientation);

        virtual void Update(float dt);

        // ---- bounds ----
        // The sphere around the node and its subtree, in the parent's frame; rebuilt first when out of date.
        const Sphere& GetBoundingSphere(bool refresh = true);
        // The sphere centre in world space, brought up to date.
        const Vector3& GetWorldCentre();
        virtual void InvalidateBounds() { m_flags |= kSphereStale; }
        virtual void InvalidateWorldBounds() { m_flags |= kWorldCentreStale; }
        virtual void InvalidateParentBounds();
        virtual void InvalidateChildWorldBounds();
        virtual void UpdateWorldBounds();
        // Brings the sphere up to date (flag bit 1) and then the world centre (flag bit 0).
        void RefreshBounds();

        // ---- rendering ----
        // Frustum and size test against the viewport's camera.
        virtual bool IsInView(ViewPort* viewport);
        // Visible and in view: stamps the node for this frame and answers true.
        bool PrepareForRender(ViewPort* viewport);
        // out = parent x (rotation with the position as translation).
        void ComposeTransform(Matrix4& out, const Matrix4& parent) const;
        // Base: the render walk over the children.
        virtual void Render(ViewPort* viewport, const Matrix4& parentMatrix);
        virtual void CallRenderHook(Display* display, Layer* viewport, const RenderItem& item, uint32_t word);

        // A copy of the node and (through each child's Clone) its subtree, with one reference.
        virtual Particle* Clone() const;
        void CopyPropertiesTo(Particle& target) const;

        // ---- collision ----
        virtual bool IsCollisionRoot() const { return false; }
        Particle* FindCollisionRoot() const;
        // The query and the result's point are in the parent's frame. Answers true when the result was
        // improved (a strictly nearer hit). The node to ignore hides its whole subtree; the query is left as
        // it came. Leaves with geometry override these to test themselves (see OfferHit).
        virtual bool TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore);
        virtual bool TestCollision(const Line& query, CollisionResult& result, const Particle* ignore);
        // A second entry for each query kind: the same answers, recursing into the children's second entry, so
        // that a caller's own queries are profiled apart from the picking that goes through the first. Leaves
        // that override the first entries override these alike.
        virtual bool TestCollisionSecond(const LineSegment& query, CollisionResult& result, const Particle* ignore);
        virtual bool TestCollisionSecond(const Line& query, CollisionResult& result, const Particle* ignore);
        // For leaves: takes the hit when it is strictly nearer the query's origin than the result's point.
        static bool OfferHit(const Line& query, CollisionResult& result, const Vector3& hit, Particle* node);

        // ---- collection ----
        // False when the world sphere lies wholly outside one plane.
        virtual bool IsInPlanes(const PlaneList& planes);
        // Append the matching nodes of the subtree, parents before children; true when this node was appended
        // or has children.
        virtual bool CollectInSphere(const Sphere& query, ParticleList& out);
        virtual bool CollectInPlanes(const PlaneList& planes, ParticleList& out);
        virtual bool CollectInVolume(const CollectionVolume& volume, ParticleList& out);

        uint32_t GetOwnerWord() const { return m_ownerWord; }
        void SetOwnerWord(uint32_t word) { m_ownerWord = word; }

        static Quaternion Multiply(const Quaternion& a, const Quaternion& b);
        static Quaternion Conjugate(const Quaternion& q) { return Quaternion(-q.x, -q.y, -q.z, q.w); }

    protected:
        ~Particle() override;

        // Base: the union of the children's spheres carried into the parent's frame; a childless node is a
        // point at its position. Overrides write m_sphere (in the parent's frame).
        virtual void RecalculateBoundingSphere();
        // Stores a rebuilt centre only when it moved by more than 0.01 on some axis; then the world centre is
        // out of date.
        void StoreSphereCentre(const Vector3& centre);
        // Carries a point of the node's frame into its parent's, and back.
        Vector3 ToParent(const Vector3& local) const;
        Vector3 ToLocal(const Vector3& inParent) const;
        Matrix3 InverseRotation() const;
        void SetFlag(uint8_t bit, bool on) { m_flags = on ? uint8_t(m_flags | bit) : uint8_t(m_flags & ~bit); }

        Sphere m_sphere;
        Vector3 m_worldCentre;
        uint8_t m_flags = kWorldCentreStale | kSphereStale | kSizeCulling | kVisible;

    private:
        void Link(size_t index, Particle* child);
        void AfterUnlink();
        void AfterTreeChange();
        void StoreTransform(const Vector3& position, const Quaternion& orientation, const Matrix3& rotation);
        template <bool second, class Query>
        bool WalkCollision(const Query& query, CollisionResult& result, const Particle* ignore);
        void FlattenInto(std::vector<Particle*>& out);

        uint32_t m_ownerWord = 0;
        PooledString m_name;
        Particle* m_parent = nullptr;
        std::vector<Particle*> m_children;
        Vector3 m_position;
        Quaternion m_orientation;
        Matrix3 m_rotation;
        float m_alpha = 1.0f;
    };
}
