#pragma once
// A node of the scene tree: a reference-counted object with a parent, ordered children, a local position
// and orientation and a visible flag. Drawing and view tests hang off this tree once the renderer exists;
// the tree itself (ownership, order, visibility, world placement) works without one.
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DCore/Sphere.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class Particle : public ReferenceCount
    {
    public:
        // Scene types: plain nodes are 0; level objects answer 10001.
        static constexpr int32_t kPlainNode = 0;
        static constexpr int32_t kLevelObject = 10001;

        Particle() = default;
        Particle(const Particle&) = delete;
        Particle& operator=(const Particle&) = delete;

        virtual int32_t GetSceneType() const { return kPlainNode; }

        // The parent holds one reference to each child. Adding a child that already has a parent moves it;
        // adding one that is already a child here moves it to the end.
        void AddChild(Particle* child);
        // False when the node is not a child of this one.
        bool RemoveChild(Particle* child);
        void RemoveAllChildren();
        // Removes every child the predicate picks in one pass over the children, keeping the others' order;
        // answers how many went. Each removed child loses this node's reference.
        template <class Pick>
        int RemoveChildrenIf(Pick pick)
        {
            int removed = 0;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < m_children.size(); ++i)
            {
                Particle* child = m_children[i];
                if (!pick(child))
                {
                    m_children[kept++] = child;
                    continue;
                }
                child->m_parent = nullptr;
                child->Release();
                ++removed;
            }
            m_children.resize(kept);
            if (removed)
                InvalidateBounds();
            return removed;
        }
        void DetachFromParent();
        Particle* GetParent() const { return m_parent; }
        int ChildCount() const { return static_cast<int>(m_children.size()); }
        Particle* ChildAt(int index) const { return m_children[static_cast<size_t>(index)]; }
        bool HasChild(const Particle* child) const;

        virtual void SetVisible(bool visible) { m_visible = visible; }
        bool IsVisible() const { return m_visible; }

        // Opacity the renderer draws the node with (1 opaque).
        void SetAlpha(float alpha) { m_alpha = alpha; }
        float GetAlpha() const { return m_alpha; }

        const Vector3& GetPosition() const { return m_position; }
        void SetPosition(const Vector3& position);
        const Matrix3& GetOrientation() const { return m_orientation; }
        void SetOrientation(const Matrix3& orientation);
        // Position in the root's frame, through every parent's placement.
        Vector3 GetWorldPosition() const;

        virtual void Update(float dt);

        // Sphere around the node and its whole subtree, in the parent's frame (like the position). Rebuilt on
        // first use after the node, a descendant or the tree's shape changed.
        const Sphere& GetBoundingSphere();
        // Marks this node's sphere and every ancestor's for rebuilding; a node whose own geometry changed calls
        // this.
        void InvalidateBounds();

        // Collision walk: the query and the result's point are in the parent's frame. Answers true when the
        // result was improved (a strictly nearer hit). The node to ignore hides its whole subtree; the query is
        // left as it came. Leaves with geometry override these to test themselves (see OfferHit).
        virtual bool TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore);
        virtual bool TestCollision(const Line& query, CollisionResult& result, const Particle* ignore);

        // For leaves: takes the hit when it is strictly nearer the query's origin than the result's point.
        static bool OfferHit(const Line& query, CollisionResult& result, const Vector3& hit, Particle* node);

    protected:
        ~Particle() override;

        // Base: the union of the children's spheres carried into the parent's frame; a childless node is a
        // point at its position. Geometry nodes override it and write m_sphere.
        virtual void RecalculateBoundingSphere();

        Sphere m_sphere;

    private:
        Particle* m_parent = nullptr;
        std::vector<Particle*> m_children;
        Vector3 m_position;
        Matrix3 m_orientation;
        bool m_visible = true;
        float m_alpha = 1.0f;
        bool m_sphereStale = true;

        template <class Query>
        bool WalkCollision(const Query& query, CollisionResult& result, const Particle* ignore);
        Vector3 ToParent(const Vector3& local) const;
        Vector3 ToLocal(const Vector3& inParent) const;
        Matrix3 InverseRotation() const;
    };
}
