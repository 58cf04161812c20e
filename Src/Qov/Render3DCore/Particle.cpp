#include "Qov/Render3DCore/Particle.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    Particle::~Particle()
    {
        RemoveAllChildren();
    }

    void Particle::AddChild(Particle* child)
    {
        if (!child || child == this)
            return;
        child->AddRef();
        child->DetachFromParent();
        m_children.push_back(child);
        child->m_parent = this;
        InvalidateBounds();
    }

    bool Particle::RemoveChild(Particle* child)
    {
        auto it = std::find(m_children.begin(), m_children.end(), child);
        if (it == m_children.end())
            return false;
        m_children.erase(it);
        child->m_parent = nullptr;
        child->Release();
        InvalidateBounds();
        return true;
    }

    void Particle::RemoveAllChildren()
    {
        std::vector<Particle*> children;
        children.swap(m_children);
        for (Particle* child : children)
        {
            child->m_parent = nullptr;
            child->Release();
        }
        InvalidateBounds();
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

    Vector3 Particle::GetWorldPosition() const
    {
        Vector3 p = m_position;
        for (const Particle* node = m_parent; node; node = node->m_parent)
            p = node->ToParent(p);
        return p;
    }

    Vector3 Particle::ToParent(const Vector3& p) const
    {
        const Matrix3& r = m_orientation;
        return Vector3(r.At(0, 0) * p.x + r.At(0, 1) * p.y + r.At(0, 2) * p.z + m_position.x,
                       r.At(1, 0) * p.x + r.At(1, 1) * p.y + r.At(1, 2) * p.z + m_position.y,
                       r.At(2, 0) * p.x + r.At(2, 1) * p.y + r.At(2, 2) * p.z + m_position.z);
    }

    Matrix3 Particle::InverseRotation() const
    {
        // Orientations are rotations, so the transpose undoes them.
        Matrix3 inverse;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                inverse.At(row, column) = m_orientation.At(column, row);
        return inverse;
    }

    Vector3 Particle::ToLocal(const Vector3& p) const
    {
        Vector3 d = p - m_position;
        const Matrix3& r = m_orientation;
        return Vector3(r.At(0, 0) * d.x + r.At(1, 0) * d.y + r.At(2, 0) * d.z,
                       r.At(0, 1) * d.x + r.At(1, 1) * d.y + r.At(2, 1) * d.z,
                       r.At(0, 2) * d.x + r.At(1, 2) * d.y + r.At(2, 2) * d.z);
    }

    void Particle::SetPosition(const Vector3& position)
    {
        m_position = position;
        InvalidateBounds();
    }

    void Particle::SetOrientation(const Matrix3& orientation)
    {
        m_orientation = orientation;
        InvalidateBounds();
    }

    void Particle::InvalidateBounds()
    {
        for (Particle* node = this; node; node = node->m_parent)
            node->m_sphereStale = true;
    }

    const Sphere& Particle::GetBoundingSphere()
    {
        if (m_sphereStale)
        {
            m_sphereStale = false;
            RecalculateBoundingSphere();
        }
        return m_sphere;
    }

    void Particle::RecalculateBoundingSphere()
    {
        Sphere total(m_position, 0.0f);
        bool first = true;
        for (Particle* child : m_children)
        {
            const Sphere& own = child->GetBoundingSphere();
            Sphere carried = own;
            carried.m_centre = ToParent(own.m_centre);
            if (first)
            {
                total = carried;
                first = false;
                continue;
            }
            Vector3 offset = carried.m_centre - total.m_centre;
            float d2 = offset.LengthSquared();
            float dr = carried.m_radius - total.m_radius;
            if (dr * dr >= d2)
            {
                if (dr > 0.0f)
                    total = carried;
                continue;
            }
            float d = std::sqrt(d2);
            Sphere merged;
            merged.m_radius = (total.m_radius + carried.m_radius + d) / 2.0f;
            merged.m_horizontalRadius = (total.m_horizontalRadius + carried.m_horizontalRadius + d) / 2.0f;
            merged.m_centre = total.m_centre + offset * ((carried.m_radius + d - total.m_radius) / (2.0f * d));
            total = merged;
        }
        m_sphere = total;
    }

    bool Particle::OfferHit(const Line& query, CollisionResult& result, const Vector3& hit, Particle* node)
    {
        const Vector3& origin = query.GetOrigin();
        if (!((result.point - origin).LengthSquared() > (hit - origin).LengthSquared()))
            return false;
        result.point = hit;
        result.node = node;
        return true;
    }

    template <class Query>
    bool Particle::WalkCollision(const Query& query, CollisionResult& result, const Particle* ignore)
    {
        if (m_children.empty() || this == ignore)
            return false;
        const Sphere& sphere = GetBoundingSphere();
        // The infinite line decides here even for segments: the leaves apply the segment's limits.
        if (!(query.DistanceSquared(sphere.m_centre) - sphere.m_radius * sphere.m_radius < 0.0001f))
            return false;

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
        for (Particle* child : children)
        {
            if (child->TestCollision(local, localResult, ignore))
                improved = true;
        }
        for (Particle* child : children)
            child->Release();

        if (improved)
        {
            result = localResult;
            result.point = ToParent(localResult.point);
        }
        return improved;
    }

    bool Particle::TestCollision(const LineSegment& query, CollisionResult& result, const Particle* ignore)
    {
        return WalkCollision(query, result, ignore);
    }

    bool Particle::TestCollision(const Line& query, CollisionResult& result, const Particle* ignore)
    {
        return WalkCollision(query, result, ignore);
    }

    void Particle::Update(float dt)
    {
        // Children may detach themselves while updating; walk a snapshot that holds them.
        std::vector<Particle*> children = m_children;
        for (Particle* child : children)
            child->AddRef();
        for (Particle* child : children)
        {
            child->Update(dt);
            child->Release();
        }
    }
}
