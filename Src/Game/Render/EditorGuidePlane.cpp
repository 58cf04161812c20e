/*
 * Builds five translucent planes from one style table and attaches a leading run of them to a
 * scene parent, the mode being the index of the last plane shown. Init stores the grid, makes the
 * planes and then turns them; Show and Hide only attach and detach, while Reset destroys. Creation
 * can stop half way, so the methods that work on the planes first test that the whole set exists.
 */
#include "Game/Render/EditorGuidePlane.h"

#include "Game/Level/ApplicationServices.h"

namespace Trellan {

// A divisor equal to the 32 steps gives one segment per cell, a divisor of 1 gives 32. For 10
// cells the rows come to 10, 10, 40, 160 and 320 segments.
const std::array<EditorGuidePlane::Style, EditorGuidePlane::kPlaneCount> EditorGuidePlane::kStyles = {{
    {32, {0.1f, 0.1f, 0.1f, 0.4f}, Qov::RenderPrimitive::kTwoSided},
    {32, {0.7f, 0.7f, 0.7f, 0.7f}, Qov::RenderPrimitive::kGridLines},
    {8, {0.6f, 0.6f, 0.6f, 0.6f}, Qov::RenderPrimitive::kGridLines},
    {2, {0.5f, 0.5f, 0.5f, 0.4f}, Qov::RenderPrimitive::kGridLines},
    {1, {0.4f, 0.4f, 0.4f, 0.3f}, Qov::RenderPrimitive::kGridLines},
}};

EditorGuidePlane::EditorGuidePlane()
{
    for (uint32_t i = 0; i < kPlaneCount; ++i)
        m_colours[i] = kStyles[i].colour;
}

EditorGuidePlane::~EditorGuidePlane() { Reset(); }

bool EditorGuidePlane::Init(ApplicationServices* owner, uint32_t width, uint32_t height, float cellSize,
                            uint32_t mode)
{
    Reset();
    if (width == 0 || height == 0 || mode >= kPlaneCount)
        return false;
    m_owner = owner;
    m_width = width;
    m_height = height;
    m_cellSize = cellSize;
    m_mode = mode;
    if (!CreatePlanes())
    {
        // Planes made before the failing one are still in the array, so Reset has to delete them.
        Reset();
        return false;
    }
    // This must follow CreatePlanes, because SetOrientation refuses to act while a plane is
    // missing.
    SetOrientation(Qov::Quaternion::FromEuler(3.1415927f * 0.5f, 0.0f, 0.0f));
    return true;
}

void EditorGuidePlane::Reset()
{
    DeletePlanes();
    m_width = m_height = 0;
    m_owner = nullptr;
}

void EditorGuidePlane::DeletePlanes()
{
    for (AlphaPlane*& plane : m_planes)
        DeletePrimitive(plane);
}

bool EditorGuidePlane::HasPlanes() const
{
    for (const AlphaPlane* plane : m_planes)
        if (!plane)
            return false;
    return true;
}

bool EditorGuidePlane::CreatePlanes()
{
    DeletePlanes();
    Qov::RenderKernel* kernel = m_owner ? m_owner->GetRenderKernel() : nullptr;
    if (!kernel)
        return false;
    for (uint32_t i = 0; i < kPlaneCount; ++i)
    {
        const Style& style = kStyles[i];
        // Only the backdrop gets the margin. With 10 cells of size 0.25 the grids are 10 x 32 x
        // 0.25 = 80 long and the backdrop 82.5.
        const float margin = i == 0 ? kBackdropMargin : 0.0f;
        const float sizeX = float(m_width * kCellSteps) * m_cellSize + margin;
        const float sizeY = float(m_height * kCellSteps) * m_cellSize + margin;
        auto* plane = new AlphaPlane(m_owner);
        if (!plane->Create(kernel, m_colours[i], sizeX, sizeY, int32_t(m_width * kCellSteps / style.divisor),
                           int32_t(m_height * kCellSteps / style.divisor), style.flags))
        {
            // The failed plane is not in the array yet, so it is released here; DeletePlanes would
            // not find it.
            plane->Release();
            return false;
        }
        m_planes[i] = plane;
    }
    return true;
}

bool EditorGuidePlane::Show(Qov::Particle* parent)
{
    if (!m_owner || !HasPlanes() || !parent)
        return false;
    for (uint32_t i = 0; i < kPlaneCount && i <= m_mode; ++i)
        parent->AddChild(m_planes[i]);
    return true;
}

void EditorGuidePlane::Hide()
{
    if (!m_owner)
        return;
    for (AlphaPlane* plane : m_planes)
        RemoveFromParent(plane);
}

bool EditorGuidePlane::SetMode(uint32_t mode)
{
    if (!m_owner || !HasPlanes() || mode == m_mode)
        return false;
    m_mode = mode;
    // The backdrop belongs to every mode, so its parent stands for the whole set. Hide comes first
    // because a lower mode has to drop the finer planes, which Show alone would leave attached.
    if (Qov::Particle* parent = m_planes[0]->GetParent())
    {
        Hide();
        Show(parent);
    }
    return true;
}

bool EditorGuidePlane::SetOrientation(const Qov::Quaternion& orientation)
{
    if (!m_owner || !HasPlanes())
        return false;
    for (AlphaPlane* plane : m_planes)
        plane->SetOrientation(orientation);
    return true;
}

bool EditorGuidePlane::IsShown() const { return m_owner && m_planes[0] && m_planes[0]->GetParent(); }

} // namespace Trellan
