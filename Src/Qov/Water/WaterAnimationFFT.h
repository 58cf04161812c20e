#pragma once
// Ocean height fields by statistical wave synthesis: a random spectrum shaped by the Phillips spectrum of a wind,
// advanced by the deep-water dispersion relation and brought back to heights by a 2-D FFT, looped over the period.
#include "Qov/Water/WaterAnimation.h"
#include "Qov/Water/WaterFft.h"

#include <memory>
#include <vector>

namespace Qov
{
    class WaterAnimationFFT : public WaterAnimation
    {
    public:
        WaterAnimationFFT() = default;

        // Refuses (false, with a log line) a grid that is not square or below 2, a rate or period below 1 and
        // frames beyond kWaterAnimationMaxBytes.
        bool Init(const WaterFrameClock& clock, Size size, const WaterAnimationSettings& settings) override;
        WaterGrid<float>* GetFrame(int index) override;

        // Computes every frame, then scales them so the highest crest is the maximum height.
        virtual void Generate();
        // The transform of the looped spectrum at time t into the output array.
        virtual void ComputeFrame(float t);

        // The spectrum's building blocks, open to tests.
        Vector2 WaveVector(int column, int row) const;
        float Phillips(Vector2 k) const;
        const WaterComplex* InitialSpectrum() const { return m_h0.data(); }
        const WaterComplex* Output() const { return m_output.data(); }
        int FrameCount() const { return int(m_frames.size()); }

    protected:
        ~WaterAnimationFFT() override = default;

        // The looped spectrum of cell (column, row) at time t.
        WaterComplex LoopedSpectrum(int column, int row, float t) const;
        // Flips the real parts of a transform by the checkerboard that centres the spectrum.
        void ApplySigns(WaterComplex* values) const;
        // Keeps the real parts of the output as frame n, tracking the largest magnitude.
        void StoreFrame(int n);
        // The extra bytes a subclass keeps per frame, for the size check.
        virtual int64_t ExtraBytesPerSample() const { return 0; }

        std::vector<std::unique_ptr<WaterGrid<float>>> m_frames;
        std::unique_ptr<WaterFft> m_fft;
        float m_worldSize = 0.0f;
        float m_speed = 0.0f;
        float m_largest = -3.4028235e38f;
        std::vector<WaterComplex> m_h0;
        std::vector<WaterComplex> m_input;
        std::vector<WaterComplex> m_output;
        std::vector<float> m_omega;
        const WaterFrameClock* m_clock = nullptr;
        Vector2 m_wind;
        float m_phillipsA = 0.0f;
        float m_acrossCosMax = 0.0f;
        float m_acrossCosMin = 0.0f;
        float m_acrossRatio = 1.0f;
        float m_oppositeCos = 0.0f;
        float m_oppositeRatio = 1.0f;
    };

    // The same ocean with sideways displacements that sharpen the crests when the surface is drawn displaced.
    // Heights keep their spectrum values; the maximum height stays what was configured.
    class WaterAnimationFFTChoppy : public WaterAnimationFFT
    {
    public:
        WaterAnimationFFTChoppy() = default;

        bool Init(const WaterFrameClock& clock, Size size, const WaterAnimationSettings& settings) override;
        WaterGrid<Vector2>* GetDisplacement(int index) override;
        void Generate() override;
        void ComputeFrame(float t) override;

        const WaterComplex* OutputX() const { return m_outX.data(); }
        const WaterComplex* OutputY() const { return m_outY.data(); }

    protected:
        ~WaterAnimationFFTChoppy() override = default;
        int64_t ExtraBytesPerSample() const override { return int64_t(sizeof(Vector2)); }

    private:
        std::vector<WaterComplex> m_inX, m_inY, m_outX, m_outY;
        std::vector<std::unique_ptr<WaterGrid<Vector2>>> m_displacements;
    };
}
