#include "Game/Level/LevelNeighbours.h"

#include "Game/Level/Level.h"

namespace Trellan {

void Tutorial::Stop()
{
    running = false;
    level.ClearArrows();
}

} // namespace Trellan
