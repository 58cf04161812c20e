#pragma once
// Turns the height frames of a water animation into bump textures, one a frame: the surface normal in the colour
// channels and the height in alpha. The same words can be baked into one block (a "WANI" file's frames) and
// turned back into textures without running the animation.
#include "Qov/KernelStandard/Math/Point.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    class RenderKernel;
    class Texture;
    class WaterAnimation;
    struct WaterFrameClock;
    template <class Sample>
    class WaterGrid;

    class WaterTextureAnimation
    {
    public:
        WaterTextureAnimation() = default;
        virtual ~WaterTextureAnimation();
        WaterTextureAnimation(const WaterTextureAnimation&) = delete;
        WaterTextureAnimation& operator=(const WaterTextureAnimation&) = delete;

        // Textures from precomputed words (frame n at word n x width x height), named "BumpTex_<n>".
        virtual bool BuildFromFrameData(RenderKernel* kernel, int frameCount, int width, int height,
                                        const uint32_t* frames, float worldSize, float maxHeight);
        // One texture per clock frame of the animation, named "WaterBumpTex<build>_<n>".
        virtual bool BuildFromAnimation(RenderKernel* kernel, const WaterFrameClock& clock, WaterAnimation* animation,
                                        float worldSize, float normalScale);
        // The words of frameCount frames of the animation, frame after frame.
        virtual std::unique_ptr<uint32_t[]> BakeFrames(int frameCount, WaterAnimation* animation, float worldSize,
                                                       float normalScale);
        // Releases every texture.
        virtual void Clear();

        int GetTextureCount() const { return int(m_textures.size()); }
        Texture* GetTexture(int index) const { return m_textures[size_t(index)]; }
        Size GetSize() const { return m_size; }
        float GetSpacing() const { return m_spacing; }
        float GetMaxHeight() const { return m_maxHeight; }

        // One frame's words: normal x, y, z in bits 16-23, 8-15, 0-7 and the height in bits 24-31. Neighbours
        // wrap around the edges.
        static void EncodeFrame(const WaterGrid<float>& heights, float spacing, float normalScale, float maxHeight,
                                uint32_t* out);

    private:
        bool AddTexture(RenderKernel* kernel, const uint32_t* words, const char* name);
        void TakeSizes(WaterAnimation* animation, float worldSize);

        std::vector<Texture*> m_textures;
        float m_spacing = 0.0f;
        float m_maxHeight = 0.0f;
        Size m_size;
    };
}
