/*
 * Turns configuration nodes into fogs and colour tracks, and sends a fog to the display.
 * FogSettings::Read rebuilds all fields from a block, using ReadColourTrack for the colour keys;
 * Apply later evaluates those keys through ColourAt. Apply compares each value with the display's
 * context and stores there what it sends, so other code that sets fog on the display must keep the
 * context in step or later changes are skipped.
 */
#include "Game/World/FogSettings.h"

#include "Game/Objects/ConfigKeys.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/RenderSystem/Display.h"

#include <cmath>
#include <strings.h>

namespace Trellan {

namespace {

Qov::Vector4 ReadFogColour(const Qov::ConfigNode& value)
{
    // Alpha starts at 1, so a colour of three numbers comes out opaque: 0.2, 0.3, 0.4 gives (0.2,
    // 0.3, 0.4, 1).
    float f[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ReadFloats(value, f, 4);
    return Qov::Vector4(f[0], f[1], f[2], f[3]);
}

bool IsFogColourArray(const Qov::ConfigNode& node)
{
    const Qov::ConfigValueKind kind = node.GetKind();
    return kind == Qov::ConfigValueKind::FloatArray || kind == Qov::ConfigValueKind::IntArray;
}

// A linear fog that ends where it starts (or before) has no fog factor; everything beyond the start is fogged.
constexpr float kLeastFogDepth = 0.001f;

} // namespace

void ReadColourTrack(const Qov::ConfigNode& node, ColourTrack& track)
{
    if (node.IsEmpty())
        return;
    // A key with a value that is not a finite number is left out: it would spread through every blend.
    if (IsFogColourArray(node))
    {
        if (IsFiniteNumbers(node))
            track.AddKey(0.0f, ReadFogColour(node));
        return;
    }
    for (const Qov::ConfigNode* key : node.Children())
    {
        const float time = KeyTimeOrZero(*key);
        if (std::isfinite(time) && IsFiniteNumbers(*key))
            track.AddKey(time, ReadFogColour(*key));
    }
}

Qov::Vector4 ColourAt(const ColourTrack& track, float dayTime, const Qov::Vector4& fallback)
{
    return track.Keys().IsEmpty() ? fallback : track.Evaluate(dayTime);
}

FogMode FogSettings::ParseMode(const char* text)
{
    if (!text)
        return kFogNone;
    if (!strcasecmp(text, "Linear"))
        return kFogLinear;
    if (!strcasecmp(text, "Exp"))
        return kFogExp;
    if (!strcasecmp(text, "Exp2"))
        return kFogExp2;
    return kFogNone;
}

bool FogSettings::Read(const Qov::ConfigNode& node)
{
    if (node.IsEmpty())
        return false;
    Qov::PooledString modeText;
    ReadString(node, "Mode", modeText);
    mode = ParseMode(modeText.Text());
    // Zeroed before the lookup so that a block without the key does not keep the density of an
    // earlier read.
    density = 0.0f;
    ReadFloat(node, "Density", density);
    float range[2] = {0.0f, 0.0f};
    if (const Qov::ConfigNode* value = FindKey(node, "Range"))
        ReadFloats(*value, range, 2);
    start = range[0];
    end = range[1];
    colour.Clear();
    if (const Qov::ConfigNode* value = FindKey(node, "Color"))
        ReadColourTrack(*value, colour);
    evaluationTime = 0.5f;
    return true;
}

void FogSettings::CopyFrom(const FogSettings& other)
{
    // Copying onto itself would clear the colour keys before the loop below could read them.
    if (this == &other)
        return;
    mode = other.mode;
    density = other.density;
    start = other.start;
    end = other.end;
    evaluationTime = other.evaluationTime;
    colour.Clear();
    for (auto it = other.colour.Keys().Begin(); !it.IsEnd(); it.Next())
        colour.Keys().PushBack(*it);
}

void FogSettings::Apply(Qov::Display& display, float dayTime, float colourScale) const
{
    display.SetFogModeCached(mode);
    // Density, range and colour stay as last sent, and the context still describes them, so the
    // next real fog compares correctly.
    if (mode == kFogNone)
        return;
    Qov::Display::DisplayContext& context = *display.GetContext();
    if (context.fogDensity != density)
    {
        display.SetFogDensity(density);
        context.fogDensity = density;
    }
    // A linear fog with start 100 and end 100 is sent as 100 to 100.001. The adjusted end is also
    // what the context is compared with and stores; the field itself keeps its value, and
    // comparing that instead would resend the range on every call.
    const float sentEnd = mode == kFogLinear && !(end > start) ? start + kLeastFogDepth : end;
    if (context.fogStart != start || context.fogEnd != sentEnd)
    {
        display.SetFogRange(start, sentEnd);
        context.fogStart = start;
        context.fogEnd = sentEnd;
    }
    // The scale applies to the white fallback too: at 0.5 a fog without keys is sent as mid grey.
    const Qov::Vector4 c = ColourAt(colour, dayTime, Qov::Vector4(1.0f, 1.0f, 1.0f, 1.0f)) * colourScale;
    const Qov::Colour sent{c.x, c.y, c.z, c.w};
    if (!(context.fogColour == sent))
    {
        display.SetFogColour(sent);
        context.fogColour = sent;
    }
}

} // namespace Trellan
