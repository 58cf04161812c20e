/*
 * Computes looping ocean height frames from a random wave spectrum. Init checks the size, copies
 * the settings, seeds the shared generator and fills the amplitude and frequency tables; Generate
 * then evolves the spectrum for each frame, transforms it and stores the real part. The base
 * animation finally scales all frames by one common peak. The choppy animation runs two further
 * transforms per frame for sideways displacement, and must have its arrays ready before the base
 * Init starts generating.
 */
#include "Qov/Water/WaterAnimationFFT.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Water/WaterConfig.h"

#include <cmath>

namespace Qov
{
    namespace
    {
        constexpr float kPi = 3.1415927f;
        constexpr float kGravity = 9.81f;
        constexpr float kEpsilon = 1.1920929e-7f;
        // Indexed by row parity plus twice the column parity: -1 where row + column is even, +1
        // where it is odd.
        constexpr float kSigns[4] = {-1.0f, 1.0f, 1.0f, -1.0f};

        WaterComplex Add(WaterComplex a, WaterComplex b) { return {a.re + b.re, a.im + b.im}; }
        WaterComplex Scale(WaterComplex a, float s) { return {a.re * s, a.im * s}; }
        WaterComplex Multiply(WaterComplex a, WaterComplex b)
        {
            return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
        }

        // Checks what the ocean animations can compute before anything is allocated.
        bool CheckOceanSize(const char* kind, const WaterFrameClock& clock, Size size, int64_t bytesPerSample)
        {
            // The first failing test supplies the reason that is logged. The byte count is formed
            // in 64 bits and may equal the limit: at 4 bytes a sample, 512 x 512 takes 1 MiB a
            // frame, so 256 frames pass and 257 are refused.
            const char* fault = nullptr;
            if (size.width != size.height)
                fault = "a grid that is not square";
            else if (size.width < 2)
                fault = "a grid below 2 x 2";
            else if (clock.rate < 1 || clock.period < 1 || clock.frameCount < 1)
                fault = "a sample rate or period below 1";
            else if (int64_t(clock.frameCount) * size.width * size.height * bytesPerSample > kWaterAnimationMaxBytes)
                fault = "frames beyond 256 MiB";
            if (!fault)
                return true;
            Log::Print(WaterLog(), "The water animation %s refuses %s (%d x %d, %d frames)\n", kind, fault,
                       size.width, size.height, clock.frameCount);
            return false;
        }
    }

    Vector2 WaterAnimationFFT::WaveVector(int column, int row) const
    {
        // The zero wave sits in the middle of the grid, not at index 0. With 64 columns, column 0
        // is -32 steps, column 32 is 0 and column 64 is +32; rows run the other way. For an even
        // size, the entry at (width - column, height - row) is therefore the opposite wave.
        const float step = 2.0f * kPi / m_worldSize;
        return {float(column - m_width / 2) * step, float(m_height / 2 - row) * step};
    }

    // Gives the spectral energy of one wave. It divides by the wind's length, so the wind must not
    // be zero; Init calls it only above a minimum wind.
    float WaterAnimationFFT::Phillips(Vector2 k) const
    {
        const float k2 = k.x * k.x + k.y * k.y;
        // Leaves out the zero wave, which would divide by zero below, along with waves whose wave
        // number is under 0.01.
        if (k2 < 0.0001f)
            return 0.0f;
        const float kLength = std::sqrt(k2);
        const float v2 = m_wind.x * m_wind.x + m_wind.y * m_wind.y;
        const float windLength = std::sqrt(v2);
        // The cosine between wave and wind: 1 along the wind, 0 across it, -1 against it. Its
        // square enters the energy, so crosswise waves are already weak before the ratios apply.
        const float c = (k.x / kLength) * (m_wind.x / windLength) + (k.y / kLength) * (m_wind.y / windLength);
        // The wind sets the wave scale: a speed of 10 gives lw of about 10.2 and a damping length
        // of about 0.136. The first exponential suppresses waves much longer than lw, the second
        // those much shorter than the damping length.
        const float lw = v2 / kGravity;
        const float damping = lw * 0.013333334f;
        float p = m_phillipsA * std::exp(-1.0f / (k2 * lw * lw)) * c * c / (k2 * k2) * std::exp(-k2 * damping * damping);
        if (m_acrossCosMin <= c && c <= m_acrossCosMax)
            p *= m_acrossRatio;
        // This test is independent of the one above, so a wave that meets both conditions gets
        // both ratios.
        if (c <= m_oppositeCos)
            p *= m_oppositeRatio;
        return p;
    }

