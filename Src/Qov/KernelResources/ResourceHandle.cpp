#include "Qov/KernelResources/ResourceHandle.h"

namespace Qov
{
    BitmapBaseResource* ResourceHandle::Begin()
    {
        auto* bitmap = dynamic_cast<BitmapBaseResource*>(resource);
        if (!bitmap)
            return nullptr;
        if (!(flags & kHoldsLock))
        {
            if (resource->Lock(context) != RES_OK)
                return nullptr;
            flags |= kHoldsLock;
        }
        return bitmap;
    }

    void ResourceHandle::End()
    {
        if (flags & kHoldsLock)
        {
            resource->Unlock();
            flags &= std::uint8_t(~kHoldsLock);
        }
    }

    void ResourceHandle::Draw(PixelBuffer& target, const Rect& placement, int drawFlags, const Rect& clip)
    {
        if (BitmapBaseResource* bitmap = Begin())
        {
            bitmap->Draw(context, target, placement, drawFlags, clip);
            End();
        }
    }

    void ResourceHandle::Blit(PixelBuffer& target, const Rect& rectangle, int drawFlags, const Rect& clip,
                              Point maximum)
    {
        if (BitmapBaseResource* bitmap = Begin())
        {
            bitmap->DrawTiled(context, target, rectangle, drawFlags, clip, maximum);
            End();
        }
    }
}
