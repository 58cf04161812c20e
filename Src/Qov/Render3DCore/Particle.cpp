#include "Qov/Render3DCore/Particle.h"

#include <algorithm>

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
    }

    bool Particle::RemoveChild(Particle* child)
    {
        auto it = std::find(m_children.begin(), m_children.end(), child);
        if (it == m_children.end())
            return false;
        m_children.erase(it);
        child->m_parent = nullptr;
        child->Release();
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
        {
            const Matrix3& r = node->m_orientation;
            Vector3 q(r.At(0, 0) * p.x + r.At(0, 1) * p.y + r.At(0, 2) * p.z,
                      r.At(1, 0) * p.x + r.At(1, 1) * p.y + r.At(1, 2) * p.z,
                      r.At(2, 0) * p.x + r.At(2, 1) * p.y + r.At(2, 2) * p.z);
            p = Vector3(q.x + node->m_position.x, q.y + node->m_position.y, q.z + node->m_position.z);
        }
        return p;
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
