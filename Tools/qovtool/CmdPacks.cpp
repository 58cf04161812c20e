// qovtool packs: every pack file's levels with what their level files say, and the faults that would show the
// player a level that does not load or keep its scores under another level's UId.
#include "Commands.h"
#include "LevelRecipe.h"

#include "Game/Level/MapPackFile.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace QovTool
{
    namespace
    {
        // The order matters: the index gives the pack file's name, the level folder and the
        // hundreds of each level code, so moving a name changes the code expected of its levels.
        const char* const kPackNames[] = {"Tutorial", "Easy", "Medium", "Hard", "Complex"};

        // A key that is absent or of the wrong kind leaves its default, so a printed budget of 0
        // can mean that the file gives none.
        struct LevelHeader
        {
            std::string code, uid;
            long long budget = 0;
            int limits[kMaterialCount] = {};
            int phases = 0;
        };

        // Takes a failed lookup as it comes: null gives an empty string. Integers are turned into
        // text so that a code written as 205 or "205" compares the same.
        std::string Text(const Qov::ConfigNode* node)
        {
            if (!node)
                return {};
            if (node->GetKind() == Qov::ConfigValueKind::String)
                return node->ToString().Text();
            if (node->GetKind() == Qov::ConfigValueKind::Int)
                return std::to_string(node->ToInt());
            return {};
        }

        // Fails only when the file can't be parsed or has no Level node. Missing keys are not
        // errors here; CmdPacks judges the code and UId afterwards.
        bool ReadHeader(const std::string& path, LevelHeader& h, std::string& error)
        {
            Qov::ConfigParser parser;
            if (parser.Load(path.c_str()) != Qov::ConfigParser::kLoaded || !parser.GetRoot())
            {
                const char* why = parser.GetErrorText();
                error = why && *why ? why : path + ": not a readable level file";
                return false;
            }
            const Qov::ConfigNode* level = parser.GetRoot()->FindChild(Qov::PooledString("Level").Handle());
            if (!level)
            {
                error = path + ": no \"Level\" node";
                return false;
            }
            auto key = [level](const char* name) { return level->FindChild(Qov::PooledString(name).Handle()); };
            // The code is the value of the Level node itself, while the other fields come from its
            // children.
            h.code = Text(level);
            h.uid = Text(key("UId"));
            if (const Qov::ConfigNode* b = key("Budget"); b && b->GetKind() == Qov::ConfigValueKind::Int)
                h.budget = b->ToInt();
            // Bounded on both sides: a short array leaves the remaining limits at 0, and extra
            // entries are ignored.
            if (const Qov::ConfigNode* m = key("MaxMaterials"); m && m->GetKind() == Qov::ConfigValueKind::IntArray)
                for (int i = 0; i < kMaterialCount && i < m->GetArrayCount(); ++i)
                    h.limits[i] = m->GetIntData()[i];
            // An array counts its entries, and a lone integer counts as one phase whatever its
            // value.
            if (const Qov::ConfigNode* p = key("Phases"))
                h.phases = p->GetKind() == Qov::ConfigValueKind::IntArray ? p->GetArrayCount()
                           : p->GetKind() == Qov::ConfigValueKind::Int    ? 1
                                                                           : 0;
            return true;
        }
    }

    int CmdPacks(int argc, char** argv)
    {
        if (argc != 3 || std::strcmp(argv[1], "--data"))
        {
            std::fprintf(stderr, "usage: qovtool packs --data DIR\n");
            return 2;
        }
        const std::filesystem::path levels = std::filesystem::path(argv[2]) / "Levels";
        // Passing an error code picks the overloads that don't throw, so a path that can't be
        // queried reads as absent.
        std::error_code ec;
        if (!std::filesystem::is_directory(levels, ec))
            return Fail(levels.string().c_str(), "no such folder");
        int status = 0;
        // Records a fault without ending the scan, so one run reports every level it can reach.
        auto fault = [&status](const std::string& file, const std::string& what) {
            status = Fail(file.c_str(), what.c_str());
        };
        // Declared outside the pack loop so that a UId shared between two packs is caught too.
        std::map<std::string, std::string> seen; // canonical UId -> the level that holds it
        for (int p = 0; p < 5; ++p)
        {
            const std::string packPath = (levels / (std::string(kPackNames[p]) + ".pack.txt")).string();
            // A missing pack is skipped without a fault.
            if (!std::filesystem::exists(packPath, ec))
                continue;
            Trellan::MapPackFile pack;
            std::string error;
            if (!pack.Load(packPath.c_str(), error))
            {
                std::fprintf(stderr, "qovtool: %s\n", Printable(error.c_str()).c_str());
                status = 1;
                continue;
            }
            for (int i = 0; i < Trellan::MapPackFile::kMaxLevels; ++i)
            {
                // An empty title marks an unused slot. Skipping it rather than stopping lets later
                // levels keep their numbers.
                if (pack.titles[i].empty())
                    continue;
                // Slots count from 0 but level names from 1: p = 2 and i = 4 give Medium5, the
                // file Levels/Medium/Medium5.level and the code 205.
                const int number = i + 1;
                const std::string name = kPackNames[p] + std::to_string(number);
                const std::string path = (levels / kPackNames[p] / (name + ".level")).string();
                if (!std::filesystem::is_regular_file(path, ec))
                {
                    fault(packPath, "\"" + pack.titles[i] + "\" has no level file " + path);
                    continue;
                }
                LevelHeader h;
                if (!ReadHeader(path, h, error))
                {
                    // ReadHeader's own messages already start with the path, so this prints them
                    // whole instead of going through fault.
                    std::fprintf(stderr, "qovtool: %s\n", Printable(error.c_str()).c_str());
                    status = 1;
                    continue;
                }
                const std::string code = std::to_string(p * 100 + number);
                if (h.code != code)
                    fault(path, "the level's code is \"" + h.code + "\", its place in the pack makes it " + code);
                Qov::Guid uid;
                // Only a UId that parses and matches the pack's reaches the duplicate check, so
                // each level gets at most one UId fault. The message numbers the pack's UId by
                // slot, from 0.
                if (!Qov::Guid::TryParse(h.uid.c_str(), uid))
                    fault(path, "the level's UId \"" + h.uid + "\" is not a UId");
                else if (!pack.uidValid[i] || !(pack.uids[i] == uid))
                    fault(path, "the level's UId " + h.uid + " is not the pack's UId" + std::to_string(i) + " \"" +
                                    pack.uidTexts[i] + "\"");
                else
                {
                    // Formatting the parsed value gives one spelling per UId, so two files that
                    // write the same UId differently still collide in the map.
                    char canonical[Qov::Guid::kTextLength + 1];
                    uid.FormatTo(canonical);
                    // emplace keeps an existing entry, so each later duplicate is reported against
                    // the first level that held the UId.
                    auto [at, fresh] = seen.emplace(canonical, name);
                    if (!fresh)
                        fault(path, "the UId " + h.uid + " is also " + at->second + "'s");
                }
                // Reached even after a code or UId fault, so the listing omits only levels whose
                // file is missing or unreadable.
                std::printf("%s %d %s code %s uid %s budget %lld limits", kPackNames[p], number, name.c_str(),
                            h.code.c_str(), h.uid.c_str(), h.budget);
                for (int limit : h.limits)
                    std::printf(" %d", limit);
                std::printf(" phases %d \"%s\"\n", h.phases, Printable(pack.titles[i].c_str()).c_str());
            }
        }
        return status;
    }
}
