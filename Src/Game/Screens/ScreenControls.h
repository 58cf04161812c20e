#pragma once
// The controls the game's pages look up by name, per layout: what every description of that layout must hold.
// Pages that arrive later add their layouts here.
#include <vector>

namespace Trellan {

struct LayoutControls {
    const char* layout; // as GetLayoutName gives it ("Interface1" for the shared frame)
    std::vector<const char*> names;
};

const std::vector<LayoutControls>& GetScreenControls();
// The entry of a layout, or null when no page looks names up in it.
const LayoutControls* FindScreenControls(const char* layout);

} // namespace Trellan
