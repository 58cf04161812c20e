/*
 * Builds a glyph atlas with its metrics and draws text from it as textured quads. An atlas comes
 * from a font resource or a plugin through one of the static build functions, and Adopt hands it
 * to the font. The texture is made from it later, when text is drawn on a display, and made again
 * if the display changes; the atlas stays in memory for that. Draw moves the pen by the character
 * widths even when no texture could be made, so callers still get an end position.
 */
#include "Qov/Interface/OSDFont.h"

#include "Qov/Interface/OSDFontPlugin.h"
#include "Qov/Interface/OSDSystem.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Qov
{
    namespace
    {
        // Position, packed colour, texture coordinates: the display's vertex layout 18.
        struct OSDVertex
        {
            // The vertices go to the display as raw memory, so field order and sizes must stay in
            // step with kLayout: 12 bytes of position, 4 of colour and 8 of texture coordinates,
            // 24 in all.
            float x, y, z;
            std::uint32_t colour;
            float u, v;
        };
        constexpr int kLayout = 18;
        // Text of up to 255 characters is built in arrays on the stack, about 27 KB together;
        // longer text takes heap buffers.
        constexpr int kStackQuads = 255;
        // Quads per draw call: their vertices are counted in 16 bits.
        constexpr int kBatchQuads = 4096;
    }

    OSDFont::OSDFont(OSDSystem* system, const PooledString& pluginName) : m_system(system), m_pluginName(pluginName)
    {
    }

    OSDFont::~OSDFont()
    {
        // Leaving the registry first keeps it from handing out a font that is being destroyed. The
        // pointer is null once the system itself has gone, see ForgetSystem.
        if (m_system)
            m_system->RemoveFont(this);
        if (m_texture)
            m_texture->Release();
    }

    void OSDFont::BuildFromFont(FontHandle& font, PixelBuffer& atlas, float& lineHeight, std::int8_t widths[256])
    {
        atlas.Create({kAtlasSide, kAtlasSide}, 0, PixelBuffer::kARGB, nullptr, 0);
        atlas.ZeroPixels();
        lineHeight = float(font.LineHeight());
        for (int code = 0; code < 256; ++code)
        {
            // The low four bits of the code give the column, the rest the row. Code 65 lands in
            // column 1, row 4, so at (32, 128).
            const Rect cell{kCell * (code % 16), kCell * (code / 16), kCell, kCell};
            font.DrawRepeated(atlas, cell, cell, 0, std::uint32_t(code), 1);
            // The clamp keeps a width inside its cell, so a quad spans no more than one cell, and
            // inside the range of a signed byte.
            widths[code] = std::int8_t(std::clamp(font.CharWidth(std::uint32_t(code)), 0, kCell));
        }
    }

    bool OSDFont::BuildFromPlugin(const char* name, PixelBuffer& atlas, float& lineHeight, std::int8_t widths[256])
    {
        std::string plugin = name ? name : "";
        if (const std::size_t cut = plugin.rfind(".font"); cut != std::string::npos)
            plugin.erase(cut);
        PluginType* type = nullptr;
        if (plugin.empty() || GetPluginTypeInGroup(PluginGroupId::OSDFontPlugin, PooledString(plugin.c_str()), type) != 0 ||
            !type)
            return false;
        OSDFontPlugin* made = nullptr;
        if (auto* factory = dynamic_cast<PluginFactory*>(type))
        {
            PluginInstance* object = factory->CreateInstance();
            made = dynamic_cast<OSDFontPlugin*>(object);
            if (!made && object)
                object->Release();
        }
        type->Release();
        bool ok = made && made->Init();
        PixelBuffer* image = ok ? made->GetImage() : nullptr;
        // The copy below reads 512 rows of 512 four-byte pixels, so an image of any other size is
        // refused before it starts.
        ok = image && image->GetWidth() == kAtlasSide && image->GetHeight() == kAtlasSide &&
             atlas.Create({kAtlasSide, kAtlasSide}, 0, PixelBuffer::kARGB, nullptr, 0);
        if (ok)
        {
            for (int y = 0; y < kAtlasSide; ++y)
                std::memcpy(atlas.GetRow(y), image->GetRow(y), std::size_t(kAtlasSide) * 4);
            made->GetMetrics(lineHeight, widths);
        }
        // GetImage only lends its buffer, so the plugin is released after the pixels and metrics
        // have been copied.
        if (made)
            made->Release();
        return ok;
    }

    void OSDFont::Adopt(std::unique_ptr<PixelBuffer> atlas, float lineHeight, const std::int8_t widths[256])
    {
        m_atlas = std::move(atlas);
        m_lineHeight = lineHeight;
        std::memcpy(m_widths, widths, 256);
    }

    bool OSDFont::MakeTexture(Display* display)
    {
        if (m_texture && m_display == display)
            return true;
        if (!display || !m_atlas || !m_atlas->GetData())
            return false;
        if (m_texture)
            m_texture->Release();
        m_texture = display->CreateTexture();
        if (!m_texture)
            return false;
        TextureDescription description;
        description.size = {kAtlasSide, kAtlasSide};
        description.format = TextureFormatOfPixels(*m_atlas);
        description.levels = 1;
        description.minFilter = description.magFilter = 0;
        const int format = description.format;
        if (!m_texture->Create(description) || !m_texture->Upload(0, format, *m_atlas, 0))
        {
            // A half-made texture is dropped and the pointer cleared, so the next draw tries again
            // from the atlas.
            m_texture->Release();
            m_texture = nullptr;
            return false;
        }
        m_display = display;
        m_texelOffset = display->GetPixelCentreOffset() / float(kAtlasSide);
        return true;
    }

    Vector2 OSDFont::Draw(Display* display, float x0, float y0, const char* text, int length, const Colour& top,
                          const Colour& bottom)
    {
        // A negative length means the text runs to its terminator; a length of 0 or an empty text
        // returns the pen unmoved.
        if (!text || length == 0 || !*text)
            return {x0, y0};
        // Never past the length given: a console row is not terminated.
        const std::size_t n = length > 0 ? strnlen(text, std::size_t(length)) : std::strlen(text);
        const bool textured = MakeTexture(display);
        const std::uint32_t topColour = display ? display->PackColour(top) : 0;
        const std::uint32_t bottomColour = display ? display->PackColour(bottom) : 0;
        OSDVertex stackVertices[kStackQuads * 4];
        std::uint16_t stackIndices[kStackQuads * 6];
        std::vector<OSDVertex> heapVertices;
        std::vector<std::uint16_t> heapIndices;
        const std::size_t batch = std::min<std::size_t>(n, kBatchQuads);
        OSDVertex* vertices = stackVertices;
        std::uint16_t* indices = stackIndices;
        if (batch > std::size_t(kStackQuads))
        {
            heapVertices.resize(batch * 4);
            heapIndices.resize(batch * 6);
            vertices = heapVertices.data();
            indices = heapIndices.data();
        }
        float x = x0, y = y0;
        int quads = 0;
        const float h = m_lineHeight, v0 = -m_texelOffset;
        // Sends the quads gathered so far and empties the batch. Without a texture it only resets
        // the count, so the layout loop runs on the same buffers either way.
        auto flush = [&] {
            if (quads > 0 && textured)
            {
                display->EnableTextureCached(true);
                m_texture->Bind(0);
                DrawClientRecord record;
                record.vertexType = display->GetVertexType(kLayout);
                record.primitiveKind = 3;
                record.primitiveCount = std::uint32_t(quads) * 2;
                record.vertexData = vertices;
                record.vertexCount = std::uint32_t(quads) * 4;
                record.indexData = indices;
                record.indexCount = std::uint32_t(quads) * 6;
                display->DrawIndexedClient(record);
            }
            quads = 0;
        };
        for (std::size_t i = 0; i < n; ++i)
        {
            const std::uint8_t c = std::uint8_t(text[i]);
            // A pen at 40 moves to 64, and one standing exactly on 64 moves on to 96.
            if (c == '\t')
            {
                // Tab stops every 32 pixels from the display's left edge.
                x = (std::floor(x / 32.0f) + 1.0f) * 32.0f;
                continue;
            }
            if (c == '\n')
            {
                x = x0;
                y += h;
                continue;
            }
            const float w = float(m_widths[c]);
            if (c != ' ')
            {
                const float u = float(c % 16) / 16.0f - m_texelOffset, v = float(c / 16) / 16.0f + v0;
                const float u1 = u + w / float(kAtlasSide), v1 = v + h / float(kAtlasSide);
                OSDVertex* q = vertices + quads * 4;
                q[0] = {x, y, 0, topColour, u, v};
                q[1] = {x + w, y, 0, topColour, u1, v};
                q[2] = {x, y + h, 0, bottomColour, u, v1};
                q[3] = {x + w, y + h, 0, bottomColour, u1, v1};
                std::uint16_t* k = indices + quads * 6;
                // The largest first vertex is 4095 * 4 = 16380, well inside 16 bits. The two
                // triangles share the edge between corners 1 and 2.
                const std::uint16_t b = std::uint16_t(quads * 4);
                k[0] = b, k[1] = std::uint16_t(b + 1), k[2] = std::uint16_t(b + 2);
                k[3] = std::uint16_t(b + 2), k[4] = std::uint16_t(b + 1), k[5] = std::uint16_t(b + 3);
                // The buffers hold exactly batch quads, so a full batch must be sent before the
                // next character is stored.
                if (++quads == int(batch))
                    flush();
            }
            x += w;
        }
        flush();
        return {x, y};
    }
}
