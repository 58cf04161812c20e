#pragma once
// A page whose own class comes with a later part of the game: it loads its description when there is one and
// otherwise stands in without a dialog, so the switches, the back stack and the frame run as they will.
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
