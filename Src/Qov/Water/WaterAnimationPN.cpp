/*
 * Fills a looping set of height frames with fractal gradient noise, computed entirely in Init so
 * that GetFrame only hands out a stored grid. Constructing the animation draws the noise tables,
 * and Init then samples a 10 by 10 patch of noise per frame, moving through 25 units of z over the
 * whole loop. A sample passes from TileableLoop through Tileable and Fractal down to Noise, which
 * reads the tables without changing them.
 */
#include "Qov/Water/WaterAnimationPN.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Water/WaterConfig.h"

#include <cmath>
#include <utility>

namespace Qov
{
    namespace
    {
        constexpr int kMask = PerlinNoise::kTable - 1;
        constexpr float kOffset = 4096.0f;

        float SCurve(float t) { return t * t * (3.0f - 2.0f * t); }
        float Lerp(float t, float a, float b) { return a + t * (b - a); }

        // ((r mod 512) - 256) / 256 for a new draw.
        float GradientDraw(RuntimeRandom& random) { return float(random.Next() % 512 - 256) / 256.0f; }

        template <int N>
        void Normalise(float (&v)[N])
        {
            float sum = 0.0f;
            for (float c : v)
                sum += c * c;
            // A zero draw stays zero rather than turning into NaN.
            if (sum <= 0.0f)
                return;
            const float length = std::sqrt(sum);
            for (float& c : v)
                c /= length;
        }

        struct Lattice
        {
            int b0, b1;
            float r0, r1;
        };

        // Adding 4096 makes the cast to int round down for negative v as well, as long as v stays
        // above -4096. For v = -0.25, t is 4095.75, so b0 = 255, b1 wraps to 0, r0 = 0.75 and r1 =
        // -0.25.
        Lattice Setup(float v)
        {
            const float t = v + kOffset;
            const int whole = int(t);
            Lattice l;
            l.b0 = whole & kMask;
            l.b1 = (l.b0 + 1) & kMask;
            l.r0 = t - float(whole);
            l.r1 = l.r0 - 1.0f;
            return l;
        }
    }

    void PerlinNoise::Init()
    {
        // The order of draws fixes the pattern: six per row and 255 for the shuffle move the
        // shared generator on by 256 * 6 + 255 = 1791 draws.
        RuntimeRandom& random = WaterRandom();
        for (int i = 0; i < kTable; ++i)
        {
            m_p[i] = i;
            m_g1[i] = GradientDraw(random);
            for (float& c : m_g2[i])
                c = GradientDraw(random);
            Normalise(m_g2[i]);
            for (float& c : m_g3[i])
                c = GradientDraw(random);
            Normalise(m_g3[i]);
        }
        for (int k = kTable - 1; k > 0; --k)
            std::swap(m_p[k], m_p[random.Next() % kTable]);
        // Noise indexes with the sum of two values of up to 255 each, so the table is repeated
        // behind itself to spare a second wrap. The copy must run upwards: i = 256 reads the entry
        // that i = 0 has just written.
        for (int i = 0; i < kTable + 2; ++i)
        {
            m_p[kTable + i] = m_p[i];
            m_g1[kTable + i] = m_g1[i];
            for (int c = 0; c < 2; ++c)
                m_g2[kTable + i][c] = m_g2[i][c];
            for (int c = 0; c < 3; ++c)
                m_g3[kTable + i][c] = m_g3[i][c];
        }
        m_octaves = 4;
    }

