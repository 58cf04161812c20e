/*
 * Builds the byte image of a settings record in memory, registers the three animation plugins, and
 * gives a view whose answers never change. Float hands its bit pattern to Word, and WaniBytes
 * calls both in one fixed field order, so the whole layout rests on the byte order chosen in Word.
 * RegisterAnimations and FixedView stand apart from the byte helpers and from each other.
 */
#pragma once
// Water test helpers: "WANI" files written byte by byte, and the animation plugins registered once.
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/ViewContext.h"
#include "Qov/Water/WaterConfig.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace WaterTest
{
    inline void Word(std::string& out, uint32_t word)
    {
        // Lowest byte first, whatever the host's own byte order: 0x01020304 goes out as 04 03 02
        // 01.
        for (int b = 0; b < 4; ++b)
            out += char(word >> (8 * b) & 0xFF);
    }

    inline void Float(std::string& out, float value)
    {
        uint32_t word;
        // Copies the bit pattern rather than converting the number, so 1.0f goes out as
        // 0x3F800000, not as 1.
        std::memcpy(&word, &value, 4);
        Word(out, word);
    }

    // The tag, the name, the 22 fields of the settings and the frame words given.
    inline std::string WaniBytes(const Qov::WaterAnimationSettings& s, const uint32_t* frames, size_t words)
    {
        std::string out = "WANI";
        const std::string name = s.name.Text();
        // The length stands in front of the name and no terminator follows it; an empty name
        // leaves just a zero word.
        Word(out, uint32_t(name.size()));
        out += name;
        Word(out, uint32_t(s.size.width));
        Word(out, uint32_t(s.size.height));
        Float(out, s.worldSize);
        Float(out, s.maxHeight);
        Float(out, s.normalScale);
        Word(out, uint32_t(s.sampleRate));
        Word(out, uint32_t(s.period));
        Float(out, s.speed);
        Word(out, uint32_t(s.geometry));
        Float(out, s.perlinFrequency);
        Float(out, s.perlinSpeed);
        Word(out, uint32_t(s.perlinOctaves));
        Float(out, s.fftAmplitude);
        Float(out, s.wind.x);
        Float(out, s.wind.y);
        Word(out, uint32_t(s.seed));
        Float(out, s.phillipsAmplitude);
        Float(out, s.acrossCosMax);
        Float(out, s.acrossCosMin);
        Float(out, s.acrossRatio);
        Float(out, s.oppositeCos);
        Float(out, s.oppositeRatio);
        // Counts 32-bit words, not bytes, and no count is written before them. With a 5-letter
        // name and 2 words the result is 4 + 4 + 5 + 88 + 8 = 109 bytes. With zero words the
        // pointer is not read, so it may be null.
        for (size_t i = 0; i < words; ++i)
            Word(out, frames[i]);
        return out;
    }

    inline void RegisterAnimations()
    {
        // The initialiser of a function-local static runs on the first call alone, so every test
        // can call this without registering the plugins twice.
        static Qov::PluginSystem* plugins = [] {
            Qov::PluginSystem* system = Qov::PluginSystem::Acquire();
            Qov::PluginRegistration::RegisterWaterAnimationFFT(Qov::PluginEntries::Trellan_exe_WaterAnimationFFT);
            Qov::PluginRegistration::RegisterWaterAnimationFFTChoppy(
                Qov::PluginEntries::Trellan_exe_WaterAnimationFFTChoppy);
            Qov::PluginRegistration::RegisterWaterAnimationPN(Qov::PluginEntries::Trellan_exe_WaterAnimationPN);
            return system;
        }();
        (void)plugins;
    }

    // A view with a fixed view matrix for the water material's draws.
    class FixedView : public Qov::Layer, public Qov::ViewContext
    {
    public:
        explicit FixedView(const Qov::Matrix4& view = Qov::Matrix4())
            : Layer(Qov::PooledString("water view"), 0, true), m_view(view)
        {
        }
        void Draw() override {}
        Qov::Matrix4 GetViewMatrix() const override { return m_view; }
        Qov::Vector3 GetCameraPosition() const override { return Qov::Vector3(); }
        const Qov::ViewPlane* GetFrustumPlanes() const override { return m_planes; }
        Qov::ViewRect GetPixelRect() const override { return {0, 0, 800, 600}; }
        // Must stay equal to the height in GetPixelRect.
        int32_t GetWindowHeight() const override { return 600; }
        Qov::ViewRect GetSphereScreenRect(const Qov::Vector3&, float, const Qov::Matrix4&) const override { return {}; }

    private:
        Qov::Matrix4 m_view;
        Qov::ViewPlane m_planes[6];
    };
}
