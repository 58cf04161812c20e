// Fog blocks of a sky description: the "Fog" node of configuration text (or the whole tree when there is none)
// read into fog settings, copied, and sent to a display.
#include "FuzzInput.h"

#include "Game/World/FogSettings.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/RenderSystem/DisplayNull.h"

#include <cmath>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    ConfigParser parser;
    if (parser.LoadFromMemory(reinterpret_cast<const char*>(data), size, "fuzz.cfg") != ConfigParser::kLoaded)
        return 0;
    const ConfigNode* root = parser.GetRoot();
    const ConfigNode* block = root->FindChild(PooledString("Fog").Handle());
    if (block->IsEmpty())
        block = root;
    Trellan::FogSettings fog;
    QovFuzz::Check(fog.Read(*block), "a present block reads as missing");
    QovFuzz::Check(fog.mode >= Trellan::kFogNone && fog.mode <= Trellan::kFogExp2, "a fog mode out of range");
    float previous = -1.0f;
    for (auto it = fog.colour.Keys().Begin(); !it.IsEnd(); it.Next())
    {
        if (std::isnan(it->time))
            continue;
        QovFuzz::Check(it->time >= 0.0f && it->time <= 1.0f, "a colour key outside the day");
        QovFuzz::Check(it->time >= previous, "colour keys out of order");
        previous = it->time;
    }
    Trellan::FogSettings copy;
    copy.CopyFrom(fog);
    fog.colour.Clear();
    auto* display = new DisplayNull();
    for (float day : {0.0f, 0.3f, 0.999f, 7.5f})
        copy.Apply(*display, day, 0.5f);
    display->Release();
    return 0;
}
