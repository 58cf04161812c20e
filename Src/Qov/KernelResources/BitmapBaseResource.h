#pragma once
// BitmapBaseResource: a resource that can be drawn into a PixelBuffer, placed once or tiled inside a rectangle.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResources/PixelBuffer.h"

namespace Qov
{
    class BitmapBaseResource : public Resource
    {
    public:
        static constexpr const char* kSource = "Src/Qov/KernelResources/BitmapBaseResource";

        // Alignment flags: flags & 3 = 2 right, 3 centre; flags & 12 = 8 bottom, 12 centre.
        enum Align : int
        {
            kAlignRight = 2,
            kAlignCentreX = 3,
            kAlignBottom = 8,
            kAlignCentreY = 12,
        };

        using Resource::Resource;

        // Locks with the context, places the area once inside the placement rectangle, unlocks.
        virtual void Draw(int context, PixelBuffer& target, const Rect& placement, int flags, const Rect& clip);
        // Tiles the area over the rectangle; non-zero maximum counts limit the columns (x) and rows (y).
        virtual void DrawTiled(int context, PixelBuffer& target, const Rect& rectangle, int flags, const Rect& clip,
                               Point maximum);
        virtual void DrawTiledAll(int context, PixelBuffer& target, const Rect& rectangle, int flags,
                                  const Rect& clip);
        // The image the area lies in; the base has none and throws.
        virtual PixelBuffer* GetBitmap();
        virtual Rect GetArea();
        virtual Point GetHotSpot();

    private:
        // Blits the area placed with its top-left corner at `at`, cut to bounds, onto the whole target.
        void BlitPart(PixelBuffer& target, PixelBuffer& bitmap, const Rect& area, Point at, const Rect& bounds);
    };
}
