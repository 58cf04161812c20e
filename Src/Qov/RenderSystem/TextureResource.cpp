/*
 * Reads, writes and uploads textures kept as a form with an INFO chunk and one MMAP chunk per mip
 * level, smallest level first. LoadBinary checks the description and fills m_image, whose blocks
 * are ordered by level and then by face; the getters answer from it, or with defaults while
 * nothing is loaded. Save and Upload both take their target format from GetDisplayFormat and fetch
 * each face through GetStoredLevelImage, which encodes it when that format differs from the stored
 * one.
 */
#include "Qov/RenderSystem/TextureResource.h"

#include "Qov/RenderSystem/BlockTextureEncoder.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/ChunkWriter.h"
#include "Qov/KernelStandard/Files/AtomicFile.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/TextureRes.h"

#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        constexpr int kMaxSide = 32768;

        // Each side is halved on its own and stops at 1: 256 x 64 after 7 steps is 2 x 1.
        Size HalveTo(Size size, int steps)
        {
            for (int i = 0; i < steps; ++i)
            {
                size.width = size.width > 1 ? size.width >> 1 : 1;
                size.height = size.height > 1 ? size.height >> 1 : 1;
            }
            return size;
        }

        // A description read from a file is only taken when every count and size in it can be trusted.
        bool Plausible(const TextureInfo& info)
        {
            // The sides are checked first, so FullMipCount only sees positive sizes within the
            // limit. Levels and depth are bounded next because their product sets how many blocks
            // LoadBinary allocates.
            if (info.width < 1 || info.height < 1 || info.width > kMaxSide || info.height > kMaxSide)
                return false;
            if (info.levels < 1 || info.levels > FullMipCount(info.width, info.height))
                return false;
            if (info.depth < 1 || info.depth > TextureResource::kMaxDepth)
                return false;
            return info.format < kTexFormatCount && TextureLevelBytes(info.format, 1, 1) > 0;
        }
    }

    void TextureInfo::Read(const std::uint8_t* bytes)
    {
        // The order of the pointers is the order in the file: fifteen little-endian 32-bit words
        // at offsets 0 to 56, then the anisotropy at 60. Write lists the same fields, and the two
        // lists must change together.
        std::int32_t* words[] = {&version, &dimension, &levels, &depth, &format, &width, &height, &hint,
                                 &tileS, &tileT, &reserved, &minFilter, &magFilter, &mipFilter, &alphaHint};
        for (int i = 0; i < 15; ++i)
            *words[i] = std::int32_t(LoadLE32(bytes + 4 * i));
        const std::uint32_t bits = LoadLE32(bytes + 60);
        // The float travels as its bit pattern, so Write and Read give back exactly the same
        // value.
        std::memcpy(&anisotropy, &bits, 4);
    }

    void TextureInfo::Write(std::uint8_t* bytes) const
    {
        const std::int32_t words[] = {version, dimension, levels, depth, format, width, height, hint,
                                      tileS, tileT, reserved, minFilter, magFilter, mipFilter, alphaHint};
        for (int i = 0; i < 15; ++i)
            StoreLE32(bytes + 4 * i, std::uint32_t(words[i]));
        std::uint32_t bits;
        std::memcpy(&bits, &anisotropy, 4);
        StoreLE32(bytes + 60, bits);
    }

    TextureResource::~TextureResource() = default;

    int TextureResource::LoadBinary(int, char* path)
    {
        // The old image goes first, so after a failed load the getters give their defaults rather
        // than stale values.
        m_image.reset();
        char qualified[kMaxLoadPath];
        // Without a database the path is used as it stands, and one of kMaxLoadPath characters or
        // more fails instead of being cut short.
        const bool named = GetDatabase() ? GetDatabase()->Qualify(qualified, kMaxLoadPath, path)
                                         : std::snprintf(qualified, sizeof qualified, "%s", path) < kMaxLoadPath;
        File file;
        if (!named || file.Open(qualified, kFileReadDetect) != kFileOk)
            return RES_FAILED_TO_LOAD;
        if (file.ReadFormHeader("MMTF") != 0)
            return RES_FAILED_TO_LOAD;

        // Zeroed, so that bytes the chunk does not fill read as 0 and not as leftovers of the
        // stack.
        std::uint8_t bytes[TextureInfo::kBytes] = {};
        int size = TextureInfo::kBytes;
        if (file.ReadChunk("INFO", size, bytes) != 0)
            return RES_FAILED_TO_LOAD;
        auto image = std::make_unique<TextureImage>();
        TextureInfo& info = image->info;
        info.Read(bytes);
        // Version 258 gets one face, two dimensions and the default anisotropy whatever its words
        // say, 259 only the default anisotropy, and 260 is taken as read. This comes before
        // Plausible, so the check sees the depth that is really used.
        switch (info.version)
        {
        case 258:
            info.depth = 1;
            info.dimension = kTwo;
            info.anisotropy = kDefaultAnisotropy;
            break;
        case 259:
            info.anisotropy = kDefaultAnisotropy;
            break;
        case 260:
            break;
        default:
            return RES_FAILED_TO_LOAD;
        }
        // A cube has six faces, and a smaller depth would leave some of them without pixels.
        if (info.version != 258 && info.dimension == kCube && info.depth < 6)
            return RES_FAILED_TO_LOAD;
        if (!Plausible(info))
            return RES_FAILED_TO_LOAD;

        image->blocks.resize(std::size_t(info.levels) * std::size_t(info.depth));
        const Size base{info.width, info.height};
        // k counts the levels read and not the chunks, so a chunk with another tag is passed over
        // without using up a level.
        for (int k = 0; k < info.levels;)
        {
            char tag[4];
            int chunkSize = 0;
            if (file.ReadChunkHeader(tag, chunkSize) != 0)
                return RES_FAILED_TO_LOAD;
            if (std::memcmp(tag, "MMAP", 4) != 0)
            {
                file.Seek(chunkSize, 1);
                continue;
            }
            // The file runs from the smallest level to the largest: with 9 levels the first MMAP
            // chunk is level 8 and the last is level 0.
            const int level = info.levels - 1 - k;
            const Size levelSize = HalveTo(base, level);
            // Each face must hold exactly what its size and format call for, or the display would read past it.
            const std::int64_t faceBytes = TextureLevelBytes(info.format, levelSize.width, levelSize.height);
            // Six RGBA8888 faces of 64 x 64 take 16384 bytes each, so the chunk must say 98304.
            // The product is formed in 64 bits, as one face of 32768 x 32768 already needs
            // 4294967296 bytes. Since chunkSize is an int, a match also shows that faceBytes fits
            // the int casts below.
            if (std::int64_t(chunkSize) != faceBytes * info.depth)
                return RES_FAILED_TO_LOAD;
            // The level's memory is only taken once the file is known to hold its bytes.
            if (std::int64_t(chunkSize) > std::int64_t(file.Size()) - file.Tell())
                return RES_FAILED_TO_LOAD;
            for (int face = 0; face < info.depth; ++face)
            {
                // The faces of a level lie side by side: with depth 6, face 3 of level 2 is block
                // 15. GetLevelImage uses the same index.
                auto& block = image->blocks[std::size_t(level) * std::size_t(info.depth) + std::size_t(face)];
                block.resize(std::size_t(faceBytes));
                if (file.Read(block.data(), int(faceBytes), 1) != int(faceBytes))
                    return RES_FAILED_TO_LOAD;
            }
            ++k;
        }
        // Only a completely read image becomes visible; the earlier returns drop the partly filled
        // one.
        m_image = std::move(image);
        return RES_OK;
    }

    bool TextureResource::Unload()
    {
        m_image.reset();
        return true;
    }

    int TextureResource::GetDataSize()
    {
        if (!m_image)
            return 0;
        const TextureInfo& info = m_image->info;
        std::int64_t total = 0;
        for (int level = 0; level < info.levels; ++level)
        {
            const Size s = HalveTo({info.width, info.height}, level);
            // Each pixel counts as four bytes whatever the stored format, so this is an estimate:
            // a 64 x 64 image with one face and all 7 levels has 5461 pixels and gives 21844.
            total += std::int64_t(info.depth) * s.width * s.height * 4;
        }
        // The sum is kept in 64 bits and capped, because level 0 of a 32768 x 32768 image alone
        // would pass the int result.
        return total > 0x7FFFFFFF ? 0x7FFFFFFF : int(total);
    }

    bool TextureResource::IsReady() { return GetState() == ResourceState::Available; }
    int TextureResource::GetAlphaHint() { return m_image ? m_image->info.alphaHint : -1; }
    int TextureResource::GetDimension() { return m_image ? m_image->info.dimension : kTwo; }
    int TextureResource::GetDepth() { return m_image ? m_image->info.depth : 1; }
    Size TextureResource::GetSize() { return m_image ? Size{m_image->info.width, m_image->info.height} : Size{}; }
    float TextureResource::GetAnisotropy()
    {
        return m_image ? m_image->info.anisotropy : kDefaultAnisotropy;
    }
    // LoadBinary reads all the levels itself, so there is nothing further to load here.
    void TextureResource::Preload(bool) {}
    int TextureResource::GetFormat() { return m_image ? m_image->info.format : TextureManager::Defaults().format; }
    int TextureResource::GetHint() { return m_image ? m_image->info.hint : kDefaultTextureHint; }
    int TextureResource::GetTileS() { return m_image ? m_image->info.tileS : kDefaultTextureTile; }
    int TextureResource::GetTileT() { return m_image ? m_image->info.tileT : kDefaultTextureTile; }
    // Upload replaces a filter value of 2 with the one from the options, so without an image the
    // three filters follow the options.
    int TextureResource::GetMinFilter() { return m_image ? m_image->info.minFilter : 2; }
    int TextureResource::GetMagFilter() { return m_image ? m_image->info.magFilter : 2; }
    int TextureResource::GetMipFilter() { return m_image ? m_image->info.mipFilter : 2; }
    int TextureResource::GetMipLevels() { return m_image ? m_image->info.levels : 0; }

    PixelBuffer* TextureResource::GetLevelImage(int level, int face, Size size)
    {
        if (!m_image || level < 0 || level >= m_image->info.levels || face < 0 || face >= m_image->info.depth)
            return nullptr;
        auto& block = m_image->blocks[std::size_t(level) * std::size_t(m_image->info.depth) + std::size_t(face)];
        // The caller owns the buffer. Its kNoMemory format is what WriteLevel looks for to write
        // the bytes as one run instead of row by row.
        auto* buffer = new PixelBuffer;
        buffer->Create(size, 0, PixelBuffer::kNoMemory, block.data(), std::int64_t(block.size()));
        return buffer;
    }

    int TextureResource::ChooseDisplayFormat()
    {
        const int source = GetFormat();
        const Size size = GetSize();
        if (size.width > size.height || GetHint() == 1)
            return source;
        const int preferred = TextureManager::Defaults().format;
        // Compression is only considered when the options prefer a block kind and the source is
        // not in one yet; otherwise the stored format is kept.
        if (!IsBlockCompressed(preferred) || IsBlockCompressed(source))
            return source;
        // The alpha hint can overrule the preferred kind. With DXT5 preferred, hint 1 gives DXT5,
        // hint 2 gives DXT1 with one-bit alpha, and other values, -1 included, give plain DXT1.
        switch (GetAlphaHint())
        {
        case 1:
            if (preferred == kTexDXT1 || preferred == kTexDXT1Alpha)
            {
                // DXT1 keeps no alpha or one bit of it: clouds and haze would turn into opaque sheets.
                if (!m_toldUncompressed)
                {
                    // The format is worked out again for each upload and save; the flag keeps the
                    // message to one per resource.
                    m_toldUncompressed = true;
                    static LogSource* log = Log::GetSource("TextureResource");
                    Log::Print(log,
                               "%s: block format %d cannot hold its semitransparent alpha, kept uncompressed as %d",
                               GetName().Text() ? GetName().Text() : "", preferred, source);
                }
                return source;
            }
            return preferred;
        case 2:
            return kTexDXT1Alpha;
        default:
            return kTexDXT1;
        }
    }

    int TextureResource::WithoutEncoding(int wanted)
    {
        // Pixels encode to any block kind; blocks of one kind are not made into another.
        const int source = GetFormat();
        // With DXT1 stored, a wish for DXT5 comes back as DXT1; with RGBA8888 stored it passes,
        // and the encoding happens later in GetStoredLevelImage.
        if (!IsBlockCompressed(wanted) || wanted == source || !IsBlockCompressed(source))
            return wanted;
        static LogSource* log = Log::GetSource("TextureResource");
        Log::Print(log, "%s: block format %d is not re-encoded, kept as %d instead of %d",
                   GetName().Text() ? GetName().Text() : "", source, source, wanted);
        return source;
    }

    PixelBuffer* TextureResource::GetStoredLevelImage(int level, int face, Size size, int format)
    {
        std::unique_ptr<PixelBuffer> image(GetLevelImage(level, face, size));
        // A null image or one without data is passed on as it is, because the callers test for
        // both. The caller owns what is returned; when an encoded image is returned instead, the
        // stored one is freed here.
        if (!image || !image->GetData() || format == GetFormat())
            return image.release();
        // Only encoding into a block kind differs from what is stored (see WithoutEncoding). A prepared file's
        // level is its stored texels, read in the file's own kind.
        return IsBlockCompressed(format) ? EncodeBlockTexture(*image, format, GetFormat()) : nullptr;
    }

    int TextureResource::GetDisplayFormat() { return WithoutEncoding(ChooseDisplayFormat()); }

    bool TextureResource::Save(const char* path, Display* display)
    {
        const Size size = GetSize();
        if (!path || !*path || size.width < 1 || size.height < 1)
            return false;
        AtomicFile save;
        if (!save.Open(path, kFileWrite))
            return false;
        bool ok;
        try
        {
            ok = WriteFile(save.GetFile(), display);
        }
        catch (const Exception& e)
        {
            // A full disk, say: the temporary goes and any old file stays.
            static LogSource* const source = Log::GetSource("Texture");
            source->SetLevel(kLogErr);
            Log::Print(source, "%s: not written: %s", path, e.GetReason());
            ok = false;
        }
        // Commit runs only after WriteFile succeeded, so a partly written form does not take the
        // place of the file.
        return ok && save.Commit();
    }

    bool TextureResource::WriteFile(File& file, Display*)
    {
        const Size size = GetSize();
        const int levels = FullMipCount(size.width, size.height);
        // The file holds every level down to 1 x 1; a shorter stored chain cannot supply the rest.
        if (GetMipLevels() < levels)
            return false;
        const int format = GetDisplayFormat();
        // GetStoredLevelImage converts into block kinds only, so other changes of format are
        // turned down before anything is written.
        if (format != GetFormat() && !IsBlockCompressed(format))
            return false;

        ChunkWriter form(file);
        // The form stays open until the last level is written, so that the INFO and MMAP chunks
        // lie inside it.
        form.BeginForm(file, "MMTF");
        TextureInfo info;
        // LoadBinary takes depth, dimension and anisotropy of version 260 from the file, whereas
        // the older versions would have some of them replaced.
        info.version = 260;
        info.dimension = GetDimension();
        info.levels = levels;
        info.depth = GetDepth();
        info.format = format;
        info.width = size.width;
        info.height = size.height;
        info.hint = GetHint();
        info.tileS = GetTileS();
        info.tileT = GetTileT();
        info.reserved = 0;
        info.minFilter = GetMinFilter();
        info.magFilter = GetMagFilter();
        info.mipFilter = GetMipFilter();
        info.alphaHint = GetAlphaHint();
        info.anisotropy = GetAnisotropy();
        std::uint8_t bytes[TextureInfo::kBytes];
        info.Write(bytes);
        {
            ChunkWriter chunk(file);
            chunk.BeginChunk(file, "INFO");
            if (file.Write(bytes, TextureInfo::kBytes, 1) != TextureInfo::kBytes)
                return false;
            chunk.EndChunk();
        }
        // LoadBinary counts on this order, smallest level first: a 256 x 256 texture is written
        // from level 8 down to level 0.
        for (int level = levels - 1; level >= 0; --level)
        {
            if (!WriteLevel(file, level, HalveTo(size, level), format))
                return false;
        }
        form.EndChunk();
        return true;
    }

    bool TextureResource::WriteLevel(File& file, int level, Size size, int format)
    {
        const std::int64_t faceBytes = TextureLevelBytes(format, size.width, size.height);
        if (faceBytes <= 0)
            return false;
        ChunkWriter chunk(file);
        chunk.BeginChunk(file, "MMAP");
        // One chunk holds all the faces of the level in a row, which is why LoadBinary expects
        // faceBytes times the depth.
        const int depth = GetDepth();
        for (int face = 0; face < depth; ++face)
        {
            std::unique_ptr<PixelBuffer> image(GetStoredLevelImage(level, face, size, format));
            if (!image || !image->GetData())
                return false;
            if (image->GetFormat() == PixelBuffer::kNoMemory)
            {
                // The byte count must match exactly, or LoadBinary would refuse the chunk when the
                // file is read back.
                if (image->GetDataSize() != faceBytes ||
                    file.Write(image->GetData(), int(faceBytes), 1) != int(faceBytes))
                    return false;
                continue;
            }
            // A pixel buffer: its rows, without the pitch padding, must make up the stored face.
            const std::int64_t rowBytes = std::int64_t(image->GetBytesPerPixel()) * image->GetWidth();
            // For 100 x 50 pixels of 4 bytes a row is 400 bytes and the face 20000. Only those 400
            // bytes are written from each row, even where the pitch is longer.
            if (image->GetWidth() != size.width || image->GetHeight() != size.height ||
                rowBytes * image->GetHeight() != faceBytes)
                return false;
            for (int y = 0; y < image->GetHeight(); ++y)
            {
                if (file.Write(image->GetRow(y), int(rowBytes), 1) != int(rowBytes))
                    return false;
            }
        }
        chunk.EndChunk();
        return true;
    }

    // Returns 0 on success and 1 on failure, which TextureRes::Upload turns into kUploaded or
    // kUploadFailed. A failure after Create leaves the faces sent so far in the display texture.
    int TextureResource::Upload(DisplayTexture* texture)
    {
        if (!texture)
            return 1;
        const TextureDefaults& defaults = TextureManager::Defaults();
        const int destination = GetDisplayFormat();
        const int source = GetFormat();
        // Conversions only ever produce block-compressed data (see WithoutEncoding).
        if (destination != source && !IsBlockCompressed(destination))
            return 1;
        const Size full = GetSize();
        const int stored = GetMipLevels();
        int skip = 0;
        // One side above the threshold is enough. With threshold 64 and reduction 2, a 256 x 256
        // texture of 9 levels leaves out two and is created as 64 x 64 with 7 levels, while a 64 x
        // 64 one keeps them all. A negative reduction counts as 0, and a texture with a single
        // level is not reduced, having nothing smaller to show.
        if (stored > 1 && (full.width > defaults.resolutionThreshold || full.height > defaults.resolutionThreshold))
            skip = defaults.resolutionReduction > 0 ? defaults.resolutionReduction : 0;

        TextureDescription description;
        if (stored > skip)
        {
            description.size = HalveTo(full, skip);
            description.levels = stored - skip;
        }
        else
        {
            // Every stored level is left out: the display texture keeps one 1 x 1 level.
            description.size = {1, 1};
            description.levels = 1;
        }
        description.format = destination;
        description.dimension = GetDimension();
        description.depth = GetDepth();
        description.anisotropy = GetAnisotropy();
        description.hint = GetHint();
        // A filter value of 2 means that the texture leaves the choice to the options; other
        // values win over them.
        description.minFilter = GetMinFilter() == 2 ? defaults.minFilter : GetMinFilter();
        description.magFilter = GetMagFilter() == 2 ? defaults.magFilter : GetMagFilter();
        description.mipFilter = GetMipFilter() == 2 ? defaults.mipFilter : GetMipFilter();
        description.tileS = GetTileS();
        description.tileT = GetTileT();
        if (!texture->Create(description))
            return 1;

        const int faces = GetDepth();
        for (int level = skip; level < stored; ++level)
        {
            const Size levelSize = HalveTo(full, level);
            for (int face = 0; face < faces; ++face)
            {
                // Stored and display levels are numbered apart: with skip at 2, stored level 2
                // goes to display level 0. The image is fetched in the destination format, so
                // encoding happens here, one face at a time.
                std::unique_ptr<PixelBuffer> image(GetStoredLevelImage(level, face, levelSize, destination));
                if (!image || !image->GetData() || !texture->Upload(level - skip, destination, *image, face))
                    return 1;
            }
        }
        return 0;
    }

    TextureRes* TextureResource::CreateTexture(const PooledString& name, TextureManager* manager)
    {
        // The extra use keeps the resource while the object is being made.
        AddUse();
        auto* texture = new TextureRes(name, manager, this);
        // The use taken by the TextureRes constructor remains, so the resource is now held by the
        // texture.
        DropUse();
        return texture;
    }
}
