/*
 * Runs the interface from one object: it gathers input into a mouse position and hands it to the
 * current state, which acts on a depth-sorted list of top-level trees. Motion is mostly stored
 * when its event comes and delivered once per frame by Update, while presses, releases and keys go
 * to the state at once. Closing is deferred too: a closed region stays in the tree until the next
 * Update removes it. Regions are held by raw pointers in several places, so states, timers and
 * pop-ups must forget a region before its tree is released. Init has to succeed before the rest is
 * of use, and Shutdown takes things down in dependency order.
 */
#include "Qov/Interface/Desktop.h"

#include "Qov/InputSystem/Input.h"
#include "Qov/InputSystem/InputClock.h"
#include "Qov/Interface/CursorResource.h"
#include "Qov/Interface/CursorSprite.h"
#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/DialogResource.h"
#include "Qov/Interface/DragDrop.h"
#include "Qov/Interface/FontResource.h"
#include "Qov/Interface/MessageDialogs.h"
#include "Qov/Interface/OSDConsole.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cstring>
#include <string>

namespace Qov::UI
{
    namespace
    {
        // Set by Init once the input extension is accepted; Shutdown clears it only if it still
        // points at that same desktop.
        Desktop* g_desktop = nullptr;

        LogSource* InterfaceLog() { return Log::GetSource("Interface"); }

        // Bits of m_mouse.buttons, set on a press and cleared on a release in OnMouse; both held
        // gives 3.
        constexpr uint8_t kLeftHeld = 1;
        constexpr uint8_t kRightHeld = 2;
    }

    // ---- The task. ----

    InterfaceTask::InterfaceTask(Desktop* desktop) : Task("Interface", kPriority, kEnabled), m_desktop(desktop) {}

    // The kernel drops the task when the desktop reports a quit request; otherwise it stays for
    // the next frame.
    int InterfaceTask::Update(float dt) { return m_desktop->Update(dt) ? kQuit : kKeep; }

    // ---- Start and end. ----

    Desktop* Desktop::Get() { return g_desktop; }

    Desktop::Desktop() = default;

    // Shutdown returns at once when Init never succeeded, so the containers that can be filled
    // without Init are cleared here as well.
    Desktop::~Desktop()
    {
        Shutdown();
        m_cursorStack.clear();
        m_timer.Clear();
        m_states.clear();
        m_keyBindings.clear();
    }

    // Limits the mouse axes to pixel positions: a display 1024 wide gives axis 0 the range 0 to
    // 1023. Needs m_width and m_height to be current, so callers set them first.
    void Desktop::SetAxisRanges()
    {
        if (InputDevice* mouse = m_extension ? m_extension->GetMouse() : nullptr)
        {
            mouse->SetProperty(InputProperty(kPropAxisRange, 0, 0, m_width - 1));
            mouse->SetProperty(InputProperty(kPropAxisRange, 1, 0, m_height - 1));
        }
    }

