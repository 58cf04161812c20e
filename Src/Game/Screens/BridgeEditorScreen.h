#pragma once
// The 3-D bridge editor: the page on which the player builds both trusses of a level's bridge by clicking points
// on the design plane. Every change goes through the level as pending parts that are checked and committed; the
// page keeps the tools' state (material, grid, deck mode, cross bracing, the current tool), the clipboard and an
// undo history of design snapshots. The front truss lies in y = 0, its twin 10 behind it; z is up.
#include "Game/Screens/EditorHistory.h"
#include "Game/Level/Level.h"
#include "Game/Render/EditorGuidePlane.h"
#include "Game/Render/EditorSelectionBox.h"
#include "Game/Screens/Screen.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/Vector3.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace Qov {
class Line;
class RenderSphere;
}

namespace Trellan {

class TrxLinkBase;
class TrxObject;
class TrxPoint;

class BridgeEditorScreen : public ViewScreen, public TutorialScreen, public EditorHistory {
public:
    static constexpr int kJointTool = 6;
    static constexpr int kToolCount = 7;
    // The material list's rows: their size and opacity at rest, and the brightness of a name not on offer.
    static constexpr float kListRowRest = 0.85f;
    static constexpr float kListRowUnavailableShade = 0.6f;
    static constexpr int kSuspensionCable = 3;
    static constexpr float kHoverRadius = 2.2f;
    static constexpr float kDragSnapRadius = 5.0f;
    static constexpr float kTwinOffset = 10.0f;
    // The box selection spans both trusses: from this y over this depth.
    static constexpr float kBoxBase = -0.5f;
    static constexpr float kBoxDepth = 11.0f;
    // The material names of the sprites ("Interface/m_<name>l.sprite"), in tool order.
    static const char* const kMaterialNames[kToolCount];
    // The labels that count each material's links.
    static const char* const kCountLabels[kMaterialCount];

    enum class Tool { kLink, kDrag, kCurve, kPaste };
    enum DeckMode { kDeckAuto = 0, kDeckOn = 1, kDeckOff = 2 };

    BridgeEditorScreen();
    ~BridgeEditorScreen() override;

    // ---- the page
    bool Create() override;
    void Destroy() override;
    bool Activate() override;
    void Deactivate(bool hide) override;
    void Activated(int32_t previousId) override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("EditModeFull"); }
    int32_t GetScreenId() const override { return 3; }
    void Update(float seconds) override;
    bool Layout() override;
    int32_t KeyHook(Qov::UI::EventId event) override;
    int32_t MouseHook(const Qov::UIMouseEvent& event) override;
    int32_t EventHook(const Qov::UIMouseEvent& event) override;
    void FocusHook() override;
    void EdgeScrollPermission(const Qov::Point& mouse, bool& top, bool& bottom, bool& right, bool& left) override;
    void LeaveHook() override;

    // ---- what the tutorial asks
    int32_t GetCurrentMaterial() override { return m_material; }
    void ShowTutorialText(bool secondBox, const Qov::PooledString& text) override;
    Qov::UI::Region* FindTutorialControl(const char* name) override { return FindControl(name); }

    // ---- operations of the page
    bool SelectMaterial(int index);
    // A material key: only a material the level offers, also selected in the material list.
    bool ChooseMaterialByKey(int index);
    void UpdateCostDisplay();
    void ShowMaterialPopup(bool open);
    bool ToggleMaterialPopup();
    bool IsMaterialPopupOpen() const;
    void ResetTool();
    // Esc: the popup, a tool, a selection, then the question whether to leave.
    bool Cancel();
    // The exit flow: saving as the level's place asks, then back to the previous page.
    bool Exit();
    bool Simulate();

    // ---- undo history, selection and the edit operations
    // True when the history is the current level's; otherwise it and the clipboard are emptied and the history
    // is given to that level.
    bool HistoryIsOfLevel(const Level& level);
    void RecordUndoState();
    bool Undo();
    bool Redo();
    void ClearUndoHistory() override;
    void ClearSelection();
    void EndBoxSelection();
    bool Copy();
    void ClearClipboard();
    bool DeleteSelection();
    bool Paste();
    bool Flip();
    bool ToggleFineGrid();
    bool ToggleCrossBracing();
    bool CycleDeckMode();
    bool AutoDeckSwitched();
    bool DeckSwitched();

