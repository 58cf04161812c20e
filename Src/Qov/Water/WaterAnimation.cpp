/*
 * Holds what the water animations share: the clock that turns elapsed time into a looping frame
 * index, creation by plugin name, and the random numbers. The generator and the spare Gaussian
 * value are shared by the whole module, so the order of draws affects every later result. The
 * registration functions at the end tie three animation classes to their plugin entries.
 */
#include "Qov/Water/WaterAnimation.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/Water/WaterAnimationFFT.h"
#include "Qov/Water/WaterAnimationPN.h"

#include <cmath>

namespace Qov
{
    WaterFrameClock::WaterFrameClock(int rate_, int period_) : rate(rate_), period(period_)
    {
        // The product is formed in 64 bits so that it cannot overflow: 30 x 10 gives 300 frames,
        // while 100000 x 100000 exceeds an int and leaves the clock without frames.
        const int64_t count = int64_t(rate_) * period_;
        frameCount = rate_ > 0 && period_ > 0 && count <= 0x7FFFFFFF ? int(count) : 0;
    }

    void WaterFrameClock::Advance(float dt)
    {
        time += dt;
        if (frameCount < 1)
        {
            currentFrame = 0;
            fraction = 0.0f;
            return;
        }
        // With rate 30 and 300 frames, a time of 12.25 s gives x = 367.5, hence frame 67 and
        // fraction 0.5.
        const float x = time * float(rate);
        // The time keeps growing; the frame wraps. Beyond what an int64 holds the float has no fraction left.
        const double whole = std::trunc(double(x));
        const int64_t frame = std::fabs(whole) < 9.0e18 ? int64_t(whole) : 0;
        currentFrame = int(frame % frameCount);
        fraction = x - std::floor(x);
    }

    WaterAnimation* WaterAnimation::Create(const char* name)
    {
        PluginType* type = nullptr;
        if (!name || !*name ||
            GetPluginTypeInGroup(PluginGroupId::WaterAnimation, PooledString(name), type) != 0 || !type)
            return nullptr;
        WaterAnimation* animation = nullptr;
        if (auto* factory = dynamic_cast<PluginFactory*>(type))
        {
            PluginInstance* instance = factory->CreateInstance();
            animation = dynamic_cast<WaterAnimation*>(instance);
            // An instance of some other class is released here, since the caller only gets null
            // and could not do it.
            if (!animation && instance)
                instance->Release();
        }
        type->Release();
        return animation;
    }

    bool WaterAnimation::Init(const WaterFrameClock&, Size, const WaterAnimationSettings&) { return false; }
    WaterGrid<float>* WaterAnimation::GetFrame(int) { return nullptr; }
    WaterGrid<Vector2>* WaterAnimation::GetDisplacement(int) { return nullptr; }

    namespace
    {
        // The spare is kept without mean or deviation, so the next call can apply its own: 0.5
        // with mean 10 and deviation 2 gives 11.
        bool g_spareKept = false;
        float g_spare = 0.0f;
    }

    RuntimeRandom& WaterRandom()
    {
        static RuntimeRandom generator;
        return generator;
    }

    void WaterGaussianReset() { g_spareKept = false; }

    float WaterGaussian(float mean, float deviation)
    {
        if (g_spareKept)
        {
            g_spareKept = false;
            return mean + deviation * g_spare;
        }
        RuntimeRandom& random = WaterRandom();
        float x, y, s;
        // Draws points in the square from -1 to 1 until one falls inside the unit circle. The
        // exact centre is refused too, because the logarithm and division below need s above 0.
        // For x = y = 0.5, s is 0.5, m about 1.665 and both deviates about 0.83.
        do
        {
            const float u1 = float(random.Next()) / 32767.0f;
            const float u2 = float(random.Next()) / 32767.0f;
            x = 2.0f * u2 - 1.0f;
            y = 2.0f * u1 - 1.0f;
            s = x * x + y * y;
        } while (s >= 1.0f || s == 0.0f);
        const float m = std::sqrt(-2.0f * std::log(s) / s);
        g_spare = x * m;
        g_spareKept = true;
        return mean + deviation * y * m;
    }

    namespace PluginRegistration
    {
        void RegisterWaterAnimationFFT(const PluginEntry& entry)
        {
            // The static local makes the factory on the first call only; later calls do nothing,
            // whatever entry they pass.
            static auto* const factory = NewPluginFactory<PluginFactoryOf<WaterAnimationFFT, WaterAnimation>>(entry);
            (void)factory;
        }

        void RegisterWaterAnimationFFTChoppy(const PluginEntry& entry)
        {
            static auto* const factory =
                NewPluginFactory<PluginFactoryOf<WaterAnimationFFTChoppy, WaterAnimation>>(entry);
            (void)factory;
        }

        void RegisterWaterAnimationPN(const PluginEntry& entry)
        {
            static auto* const factory = NewPluginFactory<PluginFactoryOf<WaterAnimationPN, WaterAnimation>>(entry);
            (void)factory;
        }
    }
}
