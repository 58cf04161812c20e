/*
 * Keeps a list of live on-screen fonts so that equal requests share one font object. The list
 * holds plain pointers without references: a font takes itself out through RemoveFont when it is
 * destroyed, and the system tells the remaining fonts to forget it when it goes first. A request
 * searches the list, adds a reference to a match, and otherwise builds, registers and returns a
 * new font.
 */
#include "Qov/Interface/OSDSystem.h"

#include "Qov/Interface/OSDFont.h"
#include "Qov/KernelResource/Resource.h"

#include <algorithm>
#include <string>

namespace Qov
{
    namespace
    {
        // Not an owning pointer: the destructor clears it, so the next Acquire makes a new system.
        OSDSystem* g_system = nullptr;

        // A name without its ".font" ending.
        std::string PluginNameOf(const char* name)
        {
            std::string text = name ? name : "";
            if (const std::size_t cut = text.rfind(".font"); cut != std::string::npos)
                text.erase(cut);
            return text;
        }
    }

    OSDSystem* OSDSystem::Current() { return g_system; }

    OSDSystem* OSDSystem::Acquire()
    {
        if (g_system)
            g_system->AddRef();
        else
            g_system = new OSDSystem();
        return g_system;
    }

    OSDSystem::~OSDSystem()
    {
        // Fonts still held by someone outlive the registry: they no longer report back to it.
        for (OSDFont* font : m_fonts)
            font->ForgetSystem();
        if (g_system == this)
            g_system = nullptr;
    }

    OSDFont* OSDSystem::GetFont(Display* display, FontHandle& handle)
    {
        Resource* resource = handle.GetResource();
        const std::string resourceName = resource ? PluginNameOf(resource->GetName().Text()) : std::string();
        for (OSDFont* font : m_fonts)
        {
            // A font made by plugin name also matches a resource of that name, with the ending cut
            // from both. Without a resource nothing matches, and each call builds a new font.
            const bool same = resource && (font->GetFontHandle().GetResource() == resource ||
                                           (!font->GetPluginName().IsEmpty() &&
                                            resourceName == font->GetPluginName().Text()));
            if (same)
            {
                font->AddRef();
                return font;
            }
        }
        auto* font = new OSDFont(this, PooledString());
        font->GetFontHandle().Set(resource);
        auto atlas = std::make_unique<PixelBuffer>();
        float lineHeight = 0;
        std::int8_t widths[256];
        OSDFont::BuildFromFont(font->GetFontHandle(), *atlas, lineHeight, widths);
        font->Adopt(std::move(atlas), lineHeight, widths);
        (void)display;
        m_fonts.push_back(font);
        return font;
    }

    OSDFont* OSDSystem::GetFontByName(Display* display, const char* name)
    {
        const std::string plugin = PluginNameOf(name);
        for (OSDFont* font : m_fonts)
            if (!font->GetPluginName().IsEmpty() && plugin == font->GetPluginName().Text())
            {
                font->AddRef();
                return font;
            }
        // The font is registered even if its plugin fails, so later requests for the same
        // non-empty name get this font and do not try the plugin again while it lives.
        auto* font = new OSDFont(this, PooledString(plugin.c_str()));
        auto atlas = std::make_unique<PixelBuffer>();
        float lineHeight = 0;
        std::int8_t widths[256] = {};
        // A plugin that cannot be made leaves the font without a texture (and a line height of 0).
        if (OSDFont::BuildFromPlugin(plugin.c_str(), *atlas, lineHeight, widths))
            font->Adopt(std::move(atlas), lineHeight, widths);
        (void)display;
        m_fonts.push_back(font);
        return font;
    }

    void OSDSystem::RemoveFont(OSDFont* font)
    {
        m_fonts.erase(std::remove(m_fonts.begin(), m_fonts.end(), font), m_fonts.end());
    }
}
