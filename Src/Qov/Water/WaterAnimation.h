#pragma once
// Looping height fields for the water: an animation computes every frame of one period when it is initialised and
// afterwards only hands frames out by index. The water manager creates one by plugin name in the group
// "WaterAnimation" and advances a frame clock to pick the frame to draw.
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Math/RuntimeRandom.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    struct WaterAnimationSettings;

    // One frame: width x height samples, row after row (column j of row i at j + i * width).
    template <class Sample>
    class WaterGrid
    {
    public:
        WaterGrid(int width, int height)
            : m_width(width), m_height(height), m_samples(new Sample[size_t(width) * size_t(height)]())
        {
        }
        virtual ~WaterGrid() = default;

        int Width() const { return m_width; }
        int Height() const { return m_height; }
        Sample* Samples() { return m_samples.get(); }
        const Sample* Samples() const { return m_samples.get(); }
        Sample& At(int column, int row) { return m_samples[size_t(column) + size_t(row) * size_t(m_width)]; }
        const Sample& At(int column, int row) const
        {
            return m_samples[size_t(column) + size_t(row) * size_t(m_width)];
        }

    private:
        int m_width;
        int m_height;
        std::unique_ptr<Sample[]> m_samples;
    };

    // Picks the frame to draw: rate frames a second over a period of seconds, looping.
    struct WaterFrameClock
    {
        int frameCount = 0;
        int currentFrame = 0;
        float time = 0.0f;
        int rate = 0;
        int period = 0;
        float fraction = 0.0f;

        WaterFrameClock(int rate_, int period_);
        // A clock without frames (a rate or period below 1) stays at frame 0 with fraction 0.
        void Advance(float dt);
    };

    class WaterAnimation : public PluginInstance
    {
    public:
        // The animation of that plugin name, with one reference for the caller; null when no plugin of the group
        // "WaterAnimation" carries the name.
        static WaterAnimation* Create(const char* name);

        // Computes every frame (clock.frameCount of them, frame n showing time n / rate).
        virtual bool Init(const WaterFrameClock& clock, Size size, const WaterAnimationSettings& settings);
        // The index must lie in 0 .. frame count - 1.
        virtual WaterGrid<float>* GetFrame(int index);
        // The sideways displacement of a frame; only the choppy animation has them.
        virtual WaterGrid<Vector2>* GetDisplacement(int index);

        int Width() const { return m_width; }
        int Height() const { return m_height; }
        // The height the frames are scaled to; 0 when the frames carry no height.
        float GetMaxHeight() const { return m_maxHeight; }

    protected:
        WaterAnimation() = default;
        ~WaterAnimation() override = default;

        int m_width = 0;
        int m_height = 0;
        float m_maxHeight = 0.0f;
    };

    // The one generator the water code draws from: seeded by the FFT animations, drawn by the noise tables and the
    // grid's wave coefficients.
    RuntimeRandom& WaterRandom();
    // Normal deviates by the polar method, with one spare kept for the next call (module-wide).
    float WaterGaussian(float mean, float deviation);
    // Forgets the kept spare (for a run that must repeat from a seed).
    void WaterGaussianReset();

    // The largest frame block an animation may hold, in bytes.
    inline constexpr int64_t kWaterAnimationMaxBytes = int64_t(256) << 20;
}
