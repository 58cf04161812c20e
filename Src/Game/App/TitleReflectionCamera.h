#pragma once
// The title's mirror camera: the engine's water reflection pass over the application's world root, mirrored in
// the title's plane, its texture drawn on the title's mirror grid.
#include "Game/App/TitleAnim.h"

namespace Trellan {

// The camera of the request, or null when its pass cannot be set up (no render texture).
TitleReflection* MakeTitleReflectionCamera(const TitleReflectionRequest& request);

} // namespace Trellan