    // ---- the pointer over the 3-D view
    // One event with the view's ray through the pointer: an edge-on ray or a hit that is not finite is ignored.
    void HandleRay(const Qov::Line& ray, const Qov::UIMouseEvent& event);
    // One event at its point of the design plane.
    void HandleHit(const Qov::Vector3& rawHit, const Qov::UIMouseEvent& event);
    // Each coordinate to the nearest multiple of the step (2.5 fine, 5 coarse), halves to even.
    static Qov::Vector3 SnapToGrid(const Qov::Vector3& point, bool fine);
    // The ray's point on the plane y = 0; false for a ray (nearly) parallel to it or a hit that is not finite.
    static bool IntersectDesignPlane(const Qov::Line& ray, Qov::Vector3& hit);
    // The x positions of a cable's intermediate points between ends at ax < bx: every 10, on multiples of 5.
    static std::vector<float> CurveSampleXs(float ax, float bx);
    // Whether a suspension cable may span from ax to bx: no level is wider than kMaxCurveSpan, and a wider drag
    // only comes from a pointer that hit the design plane far off (looking along the bridge).
    static constexpr float kMaxCurveSpan = 500.0f;
    static bool IsCurveSpanAllowed(float ax, float bx);
    // The curve parameter u (B at 0, A at 1) of the quadratic curve A-K-B at x; false when no root lies in
    // [0, 1].
    static bool SolveCurveParameter(float ax, float kx, float bx, float x, float& u);

    // ---- state, for the load test and for checks
    Tool GetTool() const { return m_tool; }
    int GetMaterial() const { return m_material; }
    bool IsFineGrid() const { return m_fineGrid; }
    int GetDeckMode() const { return m_deckMode; }
    bool IsCrossBracing() const { return m_crossBracing; }
    bool IsPlacementValid() const { return m_valid; }
    TrxPoint* GetHoveredPoint() const { return m_hoverPoint; }
    TrxLinkBase* GetHoveredLink() const { return m_hoverCount ? m_hoverLinks[0] : nullptr; }
    int GetHoveredLinkCount() const { return m_hoverCount; }
    const Qov::Vector3& GetSnappedPoint() const { return m_snapped; }
    const Qov::Vector3& GetRawHit() const { return m_rawHit; }
    bool HasSelection() const { return m_hasBox; }
    bool IsBoxSelecting() const { return m_boxSelecting; }
    const Qov::ConfigNode& GetClipboard() const { return m_clipboard; }
    uint64_t GetUndoCount() const { return m_history.Size(); }
    uint64_t GetUndoCursor() const { return m_cursor; }
    bool IsOverBudget() const { return m_overBudget; }
    bool IsOverMaterialLimit() const { return m_overLimit; }
    float GetBlinkTimer() const { return m_blink; }
    const EditorGuidePlane& GetGuidePlane() const { return m_guidePlane; }
    // The selection's world box: min x, y, z, max x, y, z.
    void GetSelectionBox(float box[6]) const;
    // Selects a rectangle of the design plane as a finished box selection would.
    void SelectBox(const Qov::Vector3& first, const Qov::Vector3& second);

protected:
    // The game's sounds: 2-D without a position.
    virtual void PlaySound(const char* name, const Qov::Vector3* at);
    // A key of the input system's names held down now.
    virtual bool IsKeyHeld(const char* name) const;
    virtual bool IsMiddleButtonHeld() const;

private:
    using ToolStep = void (BridgeEditorScreen::*)(const Qov::UIMouseEvent&);

    Level* CurrentLevel() const;
    bool IsTutorialPack() const;
    bool IsMaterialOffered(int index) const;
    void SelectInMaterialList(int index);
    bool MaterialListSelected();
    // A row of the list let go under the pointer: the list closes, the chosen row too.
    bool MaterialRowReleased();
    void SetPopupShown(bool open);
    void SetSwitch(const char* name, bool on);
    void Enable(const char* name, bool enabled);
    void SetText(const char* name, const char* text);
    void SetDisabledIcon(const char* name, const char* icon);
    void FeedBack(int effect);

