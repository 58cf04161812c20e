/*
 * Keeps a colour and a blend switch in place of pixels, and overrides the tiled drawing to fill
 * the rectangle directly. Alignment flags and tile limits have no effect on the result.
 */
#pragma once
// ColourResource: a solid colour from a descriptor ("Alpha", "Blend", "Blue", "Green", "Red"), drawn as a filled
// rectangle.
#include "Qov/KernelResources/BitmapBaseResource.h"

namespace Qov
{
    class ColourResource : public BitmapBaseResource
    {
    public:
        ColourResource(const PooledString& name, ResourceDatabase* database) : BitmapBaseResource(name, database) {}

        int LoadText(int context, char* path) override;
        bool SetKey(int context, int keyIndex, const char* value) override;
        void DrawTiled(int context, PixelBuffer& target, const Rect& rectangle, int flags, const Rect& clip,
                       Point maximum) override;
        void DrawTiledAll(int context, PixelBuffer& target, const Rect& rectangle, int flags,
                          const Rect& clip) override;
        int GetObjectSize() override { return int(sizeof(ColourResource)); }

        std::uint32_t GetColour() const { return m_colour; }
        bool GetBlend() const { return m_blend != 0; }

    private:
        // Alpha in the top byte, then red, green and blue; opaque black until a key changes it.
        std::uint32_t m_colour = 0xFF000000u;
        // Non-zero adds kBlend to the fill.
        std::uint8_t m_blend = 0;
    };
}
