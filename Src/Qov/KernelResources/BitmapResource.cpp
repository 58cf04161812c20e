/*
 * Reads an image file into a PixelBuffer that this resource owns. LoadBinary replaces an earlier
 * buffer, and a failed load leaves the pointer null, the same state as after Unload.
 */
#include "Qov/KernelResources/BitmapResource.h"

#include "Qov/KernelResource/ResourceDatabase.h"

#include <cstdio>

namespace Qov
{
    BitmapResource::~BitmapResource() { delete m_buffer; }

    int BitmapResource::LoadBinary(int, char* path)
    {
        delete m_buffer;
        m_buffer = new PixelBuffer;
        char qualified[kMaxLoadPath];
        // A path too long for the buffer fails the load here, since snprintf returns the
        // untruncated length.
        const bool named = GetDatabase() ? GetDatabase()->Qualify(qualified, kMaxLoadPath, path)
                                         : std::snprintf(qualified, sizeof qualified, "%s", path) < kMaxLoadPath;
        if (named && m_buffer->Load(qualified, nullptr))
            return RES_OK;
        delete m_buffer;
        m_buffer = nullptr;
        return RES_FAILED_TO_LOAD;
    }

    bool BitmapResource::Unload()
    {
        delete m_buffer;
        m_buffer = nullptr;
        return true;
    }

    int BitmapResource::GetDataSize()
    {
        // Adds the PixelBuffer object itself, which GetObjectSize does not count.
        return m_buffer ? int(m_buffer->GetDataSize()) + int(sizeof(PixelBuffer)) : 0;
    }

    Rect BitmapResource::GetArea()
    {
        return m_buffer ? Rect{0, 0, m_buffer->GetWidth(), m_buffer->GetHeight()} : Rect{};
    }
}
