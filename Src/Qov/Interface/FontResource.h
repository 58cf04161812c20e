#pragma once
// FontResource ("font"): a Font named by its resource name. "NAME.tga.font" is an image font when the image
// "NAME.tga" is in the database; any other name describes the font: a list of effects of the group "FontFx"
// ("TrueType(DejaVu Sans, 12)"), or the four fields face, height, colour (hexadecimal) and style
// ("Arial,12,FFFFFF,1.font").
#include "Qov/Interface/Font.h"
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceType.h"

#include <memory>

namespace Qov
{
    class FontResource : public Resource
    {
    public:
        FontResource(const PooledString& name, ResourceDatabase* database, bool imageFont)
            : Resource(name, database), m_imageFont(imageFont)
        {
        }

        int LoadBinary(int context, char* path) override;
        bool Unload() override;
        int GetObjectSize() override { return int(sizeof(FontResource) + sizeof(Font)); }
        int GetDataSize() override { return m_font ? int(m_font->GetAtlasBytes()) : 0; }

        // The loaded font (null before the load or after a failed one). Lock the resource around its use.
        Font* GetFont() const { return m_font.get(); }
        bool IsImageFont() const { return m_imageFont; }
        bool IsDescribedByName() const { return m_describedByName; }
        int GetHeight() const { return m_height; }
        std::uint32_t GetColour() const { return m_colour; }
        int GetStyle() const { return m_style; }

        // Builds a font from a described name (without ".font"); null, with a log line, when it cannot.
        Font* BuildNamedFont(const char* name);
        // Builds an image font from an image already read; null when the image is not a font.
        static Font* BuildImageFont(const PixelBuffer& image);

    private:
        bool m_imageFont;
        bool m_describedByName = false;
        std::unique_ptr<Font> m_font;
        int m_height = 0;
        std::uint32_t m_colour = 0;
        int m_style = 0;
    };

    class FontResourceType : public ResourceTypeBase
    {
    public:
        using ResourceTypeBase::ResourceTypeBase;
        Resource* Create(const PooledString& name, ResourceDatabase* database) override;
        Resource* CreateWithoutFile(const PooledString& name, ResourceDatabase* database) override;
        int GetObjectSize() override { return int(sizeof(FontResource)); }

    protected:
        ~FontResourceType() override = default;
    };

    // How interface code uses a font resource: each call locks it (loading it when needed) and unlocks it. A
    // font that cannot be locked answers fixed values: line height 10, 2 pixels a character, and draws nothing.
    class FontHandle
    {
    public:
        static constexpr int kFallbackHeight = 10;
        static constexpr int kFallbackCharWidth = 2;

        FontHandle() = default;
        FontHandle(const FontHandle&) = delete;
        FontHandle& operator=(const FontHandle&) = delete;

        // Looks the font up by name; an unknown name holds nothing.
        void Assign(ResourceDatabase* database, const char* name);
        // Holds the same resource as another handle.
        void Set(Resource* resource);
        void Clear() { m_ref.Clear(); }
        Resource* GetResource() const { return m_ref.resource; }

        int LineHeight();
        int CharWidth(std::uint32_t code);
        int TextWidth(const char* text);
        int TextWidthN(const char* text, int n);
        Size Measure(int flags, const char* text, int length);
        int TextHeight(int flags, const char* text, int length, int width);
        int CaretOffset(const Rect& rectangle, int alignment, const char* text, int n);
        void DrawText(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment, int flags,
                      const char* text, int length);
        void DrawRepeated(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                          std::uint32_t code, int count);

        // The locked font, or null; pair with Unlock when not null.
        Font* Lock();
        void Unlock();

    private:
        ResourceRef m_ref;
    };
}
