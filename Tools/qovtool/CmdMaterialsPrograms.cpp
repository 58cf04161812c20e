// qovtool materials programs: every built-in program of the bump families, the haze and the water, compiled on the OpenGL
// display through its program managers, a line each: name, back end, "ok" or "failed".
// qovtool materials kinds [--caps LIST] [--gl]: each kind of the "Materials" group as the material manager would
// meet it on the null display with those capabilities (or on the OpenGL display): "supported", "fallback KIND"
// (the kind the manager ends with) or "no factory".
#include "Commands.h"

#include "Game/Render/BridgeMaterial.h"
#include "Game/Render/BridgePrograms.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Threads/ScopedLock.h"
#include "Qov/Render3DCore/BuiltinBumpPrograms.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderSystem/DisplayNull.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxLanguageQuickParser.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/Water/WaterMaterial.h"
#include "Qov/Water/WaterPrograms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Finds the plugin type "StdOpenGL" in the OpenGL group and asks its factory for an
        // instance. Null comes back when the type is not registered, is not a factory, or makes
        // something that is not a display. The caller owns the display returned and must release
        // it.
        Qov::Display* NewStdOpenGLDisplay()
        {
            Qov::PluginType* type = nullptr;
            if (Qov::GetPluginTypeInGroup(Qov::PluginGroupId::OpenGL, Qov::PooledString("StdOpenGL"), type) != 0 ||
                !type)
                return nullptr;
            Qov::Display* display = nullptr;
            if (auto* factory = dynamic_cast<Qov::PluginFactory*>(type))
            {
                // An object that turns out not to be a display is released here, because the
                // function then returns null and nobody else would hold a pointer to it.
                Qov::PluginInstance* object = factory->CreateInstance();
                display = dynamic_cast<Qov::Display*>(object);
                if (!display && object)
                    object->Release();
            }
            // The reference to the type is given back on both paths, factory or not, and only
            // after the instance has been made through it.
            type->Release();
            return display;
        }

        // The display of the command, opened small and hidden; null with a message when it does not open.
        Qov::Display* OpenProgramsDisplay(Qov::AppCore& core, bool gl, uint32_t capabilities)
        {
            // The options must be complete before Open below, which is handed core.options. The
            // defaults go in first and the tool's small hidden window is laid over them.
            core.options->Parse(Qov::Options::kDefaultOptions);
            core.options->Parse(" -Windowed -Width=64 -Height=64 -HideWindow");
            Qov::Display* display = nullptr;
            if (gl)
                display = NewStdOpenGLDisplay();
            else
            {
                // The mask travels through the option text as a signed decimal. Capabilities 0 and
                // 3 make the mask 9 and the text "9"; capability 31 alone sets the top bit and is
                // written as -2147483648.
                const std::string caps = " -NullRenderCapabilities=" + std::to_string(int32_t(capabilities));
                core.options->Parse(caps.c_str());
                display = new Qov::DisplayNull();
            }
            if (!display)
            {
                // The message is printed here, so the callers only need to turn a null display
                // into a failing status.
                Fail("materials", "no OpenGL display in this program");
                return nullptr;
            }
            // Open is tried only after Initialise has succeeded. When either fails, the one
            // reference held here is released before null is returned, so a caller never gets a
            // display that is half open.
            if (!display->Initialise(&core) || !display->Open(core.options))
            {
                display->Release();
                Fail("materials", gl ? "the OpenGL display did not open" : "the null display did not open");
                return nullptr;
            }
            return display;
        }

        // One line of the output of "materials programs". An empty file sends the entry to the
        // texture-combiner manager, anything else to the vertex-program manager. The entries are
        // built with brace lists such as {name, file, true}, so the order of the fields matters:
        // the third value is bridge.
        struct ProgramToCompile
        {
            std::string name;
            std::string file;  // empty for a texture-combiner program
            bool bridge = false; // compiled with the bridge's substitutions for the display
            bool waterGrid = false; // asked for the water's wave-grid layout, as the water material asks
        };

        // The programs a vertex-program text lists in its header; the family name too when asked (the haze draws
        // its sheet with the family's own program, no section switched on).
        void AddVertexFilePrograms(const char* file, const char* text, bool withFamily,
                                   std::vector<ProgramToCompile>& out)
        {
            // The names come from the text's own header rather than from a list kept here, so a
            // program added to the header is compiled without a change to this tool. A header that
            // does not parse adds nothing.
            Qov::MemoryFile input;
            input.Attach(text, int(std::strlen(text)));
            Qov::GfxLanguageQuickParser header(input);
            if (!header.Parse(file))
                return;
            // Duplicates are looked for from this place on, so just among the names this call
            // adds. The same name listed by two different files stays as two entries, each
            // compiled from its own file.
            const size_t first = out.size();
            for (const Qov::PooledString& name : header.Names())
            {
                if (!withFamily && std::strcmp(name.Text(), file) == 0)
                    continue;
                // A program named as its family is listed under both names: once is enough.
                bool listed = false;
                for (size_t i = first; i < out.size() && !listed; ++i)
                    listed = out[i].name == name.Text();
                // The entry gets its name and file and leaves both flags false. A caller that
                // needs the water grid sets the flag afterwards on the entries just added.
                if (!listed)
                    out.push_back({name.Text(), file});
            }
        }

        // Registers the program texts, gathers a flat list of what to compile, opens the OpenGL
        // display and then asks its managers for each entry in turn. A program that fails does not
        // stop the run: it is printed as "failed" and counted, and the status is 1 when the count
        // is not zero. The status is also 1 when the display does not open.
        int MaterialPrograms(int argc, char**)
        {
            if (argc != 2)
                return Fail("materials programs", "usage: materials programs");
            // Has to come before OpenProgramsDisplay, which looks the OpenGL display up by name
            // among the plugins.
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            // Before the display: its managers compile what is registered when they are made.
            Qov::RegisterBuiltinBumpPrograms();
            Qov::HazeChunkCache::RegisterProgramTexts();
            Trellan::BridgeProgramTexts::Register();
            Qov::RegisterBuiltinWaterPrograms();
            std::vector<ProgramToCompile> programs;
            // A vertex file expands to the programs its header lists, without the family name.
            // Each remaining bump text is one program under its own name, which the next loop adds
            // with an empty file.
            for (const Qov::EmbeddedText& text : Qov::BuiltinBumpProgramTexts())
                if (Qov::IsBuiltinVertexFile(text))
                    AddVertexFilePrograms(text.name, text.text, false, programs);
            for (const Qov::EmbeddedText& text : Qov::BuiltinBumpProgramTexts())
                if (!Qov::IsBuiltinVertexFile(text))
                    programs.push_back({text.name, ""});
            AddVertexFilePrograms(Qov::HazeChunkCache::kVertexSourceName, Qov::HazeChunkCache::VertexProgramText(),
                                  true, programs);
            programs.push_back({Qov::HazeChunkCache::kCombinerName, ""});
            for (int i = 0; i < Trellan::BridgeProgramTexts::kCombinerCount; ++i)
                programs.push_back({Trellan::BridgeProgramTexts::CombinerNames()[i], ""});
            // The third value turns on the bridge flag, so these programs are fetched with the
            // substitutions worked out for the open display. Without it they would be asked for
            // with no substitutions.
            for (int i = 0; i < Trellan::BridgeProgramTexts::kVertexProgramCount; ++i)
                programs.push_back({Trellan::BridgeProgramTexts::VertexProgramNames()[i],
                                    Trellan::BridgeProgramTexts::kVertexSourceName, true});
            // The water: its surface programs as the material fetches them, then every pixel program.
            for (const Qov::EmbeddedText& text : Qov::BuiltinWaterProgramTexts())
                if (Qov::IsWaterVertexFile(text))
                {
                    // Remembers where this file's programs begin, so the loop below marks just the
                    // ones added from it. Those with "Wave" in their name are then requested with
                    // the wave layout instead of by type.
                    const size_t first = programs.size();
                    // The pass-through's only program carries its file's name.
                    AddVertexFilePrograms(text.name, text.text, std::strcmp(text.name, "vsWaterMat") != 0, programs);
                    for (size_t i = first; i < programs.size(); ++i)
                        programs[i].waterGrid = programs[i].name.find("Wave") != std::string::npos;
                }
            for (const Qov::EmbeddedText& text : Qov::BuiltinWaterProgramTexts())
                if (!Qov::IsWaterVertexFile(text))
                    programs.push_back({text.name, ""});

            Qov::AppCore core{nullptr, "", nullptr, "qovtool"};
            Qov::Display* display = OpenProgramsDisplay(core, true, 0);
            if (!display)
                return 1;
            // The back-end names are there for printing only. A display that is not a
            // DisplayOpenGL gives "None" and the run goes on.
            auto* gl = dynamic_cast<Qov::DisplayOpenGL*>(display);
            const std::string vertexBackEnd = gl ? gl->GetVertexProgramBackEnd() : "None";
            const std::string combinerBackEnd = gl ? gl->GetTextureCombinerBackEnd() : "None";
            Qov::VertexProgramManager* vertexPrograms = display->GetVertexProgramManager();
            Qov::TextureCombinerManager* combiners = display->GetTextureCombinerManager();
            const Qov::StringPairArray bridgeSubstitutions = Trellan::BridgeSubstitutionsFor(display);
            // Supplies the wave layout for the programs marked waterGrid. It is built on the
            // display and is therefore released before the display at the end.
            auto* water = new Qov::WaterDisplaySetup(display);
            int failed = 0;
            for (const ProgramToCompile& p : programs)
            {
                bool ok = false;
                int result = 0;
                if (!p.file.empty())
                {
                    // Starts as null because success is judged twice: the manager must return 0
                    // and must also have set the program. The release below depends on the pointer
                    // and not on ok, so a program handed out together with an error code is still
                    // given back.
                    Qov::VertexProgram* program = nullptr;
                    if (p.waterGrid)
                        ok = vertexPrograms &&
                             vertexPrograms->GetProgram(result, nullptr, program, true,
                                                        Qov::WaterDisplaySetup::kWaveLayout, water->GetWaveLayout(),
                                                        false, Qov::PooledString(p.name.c_str()),
                                                        Qov::PooledString(""), nullptr, nullptr) == 0 &&
                             program;
                    else
                        ok = vertexPrograms &&
                             vertexPrograms->GetProgramForType(result, nullptr, program, nullptr, false,
                                                               Qov::PooledString(p.name.c_str()),
                                                               Qov::PooledString(p.file.c_str()), nullptr,
                                                               p.bridge ? &bridgeSubstitutions : nullptr) == 0 &&
                             program;
                    if (program)
                        program->Release();
                }
                else
                {
                    Qov::TextureCombiner* combiner = nullptr;
                    ok = combiners &&
                         combiners->GetCombiner(result, nullptr, combiner, Qov::PooledString(p.name.c_str()),
                                                nullptr) == 0 &&
                         combiner;
                    if (combiner)
                        combiner->Release();
                }
                std::printf("%s %s %s\n", p.name.c_str(), (p.file.empty() ? combinerBackEnd : vertexBackEnd).c_str(),
                            ok ? "ok" : "failed");
                // Adds 1 for a failure and 0 for a success.
                failed += !ok;
            }
            // Why a program failed: the compilers' messages.
            for (const std::string& line : Qov::TakeGfxDiagnostics())
                std::fprintf(stderr, "%s\n", Printable(line.c_str()).c_str());
            water->Release();
            display->Release();
            return failed ? 1 : 0;
        }

        // Returns the material factory registered under the kind, or null when there is none or
        // the type found is not a material plugin, in which case its reference is released here.
        // The caller must release a factory it gets.
        Qov::MaterialPlugin* FindMaterialFactory(const Qov::PooledString& kind)
        {
            Qov::PluginType* type = nullptr;
            if (Qov::GetPluginTypeInGroup(Qov::PluginGroupId::Materials, kind, type) != 0 || !type)
                return nullptr;
            if (auto* plugin = dynamic_cast<Qov::MaterialPlugin*>(type))
                return plugin;
            type->Release();
            return nullptr;
        }

        // What the material manager meets for the kind: supported, a fallback (followed to its end) or nothing.
        std::string KindAnswer(Qov::Display* display, const Qov::PooledString& kind)
        {
            // Follows the chain of fallbacks from the kind asked for, one factory a step. The
            // limit of 16 steps ends a chain that runs in a circle, such as A to B and back to A,
            // which is then answered as "unsupported".
            Qov::PooledString tried = kind;
            for (int step = 0; step < 16; ++step)
            {
                Qov::MaterialPlugin* plugin = FindMaterialFactory(tried);
                // A missing factory on the first step concerns the kind itself. On a later step it
                // concerns the fallback, so the answer names the kind where the chain broke off.
                if (!plugin)
                    return tried == kind ? "no factory" : std::string("fallback ") + tried.Text() + " (no factory)";
                // Starts out equal to the kind being tried, so a factory that says no and leaves
                // it untouched is read below as having no fallback to offer, the same as one that
                // empties it.
                Qov::PooledString other = tried;
                const bool supported = plugin->IsSupported(display, &other);
                plugin->Release();
                if (supported)
                    return tried == kind ? "supported" : std::string("fallback ") + tried.Text();
                if (other.IsEmpty() || other == tried)
                    return "unsupported";
                tried = other;
            }
            return "unsupported";
        }

        // Prints one answer for each kind of the "Materials" group. The arguments are checked in
        // full before the plugin system is acquired, so the early returns have nothing to give
        // back.
        int MaterialKinds(int argc, char** argv)
        {
            const char* usage = "usage: materials kinds [--caps LIST] [--gl]";
            bool gl = false, capsGiven = false;
            uint32_t capabilities = 0;
            for (int i = 2; i < argc; ++i)
            {
                if (!std::strcmp(argv[i], "--gl"))
                    gl = true;
                else if (!std::strcmp(argv[i], "--caps") && i + 1 < argc)
                {
                    // Capability numbers 0 to 31, separated by commas; an empty list is none.
                    capsGiven = true;
                    // Takes the argument after "--caps" and steps over it, so the outer loop does
                    // not read the list as an option.
                    const std::string list = argv[++i];
                    size_t at = 0;
                    while (at < list.size())
                    {
                        // The last item has no comma after it and ends at the end of the list. For
                        // "3,17" the items are "3" and "17" and the mask becomes 0x20008. A comma
                        // at the very end is accepted because the loop stops there, while "3,,4"
                        // has an empty item and is refused.
                        const size_t comma = std::min(list.find(',', at), list.size());
                        const std::string item = list.substr(at, comma - at);
                        char* end = nullptr;
                        const long n = std::strtol(item.c_str(), &end, 10);
                        if (item.empty() || *end || n < 0 || n > 31)
                            return Fail(item.c_str(), "is not a capability number (0 to 31)");
                        capabilities |= 1u << n;
                        at = comma + 1;
                    }
                }
                else
                    return Fail("materials kinds", usage);
            }
            if (gl && capsGiven)
                return Fail("materials kinds", "--caps is for the null display; --gl asks the OpenGL one");
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem* system = Qov::PluginSystem::Acquire();
            std::vector<Qov::PooledString> kinds;
            {
                // The names are copied out under the lock and the block ends before the display is
                // opened, so the lock is not held while the factories are looked up and
                // questioned.
                Qov::ScopedLock lock(system->Lock());
                // The declarations hold groups as well as plugins. Groups, and entries that belong
                // to no group, are passed over.
                for (const Qov::PluginDeclaration* d : system->Declarations())
                    if (!d->isGroup && d->group && d->group->name == Qov::PooledString("Materials"))
                        kinds.push_back(d->name);
            }
            int status = 0;
            Qov::AppCore core{nullptr, "", nullptr, "qovtool"};
            if (Qov::Display* display = OpenProgramsDisplay(core, gl, capabilities))
            {
                for (const Qov::PooledString& kind : kinds)
                    std::printf("%s %s\n", kind.Text(), KindAnswer(display, kind).c_str());
                display->Release();
            }
            else
                status = 1;
            // Pairs with the Acquire above and is reached whether or not the display opened. It
            // comes after the display's release, as the OpenGL display is itself made by a plugin.
            Qov::PluginSystem::ReleaseGlobal();
            return status;
        }
    }

    int MaterialProgramsCommand(int argc, char** argv)
    {
        // MaterialKinds receives whatever is not "programs". It reads its options from argv[2] on
        // and does not look at argv[1].
        if (argc >= 2 && !std::strcmp(argv[1], "programs"))
            return MaterialPrograms(argc, argv);
        return MaterialKinds(argc, argv);
    }
}
