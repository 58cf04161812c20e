/*
 * Binds, lays out and answers three small dialogs whose regions are found by part name. In the
 * message box, buttons and keys share one callback per answer, and an answer closes the box before
 * it invokes what was registered through SetCallback. Setting the message measures the text and
 * lays out window and buttons again, so the parts have to be bound first. The notice ends by one
 * close callback or its timer, and the tip dialog's timer shows and then hides one control.
 */
#include "Qov/Interface/MessageDialogs.h"

#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/DesktopLink.h"
#include "Qov/InputSystem/InputControlNames.h"

#include <algorithm>

namespace Qov::UI
{
    namespace
    {
        EventId KeyDownOf(const char* name)
        {
            return MakeEventId(EventBits::kDown, InputControlNames::Get().FindKey(PooledString(name)));
        }

        // A member of the dialog as a counted callback.
        template <class T>
        SharedRef<CallBackBase> Member(T* object, bool (T::*member)())
        {
            return SharedRef<CallBackBase>::Adopt(new CallCpp<T>(object, member));
        }
    }

    // ---- DialogMessage. ----

    Region* DialogMessage::GetPart(const char* name) { return FindDescendant(PooledString(name)); }

    // Binding succeeds even when parts are absent: a missing button is skipped, and a null
    // m_window turns the title and layout calls into no-ops.
    bool DialogMessage::BindParts()
    {
        m_window = dynamic_cast<Window*>(GetPart("Window"));
        const SharedRef<CallBackBase> yes = Member(this, &DialogMessage::AnswerYes);
        const SharedRef<CallBackBase> no = Member(this, &DialogMessage::AnswerNo);
        const SharedRef<CallBackBase> cancel = Member(this, &DialogMessage::AnswerCancel);
        struct Wire
        {
            const char* part;
            const SharedRef<CallBackBase>& answer;
        };
        for (const Wire& wire : {Wire{"Yes", yes}, Wire{"No", no}, Wire{"Cancel", cancel}})
            if (Region* button = GetPart(wire.part))
                button->SetCallback(W(Words::kOnClick), wire.answer.Get());
        for (const char* key : {"KC_Esc", "KC_C"})
            BindCallback(KeyDownOf(key), cancel.Get());
        BindCallback(KeyDownOf("KC_N"), no.Get());
        for (const char* key : {"KC_Y", "KC_Space", "KC_Enter"})
            BindCallback(KeyDownOf(key), yes.Get());
        // Keys end at the message.
        SetFlag(RegionFlag::kInput, true);
        return true;
    }

