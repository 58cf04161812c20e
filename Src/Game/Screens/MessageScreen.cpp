/*
 * Fits the question window to its text and buttons, lines up the wanted buttons and runs the
 * callback of the one answered. Create binds the buttons and keys to fixed handlers; each
 * SetupMessage then replaces the text, the sizes and the callbacks those handlers use. The answers
 * and LeaveHook all end in Answer, which returns to the earlier page before it invokes anything.
 * Layout positions the window, through the host when one is set, and Activated picks the button
 * that gets the key focus.
 */
#include "Game/Screens/MessageScreen.h"

#include "Game/App/ScreenCache.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/Scroller.h"
#include "Qov/Interface/Window.h"

#include <algorithm>
#include <climits>

namespace Trellan {

using Qov::UI::Region;

namespace {

ScreenCache* MessageScreens() { return Screen::GetApplication() ? Screen::GetApplication()->GetScreens() : nullptr; }

} // namespace

bool MessageScreen::Create()
{
    if (!Screen::Create())
        return false;
    // Keys stop at the question: the page below must not act on them.
    m_dialog->SetFlag(Qov::UI::RegionFlag::kInput, true);
    m_dialog->SetDepth(kDepth);
    if (auto* window = dynamic_cast<Qov::UI::Window*>(FindControl("wMessage")))
        window->SetSetting(Qov::UI::Window::kFixed, true);
    struct Entry {
        const char* control;
        bool (MessageScreen::*answer)();
        const char* keys[3];
    };
    const Entry entries[] = {
        {"Yes", &MessageScreen::AnswerYes, {"KC_Y", "KC_Space", "KC_Enter"}},
        {"No", &MessageScreen::AnswerNo, {"KC_N", nullptr, nullptr}},
        {"Cancel", &MessageScreen::AnswerCancel, {"KC_Esc", "KC_C", nullptr}},
    };
    for (const Entry& e : entries)
    {
        auto* callback = new Qov::CallCpp<MessageScreen>(this, e.answer);
        BindClickAndKeys(e.control, callback, e.keys, 3);
        callback->Release();
    }
    // Puts the page in a defined state before the first question: blank text, only the Ok button
    // and no callbacks.
    return SetupMessage(" ", kOk, nullptr, nullptr, nullptr);
}

bool MessageScreen::SetupMessage(const char* text, uint32_t buttons, Qov::CallBackBase* yes, Qov::CallBackBase* no,
                                 Qov::CallBackBase* cancel)
{
    if (!IsCreated())
        return false;
    Region* message = FindControl("Message");
    Qov::Size textSize{0, 0};
    if (auto* label = dynamic_cast<Qov::UI::EditBox*>(message))
    {
        label->SetTextValue(Qov::PooledString(text ? text : ""));
        label->FitToContent();
        textSize = label->GetPreferredSize();
    }
    Region* yesButton = FindControl("Yes");
    Region* noButton = FindControl("No");
    Region* cancelButton = FindControl("Cancel");
    int32_t rowHeight = 0, buttonsWidth = 0;
    // All three buttons are measured, hidden ones too, so the room kept for the row does not
    // depend on which are wanted.
    for (Region* b : {yesButton, noButton, cancelButton})
        if (b)
        {
            rowHeight = std::max(rowHeight, b->GetHeight());
            buttonsWidth += b->GetWidth();
        }
    const int32_t needed = std::max(textSize.width, buttonsWidth + 8);
    // With a text 150 wide and buttons totalling 180, needed is 188 and the client width 204. With
    // 100 and 120 it is 128, and 144 is raised to the minimum of 200.
    const int32_t clientWidth = needed + 16 < kMinimumWidth ? kMinimumWidth : needed + 16;
    const int32_t clientHeight = textSize.height + rowHeight + 32;
    Region* window = FindControl("wMessage");
    if (window)
    {
        // Without a view to measure, the whole window counts as client area; the terms below
        // cancel out and the window gets exactly clientWidth by clientHeight.
        Qov::Rect client{0, 0, window->GetWidth(), window->GetHeight()};
        if (auto* frame = dynamic_cast<Qov::UI::Window*>(window))
            if (Region* view = frame->GetView())
                client = view->GetRect();
        window->SetSize({clientWidth + window->GetWidth() - client.width + client.x,
                         clientHeight + window->GetHeight() - client.height + client.y});
        CentreIn(window, {});
        if (message)
            CentreIn(message, {0, 0, window->GetWidth(), window->GetHeight() - rowHeight - 8});
    }
    // Gathered as Cancel, No, Yes, leaving out the unwanted and the absent; kCentred reverses it.
    // For kYes, kNo and kCentred the row is No, Yes and becomes Yes, No.
    Region* row[3];
    int count = 0;
    const struct {
        Region* button;
        bool wanted;
    } order[] = {{cancelButton, (buttons & kCancel) != 0},
                 {noButton, (buttons & kNo) != 0},
                 {yesButton, (buttons & (kYes | kOk)) != 0}};
    for (const auto& o : order)
    {
        if (!o.button)
            continue;
        o.button->SetVisible(o.wanted);
        if (!o.wanted)
            continue;
        // Only the height is settled here, 8 above the client bottom: a button 24 high in a client
        // of 100 goes to 68. The row placement below deals with x.
        o.button->MoveTo({o.button->GetX(), clientHeight - o.button->GetHeight() - 8});
        row[count++] = o.button;
    }
    // One control serves both answers, so its caption is set again for each question; kOk wins if
    // both flags are given.
    if (auto* yesText = dynamic_cast<Qov::UI::EditBox*>(yesButton))
        yesText->SetTextValue(Qov::PooledString((buttons & kOk) ? "Ok" : "Yes"));
    if (buttons & kCentred)
    {
        std::reverse(row, row + count);
        CentreRow(row, count, INT32_MIN, false);
    }
    else
        AlignRowRight(row, count, nullptr, false);
    // All three are replaced, null ones included, so no callback of an earlier question can answer
    // this one.
    m_yes = Qov::SharedRef<Qov::CallBackBase>(yes);
    m_no = Qov::SharedRef<Qov::CallBackBase>(no);
    m_cancel = Qov::SharedRef<Qov::CallBackBase>(cancel);
    return true;
}

bool MessageScreen::Answer(const Qov::SharedRef<Qov::CallBackBase>& callback, bool sound)
{
    // The callback may ask the next question, which replaces the stored ones: it is held for the call.
    const Qov::SharedRef<Qov::CallBackBase> held = callback;
    if (sound)
        PlayClickSound();
    // Going back comes before the callback: if the callback opens another page or question, a
    // later Back would close that one instead of this.
    if (ScreenCache* screens = MessageScreens())
        screens->Back(kNoScreen);
    if (held)
        held->Invoke();
    return true;
}

// Being made to leave counts as Cancel, but without the click sound. If no cancel callback was
// given, Answer just goes back.
void MessageScreen::LeaveHook() { Answer(m_cancel, false); }

void MessageScreen::Activated(int32_t previousId)
{
    Screen::Activated(previousId);
    ScreenApplication* application = GetApplication();
    Qov::UI::Desktop* desktop = application ? application->GetDesktop() : nullptr;
    if (!desktop)
        return;
    Region* keeping = nullptr;
    // Cancel is tried first, and the !keeping test stops a visible No from replacing it. If
    // neither is visible, the focus is set to null.
    for (const char* name : {"Cancel", "No"})
        if (Region* button = FindControl(name); !keeping && button && button->HasFlag(Qov::UI::RegionFlag::kVisible))
            keeping = button;
    desktop->SetKeyFocus(keeping);
}

bool MessageScreen::Layout()
{
    if (!IsCreated())
        return false;
    Screen::Layout();
    Region* window = FindControl("wMessage");
    if (!window)
        return true;
    if (m_host)
        window->MoveTo(m_host->PlaceMessage(window->GetSize()));
    else
        CentreIn(window, {});
    if (ScreenApplication* application = GetApplication())
        if (Qov::UI::Desktop* desktop = application->GetDesktop())
            desktop->BringToFront(window);
    return true;
}

} // namespace Trellan
