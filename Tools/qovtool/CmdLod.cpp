// qovtool lod: builds an "LODM" file from a ".lm.txt" descriptor (build), tells what the engine makes of a
// level-of-detail mesh (info) and runs the level selector over a list of size values (select). build and info load
// through the LOD mesh resource on the null display, in a database rooted at the file's folder.
#include "Commands.h"
#include "ToolFiles.h"
#include "ToolMeshes.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DFoundation/IndexedMeshLODResource.h"
#include "Qov/Render3DFoundation/ObjectLOD.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Prints with six significant digits, which is shorter than full float precision: 0.5
        // gives "0.5" and 1234567 gives "1.23457e+06". Two different floats can therefore print
        // alike.
        std::string LodNumber(float f)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", double(f));
            return text;
        }

        // The whole text must be one finite number. "" fails because strtof moves nothing, "3x"
        // because text is left over, and "inf", "nan" or an overflowing "1e99" because the result
        // is not finite. out is written even when the answer is false.
        bool LodParseFloat(const char* text, float& out)
        {
            char* end = nullptr;
            out = std::strtof(text, &end);
            return end != text && *end == 0 && std::isfinite(out);
        }

        // The length is tested first, because the unsigned subtraction would wrap for a text
        // shorter than the tail. Letter case counts.
        bool LodEndsWith(const std::string& text, const char* tail)
        {
            const size_t n = std::strlen(tail);
            return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
        }

        // Holds what a loaded mesh depends on, for as long as the mesh is read. Load fills the
        // members in order and may stop part way; the destructor copes with whatever exists. The
        // core and the resource system are members that outlive the destructor's body, so they are
        // still there while the mesh, the kernel and the database go.
        struct LodSession
        {
            std::unique_ptr<Qov::AppCore> core;
            std::unique_ptr<Qov::RenderKernel> kernel;
            Qov::Options resourceOptions;
            std::unique_ptr<Qov::ResourceSystem> resources;
            Qov::ResourceDatabase* database = nullptr;
            Qov::IndexedMeshLODResource* resource = nullptr;

            ~LodSession()
            {
                // A non-null resource here is also a locked one: Load sets the pointer back to
                // null when the lock fails.
                if (resource)
                {
                    resource->Unlock();
                    resource->Release();
                }
                // Reset by hand so that the kernel goes after the mesh that was given it but
                // before the database and the resource system.
                kernel.reset();
                delete database;
            }

            // False (after "result CODE" and a line on standard error) when the mesh does not load.
            bool Load(const char* path)
            {
                // A descriptor is asked for by the mesh's own name; the database finds the ".txt" beside it.
                std::string name = std::filesystem::path(path).filename().string();
                // "hull.lm.txt" loses its last four characters and is asked for as "hull.lm"; a
                // plain "hull.lm" is asked for as it stands.
                const bool descriptor = LodEndsWith(name, ".lm.txt");
                if (descriptor)
                    name.resize(name.size() - 4);
                if (!descriptor && !LodEndsWith(name, ".lm"))
                {
                    std::printf("result %d\n", Qov::kMeshFileOpenError);
                    Fail(path, "is not a level-of-detail mesh (\".lm\" or \".lm.txt\")");
                    return false;
                }
                // Tested before any plugin, display or database is started, so a wrong path or a
                // folder fails quickly and with its own message.
                if (!std::filesystem::is_regular_file(path))
                {
                    std::printf("result %d\n", Qov::kMeshFileOpenError);
                    Fail(path, "cannot be opened");
                    return false;
                }
                // The registration list is set before the plugin system is acquired, and both come
                // before the core and the kernel are made.
                Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
                Qov::PluginSystem::Acquire();
                core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "qovtool");
                // The defaults are parsed first and the null display is asked for on top of them.
                core->options->Parse(Qov::Options::kDefaultOptions);
                core->options->Parse("-NullRender");
                // These options are a member, not a local, because Init gets their address; the
                // resource system is destroyed before them.
                resourceOptions.Parse("-ResourceCaching=off");
                resources = std::make_unique<Qov::ResourceSystem>();
                resources->Init(&resourceOptions);
                resources->SetYieldToLoader(false);
                // Made absolute first: a bare "hull.lm" has an empty parent path, which would name
                // no folder.
                const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
                database = NewFolderDatabase(folder);
                kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
                // This failure prints no "result" line, as it says nothing about the mesh.
                if (!kernel->Init(core.get(), nullptr))
                {
                    std::fprintf(stderr, "qovtool: lod: the display did not open\n");
                    return false;
                }
                Qov::Resource* found = database->Get(name.c_str());
                // found is kept beside the cast so that a resource of another type can still be
                // released. A null found also ends in the branch below.
                resource = dynamic_cast<Qov::IndexedMeshLODResource*>(found);
                if (!resource)
                {
                    if (found)
                        found->Release();
                    std::printf("result %d\n", Qov::kMeshFileOpenError);
                    Fail(path, "makes no level-of-detail mesh resource");
                    return false;
                }
                // The kernel is handed over before Lock, whose outcome is what tells whether the
                // mesh loaded.
                resource->SetKernel(kernel.get());
                // A lock that succeeds but leaves no definition counts as a failure too, since the
                // callers read the definition without testing it.
                if (resource->Lock() != 0 || !resource->GetDefinition())
                {
                    // A failure that left no code of its own is reported as kMeshUnknown, so the
                    // line does not print 0 for it.
                    const int result = resource->GetLastResult() ? resource->GetLastResult() : Qov::kMeshUnknown;
                    std::printf("result %d\n", result);
                    // A reference to text got from the resource, so the message is put together
                    // before the release below.
                    const std::string& fault = resource->GetLastFault();
                    Fail(path, (std::string(Qov::MeshResultMessage(result)) + (fault.empty() ? "" : ": " + fault)).c_str());
                    resource->Release();
                    // Cleared so that the destructor does not unlock and release the mesh again.
                    resource = nullptr;
                    return false;
                }
                ShowOverrideMessages(path, resource->GetDefinition()->GetOverrideMessages());
                return true;
            }
        };

        int LodInfo(const char* path)
        {
            LodSession s;
            if (!s.Load(path))
                return 1;
            // The definition belongs to the session's resource, so the reference holds while s
            // lives.
            const Qov::IndexedMeshLODDefinition& d = *s.resource->GetDefinition();
            std::printf("levels %u\n", d.GetLevelCount());
            std::string line = "thresholds";
            for (float t : d.GetThresholds())
                line += " " + LodNumber(t);
            // The thresholds share one line, as in "thresholds 10 20 30"; a mesh without any
            // prints the bare word.
            std::printf("%s\n", line.c_str());
            std::printf("calcpoint %d\noffset %s\nmultiplier %s\ncutoff %s\n", d.GetCalcPoint(),
                        LodNumber(d.GetOffset()).c_str(), LodNumber(d.GetMultiplier()).c_str(),
                        LodNumber(d.GetAnimationCutOff()).c_str());
            for (uint32_t i = 0; i < d.GetLevelCount(); ++i)
            {
                const Qov::LodChunkEntry& level = d.GetLevels()[i];
                std::printf("level %u %u %u %u %s\n", i, level.chunkCount, level.vertexTotal, level.triangleTotal,
                            level.skinnable ? "skinnable" : "-");
            }
            for (const Qov::LodMeshReference& r : *d.GetReferences())
                std::printf("reference %s %u %s\n", Printable(r.name.Text()).c_str(), r.level,
                            r.animated ? "animated" : "-");
            return 0;
        }

        int LodBuild(const char* descriptor, const char* out)
        {
            // Load would also accept a finished ".lm", so build makes its own stricter test first.
            if (!LodEndsWith(std::filesystem::path(descriptor).filename().string(), ".lm.txt"))
                return Fail(descriptor, "is not a descriptor (\".lm.txt\")");
            LodSession s;
            if (!s.Load(descriptor))
                return 1;
            std::vector<uint8_t> bytes;
            if (s.resource->GetDefinition()->SaveToMemory(s.kernel->GetDisplay(), bytes) != Qov::kMeshOk)
                return Fail(descriptor, "has no levels to write");
            // Written beside the target and renamed over it only when whole: a failed build keeps the old file.
            return SaveWholeOrFail(out, bytes);
        }

        // argv[0] is the threshold list and the rest are options and values. All arguments are
        // read before the first selection, so an option counts for every value, even those written
        // before it.
        int LodSelect(int argc, char** argv)
        {
            std::vector<float> thresholds;
            for (const char* at = argv[0]; *at;)
            {
                const char* comma = std::strchr(at, ',');
                const std::string item = comma ? std::string(at, size_t(comma - at)) : std::string(at);
                float t = 0;
                if (!LodParseFloat(item.c_str(), t))
                    return Fail(argv[0], "is not a list of numbers");
                // Equal neighbours pass; "10,20,15" is refused at 15.
                if (!thresholds.empty() && t < thresholds.back())
                    return Fail(argv[0], "thresholds must not fall");
                thresholds.push_back(t);
                if (!comma)
                    break;
                at = comma + 1;
                // "10,20," ends right after a comma. Without this test the loop would stop there
                // and take the list as complete.
                if (!*at)
                    return Fail(argv[0], "is not a list of numbers");
            }
            Qov::ObjectLOD lod;
            lod.Setup(thresholds, Qov::ObjectLOD::kCentre);
            std::vector<float> values;
            for (int i = 1; i < argc; ++i)
            {
                float v = 0;
                // An option in last place has no argument, so it falls through to the number test
                // and is refused there. Negative values such as -5 still work, because options are
                // matched by their full names.
                if (!std::strcmp(argv[i], "--offset") && i + 1 < argc)
                {
                    if (!LodParseFloat(argv[++i], v))
                        return Fail(argv[i], "is not a number");
                    lod.SetOffset(v);
                }
                else if (!std::strcmp(argv[i], "--start") && i + 1 < argc)
                {
                    char* end = nullptr;
                    const long level = std::strtol(argv[++i], &end, 10);
                    // Three thresholds allow levels 0 to 2. Text that is empty or has trailing
                    // characters is refused as well.
                    if (end == argv[i] || *end || level < 0 || level >= long(thresholds.size()))
                        return Fail(argv[i], "is not a level of these thresholds");
                    lod.SetLevel(int32_t(level));
                }
                else if (LodParseFloat(argv[i], v))
                    values.push_back(v);
                else
                    return Fail(argv[i], "is not a number");
            }
            if (values.empty())
                return Fail(argv[0], "needs at least one value to select with");
            // One selector handles the values in the order given, so a level it keeps from one
            // value, or from --start, is there for the next.
            for (float v : values)
                std::printf("%d\n", lod.SelectLevel(v));
            return 0;
        }
    }

    // argv[1] names the subcommand. Anything that does not match a subcommand with its argument
    // count prints the usage and returns 2.
    int CmdLod(int argc, char** argv)
    {
        if (argc == 4 && !std::strcmp(argv[1], "build"))
            return LodBuild(argv[2], argv[3]);
        if (argc == 3 && !std::strcmp(argv[1], "info"))
            return LodInfo(argv[2]);
        // Two words are skipped so that the list becomes argv[0]; four arguments ensure that
        // something follows it.
        if (argc >= 4 && !std::strcmp(argv[1], "select"))
            return LodSelect(argc - 2, argv + 2);
        std::fprintf(stderr, "usage: qovtool lod build DESCRIPTOR OUT.lm | lod info FILE | "
                             "lod select T1,T2,... [--offset O] [--start L] VALUE...\n");
        return 2;
    }
}