    // A missing mouse or keyboard fails before the extension is referenced or g_desktop is set, so
    // a failed call leaves no running desktop and nothing for Shutdown to undo.
    bool Desktop::Init(AppCore* core, RenderKernel* renderKernel, InputUIExtension* extension)
    {
        m_renderKernel = renderKernel;
        if (Display* display = renderKernel ? renderKernel->GetDisplay() : nullptr)
        {
            m_width = display->GetWidth();
            m_height = display->GetHeight();
        }
        if (!extension || !extension->GetMouse() || !extension->GetKeyboard())
        {
            Log::Print(InterfaceLog(), "The interface needs a mouse and a keyboard\n");
            return false;
        }
        // The desktop's own reference, given back in Shutdown; the caller keeps and releases its
        // own.
        extension->AddRef();
        m_extension = extension;
        m_extension->Add(this, 0);
        SetAxisRanges();
        g_desktop = this;

        TextBuffer folder;
        if (core && core->options)
            core->options->GetTextOr("Qov", folder, "");
        // Builds the resource folder: "data" and "data/" both give "data/Resources", while an
        // unset option gives the relative path "Resources".
        std::string path = folder.Text();
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += "Resources";
        m_database = std::make_unique<ResourceNamelessDatabase>(path.c_str(), "DalvoQovResources");

        // The list entry made by AddState keeps the state alive after this Release, which is why
        // the plain pointer can still be used further down.
        auto* normal = new NormalState();
        AddState(normal);
        normal->Release();
        auto* drag = new DragNDropState();
        AddState(drag);
        drag->Release();

        m_caches = std::make_unique<RegionCacheRegistry>();
        m_cursor = std::make_unique<CursorSprite>();
        m_cursor->SetCursor(m_database.get(), "Arrow.cursor");
        m_cursor->SetLayerOrder(kCursorLayerOrder);

        bool mono = false;
        if (core && core->options)
            core->options->GetBool("Mono", mono, false);
        if (mono)
        {
            // Update writes the console only while this flag is set and the console exists.
            m_flags |= kDiagnostics;
            FontHandle font;
            font.Assign(m_database.get(), "font8a.tga.font");
            m_console = new OSDConsole(PooledString("Interface Kit Console"), kConsoleLayerOrder, 80, 30);
            m_console->SetFontResource(font);
            Colour colour = m_console->GetColour();
            colour.a = 0.6f;
            m_console->SetColour(colour);
            m_console->SetOrigin(5, 50);
        }

        m_state = normal;
        normal->Enter(m_mouse, nullptr);

        // m_popups is only a shortcut: the top-level list holds the container, and Shutdown's loop
        // over that list releases it.
        m_popups = new DialogPopup();
        m_popups->SetName(PooledString("PopUps"));
        m_popups->BindPartsRecursive();
        InsertTopLevel(m_popups);

        // The task comes last here and goes first in Shutdown, so it does not drive Update while
        // the members Update uses are only partly there.
        m_task = std::make_unique<InterfaceTask>(this);
        m_initialised = true;
        Log::Print(InterfaceLog(), "Interface started: %dx%d, resources in %s\n", m_width, m_height, path.c_str());
        return true;
    }

    bool Desktop::InitWithExtension(AppCore* core, RenderKernel* renderKernel, InputUIExtension* extension)
    {
        // A second call succeeds without looking at its arguments; the first extension stays in
        // use.
        if (m_initialised)
            return true;
        return extension && Init(core, renderKernel, extension);
    }

    bool Desktop::InitWithInput(AppCore* core, RenderKernel* renderKernel, Input* input)
    {
        if (m_initialised)
            return true;
        // Starts with the reference held here. Init adds the desktop's own on success, so the
        // Release below leaves the desktop as holder, and on failure it lets the new extension go.
        auto* extension = new InputUIExtension();
        bool ok = input && extension->Attach(input) && Init(core, renderKernel, extension);
        extension->Release();
        return ok;
    }

    void Desktop::Shutdown()
    {
        if (!m_initialised)
            return;
        // From here to the end the order matters: first whatever can still call into regions, then
        // the regions, then the resources they draw on.
        m_task.reset();
        CloseCreateAny();
        m_commands.clear();
        // Done while both the container and the trees it took children from still exist.
        if (m_popups)
            m_popups->RestoreAll();
        if (m_state)
        {
            // Focus is dropped while the focused regions are still alive, so the state can still
            // reach them.
            m_state->SetKeyFocus(nullptr);
            m_state->SetFocus(nullptr);
        }
        for (auto& state : m_states)
            state->Reset();
        m_state = nullptr;
        m_states.clear();
        m_timer.Clear();
        // Released with the other top-level trees: nothing may reach it afterwards.
        m_popups = nullptr;
        // Takes the head each time instead of walking on, because unlinking changes the list and
        // the released region's next pointer must not be read.
        while (Region* top = m_topLevel.first)
        {
            top->Unlink();
            UI::ReleaseTree(top);
        }
        delete m_console;
        m_console = nullptr;
        if (m_extension)
        {
            // The observer is removed before the reference goes, since the extension may outlive
            // this desktop and would otherwise keep calling it.
            m_extension->Remove(this);
            m_extension->Release();
            m_extension = nullptr;
        }
        // Saved cursors and the sprite hold references to resources that may belong to m_database,
        // so both go before it.
        m_cursorStack.clear();
        m_caches.reset();
        m_cursor.reset();
        m_database.reset();
        m_initialised = false;
        if (g_desktop == this)
            g_desktop = nullptr;
    }

    // ---- Per frame. ----

