/*
 * Keeps one page object per id in a slot and moves the game between them. The paths that show a
 * page, whether Back, a pending switch, the message page or the file browser, all end in
 * SwitchScreen, which alone pushes onto the back stack. Back and ShowFiles pop from it, so the
 * stack must already be unwound when they call SwitchScreen.
 */
#include "Game/App/ScreenCache.h"

#include "Game/Screens/Screen.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>

namespace Trellan {

ScreenCache::ScreenCache() : m_log(Qov::Log::GetSource("Trellan"))
{
    // Every switch is a diagnostic line the end-to-end checks read.
    m_log->threshold = std::max<int32_t>(m_log->threshold, Qov::kLogDiag);
}

ScreenCache::~ScreenCache() { DeleteScreens(); }

Screen* ScreenCache::GetScreen(int32_t id)
{
    if (id < 0 || id >= kScreenSlots)
        return nullptr;
    if (!m_slots[id])
    {
        m_slots[id] = CreateScreen(id);
        // A page that fails to create is deleted and its slot cleared, so the next call starts
        // from a new object.
        if (m_slots[id] && !m_slots[id]->IsCreated() && !m_slots[id]->Create())
        {
            delete m_slots[id];
            m_slots[id] = nullptr;
        }
    }
    return m_slots[id];
}

Screen* ScreenCache::GetCurrentScreen() const { return GetSlot(m_currentId); }

bool ScreenCache::SwitchScreen(int32_t id, bool push, bool hideOld)
{
    Screen* next = GetScreen(id);
    // Activate runs while the old page is still current, so a refusal leaves the current id, the
    // switch count and the old page as they were.
    if (!next || !next->Activate())
        return false;
    const int32_t from = m_currentId;
    Screen* old = GetCurrentScreen();
    m_currentId = id;
    ++m_switches;
    int32_t previous = kNoPendingScreen;
    if (old)
    {
        if (push)
            Push(old->GetScreenId());
        old->Deactivate(hideOld);
        previous = old->GetScreenId();
    }
    m_log->SetLevel(Qov::kLogDiag);
    Qov::Log::Print(m_log, "Screen %d -> %d (back stack: %s)", from, id, DescribeBackStack().c_str());
    Switched(from, id);
    // Runs last, so the page already sees itself as current. It receives kNoPendingScreen when no
    // page was current before.
    next->Activated(previous);
    return true;
}

void ScreenCache::PerformPendingSwitch()
{
    if (m_pendingId < kNoScreen && SwitchScreen(m_pendingId, false, true))
        ClearBackStack();
    m_pendingId = kNoPendingScreen;
}

bool ScreenCache::Back(int32_t id)
{
    if (id == kNoPendingScreen)
    {
        if (m_count > 0)
            Pop();
        return true;
    }
    // With the stack 0,3,7, Back(3) drops 7, takes 3 and leaves 0; Back(kNoScreen) takes 7 at
    // once. An id that is not on the stack empties it and falls through to the main menu.
    while (m_count > 0)
    {
        const int32_t top = Pop();
        if (top == id || id == kNoScreen)
            return SwitchScreen(top, false, true);
    }
    if (m_currentId != kMainMenuScreen)
        return SwitchScreen(kMainMenuScreen, false, true);
    return false;
}

bool ScreenCache::IsInHistory(int32_t id) const { return std::find(m_stack.get(), m_stack.get() + m_count, id) != m_stack.get() + m_count; }

int32_t ScreenCache::TopOfHistory() const { return m_count > 0 ? m_stack[m_count - 1] : kNoPendingScreen; }

Screen* ScreenCache::MakeCreated(int32_t id)
{
    if (!m_slots[id])
        m_slots[id] = CreateScreen(id);
    // Unlike GetScreen, a failed Create leaves the object in its slot.
    Screen* screen = m_slots[id];
    if (!screen || (!screen->IsCreated() && !screen->Create()))
        return nullptr;
    return screen;
}

bool ScreenCache::ShowMessage(const char* text, uint32_t buttons, Qov::CallBackBase* first, Qov::CallBackBase* second,
                              Qov::CallBackBase* third)
{
    if (m_currentId == kMessageScreen)
        return false;
    auto* message = dynamic_cast<MessageScreenSetup*>(MakeCreated(kMessageScreen));
    // The page is filled before the switch, so its Activate already finds the text and buttons.
    if (!message || !message->SetupMessage(text ? text : "", buttons, first, second, third))
        return false;
    return SwitchScreen(kMessageScreen, true, false);
}

bool ScreenCache::ShowFiles(const char* kind, uint32_t mode, bool returnToEditor)
{
    if (m_currentId == kFilesScreen)
        return false;
    auto* files = dynamic_cast<FilesScreenSetup*>(MakeCreated(kFilesScreen));
    if (!files || !files->Setup(kind ? kind : "", mode))
        return false;
    // Pop in the condition does the work and removes the editor's entry too: 0,3,7 becomes 0. The
    // IsInHistory test keeps a stack without the editor from being emptied.
    if (returnToEditor && IsInHistory(kEditorScreen))
        while (m_count > 0 && Pop() != kEditorScreen)
        {
        }
    return SwitchScreen(kFilesScreen, !returnToEditor, true);
}

void ScreenCache::DeactivateCurrent()
{
    if (Screen* current = GetCurrentScreen())
        current->Deactivate(true);
    m_currentId = kNoScreen;
    ClearBackStack();
}

void ScreenCache::DeleteScreens()
{
    for (Screen*& slot : m_slots)
    {
        // Destroy is only for pages whose Create succeeded; the reference lets the slot itself be
        // nulled.
        if (slot && slot->IsCreated())
            slot->Destroy();
        delete slot;
        slot = nullptr;
    }
}

void ScreenCache::Push(int32_t id)
{
    if (m_count == m_capacity)
    {
        // Rounds up to whole steps: a count of 0 gives 128, a count of 128 gives 256.
        const int32_t capacity = (m_count + kBackStackStep + 1) / kBackStackStep * kBackStackStep;
        std::unique_ptr<int32_t[]> grown(new int32_t[size_t(capacity)]);
        std::copy(m_stack.get(), m_stack.get() + m_count, grown.get());
        m_stack = std::move(grown);
        m_capacity = capacity;
    }
    m_stack[m_count++] = id;
}

std::string ScreenCache::DescribeBackStack() const
{
    if (m_count == 0)
        return "-";
    std::string text;
    for (int32_t i = 0; i < m_count; ++i)
    {
        if (i)
            text += ',';
        text += std::to_string(m_stack[i]);
    }
    return text;
}

} // namespace Trellan
