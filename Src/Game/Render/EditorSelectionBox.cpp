/*
 * Turns two mouse positions into corners on a plane of constant y and stretches two boxes between
 * them. BeginDrag sets the viewport and both corners, Drag moves the second one, and both go
 * through PickPlanePoint and then UpdateBoxes, which attaches or detaches the boxes by size. A
 * non-null viewport is the mark of a running drag. The corners outlive EndDrag, so GetBounds can
 * still be read after it.
 */
#include "Game/Render/EditorSelectionBox.h"

#include "Game/Level/ApplicationServices.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"

#include <algorithm>
#include <cmath>

namespace Trellan {

namespace {
// Below this the view ray runs along the plane.
constexpr float kParallel = 1.1920929e-7f;
} // namespace

const std::array<EditorSelectionBox::Style, EditorSelectionBox::kBoxCount> EditorSelectionBox::kStyles = {{
    {{0.7f, 0.7f, 0.0f, 0.7f}, Qov::RenderPrimitive::kGridLines | Qov::RenderPrimitive::kTwoSided},
    {{0.5f, 0.5f, 0.0f, 0.5f}, 0},
}};

EditorSelectionBox::EditorSelectionBox()
{
    for (uint32_t i = 0; i < kBoxCount; ++i)
        m_colours[i] = kStyles[i].colour;
}

EditorSelectionBox::~EditorSelectionBox() { Reset(); }

bool EditorSelectionBox::Init(ApplicationServices* owner, float planeY, float boxDepth)
{
    Reset();
    if (boxDepth == 0.0f)
        return false;
    m_owner = owner;
    m_planeY = planeY;
    m_boxDepth = boxDepth;
    if (!CreateBoxes())
    {
        Reset();
        return false;
    }
    return true;
}

void EditorSelectionBox::Reset()
{
    m_owner = nullptr;
    m_viewport = nullptr;
    DeleteBoxes();
}

void EditorSelectionBox::DeleteBoxes()
{
    for (AlphaBox*& box : m_boxes)
        DeletePrimitive(box);
}

bool EditorSelectionBox::CreateBoxes()
{
    DeleteBoxes();
    Qov::RenderKernel* kernel = m_owner ? m_owner->GetRenderKernel() : nullptr;
    if (!kernel)
        return false;
    for (uint32_t i = 0; i < kBoxCount; ++i)
    {
        // The box is made one unit wide in x and z, so that UpdateBoxes can use the dragged
        // lengths directly as scale factors. The depth is built in, which is why the y scale stays
        // 1.
        auto* box = new AlphaBox(m_owner);
        // A negative depth runs from the plane towards -y; the box is as tall either way.
        if (!box->Create(kernel, m_colours[i], 1.0f, std::fabs(m_boxDepth), 1.0f, 1, 1, 1, kStyles[i].flags))
        {
            // This box is not in the array yet and is released here; the ones before it are left
            // to the Reset in Init.
            box->Release();
            return false;
        }
        const Qov::Vector3& at = box->GetPosition();
        box->SetPosition(Qov::Vector3(at.x, m_planeY, at.z));
        m_boxes[i] = box;
    }
    return true;
}

bool EditorSelectionBox::BeginDrag(Qov::ViewPort* viewport, const Qov::Point& point)
{
    if (!m_owner)
        return false;
    // Ends a drag that may still run. It must come before the new viewport is stored, since
    // EndDrag clears that field.
    EndDrag();
    m_viewport = viewport;
    // Both corners start equal, so the rectangle has no size and the boxes stay hidden until Drag
    // widens it.
    m_first = m_second = PickPlanePoint(point);
    UpdateBoxes();
    return true;
}

bool EditorSelectionBox::Drag(const Qov::Point& point)
{
    if (!m_owner || !m_viewport)
        return false;
    m_second = PickPlanePoint(point);
    UpdateBoxes();
    return true;
}

void EditorSelectionBox::EndDrag()
{
    if (m_owner && m_viewport)
        for (AlphaBox* box : m_boxes)
            RemoveFromParent(box);
    m_viewport = nullptr;
}

void EditorSelectionBox::GetBounds(Bounds& out) const
{
    if (!m_owner)
        return;
    out.minX = std::min(m_first.x, m_second.x);
    out.maxX = std::max(m_first.x, m_second.x);
    out.minZ = std::min(m_first.z, m_second.z);
    out.maxZ = std::max(m_first.z, m_second.z);
    // A negative depth reaches below the plane; the box still runs from its minimum to its maximum.
    out.minY = std::min(m_planeY, m_planeY + m_boxDepth);
    out.maxY = std::max(m_planeY, m_planeY + m_boxDepth);
}

Qov::Vector3 EditorSelectionBox::PickPlanePoint(const Qov::Point& point) const
{
    const Qov::Camera* camera = m_viewport ? m_viewport->GetCamera() : nullptr;
    if (!m_owner || !camera)
        return Qov::Vector3();
    const Qov::ViewRect& rect = m_viewport->GetRect();
    if (rect.width <= 0 || rect.height <= 0)
        return Qov::Vector3();
    // The pixel becomes a fraction of the viewport: with a left edge of 100 and a width of 800,
    // pixel 300 gives 0.25.
    const float u = float(point.x - rect.x) / float(rect.width);
    const float v = float(point.y - rect.y) / float(rect.height);
    const Qov::Line ray = camera->ScreenToWorldRay(u, v);
    const Qov::Vector3& origin = ray.GetOrigin();
    const Qov::Vector3& direction = ray.GetDirection();
    if (direction.y > -kParallel && direction.y < kParallel)
        return Qov::Vector3();
    // Solves origin.y + t * direction.y = planeY. From a height of 10 with direction.y at -0.5,
    // the plane at 0 is reached at t = 20.
    const float t = (m_planeY - origin.y) / direction.y;
    return origin + direction * t;
}

void EditorSelectionBox::UpdateBoxes()
{
    if (!m_owner || !m_viewport)
        return;
    const float dx = std::fabs(m_second.x - m_first.x);
    const float dz = std::fabs(m_second.z - m_first.z);
    // Both sides must reach the minimum, so a long thin strip stays hidden although GetBounds
    // still reports it.
    const bool shown = dx >= kMinShownSize && dz >= kMinShownSize;
    Qov::Particle* root = m_viewport->GetCamera() ? m_viewport->GetCamera()->GetSceneRoot() : nullptr;
    for (AlphaBox* box : m_boxes)
    {
        if (!box)
            continue;
        box->SetScale(Qov::Vector3(dx, 1.0f, dz));
        // The position is the middle of the box. For a plane at 2 and a depth of -4 the middle is
        // at y = 0, and the box of height 4 spans -2 to 2, as in GetBounds.
        box->SetPosition(Qov::Vector3((m_first.x + m_second.x) / 2.0f, m_planeY + m_boxDepth / 2.0f,
                                      (m_first.z + m_second.z) / 2.0f));
        if (shown && !box->GetParent() && root)
            root->AddChild(box);
        else if (!shown)
            RemoveFromParent(box);
    }
}

} // namespace Trellan
