// Prepared texture files through the texture resource's loader. A file that loads hands out every level and face
// it describes, uploads to a display texture in memory, and one saved again loads back with the same description
// and the same bytes.
#include "FuzzInput.h"

#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/TextureResource.h"

#include <cstring>
#include <memory>

using namespace Qov;

namespace
{
    Size LevelSize(const TextureInfo& info, int level)
    {
        Size size{info.width, info.height};
        for (int i = 0; i < level; ++i)
            size = {size.width > 1 ? size.width >> 1 : 1, size.height > 1 ? size.height >> 1 : 1};
        return size;
    }

    // Saving writes the current version and clears the reserved word; everything else must come back.
    bool SameImage(const TextureImage& a, const TextureImage& b)
    {
        TextureInfo expected = a.info;
        expected.version = b.info.version;
        expected.reserved = b.info.reserved;
        std::uint8_t left[TextureInfo::kBytes], right[TextureInfo::kBytes];
        expected.Write(left);
        b.info.Write(right);
        return std::memcmp(left, right, sizeof left) == 0 && a.blocks == b.blocks;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    char path[Resource::kMaxLoadPath];
    std::snprintf(path, sizeof path, "%s", QovFuzz::WriteInput(data, size, "input.texture"));
    TextureResource texture(PooledString("input.texture"), nullptr);
    QovFuzz::Guarded([&] {
        if (texture.LoadBinary(0, path) != RES_OK)
        {
            QovFuzz::Check(texture.GetImage() == nullptr, "a failed load left an image behind");
            return;
        }
        const TextureImage* image = texture.GetImage();
        QovFuzz::Check(image != nullptr, "a loaded texture has no image");
        const TextureInfo& info = image->info;
        (void)texture.GetDataSize();
        for (int level = 0; level < info.levels; ++level)
            for (int face = 0; face < info.depth; ++face)
            {
                std::unique_ptr<PixelBuffer> buffer(texture.GetLevelImage(level, face, LevelSize(info, level)));
                QovFuzz::Check(buffer && buffer->GetData(), "a described level has no image");
            }
        QovFuzz::Check(!texture.GetLevelImage(info.levels, 0, {1, 1}), "a level past the chain has an image");

        auto* memory = new MemoryTexture;
        (void)texture.Upload(memory);
        memory->Release();

        char saved[Resource::kMaxLoadPath];
        std::snprintf(saved, sizeof saved, "%s", QovFuzz::WriteInput(nullptr, 0, "saved.texture"));
        if (!texture.Save(saved, nullptr))
            return;
        TextureResource again(PooledString("saved.texture"), nullptr);
        QovFuzz::Check(again.LoadBinary(0, saved) == RES_OK, "a saved texture does not load");
        QovFuzz::Check(SameImage(*again.GetImage(), *image), "a saved texture loads back changed");
        again.Unload();
    });
    texture.Unload();
    return 0;
}
