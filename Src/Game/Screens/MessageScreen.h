#pragma once
// The game's modal question: a window with a text and up to three buttons (Yes or Ok, No, Cancel) over the page
// that asked. Each answer goes back to that page and then runs the callback it gave for the button.
#include "Game/Screens/Screen.h"
#include "Qov/KernelStandard/Memory/SharedRef.h"

namespace Trellan {

// A page that places the message window itself.
class MessageScreenHost {
public:
    virtual ~MessageScreenHost() = default;
    // The window's position for its size.
    virtual Qov::Point PlaceMessage(const Qov::Size& size) = 0;
};

class MessageScreen : public Screen, public MessageScreenSetup {
public:
    enum Buttons : uint32_t {
        kYes = 0x1,
        kOk = 0x2,
        kNo = 0x4,
        kCancel = 0x10,
        kCentred = 0x100,
    };
    static constexpr int32_t kDepth = 2000;
    // The narrowest client area of the window.
    static constexpr int32_t kMinimumWidth = 200;

    bool Create() override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("Message"); }
    int32_t GetScreenId() const override { return 8; }
    bool Layout() override;
    void LeaveHook() override;
    // The answer that changes nothing (Cancel when it is shown, else No) takes the key focus, so that Enter, which
    // presses the focused button, keeps the player where they are; without either, Enter answers Yes (or Ok).
    void Activated(int32_t previousId) override;

    bool SetupMessage(const char* text, uint32_t buttons, Qov::CallBackBase* yes, Qov::CallBackBase* no,
                      Qov::CallBackBase* cancel) override;
    bool AnswerYes() { return Answer(m_yes, true); }
    bool AnswerNo() { return Answer(m_no, true); }
    bool AnswerCancel() { return Answer(m_cancel, true); }

    void SetHost(MessageScreenHost* host) { m_host = host; }
    MessageScreenHost* GetHost() const { return m_host; }

private:
    bool Answer(const Qov::SharedRef<Qov::CallBackBase>& callback, bool sound);

    Qov::SharedRef<Qov::CallBackBase> m_yes, m_no, m_cancel;
    MessageScreenHost* m_host = nullptr;
};

} // namespace Trellan
