#pragma once
// The bridge editor's rubber-band selection. While the player drags over the scene, two translucent boxes (wire
// edges and solid faces) show the dragged rectangle on the design plane (constant y, up is z), extended a box
// depth along y; the editor reads the box back to select the design points inside it.
#include "Game/Render/RenderAlphaPrim.h"
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <array>
#include <cstdint>

namespace Qov {
class ViewPort;
}

namespace Trellan {

class ApplicationServices;

class EditorSelectionBox {
public:
    static constexpr uint32_t kBoxCount = 2;
    // Boxes show once the rectangle is at least this wide and high.
    static constexpr float kMinShownSize = 0.5f;

    struct Style {
        Qov::Colour colour;
        uint32_t flags; // RenderPrimitive creation flags
    };
    static const std::array<Style, kBoxCount> kStyles;

    struct Bounds {
        float minX, minY, minZ, maxX, maxY, maxZ;
    };

    EditorSelectionBox();
    ~EditorSelectionBox();
    EditorSelectionBox(const EditorSelectionBox&) = delete;
    EditorSelectionBox& operator=(const EditorSelectionBox&) = delete;

    // Makes the boxes on the owner's render kernel; false (nothing kept) for a box depth of exactly 0 or boxes
    // that cannot be made.
    bool Init(ApplicationServices* owner, float planeY, float boxDepth);
    void Reset();
    // Starts a drag in the viewport at the pixel; false when not initialised.
    bool BeginDrag(Qov::ViewPort* viewport, const Qov::Point& point);
    // Moves the second corner; false when not initialised or no drag runs.
    bool Drag(const Qov::Point& point);
    void EndDrag();
    // The selected box: x and z between the corners, y from the plane over the box depth (the other way for a
    // negative depth). Left as given when not initialised.
    void GetBounds(Bounds& out) const;

    // The point of the selection plane under the pixel of the drag's viewport; (0, 0, 0) without owner or
    // viewport, or for a view ray parallel to the plane.
    Qov::Vector3 PickPlanePoint(const Qov::Point& point) const;

    bool IsInitialised() const { return m_owner != nullptr; }
    bool IsDragging() const { return m_owner && m_viewport; }
    AlphaBox* GetBox(uint32_t index) const { return index < kBoxCount ? m_boxes[index] : nullptr; }
    const Qov::Colour& GetColour(uint32_t index) const { return m_colours[index]; }
    float GetPlaneY() const { return m_planeY; }
    float GetBoxDepth() const { return m_boxDepth; }
    const Qov::Vector3& GetFirstCorner() const { return m_first; }
    const Qov::Vector3& GetSecondCorner() const { return m_second; }

private:
    bool CreateBoxes();
    void DeleteBoxes();
    void UpdateBoxes();

    ApplicationServices* m_owner = nullptr;
    Qov::ViewPort* m_viewport = nullptr;
    std::array<AlphaBox*, kBoxCount> m_boxes{};
    std::array<Qov::Colour, kBoxCount> m_colours{};
    float m_planeY = 0.0f;
    float m_boxDepth = 0.0f;
    Qov::Vector3 m_first;
    Qov::Vector3 m_second;
};

} // namespace Trellan
