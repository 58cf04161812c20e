/*
 * Serves a bitmap resource's pixels as a texture. Loading takes two steps: LoadBinary checks the
 * name and defers the lookup, then OnLoadComplete either finishes at once or observes the bitmap
 * until it is available. Both ways end in ResourceLoaded, which settles the alpha hint and
 * notifies the texture's own observers. The first GetPixels call makes the pixel copy from which
 * size, format and mip levels are answered. Unload drops that copy, the level chain and the hint
 * together.
 */
#include "Qov/RenderSystem/BitmapTextureResource.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResources/BitmapBaseResource.h"
#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/RenderSystem/TextureImages.h"

#include <cstdio>
#include <cstring>

namespace Qov
{
    BitmapTextureResource::BitmapTextureResource(const PooledString& name, ResourceDatabase* database)
        : TextureResource(name, database)
    {
    }

    // A texture destroyed while still waiting is registered with the bitmap, which would otherwise
    // notify a dead object.
    BitmapTextureResource::~BitmapTextureResource()
    {
        if (m_bitmap.resource)
            m_bitmap.resource->RemoveObserver(this);
    }

    bool BitmapTextureResource::BitmapName(const char* name, char* out, int capacity)
    {
        // The last dash counts, so a bitmap's own name may hold dashes: "old-wall.tga-tex" gives
        // "old-wall.tga".
        const char* dash = name ? std::strrchr(name, '-') : nullptr;
        // The length must stay below capacity to leave room for the terminating zero.
        if (!dash || dash - name >= capacity)
            return false;
        std::memcpy(out, name, std::size_t(dash - name));
        out[dash - name] = '\0';
        // A name such as "-tex" leaves an empty string in out and counts as a failure.
        return dash != name;
    }

    bool BitmapTextureResource::BitmapExists(ResourceDatabase* database, const char* bitmapName)
    {
        // A frame of an atlas lives in its descriptor file; the atlas itself says nothing about the frame.
        char file[kMaxLoadPath];
        const std::size_t length = std::strlen(bitmapName);
        // The length test keeps the pointer from starting before the name. "icons.bmframe" is
        // looked for as "icons.bmframe.txt".
        const bool frame = length >= 8 && CompareNoCase(bitmapName + length - 8, ".bmframe") == 0;
        if (std::snprintf(file, sizeof file, "%s%s", bitmapName, frame ? ".txt" : "") >= int(sizeof file))
            return false;
        char qualified[kMaxLoadPath];
        // Without a database the name is used as it stands. A path too long for the buffer counts
        // as missing rather than being cut.
        if (database ? !database->Qualify(qualified, kMaxLoadPath, file)
                     : std::snprintf(qualified, sizeof qualified, "%s", file) >= int(sizeof qualified))
            return false;
        return File::CheckExists(qualified) == 0;
    }

    Resource* BitmapTextureResource::Type::CreateWithoutFile(const PooledString& name, ResourceDatabase* database)
    {
        char bitmap[kMaxLoadPath];
        if (!BitmapName(name.Text(), bitmap, kMaxLoadPath) || !BitmapExists(database, bitmap))
            return nullptr;
        return new BitmapTextureResource(name, database);
    }

    BitmapBaseResource* BitmapTextureResource::GetBitmapResource() const
    {
        // The cast gives null both without a bitmap and for a resource of another kind.
        return dynamic_cast<BitmapBaseResource*>(m_bitmap.resource);
    }

    int BitmapTextureResource::LoadBinary(int, char* path)
    {
        char bitmap[kMaxLoadPath];
        if (!BitmapName(path, bitmap, kMaxLoadPath) || !BitmapExists(GetDatabase(), bitmap))
            return RES_FAILED_TO_LOAD;
        // The database belongs to the main thread: the bitmap is looked up when the load completes there.
        DeferLookup(&m_bitmap, bitmap);
        return RES_OK;
    }

    bool BitmapTextureResource::Unload()
    {
        // Pending lookups go first, since they target m_bitmap, which is cleared below.
        DropDeferredLookups();
        if (m_bitmap.resource)
            m_bitmap.resource->RemoveObserver(this);
        m_bitmap.Clear();
        // The chain works over m_pixels, so it is cleared before the pixels are freed.
        m_levels.Clear();
        m_pixels.reset();
        // -1 means undetermined; ResourceLoaded works the hint out again only from that value.
        m_alphaHint = -1;
        return true;
    }

