#pragma once
// CursorResource ("cursor.txt"): a mouse pointer picture and its hot spot. The descriptor has one "key value" a
// line: "File" the picture (a bitmap resource beside the descriptor), "HotSpot" x,y.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResources/BitmapFrameBaseResource.h"

namespace Qov
{
    class CursorResource : public BitmapFrameBaseResource
    {
    public:
        CursorResource(const PooledString& name, ResourceDatabase* database) : BitmapFrameBaseResource(name, database)
        {
        }

        int LoadText(int context, char* path) override;
        bool Unload() override;
        // Holds a lock on the picture while locked; fails when the picture cannot be locked.
        int Lock(int context = 0) override;
        void Unlock() override;
        int GetObjectSize() override { return int(sizeof(CursorResource)); }
        PixelBuffer* GetBitmap() override;
        Rect GetArea() override;
        Point GetHotSpot() override { return m_hotSpot; }

        Resource* GetImage() const { return m_image.resource; }

    private:
        BitmapBaseResource* Image() const;

        Point m_hotSpot;
        ResourceRef m_image;
        bool m_holdsImageLock = false;
    };
}
