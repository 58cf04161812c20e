#pragma once
// The bridge editor's guide plane: a dark translucent backdrop and four grid levels, from coarse to fine, standing
// upright in the design plane (constant y). The editor's grid mode says how many levels show: mode m shows the
// planes 0 to m. The main viewport leaves out the under-water fog while the plane is shown.
#include "Game/Render/RenderAlphaPrim.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <array>
#include <cstdint>

namespace Trellan {

class ApplicationServices;

class EditorGuidePlane {
public:
    static constexpr uint32_t kPlaneCount = 5;
    // Lines of every plane are laid out over this many grid steps per cell; the backdrop is this much larger.
    static constexpr uint32_t kCellSteps = 32;
    static constexpr float kBackdropMargin = 2.5f;

    struct Style {
        uint32_t divisor; // the plane has (cells x 32) / divisor segments a side
        Qov::Colour colour;
        uint32_t flags; // RenderPrimitive creation flags
    };
    static const std::array<Style, kPlaneCount> kStyles;

    EditorGuidePlane();
    ~EditorGuidePlane();
    EditorGuidePlane(const EditorGuidePlane&) = delete;
    EditorGuidePlane& operator=(const EditorGuidePlane&) = delete;

    // Makes the five planes on the owner's render kernel for a grid of width x height cells of the cell size,
    // upright. False (nothing kept) for a zero cell count, a mode of 5 or more, or planes that cannot be made.
    bool Init(ApplicationServices* owner, uint32_t width, uint32_t height, float cellSize, uint32_t mode);
    void Reset();
    // Attaches the planes 0 to mode under the parent; false without planes or parent.
    bool Show(Qov::Particle* parent);
    void Hide();
    // A new mode; shown planes are shown again under the same parent. False when nothing changes.
    bool SetMode(uint32_t mode);
    bool SetOrientation(const Qov::Quaternion& orientation);
    // Initialised and the backdrop attached.
    bool IsShown() const;

    AlphaPlane* GetPlane(uint32_t index) const { return index < kPlaneCount ? m_planes[index] : nullptr; }
    const Qov::Colour& GetColour(uint32_t index) const { return m_colours[index]; }
    ApplicationServices* GetOwner() const { return m_owner; }
    uint32_t GetMode() const { return m_mode; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    float GetCellSize() const { return m_cellSize; }

private:
    bool CreatePlanes();
    void DeletePlanes();
    bool HasPlanes() const;

    ApplicationServices* m_owner = nullptr;
    std::array<AlphaPlane*, kPlaneCount> m_planes{};
    std::array<Qov::Colour, kPlaneCount> m_colours{};
    uint32_t m_mode = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    float m_cellSize = 0.0f;
};

} // namespace Trellan
