#pragma once
// The image fonts qovtool makes: one generator for the interface database's font and the game's art.
#include "Qov/KernelResources/PixelBuffer.h"

#include <string>

namespace QovTool
{
    // A grid font of a TrueType face ("face, size[, colour[, style]]" as the TrueType font effect reads it): 16 x 16
    // cells for the codes 0-255, the separator line above each cell as long as its glyph. False with the failure
    // when the face cannot be made.
    bool FontGrid(const std::string& arguments, Qov::PixelBuffer& image, std::string& failure);
}
