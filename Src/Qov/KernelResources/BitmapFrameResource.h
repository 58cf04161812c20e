#pragma once
// BitmapFrameResource: a rectangle of another bitmap resource, named with "Area" and "Image" in a descriptor
// (a frame of an image atlas). Its lock holds a lock on the image.
#include "Qov/KernelResources/BitmapFrameBaseResource.h"

namespace Qov
{
    class BitmapFrameResource : public BitmapFrameBaseResource
    {
    public:
        static constexpr std::uint8_t kHoldsImageLock = 0x01;

        BitmapFrameResource(const PooledString& name, ResourceDatabase* database)
            : BitmapFrameBaseResource(name, database)
        {
        }

        int LoadText(int context, char* path) override;
        bool SetKey(int context, int keyIndex, const char* value) override;
        bool Unload() override;
        int Lock(int context = 0) override;
        void Unlock() override;
        int GetObjectSize() override { return int(sizeof(BitmapFrameResource)); }
        PixelBuffer* GetBitmap() override;
        Rect GetArea() override { return m_area; }

        Resource* GetImage() const { return m_image.resource; }

    private:
        Rect m_area;
        ResourceRef m_image;
        std::uint8_t m_frameFlags = 0;
    };
}
