#pragma once
// UI::Desktop: the single root of the interface. It keeps the top-level regions (dialogs and the pop-up container)
// by depth, hands the interface extension's events to its current input state, fires the interface timers, keeps
// the cursor with its stack of saved cursors, the interface database "DalvoQovResources" and the optional
// "Interface Kit Console", and runs each frame as the kernel task "Interface".
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/Interface/Region.h"
#include "Qov/Interface/State.h"
#include "Qov/Interface/Timer.h"
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/KernelStandard/Run/Task.h"

#include <memory>
#include <utility>
#include <vector>

namespace Qov
{
    struct AppCore;
    class CursorSprite;
    class Input;
    class OSDConsole;
    class RenderKernel;
    class ResourceDatabase;
}

namespace Qov::UI
{
    class Desktop;
    class Dialog;
    class RegionCacheRegistry;
    class DialogPopup;
    class MenuItem;

    // The abstract interface root: an observer of interface events whose operations do nothing.
    class InterfaceSystem : public PluginInstance, public InputUIExtensionObserver
    {
    public:
        virtual bool Init(AppCore*, RenderKernel*, InputUIExtension*) { return false; }
        virtual bool InitWithExtension(AppCore*, RenderKernel*, InputUIExtension*) { return false; }
        virtual bool InitWithInput(AppCore*, RenderKernel*, Input*) { return false; }
        virtual void Shutdown() {}
        virtual InputUIExtension* GetInputExtension() const { return nullptr; }
        virtual void OnDisplayResized() {}
        virtual Dialog* LoadDialog(const char*, ResourceDatabase*) { return nullptr; }
        virtual Region* CreateRegion(const char*) { return nullptr; }
        virtual void SetKeyFocus(Region*) {}
        virtual void ShowCursor(bool) {}
        virtual bool IsCursorShown() const { return false; }
        virtual void SetCursor(Resource*) {}
        virtual void PushCursor() {}
        virtual void PopCursor() {}

    protected:
        ~InterfaceSystem() override = default;
    };

    // The kernel task "Interface" (priority 3): the desktop's per-frame update.
    class InterfaceTask : public Task
    {
    public:
        static constexpr float kPriority = 3.0f;
        explicit InterfaceTask(Desktop* desktop);
        int Update(float dt) override;

    private:
        Desktop* m_desktop;
    };

    class Desktop : public InterfaceSystem
    {
    public:
        enum Flags : uint8_t
        {
            kDeletionsPending = 1u << 1,
            kQuitRequested = 1u << 2,
            kDiagnostics = 1u << 4,
            kMouseLocked = 1u << 6,
            kWarpBack = 1u << 7,
        };
        static constexpr int32_t kCursorLayerOrder = 30000;
        static constexpr int32_t kConsoleLayerOrder = 100000;

        Desktop();

        // The running desktop (the one whose Init succeeded last), or null.
        static Desktop* Get();

        // ---- Interface events (the input extension's observer, priority 0). ----
        int32_t OnKey(EventId event) override;
        int32_t OnChar(const UICharEvent& event) override;
        int32_t OnMouse(const UIMouseEvent& event) override;

        // ---- Start and end. ----
        bool Init(AppCore* core, RenderKernel* renderKernel, InputUIExtension* extension) override;
        bool InitWithExtension(AppCore* core, RenderKernel* renderKernel, InputUIExtension* extension) override;
        bool InitWithInput(AppCore* core, RenderKernel* renderKernel, Input* input) override;
        void Shutdown() override;
        bool IsInitialised() const { return m_initialised; }
        InputUIExtension* GetInputExtension() const override { return m_extension; }

        // The per-frame update; true when the quit request is set.
        bool Update(float frameTime);

        // ---- Screen and dialogs. ----
        int32_t GetWidth() const { return m_width; }
        int32_t GetHeight() const { return m_height; }
        void OnDisplayResized() override;
        RegionList& GetTopLevelList() { return m_topLevel; }
        // Loads a description from the database (".dialog" added to a name without a dot) and shows it.
        Dialog* LoadDialog(const char* name, ResourceDatabase* database) override;
        // Opens a description of exactly that name from the interface database: design at depth 2000, else 1000
        // (low) or 3000.
        Dialog* OpenDialog(const char* name, bool design, bool low);
        // Inserts by depth and binds the parts (commands searched in `commands` first); a dialog that cannot bind
        // its parts is closed unless kept. False when binding failed.
        bool ShowDialog(Dialog* dialog, bool keep,
                        const std::vector<std::pair<PooledString, CallBackBase*>>* commands = nullptr);
        // "Message.dialog" with the text; null while the dialog class is missing or another box is being built.
        Dialog* MessageBox(const char* text);
        void InsertTopLevel(Region* dialog);
        void ReorderDialog(Region* region);
        void BringToFront(Region* region);
        // Takes a region out of the states, timers and tree; the caller still holds it.
        void RemoveRegion(Region* region);
        // Releases a tree that may still be known: its timers and the state's references to it go first.
        void ReleaseTree(Region* region);
        void ProcessDeletions();
        void NoteClosed() { m_flags |= kDeletionsPending; }
        // A region by class name, made ready for use (defaults, look, graphics, parts, size), or null.
        Region* CreateRegion(const char* className) override;
        // A part of a control: the region of that class with its defaults only, or null.
        Region* CreatePart(const char* className);
        // An entry of a file list: a menu item showing the name, its icons chosen by kind (0 plain file, 1 folder,
        // 2 file type, 3 font) and extension, with the default file or folder looks where none resolves.
        static MenuItem* CreateFileEntry(const char* name, const char* extension, int kind);
        // Makes a region of that class, places it over the pointer as the last top-level region and starts
        // dragging it; null when no class of that name can be made.
        Region* CreateAndDrag(const char* className);
        // The "Create Any" dialog: asks for a class name and creates and drags that.
        void OpenCreateAny();
        // The open "Create Any" dialog, or null.
        Dialog* GetCreateAny() const;
        DialogPopup* GetPopups() const { return m_popups; }
        void OpenPopup(Region* region);
        void ClosePopup(Region* region);
        void SetBlockClose(bool block) { m_blockClose = block; }
        bool GetBlockClose() const { return m_blockClose; }