    bool WaterAnimationFFT::Init(const WaterFrameClock& clock, Size size, const WaterAnimationSettings& settings)
    {
        if (!CheckOceanSize("WaterAnimationFFT", clock, size, int64_t(sizeof(float)) + ExtraBytesPerSample()))
            return false;
        // The clock is kept by address and read again while the frames are generated, so it must
        // stay alive until then.
        m_clock = &clock;
        m_width = size.width;
        m_height = size.height;
        m_worldSize = settings.worldSize;
        m_maxHeight = settings.maxHeight;
        m_speed = settings.speed;
        m_wind = settings.wind;
        m_phillipsA = settings.phillipsAmplitude;
        m_acrossCosMax = settings.acrossCosMax;
        m_acrossCosMin = settings.acrossCosMin;
        m_acrossRatio = settings.acrossRatio;
        m_oppositeCos = settings.oppositeCos;
        m_oppositeRatio = settings.oppositeRatio;

        const int frames = clock.rate * clock.period;
        m_frames.clear();
        m_frames.reserve(size_t(frames));
        for (int n = 0; n < frames; ++n)
            m_frames.push_back(std::make_unique<WaterGrid<float>>(m_width, m_height));
        // Starts below any magnitude, so the first stored sample replaces it.
        m_largest = -3.4028235e38f;
        // Reseeds the generator the whole water code shares. The same seed repeats the same sea
        // only if no Gaussian spare is left from earlier draws, as the first deviate would use
        // that up.
        WaterRandom().Seed(uint32_t(settings.seed));

        const int n = m_width, m = m_height;
        // One row and column more than the grid, because column 0 pairs with column n and row 0
        // with row m. A 64 x 64 grid needs 65 x 65 entries.
        const size_t cells = size_t(n + 1) * size_t(m + 1);
        m_h0.assign(cells, WaterComplex{});
        m_omega.assign(cells, 0.0f);
        m_fft = std::make_unique<WaterFft>(n);
        m_input.assign(size_t(n) * size_t(m), WaterComplex{});
        m_output.assign(size_t(n) * size_t(m), WaterComplex{});

        for (int i = 0; i <= m; ++i)
            for (int j = 0; j <= n; ++j)
            {
                const Vector2 k = WaveVector(j, i);
                // The deep-water relation: angular frequency is the square root of gravity times
                // wave number, so a wave number of 1 gives about 3.13 radians a second.
                m_omega[size_t(j) + size_t(i) * size_t(n + 1)] = std::sqrt(kGravity * std::sqrt(k.x * k.x + k.y * k.y));
            }
        // With almost no wind the amplitudes stay zero and the sea is flat; this also keeps
        // Phillips from dividing by a zero wind length.
        if (m_wind.x * m_wind.x + m_wind.y * m_wind.y > 0.0001f)
            for (int i = 0; i <= m; ++i)
                for (int j = 0; j <= n; ++j)
                {
                    // Both deviates are drawn even where the energy is zero, so each cell's
                    // numbers depend on the seed and loop order, not on wind settings. Changing
                    // the loop order changes the surface a seed yields.
                    const float g1 = WaterGaussian(0.0f, 1.0f);
                    const float g2 = WaterGaussian(0.0f, 1.0f);
                    const float amplitude = std::sqrt(Phillips(WaveVector(j, i)));
                    // The factor is 1 / sqrt(2), which splits the wave's energy evenly between
                    // real and imaginary part.
                    m_h0[size_t(j) + size_t(i) * size_t(n + 1)] = {g2 * 0.70710677f * amplitude,
                                                                    g1 * 0.70710677f * amplitude};
                }
        // Runs last because it reads the tables, transform and work arrays prepared above.
        Generate();
        return true;
    }

