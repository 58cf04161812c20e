#pragma once
// A resource system with the program's plugins and a database "ui" over a temporary folder, and the pieces
// interface tests build their pictures and fonts from.
#include "Qov/Interface/Font.h"
#include "Qov/Interface/FontFxBitmap.h"
#include "Qov/KernelResource/HeldUses.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace InterfaceTest
{
    inline void UsePrograms()
    {
        static Qov::PluginSystem* plugins = [] {
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            return Qov::PluginSystem::Acquire();
        }();
        (void)plugins;
        // Whichever test made the plugin system, the interface's own plugins are there.
        Qov::RegisterProgramPlugins();
    }

    bool WriteUpright(const Qov::PixelBuffer& image, const std::string& path);

    class Data
    {
    public:
        Data()
        {
            UsePrograms();
            options.Parse("-ResourceCaching=off");
            system.Init(&options);
            system.SetYieldToLoader(false);
        }
        ~Data()
        {
            uses.ReleaseAll();
            delete database;
        }
        Qov::ResourceDatabase& Db()
        {
            if (!database)
                database = new Qov::ResourceDatabase("ui", folder.Path().c_str());
            return *database;
        }
        void Write(const std::string& name, const std::string& content) { folder.Write("ui/" + name, content); }
        void WriteImage(const std::string& name, const Qov::PixelBuffer& image)
        {
            folder.Write("ui/" + name, "");
            WriteUpright(image, folder.Path("ui/" + name));
        }
        Qov::Resource* Use(const char* name) { return uses.Get(Db(), name); }

        QovTest::TempFolder folder;
        Qov::Options options;
        Qov::ResourceSystem system;
        Qov::ResourceDatabase* database = nullptr;
        QovTest::HeldUses uses;
    };

    // The TGA writer marks its rows bottom-up: a copy turned over reads back as the image.
    inline bool WriteUpright(const Qov::PixelBuffer& image, const std::string& path)
    {
        Qov::PixelBuffer turned;
        turned.Create({image.GetWidth(), image.GetHeight()}, 0, Qov::PixelBuffer::kARGB, nullptr, 0);
        for (int y = 0; y < image.GetHeight(); ++y)
            std::memcpy(turned.GetRow(image.GetHeight() - 1 - y), image.GetRow(y), std::size_t(image.GetWidth()) * 4);
        return turned.WriteTGA(path.c_str());
    }

    inline std::unique_ptr<Qov::PixelBuffer> Image(int width, int height, std::uint32_t colour)
    {
        auto image = std::make_unique<Qov::PixelBuffer>();
        image->Create({width, height}, 0, Qov::PixelBuffer::kARGB, nullptr, 0);
        image->Fill(colour);
        return image;
    }

    constexpr std::uint32_t kSeparator = 0xFFFF00FF;
    // A glyph's pixels: opaque, its index in the low bits.
    inline std::uint32_t GlyphColour(int index) { return 0xFF000000u | std::uint32_t(index + 1) * 0x010101u; }

    // A grid font image: columns x rows cells of cellWidth x cellHeight; glyph i is widths[i] pixels wide (the
    // separator line above its cell as long) and filled with GlyphColour(i) over those pixels (the space
    // is blank).
    inline std::unique_ptr<Qov::PixelBuffer> GridFontImage(int columns, int rows, int cellWidth, int cellHeight,
                                                            const std::vector<int>& widths)
    {
        auto image = Image(columns * (cellWidth + 1) + 1, rows * (cellHeight + 1) + 1, 0);
        const Qov::Rect all = image->GetBounds();
        for (int column = 0; column <= columns; ++column)
            image->DrawRect({column * (cellWidth + 1), 0, 1, all.height}, kSeparator, 1, all);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
            {
                const int index = row * columns + column;
                const int w = index < int(widths.size()) ? widths[std::size_t(index)] : 1;
                const int x0 = column * (cellWidth + 1), y0 = row * (cellHeight + 1);
                image->DrawRect({x0 + 1, y0, w, 1}, kSeparator, 1, all);
                if (index != ' ')
                    image->DrawRect({x0 + 1, y0 + 1, w, cellHeight}, GlyphColour(index), 1, all);
            }
        // The background sample: the first cell's first pixel.
        image->SetPixel({1, 1}, 0, all);
        return image;
    }

    // 128 glyphs of 5 pixels ('i' 2, 'W' 9) in cells of 10 x 12.
    inline std::vector<int> TestWidths()
    {
        std::vector<int> widths(128, 5);
        widths['i'] = 2;
        widths['W'] = 9;
        return widths;
    }

    inline std::unique_ptr<Qov::Font> TestFont()
    {
        auto image = GridFontImage(16, 8, 10, 12, TestWidths());
        auto* effect = new Qov::FontFxBitmap();
        auto font = std::make_unique<Qov::Font>();
        if (effect->LoadImage(*image))
            font->AddEffect(effect);
        effect->Release();
        font->Build();
        return font;
    }
}