        // ---- Input states and focus. ----
        void AddState(State* state);
        State* FindState(const PooledString& name) const;
        void SetState(State* state);
        State* GetState() const { return m_state; }
        void SetKeyFocus(Region* region) override;
        Region* GetKeyFocus() const;
        bool SetFocus(Region* region);
        void ForgetRegion(Region* region);
        void RefreshFocus();
        Region* HitTest(Point point, int mode);
        const MouseState& GetMouseState() const { return m_mouse; }
        void SetMouseLock(bool lock, bool warp);
        bool WarpMouse(int32_t x, int32_t y);

        // Desktop key bindings, consulted last.
        void BindKey(EventId code, CallBackBase* callback);
        bool InvokeKeyBinding(EventId event);
        // The Interface Kit's command of that label ("Exit", "Button", "Create Any", ...), or null. The desktop
        // keeps the callback: no reference is added for the caller.
        CallBackBase* GetCommand(const PooledString& label);
        // Runs a row of the command table (no effect for a row out of range).
        void RunCommand(int32_t row);
        // Keeps "OnSelection" only.
        void SetCallback(const PooledString& name, CallBackBase* callback);
        CallBackBase* GetSelectionCallback() const { return m_onSelection.Get(); }
        void RequestQuit() { m_flags |= kQuitRequested; }

        // ---- Timers. ----
        Timer::RegionEvent* SetTimer(Region* region, int32_t interval);
        void RestartTimer(Region* region, int32_t interval);
        void KillTimer(Region* region);
        Timer& GetTimer() { return m_timer; }

        // ---- Cursor. ----
        void ShowCursor(bool shown) override;
        bool IsCursorShown() const override;
        void SetCursor(Resource* cursor) override;
        void PushCursor() override;
        void PopCursor() override;
        size_t GetCursorStackSize() const { return m_cursorStack.size(); }
        CursorSprite* GetCursorSprite() const { return m_cursor.get(); }

        ResourceDatabase* GetResourceDatabase() const { return m_database.get(); }
        OSDConsole* GetConsole() const { return m_console; }
        uint8_t GetFlags() const { return m_flags; }
        InterfaceTask* GetTask() const { return m_task.get(); }

    protected:
        ~Desktop() override;

    private:
        void DeliverMotion();
        bool PointerOverInterface() const;
        void ProcessDeletionsBelow(Region* region);
        void LinkBefore(Region* dialog, Region* before);
        void SetAxisRanges();
        bool AcceptCreateAny();
        bool CloseCreateAny();

        int32_t m_width = 0, m_height = 0;
        RegionList m_topLevel;
        OSDConsole* m_console = nullptr;
        Point m_lockedDelta;
        MouseState m_mouse;
        MouseState m_lastMouse;
        State* m_state = nullptr;
        std::vector<SharedRef<State>> m_states;
        DialogPopup* m_popups = nullptr;
        std::vector<EventBinding> m_keyBindings;
        Timer m_timer;
        std::unique_ptr<RegionCacheRegistry> m_caches;
        std::unique_ptr<CursorSprite> m_cursor;
        RenderKernel* m_renderKernel = nullptr;
        InputUIExtension* m_extension = nullptr;
        std::vector<std::unique_ptr<ResourceRef>> m_cursorStack;
        SharedRef<CallBackBase> m_onSelection;
        std::unique_ptr<ResourceDatabase> m_database;
        std::unique_ptr<InterfaceTask> m_task;
        std::vector<SharedRef<CallBackBase>> m_commands;
        std::vector<SharedRef<CallBackBase>> m_createAnyCallbacks;
        Dialog* m_createAny = nullptr;
        bool m_blockClose = false;
        bool m_initialised = false;
        bool m_buildingMessage = false;
        uint8_t m_flags = 0x28;
    };

    // A part of a control made by the desktop, or with its defaults alone when there is no desktop (tests, tools).
    Region* MakePart(const char* className);
}
