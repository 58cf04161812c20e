#pragma once
// The base of every page of the game: one dialog from the interface folder of the game's database, shown and
// hidden as the application switches pages, laid out for the display size, its buttons and switches sounding
// the interface's click and focus sounds. Pages reach the application through one shared pointer.
#include "Qov/InputSystem/UIEventId.h"
#include "Qov/KernelStandard/Containers/CallBack.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Qov {
class ConfigNode;
class ResourceDatabase;
struct UIMouseEvent;
namespace UI {
class Desktop;
class Dialog;
class Region;
}
}

namespace Trellan {

class Level;
class ScoreTable;
class ScreenCache;

// What a page asks of the application it runs in; the game's application object answers.
class ScreenApplication {
public:
    virtual ~ScreenApplication() = default;
    virtual Qov::UI::Desktop* GetDesktop() = 0;
    // The database the page descriptions load from ("Data").
    virtual Qov::ResourceDatabase* GetDatabase() = 0;
    // Its root name, the prefix of paths into it ("Data:Levels/...").
    virtual const char* GetDatabaseName() const { return "Data"; }
    // An interface sound ("OnClick", "OnFocus"), not positioned; nothing without a world sound.
    virtual void PlayInterfaceSound(const char* name) = 0;
    virtual void GetDisplaySize(int32_t& width, int32_t& height) = 0;
    // Shows or hides the 3-D view (and tells the current level's sky).
    virtual void SetViewVisible(bool visible) = 0;
    // The arrow, not busy, applied at once.
    virtual void ResetCursor() = 0;

    // ---- what the game's own pages ask beyond that; nothing (null, "") where no game runs
    virtual void PlayForceFeedback(int /*effect*/) {}
    virtual ScreenCache* GetScreens() { return nullptr; }
    // The next frame update ends the run.
    virtual void RequestQuit() {}
    // The kind of the last file list opened ("Bridges:", "Levels:"), for pages that reopen it.
    virtual void SetLastFileKind(const char* /*kind*/) {}
    // The 3-D view fills the display and the level's fly-through runs (or stops).
    virtual void SetMenuFlyThrough(bool /*on*/) {}
    // Starts the title scene again.
    virtual void StartTitle() {}
    // The busy flag set and the busy cursor applied.
    virtual void ShowBusyCursor() {}
    virtual const char* GetCurrentProfile() { return ""; }
    virtual const char* GetCurrentPack() { return ""; }
    // The pack the player chose: its name and its description ("Level0".."Level7", "UId0".."UId7").
    virtual void SetCurrentPack(const char* /*name*/, const Qov::ConfigNode& /*description*/) {}
    // Null before a pack was chosen.
    virtual const Qov::ConfigNode* GetCurrentPackNode() const { return nullptr; }
    // Level m (from 1) of the current pack.
    virtual bool IsLevelUnlocked(int32_t /*level*/) const { return false; }
    // Deletes the designs saved in the default profile; how many went.
    virtual int ResetDefaultProfileLevels() { return 0; }
    virtual ScoreTable* GetScoreTable() { return nullptr; }
    // A new level of the application (not yet its current one), or null.
    virtual Level* NewLevel() { return nullptr; }
    // The current level deactivated and deleted; none afterwards.
    virtual void DropLevel() {}
    virtual void SetLevel(Level* /*level*/) {}
    // Builds every level-object prototype once, reporting 0 to 95 percent.
    virtual void PreloadPrototypes(const std::function<void(int)>& /*progress*/) {}

    // ---- the file browser, the profiles page and the details page
    virtual Level* GetCurrentLevel() const { return nullptr; }
    // The pack a level opened outside the pack pages belongs to.
    virtual void SetCurrentPack(const char* /*name*/) {}
    // The name of the level file the file browser opened last.
    virtual void SetCurrentLevelName(const char* /*name*/) {}
    // The current profile: its name (a name outside the profile-name rule selects "Default"), its file written
    // and read, its progress reset, the architect's name kept with it.
    virtual void SetProfileName(const char* /*name*/) {}
    virtual bool SaveSettings() { return false; }
    // The settings file names the current profile from now on.
    virtual bool SaveChosenProfile() { return false; }
    virtual bool LoadSettings(bool /*readSettingsFile*/) { return false; }
    // The current profile's last write failed, what it lacks named (see Trellan), and a new try of it: each page
    // that saves to disk (a design, a switch of profile) tries it again.
    virtual bool IsProfileUnsaved() const { return false; }
    virtual std::string GetUnsavedProgress() const { return std::string(); }
    virtual bool SaveUnsavedProfile() { return true; }
    virtual void ResetProgress() {}
    virtual const char* GetPlayerName() const { return ""; }
    virtual void SetPlayerName(const char* /*name*/) {}
};

class Screen {
public:
    virtual ~Screen();

    virtual bool Create();
    virtual void Destroy();
    virtual bool IsCreated() const { return m_dialog != nullptr; }
    virtual bool Activate();
    virtual void Deactivate(bool hide);
    virtual void Activated(int32_t previousId);
    virtual bool IsActive() const { return m_active; }
    virtual bool IsVisible() const;
    virtual Qov::PooledString GetLayoutName() const { return Qov::PooledString(""); }
    virtual int32_t GetScreenId() const { return 0; }
    virtual void Update(float /*seconds*/) {}
    virtual bool Layout();
    virtual void OnCameraMoved() {}
    virtual int32_t KeyHook(Qov::UI::EventId /*event*/) { return 0; }
    virtual int32_t MouseHook(const Qov::UIMouseEvent& /*event*/) { return 0; }
    virtual int32_t OnKey(Qov::UI::EventId /*event*/) { return 0; }
    virtual int32_t EventHook(const Qov::UIMouseEvent& /*event*/) { return 0; }
    virtual void FocusHook() {}
    virtual void EdgeScrollPermission(const Qov::Point& /*mouse*/, bool& /*top*/, bool& /*bottom*/, bool& /*right*/,
                                      bool& /*left*/)
    {
    }
    virtual void LeaveHook() {}

