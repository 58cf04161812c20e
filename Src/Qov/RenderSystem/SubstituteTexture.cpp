/*
 * Provides one shared two-colour chequer texture, created on first request and handed out by
 * reference count. The device image is made only when the texture is first marked used or bound,
 * and a failed attempt is repeated at the next such call. The image has a full chain of levels,
 * each reduced from the same chequer.
 */
#include "Qov/RenderSystem/SubstituteTexture.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/RenderSystem/TextureNames.h"
#include "Qov/RenderSystem/TextureRes.h"

#include <cstring>
#include <memory>

namespace Qov
{
    namespace
    {
        // Holds no reference of its own: the destructor clears it, and the next Acquire then makes
        // a new texture.
        SubstituteTexture* g_substitute = nullptr;
    }

    SubstituteTexture::SubstituteTexture(TextureManager* manager, Display* display)
        : Texture(TextureNames::Substitute(), manager), m_display(display)
    {
    }

    SubstituteTexture::~SubstituteTexture()
    {
        if (g_substitute == this)
            g_substitute = nullptr;
    }

    // Each call gives the caller a reference to release. While an instance exists both arguments
    // are ignored, so the first caller decides the manager and display.
    SubstituteTexture* SubstituteTexture::Acquire(TextureManager* manager, Display* display)
    {
        if (g_substitute)
        {
            g_substitute->AddRef();
            return g_substitute;
        }
        g_substitute = new SubstituteTexture(manager, display ? display : TextureDisplayOf(manager));
        return g_substitute;
    }

    SubstituteTexture* SubstituteTexture::Current() { return g_substitute; }

    // A clone is the same object with one more reference, which keeps the texture single.
    Texture* SubstituteTexture::Clone()
    {
        AddRef();
        return this;
    }

    bool SubstituteTexture::MarkUsed() { return MakeImage() && Texture::MarkUsed(); }

    void SubstituteTexture::Bind(int stage)
    {
        MakeImage();
        Texture::Bind(stage);
    }

    // Reports success but changes nothing, so no user can paint over the image the others share.
    bool SubstituteTexture::UpdateRegion(int, int, const PixelBuffer&, int) { return true; }

    void SubstituteTexture::FillChequer(PixelBuffer& image)
    {
        for (int i = 0; i < image.GetHeight(); ++i)
        {
            std::uint8_t* row = image.GetRow(i);
            for (int j = 0; j < image.GetWidth(); ++j)
            {
                static const std::uint8_t kRed[3] = {255, 68, 68};
                static const std::uint8_t kGreen[3] = {34, 255, 34};
                // Picks the colour by which side of 8 the row and column fall on. Row 0, column 0
                // is below 8 in both, so green; row 0, column 8 differs, so red, written at bytes
                // 24 to 26; row 8, column 8 is green again.
                std::memcpy(row + 3 * j, (i < 8) != (j < 8) ? kRed : kGreen, 3);
            }
        }
    }

    // Returns true at once when the image exists. Otherwise creates the device texture, fills
    // level 0 and uploads the smaller levels; any failed step stops the rest.
    bool SubstituteTexture::MakeImage()
    {
        if (m_displayTexture)
            return true;
        if (!m_display)
            return false;
        m_displayTexture = m_display->CreateTexture();
        if (!m_displayTexture)
            return false;
        TextureDescription description;
        description.size = {kSide, kSide};
        description.format = kTexBGR888; // three bytes a pixel, red first
        description.dimension = 0;
        description.levels = kLevels;
        description.depth = 0;
        description.anisotropy = 1.0f;
        description.hint = 0;
        description.minFilter = 1;
        description.magFilter = 1;
        description.mipFilter = 0;
        description.tileS = 2;
        description.tileT = 2;
        PixelBuffer image;
        bool ok = m_displayTexture->Create(description) &&
                  image.Create({kSide, kSide}, 0, PixelBuffer::kRGB24, nullptr, 0) && image.GetData();
        if (ok)
        {
            FillChequer(image);
            ok = m_displayTexture->Upload(0, kTexBGR888, image, 0);
        }
        for (int level = 1; ok && level < kLevels; ++level)
        {
            // Level 1 is half of kSide, level 2 a quarter. Each is reduced from the full image
            // rather than from the level before.
            const int side = kSide >> level;
            std::unique_ptr<PixelBuffer> smaller(image.Downsample(side, side));
            ok = smaller && m_displayTexture->Upload(level, kTexBGR888, *smaller, 0);
        }
        if (!ok)
        {
            // A half-made texture is dropped and the pointer cleared, since a pointer left set
            // would make the next call report success.
            m_displayTexture->Release();
            m_displayTexture = nullptr;
        }
        return ok;
    }
}
