/*
 * Keeps a texture's description and, in MemoryTexture, a whole texture in ordinary memory. Create
 * has Describe check and store the description, then makes one slot per level and face. Pixels
 * enter through Upload, which sets a whole level, or UpdateRegion, which changes part of a filled
 * one; UploadWithMipmaps drives UpdateRegion down the chain of levels. m_filled runs parallel to
 * m_images and tells which slots hold pixels, so reading a level gives null until it has been
 * uploaded.
 */
#include "Qov/RenderSystem/DisplayTexture.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Qov
{
    namespace
    {
        // Bytes of one pixel of an uncompressed format; 0 for block-compressed and unknown ones.
        int PixelBytes(int format)
        {
            // A level of 1 x 1 takes exactly one pixel's bytes. Compressed formats are excluded
            // first because their smallest unit is a block, and a negative answer is raised to 0.
            return IsBlockCompressed(format) ? 0 : int(std::max<std::int64_t>(0, TextureLevelBytes(format, 1, 1)));
        }

        // Halves with rounding down and stops each side at 1: 5 x 3 becomes 2 x 1 after one step
        // and 1 x 1 after two.
        Size HalveTo(Size size, int steps)
        {
            for (int i = 0; i < steps; ++i)
            {
                size.width = std::max(1, size.width / 2);
                size.height = std::max(1, size.height / 2);
            }
            return size;
        }
    }

    int TextureFormatOfPixels(const PixelBuffer& image)
    {
        switch (image.GetFormat())
        {
        case PixelBuffer::kARGB:
            return kTexRGBA8888;
        case PixelBuffer::kXRGB:
            return kTexRGB0888;
        case PixelBuffer::kRGB24:
            return kTexRGB888;
        case PixelBuffer::kRGB565:
            return kTexBGR555b;
        default:
            return kTexNone;
        }
    }

    int DisplayTexture::LevelCount(int width, int height) { return FullMipCount(width, height); }

    // Checks everything before changing anything, so a refused description leaves the old one in
    // force.
    bool DisplayTexture::Describe(const TextureDescription& description)
    {
        const TextureDescription& d = description;
        if (d.size.width < 1 || d.size.height < 1 || d.levels < 1 || d.dimension < 0 || d.dimension > 3 || d.depth < 0 ||
            d.depth > kMaxTextureDepth)
            return false;
        const std::int64_t bytes = TextureLevelBytes(d.format, d.size.width, d.size.height);
        // The size of the top level is kept in 32 bits, so anything larger is refused rather than
        // cut short.
        if (bytes <= 0 || bytes > 0xFFFFFFFFll)
            return false;
        // The new context is referenced before the old one is released. If both are the same
        // object, the other order could destroy it in between.
        if (d.renderTarget.sharedContext)
            d.renderTarget.sharedContext->AddRef();
        if (m_description.renderTarget.sharedContext)
            m_description.renderTarget.sharedContext->Release();
        m_description = d;
        m_flags = IsBlockCompressed(d.format) ? uint32_t(kCompressed) : 0u;
        // Hint 1 or a single level gives a texture without mipmaps, and the stored level count is
        // forced to 1. Later code must read m_description.levels, not the caller's number.
        if (d.hint == 1 || d.levels < 2)
            m_description.levels = 1;
        else
            m_flags |= kMipmapped;
        m_byteSize = uint32_t(bytes);
        return true;
    }

    DisplayTexture::~DisplayTexture()
    {
        if (m_description.renderTarget.sharedContext)
            m_description.renderTarget.sharedContext->Release();
    }

    // Takes over description, flags and byte size but no pixels. Referencing first also makes
    // copying from itself harmless to the count.
    void DisplayTexture::CopyDescription(const DisplayTexture& other)
    {
        if (other.m_description.renderTarget.sharedContext)
            other.m_description.renderTarget.sharedContext->AddRef();
        if (m_description.renderTarget.sharedContext)
            m_description.renderTarget.sharedContext->Release();
        m_description = other.m_description;
        m_flags = other.m_flags;
        m_byteSize = other.m_byteSize;
    }

    // Base answers for textures that have nothing to do here: copying and recreating count as
    // done, while SetSampling reports failure.
    bool DisplayTexture::CopyFromFrameBuffer(int, Point, const Rect&, int) { return true; }
    bool DisplayTexture::RecreateRenderTarget() { return true; }
    bool DisplayTexture::SetSampling(int, bool, int, int, int, int, int) { return false; }
    void DisplayTexture::ReleaseDeviceObjects() {}

    // Writes the image into the rectangle at level 0 and scaled copies into the smaller levels. In
    // a MemoryTexture those levels must already be filled, as UpdateRegion refuses empty ones. A
    // failure part way leaves the levels already written changed.
    bool DisplayTexture::UploadWithMipmaps(const PixelBuffer& image, const Rect& rectangle, int face)
    {
        const int format = TextureFormatOfPixels(image);
        if (!UpdateRegion(0, rectangle, format, image, face))
            return false;
        if (!(m_flags & kMipmapped))
            return true;
        // The count comes from the rectangle, not the texture, so it can exceed the levels
        // present; MemoryTexture::UpdateRegion accepts such levels without storing them.
        const int levels = LevelCount(rectangle.width, rectangle.height);
        for (int level = 1; level < levels; ++level)
        {
            // Each smaller level covers the same part of the texture, so its rectangle halves with it.
            const Size size = HalveTo({rectangle.width, rectangle.height}, level);
            // A 16 x 8 rectangle at 8, 4 becomes 4 x 2 at 2, 1 on level 2.
            const Rect target{rectangle.x >> level, rectangle.y >> level, size.width, size.height};
            // Each level is scaled from the full image rather than from the level before, so
            // rounding does not build up.
            std::unique_ptr<PixelBuffer> scaled(image.Downsample(size.width, size.height));
            if (!scaled || !UpdateRegion(level, target, format, *scaled, face))
                return false;
        }
        return true;
    }

    // Returns one four-byte pixel in the machine's own byte order, or 0 for other pixel sizes and
    // for positions outside the image.
    uint32_t MemoryTexture::Image::Word(int x, int y) const
    {
        if (PixelBytes(format) != 4 || x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        uint32_t word;
        // Rows are stored without padding, so pixel 3, 2 of an image 8 wide starts at byte 76.
        // Copying avoids an unaligned read.
        std::memcpy(&word, bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4, 4);
        return word;
    }

    bool MemoryTexture::Create(const TextureDescription& description)
    {
        if (!Describe(description))
            return false;
        // A depth of 0 still needs one face, or there would be no slots at all.
        m_faces = std::max(1, description.depth);
        m_images.assign(std::size_t(m_description.levels) * std::size_t(m_faces), Image{});
        m_filled.assign(m_images.size(), false);
        m_tileS = description.tileS;
        m_tileT = description.tileT;
        // Filter value 2 is stored as 1, for in SetSampling a 2 means leaving the filter
        // unchanged.
        m_minFilter = description.minFilter == 2 ? 1 : description.minFilter;
        m_magFilter = description.magFilter == 2 ? 1 : description.magFilter;
        m_created = true;
        return true;
    }

    // The values are kept only if permanent is set; otherwise the call just binds. The result is
    // that of Bind, so permanent values are stored even when binding fails.
    bool MemoryTexture::SetSampling(int stage, bool permanent, int tileS, int tileT, int minFilter, int magFilter,
                                    int)
    {
        if (permanent)
        {
            m_tileS = tileS;
            m_tileT = tileT;
            if (minFilter != 2)
                m_minFilter = minFilter;
            if (magFilter != 2)
                m_magFilter = magFilter;
        }
        return Bind(stage);
    }

    // Frees the pixels but keeps the slots, the description and the created state, so the levels
    // can be uploaded again without another Create.
    void MemoryTexture::ReleaseDeviceObjects()
    {
        for (Image& image : m_images)
            image = Image{};
        m_filled.assign(m_filled.size(), false);
    }

    MemoryTexture::Image* MemoryTexture::Slot(int level, int face)
    {
        if (!m_created || level < 0 || level >= m_description.levels || face < 0 || face >= m_faces)
            return nullptr;
        // The faces of one level lie together: with 6 faces, level 2 face 3 is slot 15. GetLevel
        // uses the same formula.
        return &m_images[std::size_t(level) * std::size_t(m_faces) + std::size_t(face)];
    }

    bool MemoryTexture::Upload(int level, int format, const PixelBuffer& image, int face)
    {
        // Levels beyond the stored ones are accepted and ignored, so a caller may send a full
        // chain to a texture that keeps only one.
        if (m_created && level >= m_description.levels && face >= 0 && face < m_faces)
            return true;
        Image* slot = Slot(level, face);
        const Size size = HalveTo(m_description.size, level);
        if (!slot || image.GetWidth() != size.width || image.GetHeight() != size.height)
            return false;
        if (!image.GetData())
        {
            // A surface without pixels gives the level its storage in the texture's own format, contents unset
            // (a copy target filled from the frame buffer later).
            const std::int64_t storage = TextureLevelBytes(m_description.format, size.width, size.height);
            if (storage <= 0)
                return false;
            *slot = Image{m_description.format, size.width, size.height, std::vector<uint8_t>(std::size_t(storage))};
            m_filled[std::size_t(slot - m_images.data())] = true;
            return true;
        }
        const std::int64_t bytes = TextureLevelBytes(format, size.width, size.height);
        if (bytes <= 0)
            return false;
        // The new image is built aside and moved into the slot at the end, so a refused upload
        // leaves the old level intact.
        Image stored{format, size.width, size.height, {}};
        if (image.GetFormat() == PixelBuffer::kNoMemory)
        {
            // Stored bytes, already in the format they are described by.
            if (image.GetDataSize() < bytes)
                return false;
            stored.bytes.assign(image.GetData(), image.GetData() + bytes);
        }
        else
        {
            // Pixel rows: their layout must be the one the format names, or the texture would hold other colours.
            const int pixelBytes = PixelBytes(format);
            if (pixelBytes == 0 || image.GetBytesPerPixel() != pixelBytes)
                return false;
            const std::size_t rowBytes = std::size_t(pixelBytes) * std::size_t(size.width);
            stored.bytes.resize(rowBytes * std::size_t(size.height));
            // Copied row by row because the source rows may be padded, while the stored ones are
            // packed.
            for (int y = 0; y < size.height; ++y)
                std::memcpy(stored.bytes.data() + rowBytes * std::size_t(y), image.GetRow(y), rowBytes);
        }
        *slot = std::move(stored);
        m_filled[std::size_t(slot - m_images.data())] = true;
        return true;
    }

    bool MemoryTexture::UpdateRegion(int level, const Rect& rectangle, int format, const PixelBuffer& image,
                                     int face)
    {
        if (m_created && level >= m_description.levels && face >= 0 && face < m_faces)
            return true;
        Image* slot = Slot(level, face);
        // Block-compressed levels cannot be changed in part, and only a level that exists can be.
        if (!slot || !m_filled[std::size_t(slot - m_images.data())] || IsBlockCompressed(slot->format))
            return false;
        // Bytes are copied without conversion, so the slot, the named format and the image must
        // agree on the pixel size.
        const int pixelBytes = PixelBytes(slot->format);
        if (pixelBytes == 0 || PixelBytes(format) != pixelBytes || image.GetBytesPerPixel() != pixelBytes ||
            !image.GetData())
            return false;
        // A rectangle reaching outside the level is refused, not clipped, and this happens before
        // any row is written.
        const Rect inside = Rect::Intersect(rectangle, {0, 0, slot->width, slot->height});
        if (rectangle.IsEmpty() || !(inside == rectangle) || image.GetWidth() < rectangle.width ||
            image.GetHeight() < rectangle.height)
            return false;
        const std::size_t rowBytes = std::size_t(pixelBytes) * std::size_t(rectangle.width);
        for (int y = 0; y < rectangle.height; ++y)
        {
            // For a level 64 wide with 4-byte pixels, row 1 of a rectangle at 8, 2 starts at byte
            // (3 * 64 + 8) * 4 = 800.
            std::uint8_t* out = slot->bytes.data() +
                                (std::size_t(rectangle.y + y) * std::size_t(slot->width) + std::size_t(rectangle.x)) *
                                    std::size_t(pixelBytes);
            std::memcpy(out, image.GetRow(y), rowBytes);
        }
        return true;
    }

    bool MemoryTexture::Bind(int stage)
    {
        if (!m_created || stage < 0)
            return false;
        m_boundStage = stage;
        return true;
    }

    // The copy has the same description but empty levels, and its sampling starts from the
    // description rather than from later SetSampling calls. The caller owns it.
    DisplayTexture* MemoryTexture::Clone() const
    {
        auto* copy = new MemoryTexture();
        if (m_created)
            copy->Create(m_description);
        return copy;
    }

    const MemoryTexture::Image* MemoryTexture::GetLevel(int level, int face) const
    {
        if (!m_created || level < 0 || level >= m_description.levels || face < 0 || face >= m_faces)
            return nullptr;
        const std::size_t index = std::size_t(level) * std::size_t(m_faces) + std::size_t(face);
        return m_filled[index] ? &m_images[index] : nullptr;
    }

    // Counts filled levels of face 0 from the top and stops at the first gap: with levels 0, 1 and
    // 3 filled it returns 2. GetLevel gives null past the last level, which ends the loop.
    int MemoryTexture::GetLevelsUploaded() const
    {
        int count = 0;
        while (GetLevel(count, 0))
            ++count;
        return count;
    }
}
