/*
 * Turns a list of named settings and image names into texture levels. LoadText fills the fields
 * and two parallel lists through SetKey, leaving empty references whose lookups are deferred.
 * OnLoadComplete must follow it: that resolves the lookups, registers with sources still on their
 * way, and tells observers once the watched ones are in; otherwise ResourceLoaded finishes the job
 * as they arrive. The size, format and level queries then work from the first primary and alpha,
 * while GetLevelImage composes a face from the pair at that index. The lists, the alpha hint and
 * m_watching are the state these steps share.
 */
#include "Qov/RenderSystem/AsciiTextureResource.h"

#include "Qov/KernelResources/BitmapBaseResource.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/RenderSystem/TextureImages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qov
{
    // The position of a key here is the case label in SetKey: "Alpha" is 0, "Primary" is 11,
    // "Tile" is 12. Inserting or moving a name means renumbering those cases and keeping kKeyCount
    // in step.
    const char* const AsciiTextureResource::kKeys[kKeyCount] = {
        "Alpha", "AlphaHint", "Anisotropy", "Compression", "Depth", "Dimension", "Hint",
        "MagFilter", "MaxMipLevels", "MinFilter", "MipFilter", "Primary", "Tile"};

    namespace
    {
        // The index of the word in the list (without regard to case), -1 when absent.
        int WordIndex(const char* value, std::initializer_list<const char*> words)
        {
            int i = 0;
            for (const char* word : words)
            {
                if (CompareNoCase(value, word) == 0)
                    return i;
                ++i;
            }
            return -1;
        }

        // Stores the position of the word as the field's value, so each word list must be in the
        // order of the numbers it stands for: "dxt3" is at position 2, which is kCompressDXT3. An
        // unknown word leaves the field as it was.
        template <class T>
        void SetFromWord(T& field, const char* value, std::initializer_list<const char*> words)
        {
            const int i = WordIndex(value, words);
            if (i >= 0)
                field = T(i);
        }

        // An empty reference counts as available, so an image that was not found cannot keep the
        // texture waiting.
        bool IsAvailable(const ResourceRef& ref)
        {
            return !ref.resource || ref.resource->GetState() == ResourceState::Available;
        }
    }

    AsciiTextureResource::AsciiTextureResource(const PooledString& name, ResourceDatabase* database)
        : TextureResource(name, database)
    {
        ResetFields();
    }

    AsciiTextureResource::~AsciiTextureResource()
    {
        ReleaseSources();
        ReleaseOldSources();
    }

    void AsciiTextureResource::ResetFields()
    {
                m_tileS = m_tileT = std::uint8_t(kDefaultTextureTile);
        // 2 is the position of "default" in the filter word lists of SetKey.
        m_minFilter = m_magFilter = m_mipFilter = 2;
        // -1 marks the hint as not given, which is what makes the load steps work it out from the
        // alpha image.
        m_alphaHint = -1;
        m_hint = std::uint8_t(kDefaultTextureHint);
        m_compression = kCompressNotGiven;
        m_dimension = kTwo;
        m_depth = 1;
        m_anisotropy = 1.0f;
        // A negative limit means no limit: GetMipLevels then reports the full chain.
        m_maxMipLevels = -1;
    }

    void AsciiTextureResource::ReleaseSources()
    {
        // Deferred lookups hold pointers to entries of these lists, so they have to go before the
        // lists are cleared.
        DropDeferredLookups();
        for (auto* list : {&m_primaries, &m_alphas})
        {
            for (ResourceRef& ref : *list)
            {
                // The registration is taken back while the reference still holds the source; after
                // the clear there would be no pointer left to do it with.
                if (ref.resource)
                    ref.resource->RemoveObserver(this);
            }
            list->clear();
        }
        m_watching = false;
    }

    // Leaves m_watching alone, since that flag speaks of the current lists only. OnLoadComplete
    // relies on this when it calls here before registering with the new sources.
    void AsciiTextureResource::ReleaseOldSources()
    {
        for (auto* list : {&m_oldPrimaries, &m_oldAlphas})
        {
            for (ResourceRef& ref : *list)
            {
                if (ref.resource)
                    ref.resource->RemoveObserver(this);
            }
            list->clear();
        }
    }

    // Null for an index out of range, for an entry whose image was not found, and for a resource
    // that is not a bitmap.
    BitmapBaseResource* AsciiTextureResource::GetPrimary(int index) const
    {
        return index >= 0 && index < int(m_primaries.size())
                   ? dynamic_cast<BitmapBaseResource*>(m_primaries[std::size_t(index)].resource)
                   : nullptr;
    }

    BitmapBaseResource* AsciiTextureResource::GetAlpha(int index) const
    {
        return index >= 0 && index < int(m_alphas.size())
                   ? dynamic_cast<BitmapBaseResource*>(m_alphas[std::size_t(index)].resource)
                   : nullptr;
    }

    int AsciiTextureResource::LoadText(int context, char* path)
    {
        // This may run on the loader thread: sources held from before are only set aside here.
        DropDeferredLookups();
        // Swapping moves the references without releasing them, so no source is let go or
        // unregistered on this thread. OnLoadComplete does that through ReleaseOldSources.
        m_oldPrimaries.swap(m_primaries);
        m_oldAlphas.swap(m_alphas);
        m_primaries.clear();
        m_alphas.clear();
        m_watching = false;
        ResetFields();
        if (!ReadDescriptor(context, path, kKeys, kKeyCount))
            return RES_FAILED_TO_LOAD;
        // Alpha i belongs to primary i, so there must be no alphas at all or exactly one for each
        // primary. The watching code indexes m_alphas by positions in m_primaries without a
        // further check and depends on this.
        if (!m_alphas.empty() && m_alphas.size() != m_primaries.size())
            return RES_FAILED_TO_LOAD;
        if (m_dimension == kCube)
        {
            // A cube needs one primary for each of its six faces, in the order the descriptor
            // gives them.
            if (m_primaries.size() < 6)
                return RES_FAILED_TO_LOAD;
            m_depth = 6;
        }
        // The images are found, watched and scanned in OnLoadComplete, on the main thread that owns the tables.
        return RES_OK;
    }

    bool AsciiTextureResource::SetKey(int, int keyIndex, const char* value)
    {
        switch (keyIndex)
        {
        case 0:   // Alpha
        case 11:  // Primary
        {
            char name[kMaxLoadPath];
            // A name longer than the buffer is cut to kMaxLoadPath - 1 characters, always with a
            // terminator, before it is expanded in place.
            std::snprintf(name, sizeof name, "%s", value);
            ExpandPath(name, kMaxLoadPath);
            auto& list = keyIndex == 0 ? m_alphas : m_primaries;
            // Each occurrence of the key adds an entry, so the third "Primary" becomes face 2. The
            // lookup keeps the address of the entry, which works because a deque does not move its
            // elements when it grows at the end; a vector would leave earlier lookups with
            // dangling pointers.
            list.emplace_back();
            DeferLookup(&list.back(), name);
            break;
        }
        case 1:
            // The positions are the hint values used throughout: 0 opaque, 1 blended, 2 masked.
            // DetermineAlphaHint produces the same numbers.
            SetFromWord(m_alphaHint, value, {"opaque", "semitransparent", "masked"});
            break;
        case 2:
            m_anisotropy = std::strtof(value, nullptr);
            break;
        case 3:
            SetFromWord(m_compression, value, {"none", "dxt1", "dxt3", "dxt5"});
            break;
        case 4:
            // Counts only when the dimension is already volume; a depth handed over before that is
            // dropped.
            if (m_dimension == kVolume)
                m_depth = std::atoi(value);
            break;
        case 5:
            SetFromWord(m_dimension, value, {"two", "cube", "volume", "one"});
            if (m_dimension == kCube)
                m_depth = 6;
            break;
        case 6:
            SetFromWord(m_hint, value, {"static", "dynamic"});
            break;
        case 7:
            SetFromWord(m_magFilter, value, {"nearest", "linear", "default"});
            break;
        case 8:
            // 0 asks for a single level at full size, a negative number for the full chain, and a
            // positive one limits the chain and may shrink the texture, as GetSize shows.
            m_maxMipLevels = std::atoi(value);
            break;
        case 9:
            SetFromWord(m_minFilter, value, {"nearest", "linear", "default"});
            break;
        case 10:
            SetFromWord(m_mipFilter, value, {"nearest", "linear", "default"});
            break;
        case 12:
            // Looks for the lower-case letters anywhere in the value: "st" gives 2 and 2, "s"
            // gives 2 and 1, and a value with neither gives 1 and 1. Unlike the word lists, this
            // is sensitive to case.
            m_tileS = std::strchr(value, 's') ? 2 : 1;
            m_tileT = std::strchr(value, 't') ? 2 : 1;
            break;
        default:
            break;
        }
        return true;
    }

    bool AsciiTextureResource::Unload()
    {
        // Only the sources go; the settings keep their values until the next LoadText resets them.
        ReleaseSources();
        ReleaseOldSources();
        return true;
    }

    int AsciiTextureResource::WatchedCount() const
    {
        // A cube or volume waits for every face; the others for their first images only.
        if (m_dimension == kCube || m_dimension == kVolume)
            return int(m_primaries.size());
        return m_primaries.empty() ? 0 : 1;
    }

    // Tests the first WatchedCount pairs. For a cube with six primaries and six alphas that is
    // twelve images; for a flat texture it is the first primary and, if there is one, the first
    // alpha.
    bool AsciiTextureResource::AllWatchedAvailable()
    {
        const int count = WatchedCount();
        for (int i = 0; i < count; ++i)
        {
            if (!IsAvailable(m_primaries[std::size_t(i)]))
                return false;
            if (!m_alphas.empty() && !IsAvailable(m_alphas[std::size_t(i)]))
                return false;
        }
        // Without a primary the loop above makes no turn, so the first alpha is tested by itself.
        if ((m_dimension == kTwo || m_dimension == kOne) && m_primaries.empty() && !m_alphas.empty())
            return IsAvailable(m_alphas.front());
        return true;
    }

    void AsciiTextureResource::OnLoadComplete()
    {
        // The lookups named by the descriptor are resolved here, on the main thread.
        FinishLoad();
        // Has to come before the registration below. A source named by both the old and the new
        // descriptor would otherwise have its new registration removed here along with the old
        // one.
        ReleaseOldSources();
        // Only images can be sources. Another texture (this one itself, or one naming this one back) would hold a
        // use of it for ever: let it go, leaving the entry empty like a missing image.
        for (auto* list : {&m_primaries, &m_alphas})
            for (ResourceRef& ref : *list)
                if (ref.resource && !dynamic_cast<BitmapBaseResource*>(ref.resource))
                {
                    static LogSource* const log = Log::GetSource("Texture");
                    Log::Print(log, "%s: the source \"%s\" is not an image; it is left out", GetName().Text(),
                               ref.resource->GetName().Text());
                    // Only the reference is emptied. Erasing the entry would shift the later ones
                    // and break the pairing of primaries and alphas by index.
                    ref.Clear();
                }
        // Registers once for each load; LoadText and ReleaseSources lower the flag again.
        if (!m_watching)
        {
            m_watching = true;
            const int count = WatchedCount();
            for (int i = 0; i < count; ++i)
            {
                for (Resource* source : {m_primaries[std::size_t(i)].resource,
                                         m_alphas.empty() ? nullptr : m_alphas[std::size_t(i)].resource})
                {
                    // Sources already available are not observed, as there is nothing left to wait
                    // for.
                    if (source && source->GetState() != ResourceState::Available)
                    {
                        source->SetTimeValue(GetTimeValue());
                        source->AddObserver(this);
                    }
                }
            }
        }
        // With images outstanding, the remaining steps are left to ResourceLoaded, which repeats
        // this test at each arrival.
        if (!AllWatchedAvailable())
            return;
        // A hint given in the descriptor wins, and the pixels are then not scanned.
        if (m_alphaHint == -1)
            DetermineAlphaHint();
        NotifyObservers();
    }

    // Each arriving source is unregistered, and only the arrival that completes the watched set
    // gets past the test. A null source merely repeats the test.
    void AsciiTextureResource::ResourceLoaded(Resource* source)
    {
        if (source)
            source->RemoveObserver(this);
        if (!AllWatchedAvailable())
            return;
        if (m_alphaHint == -1)
            DetermineAlphaHint();
        // The images may be in while the texture itself is not available; observers are told only
        // when both parts of IsReady hold.
        if (GetState() == ResourceState::Available)
            NotifyObservers();
    }

    bool AsciiTextureResource::IsReady()
    {
        return GetState() == ResourceState::Available && AllWatchedAvailable();
    }

    void AsciiTextureResource::DetermineAlphaHint()
    {
        // Set first, so that each early return below means opaque, and so that the hint is no
        // longer -1 and the scan is not repeated for this load.
        m_alphaHint = 0;
        auto alpha = CopyBitmapArea(GetAlpha(0));
        if (!alpha)
            return;
        const int format = alpha->GetFormat();
        // Only the two 32-bit layouts are scanned; an alpha image in another layout leaves the
        // texture opaque. The first alpha decides for all faces.
        if (format != PixelBuffer::kARGB && format != PixelBuffer::kXRGB)
            return;
        // An alpha map whose values are only 0 and 255 masks; anything between blends.
        m_alphaHint = ScanAlphaHint(*alpha, format == PixelBuffer::kXRGB) == 1 ? 1 : 2;
    }

    int AsciiTextureResource::FullCount()
    {
        auto primary = CopyBitmapArea(GetPrimary(0));
        return primary ? FullMipCount(primary->GetWidth(), primary->GetHeight()) : 0;
    }

    // The smaller of the full chain and the limit: a chain of 9 with a limit of 4 gives 4, a chain
    // of 3 gives 3. Without a readable primary the result is 0, except that a limit of 0 answers 1
    // before the primary is looked at.
    int AsciiTextureResource::GetMipLevels()
    {
        if (m_maxMipLevels == 0)
            return 1;
        const int count = FullCount();
        if (count == 0 || m_maxMipLevels < 0)
            return count;
        return count < m_maxMipLevels ? count : m_maxMipLevels;
    }

    Size AsciiTextureResource::GetSize()
    {
        auto primary = CopyBitmapArea(GetPrimary(0));
        if (!primary)
            return {};
        Size size{primary->GetWidth(), primary->GetHeight()};
        const int count = FullMipCount(size.width, size.height);
        if (m_maxMipLevels >= 1 && m_maxMipLevels < count)
        {
            // A limit drops the largest levels, not the smallest. With a full count of 9 and a
            // limit of 7 the shift is 2, so a 256 by 2 primary gives 64 by 1, the height being
            // held at 1 where the shift would make it 0.
            const int shift = count - m_maxMipLevels;
            size.width = size.width >> shift > 0 ? size.width >> shift : 1;
            size.height = size.height >> shift > 0 ? size.height >> shift : 1;
        }
        return size;
    }

    int AsciiTextureResource::GetFormat()
    {
        auto primary = CopyBitmapArea(GetPrimary(0));
        if (!primary)
            return kTexRGB0888;
        if (primary->GetFormat() != PixelBuffer::kARGB && primary->GetFormat() != PixelBuffer::kXRGB)
            return kTexRGB0888;
        if (m_alphas.empty() || !CopyBitmapArea(GetAlpha(0)))
            return kTexRGB0888;
        // A hint still at -1 counts as having alpha here, so the answer can change to the opaque
        // format once the hint has been worked out.
        return m_alphaHint != 0 ? kTexRGBA8888 : kTexRGB0888;
    }

    int AsciiTextureResource::GetDisplayFormat()
    {
        // 1 is "dynamic" in the hint word list; such textures leave the choice to the base class
        // and ignore the compression setting.
        if (m_hint == 1)
            return TextureResource::GetDisplayFormat();
        const Size size = GetSize();
        if (size.width > size.height)
            return GetFormat();
        int wanted;
        switch (m_compression)
        {
        case kCompressNone:
            return GetFormat();
        case kCompressDXT1:
            wanted = m_alphaHint != 0 ? kTexDXT1Alpha : kTexDXT1;
            break;
        case kCompressDXT3:
        case kCompressDXT5:
            // Only blended alpha gets the format asked for. With "dxt5", hint 1 gives DXT5, hint 2
            // gives DXT1 with alpha, whose single alpha bit is enough for a mask, and any other
            // hint gives plain DXT1.
            wanted = m_alphaHint == 1 ? (m_compression == kCompressDXT3 ? kTexDXT3 : kTexDXT5)
                     : m_alphaHint == 2 ? kTexDXT1Alpha
                                        : kTexDXT1;
            break;
        default:
            return TextureResource::GetDisplayFormat();
        }
        return WithoutEncoding(wanted);
    }

    // The caller owns the returned buffer. Null also comes back when the buffer cannot be created,
    // in which case it is deleted here first.
    PixelBuffer* AsciiTextureResource::ComposeFace(int face)
    {
        auto primary = CopyBitmapArea(GetPrimary(face));
        if (!primary)
            return nullptr;
        const Size size{primary->GetWidth(), primary->GetHeight()};
        auto* composed = new PixelBuffer;
        // An alpha entry left empty by a failed lookup is treated like no alpha at all.
        const bool withAlpha = face < int(m_alphas.size()) && m_alphas[std::size_t(face)].resource;
        if (!withAlpha)
        {
            // Textures hold 32-bit pixels: other layouts are widened to the opaque form GetFormat reports.
            const bool wide = primary->GetFormat() == PixelBuffer::kARGB || primary->GetFormat() == PixelBuffer::kXRGB;
            if (!composed->Create(size, 0, wide ? primary->GetFormat() : int(PixelBuffer::kXRGB), nullptr, 0))
            {
                delete composed;
                return nullptr;
            }
            composed->BlitOpaque(*primary, {0, 0}, primary->GetBounds(), composed->GetBounds());
            return composed;
        }
        if (!composed->Create(size, 0, PixelBuffer::kARGB, nullptr, 0))
        {
            delete composed;
            return nullptr;
        }
        auto alpha = CopyBitmapArea(GetAlpha(face));
        const bool colour32 = primary->GetFormat() == PixelBuffer::kARGB || primary->GetFormat() == PixelBuffer::kXRGB;
        const bool alpha32 = alpha && (alpha->GetFormat() == PixelBuffer::kARGB || alpha->GetFormat() == PixelBuffer::kXRGB);
        // Colour from the primary alone first; the alpha map then covers what it shares with the primary.
        composed->Fill(0xFF000000u);
        composed->BlitOpaque(*primary, {0, 0}, primary->GetBounds(), composed->GetBounds());
        // The loop below reads four bytes for each pixel from both images, so any other layout, or
        // an alpha image that could not be copied, ends with the colour alone.
        if (!colour32 || !alpha32)
            return composed;
        const bool fromBlue = alpha->GetFormat() == PixelBuffer::kXRGB;
        // Only the area common to both images is merged: a 100 by 100 primary with a 64 by 128
        // alpha map takes alpha for 64 by 100 pixels.
        const int width = size.width < alpha->GetWidth() ? size.width : alpha->GetWidth();
        const int height = size.height < alpha->GetHeight() ? size.height : alpha->GetHeight();
        for (int y = 0; y < height; ++y)
        {
            std::uint8_t* out = composed->GetRow(y);
            const std::uint8_t* colourRow = primary->GetRow(y);
            const std::uint8_t* alphaRow = alpha->GetRow(y);
            for (int x = 0; x < width; ++x)
            {
                std::uint32_t colour, mask;
                std::memcpy(&colour, colourRow + 4 * x, 4);
                std::memcpy(&mask, alphaRow + 4 * x, 4);
                // An XRGB map has no alpha of its own, so its lowest byte, blue, is moved to the
                // top. Colour 0xFF102030 with mask 0x00000080 gives 0x80102030; an ARGB map
                // supplies its top byte as it is.
                const std::uint32_t a = fromBlue ? mask << 24 : mask & 0xFF000000u;
                const std::uint32_t pixel = a | (colour & 0x00FFFFFFu);
                std::memcpy(out + 4 * x, &pixel, 4);
            }
        }
        return composed;
    }

    // The level number is ignored: the size alone selects the result. The face is composed anew at
    // each call, and the caller owns the buffer it gets, whether that is the composed one or the
    // reduced copy that replaces it.
    PixelBuffer* AsciiTextureResource::GetLevelImage(int, int face, Size size)
    {
        PixelBuffer* composed = ComposeFace(face);
        if (!composed || (composed->GetWidth() == size.width && composed->GetHeight() == size.height))
            return composed;
        PixelBuffer* smaller = composed->Downsample(size.width, size.height);
        delete composed;
        return smaller;
    }

    void AsciiTextureResource::Preload(bool)
    {
        for (auto* list : {&m_primaries, &m_alphas})
        {
            for (ResourceRef& ref : *list)
            {
                // The lock is held only to bring the image in and is given back at once; a failed
                // lock must not be matched by an Unlock.
                if (ref.resource && ref.resource->GetState() != ResourceState::Available &&
                    ref.resource->Lock(0) == RES_OK)
                    ref.resource->Unlock();
            }
        }
    }

    bool AsciiTextureResource::Save(const char* path, Display* display)
    {
        if (!m_alphas.empty() && m_alphas.size() != m_primaries.size())
            return false;
        // Records only the locks that succeeded, so each is released exactly once. An image named
        // twice is locked twice and stands here twice.
        std::vector<Resource*> locked;
        for (auto* list : {&m_primaries, &m_alphas})
        {
            for (ResourceRef& ref : *list)
            {
                if (ref.resource && ref.resource->Lock(0) == RES_OK)
                    locked.push_back(ref.resource);
            }
        }
        // The sources stay locked for the whole of the base class's save, and are released whether
        // or not it succeeds.
        const bool saved = TextureResource::Save(path, display);
        for (Resource* resource : locked)
            resource->Unlock();
        return saved;
    }
}
