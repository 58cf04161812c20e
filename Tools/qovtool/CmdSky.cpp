// qovtool sky: loads a level into the game's render set-up, tells its sky a time of day, runs the sky for a
// while and prints what the sky gives the world at that time: its day-time limits, the value of each colour
// track ("-" for an empty one), the fogs of the sky pass and of the main view, the water colour and the layers
// in build order (each cloud plane with its scroll and fade); with a sun, its place in the sky scene, whether it
// is in the sky camera's view and the orientation of the main sun light it turns; with a lens flare, each ring's
// place (unit coordinates of the main view, y downward), opacity and scale for a main view of the host's size.
#include "Commands.h"
#include "HeadlessHost.h"

#include "Game/Level/Level.h"
#include "Game/World/MainViewport.h"
#include "Game/World/Sky.h"
#include "Game/World/SkyLayers.h"
#include "Game/World/SkyLensFlare.h"
#include "Game/World/SkySun.h"
#include "Game/Render/LightObject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

namespace QovTool
{
    namespace
    {
        // Length of one simulated frame in seconds: fifty steps make a second, so the limit below
        // allows 30000 steps.
        constexpr float kSkyStep = 0.02f;
        // Ten minutes of frames at most.
        constexpr double kMaxSkyTime = 600.0;

        // Wrong usage ends with exit code 2. Errors about a particular value go through Fail
        // instead, which names that value.
        int SkyUsage()
        {
            std::fprintf(stderr, "usage: qovtool sky --data DIR --pack F --level N [--daytime T] [--time S] [--gl] "
                                 "[OPTION...]\n");
            return 2;
        }

        // Prints the track at the time it is given without wrapping it here; CmdSky passes the
        // wrapped time. The dash keeps a line for the name, so a reader can tell an empty track
        // from one that evaluates to zero.
        void PrintColour(const char* name, const Trellan::ColourTrack& track, float time)
        {
            if (track.Keys().IsEmpty())
            {
                std::printf("%s -\n", name);
                return;
            }
            const Qov::Vector4 c = track.Evaluate(time);
            std::printf("%s %g %g %g %g\n", name, double(c.x), double(c.y), double(c.z), double(c.w));
        }

        // After the name come the mode as an integer, then density, start and end, then the four
        // colour components. Unlike PrintColour, this is called with the time of day as the user
        // gave it, not the wrapped one.
        void PrintFog(const char* name, const Trellan::FogSettings& fog, float time)
        {
            const Qov::Vector4 c = Trellan::ColourAt(fog.colour, time, Qov::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
            std::printf("fog %s %d %g %g %g %g %g %g %g\n", name, int(fog.mode), double(fog.density),
                        double(fog.start), double(fog.end), double(c.x), double(c.y), double(c.z), double(c.w));
        }

        // Finds the kind by run-time type, and the first cast that succeeds decides. A new class
        // derived from one of these must be tested before its base, or it is reported as the base.
        // A null pointer fails each cast and gives "other".
        const char* LayerKind(const Trellan::SkyObject* layer)
        {
            if (dynamic_cast<const Trellan::SkyScene*>(layer))
                return "scene";
            if (dynamic_cast<const Trellan::SkyDome*>(layer))
                return "dome";
            if (dynamic_cast<const Trellan::SkyClouds*>(layer))
                return "clouds";
            if (dynamic_cast<const Trellan::SkyHaze*>(layer))
                return "haze";
            if (dynamic_cast<const Trellan::SkySun*>(layer))
                return "sun";
            if (dynamic_cast<const Trellan::SkyLensFlare*>(layer))
                return "flare";
            return "other";
        }
    }

