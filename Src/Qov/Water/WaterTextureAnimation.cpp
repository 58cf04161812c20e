/*
 * Encodes water height grids as 32-bit words and uploads such words as textures, through three
 * entry points that share one path. The frame size, spacing and height range are fixed first,
 * Clear then drops the textures of an earlier run, and the frames follow in order.
 * BuildFromAnimation encodes and uploads, BakeFrames only encodes, and BuildFromFrameData only
 * uploads words laid out as BakeFrames leaves them. AddTexture reads m_size to know how many words
 * to take, so the size must be set before it runs.
 */
#include "Qov/Water/WaterTextureAnimation.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Water/WaterAnimation.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        int g_buildCounter = 0;

        // Nearest, ties to even, as a byte.
        uint32_t ToByte(float value)
        {
            // In the default rounding mode 254.5 gives 254 and 127.5 gives 128. The clamp comes
            // before the cast because converting a negative value to an unsigned integer can be
            // undefined.
            const float r = std::nearbyint(value);
            return uint32_t(r < 0.0f ? 0.0f : r > 255.0f ? 255.0f : r);
        }
    }

    WaterTextureAnimation::~WaterTextureAnimation() { Clear(); }

    void WaterTextureAnimation::Clear()
    {
        for (Texture* texture : m_textures)
            texture->Release();
        m_textures.clear();
    }

    // Takes each normal from central differences: a cell's two neighbours lie 2 x spacing apart,
    // so (left - right, above - below, 2 x spacing) points along the normal without dividing.
    // normalScale stretches only x and y, which makes slopes look steeper.
    void WaterTextureAnimation::EncodeFrame(const WaterGrid<float>& heights, float spacing, float normalScale,
                                            float maxHeight, uint32_t* out)
    {
        const int w = heights.Width(), h = heights.Height();
        const float nz = 2.0f * spacing;
        for (int i = 0; i < h; ++i)
        {
            // Wrapping keeps the slopes continuous where the texture repeats: in a grid 4 high,
            // row 0 takes row 3 as the one above.
            const int above = i == 0 ? h - 1 : i - 1;
            const int below = i == h - 1 ? 0 : i + 1;
            for (int j = 0; j < w; ++j)
            {
                const int left = j == 0 ? w - 1 : j - 1;
                const int right = j == w - 1 ? 0 : j + 1;
                const float nx = normalScale * (heights.At(left, i) - heights.At(right, i));
                const float ny = normalScale * (heights.At(j, above) - heights.At(j, below));
                const float f = 127.5f / std::sqrt(nx * nx + ny * ny + nz * nz);
                uint32_t height = 0;
                if (maxHeight != 0.0f)
                {
                    float sample = heights.At(j, i);
                    sample = sample < -maxHeight ? -maxHeight : sample > maxHeight ? maxHeight : sample;
                    height = ToByte(sample * 127.5f / maxHeight + 127.5f - 0.5f);
                }
                // The offsets add up to 127, so 0 is stored as 127 and full scale as 254. Flat
                // water at height 0, with spacing 1 and a height range above 0, has nz = 2 and f =
                // 63.75; z is then 127.5 + 127 = 254.5, rounded to 254, and the word is
                // 0x7F7F7FFE.
                out[size_t(j) + size_t(i) * size_t(w)] = height << 24 | ToByte(f * nx + 127.5f - 0.5f) << 16 |
                                                         ToByte(f * ny + 127.5f - 0.5f) << 8 |
                                                         ToByte(f * nz + 127.5f - 0.5f);
            }
        }
    }

    bool WaterTextureAnimation::AddTexture(RenderKernel* kernel, const uint32_t* words, const char* name)
    {
        Display* display = kernel ? kernel->GetDisplay() : nullptr;
        DisplayTexture* surface = display ? display->CreateTexture() : nullptr;
        if (!surface)
            return false;
        TextureDescription description;
        description.size = m_size;
        description.format = kTexRGBA8888;
        description.levels = 1;
        description.minFilter = description.magFilter = 1;
        description.tileS = description.tileT = 2;
        PixelBuffer image;
        bool ok = surface->Create(description) &&
                  image.Create(m_size, 0, PixelBuffer::kARGB, nullptr, 0) && image.GetData();
        // Copied row by row, as the image's pitch may differ from width x 4 bytes while the words
        // are tightly packed.
        for (int row = 0; ok && row < m_size.height; ++row)
            std::memcpy(image.GetData() + size_t(row) * size_t(image.GetPitch()), words + size_t(row) * size_t(m_size.width),
                        size_t(m_size.width) * 4);
        ok = ok && surface->Upload(0, kTexRGBA8888, image, 0);
        if (!ok)
        {
            // No Texture holds the surface yet, so it has to be released here.
            surface->Release();
            return false;
        }
        m_textures.push_back(new Texture(PooledString(name), kernel->GetTextureManager(), surface, 1));
        return true;
    }

    void WaterTextureAnimation::TakeSizes(WaterAnimation* animation, float worldSize)
    {
        m_size = {animation->Width(), animation->Height()};
        m_maxHeight = animation->GetMaxHeight();
        m_spacing = m_size.width > 0 ? worldSize / float(m_size.width) : 0.0f;
    }

    // Stops with false at the first missing frame or failed upload; the textures added until then
    // stay in the list until the next Clear.
    bool WaterTextureAnimation::BuildFromAnimation(RenderKernel* kernel, const WaterFrameClock& clock,
                                                   WaterAnimation* animation, float worldSize, float normalScale)
    {
        const int build = ++g_buildCounter;
        TakeSizes(animation, worldSize);
        Clear();
        // One buffer serves all frames, since AddTexture copies the words before the next frame
        // overwrites them.
        std::vector<uint32_t> words(size_t(m_size.width) * size_t(m_size.height));
        for (int n = 0; n < clock.frameCount; ++n)
        {
            const WaterGrid<float>* frame = animation->GetFrame(n);
            if (!frame)
                return false;
            EncodeFrame(*frame, m_spacing, normalScale, m_maxHeight, words.data());
            char name[64];
            std::snprintf(name, sizeof name, "WaterBumpTex%d_%d", build, n);
            if (!AddTexture(kernel, words.data(), name))
                return false;
        }
        return true;
    }

    bool WaterTextureAnimation::BuildFromFrameData(RenderKernel* kernel, int frameCount, int width, int height,
                                                   const uint32_t* frames, float worldSize, float maxHeight)
    {
        ++g_buildCounter;
        m_size = {width, height};
        m_maxHeight = maxHeight;
        m_spacing = width > 0 ? worldSize / float(width) : 0.0f;
        Clear();
        const size_t frameWords = size_t(width) * size_t(height);
        for (int n = 0; n < frameCount; ++n)
        {
            char name[32];
            std::snprintf(name, sizeof name, "BumpTex_%d", n);
            if (!AddTexture(kernel, frames + size_t(n) * frameWords, name))
                return false;
        }
        return true;
    }

    // Also releases the textures held so far. A frame the animation does not give keeps the zeros
    // of the () initialiser, so later frames still stand at their own offsets; a negative count
    // gives an empty block.
    std::unique_ptr<uint32_t[]> WaterTextureAnimation::BakeFrames(int frameCount, WaterAnimation* animation,
                                                                  float worldSize, float normalScale)
    {
        TakeSizes(animation, worldSize);
        Clear();
        const size_t frameWords = size_t(m_size.width) * size_t(m_size.height);
        std::unique_ptr<uint32_t[]> block(new uint32_t[frameWords * size_t(frameCount > 0 ? frameCount : 0)]());
        for (int n = 0; n < frameCount; ++n)
            if (const WaterGrid<float>* frame = animation->GetFrame(n))
                EncodeFrame(*frame, m_spacing, normalScale, m_maxHeight, block.get() + size_t(n) * frameWords);
        return block;
    }
}
