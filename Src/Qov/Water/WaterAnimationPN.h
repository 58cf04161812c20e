#pragma once
// Fractal gradient noise that tiles in both directions and loops in time: a cheap alternative to the ocean.
#include "Qov/Water/WaterAnimation.h"

#include <memory>
#include <vector>

namespace Qov
{
    // Classic lattice gradient noise over 256 random gradients, with a fractal sum and blends that make it
    // periodic. The tables are drawn from the water's shared generator in its current state.
    class PerlinNoise
    {
    public:
        static constexpr int kTable = 256;

        void Init();
        float Noise(float x, float y, float z) const;
        float Fractal(float x, float y, float z) const;
        // Periodic in x and y with period w.
        float Tileable(float x, float y, float z, float w) const;
        // Also periodic in z with period T.
        float TileableLoop(float x, float y, float z, float w, float T) const;

        int Permutation(int i) const { return m_p[i]; }

    private:
        int m_octaves = 4;
        int m_p[kTable * 2 + 2] = {};
        float m_g3[kTable * 2 + 2][3] = {};
        float m_g2[kTable * 2 + 2][2] = {};
        float m_g1[kTable * 2 + 2] = {};
    };

    class WaterAnimationPN : public WaterAnimation
    {
    public:
        WaterAnimationPN();

        // Refuses sizes below 1, a clock without frames and frames beyond kWaterAnimationMaxBytes.
        bool Init(const WaterFrameClock& clock, Size size, const WaterAnimationSettings& settings) override;
        WaterGrid<float>* GetFrame(int index) override;

        const PerlinNoise& Noise() const { return m_noise; }

    protected:
        ~WaterAnimationPN() override = default;

    private:
        std::vector<std::unique_ptr<WaterGrid<float>>> m_frames;
        int m_frameCount = 0;
        PerlinNoise m_noise;
    };
}
