#pragma once
// The toolkit's standard small dialogs. UI::DialogMessage: a message window with Yes (or Ok), No and Cancel that
// reports the answer through named callbacks (the desktop's message box is one). UI::DialogQuery: a notice with one
// "Ok" button that also closes when its timer fires. UI::DialogToolTip: a dialog that shows and hides its tip by
// timer.
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/Window.h"

namespace Qov::UI
{
    class DialogMessage : public Dialog
    {
    public:
        bool BindParts() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;

        // The window's title.
        void SetTitle(const char* text);
        // The message; the window is arranged for its preferred size, at least 200 wide.
        void SetMessage(const char* text);
        // One button "Ok" beside "Cancel" in place of Yes and No (once).
        void MakeOkOnly();
        // Sizes and centres the window for a text of w × h and places the buttons in its lower right corner.
        void Arrange(int32_t w, int32_t h);

        bool AnswerYes() { return Answer(m_onYes); }
        bool AnswerNo() { return Answer(m_onNo); }
        bool AnswerCancel() { return Answer(m_onCancel); }

        Window* GetWindow() const { return m_window; }
        Region* GetPart(const char* name);

    protected:
        ~DialogMessage() override = default;
        // Closes the dialog (without "OnClose") and tells the answer.
        bool Answer(const SharedRef<CallBackBase>& callback);

        SharedRef<CallBackBase> m_onYes;
        SharedRef<CallBackBase> m_onNo;
        SharedRef<CallBackBase> m_onCancel;
        Window* m_window = nullptr;
    };

    class DialogQuery : public Dialog
    {
    public:
        bool BindParts() override;
        // The timer closes the notice (its "OnClose" fires); the timer ends.
        bool OnTimer() override;

    protected:
        ~DialogQuery() override = default;
    };

    class DialogToolTip : public Dialog
    {
    public:
        static constexpr int32_t kDepth = 4000;
        static constexpr int32_t kShowDelay = 2000;
        static constexpr int32_t kDisplayTime = 8000;

        DialogToolTip();

        bool BindParts() override;
        // Shows a hidden tip for the display time, hides a shown one.
        bool OnTimer() override;
        GControl* GetTip() const { return m_tip; }

    protected:
        ~DialogToolTip() override = default;

        GControl* m_tip = nullptr;
        uint8_t m_tipFlags = 0;
    };
}