    WaterGrid<float>* WaterAnimationFFT::GetFrame(int index) { return m_frames[size_t(index)].get(); }

    // Combines a wave with the conjugate of its opposite, turning the two in opposite directions,
    // so that the height can be taken from the real part of the transform.
    WaterComplex WaterAnimationFFT::LoopedSpectrum(int column, int row, float t) const
    {
        const size_t stride = size_t(m_width + 1);
        const WaterComplex a = m_h0[size_t(column) + size_t(row) * stride];
        const WaterComplex b = m_h0[size_t(m_width - column) + size_t(m_height - row) * stride];
        const float omega = m_omega[size_t(column) + size_t(row) * stride];
        auto at = [&](float time) {
            const float theta = omega * time;
            const WaterComplex forward{std::cos(theta), std::sin(theta)};
            const WaterComplex backward{forward.re, -forward.im};
            return Add(Multiply(a, forward), Multiply(WaterComplex{b.re, -b.im}, backward));
        };
        // Scaled by the speed because t is too: at speed 2 a 10 s period spans t from 0 to 20, and
        // the frames still loop after 10 s. At speed 0 every t is 0 and no blend is needed.
        const float period = float(m_clock->period) * m_speed;
        if (period == 0.0f)
            return at(t);
        // Fades from the sea at t to the sea one period earlier, which closes the loop: t = 0 and
        // t = period both give at(0). With period 10 and t = 4 the weights are 0.6 for at(4) and
        // 0.4 for at(-6).
        return Scale(Add(Scale(at(t), period - t), Scale(at(t - period), t)), 1.0f / period);
    }

    // Undoes the alternating sign that comes from keeping the zero wave in the middle of the
    // spectrum. Only real parts are changed, since the stored heights and displacements read
    // nothing else.
    void WaterAnimationFFT::ApplySigns(WaterComplex* values) const
    {
        for (int i = 0; i < m_height; ++i)
            for (int j = 0; j < m_width; ++j)
                values[size_t(j) + size_t(i) * size_t(m_width)].re *= kSigns[(i & 1) + 2 * (j & 1)];
    }

    void WaterAnimationFFT::ComputeFrame(float t)
    {
        for (int i = 0; i < m_height; ++i)
            for (int j = 0; j < m_width; ++j)
                m_input[size_t(j) + size_t(i) * size_t(m_width)] = LoopedSpectrum(j, i, t);
        m_fft->Forward(m_input.data(), m_output.data());
        ApplySigns(m_output.data());
    }

    void WaterAnimationFFT::StoreFrame(int n)
    {
        const size_t count = size_t(m_width) * size_t(m_height);
        // The peak keeps growing over all frames, so it is final only after the last one; scaling
        // has to wait until then.
        for (size_t q = 0; q < count; ++q)
            m_largest = std::fmax(m_largest, std::fabs(m_output[q].re));
        float* samples = m_frames[size_t(n)]->Samples();
        // While the peak so far is practically zero, the frame is stored as exactly flat instead
        // of as rounding noise.
        for (size_t q = 0; q < count; ++q)
            samples[q] = m_largest < kEpsilon ? 0.0f : m_output[q].re;
    }

    void WaterAnimationFFT::Generate()
    {
        const int frames = int(m_frames.size());
        for (int n = 0; n < frames; ++n)
        {
            ComputeFrame(m_speed * float(n) / float(m_clock->rate));
            StoreFrame(n);
        }
        // A practically flat sea is not scaled, which would divide by almost nothing; the maximum
        // height of 0 records that the frames carry none.
        if (!(m_largest > kEpsilon))
        {
            m_maxHeight = 0.0f;
            return;
        }
        const size_t count = size_t(m_width) * size_t(m_height);
        for (auto& frame : m_frames)
        {
            float* samples = frame->Samples();
            // One divisor for all frames keeps their heights in proportion: with a peak of 4 and a
            // maximum height of 2, a sample of -1 becomes -0.5.
            for (size_t q = 0; q < count; ++q)
                samples[q] = samples[q] / m_largest * m_maxHeight;
        }
    }

