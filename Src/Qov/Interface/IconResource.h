#pragma once
// IconResource ("icon.txt"): a picture and a text drawn together, each with its own justification and offset,
// with a minimum size. Every operation locks the icon (loading it when needed); an icon that cannot be locked
// draws nothing and measures 0.
#include "Qov/Interface/FontResource.h"
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResources/PixelBuffer.h"

#include <string>

namespace Qov
{
    class IconResource : public Resource
    {
    public:
        IconResource(const PooledString& name, ResourceDatabase* database) : Resource(name, database) {}

        int LoadText(int context, char* path) override;
        bool SetKey(int context, int keyIndex, const char* value) override;
        bool Unload() override;
        void OnLoadComplete() override;
        int GetObjectSize() override { return int(sizeof(IconResource)); }

        // The picture in the rectangle; the text (when not empty) in the rectangle moved by the pressed offset.
        void Draw(PixelBuffer& target, const Rect& rectangle, const Rect& clip, Point pressed, int textFlags,
                  const char* text);
        Size SizeFor(int textFlags, const char* text);
        // The height for a text wrapped within the width.
        int HeightFor(int textFlags, const char* text, int width);
        int TextWidth(const char* text);
        int TextHeight(int textFlags, const char* text, const Rect& rectangle);

        std::uint32_t GetImageJustification() const { return m_imageJust; }
        std::uint32_t GetTextJustification() const { return m_textJust; }
        Point GetImageOffset() const { return m_imageOffset; }
        Point GetTextOffset() const { return m_textOffset; }
        Size GetMinSize() const { return m_minSize; }
        Resource* GetPicture() const { return m_picture.resource; }
        FontHandle& GetFont() { return m_font; }

    private:
        Size Measure(int textFlags, const char* text, int wrapWidth);

        ResourceRef m_picture;
        std::uint32_t m_imageJust = 0;
        Point m_imageOffset;
        Size m_minSize;
        FontHandle m_font;
        std::string m_fontName;
        std::uint32_t m_textJust = 0;
        Point m_textOffset;
    };
}