    void BitmapTextureResource::OnLoadComplete()
    {
        // On a reload the old bitmap may still list this texture, and FinishLoad may put another
        // one in m_bitmap.
        Resource* previous = m_bitmap.resource;
        if (previous)
            previous->RemoveObserver(this);
        FinishLoad();
        Resource* bitmap = m_bitmap.resource;
        if (!bitmap)
            return;
        if (bitmap->GetState() == ResourceState::Available)
        {
            // Already loaded: nobody else would tell this texture's observers.
            ResourceLoaded(bitmap);
            return;
        }
        bitmap->SetTimeValue(GetTimeValue());
        bitmap->AddObserver(this);
    }

    void BitmapTextureResource::ResourceLoaded(Resource* resource)
    {
        if (resource)
            resource->RemoveObserver(this);
        if (m_alphaHint == -1)
            DetermineAlphaHint();
        NotifyObservers();
    }

    bool BitmapTextureResource::IsReady()
    {
        return m_bitmap.resource && m_bitmap.resource->GetState() == ResourceState::Available;
    }

    // Uses a temporary copy, leaving m_pixels alone. Without an image the hint stays -1, which
    // GetPreferredFormat treats like alpha; a picture without an alpha channel gets 0.
    void BitmapTextureResource::DetermineAlphaHint()
    {
        auto image = CopyBitmapArea(GetBitmapResource());
        if (!image)
            return;
        m_alphaHint = image->GetFormat() == PixelBuffer::kARGB ? ScanAlphaHint(*image, false) : 0;
    }

    PixelBuffer* BitmapTextureResource::GetPixels()
    {
        if (!m_pixels)
        {
            auto copy = CopyBitmapArea(GetBitmapResource());
            if (copy && copy->GetFormat() != PixelBuffer::kARGB && copy->GetFormat() != PixelBuffer::kXRGB)
            {
                // Texture formats are 32-bit: other layouts are widened so the stored bytes match the format.
                auto wide = std::make_unique<PixelBuffer>();
                if (!wide->Create({copy->GetWidth(), copy->GetHeight()}, 0, PixelBuffer::kARGB, nullptr, 0))
                    return nullptr;
                // Opaque black gives the texels full alpha before the picture is copied over them.
                wide->Fill(0xFF000000u);
                wide->BlitOpaque(*copy, {0, 0}, copy->GetBounds(), wide->GetBounds());
                copy = std::move(wide);
            }
            m_pixels = std::move(copy);
        }
        if (!m_pixels)
            return nullptr;
        // The caller deletes this view, but its bytes belong to m_pixels, so it must not be used
        // after Unload.
        auto* view = new PixelBuffer;
        view->Create({m_pixels->GetWidth(), m_pixels->GetHeight()}, m_pixels->GetPitch(), m_pixels->GetFormat(),
                     m_pixels->GetData(), m_pixels->GetDataSize());
        return view;
    }

    Size BitmapTextureResource::GetSize()
    {
        std::unique_ptr<PixelBuffer> pixels(GetPixels());
        return pixels ? Size{pixels->GetWidth(), pixels->GetHeight()} : Size{};
    }

    int BitmapTextureResource::GetMipLevels()
    {
        const Size size = GetSize();
        return FullMipCount(size.width, size.height);
    }

    // The requested size picks the image, not the level or face number. The caller owns the
    // result.
    PixelBuffer* BitmapTextureResource::GetLevelImage(int, int, Size size)
    {
        PixelBuffer* pixels = GetPixels();
        if (!pixels || (pixels->GetWidth() == size.width && pixels->GetHeight() == size.height))
            return pixels;
        // An upload asks for the levels largest first: the chain makes each from the sums of the one before.
        PixelBuffer* smaller = m_levels.Next(*pixels, size.width, size.height);
        // 1 x 1 ends the chain, so its sums are no longer needed.
        if (size.width == 1 && size.height == 1)
            m_levels.Clear();
        delete pixels;
        return smaller;
    }

    int BitmapTextureResource::GetFormat()
    {
        std::unique_ptr<PixelBuffer> pixels(GetPixels());
        if (!pixels)
            return kTexRGBA8888;
        // GetPixels leaves just two layouts, ARGB and XRGB, so one test tells them apart.
        return pixels->GetFormat() == PixelBuffer::kXRGB ? kTexRGB0888 : kTexRGBA8888;
    }

    void BitmapTextureResource::Preload(bool)
    {
        if (m_bitmap.resource && m_bitmap.resource->Lock(0) == RES_OK)
            m_bitmap.resource->Unlock();
    }

    bool BitmapTextureResource::Save(const char* path, Display* display)
    {
        Resource* bitmap = m_bitmap.resource;
        if (!bitmap || bitmap->Lock(0) != RES_OK)
            return false;
        // The bitmap stays locked while the base class saves, and is unlocked whether or not that
        // succeeds.
        const bool saved = TextureResource::Save(path, display);
        bitmap->Unlock();
        return saved;
    }
}
