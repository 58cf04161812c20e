#pragma once
// Helpers shared by the interface's resource types (cursors, icons, bitmap borders, fonts).
#include <cstdint>

namespace Qov
{
    class Resource;

    // Justification words of descriptors, compared without regard to case: "Left" 1, "Right" 2, "Centre" or
    // "Center" 3, "Top" 4, "Bottom" 8, "Middle" 12; anything else 0.
    std::uint32_t JustificationWord(const char* word);

    // True when a picture or font name of a descriptor stays inside its database: not empty, no ".." component,
    // no leading slash, no drive or substitution prefix. Otherwise logs a line naming the descriptor.
    bool CheckDescriptorName(const Resource& descriptor, const char* name);

    // Cuts blanks, a leading '=' and line ends from the ends of a descriptor value, in place.
    char* TrimValue(char* value);
}
