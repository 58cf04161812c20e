// Sky descriptions as a level reads them: the "Sky" block of configuration text built into a sky for a level on
// the null display (no data folder: boxes do not load, cloud planes make their materials), then told times of day
// and run. A sky builds exactly when the block is there; its day-time range stays ordered within the day.
#include "NullMeshKernel.h"

#include "Game/Level/Level.h"
#include "Game/World/Sky.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

using namespace Trellan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    QovFuzz::EnsureNullMeshKernel();

    Qov::ConfigParser parser;
    if (parser.LoadFromMemory(reinterpret_cast<const char*>(data), size, "fuzz.sky.txt") != Qov::ConfigParser::kLoaded)
        return 0;
    const Qov::ConfigNode* block = parser.GetRoot()->FindChild(Qov::PooledString("Sky").Handle());
    const Qov::ConfigNode& node = block ? *block : Qov::ConfigNode::Empty;
    Level level(nullptr);
    Sky sky;
    const bool built = sky.Build(&level, node);
    QovFuzz::Check(built == !node.IsEmpty(), "a sky built without its block, or not built with it");
    QovFuzz::Check(Sky::GetLevel() == &level, "the sky's level is not the one it was built for");
    if (!built)
        return 0;
    QovFuzz::Check(sky.GetDayTimeMin() >= 0.0f && sky.GetDayTimeMin() <= sky.GetDayTimeMax() &&
                       sky.GetDayTimeMax() <= 1.0f,
                   "the day-time range is not ordered within the day");
    QovFuzz::Check(sky.GetObjectCount() >= 3 && sky.GetObjectCount() <= sky.GetObjectCapacity(),
                   "the sky lacks its scenes and haze");
    for (float time : {0.0f, 0.25f, 0.999f, 1.25f, -3.5f})
    {
        sky.OnDayTime(time);
        sky.Update(0.02f);
    }
    sky.Update(61.0f);
    sky.SetViewportRect(Qov::Rect{0, 0, 320, 200});
    sky.SetEnabled(false);
    sky.Clear();
    QovFuzz::Check(sky.GetObjectCount() == 0 && !sky.GetBackground(), "a cleared sky keeps a layer");
    return 0;
}
