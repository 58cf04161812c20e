#pragma once
// Pixels of the bitmap resources textures are made from.
#include "Qov/KernelResources/PixelBuffer.h"

#include <memory>

namespace Qov
{
    class BitmapBaseResource;

    // Locks the bitmap, copies the pixels of its area (the whole image, or a frame's rectangle of its atlas) and
    // unlocks; null when it cannot be locked or has no pixels.
    std::unique_ptr<PixelBuffer> CopyBitmapArea(BitmapBaseResource* bitmap);

    // Scans the alpha of a 32-bit image: 0 opaque (all 255), 2 masked (only 0 and 255), 1 semitransparent.
    // fromBlue reads the blue byte instead (an opaque image used as an alpha map).
    int ScanAlphaHint(const PixelBuffer& image, bool fromBlue);
}
