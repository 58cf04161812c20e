#pragma once
// One kind of fog: its equation, density, distance range and colour over the day. A level's sky holds three (the
// sky pass's, the air's and the water's); the main viewport and the sky send them to the display.
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Math/Vector4.h"

#include <cstdint>

namespace Qov {
class ConfigNode;
class Display;
}

namespace Trellan {

enum FogMode : int32_t { kFogNone = 0, kFogLinear = 1, kFogExp = 2, kFogExp2 = 3 };

// Colours (red, green, blue, alpha) by time of day.
using ColourTrack = Qov::KeyTrack<Qov::Vector4>;

// Appends the keys of a colour node to the track: a float array is one key at time 0 (alpha 1 when left out);
// otherwise each child is a key whose name is its time ("0.25"; not a number: 0). Nothing for a missing node.
void ReadColourTrack(const Qov::ConfigNode& node, ColourTrack& track);

// The track's colour at the day time, or the fallback when it has no keys.
Qov::Vector4 ColourAt(const ColourTrack& track, float dayTime, const Qov::Vector4& fallback);

struct FogSettings {
    FogMode mode = kFogNone;
    float density = 0.5f;
    float start = 100.0f;
    float end = 1000.0f;
    ColourTrack colour;
    float evaluationTime = 0.5f;

    FogSettings() = default;
    FogSettings(const FogSettings& other) { CopyFrom(other); }
    FogSettings& operator=(const FogSettings& other)
    {
        CopyFrom(other);
        return *this;
    }

    // A present block defines every field: what it leaves out is 0 (no fog, no colour), not the defaults above.
    // False, and nothing changed, for a missing block.
    bool Read(const Qov::ConfigNode& node);
    // "Linear", "Exp", "Exp2" in any case; anything else is no fog.
    static FogMode ParseMode(const char* text);
    // The colour keys are copied, not shared.
    void CopyFrom(const FogSettings& other);

    // Sends the fog to the display, each state only when it differs from what the display last received: the
    // mode, and unless it is none the density, the range and the colour at the day time (white without keys)
    // times the scale.
    void Apply(Qov::Display& display, float dayTime, float colourScale = 1.0f) const;
};

} // namespace Trellan