    int CmdSky(int argc, char** argv)
    {
        // The loop tries this command's own two options first and then offers the word to the
        // shared level arguments. A leftover word that starts with two dashes is reported as
        // unknown; other leftovers print the usage.
        LevelCommandArgs args;
        double dayTime = 0.5, runTime = 0.0;
        for (int i = 1; i < argc; ++i)
        {
            const char* a = argv[i];
            // An option that is the last word has no value to read. It then fails the tests below
            // and falls through to the later branches, so argv is not read past its end.
            const bool hasValue = i + 1 < argc;
            if (!std::strcmp(a, "--daytime") && hasValue)
            {
                // The index moves on to the value inside the call, so on failure argv[i] names the
                // bad value and not the option.
                if (!ParseBoundedNumber(argv[++i], -1e6, 1e6, dayTime))
                    return Fail(argv[i], "is not a time of day");
            }
            else if (!std::strcmp(a, "--time") && hasValue)
            {
                if (!ParseBoundedNumber(argv[++i], 0.0, kMaxSkyTime, runTime))
                    return Fail(argv[i], "is not a number of seconds from 0 to 600");
            }
            else if (args.Take(argc, argv, i))
                continue;
            else if (a[0] == '-' && a[1] == '-')
                return Fail(a, "unknown argument");
            else
                return SkyUsage();
        }
        // Tested after the loop because the options may come in any order.
        if (!args.Complete())
            return SkyUsage();
        const char* levelName = args.level;
        HeadlessHost host;
        // The rest of the command is a callback that receives the loaded level. It captures the
        // host, the level name and both times by reference, so it may run only while this function
        // is still active.
        return RunLoadedLevel(host, "sky", args.data, args.pack, levelName, args.DisplayOptions(),
                              [&](Trellan::Level& level) {
            // A level may have no sky, and everything printed below depends on one, so that case
            // is an error and not an empty listing.
            Trellan::Sky* sky = level.sky.get();
            if (!sky)
                return Fail(levelName, "the level has no sky");
            // The view the level's preview shows.
            if (level.hasPreview)
                host.PlaceMainCamera(level.PreviewPosition, level.PreviewFocus);
            else
                host.PlaceMainCamera(level.cameraRig.homePosition, level.cameraRig.homeFocus);
            const float time = float(dayTime);
            // The time of day is set before the first step, and the loop does not change it.
            // Running longer moves the sky's own animation on, while the tracks are still read at
            // the same time.
            host.NotifyDayTime(time);
            // Rounds to the nearest whole step: 1 second gives 50 updates, 0.055 seconds gives 3
            // and 0.005 gives none. With the default run time of 0 the sky is printed without any
            // update.
            const long frames = std::lround(runTime / kSkyStep);
            for (long frame = 0; frame < frames; ++frame)
                sky->Update(kSkyStep);
            // The colour tracks below are read at this wrapped time, while the fogs get the
            // unwrapped one. Keep the two apart when adding a line.
            const float f = Qov::KeyTrack<Qov::Vector4>::WrapTime(time);
            std::printf("limits %g %g\n", double(sky->GetDayTimeMin()), double(sky->GetDayTimeMax()));
            PrintColour("SkyAmbient", sky->SkyAmbient(), f);
            PrintColour("SceneAmbient", sky->SceneAmbient(), f);
            PrintColour("BillboardAmbient", sky->BillboardAmbient(), f);
            PrintColour("WaterAmbient", sky->WaterAmbient(), f);
            PrintColour("ShadowColor", sky->ShadowColour(), f);
            // The sky fog belongs to the background scene's viewport, so its line is left out when
            // either of them is absent.
            if (Trellan::SkyScene* background = sky->GetBackground(); background && background->GetViewport())
                PrintFog("sky", background->GetViewport()->fog, time);
            if (Trellan::MainViewport* view = host.GetMainViewport())
            {
                PrintFog("air", view->airFog, time);
                PrintFog("water", view->waterFog, time);
                PrintColour("WaterColor", view->waterColour, f);
            }
            // The sun is optional and so is its main light, each with its own test. A missing part
            // shows as missing lines, not as zeros.
            if (const Trellan::SkySun* sun = sky->GetSun())
            {
                const Qov::Vector3& p = sun->GetPosition();
                std::printf("sun %g %g %g\n", double(p.x), double(p.y), double(p.z));
                std::printf("sun-visible %d\n", Trellan::SkyLensFlare::IsSunVisibleIn(sky) ? 1 : 0);
                if (const Trellan::LightObject* light = sun->GetMainLight())
                {
                    const Qov::Quaternion& q = light->GetOrientationQuaternion();
                    std::printf("sun-light %g %g %g %g\n", double(q.x), double(q.y), double(q.z), double(q.w));
                }
            }
            if (Trellan::SkyLensFlare* flare = sky->GetLensFlare())
            {
                if (Trellan::MainViewport* view = host.GetMainViewport())
                {
                    Qov::Rect rect;
                    // The sky gets the main view's rectangle before the rings are read below, so
                    // their places are taken for that view. Without a main view this step is
                    // skipped and the rings are printed as they stand.
                    view->GetViewRect(rect.x, rect.y, rect.width, rect.height);
                    sky->SetViewportRect(rect);
                }
                for (int r = 0; r < flare->GetRingCount(); ++r)
                {
                    Qov::SpriteParameters& p = flare->GetRing(r)->Parameters();
                    std::printf("ring %d %g %g %g %g\n", r, double(p.position.x), double(p.position.y),
                                double(p.colour.a), double(p.scale));
                }
            }
            for (int i = 0; i < sky->GetObjectCount(); ++i)
            {
                const Trellan::SkyObject* layer = sky->GetObject(i);
                std::printf("layer %s\n", LayerKind(layer));
                // Plane lines follow directly after the line of the cloud layer that owns them,
                // which is the only link between the two in the output. The number printed is the
                // plane's own index, not the loop counter.
                if (const auto* clouds = dynamic_cast<const Trellan::SkyClouds*>(layer))
                    for (int p = 0; p < clouds->GetPlaneCount(); ++p)
                    {
                        const Trellan::SkyPlane* plane = clouds->GetPlane(p);
                        std::printf("plane %d scroll %g %g fade %g\n", plane->GetIndex(), double(plane->GetScroll().x),
                                    double(plane->GetScroll().y), double(plane->GetFade()));
                    }
            }
            return 0;
        });
    }
}
