/*
 * Presents a rectangle of another bitmap resource as a bitmap of its own. The descriptor's keys
 * reach SetKey, which stores the rectangle and defers the lookup of the image. Lock takes the
 * frame's lock and then the image's, Unlock releases them in reverse, and kHoldsImageLock records
 * that the image's lock is held.
 */
#include "Qov/KernelResources/BitmapFrameResource.h"

#include <cstdio>

namespace Qov
{
    namespace
    {
        // The order is fixed by SetKey, which takes index 0 as the rectangle and 1 as the image.
        const char* const kKeys[] = {"Area", "Image"};
    }

    int BitmapFrameResource::LoadText(int context, char* path)
    {
        // Cleared so that a descriptor without "Area" does not keep an earlier load's rectangle.
        m_area = Rect{};
        return ReadDescriptor(context, path, kKeys, 2) ? RES_OK : RES_FAILED_TO_LOAD;
    }

    bool BitmapFrameResource::SetKey(int, int keyIndex, const char* value)
    {
        if (keyIndex == 0)
        {
            Quad q;
            if (!ReadRect(kKeys[keyIndex], value, q))
                return false;
            m_area = Rect{q.a, q.b, q.c, q.d};
        }
        else if (keyIndex == 1)
        {
            char name[kMaxLoadPath];
            std::snprintf(name, sizeof name, "%s", value);
            ExpandPath(name, kMaxLoadPath);
            // The image is looked up when the load completes, on the main thread.
            DeferLookup(&m_image, name);
        }
        return true;
    }

    bool BitmapFrameResource::Unload()
    {
        m_area = Rect{};
        DropDeferredLookups();
        m_image.Clear();
        return true;
    }

    int BitmapFrameResource::Lock(int context)
    {
        if (Resource::Lock(context) != RES_OK)
            return RES_LOCK_FAILED;
        if (m_frameFlags & kHoldsImageLock)
            return RES_OK;
        if (m_image.resource && m_image.resource->Lock(0) == RES_OK)
        {
            m_frameFlags |= kHoldsImageLock;
            return RES_OK;
        }
        // Gives back the frame's own lock, so a failed call leaves nothing held.
        Resource::Unlock();
        return RES_LOCK_FAILED;
    }

    void BitmapFrameResource::Unlock()
    {
        if (m_frameFlags & kHoldsImageLock)
        {
            m_image.resource->Unlock();
            m_frameFlags &= std::uint8_t(~kHoldsImageLock);
        }
        Resource::Unlock();
    }

    PixelBuffer* BitmapFrameResource::GetBitmap()
    {
        // Null both for a missing image and for a resource that is no bitmap.
        auto* image = dynamic_cast<BitmapBaseResource*>(m_image.resource);
        if (!image)
            return nullptr;
        const bool lockHere = !(m_frameFlags & kHoldsImageLock);
        if (lockHere && image->Lock(0) != RES_OK)
            return nullptr;
        PixelBuffer* bitmap = image->GetBitmap();
        if (lockHere)
            image->Unlock();
        return bitmap;
    }
}