    void Desktop::DeliverMotion()
    {
        // The distance is measured from the last delivered position, not the last event: events at
        // 104 and 110 after a delivery at 100 give one move of 10.
        const Point delta{m_mouse.x - m_lastMouse.x, m_mouse.y - m_lastMouse.y};
        if (m_state)
            m_state->OnMouseMove(m_mouse, delta);
        // Copied only after the handler, so Update sees no difference next frame and does not
        // deliver the same move twice.
        m_lastMouse = m_mouse;
    }

    // The order within a frame is deletions, timers, motion, state, caches, selection, cursor.
    bool Desktop::Update(float frameTime)
    {
        // Closed regions go before timers and states run, so neither works on them. Removing one
        // may uncover another region under a resting pointer, hence the focus refresh.
        if (m_flags & kDeletionsPending)
        {
            ProcessDeletions();
            RefreshFocus();
        }
        m_timer.Update();
        if (m_mouse.x != m_lastMouse.x || m_mouse.y != m_lastMouse.y)
            DeliverMotion();
        if (m_state)
        {
            m_state->Update(frameTime);
            m_state->PollMouse(m_mouse);
        }
        if (m_caches)
            m_caches->Update(frameTime);
        if (m_state)
            m_state->ShowSelection();
        // Placed after motion and state handling, so the sprite uses any position those steps
        // changed.
        if (m_cursor)
            m_cursor->SetPosition(Point{m_mouse.x, m_mouse.y});
        if ((m_flags & kDiagnostics) && m_console)
        {
            m_console->Clear();
            m_console->Printf("Mouse    : %4dx%4d  Buttons: %s%s%s-%s%s\n", m_mouse.x, m_mouse.y,
                              (m_mouse.modifiers & EventBits::kShift) ? "Shift " : "",
                              (m_mouse.modifiers & EventBits::kAlt) ? "Alt " : "",
                              (m_mouse.modifiers & EventBits::kCtrl) ? "Ctrl " : "",
                              (m_mouse.buttons & kLeftHeld) ? "Left " : "", (m_mouse.buttons & kRightHeld) ? "Right " : "");
            if (m_state)
            {
                TextBuffer dump;
                m_state->Dump(dump);
                // Line by line: a long dump would not fit one formatted print.
                const char* text = dump.Text();
                // The length leaves out the line break and the step adds it back: for "a\nbc" it
                // prints 1 character and moves on by 2, then prints 2 and stops at the terminator.
                // A last line without a break is handled too.
                while (*text)
                {
                    const char* end = std::strchr(text, '\n');
                    const int length = end ? int(end - text) : int(std::strlen(text));
                    m_console->Printf("%.*s\n", length, text);
                    text += length + (end ? 1 : 0);
                }
            }
        }
        return (m_flags & kQuitRequested) != 0;
    }

    // ---- Events. ----

    bool Desktop::PointerOverInterface() const
    {
        // No position is compared here: a tracked region, or one top-level region that is both
        // visible and takes input, is enough for true.
        if (m_state && m_state->GetTracked())
            return true;
        for (Region* top = m_topLevel.first; top; top = top->GetNext())
            if (top->HasFlag(RegionFlag::kVisible) && top->HasFlag(RegionFlag::kInput))
                return true;
        return false;
    }

    // 255 reports that the state took the key, 0 that it did not or that there is no state.
    int32_t Desktop::OnKey(EventId event) { return m_state && m_state->OnKey(event) ? 255 : 0; }

    int32_t Desktop::OnChar(const UICharEvent& event)
    {
        // Control characters such as backspace (8), tab (9) and return (13) are not passed on as
        // text.
        if (event.character < 32 || !m_state)
            return 0;
        return m_state->OnChar(event.id, event.character) ? 255 : 0;
    }

