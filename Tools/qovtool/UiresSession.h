#pragma once
// What the font and uires commands share: the program's plugins, a resource system and, with --data, the
// interface's database (a nameless database over the folder, as the desktop makes it); TGA output upright.
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Options.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace QovTool
{
    struct UiresSession
    {
        UiresSession()
        {
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem::Acquire();
            options.Parse("-ResourceCaching=off");
            resources = std::make_unique<Qov::ResourceSystem>();
            resources->Init(&options);
            resources->SetYieldToLoader(false);
        }
        ~UiresSession()
        {
            database.reset();
            resources.reset();
        }
        void Open(const char* folder)
        {
            if (folder)
                database = std::make_unique<Qov::ResourceNamelessDatabase>(folder, "Resources");
        }
        Qov::ResourceDatabase* Db() const { return database.get(); }

        Qov::Options options;
        std::unique_ptr<Qov::ResourceSystem> resources;
        std::unique_ptr<Qov::ResourceDatabase> database;
    };

    // The TGA writer stores the first row at the bottom: a turned copy makes the file show the image upright.
    inline bool WriteUprightTga(const Qov::PixelBuffer& image, const char* path)
    {
        Qov::PixelBuffer turned;
        if (!turned.Create({image.GetWidth(), image.GetHeight()}, 0, Qov::PixelBuffer::kARGB, nullptr, 0))
            return false;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                reinterpret_cast<std::uint32_t*>(turned.GetRow(image.GetHeight() - 1 - y))[x] = image.GetPixel({x, y});
        return turned.WriteTGA(path);
    }

    // "WxH" with both sides from 1 to 8192.
    inline bool ParseSize(const char* text, int& width, int& height)
    {
        char* end = nullptr;
        const long w = std::strtol(text, &end, 10);
        if (end == text || *end != 'x')
            return false;
        const char* rest = end + 1;
        const long h = std::strtol(rest, &end, 10);
        if (end == rest || *end || w < 1 || h < 1 || w > 8192 || h > 8192)
            return false;
        width = int(w);
        height = int(h);
        return true;
    }

    inline bool ParseInt(const char* text, int& out)
    {
        char* end = nullptr;
        const long v = std::strtol(text, &end, 0);
        if (end == text || *end || v < -0x7FFFFFFF || v > 0x7FFFFFFF)
            return false;
        out = int(v);
        return true;
    }
}
