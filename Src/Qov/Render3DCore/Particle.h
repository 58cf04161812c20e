#pragma once
// A node of the scene tree: a reference-counted object with a parent, ordered children, a local position
// and orientation and a visible flag. Drawing and view tests hang off this tree once the renderer exists;
// the tree itself (ownership, order, visibility, world placement) works without one.
#include "Qov/KernelStandard/Matrix3.h"
#include "Qov/KernelStandard/ReferenceCount.h"
#include "Qov/KernelStandard/Vector3.h"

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
        void SetPosition(const Vector3& position) { m_position = position; }
        const Matrix3& GetOrientation() const { return m_orientation; }
        void SetOrientation(const Matrix3& orientation) { m_orientation = orientation; }
        // Position in the root's frame, through every parent's placement.
        Vector3 GetWorldPosition() const;

        virtual void Update(float dt);

    protected:
        ~Particle() override;

    private:
        Particle* m_parent = nullptr;
        std::vector<Particle*> m_children;
        Vector3 m_position;
        Matrix3 m_orientation;
        bool m_visible = true;
        float m_alpha = 1.0f;
    };
}
