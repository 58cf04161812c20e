// Camera-shake files: configuration text read into the two shake curves and the duration, then shakes played
// from the start and from random points with short, long and huge frame times.
#include "FuzzInput.h"

#include "Game/App/CameraShake.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <cmath>

using namespace Qov;

namespace {
uint32_t g_state = 1;
// A plain function over a global, because Start takes a function pointer. The unsigned product
// wraps, and from state 1 the first number is 2,745,024.
uint32_t Numbers()
{
    g_state = g_state * 214013u + 2531011u;
    return g_state;
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    ConfigParser parser;
    if (parser.LoadFromMemory(reinterpret_cast<const char*>(data), size, "shake.camera.txt") != ConfigParser::kLoaded)
        return 0;
    Trellan::CameraShake shake;
    int skipped = 0;
    shake.Read(*parser.GetRoot(), &skipped);
    QovFuzz::Check(skipped >= 0, "a negative count of skipped keys");
    for (int curve = 0; curve < 2; ++curve)
    {
        // Below the smallest time allowed, so the first key passes; keys at equal times pass as
        // well.
        float previous = -1.0f;
        for (auto it = shake.GetCurve(curve).Keys().Begin(); !it.IsEnd(); it.Next())
        {
            QovFuzz::Check(std::isfinite(it->time) && it->time >= 0.0f && it->time <= 1.0f, "a key outside the period");
            QovFuzz::Check(it->time >= previous, "keys out of order");
            QovFuzz::Check(std::isfinite(it->value.x) && std::isfinite(it->value.y) && std::isfinite(it->value.z),
                           "an offset that is not finite");
            previous = it->time;
        }
    }
    // Each input starts from the same state, so a failing input fails the same way when it is run
    // again.
    g_state = 1;
    // One shake from the start, then two from random points; the generator runs on between them,
    // so the second draws new numbers.
    for (bool random : {false, true, true})
    {
        shake.Start(random, &Numbers);
        // Kept across the steps, so when Advance returns false it must itself have cleared the
        // offset of the step before.
        Vector3 offset;
        int frames = 0;
        // The short step after the huge one shows whether a shake that has ended stays ended.
        for (float step : {0.0f, 0.016f, 0.1f, 1e30f, 0.016f})
        {
            if (shake.Advance(step, offset))
                ++frames;
            else
                QovFuzz::Check(offset == Vector3(0.0f, 0.0f, 0.0f), "an offset without a shake");
        }
        // A shake still running after five steps must have answered true five times; four would
        // mean that it stopped and began again.
        QovFuzz::Check(!shake.IsRunning() || frames == 5, "a shake that stopped and ran again");
    }
    return 0;
}
