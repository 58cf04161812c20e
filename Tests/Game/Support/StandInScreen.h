#pragma once
// A page for tests that stands in for one of the game's pages: it loads its description when the data folder
// has one and otherwise goes without a dialog, so a test drives the switches, the back stack and the frame
// without the real page's work.
#include "Game/Screens/Screen.h"

#include <string>

namespace Trellan {

class StandInScreen : public Screen {
public:
    StandInScreen(int32_t id, const char* layout) : m_id(id), m_layout(layout) {}

    bool Create() override;
    bool IsCreated() const override { return m_created; }
    void Destroy() override;
    Qov::PooledString GetLayoutName() const override { return m_layout; }
    int32_t GetScreenId() const override { return m_id; }

private:
    int32_t m_id;
    Qov::PooledString m_layout;
    bool m_created = false;
};

} // namespace Trellan