    void DialogMessage::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        // Yes and Ok share one slot, so the later registration replaces the earlier, and a box
        // reduced to Ok still answers through it. Other event names are dropped here and do not
        // reach the base class.
        if (event == W(Words::kOnYes) || event == W(Words::kOnOk))
            m_onYes = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnNo))
            m_onNo = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnCancel))
            m_onCancel = SharedRef<CallBackBase>(callback);
    }

    bool DialogMessage::Answer(const SharedRef<CallBackBase>& callback)
    {
        // The answer closes the box without its "OnClose".
        Region::Close();
        // With nothing registered the answer just closes the box. The callback's own result is
        // ignored.
        if (callback)
            callback->Invoke();
        return true;
    }

    void DialogMessage::SetTitle(const char* text)
    {
        if (m_window && m_window->GetTitle())
            m_window->GetTitle()->SetTextValue(PooledString(text ? text : ""));
    }

    void DialogMessage::SetMessage(const char* text)
    {
        auto* message = dynamic_cast<GControl*>(GetPart("Message"));
        if (!message)
            return;
        message->SetTextValue(PooledString(text ? text : ""));
        const Size size = message->GetPreferredSize();
        // A preferred size of 120 × 30 is arranged as 200 × 30; a text 350 wide keeps its width.
        Arrange(std::max(size.width, 200), size.height);
    }

    void DialogMessage::MakeOkOnly()
    {
        Region* no = GetPart("No");
        Region* yes = GetPart("Yes");
        Region* cancel = GetPart("Cancel");
        // A hidden No means the change was already made, so a second call stops here.
        if (!no || !no->HasFlag(RegionFlag::kVisible) || !yes || !cancel)
            return;
        no->SetVisible(false);
        // With Cancel at 300 and Yes 60 wide, Yes lands at 236. Its click stays wired to
        // AnswerYes; only its text changes.
        yes->SetPosition(cancel->GetX() - yes->GetWidth() - 4, cancel->GetY());
        if (auto* button = dynamic_cast<Value*>(yes))
            button->SetTextValue(PooledString("Ok"));
    }

    void DialogMessage::Arrange(int32_t w, int32_t h)
    {
        Region* cancel = GetPart("Cancel");
        if (!m_window || !m_window->GetView() || !cancel)
            return;
        Scroller* view = m_window->GetView();
        const int64_t W = m_window->GetWidth(), H = m_window->GetHeight();
        // What the window needs around its view, with the view's offset added: a window 300 wide
        // with a view 292 wide at x 4 gives 12, so a text 200 wide asks for 200 + 12 + 16 = 228.
        // The sums are 64-bit so that a huge text is clamped instead of overflowing.
        const int64_t widthAround = W + view->GetX() - view->GetWidth();
        const int64_t heightAround = H + view->GetY() - view->GetHeight();
        m_window->SetSize(Size{ClampToInt32(int64_t(w) + widthAround + 16),
                               ClampToInt32(int64_t(h) + cancel->GetHeight() + heightAround + 24)});
        const Size parent = m_window->GetParent() ? m_window->GetParent()->GetSize() : DesktopLink::ScreenSize();
        m_window->SetPosition(parent.width / 2 - m_window->GetWidth() / 2,
                              parent.height / 2 - m_window->GetHeight() / 2);
        // Read after SetSize, because the buttons are placed from the view's right and bottom
        // edges.
        const int32_t cw = view->GetWidth(), ch = view->GetHeight();
        cancel->SetPosition(cw - cancel->GetWidth() - 8, ch - cancel->GetHeight() - 8);
        Region* no = GetPart("No");
        Region* yes = GetPart("Yes");
        // Yes goes beside No while that is shown, else beside Cancel, the same place MakeOkOnly
        // gives it.
        Region* left = cancel;
        if (no && no->HasFlag(RegionFlag::kVisible))
        {
            no->SetPosition(cancel->GetX() - no->GetWidth() - 4, cancel->GetY());
            left = no;
        }
        if (yes)
            yes->SetPosition(left->GetX() - yes->GetWidth() - 4, left->GetY());
        if (Region* message = GetPart("Message"))
        {
            message->SetPosition(8, 8);
            // Leaves 8 on both sides; a view narrower than 16 gives width 0, not a negative one.
            message->SetSize(Size{std::max(cw - 16, 0), message->GetHeight()});
        }
    }

    // ---- DialogQuery. ----

    bool DialogQuery::BindParts()
    {
        Region* window = FindDescendant(W(Words::kWindow));
        Region* message = FindDescendant(PooledString("Message"));
        Region* ok = FindDescendant(PooledString("Ok"));
        // All three parts are required; the first one absent, in the order Window, Message, Ok, is
        // reported.
        if (!window || !message || !ok)
        {
            ReportMissingPart(this, !window ? "Window" : !message ? "Message" : "Ok");
            return false;
        }
        // The window's close, the Ok click and Esc share this callback, so they end the notice
        // alike.
        CallBackBase* close = GetCallback(W(Words::kDoClose));
        window->SetCallback(W(Words::kOnClose), close);
        ok->SetCallback(W(Words::kOnClick), close);
        BindCallback(KeyDownOf("KC_Esc"), close);
        SetFlag(RegionFlag::kInput, true);
        if (Desktop* desktop = Desktop::Get())
            desktop->SetKeyFocus(ok);
        return true;
    }

    bool DialogQuery::OnTimer()
    {
        Close();
        return true;
    }

    // ---- DialogToolTip. ----

    DialogToolTip::DialogToolTip() : Dialog(kDepth) {}

    // The base binds first, then the tip is taken from the auxiliary part and moved under the
    // dialog itself. Only that part's first child is considered; if it is not a GControl, m_tip
    // stays null.
    bool DialogToolTip::BindParts()
    {
        if (!Dialog::BindParts())
            return false;
        Region* aux = GetAuxPart();
        auto* tip = aux ? dynamic_cast<GControl*>(aux->GetFirstChild()) : nullptr;
        if (tip)
        {
            tip->SetFlag(RegionFlag::kVisible, false);
            if (tip->GetWidth() > 0 && tip->GetHeight() > 0 && !(tip->GetStateWord() & RegionState::kDrawn))
                tip->Invalidate();
            tip->SetFlag(RegionFlag::kInput, false);
            tip->Unlink();
            AddChild(tip);
            m_tip = tip;
        }
        SetDepth(kDepth);
        SetFlag(RegionFlag::kInput, false);
        return true;
    }

    // A hidden tip is shown and the timer set again for kDisplayTime; the next firing hides it and
    // sets no timer, which ends the cycle.
    bool DialogToolTip::OnTimer()
    {
        // Without a tip there is nothing to show: the timer just ends.
        if (!m_tip)
            return true;
        if (m_tip->HasFlag(RegionFlag::kVisible))
        {
            m_tip->SetVisible(false);
            m_tipFlags &= uint8_t(~1u);
            return true;
        }
        m_tip->SetVisible(true);
        if (m_tip->GetWidth() > 0 && m_tip->GetHeight() > 0 && !(m_tip->GetStateWord() & RegionState::kDrawn))
            m_tip->Invalidate();
        if (Desktop* desktop = Desktop::Get())
            desktop->SetTimer(this, kDisplayTime);
        return true;
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceDialogMessage(const PluginEntry& entry) { UI::RegisterRegionClass<UI::DialogMessage>(entry); }
    void RegisterInterfaceDialogQuery(const PluginEntry& entry) { UI::RegisterRegionClass<UI::DialogQuery>(entry); }
    void RegisterInterfaceDialogToolTip(const PluginEntry& entry) { UI::RegisterRegionClass<UI::DialogToolTip>(entry); }
}
