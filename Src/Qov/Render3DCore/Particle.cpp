/*
 * Implements the scene tree: linking and reference counts, placement, lazy bounds, and the render,
 * collision and collection walks. Changes to the tree or to a transform only raise stale flags, on
 * ancestors for their spheres and on descendants for their world centres; RefreshBounds does the
 * rebuilding when a walk asks. Each node's sphere is kept in its parent's frame, while the world
 * centre is carried up to the root. The raw setters raise no flags, so their caller has to
 * invalidate.
 */
#include "Qov/Render3DCore/Particle.h"

#include "Qov/KernelStandard/Math/FastHypot.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        Matrix3 NodeRotationOf(const Quaternion& q)
        {
            Matrix3 m;
            q.ToMatrix3(m);
            return m;
        }

        Vector3 NodeApply3(const Matrix3& r, const Vector3& p)
        {
            return Vector3(r.At(0, 0) * p.x + r.At(0, 1) * p.y + r.At(0, 2) * p.z,
                           r.At(1, 0) * p.x + r.At(1, 1) * p.y + r.At(1, 2) * p.z,
                           r.At(2, 0) * p.x + r.At(2, 1) * p.y + r.At(2, 2) * p.z);
        }

        Vector3 NodeApplyTransposed3(const Matrix3& r, const Vector3& p)
        {
            return Vector3(r.At(0, 0) * p.x + r.At(1, 0) * p.y + r.At(2, 0) * p.z,
                           r.At(0, 1) * p.x + r.At(1, 1) * p.y + r.At(2, 1) * p.z,
                           r.At(0, 2) * p.x + r.At(1, 2) * p.y + r.At(2, 2) * p.z);
        }

        // Tests each axis on its own and strictly, so a move of exactly the tolerance does not
        // count.
        bool NodeMovedBeyond(const Vector3& a, const Vector3& b, float tolerance)
        {
            return std::fabs(a.x - b.x) > tolerance || std::fabs(a.y - b.y) > tolerance ||
                   std::fabs(a.z - b.z) > tolerance;
        }
    }

    // The product applies b first and then a, which is why a parent's orientation or an added
    // rotation goes on the left.
    Quaternion Particle::Multiply(const Quaternion& a, const Quaternion& b)
    {
        return Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    }

    Particle::~Particle()
    {
        if (!m_children.empty())
        {
            InvalidateBounds();
            InvalidateParentBounds();
        }
        // Each child leaves the list and loses its parent pointer before the release, so a child
        // destroyed here cannot reach back into this dying node. A child that somebody else still
        // holds lives on as a root.
        while (!m_children.empty())
        {
            Particle* child = m_children.back();
            m_children.pop_back();
            child->m_parent = nullptr;
            child->Release();
        }
    }

    // ---- names ----

    Particle* Particle::FindDescendant(const PooledString& name) const
    {
        // Names are matched by pool handle, not by comparing text.
        for (Particle* child : m_children)
            if (child->m_name.Handle() == name.Handle())
                return child;
        // The search is not by level beyond the direct children: a match deep under the first
        // child wins over a shallower one under the second.
        for (Particle* child : m_children)
            if (Particle* found = child->FindDescendant(name))
                return found;
        return nullptr;
    }

    // ---- the tree ----

    void Particle::Link(size_t index, Particle* child)
    {
        // The caller has already taken the reference that the list will own, and index must lie
        // between 0 and the child count.
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), child);
        child->m_parent = this;
        // The new parent chain changes where the child and its whole subtree lie in the world,
        // though its own sphere, kept in the parent's frame, stays valid.
        child->InvalidateWorldBounds();
        child->InvalidateChildWorldBounds();
        AfterTreeChange();
    }

    // Runs on the removed child once m_parent is null, since its world centre no longer passes
    // through the old parents.
    void Particle::AfterUnlink()
    {
        InvalidateWorldBounds();
        InvalidateChildWorldBounds();
    }

    void Particle::AfterTreeChange()
    {
        InvalidateBounds();
        InvalidateParentBounds();
    }

    void Particle::AddChild(Particle* child)
    {
        if (!child || child == this || child->m_parent == this)
            return;
        // The reference is taken before the old parent lets go; RemoveChild releases the old
        // parent's one, which may be the last.
        child->AddRef();
        if (child->m_parent)
            child->m_parent->RemoveChild(child);
        Link(m_children.size(), child);
    }

    bool Particle::AddChildTo(const PooledString& name, Particle* child)
    {
        if (name.IsNull())
        {
            AddChild(child);
            // True reports that the target node was found; AddChild may still have ignored the
            // child, for example a null one.
            return true;
        }
        Particle* node = FindDescendant(name);
        if (!node)
            return false;
        node->AddChild(child);
        return true;
    }

    void Particle::AddChildFront(Particle* child)
    {
        // The linking forms take loose nodes only; a node with a parent would end up in two lists.
        if (!child || child->m_parent || child == this)
            return;
        child->AddRef();
        Link(0, child);
    }

    // A position equal to the child count appends: with three children, position 3 links the new
    // one at index 3.
    int Particle::InsertChildBefore(int position, Particle* child)
    {
        if (!child || child->m_parent || child == this || position < 0 || position > ChildCount())
            return -1;
        child->AddRef();
        Link(static_cast<size_t>(position), child);
        return position;
    }

    // Position -1 links at the front and answers 0; with three children, position 2 appends and
    // answers 3.
    int Particle::InsertChildAfter(int position, Particle* child)
    {
        if (!child || child->m_parent || child == this || position < -1 || position >= ChildCount())
            return -1;
        child->AddRef();
        Link(static_cast<size_t>(position + 1), child);
        return position + 1;
    }

    int Particle::EraseChild(int position, Particle** erased)
    {
        if (position < 0 || position >= ChildCount())
            return -1;
        Particle* child = m_children[static_cast<size_t>(position)];
        m_children.erase(m_children.begin() + position);
        // The parent pointer is cleared before AfterUnlink, and the release comes last because it
        // may destroy the child.
        child->m_parent = nullptr;
        child->AfterUnlink();
        AfterTreeChange();
        if (erased)
            *erased = child;
        else
            child->Release();
        return position;
    }

    bool Particle::RemoveChild(Particle* child)
    {
        if (!child || child->m_parent != this)
            return false;
        auto it = std::find(m_children.begin(), m_children.end(), child);
        if (it == m_children.end())
            return false;
        // No out pointer is passed, so EraseChild drops the parent's reference and the child may
        // be gone on return.
        EraseChild(static_cast<int>(it - m_children.begin()));
        return true;
    }

    Particle* Particle::PopBackChild()
    {
        Particle* child = nullptr;
        if (!m_children.empty())
            EraseChild(ChildCount() - 1, &child);
        return child;
    }

    Particle* Particle::PopFrontChild()
    {
        Particle* child = nullptr;
        if (!m_children.empty())
            EraseChild(0, &child);
        return child;
    }

    std::vector<Particle*> Particle::DetachAllChildren()
    {
        std::vector<Particle*> loose;
        while (Particle* child = PopBackChild())
            loose.push_back(child);
        return loose;
    }

    void Particle::FlattenInto(std::vector<Particle*>& out)
    {
        while (!m_children.empty())
        {
            // The last child's subtree is emptied before the child itself is popped, so
            // descendants come out ahead of their parent. For children B and C, with D under C,
            // the order is D, C, B; the node the call began on is not in the list.
            m_children.back()->FlattenInto(out);
            out.push_back(PopBackChild());
        }
    }

    std::vector<Particle*> Particle::FlattenChildren()
    {
        std::vector<Particle*> loose;
        FlattenInto(loose);
        return loose;
    }

    void Particle::DeleteAllChildren()
    {
        while (Particle* child = PopBackChild())
            child->Release();
    }

    Particle* Particle::DetachDescendant(const PooledString& name)
    {
        Particle* node = FindDescendant(name);
        if (!node)
            return nullptr;
        // The node may hang several levels down, so it is erased from its own parent's list. It
        // was found through a child list, so that parent is not null.
        Particle* parent = node->m_parent;
        auto it = std::find(parent->m_children.begin(), parent->m_children.end(), node);
        Particle* taken = nullptr;
        parent->EraseChild(static_cast<int>(it - parent->m_children.begin()), &taken);
        return taken;
    }

    void Particle::SetParent(Particle* parent)
    {
        if (parent == m_parent)
            return;
        if (parent)
        {
            parent->AddChild(this);
            return;
        }
        // Both pointers null was handled by the first test, so m_parent is set here. The call may
        // release the last reference, so no member may be touched after it.
        m_parent->RemoveChild(this);
    }

    void Particle::DetachFromParent()
    {
        if (m_parent)
            m_parent->RemoveChild(this);
    }

    bool Particle::HasChild(const Particle* child) const
    {
        return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
    }

    uint32_t Particle::SetAlpha(float alpha)
    {
        m_alpha = alpha;
        uint32_t last = 0;
        for (Particle* child : m_children)
            last = child->SetAlpha(alpha);
        return last;
    }

    // ---- placement ----

    Vector3 Particle::ToParent(const Vector3& p) const { return NodeApply3(m_rotation, p) + m_position; }
    Vector3 Particle::ToLocal(const Vector3& p) const { return NodeApplyTransposed3(m_rotation, p - m_position); }

    Matrix3 Particle::InverseRotation() const
    {
        // Orientations are rotations, so the transpose undoes them.
        Matrix3 inverse;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                inverse.At(row, column) = m_rotation.At(column, row);
        return inverse;
    }

    Vector3 Particle::GetWorldPosition() const
    {
        // m_position is already in the parent's frame, so the climb starts at the parent and not
        // at this node.
        return m_parent ? LocalToWorldPoint(m_parent, m_position) : m_position;
    }

    void Particle::StoreTransform(const Vector3& position, const Quaternion& orientation, const Matrix3& rotation)
    {
        // A current sphere moves along rigidly, which spares a rebuild. Unrotated, a node at x =
        // 10 with its centre at x = 12 that moves to x = 20 gets its centre at x = 22. This has to
        // use the old position and rotation, so it precedes the assignments below. A stale sphere
        // is left for the rebuild.
        if (!(m_flags & kSphereStale))
        {
            // Keep the current sphere in place relative to the node.
            Vector3 offset = NodeApplyTransposed3(m_rotation, m_sphere.m_centre - m_position);
            m_sphere.m_centre = position + NodeApply3(rotation, offset);
        }
        m_position = position;
        m_orientation = orientation;
        m_rotation = rotation;
        InvalidateWorldBounds();
        // Ancestor spheres enclose this one and must be rebuilt; descendants keep their spheres
        // and lose only their world centres.
        InvalidateParentBounds();
        InvalidateChildWorldBounds();
        // Comes last so that overrides see the new placement and the raised flags.
        TransformChanged();
    }

    void Particle::SetPosition(const Vector3& position) { StoreTransform(position, m_orientation, m_rotation); }

    void Particle::SetOrientation(const Quaternion& orientation)
    {
        StoreTransform(m_position, orientation, NodeRotationOf(orientation));
    }

    void Particle::SetOrientation(const Matrix3& orientation)
    {
        // The quaternion is derived and the matrix kept as given, so the two can differ by
        // rounding. Points are carried with the matrix and orientations with the quaternion.
        StoreTransform(m_position, Quaternion::FromMatrix3(orientation), orientation);
    }

    void Particle::SetPositionAndOrientation(const Vector3& position, const Quaternion& orientation)
    {
        StoreTransform(position, orientation, NodeRotationOf(orientation));
    }

    void Particle::SetLocalOrientationRaw(const Quaternion& orientation)
    {
        // Both forms are written together, because point transforms read the matrix and
        // orientation chains read the quaternion.
        m_orientation = orientation;
        m_rotation = NodeRotationOf(orientation);
    }

    void Particle::Rotate(const Quaternion& rotation) { SetOrientation(Multiply(rotation, m_orientation)); }
    void Particle::Rotate(const Matrix3& rotation) { Rotate(Quaternion::FromMatrix3(rotation)); }

    void Particle::RotateAboutParentOrigin(const Quaternion& rotation)
    {
        SetPositionAndOrientation(rotation.Rotate(m_position), Multiply(rotation, m_orientation));
    }

    void Particle::RotateAboutParentOrigin(const Matrix3& rotation)
    {
        // Position and orientation are stored in two steps, so TransformChanged runs twice and the
        // first call still sees the old orientation.
        SetPosition(NodeApply3(rotation, m_position));
        Rotate(rotation);
    }

    // Climbs from node to the root; a null node returns the point unchanged. For unrotated nodes,
    // (1, 0, 0) in a node at (5, 0, 0) under a root at (0, 10, 0) becomes (6, 10, 0).
    Vector3 Particle::LocalToWorldPoint(const Particle* node, Vector3 point)
    {
        for (; node; node = node->m_parent)
            point = node->ToParent(point);
        return point;
    }

    Quaternion Particle::LocalToWorldOrientation(const Particle* node, Quaternion orientation)
    {
        for (; node; node = node->m_parent)
            orientation = Multiply(node->m_orientation, orientation);
        return orientation;
    }

    void Particle::LocalToWorldFrame(const Particle* node, Vector3& point, Quaternion& orientation)
    {
        for (; node; node = node->m_parent)
        {
            point = node->ToParent(point);
            orientation = Multiply(node->m_orientation, orientation);
        }
    }

    Vector3 Particle::WorldToLocalPoint(const Particle* node, Vector3 point)
    {
        // The way down must start at the root, but the links lead only upward, so the chain is
        // gathered first and walked in reverse.
        std::vector<const Particle*> chain;
        for (; node; node = node->m_parent)
            chain.push_back(node);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            point = (*it)->ToLocal(point);
        return point;
    }

    void Particle::WorldToLocalFrame(const Particle* node, Vector3& point, Quaternion& orientation)
    {
        std::vector<const Particle*> chain;
        for (; node; node = node->m_parent)
            chain.push_back(node);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        {
            point = (*it)->ToLocal(point);
            // The conjugate undoes a rotation only for unit quaternions, so node orientations must
            // be normalised.
            orientation = Multiply(Conjugate((*it)->m_orientation), orientation);
        }
    }

    void Particle::Update(float dt)
    {
        // Children may detach themselves while updating; walk a snapshot that holds them.
        std::vector<Particle*> children = m_children;
        // All references are taken before the first update, since one child's update may detach a
        // sibling. A child detached this way is still updated in this pass, and one added during
        // it waits for the next call.
        for (Particle* child : children)
            child->AddRef();
        for (Particle* child : children)
        {
            child->Update(dt);
            child->Release();
        }
    }

    // ---- bounds ----

    void Particle::InvalidateParentBounds()
    {
        // Starts above this node, so a caller whose own sphere is out of date must also call
        // InvalidateBounds, as AfterTreeChange does.
        for (Particle* node = m_parent; node; node = node->m_parent)
            node->InvalidateBounds();
    }

    void Particle::InvalidateChildWorldBounds()
    {
        for (Particle* child : m_children)
        {
            child->InvalidateWorldBounds();
            child->InvalidateChildWorldBounds();
        }
    }

    const Sphere& Particle::GetBoundingSphere(bool refresh)
    {
        if (refresh && (m_flags & kSphereStale))
        {
            Vector3 before = m_sphere.m_centre;
            // Cleared before the rebuild so that a call back into this method returns the sphere
            // as it stands instead of recursing, and again afterwards to drop marks raised
            // meanwhile.
            m_flags &= static_cast<uint8_t>(~kSphereStale);
            RecalculateBoundingSphere();
            m_flags &= static_cast<uint8_t>(~kSphereStale);
            // Overrides that write the sphere themselves still move the world centre.
            if (!(m_sphere.m_centre == before))
                m_flags |= kWorldCentreStale;
        }
        return m_sphere;
    }

    void Particle::UpdateWorldBounds()
    {
        m_flags &= static_cast<uint8_t>(~kWorldCentreStale);
        GetBoundingSphere(true);
        // A sphere rebuild may have raised the flag again; the centre computed next already
        // includes that change.
        m_flags &= static_cast<uint8_t>(~kWorldCentreStale);
        m_worldCentre = m_parent ? LocalToWorldPoint(m_parent, m_sphere.m_centre) : m_sphere.m_centre;
    }

    void Particle::RefreshBounds()
    {
        // The sphere goes first because its rebuild can mark the world centre stale, which the
        // next test must see.
        GetBoundingSphere(true);
        if (m_flags & kWorldCentreStale)
            UpdateWorldBounds();
    }

    const Vector3& Particle::GetWorldCentre()
    {
        RefreshBounds();
        return m_worldCentre;
    }

    void Particle::StoreSphereCentre(const Vector3& centre)
    {
        if (NodeMovedBeyond(centre, m_sphere.m_centre, 0.01f))
        {
            m_sphere.m_centre = centre;
            m_flags |= kWorldCentreStale;
        }
    }

    // Merges the children's spheres one at a time, each carried into the parent's frame, into a
    // sphere that encloses both it and the total so far. Without children the result is the node's
    // position with radius 0.
    void Particle::RecalculateBoundingSphere()
    {
        m_flags &= static_cast<uint8_t>(~kSphereStale);
        Sphere total(m_position, 0.0f);
        bool first = true;
        for (Particle* child : m_children)
        {
            const Sphere& own = child->GetBoundingSphere(true);
            Sphere carried = own;
            // A lone child of zero radius puts the centre at this node's position, not at the
            // child's carried point.
            carried.m_centre = own.m_radius == 0.0f && m_children.size() == 1 ? m_position : ToParent(own.m_centre);
            if (first)
            {
                total = carried;
                first = false;
                continue;
            }
            Vector3 offset = carried.m_centre - total.m_centre;
            float d2 = offset.LengthSquared();
            float dr = carried.m_radius - total.m_radius;
            // The difference in radii covers the distance between centres, so one sphere holds the
            // other and the larger is kept whole. Coincident centres end here too, which keeps d
            // above zero for the division below.
            if (dr * dr >= d2)
            {
                if (dr > 0.0f)
                    total = carried;
                continue;
            }
            float d = std::sqrt(d2);
            Sphere merged;
            // The new sphere spans both far ends. With radius 1 at x = 0 and radius 2 at x = 5, d
            // is 5, the radius is (1 + 2 + 5) / 2 = 4 and the centre moves by (2 + 5 - 1) / 10 of
            // the offset, to x = 3. That covers -1 to 7.
            merged.m_radius = (total.m_radius + carried.m_radius + d) / 2.0f;
            merged.m_horizontalRadius = (total.m_horizontalRadius + carried.m_horizontalRadius + d) / 2.0f;
            merged.m_centre = total.m_centre + offset * ((carried.m_radius + d - total.m_radius) / (2.0f * d));
            total = merged;
        }
        m_sphere.m_radius = total.m_radius;
        m_sphere.m_horizontalRadius = total.m_horizontalRadius;
        // The radii are stored every time, but the centre only if it moved noticeably, so tiny
        // shifts do not force a new world centre.
        StoreSphereCentre(total.m_centre);
    }

    // ---- rendering ----

    bool Particle::IsInView(ViewPort* viewport)
    {
        Camera* camera = viewport ? viewport->GetCamera() : nullptr;
        if (!camera)
            return false;
        RefreshBounds();
        const float radius = m_sphere.m_radius;
        const Plane* planes = camera->GetPlanes();
        for (int i = 0; i < 6; ++i)
        {
            float distance = planes[i].DistanceTo(m_worldCentre);
            // Positive distances are inside. A sphere that only touches a plane from outside is
            // culled: with radius 2, a distance of -2 fails and -1.9 passes.
            if (distance < 0.0f && -distance >= radius)
                return false;
        }
        if (m_flags & kSizeCulling)
        {
            Vector3 d = m_worldCentre - camera->GetPosition();
            float approximate = FastHypot(FastHypot(std::fabs(d.y), std::fabs(d.x)), std::fabs(d.z));
            // The limit is 2 * 0.0015625 = 0.003125, so radius 1 is culled from a distance of
            // about 320. The negated test also culls a radius of 0 at any distance, even 0 / 0.
            if (!(radius / approximate > kSizeCullFactor * kSizeCullUnit))
                return false;
        }
        return true;
    }

    bool Particle::PrepareForRender(ViewPort* viewport)
    {
        // A node that fails here is neither stamped nor drawn, and Render then skips its whole
        // subtree. The base IsInView also turns away a null viewport, which is dereferenced below.
        if (!(m_flags & kVisible) || !IsInView(viewport))
            return false;
        MarkFrame();
        Display* display = viewport->GetDisplay();
        SetContext(display ? display->GetFrameCounter() : 0);
        return true;
    }

    // Only the top three rows are written; the bottom row stays as Matrix4's constructor left it.
    void Particle::ComposeTransform(Matrix4& out, const Matrix4& parent) const
    {
        Matrix4 local;
        for (int row = 0; row < 3; ++row)
        {
            for (int column = 0; column < 3; ++column)
                local.At(row, column) = m_rotation.At(row, column);
        }
        local.At(0, 3) = m_position.x;
        local.At(1, 3) = m_position.y;
        local.At(2, 3) = m_position.z;
        // The parent is copied before the multiplication, with the local matrix on the right so
        // that a point passes through this node's placement first.
        out = parent;
        out.MultiplyInPlace(local);
    }

    // The matrix passed in already includes this node's own placement: each child receives its
    // composed matrix and uses it as the parent matrix for its own children.
    void Particle::Render(ViewPort* viewport, const Matrix4& parentMatrix)
    {
        for (Particle* child : m_children)
        {
            if (!child->PrepareForRender(viewport))
                continue;
            Matrix4 childMatrix;
            child->ComposeTransform(childMatrix, parentMatrix);
            child->Render(viewport, childMatrix);
        }
    }

    void Particle::CallRenderHook(Display* display, Layer* viewport, const RenderItem& item, uint32_t)
    {
        Draw(display, viewport, item);
    }

    Particle* Particle::Clone() const
    {
        // Makes a plain Particle, so a derived type has to override Clone to keep its type.
        auto* copy = new Particle();
        CopyPropertiesTo(*copy);
        return copy;
    }

    void Particle::CopyPropertiesTo(Particle& target) const
    {
        target.m_sphere.m_centre = m_sphere.m_centre;
        target.m_sphere.m_radius = m_sphere.m_radius;
        target.m_sphere.m_horizontalRadius = m_sphere.m_horizontalRadius;
        // The stale flags travel with the cached sphere and world centre they describe. The
        // setters are bypassed, so TransformChanged does not run on the target, and derived types
        // must copy whatever state they compute there.
        target.m_flags = m_flags;
        target.m_worldCentre = m_worldCentre;
        target.m_name = m_name;
        target.m_orientation = m_orientation;
        target.m_rotation = m_rotation;
        target.m_position = m_position;
        target.m_ownerWord = m_ownerWord;
        target.m_alpha = m_alpha;
        for (Particle* child : m_children)
            if (Particle* clone = child->Clone())
            {
                // AddChild takes the tree's own reference, so the one that came with the clone is
                // released.
                target.AddChild(clone);
                clone->Release();
            }
    }

    // ---- collision ----

    Particle* Particle::FindCollisionRoot() const
    {
        // Starts at the parent, so a node that is itself a collision root is not its own answer.
        for (Particle* node = m_parent; node; node = node->m_parent)
            if (node->IsCollisionRoot())
                return node;
        return nullptr;
    }

    bool Particle::OfferHit(const Line& query, CollisionResult& result, const Vector3& hit, Particle* node)
    {
        const Vector3& origin = query.GetOrigin();
        // Squared distances give the same order without a root. With the result at distance 10, a
        // hit at 4 is taken since 100 > 16; a second hit at 4 is refused, so the first of equal
        // hits stays. The result's point must therefore start at the farthest distance wanted.
        if (!((result.point - origin).LengthSquared() > (hit - origin).LengthSquared()))
            return false;
        result.point = hit;
        result.node = node;
        return true;
    }

    // Query keeps its static type through the recursion, so a segment reaches the children's
    // segment overload and a line their line overload.
    template <bool second, class Query>
    bool Particle::WalkCollision(const Query& query, CollisionResult& result, const Particle* ignore)
    {
        if (m_children.empty() || this == ignore)
            return false;
        const Sphere& sphere = GetBoundingSphere(true);
        // The infinite line decides here even for segments: the leaves apply the segment's limits.
        if (!(query.DistanceSquared(sphere.m_centre) - sphere.m_radius * sphere.m_radius < 0.0001f))
            return false;

        // Subtracting the position and then applying the inverse rotation matches ToLocal, so
        // query and result point enter the children's frame together. Rotation and translation
        // keep lengths, so nearer in this frame is nearer in the parent's.
        Query local = query;
        local.Translate(-m_position);
        local.Transform(InverseRotation());
        CollisionResult localResult;
        localResult.point = ToLocal(result.point);

        bool improved = false;
        // A leaf's test may not change the tree, but hold the children anyway so a faulty one cannot free them
        // under the walk.
        std::vector<Particle*> children = m_children;
        for (Particle* child : children)
            child->AddRef();
        // All children share localResult, so each must beat the best hit so far and the order of
        // the children does not decide between unequal distances.
        for (Particle* child : children)
        {
            const bool hit = second ? child->TestCollisionSecond(local, localResult, ignore)
                                    : child->TestCollision(local, localResult, ignore);
            if (hit)
                improved = true;
        }
        for (Particle* child : children)
            child->Release();

        // Without an improvement the caller's result stays untouched. Otherwise the whole result
        // is taken over, and only its point needs carrying back into the parent's frame.
        if (improved)
        {
            result = localResult;
            result.point = ToParent(localResult.point);
        }
        return improved;
    }

    bool Particle::TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore)
    {
        return WalkCollision<false>(query, result, ignore);
    }

    bool Particle::TestCollision(const Line& query, CollisionResult& result, const Particle* ignore)
    {
        return WalkCollision<false>(query, result, ignore);
    }

    bool Particle::TestCollisionSecond(const LineSegment& query, CollisionResult& result, const Particle* ignore)
    {
        return WalkCollision<true>(query, result, ignore);
    }

    bool Particle::TestCollisionSecond(const Line& query, CollisionResult& result, const Particle* ignore)
    {
        return WalkCollision<true>(query, result, ignore);
    }

    // ---- collection ----

    bool Particle::IsInPlanes(const PlaneList& planes)
    {
        RefreshBounds();
        // A sphere that just touches a plane from outside still passes: with radius 2, -2 is kept
        // and -2.1 fails. An empty list accepts the node.
        for (const Plane& plane : planes)
            if (plane.DistanceTo(m_worldCentre) < -m_sphere.m_radius)
                return false;
        return true;
    }

    bool Particle::CollectInSphere(const Sphere& query, ParticleList& out)
    {
        RefreshBounds();
        float reach = m_sphere.m_radius + query.m_radius;
        // Touching spheres count, with a little slack for rounding. Radii 1 and 2 reach 3: centres
        // 3 apart give 9 - 9 = 0 and match, while 4 apart give 16 - 9 = 7 and do not.
        bool appended = (m_worldCentre - query.m_centre).LengthSquared() - reach * reach < 0.0001f;
        // The list gets a bare pointer without a reference, so it is good only while something
        // else holds the node.
        if (appended)
            out.PushBack(this);
        // Children are tested even when this node missed, so a miss does not prune the subtree.
        for (Particle* child : m_children)
            child->CollectInSphere(query, out);
        return appended || !m_children.empty();
    }

    bool Particle::CollectInPlanes(const PlaneList& planes, ParticleList& out)
    {
        // IsInPlanes is virtual, so an override of the test also changes what is collected here.
        bool appended = IsInPlanes(planes);
        if (appended)
            out.PushBack(this);
        for (Particle* child : m_children)
            child->CollectInPlanes(planes, out);
        return appended || !m_children.empty();
    }

    bool Particle::CollectInVolume(const CollectionVolume& volume, ParticleList& out)
    {
        // The volume reads the cached centre and radius, so both are brought up to date before it
        // is asked.
        RefreshBounds();
        bool appended = volume.Contains(m_worldCentre, m_sphere.m_radius);
        if (appended)
            out.PushBack(this);
        for (Particle* child : m_children)
            child->CollectInVolume(volume, out);
        return appended || !m_children.empty();
    }
}
