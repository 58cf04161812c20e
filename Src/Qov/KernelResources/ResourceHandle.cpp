/*
 * Lets drawing code use a held resource as a bitmap, with the lock taken and given back around
 * each access. Draw, Blit and GetPixel go through Begin and End, while Bind, Assign and Drop
 * change what is held. The flags record whether a lock and a use have to be given back.
 */
#include "Qov/KernelResources/ResourceHandle.h"

#include "Qov/KernelResource/ResourceDatabase.h"

#include <cstring>

namespace Qov
{
    BitmapBaseResource* ResourceHandle::Begin()
    {
        // An empty handle and a resource of another type both give null here, and the callers then
        // do nothing.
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

    void ResourceHandle::Drop()
    {
        // The lock goes first, while the handle's use still holds the resource that End calls.
        End();
        if (flags & kHoldsUse)
            ReleaseResourceUse(resource);
        flags &= std::uint8_t(~kHoldsUse);
        resource = nullptr;
    }

    void ResourceHandle::Bind(ResourceDatabase* database, const char* name)
    {
        if (resource && name && !std::strcmp(resource->GetName().Text(), name))
            return;
        // From here the old resource is let go, even if the new name is empty or the lookup finds
        // nothing.
        Drop();
        if (!database || !name || !*name)
            return;
        resource = database->Get(name);
        if (resource)
            flags |= kHoldsUse;
    }

    void ResourceHandle::Assign(const ResourceHandle& other)
    {
        if (&other == this)
            return;
        Resource* taken = other.resource;
        const bool counted = (other.flags & kHoldsUse) && taken;
        // Taken before Drop, so that the count does not dip when both handles hold the same
        // resource. A source without a use gives a copy without one.
        if (counted)
            taken->AddUse();
        Drop();
        resource = taken;
        context = other.context;
        if (counted)
            flags |= kHoldsUse;
    }

    std::uint32_t ResourceHandle::GetPixel(Point point)
    {
        BitmapBaseResource* bitmap = Begin();
        if (!bitmap)
            return 0;
        std::uint32_t colour = 0;
        if (PixelBuffer* pixels = bitmap->GetBitmap())
            if (point.x >= 0 && point.y >= 0 && point.x < pixels->GetWidth() && point.y < pixels->GetHeight())
                colour = pixels->GetPixel(point);
        End();
        return colour;
    }
}
