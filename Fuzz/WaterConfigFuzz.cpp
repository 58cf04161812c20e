// Water configuration text: a "WaterManager" item (or the whole tree) read into the water's records, with a detail
// animation file sought beside it.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/Water/WaterConfig.h"

#include <cmath>

using namespace Qov;

// Parses the input in memory and reads a water record from it, then writes the same bytes to a
// file and loads them by path. Only the first record is checked; the second load just has to run
// its course.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    ConfigParser parser;
    if (parser.LoadFromMemory(reinterpret_cast<const char*>(data), size, "water.config.txt") != ConfigParser::kLoaded)
        return 0;
    const ConfigNode* root = parser.GetRoot();
    const ConfigNode* item = root->FindChild(PooledString("WaterManager").Handle());
    // With no filled item, the root stands in, so settings at the top level are read too.
    if (item->IsEmpty())
        item = root;
    WaterManagerConfig config;
    // Starts false, so a Read that ends in an exception counts as refused.
    bool read = false;
    QovFuzz::Guarded([&] { read = config.Read(*item, nullptr, PooledString("fuzz-water/")); });
    if (read)
    {
        for (const PooledString& face : config.cubeFaces)
            QovFuzz::Check(face.IsEmpty() || WaterNameAllowed(face.Text()), "a cube face leaving the folder");
        const PooledString& opacity = config.material.opacityTexture;
        QovFuzz::Check(opacity.IsEmpty() || WaterNameAllowed(opacity.Text()), "an opacity texture leaving the folder");
        QovFuzz::Check(config.wave.worldSize > 0.0f && config.detail.worldSize > 0.0f, "a world size not positive");
    }
    // Runs after a refused read as well: frames that are present must match their fields either
    // way.
    for (const WaterAnimationSettings* a : {&config.wave, &config.detail})
        if (a->frames)
            QovFuzz::Check(a->frameBytes == a->ExpectedFrameBytes(), "detail frames of another size than the fields");
    // The same text as a file of its own.
    const char* path = QovFuzz::WriteInput(data, size, "water.config.txt");
    WaterManagerConfig loaded;
    QovFuzz::Guarded([&] { loaded.Load(PooledString(path), nullptr); });
    return 0;
}