    int32_t Desktop::OnMouse(const UIMouseEvent& event)
    {
        // Asked before the handlers run, because a press may close the very dialog it landed on;
        // the answer should describe the moment of the event. Motion asks again afterwards.
        bool over = PointerOverInterface();
        // The low byte of the event id carries the modifier bits; the kind and button are taken
        // from the same id below.
        m_mouse.modifiers = uint8_t(event.id & 0xFF);
        const uint32_t kind = EventCode(event.id);
        const uint32_t button = EventButton(event.id);
        if (kind == kMouseMotion)
        {
            if (!(m_flags & kMouseLocked))
            {
                // A repeated position delivers at once: if the first event only stored 120, a
                // second at 120 delivers the waiting move, and Update then finds nothing left. A
                // new position is only stored.
                if (event.x == m_mouse.x && event.y == m_mouse.y)
                    DeliverMotion();
                else
                {
                    m_mouse.x = event.x;
                    m_mouse.y = event.y;
                }
            }
            else
            {
                // While locked the pointer stays put and the state receives the raw movement
                // instead.
                m_lockedDelta = Point{event.dx, event.dy};
                if (m_state)
                    m_state->OnMouseMoveLocked(m_mouse, m_lockedDelta);
                if ((m_flags & kWarpBack) && m_extension)
                {
                    // Both positions take the device's value, so Update does not mistake the warp
                    // for a user's move.
                    m_mouse.x = m_lastMouse.x = m_extension->GetX();
                    m_mouse.y = m_lastMouse.y = m_extension->GetY();
                }
            }
            over = PointerOverInterface();
            return over ? 255 : 0;
        }
        // Button 0 is left and 1 is right; higher buttons never reach the state's button handlers.
        const bool click = (kind == kMouseClick || kind == kMouseDoubleClick) && button <= 1;
        // A press or release happens where the pointer is. When it stands elsewhere than the position last
        // delivered (a move within the same frame, or one whose motion never came on its own), that move is
        // delivered first: setting the position back would press whatever the pointer was over before and
        // lose the move, so a quick click would miss the control under the pointer.
        if (!click && !(m_flags & kMouseLocked) && (kind == kMousePress || kind == kMouseRelease) &&
            (event.x != m_lastMouse.x || event.y != m_lastMouse.y))
        {
            m_mouse.x = event.x;
            m_mouse.y = event.y;
            DeliverMotion();
        }
        if (!click)
        {
            m_mouse.x = m_lastMouse.x;
            m_mouse.y = m_lastMouse.y;
        }
        if (m_state && button <= 1)
        {
            const bool left = button == 0;
            switch (kind)
            {
            case kMousePress:
                m_mouse.buttons |= left ? kLeftHeld : kRightHeld;
                left ? m_state->OnLeftDown() : m_state->OnRightDown();
                break;
            case kMouseRelease:
                // Clears one bit and keeps the other: with both held, 3, releasing left leaves 2.
                m_mouse.buttons &= uint8_t(~(left ? kLeftHeld : kRightHeld));
                left ? m_state->OnLeftUp() : m_state->OnRightUp();
                break;
            case kMouseClick: left ? m_state->OnLeftClick() : m_state->OnRightClick(); break;
            case kMouseDoubleClick: left ? m_state->OnLeftDoubleClick() : m_state->OnRightDoubleClick(); break;
            case kMouseDragStart:
                // Starts a drag only when exactly one button is down. A single bit ANDed with
                // itself minus one gives 0 (1 & 0), while two held buttons give 3 & 2 = 2 and are
                // refused.
                if (left && event.buttons && !(event.buttons & (event.buttons - 1)))
                    m_state->OnDragStart(Point{event.x, event.y});
                break;
            case kMouseDragEnd:
                if (left)
                    m_state->OnDragEnd(Point{event.x, event.y});
                break;
            default: break;
            }
        }
        return over ? 255 : 0;
    }

    // ---- States and focus. ----

    void Desktop::AddState(State* state)
    {
        if (!state)
            return;
        // Stored before Init runs, so FindState can already see the state from inside its own
        // Init.
        m_states.emplace_back(state);
        state->Init();
    }

    // The first state of that name wins. The pointer is borrowed from m_states and lasts until
    // Shutdown.
    State* Desktop::FindState(const PooledString& name) const
    {
        for (const auto& state : m_states)
            if (state->GetName() == name)
                return state.Get();
        return nullptr;
    }

    // Asking for the current state again still drops both focuses but calls neither Leave nor
    // Enter. During Leave the old state is still current; during Enter the new one is.
    void Desktop::SetState(State* state)
    {
        State* old = m_state;
        if (old)
        {
            old->SetKeyFocus(nullptr);
            old->SetFocus(nullptr);
        }
        if (state == old)
            return;
        if (old)
            old->Leave(m_mouse, state);
        m_state = state;
        // Having no state means the interface is over: the old state has been left, and the next
        // Update returns true.
        if (!state)
        {
            RequestQuit();
            return;
        }
        state->Enter(m_mouse, old);
    }

    void Desktop::SetKeyFocus(Region* region)
    {
        if (m_state)
            m_state->SetKeyFocus(region);
    }

