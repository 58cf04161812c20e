/*
 * Lets the player build a bridge with the pointer and keeps the cost display, selection and undo
 * history in step. MouseHook turns a pixel into a ray, HandleRay cuts it with the plane y = 0, and
 * HandleHit stores the raw and the snapped hit before calling the tool in m_tool: link, drag,
 * curve or paste. The last three work on pending parts held by the level, which a click commits or
 * ResetTool discards. A finished edit ends in RecordUndoState, which stores a snapshot of the
 * design. The object pointers kept here belong to the level, so they are dropped before a design
 * is reloaded.
 */
#include "Game/Screens/BridgeEditorScreen.h"

#include "Game/App/Profile.h"
#include "Game/App/ScreenCache.h"
#include "Game/App/Trellan.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Objects/TrxDeck.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Screens/MessageScreen.h"
#include "Game/Screens/SpriteUI.h"
#include "Game/Sound/TrxSound.h"
#include "Game/World/MainViewport.h"
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Group.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DCore/RenderSphere.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace Trellan {

using Qov::UI::Region;
using Qov::Vector3;

// The index into this table is the tool number used throughout the screen: in m_material, in the
// rows of the material list and in the number keys, where key 1 picks index 0. SelectMaterial also
// builds sprite file names from these words, so a change of order or spelling must be matched
// there and in the list.
const char* const BridgeEditorScreen::kMaterialNames[kToolCount] = {"iron",   "steel", "cable", "scable",
                                                                     "hsteel", "hydro", "joint"};
// Runs parallel to the first entries of kMaterialNames. The joint tool has no label because it
// builds no member that could be counted.
const char* const BridgeEditorScreen::kCountLabels[kMaterialCount] = {"lblIron",       "lblSteel",
                                                                      "lblCable",      "lblSuspCable",
                                                                      "lblHeavySteel", "lblHydraulics"};

namespace {

// An index into kMaterialNames. A drag in this material creates just the two chords, without
// braces or a cross member.
constexpr int kCable = 2;
// Also an index into kMaterialNames; its limit decides whether the joint tool is offered as well.
constexpr int kHydraulic = 5;
// Brace definitions of a material have the code of its plain member plus 40.
constexpr int kBraceOffset = 40;
// Serves as the general refusal sound: it also answers a joint toggle on a point of another kind,
// a member over its material limit and a curve that spans too far.
constexpr const char* kNoBudgetSound = "NoBudget.sound";
constexpr const char* kUndoLinkSound = "UndoLink";
// FinishDrag's caller picks one of the three at random after a successful commit, whatever the
// material.
constexpr const char* kConnectSounds[3] = {"IronConnect", "IronConnect2", "CableConnect"};
// The icons come in pairs that Update swaps every half second while a value is over its limit.
// Both are shown through the label's disabled state, so the label has to be disabled for the blink
// to be seen.
constexpr const char* kCostIcon = "/Interface/StaticL";
constexpr const char* kCostIconDisabled = "/Interface/StaticL,disabled";
constexpr const char* kLimitIcon = "/Interface/StaticSR";
constexpr const char* kLimitIconDisabled = "/Interface/StaticSR,disabled";
constexpr const char* kCountIcon = "/Interface/Text16";
constexpr const char* kCountIconDisabled = "/Interface/Text16,disabled";
// The disabled look of a label is its icon of state 2.
constexpr int kDisabledIconState = 2;

// The id of a mouse event packs the kind of event, the button and the modifier bits together, so
// it must be taken apart before a comparison; LinkTool tests the Shift bit on the same id.
uint32_t EventKind(const Qov::UIMouseEvent& event) { return Qov::UI::EventCode(event.id); }
uint32_t EditorButton(const Qov::UIMouseEvent& event) { return Qov::UI::EventButton(event.id); }
bool IsClickOrDragEndKind(uint32_t kind) { return kind == Qov::UI::kMouseClick || kind == Qov::UI::kMouseDragEnd; }

// A bridge has two parallel trusses. The player draws in the plane y = 0 and the second truss
// repeats the drawing at the same x and z, shifted along y by kTwinOffset.
Vector3 TwinPosition(const Vector3& p) { return Vector3(p.x, p.y + BridgeEditorScreen::kTwinOffset, p.z); }

// An exact comparison is enough here because the positions compared are copies of each other or
// results of the same rounding. It answers whether the pointer has moved to another grid place,
// not whether two points are close.
bool SamePoint(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Halves go to the even multiple in the default rounding mode: 12.5 / 5 = 2.5 becomes 2 and gives
// 10, while 17.5 / 5 = 3.5 becomes 4 and gives 20.
float RoundToFiveUnits(float value) { return std::nearbyint(value / 5.0f) * 5.0f; }

// Null as long as there is no application, so callers test the result before they switch or ask
// about screens.
ScreenCache* EditorScreens() { return Screen::GetApplication() ? Screen::GetApplication()->GetScreens() : nullptr; }

Qov::LogSource* EditorLog()
{
    Qov::LogSource* log = Qov::Log::GetSource("Trellan");
    log->SetLevel(Qov::kLogErr);
    return log;
}

// Takes the pointer by reference and clears it, so that Destroy followed by the destructor
// releases a marker once. A slot whose sphere could not be made is null and is passed over.
void ReleaseMarker(Qov::RenderSphere*& marker)
{
    if (!marker)
        return;
    // Activate hung the sphere under the main scene, so it leaves the scene before this screen
    // gives up its own reference.
    marker->DetachFromParent();
    marker->Release();
    marker = nullptr;
}

} // namespace

BridgeEditorScreen::BridgeEditorScreen() = default;

// Repeats the release done by Destroy for a screen that is deleted without it. Both calls do
// nothing on a second run, and ClearUndoHistory leaves the buttons alone once the page is no
// longer created.
BridgeEditorScreen::~BridgeEditorScreen()
{
    for (Qov::RenderSphere*& marker : m_markers)
        ReleaseMarker(marker);
    ClearUndoHistory();
}

// ---- helpers

Level* BridgeEditorScreen::CurrentLevel() const
{
    // Asked anew at each use and not stored, because the level can change while the screen lives
    // on. The answer is null when the application or its level is missing, and callers have to
    // expect that.
    Trellan* application = Trellan::Get();
    return application ? application->GetCurrentLevel() : nullptr;
}

bool BridgeEditorScreen::IsTutorialPack() const
{
    ScreenApplication* application = GetApplication();
    const char* pack = application ? application->GetCurrentPack() : "";
    return pack && !std::strcmp(pack, "Tutorial");
}

// A limit of 0 means that the level does not offer the material. Index 6, the joint tool, has no
// limit of its own and is answered from index 5, so m_limits is not read at the joint's index.
bool BridgeEditorScreen::IsMaterialOffered(int index) const
{
    if (index < 0 || index >= kToolCount)
        return false;
    // The joint tool belongs with the hydraulics.
    return m_limits[index == kJointTool ? kHydraulic : index] != 0;
}

void BridgeEditorScreen::SetSwitch(const char* name, bool on)
{
    if (auto* toggle = dynamic_cast<Qov::UI::Switch*>(FindControl(name)))
        toggle->SetOn(on);
}

void BridgeEditorScreen::Enable(const char* name, bool enabled)
{
    if (Region* region = FindControl(name))
        region->SetDisabled(!enabled);
}

void BridgeEditorScreen::SetText(const char* name, const char* text)
{
    if (auto* box = dynamic_cast<Qov::UI::EditBox*>(FindControl(name)))
        box->SetTextValue(Qov::PooledString(text));
}

// Compares the icon pointers, not their text. That works because the callers pass the constants
// declared above; a path built at run time would look new on each call and be set again. The first
// call for a name finds a null entry and so sets the icon.
void BridgeEditorScreen::SetDisabledIcon(const char* name, const char* icon)
{
    auto* box = dynamic_cast<Qov::UI::EditBox*>(FindControl(name));
    const char*& shown = m_disabledIconShown[name];
    // The blink asks every frame; the icon is looked up only when it changes.
    if (!box || shown == icon)
        return;
    shown = icon;
    box->SetIcon(kDisabledIconState, icon);
}

void BridgeEditorScreen::FeedBack(int effect)
{
    if (ScreenApplication* application = GetApplication())
        application->PlayForceFeedback(effect);
}

void BridgeEditorScreen::PlaySound(const char* name, const Vector3* at)
{
    TrxSound* sound = TrxSound::Get();
    if (!sound)
        return;
    if (at)
        sound->Play3D(name, *at, false, 0, nullptr);
    else
        sound->Play2D(name, false, 0, nullptr);
}

// Reads the key's present state and does not wait for an event, which lets a click handler ask for
// a held key. A name that has no key code counts as not held.
bool BridgeEditorScreen::IsKeyHeld(const char* name) const
{
    Trellan* application = Trellan::Get();
    const auto code = Qov::InputControlNames::Get().FindKey(Qov::PooledString(name));
    return application && code && application->IsKeyDown(uint8_t(code));
}

bool BridgeEditorScreen::IsMiddleButtonHeld() const
{
    Trellan* application = Trellan::Get();
    return application && (application->GetInputState() & 0x40) != 0;
}

// ---- the page

bool BridgeEditorScreen::Create()
{
    if (!ViewScreen::Create())
        return false;
    using Call = Qov::CallCpp<BridgeEditorScreen>;
    // One row ties a handler to a control event, to up to two keys, or to both. A null control
    // makes the row a key binding without a button.
    struct Binding {
        const char* control;
        const char* event;
        bool (BridgeEditorScreen::*handler)();
        const char* keys[2];
    };
    const Binding bindings[] = {
        {"Exit", "OnClick", &BridgeEditorScreen::ExitClicked, {nullptr, nullptr}},
        {"Simulate", "OnClick", &BridgeEditorScreen::Simulate, {"KC_T", nullptr}},
        {"btnHelp", "OnClick", &BridgeEditorScreen::OpenHelp, {"KC_F1", "KC_H"}},
        {"btnDetails", "OnClick", &BridgeEditorScreen::OpenDetails, {nullptr, nullptr}},
        {"btnSaveAs", "OnClick", &BridgeEditorScreen::SaveAs, {"KC_F9", nullptr}},
        {"LinkType", "OnSelect", &BridgeEditorScreen::MaterialListSelected, {nullptr, nullptr}},
        {"btnUndo", "OnClick", &BridgeEditorScreen::Undo, {"KC_U", nullptr}},
        {"btnRedo", "OnClick", &BridgeEditorScreen::Redo, {"KC_O", nullptr}},
        {"btnCopy", "OnClick", &BridgeEditorScreen::Copy, {"KC_C", nullptr}},
        {"btnDelete", "OnClick", &BridgeEditorScreen::DeleteSelection, {"KC_Del", nullptr}},
        {"btnPaste", "OnClick", &BridgeEditorScreen::Paste, {"KC_V", nullptr}},
        {"btnFlipX", "OnClick", &BridgeEditorScreen::Flip, {"KC_X", nullptr}},
        {"btnCurrent", "OnClick", &BridgeEditorScreen::ToggleMaterialPopup, {nullptr, nullptr}},
        {"btnUp", "OnClick", &BridgeEditorScreen::ToggleMaterialPopup, {nullptr, nullptr}},
        {"btnDn", "OnClick", &BridgeEditorScreen::ToggleMaterialPopup, {nullptr, nullptr}},
        {"btnGridHD", "OnUpdate", &BridgeEditorScreen::ToggleFineGrid, {"KC_G", nullptr}},
        {"btnCross", "OnUpdate", &BridgeEditorScreen::ToggleCrossBracing, {"KC_B", nullptr}},
        {"btnAutoDeck", "OnUpdate", &BridgeEditorScreen::AutoDeckSwitched, {nullptr, nullptr}},
        {"btnDeck", "OnUpdate", &BridgeEditorScreen::DeckSwitched, {nullptr, nullptr}},
        {nullptr, nullptr, &BridgeEditorScreen::Cancel, {"KC_Esc", nullptr}},
        {nullptr, nullptr, &BridgeEditorScreen::ResetCameraKey, {"KC_E", nullptr}},
        {nullptr, nullptr, &BridgeEditorScreen::CycleDeckMode, {"KC_Tilde", nullptr}},
    };
    for (const Binding& binding : bindings)
    {
        // One call object serves the control and its keys, so a button and its hot key run the
        // same handler. A key can therefore reach a handler whose button is disabled, and handlers
        // such as Undo, Copy and SaveAs check their own conditions again.
        auto* call = new Call(this, binding.handler);
        if (binding.control)
            BindEvent(binding.control, binding.event, call);
        for (const char* key : binding.keys)
            if (key)
                BindKey(HotKey(key), call);
        // The hint bar names the deck key "~", which a player types with Shift held.
        if (binding.handler == &BridgeEditorScreen::CycleDeckMode)
            BindKey(HotKey("KC_Tilde") | Qov::UI::EventBits::kShift, call);
        // Gives up the reference that came from new; from here the call is kept by the bindings
        // made above.
        call->Release();
    }
    // Tool i gets the number key i + 1: i = 0 is KC_1 for iron and i = 6 is KC_7 for the joint
    // tool, which also answers to KC_J.
    for (int i = 0; i < kToolCount; ++i)
    {
        auto* choose = new IndexedCall<BridgeEditorScreen>(this, &BridgeEditorScreen::ChooseMaterialByKey, i);
        const std::string key = "KC_" + std::to_string(i + 1);
        BindKey(HotKey(key.c_str()), choose);
        if (i == kJointTool)
            BindKey(HotKey("KC_J"), choose);
        choose->Release();
    }

    // Grid, bracing and deck mode are members that outlive the page, so a newly created page takes
    // its switches from them and not the other way round.
    SetSwitch("btnGridHD", m_fineGrid);
    SetSwitch("btnCross", m_crossBracing);
    if (m_deckMode != kDeckAuto)
    {
        SetSwitch("btnAutoDeck", false);
        SetSwitch("btnDeck", m_deckMode == kDeckOn);
        Enable("btnDeck", true);
    }
    else
    {
        SetSwitch("btnAutoDeck", true);
        Enable("btnDeck", false);
    }
    for (int i = 0; i < kMaterialCount; ++i)
        m_countLabels[i] = FindControl(kCountLabels[i]);
    // A description gives the list its rows as plain children: the list takes them as its items, in order.
    if (auto* list = dynamic_cast<Qov::UI::Group*>(FindControl("LinkType")))
    {
        // The rows are gathered first and moved afterwards, since Unlink takes a row out of the
        // sibling chain that this walk follows through GetNext.
        std::vector<Region*> rows;
        for (Region* child = list->GetFirstChild(); child; child = child->GetNext())
            if (!child->HasFlag(Qov::UI::RegionFlag::kGroupItem))
                rows.push_back(child);
        for (Region* row : rows)
        {
            row->Unlink();
            list->AppendItem(row);
        }
        list->Rearrange();
        // The list's selection answers only a change; a click on the material already chosen closes it too.
        // Its names are read, not merely found: at rest they stand near their full size, and a material the
        // level does not offer is greyed rather than darkened out of sight.
        auto* released = new Call(this, &BridgeEditorScreen::MaterialRowReleased);
        for (int i = 0; i < kToolCount; ++i)
            if (Region* row = list->FindItem(i))
            {
                row->SetCallback(Qov::PooledString("OnUpdate"), released);
                if (auto* item = dynamic_cast<SpriteUIItem*>(row))
                {
                    item->FadeFactor = kListRowRest;
                    item->DisabledShade = kListRowUnavailableShade;
                }
            }
        released->Release();
    }
    SelectInMaterialList(m_material);
    if (Trellan* application = Trellan::Get())
    {
        // The last argument is the mode of the guide plane, 4 for the fine grid and 3 for the
        // coarse one; ToggleFineGrid passes the same pair when the grid changes later.
        m_guidePlane.Init(application, 12, 8, 2.5f, m_fineGrid ? 4 : 3);
        m_selectionBox.Init(application, kBoxBase, kBoxDepth);
    }
    Enable("btnPaste", false);
    Enable("btnFlipX", false);
    UpdateCostDisplay();
    return true;
}

// The controls still exist when ClearUndoHistory disables the two history buttons; that is why the
// base class destroys the page last.
void BridgeEditorScreen::Destroy()
{
    for (Qov::RenderSphere*& marker : m_markers)
        ReleaseMarker(marker);
    ClearUndoHistory();
    m_guidePlane.Reset();
    m_selectionBox.Reset();
    ViewScreen::Destroy();
}

bool BridgeEditorScreen::Layout()
{
    if (!IsCreated())
        return false;
    Screen::Layout();
    SetFrameVisible(false);
    ScreenApplication* application = GetApplication();
    if (!application)
        return true;
    application->SetMenuFlyThrough(false);
    application->GetDisplaySize(m_width, m_height);
    const int32_t w = m_width, h = m_height;
    if (Trellan* game = Trellan::Get())
    {
        // The editor's view has a size of its own, apart from the display size. MouseHook divides
        // pixels by this same size, so the view rectangle and the pointer ray have to keep using
        // one source.
        int32_t viewWidth = 0, viewHeight = 0;
        game->GetEditorViewSize(viewWidth, viewHeight);
        game->SetViewRect(0, 0, viewWidth, viewHeight);
    }
    PlaceRegion(FindControl("wTopMenu"), {w - 220, 20, 200, 35});
    PlaceRegion(FindControl("wStatus"), {0, h - 34, w, 35});
    if (Region* exit = FindControl("Exit"))
        exit->MoveTo({5, 4});
    if (Region* simulate = FindControl("Simulate"))
        simulate->MoveTo({w - 180, 4});
    PlaceRegion(FindControl("CostFrame"), {185, 3, w - 370, 29});
    if (Region* panel = FindControl("Panel"))
        panel->MoveTo({0, h - 162});
    if (Region* active = FindControl("ActiveMaterial"))
        active->MoveTo({20, 46});
    // The list opens upwards from its header: its last row (the joint tool) stands above the header, not under.
    Region* header = FindControl("PopupHeader");
    if (header)
        header->MoveTo({20, h - header->GetHeight() - 116});
    // Puts the popup's lower edge on the header's upper edge. With h = 768, a header 30 high and a
    // popup 100 high, the header starts at 768 - 30 - 116 = 622 and the popup at 768 - 100 - 116 -
    // 30 = 522, so it ends at 622.
    if (Region* popup = FindControl("PopupActive"))
        popup->MoveTo({20, h - popup->GetHeight() - 116 - (header ? header->GetHeight() : 0)});
    CentreIn(FindControl("wNote"), {200, 0, w - 400, 130});
    CentreIn(FindControl("wText"), {0, h - 267, w, 120});
    SetPopupShown(false);
    return true;
}

// Brings the page in line with the current level: stale pointers go first, then the material
// limits are read, and only then can a material be chosen and the list greyed. The tool is reset
// before the first snapshot, so that no pending part is lying about when the design is recorded.
bool BridgeEditorScreen::Activate()
{
    // A new level (or a reloaded design) leaves nothing of the old one to point at.
    ForgetDesign();
    if (!ViewScreen::Activate())
        return false;
    Trellan* application = Trellan::Get();
    if (application && !m_markers[0])
    {
        // The order matters to PlaceMarkers: slots 0 and 1 are the white pair for a point and its
        // twin, slots 2 and 3 the larger yellow pair for joints.
        const Qov::Colour colours[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 1}, {1, 1, 0, 1}};
        const float radii[4] = {1.2f, 1.2f, 1.5f, 1.5f};
        for (int i = 0; i < 4; ++i)
        {
            auto* sphere = new Qov::RenderSphere();
            // A sphere that cannot be created leaves its slot null; the code that shows, hides and
            // releases markers tests for that.
            if (!sphere->Create(application->GetRenderKernel(), colours[i], radii[i], 14, 0))
            {
                sphere->Release();
                continue;
            }
            if (Qov::Particle* root = application->GetMainScene())
                root->AddChild(sphere);
            m_markers[i] = sphere;
        }
    }
    HideMarkers();
    Level* level = CurrentLevel();
    // Cleared before the level fills them, so that without a level no material counts as offered.
    for (int32_t& limit : m_limits)
        limit = 0;
    if (level)
    {
        level->GetMaterialLimits(m_limits);
        level->SetViewMode(2);
    }
    if (auto* list = dynamic_cast<Qov::UI::Group*>(FindControl("LinkType")))
        for (int i = 0; i < kToolCount; ++i)
            if (Region* item = list->FindItem(i))
                item->SetDisabled(!IsMaterialOffered(i));
    // A lesson starts on its first material, whatever the lesson before left chosen; elsewhere the player's
    // choice stays while the level offers it.
    if (IsTutorialPack() || !IsMaterialOffered(m_material))
    {
        // Index 0 is the fallback when the level offers no material at all; otherwise the loop
        // takes the lowest index with a limit.
        m_material = 0;
        for (int i = 0; i < kMaterialCount; ++i)
            if (m_limits[i] != 0)
            {
                m_material = i;
                break;
            }
    }
    SelectInMaterialList(m_material);
    SelectMaterial(m_material);
    char budget[32];
    std::snprintf(budget, sizeof budget, "%d", level ? int(level->Budget) : 0);
    SetText("Budget", budget);
    HoverLink(nullptr);
    ResetTool();
    // The snapshot taken here is the state that the first undo returns to. Coming back from a page
    // such as help adds nothing, because an unchanged design has the checksum of the current
    // snapshot.
    RecordUndoState();
    if (application)
        m_guidePlane.Show(application->GetMainScene());
    for (const char* window : {"wNote", "wText"})
        if (Region* region = FindControl(window))
            region->SetVisible(false);
    Enable("btnSaveAs", !IsTutorialPack());
    Enable("btnDetails", !IsTutorialPack());
    return true;
}

// Runs once the page is in place and prepares the camera, the daylight and the tutorial. The id of
// the page before decides what is reset: after the load test or a page opened over the editor the
// player's view is kept.
void BridgeEditorScreen::Activated(int32_t previousId)
{
    ViewScreen::Activated(previousId);
    Trellan* application = Trellan::Get();
    if (!application)
        return;
    application->stressDisplayMode = 0;
    application->SetUserCameraControl(true);
    // Back from the load test or a page over the editor, the player's view stays where it was.
    if (previousId != kSimulateScreen && (previousId < kFilesScreen || previousId > kHelpScreen))
        application->ResetCamera(true);
    application->NotifyDayTime(0.5f);
    Level* level = CurrentLevel();
    if (!level)
        return;
    level->SetPointMarkersVisible(true);
    level->SetTutorialScreen(this);
    // The check for the details page applies when a level has just been loaded by way of the level
    // list, and not to lessons.
    if (previousId != kLoadingScreen || !application->IsInHistory(kLevelScreen) || IsTutorialPack())
        return;
    // The details open once for a level whose bridge the player saved in this profile and scored with.
    const std::string folder =
        ProfileFolder(application->GetDatabaseName(), application->GetCurrentProfile()) + "/";
    const char* path = level->filePath.IsNull() ? "" : level->filePath.Text();
    if (std::strncmp(path, folder.c_str(), folder.size()) != 0)
        return;
    ScoreTable* scores = application->GetScoreTable();
    std::vector<ScoreRecord> best;
    const std::string own = std::string("Profiles/") + application->GetCurrentProfile() + "/";
    // The wish is just noted here. Update opens the page on its next call and clears the flag
    // first, so that the switch happens once.
    if (scores && scores->GetTopScores(level->UId, best, 1, own.c_str()) >= 1 && !best.empty() && best[0].score > 0)
        m_showDetailsOnce = true;
}

// Runs when the player leaves the editor and also when a page opens over it. Without hide the
// guide plane stays visible and no preview is saved; the rest of the clean-up is the same in both
// cases.
void BridgeEditorScreen::Deactivate(bool hide)
{
    // A page opened over the editor (help, details, a question) would otherwise have the list's rows, drawn
    // above every page, standing over it.
    SetPopupShown(false);
    // Discards a drag, curve or paste in progress, so no pending parts stay in the level while
    // another page has control.
    ResetTool();
    HoverLink(nullptr);
    if (hide)
        m_guidePlane.Hide();
    HideMarkers();
    EndBoxSelection();
    Trellan* application = Trellan::Get();
    if (application)
        application->SetUserCameraControl(false);
    if (Level* level = CurrentLevel())
    {
        level->SetPointMarkersVisible(false);
        // No page drives the tutorial while the editor is away.
        level->SetTutorialScreen(nullptr);
    }
    if (hide && application)
        application->SavePreview();
    ScreenCache* screens = EditorScreens();
    // While the editor is still in the history the player will come back to it, and the clipboard
    // is kept for that; once it is gone from there, the copied parts go too.
    if (!screens || !screens->IsInHistory(kEditorScreen))
        ClearClipboard();
    // Must come after ResetTool, which looks up the point under the pointer again and would leave
    // fresh pointers into a level that may change while the editor is away.
    ForgetDesign();
    ViewScreen::Deactivate(hide);
}

// Apart from the delayed details page this only runs the blink. One cycle lasts a second: the
// disabled icon shows in the first half and the normal one in the second. SetDisabledIcon is asked
// on each frame but touches a label just twice per cycle.
void BridgeEditorScreen::Update(float seconds)
{
    if (m_showDetailsOnce)
    {
        m_showDetailsOnce = false;
        if (ScreenCache* screens = EditorScreens())
            screens->SwitchScreen(kDetailsScreen, true, false);
    }
    m_blink += seconds;
    if (m_blink > 1.0f)
        m_blink = 0.0f;
    const bool firstHalf = m_blink < 0.5f;
    if (m_overBudget)
        SetDisabledIcon("CostInc", firstHalf ? kCostIconDisabled : kCostIcon);
    if (m_overLimit)
        SetDisabledIcon("lblCurrent", firstHalf ? kLimitIconDisabled : kLimitIcon);
    for (int i = 0; i < kMaterialCount; ++i)
        if (m_materialOverLimit[i])
            SetDisabledIcon(kCountLabels[i], firstHalf ? kCountIconDisabled : kCountIcon);
}

int32_t BridgeEditorScreen::KeyHook(Qov::UI::EventId)
{
    RefreshModifiers();
    return 0;
}

// Unlike MouseHook this has no test against the view's bounds, so a drag that ends outside the 3D
// view can still close the selection box.
int32_t BridgeEditorScreen::EventHook(const Qov::UIMouseEvent& event)
{
    RefreshModifiers();
    if (EventKind(event) == Qov::UI::kMouseDragEnd)
        EndBoxSelection();
    return 0;
}

void BridgeEditorScreen::FocusHook() { EndBoxSelection(); }

// Pixels become fractions of the view before the camera makes a ray of them: x = 400 in a view 800
// wide is 0.5. Events outside the view are ignored, and the size test in front also prevents a
// division by zero.
int32_t BridgeEditorScreen::MouseHook(const Qov::UIMouseEvent& event)
{
    RefreshModifiers();
    Trellan* application = Trellan::Get();
    if (!m_active || !application || !application->GetCamera())
        return 0;
    int32_t viewWidth = 0, viewHeight = 0;
    application->GetEditorViewSize(viewWidth, viewHeight);
    if (viewWidth <= 0 || viewHeight <= 0 || event.x < 0 || event.y < 0 || event.x >= viewWidth ||
        event.y >= viewHeight)
        return 0;
    const uint32_t kind = EventKind(event);
    // A press in the view closes the open material list, but the event is not used up: it goes on
    // to the current tool as well.
    if ((kind == Qov::UI::kMousePress || kind == Qov::UI::kMouseClick) && IsMaterialPopupOpen())
        ShowMaterialPopup(false);
    const Qov::Line ray =
        application->GetCamera()->ScreenToWorldRay(float(event.x) / float(viewWidth), float(event.y) / float(viewHeight));
    HandleRay(ray, event);
    return 0;
}

// Can only withdraw a permission, not grant one. On a display of 1024 x 768 the bottom edge
// scrolls for x from 181 to 843, and the left and right edges for y below 733; the top edge is
// left as it came.
void BridgeEditorScreen::EdgeScrollPermission(const Qov::Point& mouse, bool&, bool& bottom, bool& right, bool& left)
{
    int32_t w = m_width, h = m_height;
    if (ScreenApplication* application = GetApplication())
        application->GetDisplaySize(w, h);
    // The control bars keep their edges: the panel's middle at the bottom, the status bar at the sides.
    bottom = bottom && 180 < mouse.x && mouse.x < w - 180;
    right = right && mouse.y < h - 35;
    left = left && mouse.y < h - 35;
}

// Saves and leaves without the question that Exit may ask. A tool in progress is dropped first, as
// in ExitClicked, so its pending parts are gone before the design is written.
void BridgeEditorScreen::LeaveHook()
{
    if (m_tool != Tool::kLink)
        ResetTool();
    SaveAndLeave();
}

// The level calls on this screen for its lesson texts because Activated registers it there. A null
// or empty text hides the window and clears its box, so no old text is left to show up later.
void BridgeEditorScreen::ShowTutorialText(bool secondBox, const Qov::PooledString& text)
{
    Region* window = FindControl(secondBox ? "wText" : "wNote");
    const bool shown = !text.IsNull() && !text.IsEmpty();
    if (window)
        window->SetVisible(shown);
    SetText(secondBox ? "Text" : "Note", shown ? text.Text() : "");
}

// ---- material, popup and cost display

void BridgeEditorScreen::SelectInMaterialList(int index)
{
    auto* list = dynamic_cast<Qov::UI::Group*>(FindControl("LinkType"));
    if (!list)
        return;
    // Setting the list's value raises the same OnSelect event as a click. The flag makes
    // MaterialListSelected return at once; otherwise a selection made by code would close the
    // popup and select the material a second time.
    m_syncingList = true;
    list->SetInt(index);
    m_syncingList = false;
}

bool BridgeEditorScreen::MaterialListSelected()
{
    if (m_syncingList)
        return true;
    ShowMaterialPopup(false);
    auto* list = dynamic_cast<Qov::UI::Group*>(FindControl("LinkType"));
    const int index = list ? list->IndexOfItem(list->GetCurrentItem()) : -1;
    // A list without a selected item answers -1: nothing is chosen.
    if (index < 0 || index >= kToolCount)
        return false;
    return SelectMaterial(index);
}

bool BridgeEditorScreen::MaterialRowReleased()
{
    PlayClickSound();
    if (IsMaterialPopupOpen())
        ShowMaterialPopup(false);
    return true;
}

// All ways of choosing a material meet here: the list, the number keys and Activate. It does not
// update the list's own selection, so callers that do not come from the list call
// SelectInMaterialList as well.
bool BridgeEditorScreen::SelectMaterial(int index)
{
    if (index < 0 || index >= kToolCount)
        return false;
    m_material = index;
    // In the middle of a drag the new material takes over at once: FinishDrag discards the pending
    // bay and starts another from the same point. For the joint tool, or outside a drag, there is
    // nothing to carry on and the tool is reset.
    if (index != kJointTool && m_tool == Tool::kDrag)
        FinishDrag(false, true);
    else
        ResetTool();
    if (auto* current = dynamic_cast<SpriteUIItem*>(FindControl("btnCurrent")))
    {
        const std::string name = kMaterialNames[index];
        // For index 0 the two files are Interface/m_ironl.sprite and Interface/m_ironbl.sprite.
        current->SetSprites(true, ("Interface/m_" + name + "l.sprite").c_str(), "");
        current->SetSprites(false, ("Interface/m_" + name + "bl.sprite").c_str(), "");
    }
    UpdateCostDisplay();
    return true;
}

bool BridgeEditorScreen::ChooseMaterialByKey(int index)
{
    // A key can name a material that the level lacks, since the keys are bound once in Create for
    // every tool. The list greys such rows; here the key is refused.
    if (!IsMaterialOffered(index))
        return false;
    SelectInMaterialList(index);
    return SelectMaterial(index);
}

bool BridgeEditorScreen::IsMaterialPopupOpen() const
{
    Region* popup = FindControl("PopupActive");
    return popup && popup->HasFlag(Qov::UI::RegionFlag::kVisible);
}

// Changes visibility and nothing else, so Layout and Deactivate can use it without the tutorial
// taking it for a step by the player. The title and the list share a place in turn: one shows
// while the other is hidden.
void BridgeEditorScreen::SetPopupShown(bool open)
{
    if (Region* popup = FindControl("PopupActive"))
    {
        popup->SetVisible(open);
        ShowSpriteItems(popup, open);
    }
    if (Region* title = FindControl("sTitleMaterial"))
        title->SetVisible(!open);
}

// The player's way of opening and closing: it also reports the step to the tutorial and has the
// desktop look up the focus again, as the regions under the pointer have changed.
void BridgeEditorScreen::ShowMaterialPopup(bool open)
{
    if (Level* level = CurrentLevel())
        level->SetTutorialState(open ? "btnUp" : "btnDn");
    SetPopupShown(open);
    if (ScreenApplication* application = GetApplication())
        if (Qov::UI::Desktop* desktop = application->GetDesktop())
            desktop->RefreshFocus();
}

bool BridgeEditorScreen::ToggleMaterialPopup()
{
    PlayClickSound();
    ShowMaterialPopup(!IsMaterialPopupOpen());
    return true;
}

// Refreshes the history buttons, the cost, the counters and the three warning flags that Update
// blinks by. It has to follow any change to the design, the pending parts, m_valid, m_material or
// m_cursor, or the display and the warnings go stale.
void BridgeEditorScreen::UpdateCostDisplay()
{
    // m_cursor counts the snapshots up to and including the current one. With 3 snapshots and a
    // cursor of 3, undo is possible and redo is not; a cursor of 1 stands on the first state, with
    // nothing before it.
    Enable("btnUndo", m_cursor >= 2);
    Enable("btnRedo", m_cursor < m_history.Size());
    Level* level = CurrentLevel();
    if (!level)
        return;
    char text[48];
    const int cost = int(level->SumLinkCost());
    std::snprintf(text, sizeof text, "%d", cost);
    SetText("Cost", text);
    const int added = int(level->SumNewLinkCost());
    std::snprintf(text, sizeof text, "+%d", added);
    SetText("CostInc", text);
    Region* costInc = FindControl("CostInc");
    if (added != 0 && m_valid)
    {
        // Placed and pending members count together: with a budget of 1000, a cost of 900 and 200
        // more pending, 1000 < 1100 turns the warning on. Exactly 100 more would still fit.
        m_overBudget = level->Budget < cost + added;
        if (costInc)
        {
            costInc->SetVisible(true);
            costInc->SetDisabled(m_overBudget);
        }
    }
    else
    {
        // Without added cost, or when the parts cannot be placed, the field is hidden. The icon is
        // put back because the blink may have stopped in its second half, with the other icon
        // showing.
        m_overBudget = false;
        if (costInc)
            costInc->SetVisible(false);
        SetDisabledIcon("CostInc", kCostIconDisabled);
    }
    int32_t counts[kMaterialCount] = {};
    level->CountLinksByMaterial(counts);
    for (int i = 0; i < kMaterialCount; ++i)
    {
        if (m_limits[i] != 0)
            std::snprintf(text, sizeof text, "%d/%d", counts[i], m_limits[i]);
        else
            text[0] = '\0';
        // A paste may take any material over its limit, not only the current one: its own counter says so.
        m_materialOverLimit[i] = m_limits[i] != 0 && m_limits[i] < counts[i];
        if (auto* label = dynamic_cast<Qov::UI::EditBox*>(m_countLabels[i]))
        {
            label->SetTextValue(Qov::PooledString(text));
            label->SetDisabled(m_materialOverLimit[i]);
            if (!m_materialOverLimit[i])
                SetDisabledIcon(kCountLabels[i], kCountIconDisabled);
        }
    }
    Region* current = FindControl("lblCurrent");
    // The joint tool has neither a limit nor a counter, so the method ends here before counts and
    // m_limits are read at m_material.
    if (m_material == kJointTool)
    {
        SetText("lblCurrent", "");
        m_overLimit = false;
        if (current)
            current->SetDisabled(false);
        SetDisabledIcon("lblCurrent", kLimitIconDisabled);
        return;
    }
    const int limit = m_limits[m_material];
    if (limit != 0)
        std::snprintf(text, sizeof text, "%d/%d", counts[m_material], limit);
    else
        text[0] = '\0';
    SetText("lblCurrent", text);
    m_overLimit = limit < counts[m_material];
    if (current)
        current->SetDisabled(m_overLimit);
}

// ---- buttons and keys

bool BridgeEditorScreen::ExitClicked()
{
    PlayClickSound();
    if (m_tool != Tool::kLink)
        ResetTool();
    return Exit();
}

bool BridgeEditorScreen::Simulate()
{
    PlayClickSound();
    ResetTool();
    ScreenCache* screens = EditorScreens();
    if (!screens || !screens->SwitchScreen(kSimulateScreen, true, true))
        return false;
    // The tutorial hears of the step only after the switch has succeeded; a refused switch has
    // already returned.
    if (Level* level = CurrentLevel())
        level->SetTutorialState("Simulate");
    return true;
}

bool BridgeEditorScreen::OpenHelp()
{
    PlayClickSound();
    ScreenCache* screens = EditorScreens();
    return screens && screens->SwitchScreen(kHelpScreen, true, false);
}

bool BridgeEditorScreen::OpenDetails()
{
    PlayClickSound();
    ScreenCache* screens = EditorScreens();
    return screens && screens->SwitchScreen(kDetailsScreen, true, false);
}

bool BridgeEditorScreen::SaveAs()
{
    // F9 calls this handler directly, so the button's disabled state is checked here; Activate
    // disables it for lessons.
    if (Region* button = FindControl("btnSaveAs"); button && button->HasFlag(Qov::UI::RegionFlag::kDisabled))
        return false;
    PlayClickSound();
    ScreenCache* screens = EditorScreens();
    return screens && screens->ShowFiles("Levels:", 1, false);
}

bool BridgeEditorScreen::ResetCameraKey()
{
    if (Trellan* application = Trellan::Get())
        application->ResetCamera(false);
    return true;
}

// Escape takes back one thing at a time, the most recent layer first: the open list, then a drag,
// curve or paste, then the selection box. Only when none of these is present does it ask about
// leaving.
bool BridgeEditorScreen::Cancel()
{
    if (IsMaterialPopupOpen())
    {
        ShowMaterialPopup(false);
        return true;
    }
    if (m_tool != Tool::kLink)
    {
        ResetTool();
        return true;
    }
    if (m_hasBox)
    {
        ClearSelection();
        return true;
    }
    ScreenCache* screens = EditorScreens();
    if (!screens)
        return false;
    auto* exit = new Qov::CallCpp<BridgeEditorScreen>(this, &BridgeEditorScreen::Exit);
    const bool shown = screens->ShowMessage("Exit to main menu?",
                                            MessageScreen::kYes | MessageScreen::kNo | MessageScreen::kCentred, exit,
                                            nullptr, nullptr);
    exit->Release();
    return shown;
}

// Decides whether the player is asked. From the level list or in a lesson the way out goes
// straight to SaveAndLeave; elsewhere an unchanged design just leaves, and a changed one brings up
// a question whose Yes saves and whose No leaves without saving.
bool BridgeEditorScreen::Exit()
{
    ScreenCache* screens = EditorScreens();
    Level* level = CurrentLevel();
    if (!screens)
        return false;
    if (screens->IsInHistory(kLevelScreen) || IsTutorialPack())
        return SaveAndLeave();
    if (!level || level->IsUnchangedSinceSave())
        return Leave();
    auto* save = new Qov::CallCpp<BridgeEditorScreen>(this, &BridgeEditorScreen::SaveAndLeave);
    auto* leave = new Qov::CallCpp<BridgeEditorScreen>(this, &BridgeEditorScreen::Leave);
    const bool shown = screens->ShowMessage(
        "Save bridge?", MessageScreen::kYes | MessageScreen::kNo | MessageScreen::kCancel | MessageScreen::kCentred,
        save, leave, nullptr);
    // The message has been given both calls by now, so this method lets go of its own references
    // whether or not the message was shown.
    save->Release();
    leave->Release();
    return shown;
}

bool BridgeEditorScreen::SaveDesign()
{
    Level* level = CurrentLevel();
    if (!level)
        return false;
    if (WriteDesign(*level, nullptr, nullptr))
        return true;
    Qov::Log::Print(EditorLog(), "The bridge \"%s\" could not be saved: %s",
                    level->filePath.IsNull() ? "" : level->filePath.Text(), level->GetLastError().c_str());
    return false;
}

// The conditions are tested in order: a lesson is not saved, an unchanged design is not saved, and
// only a failed save keeps the player here. In the other cases Leave runs.
bool BridgeEditorScreen::SaveAndLeave()
{
    // A design the player did not change is not saved: its level keeps the file it was read from.
    Level* level = CurrentLevel();
    const bool changed = level && !level->IsUnchangedSinceSave();
    if (!IsTutorialPack() && changed && !SaveDesign())
    {
        // The player keeps the design (and its history) rather than losing it to a full or read-only disk.
        if (ScreenCache* screens = EditorScreens())
            screens->ShowMessage("The bridge could not be saved.", MessageScreen::kOk, nullptr, nullptr, nullptr);
        return false;
    }
    return Leave();
}

// The step shared by leaving with and without a save. The history is dropped before the switch, so
// this must not be called while the player could still choose to stay.
bool BridgeEditorScreen::Leave()
{
    ClearUndoHistory();
    Trellan* application = Trellan::Get();
    if (application)
        application->ResetCamera(false);
    ScreenCache* screens = EditorScreens();
    const bool left = screens && screens->Back(kNoScreen);
    if (Level* level = CurrentLevel())
        level->StopTutorial();
    return left;
}

// ---- modifiers and markers

void BridgeEditorScreen::RefreshModifiers()
{
    // Control hands the pointer to the camera. While it is held LinkTool neither hovers nor
    // clicks, and the markers are hidden; they come back when the key is let go.
    const bool cameraKey = IsKeyHeld("KC_LeftCtrl") || IsKeyHeld("KC_RightCtrl");
    if (cameraKey != m_cameraKey)
    {
        m_cameraKey = cameraKey;
        RefreshMarkers();
    }
    // A box stays open while Shift or the middle button is held, the two ways of starting it.
    // Because the state is read here on each hook, letting go ends the box even without a drag-end
    // event.
    if (m_boxSelecting && !IsKeyHeld("KC_LeftShift") && !IsKeyHeld("KC_RightShift") && !IsMiddleButtonHeld())
        EndBoxSelection();
}

void BridgeEditorScreen::HideMarkers()
{
    for (Qov::RenderSphere* marker : m_markers)
        if (marker)
            marker->SetVisible(false);
}

// Hides all four spheres first, so a change from a plain point to a joint cannot leave both
// colours standing. Without a twin just the first sphere of the pair is shown.
void BridgeEditorScreen::PlaceMarkers(const TrxPoint* point, const TrxPoint* twin)
{
    HideMarkers();
    if (!point)
        return;
    // White for a plain point, yellow for a joint.
    const int pair = point->GetKind() == TrxPoint::kJoint ? 2 : 0;
    const TrxPoint* ends[2] = {point, twin};
    for (int i = 0; i < 2; ++i)
        if (Qov::RenderSphere* marker = m_markers[pair + i]; marker && ends[i])
        {
            marker->SetPosition(ends[i]->GetPosition());
            marker->SetVisible(true);
        }
}

// Works for the link tool alone. During a drag UpdateDrag places the markers on the moving ends,
// and a refresh by a key press must not undo that.
void BridgeEditorScreen::RefreshMarkers()
{
    if (m_tool != Tool::kLink)
        return;
    if (m_hasBox || m_cameraKey || !m_hoverPoint)
        HideMarkers();
    else
        PlaceMarkers(m_hoverPoint, m_hoverTwin);
}

// Looks for a point near the mirrored place on the second truss and accepts small differences
// within kHoverRadius. It expects a point of the design plane; for a null point or without a level
// the answer is null.
TrxPoint* BridgeEditorScreen::TwinOf(const TrxObject* point) const
{
    Level* level = CurrentLevel();
    return level && point ? level->FindPointNear(TwinPosition(point->GetPosition()), kHoverRadius) : nullptr;
}

void BridgeEditorScreen::HighlightGroup(bool on)
{
    Level* level = CurrentLevel();
    for (TrxLinkBase* link : m_hoverLinks)
    {
        if (!link)
            continue;
        on ? link->Select() : link->Deselect();
        // A deck is an object of its own lying on its link, so it has to be lit and unlit together
        // with it.
        if (level && link->GetKind() == TrxLinkBase::kDeck)
            if (TrxObject* deck = level->FindDeckOnLink(link))
                on ? deck->Select() : deck->Deselect();
    }
}

// Replaces the highlighted group by the bay that the link belongs to. Slot 0 is the link, slot 1
// its twin on the other truss, and slots 2 and 3 the diagonals between the trusses; missing
// members stay null. A count of 4 therefore means a complete bay, which DeleteHoveredLinks relies
// on. A null link just clears the group.
void BridgeEditorScreen::HoverLink(TrxLinkBase* link)
{
    // The old group is unlit while its pointers are still in the slots; clearing them first would
    // leave the links highlighted.
    HighlightGroup(false);
    for (TrxLinkBase*& slot : m_hoverLinks)
        slot = nullptr;
    m_hoverCount = 0;
    Level* level = CurrentLevel();
    if (!link || !level)
        return;
    TrxPoint* a = link->GetPointA();
    TrxPoint* b = link->GetPointB();
    TrxPoint* a2 = TwinOf(a);
    TrxPoint* b2 = TwinOf(b);
    m_hoverLinks[0] = link;
    m_hoverLinks[1] = a2 && b2 ? level->FindLinkBetween(a2, b2) : nullptr;
    m_hoverLinks[2] = b2 ? level->FindLinkBetween(a, b2) : nullptr;
    m_hoverLinks[3] = a2 ? level->FindLinkBetween(b, a2) : nullptr;
    for (TrxLinkBase* slot : m_hoverLinks)
        m_hoverCount += slot != nullptr;
    HighlightGroup(true);
}

// Clears the pointers without calling the objects behind them, so it can be used when those
// objects may already be gone. HoverLink(nullptr) is the other way: it unlights the links and
// needs them alive.
void BridgeEditorScreen::ForgetDesign()
{
    m_hoverPoint = m_hoverTwin = nullptr;
    m_start = m_startTwin = m_end = m_endTwin = nullptr;
    for (TrxLinkBase*& link : m_dragLinks)
        link = nullptr;
    m_dragDeck = nullptr;
    for (TrxLinkBase*& link : m_hoverLinks)
        link = nullptr;
    m_hoverCount = 0;
}

// ---- the pointer

Vector3 BridgeEditorScreen::SnapToGrid(const Vector3& point, bool fine)
{
    // With the coarse step 7.4 / 5 = 1.48 rounds to 1 and gives 5; with the fine step 7.4 / 2.5 =
    // 2.96 rounds to 3 and gives 7.5.
    const float step = fine ? 2.5f : 5.0f;
    // nearbyint rounds halves to even in the default rounding mode.
    return Vector3(std::nearbyint(point.x / step) * step, std::nearbyint(point.y / step) * step,
                   std::nearbyint(point.z / step) * step);
}

// Solves origin.y + t * direction.y = 0. From the origin (0, -50, 20) along (0, 1, -0.2) t is 50
// and the hit is (0, 0, 10). The test on direction.y is written as a negated >= so that a value
// that is not a number is turned away too. On false the content of hit must not be used.
bool BridgeEditorScreen::IntersectDesignPlane(const Qov::Line& ray, Vector3& hit)
{
    const Vector3& direction = ray.GetDirection();
    const Vector3& origin = ray.GetOrigin();
    // A view edge-on to the plane has no point on it; a huge or undefined one must not become a design point.
    if (!(std::fabs(direction.y) >= 1.0e-6f))
        return false;
    const float t = -origin.y / direction.y;
    hit = Vector3(origin.x + direction.x * t, 0.0f, origin.z + direction.z * t);
    return std::isfinite(t) && std::isfinite(hit.x) && std::isfinite(hit.z);
}

void BridgeEditorScreen::HandleRay(const Qov::Line& ray, const Qov::UIMouseEvent& event)
{
    Vector3 hit;
    if (IntersectDesignPlane(ray, hit))
        HandleHit(hit, event);
}

void BridgeEditorScreen::HandleHit(const Vector3& rawHit, const Qov::UIMouseEvent& event)
{
    Level* level = CurrentLevel();
    if (!level)
        return;
    // Both forms are kept because the tools differ: LinkTool looks for points and decks under the
    // raw hit, while the drag, curve and paste tools place parts by the snapped one.
    m_rawHit = rawHit;
    m_snapped = SnapToGrid(rawHit, m_fineGrid);
    const uint32_t kind = EventKind(event);
    if (kind == Qov::UI::kMousePress || kind == Qov::UI::kMouseClick)
        level->SetTutorialTarget(m_snapped);
    switch (m_tool)
    {
    case Tool::kLink: LinkTool(event); break;
    case Tool::kDrag: DragTool(event); break;
    case Tool::kCurve: CurveTool(event); break;
    case Tool::kPaste: PasteTool(event); break;
    }
}

// Brings the screen back to the link tool from any state, and is also used to clean up after a
// placement. The pointers to pending parts are cleared before the level discards those parts, so
// none is left pointing at a removed object.
void BridgeEditorScreen::ResetTool()
{
    m_tool = Tool::kLink;
    Level* level = CurrentLevel();
    m_start = m_startTwin = m_end = m_endTwin = nullptr;
    for (TrxLinkBase*& link : m_dragLinks)
        link = nullptr;
    m_dragDeck = nullptr;
    m_hasApplied = false;
    m_valid = true;
    HoverLink(nullptr);
    if (level)
    {
        level->DiscardPending();
        // Looked up after the pending parts are gone, so the hovered point belongs to the design
        // as it now stands.
        m_hoverPoint = level->FindPointNear(m_snapped, kHoverRadius);
        m_hoverTwin = TwinOf(m_hoverPoint);
    }
    else
        m_hoverPoint = m_hoverTwin = nullptr;
    ClearSelection();
    RefreshMarkers();
    UpdateCostDisplay();
    Enable("btnFlipX", false);
}

void BridgeEditorScreen::LinkTool(const Qov::UIMouseEvent& event)
{
    Level* level = CurrentLevel();
    const uint32_t kind = EventKind(event);
    const uint32_t button = EditorButton(event);
    const Qov::Point pixel{event.x, event.y};
    if (!m_cameraKey && level)
    {
        // The branches are in order of precedence: a box being dragged, a new box, a box at rest,
        // and only then hovering and clicking. While a box rests on the design a click just clears
        // it, so that click cannot start a member or delete one.
        if (kind == Qov::UI::kMouseMotion && m_boxSelecting)
            DragBoxSelection(m_rawHit, pixel);
        else if (kind == Qov::UI::kMouseDragStart && ((event.id & Qov::UI::EventBits::kShift) || button == 2))
        {
            HoverLink(nullptr);
            ClearSelection();
            BeginBoxSelection(m_rawHit, pixel);
        }
        else if (m_hasBox)
        {
            if (kind == Qov::UI::kMouseClick)
                ClearSelection();
        }
        else
        {
            TrxLinkBase* link = level->FindDeckLinkAt(m_rawHit);
            TrxPoint* point = level->FindPointNear(m_rawHit, kHoverRadius);
            // A point wins over a deck link under the same pointer, since links meet at points and
            // the point could not be picked otherwise. The snapped position becomes the point's
            // own, so a drag begins exactly there even if the point lies off the grid.
            if (point)
            {
                m_snapped = point->GetPosition();
                link = nullptr;
            }
            // The group is rebuilt only on a change, which spares the look-ups of the twin and the
            // diagonals on each motion event.
            if (link != GetHoveredLink())
                HoverLink(link);
            if (point != m_hoverPoint)
            {
                m_hoverPoint = point;
                m_hoverTwin = TwinOf(point);
            }
            if (kind == Qov::UI::kMouseClick && button == 0 && m_hoverPoint)
            {
                if (m_material == kJointTool)
                    ToggleJoint(m_hoverPoint);
                else
                {
                    StartLinkDrag();
                    return;
                }
            }
            else if (kind == Qov::UI::kMouseClick && button == 1 && m_hoverPoint)
                DeleteHoveredPoint();
            else if (kind == Qov::UI::kMouseClick && button == 1 && m_hoverCount)
                DeleteHoveredLinks();
        }
    }
    RefreshMarkers();
}

// Switches between plain and joint; points of other kinds are refused. The twin follows only if it
// is of one of these two kinds itself, and it takes the kind of the hovered point, so a pair that
// differed before is equal afterwards.
void BridgeEditorScreen::ToggleJoint(TrxPoint* point)
{
    Level* level = CurrentLevel();
    const int32_t kind = point->GetKind();
    if (kind != TrxPoint::kPlain && kind != TrxPoint::kJoint)
    {
        PlaySound(kNoBudgetSound, nullptr);
        return;
    }
    const int32_t toggled = kind == TrxPoint::kPlain ? TrxPoint::kJoint : TrxPoint::kPlain;
    TrxPoint* twin = m_hoverTwin;
    point->SetKind(toggled);
    // The hover pointer is taken from the result and not left at the old point, because
    // MatchPointClass hands back the object to go on with.
    m_hoverPoint = level->MatchPointClass(point);
    if (twin && (twin->GetKind() == TrxPoint::kPlain || twin->GetKind() == TrxPoint::kJoint))
    {
        twin->SetKind(toggled);
        twin = level->MatchPointClass(twin);
    }
    m_hoverTwin = twin;
    RecordUndoState();
    UpdateCostDisplay();
}

void BridgeEditorScreen::DeleteHoveredPoint()
{
    Level* level = CurrentLevel();
    // Copied by value, because the point is gone by the time the method ends.
    const Vector3 at = m_hoverPoint->GetPosition();
    PlaySound(kUndoLinkSound, &at);
    HoverLink(nullptr);
    // The pair is saved here before the hover pointers are cleared, and those are cleared before
    // the deletion. Without a twin the second entry is null and the count passed below is 1.
    TrxObject* doomed[2] = {m_hoverPoint, m_hoverTwin};
    m_hoverPoint = m_hoverTwin = nullptr;
    level->DeleteObjects(doomed, doomed[1] ? 2 : 1);
    RecordUndoState();
    UpdateCostDisplay();
    FeedBack(1);
}

void BridgeEditorScreen::DeleteHoveredLinks()
{
    Level* level = CurrentLevel();
    TrxLinkBase* link = m_hoverLinks[0];
    const Vector3 at = link->GetPosition();
    PlaySound(kUndoLinkSound, &at);
    // Empty slots are passed on as null among the four. The X key is also bound to Flip, but that
    // returns without effect outside the paste tool, so holding it for this deletion does no harm.
    TrxObject* doomed[4] = {m_hoverLinks[0], m_hoverLinks[1], m_hoverLinks[2], m_hoverLinks[3]};
    // With X held a complete bay keeps its chords and loses only its two diagonals.
    if (IsKeyHeld("KC_X") && m_hoverCount == 4)
        doomed[0] = doomed[1] = nullptr;
    // The highlight is removed while the links still exist and the slots are cleared before the
    // deletion; a later HighlightGroup would otherwise call deleted links.
    HighlightGroup(false);
    for (TrxLinkBase*& slot : m_hoverLinks)
        slot = nullptr;
    m_hoverCount = 0;
    level->DeleteLinks(doomed, 4);
    RecordUndoState();
    UpdateCostDisplay();
}

// Placed and pending cost together may equal the budget but not pass it, and the material limits
// must hold too. Without a level nothing is affordable.
bool BridgeEditorScreen::IsAffordable() const
{
    Level* level = CurrentLevel();
    return level && float(level->Budget) >= level->SumLinkCost() + level->SumNewLinkCost() &&
           level->IsWithinMaterialLimits();
}

// Starts a pending bay at m_hoverPoint, which must therefore be set. The missing twin of the start
// is created if needed, and the bay is built at full size at once; moving the pointer later shifts
// its two end points and does not create parts anew.
void BridgeEditorScreen::StartLinkDrag()
{
    Level* level = CurrentLevel();
    if (!level || !m_hoverPoint)
        return;
    m_tool = Tool::kDrag;
    m_start = m_hoverPoint;
    m_startTwin = m_hoverTwin ? m_hoverTwin : level->FindOrCreatePoint(TwinPosition(m_start->GetPosition()), 1);
    // The moving end is always a new point: an existing one under it is joined when the bay is committed.
    m_end = level->CreatePoint(m_snapped, TrxPoint::kPlain);
    m_endTwin = level->CreatePoint(TwinPosition(m_snapped), TrxPoint::kPlain);
    for (TrxLinkBase*& link : m_dragLinks)
        link = nullptr;
    m_dragDeck = nullptr;
    // If one of the points is missing the bay cannot be built; ResetTool discards what was made so
    // far and returns to the link tool.
    if (!m_end || !m_endTwin || !m_startTwin)
    {
        ResetTool();
        return;
    }
    // The slots have fixed meanings that ValidateDrag depends on: 0 and 1 are the chords of the
    // two trusses, 2 and 3 the diagonals between them, and 4 the cross member joining the two
    // moving ends.
    m_dragLinks[0] = level->CreateLinkObject(m_material, TrxLinkBase::kNormal, m_start, m_end);
    m_dragLinks[1] = level->CreateLinkObject(m_material, TrxLinkBase::kNormal, m_startTwin, m_endTwin);
    if (m_material != kCable && m_material != kSuspensionCable && m_material != kHydraulic)
    {
        m_dragLinks[4] = level->CreateLinkObject(m_material, TrxLinkBase::kCross, m_endTwin, m_end);
        // The brace code for steel, index 1, is 1 + 40 = 41.
        m_dragLinks[2] = level->CreateLinkObject(m_material + kBraceOffset, TrxLinkBase::kCross, m_start, m_endTwin);
        m_dragLinks[3] = level->CreateLinkObject(m_material + kBraceOffset, TrxLinkBase::kCross, m_startTwin, m_end);
    }
    if (m_deckMode != kDeckOff && m_dragLinks[0])
        m_dragDeck = level->CreateDeckForLink(m_dragLinks[0]);
    m_hasApplied = false;
    UpdateDrag();
}

// Moves both ends to the snapped position and checks the bay again. m_applied remembers that
// position, so DragTool can skip pointer events that stay on the same grid place.
void BridgeEditorScreen::UpdateDrag()
{
    Level* level = CurrentLevel();
    if (!level || !m_end || !m_endTwin)
        return;
    m_end->SetPosition(m_snapped);
    m_endTwin->SetPosition(TwinPosition(m_snapped));
    m_applied = m_snapped;
    m_hasApplied = true;
    m_valid = ValidateDrag();
    HideMarkers();
    // An end that cannot be built shows no markers, except over an existing point: a click there
    // can still start a new drag from it.
    if (m_valid || level->FindPointNear(m_snapped, kHoverRadius))
        PlaceMarkers(m_end, m_endTwin);
    UpdateCostDisplay();
}

// Decides anew for the present end position which parts of the bay count, and then lets the level
// judge them. Outside a drag there is nothing to object to and the answer is true.
bool BridgeEditorScreen::ValidateDrag()
{
    Level* level = CurrentLevel();
    if (m_tool != Tool::kDrag || !level || !m_start || !m_end)
        return true;
    const Vector3& a = m_start->GetPosition();
    const Vector3& b = m_end->GetPosition();
    // In automatic mode a bay is a deck when both ends lie within 1 unit of z = 0: from z = 0 to z
    // = 0 it is one, from z = 0 to z = 5 it is not. In the mode kDeckOn the height does not
    // matter.
    const bool wanted =
        m_dragDeck && (m_deckMode == kDeckOn || (m_deckMode == kDeckAuto && std::fabs(a.z) < 1.0f && std::fabs(b.z) < 1.0f));
    const bool endOnDeck = level->HasDeckAt(b);
    const int32_t chordKind = wanted ? TrxLinkBase::kDeck : TrxLinkBase::kNormal;
    if (m_dragLinks[0])
        m_dragLinks[0]->Connect(chordKind, m_start, m_end);
    if (m_dragLinks[1])
        m_dragLinks[1]->Connect(chordKind, m_startTwin, m_endTwin);
    if (auto* deck = dynamic_cast<TrxDeck*>(m_dragDeck))
        deck->SetValid(wanted);
    // A deck bay gets no diagonals, and neither does a bay whose end still lies on its start,
    // where they would have no bay to cross.
    const bool diagonals = m_crossBracing && !wanted && !SamePoint(a, b);
    for (int i : {2, 3})
        if (m_dragLinks[i])
            m_dragLinks[i]->SetValid(diagonals);
    // The cross member at the moving end is left out where a deck is built or already reaches that
    // point.
    if (m_dragLinks[4])
        m_dragLinks[4]->SetValid(!wanted && !endOnDeck);
    return level->ValidatePendingParts();
}

// The snapshot is taken only after the level has accepted the parts, so a failed commit leaves no
// undo step behind.
bool BridgeEditorScreen::Commit()
{
    Level* level = CurrentLevel();
    if (!level || !level->CommitEdit())
        return false;
    FeedBack(0);
    RecordUndoState();
    return true;
}

// Ends one bay and, where it can, starts the next. With keepStart false the new drag begins at the
// old end, so clicks at x = 0, 10 and 20 build two bays in a row; with keepStart true it begins
// again at the same start. If no point is found there, the link tool returns.
bool BridgeEditorScreen::FinishDrag(bool commit, bool keepStart)
{
    Level* level = CurrentLevel();
    if (!level || !m_end)
    {
        ResetTool();
        return false;
    }
    // Read before the pointers are dropped; the moving end does not outlast a discard, and the
    // position is needed below to find the point that stands there.
    const Vector3 end = m_end->GetPosition();
    m_end = m_endTwin = nullptr;
    for (TrxLinkBase*& link : m_dragLinks)
        link = nullptr;
    m_dragDeck = nullptr;
    bool committed = false;
    if (commit)
        committed = Commit();
    else
    {
        HoverLink(nullptr);
        level->DiscardPending();
    }
    if (!keepStart)
    {
        m_hoverPoint = level->FindPointNear(end, kHoverRadius);
        m_hoverTwin = TwinOf(m_hoverPoint);
    }
    if (m_hoverPoint)
        StartLinkDrag();
    else
        ResetTool();
    return committed;
}

void BridgeEditorScreen::DragTool(const Qov::UIMouseEvent& event)
{
    Level* level = CurrentLevel();
    if (!level)
        return;
    // Near an existing point the end jumps onto it, with a wider reach of its own constant than
    // the grid gives, so members can join points that are off the current grid.
    if (TrxPoint* near = level->FindPointNear(m_snapped, kDragSnapRadius))
        m_snapped = near->GetPosition();
    if (!m_hasApplied || !SamePoint(m_snapped, m_applied))
        UpdateDrag();
    const uint32_t kind = EventKind(event);
    if (!IsClickOrDragEndKind(kind))
        return;
    const uint32_t button = EditorButton(event);
    if (button == 1)
    {
        ResetTool();
        return;
    }
    if (button != 0 || !m_end)
        return;
    const bool affordable = IsAffordable();
    if (!affordable)
        PlaySound(kNoBudgetSound, nullptr);
    // For a suspension cable the second click does not build the member. It fixes the two ends and
    // hands over to the curve tool, where the pointer then shapes the sag.
    if (m_material == kSuspensionCable)
    {
        // A cable that reaches far beyond the level would be built a point every 10 units on every pointer move.
        const bool spanned = IsCurveSpanAllowed(m_start ? m_start->GetPosition().x : 0.0f, m_end->GetPosition().x);
        if (affordable && !spanned)
            PlaySound(kNoBudgetSound, nullptr);
        if (affordable && spanned)
            StartCurve();
        return;
    }
    // Holding Y draws several members from one point, fan-like, because the next drag starts where
    // this one did.
    const bool keepStart = IsKeyHeld("KC_Y");
    const bool endExists = level->FindPointNear(m_end->GetPosition(), kHoverRadius) != nullptr;
    // A good bay is committed. An invalid bay that ends on an existing point is discarded and a
    // new drag starts from that point, unless Y is held. The remaining cases, such as a valid bay
    // that costs too much, change nothing and the drag goes on.
    const bool good = m_valid && affordable;
    if (keepStart && !good)
        return;
    if (!endExists && !good)
        return;
    if (endExists && m_valid && !affordable)
        return;
    const Vector3 at = m_snapped;
    // Scales a 32-bit random number to 0, 1 or 2: the middle value 0x80000000 times 3, shifted
    // right by 32, gives 1.
    if (FinishDrag(good, keepStart))
        PlaySound(kConnectSounds[(uint64_t(m_random()) * 3u) >> 32], &at);
}

// ---- the curve tool

bool BridgeEditorScreen::IsCurveSpanAllowed(float ax, float bx)
{
    const float span = std::fabs(bx - ax);
    return std::isfinite(span) && span <= kMaxCurveSpan;
}

// Gives the x values between the two ends, on multiples of 5 and about 10 apart; the ends
// themselves are not included. From 0 to 40 they are 10, 20 and 30, since 30 < 29 stops the loop.
// From 3 the first is 13 * 0.2 = 2.6, rounded to 3, so 15. The ends must be in rising order, and a
// span of 11 or less gives no samples.
std::vector<float> BridgeEditorScreen::CurveSampleXs(float ax, float bx)
{
    std::vector<float> xs;
    if (!IsCurveSpanAllowed(ax, bx))
        return xs;
    // Far from the origin a float step of 10 may get lost: the count stays bounded all the same.
    for (float x = ax; x < bx - 11.0f && xs.size() < size_t(kMaxCurveSpan / 5.0f);)
    {
        x = std::nearbyint((x + 10.0f) * 0.2f) * 5.0f;
        xs.push_back(x);
    }
    return xs;
}

// Finds the parameter u at which a quadratic Bezier curve has the given x, where u = 0 is the end
// b and u = 1 the end a. With ax = 0, kx = 0, bx = 40 and x = 10, a is 40, b is -80, c is 30 and
// the root is 40, so u = (80 - 40) / 80 = 0.5. On false u is left unchanged.
bool BridgeEditorScreen::SolveCurveParameter(float ax, float kx, float bx, float x, float& u)
{
    // With the control point exactly midway the square term vanishes and the formula would divide
    // by zero. The small substitute keeps it usable with a tiny error: for 0, 20, 40 and x = 20 it
    // gives about 0.5.
    float a = ax - 2.0f * kx + bx;
    if (a == 0.0f)
        a = 0.01f;
    const float b = 2.0f * (kx - bx);
    const float c = bx - x;
    const float discriminant = b * b - 4.0f * a * c;
    if (discriminant < 0.0f)
        return false;
    const float root = std::sqrt(discriminant);
    const float first = (-b - root) / (2.0f * a);
    if (first >= 0.0f && first <= 1.0f)
    {
        u = first;
        return true;
    }
    const float second = (-b + root) / (2.0f * a);
    if (second >= 0.0f && second <= 1.0f)
    {
        u = second;
        return true;
    }
    return false;
}

void BridgeEditorScreen::StartCurve()
{
    if (!m_start || !m_end)
        return;
    Level* level = CurrentLevel();
    Vector3 a = m_start->GetPosition(), b = m_end->GetPosition();
    // The ends are put in rising x because CurveSampleXs walks upwards and std::clamp in
    // BuildCurve needs its lower bound first.
    if (b.x < a.x)
        std::swap(a, b);
    // The ends are stored as positions, not as points, since BuildCurve discards the pending parts
    // on each rebuild and the moving end of the drag with them.
    m_curveEnds[0] = a;
    m_curveEnds[1] = b;
    m_curveEnds[2] = TwinPosition(a);
    m_curveEnds[3] = TwinPosition(b);
    m_tool = Tool::kCurve;
    m_start = m_startTwin = m_end = m_endTwin = nullptr;
    for (TrxLinkBase*& link : m_dragLinks)
        link = nullptr;
    m_dragDeck = nullptr;
    if (level)
        level->SetTutorialTargets(a, b);
    m_applied = m_snapped;
    BuildCurve();
}

// Builds both cables from nothing each time the pointer reaches a new place: the pending parts are
// discarded, then each truss gets points along the curve and links between neighbours. The pointer
// is the curve's control point, so the cable is drawn towards it without reaching it: with both
// ends at z = 40 and the pointer midway at z = 0, the middle of the cable is at z = 20.
void BridgeEditorScreen::BuildCurve()
{
    Level* level = CurrentLevel();
    if (!level)
        return;
    level->DiscardPending();
    for (int truss = 0; truss < 2; ++truss)
    {
        // Each truss's cable is one piece: deleting any of its links takes the whole cable.
        const int32_t group = TrxObject::TakeNewElementId();
        const auto link = [&](TrxPoint* from, TrxPoint* to) {
            if (TrxLinkBase* made = level->CreateLinkObject(m_material, TrxLinkBase::kNormal, from, to))
                made->SetElementId(group);
        };
        const Vector3& a = m_curveEnds[truss * 2];
        const Vector3& b = m_curveEnds[truss * 2 + 1];
        Vector3 k = m_snapped;
        // Held between the ends, the control point keeps x running in one direction along the
        // curve, so the cable cannot fold back over itself and a sample x has one height.
        k.x = std::clamp(k.x, a.x, b.x);
        k.y = a.y;
        TrxPoint* previous = level->FindPointNear(a, kHoverRadius);
        if (!previous)
            previous = level->FindOrCreatePoint(a, TrxPoint::kPlain);
        for (float x : CurveSampleXs(a.x, b.x))
        {
            Vector3 sample(x, a.y, a.z);
            float u = 0.0f;
            if (SolveCurveParameter(a.x, k.x, b.x, x, u))
            {
                // The three weights add up to 1. u runs from b to a, which is why wb belongs to
                // the end b and is the largest at u = 0.
                const float wb = (1.0f - u) * (1.0f - u), wk = 2.0f * u * (1.0f - u), wa = u * u;
                sample.y = wb * b.y + wk * k.y + wa * a.y;
                sample.z = wb * b.z + wk * k.z + wa * a.z;
            }
            TrxPoint* point = nullptr;
            // A point already standing near the sample is used, which ties the cable to the
            // structure there. A sample below the ground is left out, and the next link then runs
            // from the last point that was kept.
            if (TrxPoint* near = level->FindPointNear(sample, kDragSnapRadius))
                point = near;
            else if (!level->IsAboveGround(sample))
                continue;
            else
                point = level->FindOrCreatePoint(sample, TrxPoint::kCable);
            if (!point || !previous)
                continue;
            link(previous, point);
            previous = point;
        }
        TrxPoint* end = level->FindPointNear(b, kHoverRadius);
        if (!end)
            end = level->FindOrCreatePoint(b, TrxPoint::kPlain);
        if (previous && end)
            link(previous, end);
    }
    m_valid = level->ValidatePendingParts();
    UpdateCostDisplay();
}

void BridgeEditorScreen::CurveTool(const Qov::UIMouseEvent& event)
{
    // The costly rebuild is done only when the snapped position has changed; StartCurve has
    // already built the curve for the first one.
    if (!SamePoint(m_snapped, m_applied))
    {
        m_applied = m_snapped;
        BuildCurve();
    }
    if (EventKind(event) == Qov::UI::kMouseClick && PlacementClick(EditorButton(event)))
        ResetTool();
}

// True tells the curve and paste tools that the placement is over, so they reset: button 1 gives
// it up, and button 0 hands good parts to Commit. False leaves the parts on the pointer, as for
// invalid ones or ones beyond the budget.
bool BridgeEditorScreen::PlacementClick(uint32_t button)
{
    if (button == 1)
        return true;
    if (button != 0)
        return false;
    bool good = m_valid;
    if (!IsAffordable())
    {
        PlaySound(kNoBudgetSound, nullptr);
        good = false;
    }
    if (!good)
        return false;
    Commit();
    return true;
}

// ---- paste placement

void BridgeEditorScreen::PasteTool(const Qov::UIMouseEvent& event)
{
    Level* level = CurrentLevel();
    if (!level)
        return;
    // Pasted parts move in steps of 5 even while the fine grid is on: a snapped x of 7.5 becomes
    // 10, because 7.5 / 5 = 1.5 rounds to 2.
    const Vector3 anchor(RoundToFiveUnits(m_snapped.x), RoundToFiveUnits(m_snapped.y), RoundToFiveUnits(m_snapped.z));
    if (!SamePoint(anchor, m_applied))
    {
        m_applied = anchor;
        level->MovePendingSelection(anchor);
        m_valid = level->ValidatePendingParts();
        UpdateCostDisplay();
    }
    if (EventKind(event) != Qov::UI::kMouseClick || !PlacementClick(EditorButton(event)))
        return;
    Enable("btnFlipX", false);
    ResetTool();
}

// ---- undo history

Qov::ConfigNode* BridgeEditorScreen::SnapshotAt(uint64_t index) const
{
    // The history is walked from its start, and an index past its end gives null. The snapshot
    // still belongs to the history, so callers must not free it.
    auto it = m_history.Begin();
    for (uint64_t i = 0; i < index && !it.IsEnd(); ++i)
        it.Next();
    return it.IsEnd() ? nullptr : *it;
}

// Frees the snapshots that lie after the current one. The history holds plain pointers that it
// owns, so each node is freed before its entry is erased.
void BridgeEditorScreen::DropRedoTail()
{
    while (m_history.Size() > m_cursor)
    {
        auto last = m_history.Last();
        Qov::FreeConfigNode(*last);
        m_history.Erase(last);
    }
}

// True means that the stored steps belong to this level. False means that they did not and that an
// empty history has just been started, so Undo and Redo record the present design as its first
// state and do nothing more.
bool BridgeEditorScreen::HistoryIsOfLevel(const Level& level)
{
    if (m_historyDesign == level.designSerial)
        return true;
    // Another level (or the same one loaded again) starts a history of its own: undoing into the steps of
    // the level before would put that design here, and a save would store it under this level's name. The
    // clipboard goes too: its members may be of a material this level does not offer.
    ClearUndoHistory();
    ClearClipboard();
    m_historyDesign = level.designSerial;
    return false;
}

// Call this after a finished edit. If the history is A, B, C and the player has gone back to B,
// the cursor is 2; a new edit D drops C and leaves A, B, D with the cursor at 3.
void BridgeEditorScreen::RecordUndoState()
{
    Level* level = CurrentLevel();
    if (!level)
        return;
    HistoryIsOfLevel(*level);
    DropRedoTail();
    Qov::ConfigNode* node = Qov::AllocConfigNode();
    level->WriteTree(*node, false);
    // A design with the same checksum as the current snapshot makes no new step; otherwise the
    // player would have to undo several times to see a change. The unused node is freed here,
    // while a stored one passes to the history.
    if (m_cursor > 0)
        if (Qov::ConfigNode* current = SnapshotAt(m_cursor - 1);
            current && current->ComputeChecksum(0, nullptr) == node->ComputeChecksum(0, nullptr))
        {
            Qov::FreeConfigNode(node);
            return;
        }
    m_history.PushBack(node);
    const uint64_t old = m_cursor++;
    if (old >= 1)
        Enable("btnUndo", true);
    UpdateCostDisplay();
}

void BridgeEditorScreen::RestoreSnapshot(uint64_t index)
{
    Level* level = CurrentLevel();
    Qov::ConfigNode* snapshot = SnapshotAt(index);
    if (!level || !snapshot)
        return;
    // Loading the sections replaces the level's objects, so the pointers to the old ones have to
    // be gone before it starts.
    ForgetDesign();
    level->LoadSections(*snapshot, false);
    level->SetPointMarkersVisible(true);
}

// Steps back to the snapshot before the current one: with the cursor at 3 it becomes 2 and the
// snapshot at index 1 is loaded. The tool is reset first, so pending parts are discarded from the
// design they were started in.
bool BridgeEditorScreen::Undo()
{
    Level* level = CurrentLevel();
    if (!level || !HistoryIsOfLevel(*level))
    {
        RecordUndoState();
        return false;
    }
    if (m_cursor < 2)
        return false;
    PlayClickSound();
    ResetTool();
    --m_cursor;
    RestoreSnapshot(m_cursor - 1);
    Enable("btnRedo", true);
    UpdateCostDisplay();
    return true;
}

// The counterpart of Undo: with 3 snapshots and the cursor at 2 it becomes 3 and index 2 is
// loaded. At the end of the history there is nothing to repeat.
bool BridgeEditorScreen::Redo()
{
    Level* level = CurrentLevel();
    if (!level || !HistoryIsOfLevel(*level))
    {
        RecordUndoState();
        return false;
    }
    if (m_cursor >= m_history.Size())
        return false;
    PlayClickSound();
    ResetTool();
    ++m_cursor;
    RestoreSnapshot(m_cursor - 1);
    Enable("btnUndo", true);
    UpdateCostDisplay();
    return true;
}

void BridgeEditorScreen::ClearUndoHistory()
{
    // The destructor calls this too, when the page and its buttons may no longer exist; the
    // snapshots have to be freed in either case.
    if (IsCreated())
    {
        Enable("btnUndo", false);
        Enable("btnRedo", false);
    }
    m_cursor = 0;
    for (Qov::ConfigNode* node : m_history)
        Qov::FreeConfigNode(node);
    m_history.Clear();
}

// ---- box selection and the group operations

void BridgeEditorScreen::GetSelectionBox(float box[6]) const
{
    box[0] = std::min(m_boxFirst.x, m_boxSecond.x);
    box[1] = kBoxBase;
    box[2] = std::min(m_boxFirst.z, m_boxSecond.z);
    box[3] = std::max(m_boxFirst.x, m_boxSecond.x);
    box[4] = kBoxBase + kBoxDepth;
    box[5] = std::max(m_boxFirst.z, m_boxSecond.z);
}

// Works on what lies in the box at this moment. The box must therefore be the same for switching
// off as it was for switching on, and without m_hasBox the call does nothing.
void BridgeEditorScreen::SelectionHighlight(bool on)
{
    Level* level = CurrentLevel();
    if (!level || !m_hasBox)
        return;
    float box[6];
    GetSelectionBox(box);
    std::vector<TrxObject*> inside;
    level->CollectLinksAndDecksInBox(inside, box);
    // The points in the box are marked with their members, so that the player sees what a copy or a delete takes.
    level->CollectPointsInBox(inside, box);
    for (TrxObject* object : inside)
        on ? object->Select() : object->Deselect();
}

void BridgeEditorScreen::BeginBoxSelection(const Vector3& corner, const Qov::Point& pixel)
{
    m_boxSelecting = true;
    m_hasBox = true;
    m_boxFirst = m_boxSecond = corner;
    if (Trellan* application = Trellan::Get())
        m_selectionBox.BeginDrag(application->GetMainViewport(), pixel);
    HideMarkers();
    SelectionHighlight(true);
}

void BridgeEditorScreen::DragBoxSelection(const Vector3& corner, const Qov::Point& pixel)
{
    // Unlit with the old corner and lit again with the new one; moving the corner first would
    // leave objects highlighted that have dropped out of the box.
    SelectionHighlight(false);
    m_boxSecond = corner;
    m_selectionBox.Drag(pixel);
    SelectionHighlight(true);
}

// Selects a box by its two corners without a pointer drag. m_boxSelecting is set for a moment
// because EndBoxSelection returns at once without it and would not enable the copy and delete
// buttons.
void BridgeEditorScreen::SelectBox(const Vector3& first, const Vector3& second)
{
    ClearSelection();
    m_hasBox = true;
    m_boxSelecting = true;
    m_boxFirst = first;
    m_boxSecond = second;
    SelectionHighlight(true);
    EndBoxSelection();
}

// Ends the dragging but keeps the box: m_hasBox stays set until ClearSelection. Copy and delete
// are offered only if the box holds a point, since DeleteSelection works on points. Several hooks
// may call this for one drag, and the flag lets the first do the work.
void BridgeEditorScreen::EndBoxSelection()
{
    if (!m_boxSelecting)
        return;
    m_boxSelecting = false;
    m_selectionBox.EndDrag();
    bool any = false;
    if (Level* level = CurrentLevel())
    {
        float box[6];
        GetSelectionBox(box);
        std::vector<TrxObject*> points;
        level->CollectPointsInBox(points, box);
        any = !points.empty();
    }
    Enable("btnCopy", any);
    Enable("btnDelete", any);
}

void BridgeEditorScreen::ClearSelection()
{
    // Has to come before m_hasBox is cleared, because the highlight is not touched without a box.
    SelectionHighlight(false);
    m_selectionBox.EndDrag();
    m_boxSelecting = false;
    m_hasBox = false;
    Enable("btnCopy", false);
    Enable("btnDelete", false);
}

bool BridgeEditorScreen::Copy()
{
    Level* level = CurrentLevel();
    if (!m_hasBox || !level)
        return false;
    float box[6];
    GetSelectionBox(box);
    // Copied into a local tree first, so that a box without anything to copy leaves the earlier
    // clipboard as it was.
    Qov::ConfigNode copied;
    level->CopyToClipboard(copied, box);
    if (copied.CountAllChildren() == 0)
        return false;
    PlayClickSound();
    m_clipboard = copied;
    Enable("btnPaste", true);
    ClearSelection();
    return true;
}

void BridgeEditorScreen::ClearClipboard()
{
    m_clipboard.Clear();
    Enable("btnPaste", false);
}

bool BridgeEditorScreen::DeleteSelection()
{
    Level* level = CurrentLevel();
    if (!m_hasBox || !level)
        return false;
    PlayClickSound();
    // The hovered objects may be among those deleted, so the hover group and the highlight are
    // removed while they still exist.
    HoverLink(nullptr);
    m_hoverPoint = m_hoverTwin = nullptr;
    float box[6];
    GetSelectionBox(box);
    std::vector<TrxObject*> points;
    level->CollectPointsInBox(points, box);
    SelectionHighlight(false);
    level->DeleteObjects(points.data(), int(points.size()));
    ClearSelection();
    RecordUndoState();
    FeedBack(1);
    return true;
}

// Puts the clipboard's parts into the level as pending ones and moves them to the pointer, where
// PasteTool takes over. A second paste is refused while one is being placed.
bool BridgeEditorScreen::Paste()
{
    Level* level = CurrentLevel();
    if (!level || m_tool == Tool::kPaste || m_clipboard.CountAllChildren() == 0)
        return false;
    PlayClickSound();
    // Must run before the parts are pasted, since it discards pending parts, sets the link tool
    // and disables the flip button.
    ResetTool();
    level->PasteFromClipboard(m_clipboard);
    m_tool = Tool::kPaste;
    Enable("btnFlipX", true);
    const Vector3 anchor(RoundToFiveUnits(m_snapped.x), RoundToFiveUnits(m_snapped.y), RoundToFiveUnits(m_snapped.z));
    m_applied = anchor;
    // Moved at once, so the parts stand at the pointer and the cost and validity are right before
    // the first motion event.
    level->MovePendingSelection(anchor);
    m_valid = level->ValidatePendingParts();
    UpdateCostDisplay();
    return true;
}

bool BridgeEditorScreen::Flip()
{
    Level* level = CurrentLevel();
    if (!level || m_tool != Tool::kPaste)
        return false;
    PlayClickSound();
    level->MirrorPendingSelection();
    m_valid = level->ValidatePendingParts();
    UpdateCostDisplay();
    return true;
}

// ---- grid, cross bracing and deck mode

void BridgeEditorScreen::Revalidate()
{
    if (m_tool != Tool::kDrag)
        return;
    m_valid = ValidateDrag();
    UpdateCostDisplay();
}

bool BridgeEditorScreen::ToggleFineGrid()
{
    PlayClickSound();
    m_fineGrid = !m_fineGrid;
    m_guidePlane.SetMode(m_fineGrid ? 4 : 3);
    SetSwitch("btnGridHD", m_fineGrid);
    return true;
}

bool BridgeEditorScreen::ToggleCrossBracing()
{
    PlayClickSound();
    m_crossBracing = !m_crossBracing;
    Revalidate();
    SetSwitch("btnCross", m_crossBracing);
    return true;
}

bool BridgeEditorScreen::CycleDeckMode()
{
    PlayClickSound();
    // Steps through the three modes and starts over after the last. The deck switch is open to the
    // player only outside the automatic mode, as in Create.
    m_deckMode = (m_deckMode + 1) % 3;
    SetSwitch("btnDeck", m_deckMode == kDeckOn);
    Enable("btnDeck", m_deckMode != kDeckAuto);
    Revalidate();
    SetSwitch("btnAutoDeck", m_deckMode == kDeckAuto);
    return true;
}

// Reads the state from the switch that was just changed. When the automatic mode goes off, the
// deck switch, which kept its own position meanwhile, decides between a deck and none.
bool BridgeEditorScreen::AutoDeckSwitched()
{
    PlayClickSound();
    auto* automatic = dynamic_cast<Qov::UI::Switch*>(FindControl("btnAutoDeck"));
    auto* deck = dynamic_cast<Qov::UI::Switch*>(FindControl("btnDeck"));
    if (automatic && automatic->IsOn())
    {
        Enable("btnDeck", false);
        m_deckMode = kDeckAuto;
    }
    else
    {
        Enable("btnDeck", true);
        m_deckMode = deck && deck->IsOn() ? kDeckOn : kDeckOff;
    }
    Revalidate();
    return true;
}

bool BridgeEditorScreen::DeckSwitched()
{
    PlayClickSound();
    auto* deck = dynamic_cast<Qov::UI::Switch*>(FindControl("btnDeck"));
    m_deckMode = deck && deck->IsOn() ? kDeckOn : kDeckOff;
    Revalidate();
    return true;
}

} // namespace Trellan
