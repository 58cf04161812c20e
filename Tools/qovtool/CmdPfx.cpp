// qovtool pfx dump: the parse tree of a particle-effect file and, when it loads, the effect definition's values,
// read through a resource database over the data folder as the game reads its effects.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace QovTool
{
    namespace
    {
        std::string PfxFloat(float f)
        {
            char text[48];
            std::snprintf(text, sizeof text, "%.9g", double(f));
            return text;
        }

        std::string PfxValue(float v) { return PfxFloat(v); }
        std::string PfxValue(const Qov::Vector2& v) { return PfxFloat(v.x) + "," + PfxFloat(v.y); }
        std::string PfxValue(const Qov::Vector3& v) { return PfxFloat(v.x) + "," + PfxFloat(v.y) + "," + PfxFloat(v.z); }

        template <class T>
        void PrintTrack(const char* name, const Qov::KeyTrack<T>& track)
        {
            if (track.Keys().IsEmpty())
                return;
            std::string line = std::string("track ") + name;
            for (const auto& key : track.Keys())
                line += " " + PfxFloat(key.time) + ":" + PfxValue(key.value);
            std::printf("%s\n", line.c_str());
        }

        int PfxDump(int argc, char** argv)
        {
            const char* path = nullptr;
            const char* data = nullptr;
            for (int i = 2; i < argc; ++i)
            {
                if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
                    data = argv[++i];
                else if (!path && argv[i][0] != '-')
                    path = argv[i];
                else
                {
                    std::fprintf(stderr, "usage: qovtool pfx dump FILE [--data DIR]\n");
                    return 2;
                }
            }
            if (!path)
            {
                std::fprintf(stderr, "usage: qovtool pfx dump FILE [--data DIR]\n");
                return 2;
            }
            std::string content, error;
            if (!ReadWhole(path, Qov::kFileReadPlain, content, error))
                return Fail(path, error.c_str());

            const std::filesystem::path file = std::filesystem::absolute(path).lexically_normal();
            const std::filesystem::path root =
                data ? std::filesystem::absolute(data).lexically_normal() : file.parent_path();
            const std::filesystem::path relative = file.lexically_relative(root);
            const std::string name = relative.empty() || *relative.begin() == ".." ? file.filename().string()
                                                                                  : relative.generic_string();

            std::vector<std::string> messages;
            std::unique_ptr<Qov::PfxParseResult> result =
                Qov::ParsePfxText(name.c_str(), content.data(), content.size(), &messages, false);
            std::printf("%s", Qov::DescribePfxParseResult(*result).c_str());

            std::unique_ptr<Qov::ResourceDatabase> database(NewFolderDatabase(root));
            Qov::ParticleFXDefinition definition;
            definition.SetLogging(false);
            const bool loaded = definition.Load(database.get(), name.c_str());
            // The load parses the file again: its messages include the parse's.
            for (const std::string& m : definition.GetMessages())
                std::fprintf(stderr, "%s\n", Printable(m.c_str()).c_str());
            if (!loaded)
            {
                std::printf("load: failed\n");
                std::fprintf(stderr, "qovtool: %s: %s\n", Printable(name.c_str()).c_str(),
                             Printable(definition.GetFault().c_str()).c_str());
                return 1;
            }
            std::printf("maxParticles: %d\n", int(definition.GetMaxParticles()));
            std::printf("updateDelay: %s\n", PfxFloat(definition.GetUpdateDelay()).c_str());
            std::printf("lifeTime: %s\n", PfxFloat(definition.GetLifeTime()).c_str());
            const Qov::ParticleFXEmitterDefn& e = *definition.GetEmitterDefn();
            PrintTrack("particleLifetime", definition.GetParticleLifetime());
            PrintTrack("rate", e.rate);
            PrintTrack("rateVariation", e.rateVariation);
            PrintTrack("position", e.position);
            PrintTrack("direction", e.direction);
            PrintTrack("speed", e.speed);
            PrintTrack("age", e.startAge);
            PrintTrack("size", e.size);
            std::printf("particle stretch %d length %s width %s color %s %s %s %s\n", e.stretch ? 1 : 0,
                        PfxFloat(e.stretchLength).c_str(), PfxFloat(e.stretchWidth).c_str(), PfxFloat(e.colour.x).c_str(),
                        PfxFloat(e.colour.y).c_str(), PfxFloat(e.colour.z).c_str(), PfxFloat(e.colour.w).c_str());
            std::printf("modifiers %d\n", definition.GetModifierCount());
            return 0;
        }
    }

    int CmdPfx(int argc, char** argv)
    {
        if (argc >= 2 && std::strcmp(argv[1], "dump") == 0)
            return PfxDump(argc, argv);
        std::fprintf(stderr, "usage: qovtool pfx dump FILE [--data DIR]\n");
        return 2;
    }
}
