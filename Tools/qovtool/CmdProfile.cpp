// qovtool profile show: a player's profile file as the game reads it: the switches, the architect, whether the
// progress block is whole and untampered, and the codes of the unlocked levels in the order they were unlocked.
#include "Commands.h"

#include "Game/App/Profile.h"
#include "Game/Objects/ConfigKeys.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Run/Exception.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace QovTool
{
    namespace
    {
        constexpr const char* kUsage = "usage: qovtool profile show --data DIR --profile NAME\n";

        const char* OnOff(bool on) { return on ? "on" : "off"; }

        int Show(const std::string& data, const std::string& named)
        {
            struct stat info;
            if (::stat(data.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return Fail(data.c_str(), "not a folder");
            if (!Trellan::IsValidProfileName(named.c_str()))
                return Fail(named.c_str(), "not a profile name (1 to 30 letters, digits and blanks)");
            Qov::File::SetSubst("Data", (data.back() == '/' ? data : data + "/").c_str(), false);
            // "bob" is the profile whose folder is "Bob", as in the game.
            const std::string profile = Trellan::ExistingProfileName("Data", named.c_str());
            const std::string path = Trellan::ProfileFilePath("Data", profile.c_str());
            const std::string shown = data + (data.back() == '/' ? "" : "/") + "Profiles/" + profile + "/" + profile + ".cfg";

            Trellan::ProfileSettings settings;
            const char* checksum = "ok";
            // Read as the game reads it, within the same bound: a profile stating more than 64 KB is refused
            // before a block of it is decoded.
            std::string text, problem;
            const Trellan::ProfileFileRead read = Trellan::ReadProfileText(shown.c_str(), text, problem);
            if (read != Trellan::ProfileFileRead::kRead)
            {
                Qov::FileSubstList::RemoveAll();
                if (read == Trellan::ProfileFileRead::kMissing)
                    return Fail(shown.c_str(), "no profile file");
                // The reason names the file: one that is there but cannot be read, or one refused as damaged.
                std::fprintf(stderr, "qovtool: %s\n", Printable(problem.c_str()).c_str());
                return 1;
            }
            try
            {
                Qov::ConfigParser parser;
                const int rc = parser.LoadFromMemory(text.data(), text.size(), path.c_str());
                if (rc != Qov::ConfigParser::kLoaded || !parser.GetRoot())
                {
                    Qov::FileSubstList::RemoveAll();
                    return Fail(shown.c_str(), "the profile file does not parse");
                }
                std::string why;
                if (!Trellan::ReadProfileTree(*parser.GetRoot(), profile.c_str(), settings, why))
                    checksum = Trellan::FindKey(*parser.GetRoot(), "Progress") ? "bad" : "missing";
            }
            catch (const Qov::Exception&)
            {
                Qov::FileSubstList::RemoveAll();
                return Fail(shown.c_str(), "the profile file could not be read");
            }
            Qov::FileSubstList::RemoveAll();

            std::printf("profile: %s\n", profile.c_str());
            std::printf("reflection: %s\nshadows: %s\nlighting: %s\nhaze: %s\ngrasswind: %s\n",
                        OnOff(settings.reflection), OnOff(settings.shadows), OnOff(settings.lighting),
                        OnOff(settings.haze), OnOff(settings.grassWind));
            std::printf("architect: %s\n", Printable(settings.architect.IsNull() ? "" : settings.architect.Text()).c_str());
            std::printf("checksum: %s\n", checksum);
            // A refused block leaves the game with the reset progress: that is what is listed then.
            std::printf("progress:");
            for (int i = 1; i < Trellan::ProfileProgress::kEntries; ++i)
                if (settings.progress.codes[i] != 0)
                    std::printf(" %d", int(settings.progress.codes[i]));
            std::printf("\n");
            return 0;
        }
    }

    int CmdProfile(int argc, char** argv)
    {
        if (argc < 2 || std::strcmp(argv[1], "show") != 0)
        {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
        const char* data = nullptr;
        const char* profile = nullptr;
        for (int i = 2; i < argc; ++i)
        {
            if (!std::strcmp(argv[i], "--data") && i + 1 < argc)
                data = argv[++i];
            else if (!std::strcmp(argv[i], "--profile") && i + 1 < argc)
                profile = argv[++i];
            else
            {
                std::fprintf(stderr, "%s", kUsage);
                return 2;
            }
        }
        if (!data || !*data || !profile)
        {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
        return Show(data, profile);
    }
}