    // ---- choppy ----

    bool WaterAnimationFFTChoppy::Init(const WaterFrameClock& clock, Size size, const WaterAnimationSettings& settings)
    {
        // Repeats the base's size limits so that nothing is allocated for a size it will refuse.
        // The base Init still runs in that case, to log the reason and return false.
        const bool sized = size.width == size.height && size.width >= 2 && clock.frameCount >= 1 &&
                           int64_t(clock.frameCount) * size.width * size.height *
                                   (int64_t(sizeof(float)) + ExtraBytesPerSample()) <=
                               kWaterAnimationMaxBytes;
        if (sized)
        {
            const size_t cells = size_t(size.width) * size_t(size.height);
            m_inX.assign(cells, WaterComplex{});
            m_inY.assign(cells, WaterComplex{});
            m_outX.assign(cells, WaterComplex{});
            m_outY.assign(cells, WaterComplex{});
            m_displacements.clear();
            for (int n = 0; n < clock.rate * clock.period; ++n)
                m_displacements.push_back(std::make_unique<WaterGrid<Vector2>>(size.width, size.height));
        }
        const bool ok = WaterAnimationFFT::Init(clock, size, settings);
        // The work arrays are only needed while the frames are made.
        std::vector<WaterComplex>().swap(m_inX);
        // Swapping with an empty vector gives the memory back, which clear() alone need not do.
        std::vector<WaterComplex>().swap(m_inY);
        std::vector<WaterComplex>().swap(m_outX);
        std::vector<WaterComplex>().swap(m_outY);
        return ok;
    }

    WaterGrid<Vector2>* WaterAnimationFFTChoppy::GetDisplacement(int index)
    {
        return m_displacements[size_t(index)].get();
    }

    void WaterAnimationFFTChoppy::ComputeFrame(float t)
    {
        for (int i = 0; i < m_height; ++i)
            for (int j = 0; j < m_width; ++j)
            {
                const size_t q = size_t(j) + size_t(i) * size_t(m_width);
                const WaterComplex h = LoopedSpectrum(j, i, t);
                m_input[q] = h;
                const Vector2 k = WaveVector(j, i);
                const float length = std::sqrt(k.x * k.x + k.y * k.y);
                // The zero wave has no direction, so it gets no displacement and the division by
                // its length is avoided.
                if (length < 0.00001f)
                {
                    m_inX[q] = {};
                    m_inY[q] = {};
                }
                else
                {
                    m_inX[q] = {0.0f, -(k.x / length) * h.re};
                    m_inY[q] = {0.0f, -(k.y / length) * h.re};
                }
            }
        m_fft->Forward(m_input.data(), m_output.data());
        ApplySigns(m_output.data());
        m_fft->Forward(m_inX.data(), m_outX.data());
        ApplySigns(m_outX.data());
        m_fft->Forward(m_inY.data(), m_outY.data());
        ApplySigns(m_outY.data());
    }

    void WaterAnimationFFTChoppy::Generate()
    {
        const int frames = int(m_frames.size());
        const size_t count = size_t(m_width) * size_t(m_height);
        for (int n = 0; n < frames; ++n)
        {
            ComputeFrame(m_speed * float(n) / float(m_clock->rate));
            StoreFrame(n);
            // Copied before the next frame, because the next ComputeFrame overwrites the output
            // arrays. Nothing is rescaled here, so heights and displacements keep a common scale.
            Vector2* displacement = m_displacements[size_t(n)]->Samples();
            for (size_t q = 0; q < count; ++q)
                displacement[q] = {m_outX[q].re, m_outY[q].re};
        }
    }
}
