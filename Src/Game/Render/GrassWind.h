#pragma once
// Whether grass sways in the wind: one switch for the whole game, kept in the player's profile and read by the
// grass material each time it draws.
#include <cstdint>

namespace Trellan {

extern uint8_t g_grassWind;

} // namespace Trellan
