/*
 * Assembles a 32-bit colour from descriptor keys and fills rectangles with it. SetKey replaces one
 * channel at a time, so the keys may come in any order and a missing one keeps its value. Drawing
 * needs no image: the rectangle is cut to the clip and filled under the lock.
 */
#include "Qov/KernelResources/ColourResource.h"

#include <cstdlib>

namespace Qov
{
    namespace
    {
        // The positions are the case numbers in SetKey, from 0 for Alpha to 4 for Red.
        const char* const kColourKeys[] = {"Alpha", "Blend", "Blue", "Green", "Red"};
    }

    int ColourResource::LoadText(int context, char* path)
    {
        return ReadDescriptor(context, path, kColourKeys, 5) ? RES_OK : RES_FAILED_TO_LOAD;
    }

    bool ColourResource::SetKey(int, int keyIndex, const char* value)
    {
        // Keeps the low eight bits: "300" becomes 44, and text without a number becomes 0.
        const std::uint32_t v = std::uint32_t(std::strtol(value, nullptr, 10)) & 0xFF;
        switch (keyIndex)
        {
        case 0:
            m_colour = (m_colour & 0x00FFFFFFu) | v << 24;
            break;
        case 1:
            // Tests the whole number instead of v, so 256 also switches blending on.
            m_blend = std::strtol(value, nullptr, 10) != 0;
            break;
        case 2:
            m_colour = (m_colour & 0xFFFFFF00u) | v;
            break;
        case 3:
            m_colour = (m_colour & 0xFFFF00FFu) | v << 8;
            break;
        case 4:
            m_colour = (m_colour & 0xFF00FFFFu) | v << 16;
            break;
        default:
            break;
        }
        return true;
    }

    void ColourResource::DrawTiled(int context, PixelBuffer& target, const Rect& rectangle, int, const Rect& clip,
                                   Point)
    {
        if (Lock(context) != RES_OK)
            return;
        const Rect area = Rect::Intersect(rectangle, clip);
        if (!area.IsEmpty())
            target.DrawRect(area, m_colour, m_blend ? (PixelBuffer::kFilled | PixelBuffer::kBlend)
                                                    : PixelBuffer::kFilled,
                            target.GetBounds());
        Unlock();
    }

    void ColourResource::DrawTiledAll(int context, PixelBuffer& target, const Rect& rectangle, int flags,
                                      const Rect& clip)
    {
        DrawTiled(context, target, rectangle, flags, clip, {0, 0});
    }
}
