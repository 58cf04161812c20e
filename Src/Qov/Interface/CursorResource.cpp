/*
 * Loads a cursor descriptor and lends out the picture it names. LoadText parses the lines, stores
 * the hot spot and queues the picture's lookup, so the picture itself may still be absent when
 * loading succeeds. Lock then takes a single lock on the picture, however often the cursor is
 * locked, and the last Unlock gives it back. GetBitmap and GetArea yield something only while that
 * lock is held.
 */
#include "Qov/Interface/CursorResource.h"

#include "Qov/Interface/InterfaceResources.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Qov
{
    int CursorResource::LoadText(int, char* path)
    {
        m_hotSpot = {0, 0};
        char qualified[kMaxLoadPath];
        // With a database the path is qualified by it; without one it is copied. snprintf returns
        // the length it needed, so a result of at least the buffer size means the path was cut,
        // and the load fails.
        if (GetDatabase() ? !GetDatabase()->Qualify(qualified, kMaxLoadPath, path)
                          : std::snprintf(qualified, sizeof qualified, "%s", path) >= int(sizeof qualified))
            return RES_FAILED_TO_LOAD;
        File file;
        if (file.Open(qualified, kFileReadDetect) != kFileOk)
        {
            Log::Print(Log::GetSource("Interface"), "The cursor \"%s\" cannot be read\n", GetName().Text());
            return RES_FAILED_TO_LOAD;
        }
        file.DetectByteOrderMark();
        bool picture = false, ok = true;
        char line[256];
        int number = 0;
        while (ok && file.ReadText(line, sizeof line) > 0)
        {
            ++number;
            const char* separators = "= \t\r\n";
            // For "HotSpot = 16, 16" key becomes "HotSpot" and TrimValue is given the text from "=
            // 16, 16" on.
            char* key = line + std::strspn(line, separators);
            char* keyEnd = key + std::strcspn(key, separators);
            // A blank line or a lone key ends at the terminator; going on would make keyEnd + 1
            // point past the text.
            if (!*keyEnd)
                continue;
            *keyEnd = 0;
            // The value: the rest of the line ("HotSpot = 16, 16").
            char* value = TrimValue(keyEnd + 1);
            if (!*key || !*value)
                continue;
            if (!strcasecmp(key, "File"))
            {
                if (!CheckDescriptorName(*this, value))
                    ok = false;
                else
                {
                    // ExpandPath works in place, so the name is first copied to a buffer of the
                    // full path size.
                    char name[kMaxLoadPath];
                    std::snprintf(name, sizeof name, "%s", value);
                    ExpandPath(name, kMaxLoadPath);
                    DeferLookup(&m_image, name);
                    // Records only that a picture was named; whether it exists shows when the
                    // lookup is carried out.
                    picture = true;
                }
            }
            else if (!strcasecmp(key, "HotSpot"))
            {
                std::pair<int, int> at;
                if (ParsePair(value, kLargestDescriptorNumber, at))
                    m_hotSpot = {at.first, at.second};
                else
                {
                    ReportOutOfRange(path, key, value, number);
                    ok = false;
                }
            }
        }
        file.Close();
        if (ok && !picture)
            Log::Print(Log::GetSource("Interface"), "The cursor \"%s\" names no picture (\"File\")\n", GetName().Text());
        return ok && picture ? RES_OK : RES_FAILED_TO_LOAD;
    }

    bool CursorResource::Unload()
    {
        // Pending lookups hold the address of m_image, so they are dropped before it is cleared;
        // otherwise one could fill it again later.
        DropDeferredLookups();
        m_image.Clear();
        m_hotSpot = {0, 0};
        return true;
    }

    // Null while the lookup is pending, and also when the named resource is not a bitmap; Lock
    // fails in both cases.
    BitmapBaseResource* CursorResource::Image() const { return dynamic_cast<BitmapBaseResource*>(m_image.resource); }

    int CursorResource::Lock(int context)
    {
        if (Resource::Lock(context) != RES_OK)
            return RES_LOCK_FAILED;
        // An earlier lock of the cursor already holds the picture, so only the cursor's own count
        // rises.
        if (m_holdsImageLock)
            return RES_OK;
        if (BitmapBaseResource* image = Image(); image && image->Lock(0) == RES_OK)
        {
            m_holdsImageLock = true;
            return RES_OK;
        }
        // Gives back the lock taken above, so that a failed call leaves the count unchanged.
        Resource::Unlock();
        return RES_LOCK_FAILED;
    }

    void CursorResource::Unlock()
    {
        // The picture stays locked while any lock of the cursor is held.
        if (m_holdsImageLock && GetLockCount() <= 1)
        {
            m_image.resource->Unlock();
            m_holdsImageLock = false;
        }
        Resource::Unlock();
    }

    PixelBuffer* CursorResource::GetBitmap()
    {
        BitmapBaseResource* image = Image();
        return image && m_holdsImageLock ? image->GetBitmap() : nullptr;
    }

    Rect CursorResource::GetArea()
    {
        BitmapBaseResource* image = Image();
        if (!image || !m_holdsImageLock)
            return {};
        const Rect area = image->GetArea();
        // A picture that reports no area of its own is taken whole, by its bitmap's bounds.
        if (!area.IsEmpty())
            return area;
        PixelBuffer* bitmap = image->GetBitmap();
        return bitmap ? bitmap->GetBounds() : Rect{};
    }
}
