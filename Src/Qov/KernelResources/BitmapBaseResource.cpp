/*
 * Draws a resource's area into a target, placed once or repeated as tiles. Draw and DrawTiled lock
 * the resource first, fetch the bitmap and the area under that lock, turn the alignment flags into
 * top-left corners and leave the cutting to BlitPart. Subclasses supply the image and its area.
 */
#include "Qov/KernelResources/BitmapBaseResource.h"

#include "Qov/KernelStandard/Run/Exception.h"

namespace Qov
{
    namespace
    {
        // Unlocks a locked resource when the drawing ends, also by an exception.
        struct LockGuard
        {
            // Built only after Lock has returned RES_OK, so that each early return below pairs
            // with exactly one Unlock.
            Resource* resource;
            ~LockGuard() { resource->Unlock(); }
        };
    }

    void BitmapBaseResource::BlitPart(PixelBuffer& target, PixelBuffer& bitmap, const Rect& area, Point at,
                                      const Rect& bounds)
    {
        // What is cut off on the left or top must also be skipped in the source. An area {32, 0,
        // 16, 16} placed at (-4, 10) in bounds {0, 0, 100, 100} leaves visible {0, 10, 12, 16}, so
        // the source starts at x = 32 + 4 = 36.
        const Rect visible = Rect::Intersect({at.x, at.y, area.width, area.height}, bounds);
        if (visible.IsEmpty())
            return;
        const Rect source{area.x + (visible.x - at.x), area.y + (visible.y - at.y), visible.width, visible.height};
        target.Blit(bitmap, {visible.x, visible.y}, source, target.GetBounds());
    }

    void BitmapBaseResource::Draw(int context, PixelBuffer& target, const Rect& placement, int flags,
                                  const Rect& clip)
    {
        if (Lock(context) != RES_OK)
            return;
        LockGuard guard{this};
        PixelBuffer* bitmap = GetBitmap();
        const Rect area = GetArea();
        if (!bitmap)
            return;
        // Other flag values keep the left or top edge. With a placement 100 wide and an area 30
        // wide, right gives dx = 70 and centre 35.
        int dx = 0, dy = 0;
        if ((flags & 3) == 2)
            dx = placement.width - area.width;
        else if ((flags & 3) == 3)
            dx = (placement.width - area.width) / 2;
        if ((flags & 12) == 8)
            dy = placement.height - area.height;
        else if ((flags & 12) == 12)
            dy = (placement.height - area.height) / 2;
        BlitPart(target, *bitmap, area, {placement.x + dx, placement.y + dy}, clip);
    }

    void BitmapBaseResource::DrawTiled(int context, PixelBuffer& target, const Rect& rectangle, int flags,
                                       const Rect& clip, Point maximum)
    {
        if (rectangle.width < 1 || rectangle.height < 1)
            return;
        if (Lock(context) != RES_OK)
            return;
        LockGuard guard{this};
        PixelBuffer* bitmap = GetBitmap();
        const Rect area = GetArea();
        if (!bitmap || area.width < 1 || area.height < 1)
            return;
        // Rounded up so that the tiles cover the rectangle: 100 wide with tiles of 30 gives 129 /
        // 30 = 4 columns, the last cut by bounds.
        int columns = (rectangle.width + area.width - 1) / area.width;
        int rows = (rectangle.height + area.height - 1) / area.height;
        if (maximum.x != 0 && maximum.x < columns)
            columns = maximum.x;
        if (maximum.y != 0 && maximum.y < rows)
            rows = maximum.y;
        const Rect bounds = Rect::Intersect(rectangle, clip);
        if (bounds.IsEmpty())
            return;
        for (int row = 0; row < rows; ++row)
        {
            // Bottom alignment starts at the lower edge and climbs, so a partly visible tile falls
            // at the top. The centre value 12 tiles from the top.
            const int y = (flags & 12) == 8 ? rectangle.y + rectangle.height - (row + 1) * area.height
                                            : rectangle.y + row * area.height;
            for (int column = 0; column < columns; ++column)
            {
                const int x = (flags & 3) == 2 ? rectangle.x + rectangle.width - (column + 1) * area.width
                                               : rectangle.x + column * area.width;
                BlitPart(target, *bitmap, area, {x, y}, bounds);
            }
        }
    }

    void BitmapBaseResource::DrawTiledAll(int context, PixelBuffer& target, const Rect& rectangle, int flags,
                                          const Rect& clip)
    {
        DrawTiled(context, target, rectangle, flags, clip, {0, 0});
    }

    PixelBuffer* BitmapBaseResource::GetBitmap()
    {
        QOV_THROW(kSource, "GetBitmap() not implimented");
    }

    Rect BitmapBaseResource::GetArea() { return {0, 0, 0, 0}; }
    Point BitmapBaseResource::GetHotSpot() { return {0, 0}; }
}
