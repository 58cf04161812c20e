#include "Game/Render/GrassWind.h"

namespace Trellan {

uint8_t g_grassWind = 1;

} // namespace Trellan