    // ---- shared by every page; nothing (null, false) while the page is not created
    Qov::UI::Region* FindControl(const char* name) const;
    // Gives the control the callback under the event name, replacing an earlier one; nothing without the control.
    void BindEvent(const char* control, const char* event, Qov::CallBackBase* callback);
    void BindKey(Qov::UI::EventId key, Qov::CallBackBase* callback);
    // The callback on the control's "OnClick" and on the press of each named key (null names skipped).
    void BindClickAndKeys(const char* control, Qov::CallBackBase* callback, const char* const* keys, int count);
    // The press, without modifiers, of a key of the input system's names ("KC_Esc").
    static Qov::UI::EventId HotKey(const char* name);

    // A zero-sized rectangle stands for the parent's area.
    static void CentreIn(Qov::UI::Region* region, const Qov::Rect& rectangle);
    static void CentreVertically(Qov::UI::Region* region, const Qov::Rect& rectangle);
    // Left of the neighbour (or of the parent's right edge) with a gap of 4 (8 from the edge).
    static void PlaceLeftOf(Qov::UI::Region* region, Qov::UI::Region* neighbour, bool centre);
    // Right-aligned from right to left, 4 pixels apart; only the regions sharing the first one's parent.
    static void AlignRowRight(Qov::UI::Region* const* regions, int count, Qov::UI::Region* neighbour, bool centre);
    // Centred on centreX (INT32_MIN: the parent's middle), 4 pixels apart.
    static void CentreRow(Qov::UI::Region* const* regions, int count, int32_t centreX, bool centre);
    static void PlaceRegion(Qov::UI::Region* region, const Qov::Rect& rectangle);

    // A page over the menu's fly-through: the base layout, the fly-through on, the frame shown and the named
    // window centred on the display.
    bool LayoutOverFlyThrough(const char* window);

    static bool SetFrameVisible(bool visible);
    static void SetLogoVisible(bool visible);
    bool PlayClickSound();
    bool PlayFocusSound();

    Qov::UI::Dialog* GetDialog() const { return m_dialog; }

    // The application every page reaches; set by the application's start, cleared by its stop.
    static ScreenApplication* GetApplication() { return s_application; }
    static void SetApplication(ScreenApplication* application) { s_application = application; }
    // The border dialog the main menu loads and every page shares; null before.
    static Qov::UI::Dialog* GetFrameDialog() { return s_frameDialog; }
    static void SetFrameDialog(Qov::UI::Dialog* dialog) { s_frameDialog = dialog; }

protected:
    // Keys typed go to the region (a name box) at once, without a click on it.
    static void GiveKeyFocus(Qov::UI::Region* region);
    // Saves the level's design (Level::Save); when the disk took it, the profile's progress that it refused before
    // is written too.
    static bool WriteDesign(Level& level, const char* name, const char* folder);

    Qov::UI::Dialog* m_dialog = nullptr; // belongs to the desktop
    bool m_active = false;

private:
    static ScreenApplication* s_application;
    static Qov::UI::Dialog* s_frameDialog;
};

// One of a row of buttons: calls the page's handler with the button's index.
template <class Page>
class IndexedCall : public Qov::CallBackBase {
public:
    IndexedCall(Page* page, bool (Page::*handler)(int), int index) : m_page(page), m_handler(handler), m_index(index)
    {
    }
    bool Invoke() override { return (m_page->*m_handler)(m_index); }
    bool Invoke(int32_t) override { return Invoke(); }

private:
    Page* m_page;
    bool (Page::*m_handler)(int);
    int m_index;
};

// The base of the pages that show the world (the editor and the load test).
class ViewScreen : public Screen {
public:
    int32_t KeyHook(Qov::UI::EventId) override { return 0; }
    int32_t MouseHook(const Qov::UIMouseEvent&) override { return 0; }
};

// What the tutorial asks of the page it runs on.
class TutorialScreen {
public:
    virtual ~TutorialScreen() = default;
    // The editor's current material; -2 on a page without one.
    virtual int32_t GetCurrentMaterial() { return -2; }
    virtual void ShowTutorialText(bool /*secondBox*/, const Qov::PooledString& /*text*/) {}
    virtual Qov::UI::Region* FindTutorialControl(const char* /*name*/) { return nullptr; }
};

// The page that shows a question over another page, and the file browser: the application hands them their
// set-up before it switches to them.
class MessageScreenSetup {
public:
    virtual ~MessageScreenSetup() = default;
    virtual bool SetupMessage(const char* text, uint32_t buttons, Qov::CallBackBase* first, Qov::CallBackBase* second,
                              Qov::CallBackBase* third) = 0;
};

class FilesScreenSetup {
public:
    virtual ~FilesScreenSetup() = default;
    virtual bool Setup(const char* kind, uint32_t mode) = 0;
};

} // namespace Trellan
