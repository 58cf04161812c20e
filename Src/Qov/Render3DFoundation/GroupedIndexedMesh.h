#pragma once
// GroupedIndexedMesh: a mesh instance that a mesh group may draw. Static scenery merges the chunks of many
// instances into a few shared ones; once an instance belongs to a group, its render hands the group its place in
// the frame instead of drawing, and the group draws every visible member with one call per shared chunk. The
// group is whatever the program makes of MeshMemberQueue: the engine knows nothing of how it batches.
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"

namespace Qov
{
    class GroupedIndexedMesh;
    class ViewPort;

    class MeshMemberQueue
    {
    public:
        virtual ~MeshMemberQueue() = default;
        // Queues the member's draw for this frame; false when the group has no record of the member.
        virtual bool QueueMember(GroupedIndexedMesh* member, ViewPort* viewport, const Matrix4& matrix) = 0;
    };

    class GroupedIndexedMesh : public IndexedMeshInstance
    {
    public:
        explicit GroupedIndexedMesh(RenderKernel* kernel = nullptr) : IndexedMeshInstance(kernel) {}

        // A member lets its group queue it; an instance its group does not know draws itself.
        void Render(ViewPort* viewport, const Matrix4& matrix) override;
        // A copy that belongs to no group: it draws itself.
        Particle* Clone() const override;

        // Set by the group once the instance has joined it; the group outlives the pointer (it clears it).
        void SetGroup(MeshMemberQueue* group) { m_group = group; }
        MeshMemberQueue* GetGroup() const { return m_group; }
        const LightList& GetDisplayLights() const { return m_displayLights; }
        // The display's light list from the lights that reach the instance now.
        void RefreshDisplayLights();

    protected:
        ~GroupedIndexedMesh() override = default;

    private:
        MeshMemberQueue* m_group = nullptr;
    };
}