    float PerlinNoise::Noise(float x, float y, float z) const
    {
        const Lattice lx = Setup(x), ly = Setup(y), lz = Setup(z);
        const int i = m_p[lx.b0];
        const int j = m_p[lx.b1];
        const int b00 = m_p[i + ly.b0];
        const int b10 = m_p[j + ly.b0];
        const int b01 = m_p[i + ly.b1];
        const int b11 = m_p[j + ly.b1];
        const float t = SCurve(lx.r0);
        const float sy = SCurve(ly.r0);
        const float sz = SCurve(lz.r0);
        auto at = [this](int corner, float rx, float ry, float rz) {
            const float* q = m_g3[corner];
            return rx * q[0] + ry * q[1] + rz * q[2];
        };
        float a = Lerp(t, at(b00 + lz.b0, lx.r0, ly.r0, lz.r0), at(b10 + lz.b0, lx.r1, ly.r0, lz.r0));
        float b = Lerp(t, at(b01 + lz.b0, lx.r0, ly.r1, lz.r0), at(b11 + lz.b0, lx.r1, ly.r1, lz.r0));
        const float c = Lerp(sy, a, b);
        a = Lerp(t, at(b00 + lz.b1, lx.r0, ly.r0, lz.r1), at(b10 + lz.b1, lx.r1, ly.r0, lz.r1));
        b = Lerp(t, at(b01 + lz.b1, lx.r0, ly.r1, lz.r1), at(b11 + lz.b1, lx.r1, ly.r1, lz.r1));
        const float d = Lerp(sy, a, b);
        return Lerp(sz, c, d);
    }

    float PerlinNoise::Fractal(float x, float y, float z) const
    {
        // With four octaves the weights add up to 1.875. z is not doubled, so every octave changes
        // at the same pace in time.
        float sum = 0.0f, amplitude = 1.0f;
        for (int o = 0; o < m_octaves; ++o)
        {
            sum += amplitude * Noise(x, y, z);
            amplitude *= 0.5f;
            x *= 2.0f;
            y *= 2.0f;
        }
        return sum;
    }

    // Blends four copies shifted by w, with weights that add up to w * w. At x = w only the copies
    // taken at x - w = 0 still count, and those are the values x = 0 gives, so opposite edges
    // meet.
    float PerlinNoise::Tileable(float x, float y, float z, float w) const
    {
        return (Fractal(x, y, z) * (w - x) * (w - y) + Fractal(x - w, y, z) * x * (w - y) +
                Fractal(x - w, y - w, z) * x * y + Fractal(x, y - w, z) * (w - x) * y) /
               (w * w);
    }

    float PerlinNoise::TileableLoop(float x, float y, float z, float w, float T) const
    {
        return (Tileable(x, y, z, w) * (T - z) + Tileable(x, y, z - T, w) * z) / T;
    }

    WaterAnimationPN::WaterAnimationPN() { m_noise.Init(); }

    bool WaterAnimationPN::Init(const WaterFrameClock& clock, Size size, const WaterAnimationSettings&)
    {
        if (size.width < 1 || size.height < 1 || clock.frameCount < 1 ||
            int64_t(clock.frameCount) * size.width * size.height * int64_t(sizeof(float)) > kWaterAnimationMaxBytes)
        {
            Log::Print(WaterLog(), "The water animation WaterAnimationPN refuses %d x %d with %d frames\n", size.width,
                       size.height, clock.frameCount);
            return false;
        }
        m_frameCount = clock.frameCount;
        m_width = size.width;
        m_height = size.height;
        m_frames.clear();
        const float stepX = 10.0f / float(m_width), stepY = 10.0f / float(m_height);
        for (int n = 0; n < m_frameCount; ++n)
        {
            auto frame = std::make_unique<WaterGrid<float>>(m_width, m_height);
            // n stops below the frame count, so z never reaches 25, where the noise is back at its
            // z = 0 values. With 50 frames the last z is 24.5 and the loop repeats no frame.
            const float z = float(n * 25) / float(m_frameCount);
            float y = 0.0f;
            for (int i = 0; i < m_height; ++i, y += stepY)
            {
                float x = 0.0f;
                for (int j = 0; j < m_width; ++j, x += stepX)
                    frame->At(j, i) = m_noise.TileableLoop(x, y, z, 10.0f, 25.0f);
            }
            m_frames.push_back(std::move(frame));
        }
        return true;
    }

    // The index must lie from 0 to the frame count less one. The animation keeps ownership, and a
    // later successful Init frees the grid.
    WaterGrid<float>* WaterAnimationPN::GetFrame(int index) { return m_frames[size_t(index)].get(); }
}
