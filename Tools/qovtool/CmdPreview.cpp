// qovtool preview: loads a level into the game's render set-up, places the main camera at the level's preview
// place and saves the preview image the game would make of it.
#include "Commands.h"
#include "GlScenes.h"
#include "HeadlessHost.h"

#include "Game/Level/Level.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Render/BridgeMaterial.h"
#include "Game/Render/GrassManager.h"
#include "Game/Render/GrassMaterial.h"
#include "Game/Render/GrassObject.h"
#include "Game/Render/GrassWind.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/Sim/Sim.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/RenderSystem/Display.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace QovTool
{
    namespace
    {
        // One value serves both for counting the frames and for advancing them, so the two cannot
        // disagree. At this step the longest allowed time makes 3000 frames.
        constexpr float kPreviewStep = 0.02f;
        // A minute of frames at most; a preview shows a moment, not a run.
        constexpr double kMaxPreviewTime = 60.0;

        // The engine's log lines of the run, written to the file --log names.
        void WriteLogLine(const char* line, void* file)
        {
            // The pointer is the FILE that LogCopy passed to SetTap. fputs adds no line end, so
            // the file gets the text just as the log hands it over.
            std::fputs(line, static_cast<std::FILE*>(file));
        }

        // Taps the log into the file while it lives; nothing without a file.
        struct LogCopy
        {
            // An existing file is overwritten. If it cannot be opened no tap is set, and file
            // stays null for the caller to notice.
            explicit LogCopy(const char* path) : file(path ? std::fopen(path, "wb") : nullptr)
            {
                if (file)
                    Qov::Log::SetTap(&WriteLogLine, file);
            }
            ~LogCopy()
            {
                if (!file)
                    return;
                // The tap is taken off before the file is closed; in the other order a log line
                // could still be written to a closed file.
                Qov::Log::SetTap(nullptr, nullptr);
                std::fclose(file);
            }
            // A copy would hold the same FILE, and the second destructor would close it again.
            LogCopy(const LogCopy&) = delete;
            LogCopy& operator=(const LogCopy&) = delete;
            std::FILE* file;
        };

        // Returns the usage exit code, so a caller can print the text and leave in one statement.
        int PreviewUsage()
        {
            std::fprintf(stderr,
                         "usage: qovtool preview --data DIR --pack F --level N --out FILE [--size WxH] [--daytime T]\n"
                         "                       [--time S] [--null] [--no-shadows] [--no-grass-wind] [--stats]\n"
                         "                       [--guide-plane MODE] [--reflection 0|1] [--clip 0|1] [--log FILE]\n"
                         "                       [--simulate S [--stress 1|2] [--select]] [OPTION...]\n");
            return 2;
        }

        // Every member below the node: the simulation's mirrors draw selected, the design's links are selected.
        void SelectMembers(Qov::Particle* node)
        {
            // Lets the caller pass a root without checking it first.
            if (!node)
                return;
            // The two casts are tested independently, not as alternatives, so a node that is both
            // kinds gets both treatments.
            if (auto* mirror = dynamic_cast<Trellan::TrxSimLink*>(node))
                mirror->mesh.SetSelected(true);
            if (auto* link = dynamic_cast<Trellan::TrxLinkBase*>(node))
                link->Select();
            // Goes on below every node, whether or not it was selected itself, so members nested
            // under plain nodes are reached too.
            for (Qov::Particle* child : node->GetChildren())
                SelectMembers(child);
        }
    }

    // Reads and checks all the arguments first, then opens the log, sets up the host and does the
    // rest in the callback RunLoadedLevel is given: camera, optional simulation, frames, picture,
    // clean-up. The exit code is 2 for usage errors and otherwise what that callback or Fail hands
    // back.
    int CmdPreview(int argc, char** argv)
    {
        const char* data = nullptr;
        const char* pack = nullptr;
        const char* levelName = nullptr;
        const char* out = nullptr;
        const char* logPath = nullptr;
        int width = 330, height = 224;
        double dayTime = 0.0, runTime = 0.0;
        // Kept apart from the value because 0 is a valid time of day and could not also mean "not
        // given".
        bool hasDayTime = false;
        bool null = false;
        bool shadows = true;
        bool grassWind = true;
        bool stats = false;
        // The -1 values here and below mean "not given", as 0 is a valid choice for the guide
        // plane, for the step count and for the reflection. The clip is on unless --clip 0 turns
        // it off.
        int guideMode = -1;
        long simulate = -1;
        int stressMode = 0;
        bool select = false;
        int reflection = -1, clip = 1;
        // Collects arguments starting with a single "-" or with "+" as options for the engine.
        // Each is added with a leading space, so the text can be appended to the display options
        // as it is.
        std::string engine;
        for (int i = 1; i < argc; ++i)
        {
            const char* a = argv[i];
            // An option that lacks its value matches none of the tests for it and is reported
            // further down as an unknown argument.
            const bool hasValue = i + 1 < argc;
            if (!std::strcmp(a, "--data") && hasValue)
                data = argv[++i];
            else if (!std::strcmp(a, "--pack") && hasValue)
                pack = argv[++i];
            else if (!std::strcmp(a, "--level") && hasValue)
                levelName = argv[++i];
            else if (!std::strcmp(a, "--out") && hasValue)
                out = argv[++i];
            else if (!std::strcmp(a, "--log") && hasValue)
                logPath = argv[++i];
            else if (!std::strcmp(a, "--size") && hasValue)
            {
                if (!ParseSize(argv[++i], width, height))
                    return Fail(argv[i], "is not a size WxH");
            }
            else if (!std::strcmp(a, "--daytime") && hasValue)
            {
                if (!ParseBoundedNumber(argv[++i], -1e6, 1e6, dayTime))
                    return Fail(argv[i], "is not a time of day");
                hasDayTime = true;
            }
            else if (!std::strcmp(a, "--time") && hasValue)
            {
                if (!ParseBoundedNumber(argv[++i], 0.0, kMaxPreviewTime, runTime))
                    return Fail(argv[i], "is not a number of seconds from 0 to 60");
            }
            else if (!std::strcmp(a, "--null"))
                null = true;
            else if (!std::strcmp(a, "--stats"))
                stats = true;
            else if (!std::strcmp(a, "--no-shadows"))
                shadows = false;
            else if (!std::strcmp(a, "--no-grass-wind"))
                grassWind = false;
            else if (!std::strcmp(a, "--guide-plane") && hasValue)
            {
                // Read as a double and then held against its floor, so 2.5 is refused instead of
                // being cut to 2.
                double mode = 0.0;
                if (!ParseBoundedNumber(argv[++i], 0.0, 4.0, mode) || mode != std::floor(mode))
                    return Fail(argv[i], "is not a guide plane mode 0 to 4");
                guideMode = int(mode);
            }
            else if (!std::strcmp(a, "--simulate") && hasValue)
            {
                double steps = 0.0;
                if (!ParseBoundedNumber(argv[++i], 0.0, 30000.0, steps) || steps != std::floor(steps))
                    return Fail(argv[i], "is not a number of steps from 0 to 30000");
                simulate = long(steps);
            }
            else if (!std::strcmp(a, "--stress") && hasValue)
            {
                double mode = 0.0;
                if (!ParseBoundedNumber(argv[++i], 1.0, 2.0, mode) || mode != std::floor(mode))
                    return Fail(argv[i], "is not a stress display mode 1 or 2");
                stressMode = int(mode);
            }
            else if (!std::strcmp(a, "--select"))
                select = true;
            else if ((!std::strcmp(a, "--reflection") || !std::strcmp(a, "--clip")) && hasValue)
            {
                // Only i moves on; a still points at the option's name, which the assignment below
                // uses to choose between reflection and clip. The value is one of the two
                // characters "0" and "1" by then, so subtracting '0' gives the number.
                const char* value = argv[++i];
                if (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0)
                    return Fail(value, "is not 0 or 1");
                (!std::strcmp(a, "--reflection") ? reflection : clip) = value[0] - '0';
            }
            else if (a[0] == '-' && a[1] == '-')
                return Fail(a, "unknown argument");
            else if (a[0] == '-' || a[0] == '+')
                engine += std::string(" ") + a;
            else
                return PreviewUsage();
        }
        if (!data || !pack || !levelName || !out)
            return PreviewUsage();
        // The test is for a negative count, so --simulate 0 is enough: it allows both options
        // without running a step.
        if (simulate < 0 && (stressMode || select))
            return Fail(stressMode ? "--stress" : "--select", "needs --simulate");
        // Declared before the host, so it is destroyed after it, and what the engine logs while
        // the host shuts down still reaches the file.
        LogCopy log(logPath);
        if (logPath && !log.file)
            return Fail(logPath, "cannot be written");
        HeadlessHost host;
        host.shadowsOn = shadows;
        // The same level gives the same picture: its grass is placed with a fixed seed rather than the clock.
        Trellan::GrassManager::SetFixedSeed(true, 1);
        // The options from the command line are appended after these. The 640 by 480 here is the
        // window that the preview image must not exceed.
        const std::string display = null ? " -NullRender -NullRenderCapabilities=279552 -Width=640 -Height=480"
                                         : " -Render=OpenGL -Windowed -Width=640 -Height=480";
        // The callback uses the parsed arguments and the host by reference, and what it returns is
        // the outcome of this level's preview.
        return RunLoadedLevel(host, "preview", data, pack, levelName, display + engine, [&](Trellan::Level& level) {
            if (level.hasPreview)
                host.PlaceMainCamera(level.PreviewPosition, level.PreviewFocus);
            else
                host.PlaceMainCamera(level.cameraRig.homePosition, level.cameraRig.homeFocus);
            // Passed on only when asked for, so that otherwise the level's own time of day is left
            // alone.
            if (hasDayTime)
                host.NotifyDayTime(static_cast<float>(dayTime));
            // As the bridge editor shows it: under the design root.
            if (guideMode >= 0 &&
                !host.ShowGuidePlane(uint32_t(guideMode), level.GetRoot(Trellan::Level::kDesign)))
                return Fail("preview", "the guide plane could not be shown");
            // The guide plane's failure return lies above this point, before the host is
            // registered with the materials. From here to where they are cleared there must be no
            // early return.
            Trellan::TrxRenderKernel& kernel = *host.GetGameKernel();
            // The water's reflection as the player's switch and the clip setting have it (the display's support
            // decides when the command line does not).
            if (reflection >= 0)
                host.SetReflection(reflection != 0);
            host.reflectionClip = clip != 0;
            // The bridge's material follows this host's stress display and reflection pass.
            Trellan::BridgeBaseMaterial::SetApplication(&host);
            // The grass classes keep a pointer to this local host, as the bridge material does.
            // All three are set back to null after the picture is taken.
            Trellan::GrassMaterial::SetApplication(&host);
            Trellan::GrassObject::SetApplication(&host);
            // The player's "GrassWind" switch: still grass keeps its wind clock where it is.
            Trellan::g_grassWind = grassWind ? 1 : 0;
            host.stressDisplayMode = stressMode;
            if (simulate >= 0)
                RunLoadTestSteps(level, simulate);
            // Selecting comes after the load steps, so the walk covers the members as they stand
            // under the simulation root at that moment.
            if (select)
                SelectMembers(level.GetRoot(simulate >= 0 ? Trellan::Level::kSimulation : Trellan::Level::kDesign));
            // Rounds because 0.02f is not exactly 0.02: half a second divided by it lies a hair
            // above 25 and becomes 25. A time below half a step gives no frames, and the level is
            // then pictured without being advanced.
            const long frames = std::lround(runTime / kPreviewStep);
            for (long frame = 0; frame < frames; ++frame)
            {
                // In each frame the level is advanced before the kernel, both by the same step.
                host.UpdateLevel(level, kPreviewStep);
                kernel.Update(kPreviewStep);
            }
            // Comes after the last frame and directly before the picture, so the lighting is
            // settled for the state that is drawn.
            host.SettleLighting();
            kernel.RenderPreview(out, width, height);
            // The plane leaves the level's design root before the level goes.
            host.HideGuidePlane();
            // The host is a local of CmdPreview and is destroyed when that returns; left set,
            // these pointers would outlive it.
            Trellan::BridgeBaseMaterial::SetApplication(nullptr);
            Trellan::GrassMaterial::SetApplication(nullptr);
            Trellan::GrassObject::SetApplication(nullptr);
            if (simulate >= 0)
            {
                // Only a run with --simulate gets here, including one of 0 steps. The mirrors go
                // before the view mode changes, and after the picture that shows them.
                Trellan::Sim_DestroyMirrors();
                level.SetViewMode(2);
            }
            // Tested only now, so a picture that could not be saved goes through the same clean-up
            // as a good one before the error is returned.
            if (!kernel.WasPreviewSaved())
                return Fail(out, "the preview was not written (a .tga or .bmp name, no larger than the window)");
            // The preview's own frame: still in progress when the preview does not present it.
            if (stats)
                if (const Qov::Display* d = kernel.GetDisplay())
                {
                    // If the current frame counts any static, dynamic or mixed draws, its numbers
                    // are used; if the three add up to 0, GetFrameStatistics supplies them
                    // instead.
                    const Qov::FrameStatistics& now = d->GetCurrentStatistics();
                    PrintFrameStatistics(*d, now.staticDraws + now.dynamicDraws + now.mixedDraws
                                                 ? now
                                                 : d->GetFrameStatistics());
                }
            return 0;
        });
    }
}