    Region* Desktop::GetKeyFocus() const { return m_state ? m_state->GetKeyFocus() : nullptr; }

    bool Desktop::SetFocus(Region* region) { return m_state ? m_state->SetFocus(region) : false; }

    // Only the current state is told. It forgets key focus first, then its other references to the
    // region.
    void Desktop::ForgetRegion(Region* region)
    {
        if (!m_state || !region)
            return;
        m_state->ForgetKeyFocusIn(region);
        m_state->ForgetRegion(region);
    }

    // Sends a move of zero, so the state looks again at what lies under a pointer that has not
    // moved, after regions appeared or went.
    void Desktop::RefreshFocus()
    {
        if (m_state)
            m_state->OnMouseMove(m_mouse, Point{});
    }

    // Hands over the last top-level region, the end of the list where the highest depths stand,
    // with the whole screen as the bounds.
    Region* Desktop::HitTest(Point point, int mode)
    {
        if (!m_topLevel.last)
            return nullptr;
        return Region::FindRegionAt(m_topLevel.last, point, Point{0, 0}, Rect{0, 0, m_width, m_height}, mode);
    }

    void Desktop::SetMouseLock(bool lock, bool warp)
    {
        m_flags = uint8_t(lock ? (m_flags | kMouseLocked) : (m_flags & ~kMouseLocked));
        m_flags = uint8_t(warp ? (m_flags | kWarpBack) : (m_flags & ~kWarpBack));
        // On unlocking, the device is put at the position the interface kept, so the pointer goes
        // on from there without a jump.
        if (!lock)
            WarpMouse(m_mouse.x, m_mouse.y);
    }

    bool Desktop::WarpMouse(int32_t x, int32_t y)
    {
        InputDevice* mouse = m_extension ? m_extension->GetMouse() : nullptr;
        if (!mouse)
            return false;
        // Both axes are set before the results are combined, so a failure on the first does not
        // skip the second.
        const bool a = mouse->SetProperty(InputProperty(kPropAxisPosition, 0, x));
        const bool b = mouse->SetProperty(InputProperty(kPropAxisPosition, 1, y));
        return a && b;
    }

    void Desktop::BindKey(EventId code, CallBackBase* callback)
    {
        // Several bindings for one code may coexist; a later one is added behind and does not
        // replace the earlier.
        m_keyBindings.push_back({code, SharedRef<CallBackBase>(callback)});
    }

    bool Desktop::InvokeKeyBinding(EventId event) { return InvokeFirstBinding(m_keyBindings, event); }

    void Desktop::SetCallback(const PooledString& name, CallBackBase* callback)
    {
        if (name == PooledString("OnSelection"))
            m_onSelection = SharedRef<CallBackBase>(callback);
    }

    // ---- Timers. ----

    Timer::RegionEvent* Desktop::SetTimer(Region* region, int32_t interval)
    {
        // The due time is unsigned and wraps: 4294967280 plus an interval of 32 gives 16, so due
        // times must not be assumed to grow forever.
        return m_timer.SetRegionEvent(region, interval, uint32_t(GetInputTime()) + uint32_t(interval));
    }

    void Desktop::RestartTimer(Region* region, int32_t interval)
    {
        m_timer.ResetRegionEvent(region, uint32_t(GetInputTime()) + uint32_t(interval));
    }

    void Desktop::KillTimer(Region* region) { m_timer.CancelRegion(region); }

    // ---- Cursor. ----

    void Desktop::ShowCursor(bool shown)
    {
        // Visibility lives in the sprite's canvas, so without a canvas the call has no effect.
        if (Canvas* canvas = m_cursor ? m_cursor->GetCanvas() : nullptr)
            canvas->SetEnabled(shown);
    }

    bool Desktop::IsCursorShown() const
    {
        Canvas* canvas = m_cursor ? m_cursor->GetCanvas() : nullptr;
        return canvas && canvas->IsEnabled();
    }

    void Desktop::SetCursor(Resource* cursor)
    {
        if (m_cursor)
            m_cursor->SetCursor(cursor);
    }

