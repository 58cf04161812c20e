#pragma once
// The game's pages by id: each made on first use and kept until the application stops, the current one, a
// switch asked for the next frame, and the ids of the pages the player can go back to.
#include <cstdint>
#include <memory>
#include <string>

namespace Qov {
class CallBackBase;
class LogSource;
}

namespace Trellan {

class Screen;

enum ScreenId : int32_t {
    kMainMenuScreen = 0,
    kMapPackScreen = 1,
    kLevelScreen = 2,
    kEditorScreen = 3,
    kSimulateScreen = 4,
    kProfilesScreen = 5,
    kCreditsScreen = 6,
    kFilesScreen = 7,
    kMessageScreen = 8,
    kDetailsScreen = 9,
    kHelpScreen = 10,
    kEndingScreen = 11,
    kLoadingScreen = 12,
    kScreenSlots = 15,
    // No screen; as the argument of Back: the previous screen.
    kNoScreen = 15,
    // No pending switch; as the argument of Back: drop the top entry.
    kNoPendingScreen = 16,
};

class ScreenCache {
public:
    // Storage of the back stack grows by this many ids.
    static constexpr int32_t kBackStackStep = 128;

    ScreenCache();
    virtual ~ScreenCache();
    ScreenCache(const ScreenCache&) = delete;
    ScreenCache& operator=(const ScreenCache&) = delete;

    // A new page object for the id, not created yet; null for an id without a page.
    virtual Screen* CreateScreen(int32_t id) = 0;

    // The page of the id, made and created on first use; null when it cannot be (a later call tries again).
    Screen* GetScreen(int32_t id);
    // New Activate, push of the old id, old Deactivate, new Activated; false (nothing changed) when the page
    // cannot be made or refuses to activate.
    bool SwitchScreen(int32_t id, bool push, bool hideOld);
    void RequestScreen(int32_t id) { m_pendingId = id; }
    // The frame's pending switch: on success the back stack is emptied; either way nothing is pending after.
    void PerformPendingSwitch();
    bool Back(int32_t id);
    bool IsInHistory(int32_t id) const;
    int32_t TopOfHistory() const;
    // Opens the message page over the current one (no nested message): the old page stays visible.
    bool ShowMessage(const char* text, uint32_t buttons, Qov::CallBackBase* first, Qov::CallBackBase* second,
                     Qov::CallBackBase* third);
    // Opens the file browser; returnToEditor unwinds the back stack past the editor and pushes nothing.
    bool ShowFiles(const char* kind, uint32_t mode, bool returnToEditor);

    // The application's stop: the current page deactivated and hidden, no current page, an empty back stack.
    void DeactivateCurrent();
    // Destroys and deletes every page.
    void DeleteScreens();

    int32_t GetCurrentId() const { return m_currentId; }
    // Counts the switches made: a page showed since a moment when the count has grown.
    uint32_t GetSwitchCount() const { return m_switches; }
    int32_t GetPendingId() const { return m_pendingId; }
    Screen* GetCurrentScreen() const;
    Screen* GetSlot(int32_t id) const { return id >= 0 && id < kScreenSlots ? m_slots[id] : nullptr; }
    int32_t GetBackStackCount() const { return m_count; }
    int32_t GetBackStackCapacity() const { return m_capacity; }
    int32_t GetBackStackEntry(int32_t index) const { return m_stack[index]; }
    // "0,3" from the bottom up, "-" when empty.
    std::string DescribeBackStack() const;

protected:
    // After each successful switch, once it is logged (a harness prints it as it happens).
    virtual void Switched(int32_t /*from*/, int32_t /*to*/) {}

private:
    void Push(int32_t id);
    int32_t Pop() { return m_stack[--m_count]; }
    void ClearBackStack() { m_count = 0; }
    // The message page or the file browser: made outside GetScreen and created.
    Screen* MakeCreated(int32_t id);

    Screen* m_slots[kScreenSlots] = {};
    int32_t m_currentId = kNoScreen;
    uint32_t m_switches = 0;
    int32_t m_pendingId = kNoPendingScreen;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    std::unique_ptr<int32_t[]> m_stack;
    Qov::LogSource* m_log;
};

} // namespace Trellan
