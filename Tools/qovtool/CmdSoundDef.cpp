// qovtool sound def: one sound definition read as the resource system's descriptor load reads it, printed as
// "key: value" lines.
#include "Commands.h"

#include "Qov/KernelResource/ResourceState.h"
#include "Qov/SoundCore/SoundResource.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace QovTool
{
    // Loads the definition without opening the sound file it names, then prints its fields in a
    // fixed order. Parts that are absent still get a line, with 0 or "none".
    int SoundDef(const char* path)
    {
        using namespace Qov;
        SoundDefResource def(PooledString(path), nullptr);
        char load[Resource::kMaxLoadPath];
        // snprintf returns the length the whole path needs, so a result as large as the buffer
        // means the path was cut. That is tested first, and a cut path is never loaded.
        if (std::snprintf(load, sizeof load, "%s", path) >= int(sizeof load) || def.LoadText(0, load) != RES_OK)
        {
            std::printf("load: failed\n");
            // Flushed so that this line is out before whatever Fail writes.
            std::fflush(stdout);
            const char* why = SoundDefResource::LastFault();
            return Fail(path, *why ? why : "the definition does not load");
        }
        // The name's text may be null, and building a string from a null pointer is undefined, so
        // an empty text takes its place.
        std::printf("file: %s\n", Printable(def.fileName.Text() ? def.fileName.Text() : "").c_str());
        std::printf("looping: %d\n", def.Has(SoundResource::kLooping) ? 1 : 0);
        std::printf("cutout: %d\n", def.Has(SoundResource::kCutOut) ? 1 : 0);
        std::printf("frequency_control: %d\n", def.Has(SoundResource::kFrequencyControl) ? 1 : 0);
        std::printf("env_disabled: %d\n", def.Has(SoundResource::kEnvironmentDisabled) ? 1 : 0);
        std::printf("gain: %g\n", double(def.gain));
        std::printf("frequency: %d\n", int(def.frequency));
        std::printf("delay: %d\n", int(def.startDelay));
        std::printf("min_distance: %g\n", double(def.minDistance));
        std::printf("max_distance: %g\n", double(def.maxDistance));
        std::printf("cone: %g %g %g\n", double(def.insideAngle), double(def.outsideAngle), double(def.outsideGain));
        std::printf("position: %g %g %g\n", double(def.position.x), double(def.position.y), double(def.position.z));
        // Polyline and area share one list of points, so both lines would give the same count.
        if (def.Has(SoundResource::kPolyline))
            std::printf("polyline: %d %d %g\n", int(def.points.size()), int(def.addedSounds), double(def.angle));
        else
            std::printf("polyline: none\n");
        if (def.Has(SoundResource::kArea))
            std::printf("area: %d %g %g\n", int(def.points.size()), double(def.backDistance),
                        double(def.frontDistance));
        else
            std::printf("area: none\n");
        // Printed once, after both shapes, and whatever the flags say: points held without either
        // flag still show.
        for (const Vector3& p : def.points)
            std::printf("point %g %g %g\n", double(p.x), double(p.y), double(p.z));
        if (def.effects.empty())
            std::printf("effects: none\n");
        else
        {
            std::string hex;
            char two[4];
            for (std::size_t i = 0; i < def.effects.size(); ++i)
            {
                // A space goes in before bytes 4, 8 and so on, so none leads or trails: the six
                // bytes 1 to 6 print as "01020304 0506".
                if (i && i % 4 == 0)
                    hex += ' ';
                std::snprintf(two, sizeof two, "%02x", unsigned(def.effects[i]));
                hex += two;
            }
            std::printf("effects: %s\n", hex.c_str());
        }
        return 0;
    }
}