    // An entry is pushed even when no cursor resource is shown, so every push has its pop. Popping
    // such an empty entry leaves the current cursor as it is.
    void Desktop::PushCursor()
    {
        auto entry = std::make_unique<ResourceRef>();
        Resource* shown = m_cursor ? m_cursor->GetCursor() : nullptr;
        if (shown && dynamic_cast<CursorResource*>(shown))
            entry->Assign(shown->GetDatabase(), shown->GetName().Text());
        m_cursorStack.push_back(std::move(entry));
    }

    void Desktop::PopCursor()
    {
        if (m_cursorStack.empty())
            return;
        // Moved out before the pop, so the reference keeps the resource in use until the sprite
        // has taken it.
        std::unique_ptr<ResourceRef> entry = std::move(m_cursorStack.back());
        m_cursorStack.pop_back();
        if (m_cursor && entry->resource)
            m_cursor->SetCursor(entry->resource);
    }

    // ---- Top-level regions. ----

    void Desktop::LinkBefore(Region* dialog, Region* before)
    {
        if (!before)
        {
            dialog->AddToList(m_topLevel);
            return;
        }
        // The list's insertion gives the region a new Id: top-level regions keep theirs.
        const uint32_t id = dialog->GetId();
        if (Region* previous = before->GetPrevious())
        {
            dialog->InsertAfter(dialog, previous);
            dialog->SetId(id);
            return;
        }
        // The list can only insert after a region, so a new head takes two steps. With A first and
        // D new: D goes after A (A, D), A is unlinked (D) and put back after D (D, A). Both Ids
        // are restored.
        const uint32_t beforeId = before->GetId();
        dialog->InsertAfter(dialog, before);
        dialog->SetId(id);
        before->Unlink();
        before->InsertAfter(before, dialog);
        before->SetId(beforeId);
    }

    // A region that already has a parent or a list is left alone, so calling this twice does no
    // harm.
    void Desktop::InsertTopLevel(Region* dialog)
    {
        if (!dialog || dialog->GetParent() || dialog->GetOwnerList())
            return;
        auto* inserted = dynamic_cast<Dialog*>(dialog);
        const int32_t depth = inserted ? inserted->GetDialogDepth() : Dialog::kDefaultDepth;
        Region* before = m_topLevel.first;
        for (; before; before = before->GetNext())
        {
            auto* listed = dynamic_cast<Dialog*>(before);
            // Only a greater depth stops the search, so equals keep arrival order: into 1000, 3000
            // a new 2000 goes between, and a new 3000 goes last. Regions that are not dialogs are
            // passed over.
            if (listed && listed->GetDialogDepth() > depth)
                break;
        }
        LinkBefore(dialog, before);
    }

    // Accepts any region inside a tree and moves its root, for use after a depth change. Among
    // equal depths the root ends up last.
    void Desktop::ReorderDialog(Region* region)
    {
        Region* top = region;
        while (top && top->GetParent())
            top = top->GetParent();
        if (!top || top->GetOwnerList() != &m_topLevel)
            return;
        // Must come first, because InsertTopLevel ignores a region that is still in a list.
        top->Unlink();
        InsertTopLevel(top);
    }

    void Desktop::BringToFront(Region* region)
    {
        if (region)
            region->BringToFront();
    }

    // References are dropped while the region is still linked, so the states and pop-ups can still
    // follow its parents. It releases nothing: the caller has to do that next.
    void Desktop::RemoveRegion(Region* region)
    {
        if (!region)
            return;
        ForgetRegion(region);
        m_timer.CancelRegion(region);
        if (m_popups)
            m_popups->ForgetTree(region);
        if (dynamic_cast<Dialog*>(region))
            region->InvalidateChildren();
        region->Unlink();
    }

    void Desktop::ReleaseTree(Region* region) { UI::ReleaseTree(region); }

    void Desktop::ProcessDeletionsBelow(Region* region)
    {
        for (Region* child = region->GetFirstChild(); child;)
        {
            // Read before the child is unlinked and released, after which its next pointer is
            // gone. A closed child takes its whole subtree along, so only open ones are searched
            // further.
            Region* next = child->GetNext();
            if (child->HasFlag(RegionFlag::kClosed))
            {
                RemoveRegion(child);
                UI::ReleaseTree(child);
            }
            else
                ProcessDeletionsBelow(child);
            child = next;
        }
    }

