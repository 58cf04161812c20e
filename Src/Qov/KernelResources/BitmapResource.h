/*
 * Holds one PixelBuffer, owned by the resource and lent out by GetBitmap without a transfer of
 * ownership. The pointer is null before a load and after Unload, and area and data size are then
 * zero.
 */
#pragma once
// BitmapResource: the pixels of an image file (TGA, BMP, PCX).
#include "Qov/KernelResources/BitmapBaseResource.h"

namespace Qov
{
    class BitmapResource : public BitmapBaseResource
    {
    public:
        BitmapResource(const PooledString& name, ResourceDatabase* database) : BitmapBaseResource(name, database) {}
        ~BitmapResource() override;

        int LoadBinary(int context, char* path) override;
        bool Unload() override;
        int GetObjectSize() override { return int(sizeof(BitmapResource)); }
        int GetDataSize() override;
        PixelBuffer* GetBitmap() override { return m_buffer; }
        Rect GetArea() override;

    private:
        PixelBuffer* m_buffer = nullptr;
    };
}
