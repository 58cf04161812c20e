#pragma once
// Base of a display's textures. Drivers upload levels to their device; the base builds the mipmap chain.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/ReferenceCount.h"

#include <cstdint>

namespace Qov
{
    class DisplayTexture : public ReferenceCount
    {
    public:
        enum Flags : uint32_t
        {
            kMipmapped = 2
        };

        uint32_t GetFlags() const { return m_flags; }
        void SetFlags(uint32_t flags) { m_flags = flags; }
        int GetWidth() const { return m_width; }
        int GetHeight() const { return m_height; }

        // Uploads level 0 of the rectangle of the image and, when mipmapped, every smaller level down to 1x1;
        // stops at the first failed upload (false).
        bool UploadWithMipmaps(const PixelBuffer& image, const Rect& rectangle);
        // Number of levels for a size: 1 plus the halvings of the larger side down to 1.
        static int LevelCount(int width, int height);

        virtual bool UploadLevel(int level, const PixelBuffer& image, const Rect& rectangle) = 0;

    protected:
        ~DisplayTexture() override = default;

        uint32_t m_flags = 0;
        int m_width = 0;
        int m_height = 0;
    };

    // A texture kept in process memory: every level as its own image in format 2. Used by displays without
    // a device.
    class MemoryTexture : public DisplayTexture
    {
    public:
        static constexpr int kMaxLevels = 16;

        bool UploadLevel(int level, const PixelBuffer& image, const Rect& rectangle) override;
        const PixelBuffer* GetLevel(int level) const;
        int GetLevelsUploaded() const { return m_levels; }

    protected:
        ~MemoryTexture() override;

    private:
        PixelBuffer* m_level[kMaxLevels] = {};
        int m_levels = 0;
    };
}