    void Desktop::ProcessDeletions()
    {
        for (Region* top = m_topLevel.first; top;)
        {
            Region* next = top->GetNext();
            if (top->HasFlag(RegionFlag::kClosed))
            {
                // Cleared before RemoveRegion, which would otherwise ask the container to forget
                // itself, and so that later pop-up calls find null.
                if (top == m_popups)
                    m_popups = nullptr;
                RemoveRegion(top);
                UI::ReleaseTree(top);
            }
            else
                ProcessDeletionsBelow(top);
            top = next;
        }
        m_flags &= uint8_t(~kDeletionsPending);
    }

    void Desktop::OnDisplayResized()
    {
        if (!m_renderKernel || !m_extension || !m_renderKernel->GetDisplay())
            return;
        // The new size is stored first because both the axis ranges and the rectangles below are
        // taken from it.
        m_width = m_renderKernel->GetDisplay()->GetWidth();
        m_height = m_renderKernel->GetDisplay()->GetHeight();
        SetAxisRanges();
        for (Region* top = m_topLevel.first; top; top = top->GetNext())
            top->SetRect(Rect{0, 0, m_width, m_height});
    }

    // ---- Making regions and dialogs. ----

    Region* Desktop::CreateRegion(const char* className)
    {
        Region* region = CreateRegionByClassName(className);
        if (!region)
            return nullptr;
        // The steps build on each other: defaults and look before graphics, parts bound before the
        // size is announced, and fitting to content last, when the content is known.
        region->SetDefaults();
        region->SetDefaultLook();
        region->ApplyDefaultGraphics();
        region->BindPartsRecursive();
        region->OnResized();
        region->FitToContent();
        return region;
    }

    // Stops after the defaults; look, graphics, binding and size are left to the control that
    // takes the part in.
    Region* Desktop::CreatePart(const char* className)
    {
        Region* region = CreateRegionByClassName(className);
        if (region)
            region->SetDefaults();
        return region;
    }

    Region* MakePart(const char* className)
    {
        if (Desktop* desktop = Desktop::Get())
            return desktop->CreatePart(className);
        Region* region = CreateRegionByClassName(className);
        if (region)
            region->SetDefaults();
        return region;
    }

    namespace
    {
        // The dialog made from a description in a database (the use of the resource held meanwhile), or null
        // with a log line naming the dialog.
        Dialog* DialogFromDescription(ResourceDatabase* database, const char* name, uint32_t* checksum)
        {
            // The use taken by Get is given back on every path, also when the resource is of
            // another kind or cannot be locked.
            Resource* found = database ? database->Get(name) : nullptr;
            auto* description = dynamic_cast<DialogResource*>(found);
            if (!description || description->Lock() != RES_OK)
            {
                Log::Print(InterfaceLog(), "Dialog %s cannot be loaded\n", name);
                ReleaseResourceUse(found);
                return nullptr;
            }
            // The description may build a region that is not a dialog; that tree is released here,
            // as nobody else knows of it.
            Region* tree = description->CreateRegion(true);
            auto* dialog = dynamic_cast<Dialog*>(tree);
            if (!dialog)
            {
                Log::Print(InterfaceLog(), "Dialog %s: no dialog could be made from its description\n", name);
                UI::ReleaseTree(tree);
            }
            else
            {
                dialog->SetDatabase(database, name);
                if (checksum)
                    *checksum = description->GetChecksum();
            }
            description->Unlock();
            ReleaseResourceUse(found);
            return dialog;
        }
    }

    Dialog* Desktop::LoadDialog(const char* name, ResourceDatabase* database)
    {
        if (!name || !*name)
            return nullptr;
        // "Options" becomes "Options.dialog", while a name with a dot anywhere, such as
        // "Options.small", is used as it is.
        std::string fullName = name;
        if (!std::strchr(name, '.'))
            fullName += ".dialog";
        uint32_t checksum = 0;
        Dialog* dialog = DialogFromDescription(database, fullName.c_str(), &checksum);
        if (!dialog)
            return nullptr;
        try
        {
            dialog->SetFlag(RegionFlag::kDropTarget, false);
            dialog->SetFlag(RegionFlag::kPopup, false);
            dialog->SetChecksum(checksum);
            dialog->ResolveGraphics();
            dialog->ApplyDefaultGraphics();
            if (!ShowDialog(dialog, false))
            {
                // Closed: the next update releases it. The caller must not hold it.
                Log::Print(InterfaceLog(), "Dialog %s: its parts could not be bound\n", fullName.c_str());
                return nullptr;
            }
        }
        catch (...)
        {
            Log::Print(InterfaceLog(), "Dialog %s failed while it was being shown\n", fullName.c_str());
            // The tree is released at once here, unlike after a failed bind, so state and timers
            // must let go of it first and it must leave the top-level list.
            ForgetRegion(dialog);
            m_timer.CancelRegion(dialog);
            dialog->Unlink();
            UI::ReleaseTree(dialog);
            return nullptr;
        }
        return dialog;
    }

