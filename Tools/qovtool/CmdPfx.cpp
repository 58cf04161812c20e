// qovtool pfx dump: the parse tree of a particle-effect file and, when it loads, the effect definition's values,
// read through a resource database over the data folder as the game reads its effects.
// qovtool pfx steps: runs an effect on a render kernel over the null display, on the fixed-step clock, and prints
// what every update leaves alive. qovtool pfx info and pfx run read an effect file through the game's resource:
// its texture-frame animation, and its particles after a given time.
#include "Commands.h"
#include "ToolFiles.h"

#include "Game/Effects/ParticleEffectsEx.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/Render3DExtension/ParticleFXEmitter.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/RenderObjectSet.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace QovTool
{
    namespace
    {
        // Nine significant digits are enough for any float to read back as the same value, so two
        // dumps differ exactly where the numbers differ: 0.1f prints as 0.100000001 and 2.0f as 2.
        // The float is widened to double because a variadic call passes it that way.
        std::string PfxFloat(float f)
        {
            char text[48];
            std::snprintf(text, sizeof text, "%.9g", double(f));
            return text;
        }

        // The overloads let PrintTrack write a key of a number, a Vector2 or a Vector3 with the
        // same code. Components are joined by commas without spaces, so a vector remains one word
        // in the space-separated track line.
        std::string PfxValue(float v) { return PfxFloat(v); }
        std::string PfxValue(const Qov::Vector2& v) { return PfxFloat(v.x) + "," + PfxFloat(v.y); }
        std::string PfxValue(const Qov::Vector3& v) { return PfxFloat(v.x) + "," + PfxFloat(v.y) + "," + PfxFloat(v.z); }

        // Prints a track on one line as time:value pairs in the order the keys are stored. A rate
        // track with 10 at time 0 and 2.5 at time 1 gives "track rate 0:10 1:2.5".
        template <class T>
        void PrintTrack(const char* name, const Qov::KeyTrack<T>& track)
        {
            // A track without keys prints nothing at all, so a missing line in the dump means an
            // empty track, not a value of zero.
            if (track.Keys().IsEmpty())
                return;
            std::string line = std::string("track ") + name;
            for (const auto& key : track.Keys())
                line += " " + PfxFloat(key.time) + ":" + PfxValue(key.value);
            std::printf("%s\n", line.c_str());
        }

        // Works on the file twice: ParsePfxText gives the tree from the bytes read here, then
        // ParticleFXDefinition::Load reads the effect by name through a folder database. Returns 2
        // for bad arguments, 1 when the definition does not load and 0 otherwise.
        int PfxDump(int argc, char** argv)
        {
            const char* path = nullptr;
            const char* data = nullptr;
            // Starts at 2 because argv[0] and argv[1] are the command words "pfx" and "dump".
            for (int i = 2; i < argc; ++i)
            {
                // A "--data" with nothing after it fails this test and, starting with a dash, the
                // next one too, so it ends in the usage text. So does a second file name.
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

            // Both paths are made absolute and normalised first, because lexically_relative
            // compares them as text, and an absolute path against a relative one would give an
            // empty result.
            const std::filesystem::path file = std::filesystem::absolute(path).lexically_normal();
            const std::filesystem::path root =
                data ? std::filesystem::absolute(data).lexically_normal() : file.parent_path();
            // With the root /d, the file /d/fx/a.pfx.txt becomes fx/a.pfx.txt. A file outside the
            // root gives a path starting with "..", and one on another drive an empty path; both
            // fall back to the bare file name. generic_string keeps forward slashes on every
            // platform.
            const std::filesystem::path relative = file.lexically_relative(root);
            const std::string name = relative.empty() || *relative.begin() == ".." ? file.filename().string()
                                                                                  : relative.generic_string();

            std::vector<std::string> messages;
            std::unique_ptr<Qov::PfxParseResult> result =
                Qov::ParsePfxText(name.c_str(), content.data(), content.size(), &messages, false);
            // The tree is printed before the load is tried, so a file that parses but does not
            // load still shows it. The text goes through "%s" because it comes from the file and
            // may hold percent signs.
            std::printf("%s", Qov::DescribePfxParseResult(*result).c_str());

            std::unique_ptr<Qov::ResourceDatabase> database(NewFolderDatabase(root));
            Qov::ParticleFXDefinition definition;
            // The messages are fetched from the definition below and printed to stderr, apart from
            // the dump on stdout.
            definition.SetLogging(false);
            // The result is kept and not tested at once, so that the messages are printed for a
            // failed load as well as a good one.
            const bool loaded = definition.Load(database.get(), name.c_str());
            // The load parses the file again: its messages include the parse's.
            for (const std::string& m : definition.GetMessages())
                std::fprintf(stderr, "%s\n", Printable(m.c_str()).c_str());
            if (!loaded)
            {
                // The failure is marked in the dump on stdout, while the reason goes to stderr.
                // The tree above has been printed by then, so the output is still of use.
                std::printf("load: failed\n");
                std::fprintf(stderr, "qovtool: %s: %s\n", Printable(name.c_str()).c_str(),
                             Printable(definition.GetFault().c_str()).c_str());
                return 1;
            }
            std::printf("maxParticles: %d\n", int(definition.GetMaxParticles()));
            std::printf("updateDelay: %s\n", PfxFloat(definition.GetUpdateDelay()).c_str());
            std::printf("lifeTime: %s\n", PfxFloat(definition.GetLifeTime()).c_str());
            const Qov::ParticleFXEmitterDefn& e = *definition.GetEmitterDefn();
            // The lifetime track belongs to the definition, the ones after it to the emitter. The
            // label "age" stands for the emitter's startAge.
            PrintTrack("particleLifetime", definition.GetParticleLifetime());
            PrintTrack("rate", e.rate);
            PrintTrack("rateVariation", e.rateVariation);
            PrintTrack("position", e.position);
            PrintTrack("direction", e.direction);
            PrintTrack("speed", e.speed);
            PrintTrack("age", e.startAge);
            PrintTrack("size", e.size);
            // Unlike the tracks, this line is printed whatever the values are; the stretch flag
            // comes out as 0 or 1 and the colour in the order x, y, z, w.
            std::printf("particle stretch %d length %s width %s color %s %s %s %s\n", e.stretch ? 1 : 0,
                        PfxFloat(e.stretchLength).c_str(), PfxFloat(e.stretchWidth).c_str(), PfxFloat(e.colour.x).c_str(),
                        PfxFloat(e.colour.y).c_str(), PfxFloat(e.colour.z).c_str(), PfxFloat(e.colour.w).c_str());
            std::printf("modifiers %d\n", definition.GetModifierCount());
            return 0;
        }
    }

    namespace
    {
        // Accepts a number only when it fills the whole argument and lies within low and high,
        // both included. On failure out keeps its old value, so a caller's default is not
        // overwritten.
        bool PfxNumber(const char* text, double low, double high, double& out)
        {
            char* end = nullptr;
            const double v = std::strtod(text, &end);
            // No digits leave end at text, and trailing characters leave *end non-zero, so "" and
            // "5s" both fail. The range test is written as a negated "inside" because a NaN
            // compares false with everything and would slip through "v < low || v > high".
            if (end == text || *end || !(v >= low && v <= high))
                return false;
            out = v;
            return true;
        }

        // The plugins, the resource system and a render kernel over the null display.
        struct PfxSession
        {
            // Builds the parts in the order they depend on each other: plugins, core with its
            // options, resource system, then the kernel, whose Init takes the core. Returns false
            // when the kernel does not initialise, which the callers report as the null display
            // not opening.
            bool Start()
            {
                // The registration list is handed over before Acquire, the same order CmdPlugins
                // uses.
                Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
                Qov::PluginSystem::Acquire();
                core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "qovtool");
                core->options->Parse(Qov::Options::kDefaultOptions);
                // Parsed after the defaults and before the kernel's Init, which gets its options
                // through the core.
                core->options->Parse("-NullRender");
                resourceOptions.Parse("-ResourceCaching=off");
                resources = std::make_unique<Qov::ResourceSystem>();
                // Init is given the address of a member, so the options stay in place for as long
                // as the session does.
                resources->Init(&resourceOptions);
                resources->SetYieldToLoader(false);
                kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
                return kernel->Init(core.get(), nullptr);
            }

            // Members are destroyed in reverse order: the kernel first, then the resource system,
            // then the options it was given, and the core last. Moving one of these lines changes
            // which part outlives which.
            std::unique_ptr<Qov::AppCore> core;
            Qov::Options resourceOptions;
            std::unique_ptr<Qov::ResourceSystem> resources;
            std::unique_ptr<Qov::RenderKernel> kernel;
        };

        // A running copy of the effect whose random numbers are seeded from a clock reading of MS.
        Qov::ParticleFXSystem* PfxStartAt(Qov::ParticleFXResource& resource, uint32_t milliseconds)
        {
            // The seed reads the fixed-step clock: half a millisecond over, so the reading is MS itself.
            Qov::SetFixedStep((double(milliseconds) + 0.5) / 1000.0);
            Qov::AdvanceFixedClock();
            Qov::AdvanceFixedClock();
            // The instance has to be made between the advances above and ClearFixedStep below,
            // since that is when its seed reads the clock. The cast gives null for no instance or
            // one of another type, which both callers check.
            auto* node = dynamic_cast<Qov::ParticleFXSystem*>(resource.CreateInstance());
            // Ended before the return, so the fixed step covers only the creation. The later
            // updates get their time step as an argument.
            Qov::ClearFixedStep();
            return node;
        }

        // The effect file through the game's resource, read as a path; null (after a line) when it does not load.
        std::unique_ptr<Trellan::ParticleFXResourceEx> PfxLoadEx(const char* path)
        {
            auto resource = std::make_unique<Trellan::ParticleFXResourceEx>(Qov::PooledString(path), nullptr);
            // LoadText takes the path as writable characters, so it gets a copy and the caller's
            // argument is left alone. It returns 0 for success.
            std::string copy = path;
            if (resource->LoadText(0, copy.data()) != 0)
            {
                std::fprintf(stderr, "qovtool: %s: the effect does not load\n", Printable(path).c_str());
                return nullptr;
            }
            return resource;
        }

        // Needs no PfxSession: the resource is loaded and asked for its frames without a kernel or
        // a running node. Returns 2 for a wrong argument count and 1 when the effect does not
        // load.
        int PfxInfo(int argc, char** argv)
        {
            if (argc != 3)
            {
                std::fprintf(stderr, "usage: qovtool pfx info FILE\n");
                return 2;
            }
            auto resource = PfxLoadEx(argv[2]);
            if (!resource)
                return 1;
            std::printf("type %d animation %s\n", int(resource->GetAnimationType()), resource->IsAnimated() ? "on" : "off");
            int i = 0;
            for (const Trellan::AnimationFrame& f : resource->GetFrames())
                std::printf("frame %d %s %s %s %s %s\n", i++, PfxFloat(f.time).c_str(), PfxFloat(f.u0).c_str(),
                            PfxFloat(f.v0).c_str(), PfxFloat(f.u1).c_str(), PfxFloat(f.v1).c_str());
            // Samples the choice of frame at eleven points from 0.0 to 1.0, both ends included.
            // Each point is computed from the whole number, so rounding errors do not add up as
            // they would by adding 0.1f repeatedly.
            for (int tenth = 0; tenth <= 10; ++tenth)
            {
                const float f = float(tenth) * 0.1f;
                std::printf("at %.1f %d\n", double(f), resource->FrameAtLifetime(f));
            }
            return 0;
        }

        // Loads the effect straight from its path, creates one node from it and calls the system's
        // Update itself in steps of 0.02 seconds. The same file, time and seed are meant to be
        // repeatable: the seed sets both the clock reading the node starts from and the choice of
        // frames.
        int PfxRun(int argc, char** argv)
        {
            const char* path = nullptr;
            // A time of -1 means "not given", as PfxNumber lets only 0 and above through. The seed
            // is optional and defaults to 0.
            double time = -1, seed = 0;
            for (int i = 2; i < argc; ++i)
            {
                if (std::strcmp(argv[i], "--time") == 0 && i + 1 < argc)
                {
                    if (!PfxNumber(argv[++i], 0, 3600, time))
                        return Fail(argv[i], "is not a time of 0 to 3600 seconds");
                }
                else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
                {
                    // The limit is the largest 32-bit unsigned value. A double holds every whole
                    // number of that size exactly, so the later cast loses nothing; the floor test
                    // turns away fractions such as 1.5.
                    if (!PfxNumber(argv[++i], 0, 4294967295.0, seed) || seed != std::floor(seed))
                        return Fail(argv[i], "is not a seed of 0 to 4294967295");
                }
                else if (!path && argv[i][0] != '-')
                    path = argv[i];
                else
                    path = nullptr, i = argc;
            }
            // An argument the loop does not know clears the path and ends the loop, so it arrives
            // here together with a missing file or a missing time.
            if (!path || time < 0)
            {
                std::fprintf(stderr, "usage: qovtool pfx run FILE --time S [--seed N]\n");
                return 2;
            }
            // Declared before the resource, so the resource is destroyed first and the kernel it
            // was given is still there at that moment.
            PfxSession session;
            if (!session.Start())
                return Fail("pfx run", "the null display did not open");
            auto resource = PfxLoadEx(path);
            if (!resource)
                return 1;
            // The kernel and the frame seed are set before PfxStartAt, because the node is created
            // from the resource in that call.
            resource->SetKernel(session.kernel.get());
            // The frame choice gets a seed of its own, 10 above the node's. The sum is unsigned
            // and wraps: a seed of 4294967295 gives 9 here.
            resource->SeedFrameChoice(uint32_t(seed) + 10u);
            Qov::ParticleFXSystem* node = PfxStartAt(*resource, uint32_t(seed));
            // A non-null system implies a non-null node, so this one pointer is all the code below
            // has to test.
            auto* system = node ? dynamic_cast<Qov::ParticleFXBaseSystem*>(node->GetPlugin()) : nullptr;
            if (!system)
            {
                // The node may exist with a plugin of another type; it is released on this path
                // too.
                if (node)
                    node->Release();
                std::fprintf(stderr, "qovtool: %s: the effect gives no running node\n", Printable(path).c_str());
                return 1;
            }
            // Rounds to the nearest whole step: 1 second gives 50 steps, while 0.05 seconds is 2.5
            // steps and becomes 3, so 0.06 seconds are run. A time of 0 runs no update.
            const int steps = int(std::lround(time / 0.02));
            int result = 0;
            for (int i = 0; i < steps; ++i)
                system->Update(result, 0.02f);
            // Builds the quads once, so animated frames are chosen as a draw would.
            system->GetEmitter()->BuildVertices(system, system->GetRecords(), system->GetLiveCount(),
                                                system->GetNormalisedTime(), Qov::Matrix4());
            // Read after the last update, so it counts the particles alive at the end of the run.
            const int live = system->GetLiveCount();
            std::printf("particles %d\n", live);
            // Frames over the lifetime follow the age; looped and random ones are kept in the particle's record.
            const bool framed = system->GetEmitter()->GetRecordSize() >= sizeof(Trellan::ParticleRecordEx) &&
                                !dynamic_cast<Qov::ParticleFXEmitterRibbon*>(system->GetEmitter());
            const bool overLife = resource->GetAnimationType() == Trellan::ParticleFXResourceEx::kOverLifetime;
            // Taken once at the system's present time and used for every row, so all ages are
            // measured against the same lifetime.
            const float lifetime = system->GetParticleLifetime(system->GetNormalisedTime());
            // At most ten particles are listed; the "particles" line above still gives the full
            // count.
            for (int i = 0; i < live && i < 10; ++i)
            {
                const Qov::ParticleRecord& r = *system->GetRecords()[i];
                // Stays 0 when neither case below applies. An age of 0.5 in a lifetime of 2 asks
                // for the frame at 0.25, and a lifetime of 0 asks for the one at 0 to avoid the
                // division. The static_cast is unchecked and relies on framed having tested the
                // record size and ruled out ribbons.
                int frame = 0;
                if (overLife)
                    frame = resource->FrameAtLifetime(lifetime != 0.0f ? r.age / lifetime : 0.0f);
                else if (framed)
                    frame = static_cast<const Trellan::ParticleRecordEx&>(r).frameIndex;
                std::printf("particle %d %s %s %s %s %d\n", i, PfxFloat(r.position.x).c_str(), PfxFloat(r.position.y).c_str(),
                            PfxFloat(r.position.z).c_str(), PfxFloat(r.age).c_str(), frame);
            }
            // The node goes first, while the resource it was made from and the session are still
            // alive; those two are destroyed on return.
            node->Release();
            return 0;
        }

        constexpr const char* kPfxStepsUsage =
            "usage: qovtool pfx steps NAME --data DIR [--steps N] [--dt S] [--clock MS] [--dump]\n";

        // Finds the effect by name in a folder database and steps it through the kernel's modifier
        // task, where PfxRun loads a path and calls the system directly. That way each line can
        // also show the node's own last result.
        int PfxSteps(int argc, char** argv)
        {
            const char* name = nullptr;
            const char* data = nullptr;
            // Without options the effect runs for 50 updates of 0.1 seconds, five seconds in all,
            // with a clock reading of 0.
            double steps = 50, dt = 0.1, clock = 0;
            bool dump = false;
            for (int i = 2; i < argc; ++i)
            {
                // Options that take a value match only when one follows; otherwise they fall
                // through to the usage text.
                const bool more = i + 1 < argc;
                if (std::strcmp(argv[i], "--data") == 0 && more)
                    data = argv[++i];
                else if (std::strcmp(argv[i], "--steps") == 0 && more)
                {
                    // The index has already moved on, so the error names the value and not the
                    // option. A fraction such as 2.5 differs from its floor and is refused.
                    if (!PfxNumber(argv[++i], 0, 1000000, steps) || steps != std::floor(steps))
                        return Fail(argv[i], "is not a step count of 0 to 1000000");
                }
                else if (std::strcmp(argv[i], "--dt") == 0 && more)
                {
                    if (!PfxNumber(argv[++i], 0, 3600, dt))
                        return Fail(argv[i], "is not a frame time of 0 to 3600 seconds");
                }
                else if (std::strcmp(argv[i], "--clock") == 0 && more)
                {
                    if (!PfxNumber(argv[++i], 0, 4294967295.0, clock) || clock != std::floor(clock))
                        return Fail(argv[i], "is not a millisecond count");
                }
                else if (std::strcmp(argv[i], "--dump") == 0)
                    dump = true;
                else if (!name && argv[i][0] != '-')
                    name = argv[i];
                else
                {
                    std::fprintf(stderr, "%s", kPfxStepsUsage);
                    return 2;
                }
            }
            if (!name || !data)
            {
                std::fprintf(stderr, "%s", kPfxStepsUsage);
                return 2;
            }
            // The resource is named without the ".txt" its file has.
            std::string resourceName = name;
            // The ending has 8 characters and the last 4 are cut: "fire.pfx.txt" becomes
            // "fire.pfx", and "fire.pfx" stays as it is. The size must be above 8, so a name that
            // is nothing but the ending is left whole.
            if (resourceName.size() > 8 && resourceName.compare(resourceName.size() - 8, 8, ".pfx.txt") == 0)
                resourceName.resize(resourceName.size() - 4);

            // Declared before the database, so the database is destroyed while the kernel and the
            // resource system still exist.
            PfxSession session;
            if (!session.Start())
                return Fail("pfx steps", "the null display did not open");
            Qov::RenderKernel& kernel = *session.kernel;
            std::unique_ptr<Qov::ResourceDatabase> database(
                NewFolderDatabase(std::filesystem::absolute(data).lexically_normal()));

            // Kept as a plain Resource beside the cast pointer, because it is released at the end
            // even when it turns out not to be an effect.
            Qov::Resource* found = database->Get(resourceName.c_str());
            auto* resource = dynamic_cast<Qov::ParticleFXResource*>(found);
            Qov::ParticleFXSystem* node = nullptr;
            if (resource)
            {
                resource->SetKernel(&kernel);
                // Zero means the lock succeeded. The lock is held only while the node is created;
                // the updates below run after it has been given back.
                if (resource->Lock() == 0)
                {
                    node = PfxStartAt(*resource, uint32_t(clock));
                    resource->Unlock();
                }
            }
            int status = 0;
            // A missing resource, one of another type, a failed lock and a failed creation all end
            // here. The status is set instead of returning, so that the resource use is still
            // released below.
            if (!node)
            {
                std::fprintf(stderr, "qovtool: %s: the effect gives no running node\n", Printable(name).c_str());
                status = 1;
            }
            else
            {
                // May be null for a node with another plugin. Such a node is still stepped and its
                // result printed, with 0 live particles and no particle rows.
                auto* system = dynamic_cast<Qov::ParticleFXBaseSystem*>(node->GetPlugin());
                Qov::ModifierUpdateTask* task = kernel.GetObjects()->modifierTask;
                for (int i = 0; i < int(steps); ++i)
                {
                    // The update comes before the printing, so "step 0" shows the state after the
                    // first update, not the initial one. With --steps 0 nothing is printed.
                    task->Update(float(dt));
                    const int live = system ? system->GetLiveCount() : 0;
                    std::printf("step %d live %d result %d\n", i, live, node->GetLastResult());
                    if (!dump || !system)
                        continue;
                    for (int p = 0; p < live; ++p)
                    {
                        // The records are fetched again in every step, and p stays below the live
                        // count read after this step's update.
                        const Qov::ParticleRecord& r = *system->GetRecords()[p];
                        std::printf("particle %d %s %s %s %s %s %s %s\n", p, PfxFloat(r.position.x).c_str(),
                                    PfxFloat(r.position.y).c_str(), PfxFloat(r.position.z).c_str(),
                                    PfxFloat(r.velocity.x).c_str(), PfxFloat(r.velocity.y).c_str(),
                                    PfxFloat(r.velocity.z).c_str(), PfxFloat(r.age).c_str());
                    }
                }
                // Released before the resource use below, so the node is gone by the time the
                // effect it came from is let go.
                node->Release();
            }
            // Reached on success and failure alike; only a name the database did not find has
            // nothing to release.
            if (found)
                Qov::ReleaseResourceUse(found);
            return status;
        }
    }

    // Chooses the subcommand by argv[1] and passes the arguments on unshifted, which is why the
    // handlers start reading at index 2. A missing or unknown word gives the usage text and 2.
    int CmdPfx(int argc, char** argv)
    {
        if (argc >= 2 && std::strcmp(argv[1], "dump") == 0)
            return PfxDump(argc, argv);
        if (argc >= 2 && std::strcmp(argv[1], "steps") == 0)
            return PfxSteps(argc, argv);
        if (argc >= 2 && std::strcmp(argv[1], "info") == 0)
            return PfxInfo(argc, argv);
        if (argc >= 2 && std::strcmp(argv[1], "run") == 0)
            return PfxRun(argc, argv);
        std::fprintf(stderr, "usage: qovtool pfx dump FILE [--data DIR] | pfx steps NAME --data DIR [--steps N] [--dt S] "
                             "[--clock MS] [--dump] | pfx info FILE | pfx run FILE --time S [--seed N]\n");
        return 2;
    }
}
