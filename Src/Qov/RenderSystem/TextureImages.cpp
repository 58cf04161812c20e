/*
 * Takes pixels out of a locked bitmap as a separate copy and sorts 32-bit images by how
 * transparent they are.
 */
#include "Qov/RenderSystem/TextureImages.h"

#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResources/BitmapBaseResource.h"

#include <cstring>

namespace Qov
{
    std::unique_ptr<PixelBuffer> CopyBitmapArea(BitmapBaseResource* bitmap)
    {
        if (!bitmap || bitmap->Lock(0) != RES_OK)
            return nullptr;
        std::unique_ptr<PixelBuffer> copy;
        PixelBuffer* image = bitmap->GetBitmap();
        if (image && image->GetData())
        {
            Rect area = bitmap->GetArea();
            // An empty area stands for the whole image; any other is clipped to the image bounds.
            area = area.IsEmpty() ? image->GetBounds() : Rect::Intersect(area, image->GetBounds());
            copy.reset(PixelBuffer::PixelBufferFromRect(*image, area));
        }
        // Every path after a successful Lock comes through here, with or without pixels, to
        // balance it.
        bitmap->Unlock();
        return copy;
    }

    int ScanAlphaHint(const PixelBuffer& image, bool fromBlue)
    {
        const int shift = fromBlue ? 0 : 24;
        bool sawZero = false;
        for (int y = 0; y < image.GetHeight(); ++y)
        {
            const std::uint8_t* row = image.GetRow(y);
            for (int x = 0; x < image.GetWidth(); ++x)
            {
                std::uint32_t pixel;
                std::memcpy(&pixel, row + 4 * x, 4);
                const std::uint32_t value = pixel >> shift & 0xFF;
                // One in-between value settles the answer, so the scan stops: 255, 128 gives 1,
                // while 255, 0, 255 runs to the end and gives 2.
                if (value != 0 && value != 255)
                    return 1;
                sawZero = sawZero || value == 0;
            }
        }
        return sawZero ? 2 : 0;
    }
}