    // With keep set, a dialog whose parts did not bind stays open although the result is false, so
    // false does not by itself mean the dialog is gone.
    bool Desktop::ShowDialog(Dialog* dialog, bool keep,
                             const std::vector<std::pair<PooledString, CallBackBase*>>* commands)
    {
        if (!dialog)
            return false;
        InsertTopLevel(dialog);
        if (m_state)
            m_state->SetTemporaryCommands(commands);
        bool bound = false;
        try
        {
            bound = dialog->BindPartsRecursive();
        }
        catch (...)
        {
            // The state was lent a pointer to the caller's list; it is taken back on the throwing
            // path too, or it would outlive that list.
            if (m_state)
                m_state->SetTemporaryCommands(nullptr);
            throw;
        }
        if (m_state)
            m_state->SetTemporaryCommands(nullptr);
        if (bound)
        {
            if (dialog->HasFlag(RegionFlag::kInput))
                SetKeyFocus(dialog);
            // The new dialog may have appeared under a resting pointer.
            RefreshFocus();
        }
        else if (!keep)
            dialog->Close();
        return bound;
    }

    Dialog* Desktop::OpenDialog(const char* name, bool design, bool low)
    {
        Dialog* dialog = DialogFromDescription(m_database.get(), name, nullptr);
        if (!dialog)
            return nullptr;
        if (design)
        {
            // The depth is set before InsertTopLevel, which sorts by it. In design mode the low
            // argument plays no part.
            dialog->SetDepth(2000);
            dialog->SetDialogFlag(Dialog::kDesign, true);
        }
        else
            dialog->SetDepth(low ? 1000 : 3000);
        dialog->SetFlag(RegionFlag::kDropTarget, design);
        dialog->SetFlag(RegionFlag::kPopup, design);
        InsertTopLevel(dialog);
        dialog->Redraw(true);
        dialog->ResolveGraphics();
        dialog->ApplyDefaultGraphics();
        const bool bound = dialog->BindPartsRecursive();
        if (bound && dialog->HasFlag(RegionFlag::kInput))
            SetKeyFocus(dialog);
        // A design dialog is returned even when its parts do not bind; any other is closed, and
        // the next Update releases it.
        if (!bound && !design)
        {
            dialog->Close();
            return nullptr;
        }
        return dialog;
    }

    Dialog* Desktop::MessageBox(const char* text)
    {
        // Opening the box binds its parts, which can itself lead to another message; the flag
        // stops that from nesting and the inner call gets null.
        if (m_buildingMessage)
            return nullptr;
        m_buildingMessage = true;
        Log::Print(InterfaceLog(), "Message: %s\n", text ? text : "");
        Dialog* box = OpenDialog("Message.dialog", false, false);
        // A box of another dialog class is still returned, but without title, text or button
        // changes.
        if (auto* message = dynamic_cast<DialogMessage*>(box))
        {
            message->SetTitle("Note!");
            message->SetMessage(text);
            message->MakeOkOnly();
        }
        m_buildingMessage = false;
        return box;
    }

    void Desktop::OpenPopup(Region* region)
    {
        // The container can be gone, after being closed or after Shutdown; the call then does
        // nothing.
        if (m_popups)
            m_popups->AdoptChild(region);
    }

    void Desktop::ClosePopup(Region* region)
    {
        if (m_popups)
            m_popups->ReleaseChild(region);
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceSystem(const PluginEntry& entry)
    {
        // The static makes the factory on the first call only; later calls reuse it and their
        // entry is not looked at.
        static auto* factory = NewPluginFactory<PluginFactoryOf<UI::Desktop, UI::InterfaceSystem>>(entry);
        (void)factory;
    }

    void RegisterInterfaceDialog(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Dialog>(entry); }

    void RegisterInterfaceDialogPopup(const PluginEntry& entry) { UI::RegisterRegionClass<UI::DialogPopup>(entry); }
}
