#pragma once
// Two plain pages with a "Back" button: the help card over the whole display, opened from the bridge editor,
// and the page that closes a finished map pack with the pack's completion text.
#include "Game/Screens/Screen.h"

namespace Trellan {

class HelpScreen : public Screen {
public:
    bool Create() override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("Help"); }
    int32_t GetScreenId() const override { return 10; }
    bool Layout() override;

private:
    bool GoBack();
};

class EndingScreen : public Screen {
public:
    bool Create() override;
    bool Activate() override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("ViewEnding"); }
    int32_t GetScreenId() const override { return 11; }
    bool Layout() override;

private:
    // Back to the pack page when the player came from there, else to the main menu.
    bool GoBack();
};

} // namespace Trellan
