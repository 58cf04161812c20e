/*
 * Gives a test its own folder, options, resource system and database, and builds small images and
 * texture files as byte strings. Files are written under art/ and found through a database opened
 * there on the first call of Db(). Uses taken through Use() are given back before the database
 * goes, and the database goes before the system. The texture manager's defaults are shared by the
 * whole process, so they are reset before and after a test.
 */
#pragma once
// A resource system over a temporary folder, with the program's resource types, and image files made here.
#include "Qov/KernelResource/HeldUses.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelResources/ImageData.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace QovTest
{
    class TextureFixture : public ::testing::Test
    {
    protected:
        // Plugins are set up first and the options parsed next, because Init is handed the options
        // and the resource system starts from there.
        explicit TextureFixture(const char* caching = "ResourceCaching=off")
        {
            // A function-local static runs once per process, so later fixtures reuse the acquired
            // plugin system.
            static Qov::PluginSystem* plugins = [] {
                Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
                return Qov::PluginSystem::Acquire();
            }();
            (void)plugins;
            options.Parse(caching);
            system.Init(&options);
            system.SetYieldToLoader(false);
            Qov::TextureManager::Defaults() = Qov::TextureDefaults{};
        }
        // Uses go back while their database still exists, and the database is deleted while the
        // system, a member, is still alive. Resetting the defaults keeps a test's changes from
        // reaching the next.
        ~TextureFixture() override
        {
            uses.ReleaseAll();
            delete database;
            Qov::TextureManager::Defaults() = Qov::TextureDefaults{};
        }

        Qov::ResourceDatabase& Db()
        {
            // Opened late, so a test can write its files before the database first looks at the
            // folder.
            if (!database)
                database = new Qov::ResourceDatabase("art", folder.Path().c_str());
            return *database;
        }
        void Write(const std::string& name, const std::string& content) { folder.Write("art/" + name, content); }
        // A lookup whose use the test keeps to the end.
        Qov::Resource* Use(const char* name) { return uses.Get(Db(), name); }
        std::string ArtPath(const std::string& name) const { return folder.Path("art/" + name); }
        bool Exists(const std::string& name) const { return std::filesystem::exists(ArtPath(name)); }
        // Takes a full path, as ArtPath() gives it, and reads in binary so that no byte is
        // altered. A file that cannot be opened reads as an empty string.
        static std::string ReadFile(const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }

        // A 32-bit TGA (24-bit, opaque, without alpha), rows top-down, whose pixels come from the function of (x, y).
        static std::string Image(int width, int height, const std::function<std::uint32_t(int, int)>& pixel,
                                 bool alpha = true)
        {
            Bytes body;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const std::uint32_t p = pixel(x, y);
                    // Without alpha the top byte of the value is dropped and three bytes are
                    // written, lowest first: 0xFF112233 becomes 33 22 11.
                    if (alpha)
                        Put32(body, p);
                    else
                        body.insert(body.end(), {std::uint8_t(p), std::uint8_t(p >> 8), std::uint8_t(p >> 16)});
                }
            return AsString(Tga(2, 0, 0, 0, width, height, alpha ? 32 : 24, alpha ? 0x28 : 0x20, body));
        }
        // The pixel tells its own position, x in the lowest byte and y in the next: (3, 1) is
        // 0xFF000103. Values are distinct while the sides stay within 256.
        static std::string Coded(int width, int height)
        {
            return Image(width, height, [](int x, int y) { return 0xFF000000u | std::uint32_t(y) << 8 | std::uint32_t(x); });
        }

        // Members are destroyed in reverse, so the folder outlives the system working in it, and
        // the options outlive the system that was given their address.
        TempFolder folder;
        Qov::Options options;
        Qov::ResourceSystem system;
        Qov::ResourceDatabase* database = nullptr;
        HeldUses uses;
    };

    // A texture file made field by field: chunks appended in order, sizes as given.
    struct TextureFileBytes
    {
        Bytes body;
        // A negative statedSize writes the true size; any other value is written as it is, so a
        // chunk can claim more or less than it holds. Four characters of the tag are used, and no
        // padding is added.
        void Chunk(const char* tag, const Bytes& data, std::int64_t statedSize = -1)
        {
            body.insert(body.end(), tag, tag + 4);
            Put32(body, std::uint32_t(statedSize < 0 ? std::int64_t(data.size()) : statedSize));
            Append(body, data);
        }
        void Info(std::initializer_list<std::int32_t> words)
        {
            Bytes data;
            for (std::int32_t w : words)
                Put32(data, std::uint32_t(w));
            Chunk("INFO", data);
        }
        std::string File() const
        {
            Bytes out{'Q', 'I', 'R', 'F'};
            // The outer size leaves out its own eight bytes but counts the four of the inner tag,
            // hence the + 4.
            Put32(out, std::uint32_t(body.size() + 4));
            out.insert(out.end(), {'M', 'M', 'T', 'F'});
            Append(out, body);
            return AsString(out);
        }
    };
}
