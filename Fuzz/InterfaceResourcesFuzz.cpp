// The interface's resources: the input is read as a cursor, an icon and a bitmap-border descriptor through a
// resource database (each then drawn), as an image font (a TGA image cut into glyphs, then measured and drawn),
// as a font name (an effect list or face, height, colour, style) and as the built-in OSD font's data.
#include "FuzzInput.h"

#include "Qov/Interface/BitmapBorderResource.h"
#include "Qov/Interface/CursorResource.h"
#include "Qov/Interface/FontResource.h"
#include "Qov/Interface/IconResource.h"
#include "Qov/Interface/OSDFontPlugin.h"
#include "Qov/Interface/ResourceTestData.h"

#include <string>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static InterfaceTest::Data* fixture = [] {
        auto* made = new InterfaceTest::Data;
        made->WriteImage("pic.tga", *InterfaceTest::Image(6, 5, 0xFF336699));
        made->WriteImage("font.tga", *InterfaceTest::GridFontImage(16, 2, 6, 7, std::vector<int>(32, 4)));
        return made;
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"input.cursor.txt", "input.icon.txt", "input.bmborder.txt", "input.tga"})
        fixture->Write(name, bytes);

    PixelBuffer target;
    target.Create({64, 48}, 0, PixelBuffer::kARGB, nullptr, 0);
    const Rect all = target.GetBounds();
    QovFuzz::Guarded([&] {
        ResourceDatabase& database = fixture->Db();
        for (const char* name : {"input.cursor", "input.icon", "input.bmborder", "input.tga.font"})
        {
            Resource* resource = database.Get(name);
            if (!resource)
                continue;
            if (auto* icon = dynamic_cast<IconResource*>(resource))
            {
                icon->Draw(target, {2, 3, 50, 40}, all, {1, 1}, 3, "fuzz\\ntext");
                icon->SizeFor(1, "ab\ncd");
                icon->HeightFor(0, "a b c", 9);
            }
            else if (auto* border = dynamic_cast<BitmapBorderResource*>(resource))
                border->Draw(target, {-3, 1, 70, 40}, all);
            else if (resource->Lock() == RES_OK)
            {
                if (auto* cursor = dynamic_cast<CursorResource*>(resource))
                    QovFuzz::Check(!cursor->GetBitmap() || !cursor->GetArea().IsEmpty() ||
                                       cursor->GetBitmap()->GetWidth() == 0,
                                   "a locked cursor has a picture and an area");
                if (auto* font = dynamic_cast<FontResource*>(resource); font && font->GetFont())
                {
                    Font& f = *font->GetFont();
                    f.Measure(1, "The quick\\nfox", -1);
                    f.DrawText(target, {-5, -5, 70, 60}, all, 3 | 12, 2, "wrapped words of text", -1);
                    f.DrawRepeated(target, all, all, 2, 'x', 40);
                }
                resource->Unlock();
            }
            ReleaseResourceUse(resource);
        }
        // The whole input (to its first zero, at most 300 characters) as a font name.
        FontResource named(PooledString(bytes.substr(0, std::min<std::size_t>(bytes.find('\0'), 300)).c_str()),
                           nullptr, false);
        if (std::unique_ptr<Font> font{named.BuildNamedFont(named.GetName().Text())})
            font->DrawText(target, all, all, 0, 0, "Named", -1);
        PixelBuffer image;
        float lineHeight = 0;
        std::int8_t widths[256];
        if (DecodeOSDFontData(data, size, image, lineHeight, widths))
            QovFuzz::Check(image.GetWidth() > 0 && image.GetHeight() > 0, "a decoded OSD font has pixels");
    });
    delete fixture->database;
    fixture->database = nullptr;
    return 0;
}
