/*
 * Lets a mesh group queue the instance's draw, and draws the instance itself when there is no
 * group or the group refuses it.
 */
#include "Qov/Render3DFoundation/GroupedIndexedMesh.h"

#include "Qov/Render3DCore/Light.h"

namespace Qov
{
    void GroupedIndexedMesh::Render(ViewPort* viewport, const Matrix4& matrix)
    {
        if (m_group && m_group->QueueMember(this, viewport, matrix))
        {
            // Goes past IndexedMeshInstance's render, which would draw the mesh a second time.
            Particle::Render(viewport, matrix);
            return;
        }
        IndexedMeshInstance::Render(viewport, matrix);
    }

    Particle* GroupedIndexedMesh::Clone() const
    {
        auto* copy = new GroupedIndexedMesh(m_kernel);
        CopyTo(*copy);
        return copy;
    }

    void GroupedIndexedMesh::RefreshDisplayLights()
    {
        m_displayLights.Clear();
        for (Light* light : m_lights)
            m_displayLights.PushBack(light);
    }
}
