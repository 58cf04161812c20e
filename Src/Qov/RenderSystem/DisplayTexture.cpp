#include "Qov/RenderSystem/DisplayTexture.h"

#include <algorithm>

namespace Qov
{
    int DisplayTexture::LevelCount(int width, int height)
    {
        int size = std::max(width, height);
        int levels = 1;
        while (size >= 2)
        {
            size /= 2;
            ++levels;
        }
        return levels;
    }

    bool DisplayTexture::UploadWithMipmaps(const PixelBuffer& image, const Rect& rectangle)
    {
        if (!UploadLevel(0, image, rectangle))
            return false;
        if (!(m_flags & kMipmapped))
            return true;
        int levels = LevelCount(rectangle.width, rectangle.height);
        int width = rectangle.width;
        int height = rectangle.height;
        PixelBuffer* region = nullptr;
        const PixelBuffer* source = &image;
        if (!(rectangle == image.GetBounds()))
        {
            region = PixelBuffer::PixelBufferFromRect(image, rectangle);
            if (!region)
                return false;
            source = region;
        }
        bool ok = true;
        for (int level = 1; level < levels && ok; ++level)
        {
            width = std::max(1, width / 2);
            height = std::max(1, height / 2);
            PixelBuffer* scaled = source->Downsample(width, height);
            ok = scaled && UploadLevel(level, *scaled, scaled->GetBounds());
            delete scaled;
        }
        delete region;
        return ok;
    }

    MemoryTexture::~MemoryTexture()
    {
        for (PixelBuffer* p : m_level)
            delete p;
    }

    bool MemoryTexture::UploadLevel(int level, const PixelBuffer& image, const Rect& rectangle)
    {
        if (level < 0 || level >= kMaxLevels)
            return false;
        Rect r = Rect::Intersect(rectangle, image.GetBounds());
        if (r.IsEmpty())
            return false;
        auto* copy = new PixelBuffer();
        if (!copy->Create({r.width, r.height}, 0, PixelBuffer::kARGB, nullptr, 0))
        {
            delete copy;
            return false;
        }
        copy->BlitOpaque(image, {0, 0}, r, copy->GetBounds());
        delete m_level[level];
        m_level[level] = copy;
        if (level == 0)
        {
            m_width = r.width;
            m_height = r.height;
        }
        m_levels = std::max(m_levels, level + 1);
        return true;
    }

    const PixelBuffer* MemoryTexture::GetLevel(int level) const
    {
        return level >= 0 && level < kMaxLevels ? m_level[level] : nullptr;
    }
}