    // pointer
    void RefreshModifiers();
    void RefreshMarkers();
    void HideMarkers();
    void PlaceMarkers(const TrxPoint* point, const TrxPoint* twin);
    TrxPoint* TwinOf(const TrxObject* point) const;
    void HoverLink(TrxLinkBase* link);
    void HighlightGroup(bool on);
    void SelectionHighlight(bool on);
    void LinkTool(const Qov::UIMouseEvent& event);
    void DragTool(const Qov::UIMouseEvent& event);
    void CurveTool(const Qov::UIMouseEvent& event);
    void PasteTool(const Qov::UIMouseEvent& event);
    // A click on the curve or the paste: the left button commits a valid, affordable placement (an unaffordable
    // one sounds), the right one drops it; true when the placement ends.
    bool PlacementClick(uint32_t button);
    bool IsAffordable() const;
    void StartLinkDrag();
    void UpdateDrag();
    bool ValidateDrag();
    // Commits or drops the drag's parts, then drags on from its end (from its start with keepStart); true when
    // the commit merged parts into the design.
    bool FinishDrag(bool commit, bool keepStart);
    void StartCurve();
    void BuildCurve();
    void ToggleJoint(TrxPoint* point);
    void DeleteHoveredPoint();
    void DeleteHoveredLinks();
    bool Commit();
    void BeginBoxSelection(const Qov::Vector3& corner, const Qov::Point& pixel);
    void DragBoxSelection(const Qov::Vector3& corner, const Qov::Point& pixel);

    void ForgetDesign();
    void Revalidate();

    // buttons and keys
    bool ExitClicked();
    bool OpenHelp();
    bool OpenDetails();
    bool SaveAs();
    bool ResetCameraKey();

    // exit
    bool SaveAndLeave();
    bool Leave();
    bool SaveDesign();

    // history
    void DropRedoTail();
    Qov::ConfigNode* SnapshotAt(uint64_t index) const;
    void RestoreSnapshot(uint64_t index);

    // ---- editing state
    int m_material = 0;
    bool m_fineGrid = false;
    int m_deckMode = kDeckAuto;
    bool m_crossBracing = true;
    Tool m_tool = Tool::kLink;
    int32_t m_limits[kMaterialCount] = {};

    TrxPoint* m_hoverPoint = nullptr;
    TrxPoint* m_hoverTwin = nullptr;
    TrxPoint* m_start = nullptr;     // A of the drag
    TrxPoint* m_startTwin = nullptr; // A'
    TrxPoint* m_end = nullptr;       // B
    TrxPoint* m_endTwin = nullptr;   // B'
    bool m_endIsNew = false;
    // front, back, the two diagonals, the transverse link
    TrxLinkBase* m_dragLinks[5] = {};
    TrxObject* m_dragDeck = nullptr;
    TrxLinkBase* m_hoverLinks[4] = {};
    int m_hoverCount = 0;
    // The curve's ends (A has the smaller x) and their twins.
    Qov::Vector3 m_curveEnds[4];

    Qov::Vector3 m_snapped, m_rawHit, m_applied;
    bool m_hasApplied = false;
    bool m_valid = true;
    bool m_cameraKey = false;
    bool m_boxSelecting = false;
    bool m_hasBox = false;
    Qov::Vector3 m_boxFirst, m_boxSecond;
    bool m_showDetailsOnce = false;
    bool m_syncingList = false;

    Qov::ConfigNode m_clipboard;
    Qov::SegmentedList<Qov::ConfigNode*, 13> m_history;
    uint64_t m_cursor = 0;
    // The level design the history belongs to (its designSerial).
    uint64_t m_historyDesign = 0;

    int32_t m_width = 0, m_height = 0;
    float m_blink = 0.0f;
    // The disabled-state icon each blinking label shows now, by the label's name.
    std::map<std::string, const char*> m_disabledIconShown;
    bool m_overLimit = false;
    // Each material over its limit, the pending parts counted: its counter blinks red.
    bool m_materialOverLimit[kMaterialCount] = {};
    bool m_overBudget = false;

    EditorGuidePlane m_guidePlane;
    EditorSelectionBox m_selectionBox;
    // white point and twin, yellow joint and twin
    Qov::RenderSphere* m_markers[4] = {};
    Qov::UI::Region* m_countLabels[kMaterialCount] = {};
    std::mt19937 m_random{0x5EED};
};

} // namespace Trellan
