#pragma once
// OSDFontPlugin: a built-in on-screen font (a plugin of the group "OSDFontPlugin"): a 512 x 512 image of 16 x 16
// cells of 32 x 32 pixels, a line height and 256 character widths.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"

#include <cstddef>
#include <cstdint>

namespace Qov
{
    class OSDFontPlugin : public PluginInstance
    {
    public:
        virtual bool Init() = 0;
        virtual PixelBuffer* GetImage() = 0;
        virtual void GetMetrics(float& lineHeight, std::int8_t widths[256]) = 0;

    protected:
        ~OSDFontPlugin() override = default;
    };

    // Decodes the run-length font data: a header (width, height and unit size as 16-bit words, the line height
    // times 1000 as a 32-bit word, all little-endian), 256 widths, then units of 2 or 4 bytes (most significant
    // byte first) whose first is the escape: escape, n repeats the unit before n times (escape, escape is one
    // pixel of the escape's value). Never writes more than width x height pixels; pixels the data does not reach
    // stay 0. False when the header is unusable.
    bool DecodeOSDFontData(const std::uint8_t* data, std::size_t size, PixelBuffer& image, float& lineHeight,
                           std::int8_t widths[256]);

    // The plugin "font8a": the built-in font rendered from DejaVu Sans Mono when the library is built.
    class OSDFont8a : public OSDFontPlugin
    {
    public:
        OSDFont8a() = default;
        bool Init() override;
        PixelBuffer* GetImage() override { return m_ready ? &m_image : nullptr; }
        void GetMetrics(float& lineHeight, std::int8_t widths[256]) override;

    private:
        PixelBuffer m_image;
        float m_lineHeight = 0;
        std::int8_t m_widths[256] = {};
        bool m_ready = false;
    };

    // The built-in data (generated source).
    extern const std::uint8_t kFont8aData[];
    extern const std::size_t kFont8aDataSize;
}
