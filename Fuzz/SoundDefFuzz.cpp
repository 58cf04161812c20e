// Sound definitions: the input is read as a "sound.txt" definition through the descriptor load, key reader and
// all. A load answers 0 or 1; a loaded definition names a file inside the data, has a consistent shape and an
// effect block whose records add up.
#include "FuzzInput.h"

#include "Qov/KernelResource/ResourceState.h"
#include "Qov/SoundCore/SoundResource.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* path = QovFuzz::WriteInput(data, size, "input.sound.txt");
    // A return inside this lambda ends only the lambda; the target still returns 0 below.
    QovFuzz::Guarded([&] {
        SoundDefResource def(PooledString("fuzz/input.sound"), nullptr);
        char load[Resource::kMaxLoadPath];
        // The path is copied into an array of the loader's size; a longer one is cut short but
        // still terminated.
        std::snprintf(load, sizeof load, "%s", path);
        const int result = def.LoadText(0, load);
        QovFuzz::Check(result == RES_OK || result == RES_FAILED_TO_LOAD, "a load result other than 0 or 1");
        if (result != RES_OK)
            return;
        QovFuzz::Check(SoundFileNameIsSafe(def.fileName.Text()), "a sound file leaving the data");
        const bool polyline = def.Has(SoundResource::kPolyline), area = def.Has(SoundResource::kArea);
        // The shape flags exclude each other and fix the point count: two or more for a polyline,
        // three or more for an area, none without a shape.
        QovFuzz::Check(!(polyline && area), "both a polyline and an area");
        QovFuzz::Check(!polyline || def.points.size() >= 2, "a polyline of fewer than two points");
        QovFuzz::Check(!area || def.points.size() >= 3, "an area of fewer than three points");
        QovFuzz::Check(polyline || area || def.points.empty(), "points without a shape");
        QovFuzz::Check(def.startDelay >= 0, "a negative delay");
        QovFuzz::Check(def.gain >= 0.0f && std::isfinite(def.gain), "a negative or non-finite gain");
        // Testing only the maximum for finiteness is enough, as the minimum lies between 0 and it.
        // NaN in either fails the comparisons.
        QovFuzz::Check(def.minDistance >= 0.0f && def.minDistance <= def.maxDistance && std::isfinite(def.maxDistance),
                       "distances no sound can have");
        QovFuzz::Check(!(def.Has(SoundResource::kFrequencyControl) && def.HasEffectRecords()),
                       "frequency control with effects");
        // An empty block means no effects. Otherwise it starts with its total size in bytes and
        // its record count, and each record is a type, a payload length and the payload. One
        // record with 12 payload bytes gives a total of 8 + 8 + 12 = 28, and at moves from 8 to
        // 28.
        if (!def.effects.empty())
        {
            std::int32_t total, count;
            std::memcpy(&total, def.effects.data(), 4);
            std::memcpy(&count, def.effects.data() + 4, 4);
            // A negative total becomes a huge size_t and so cannot equal the block's size.
            QovFuzz::Check(std::size_t(total) == def.effects.size() && count >= 1 && count <= 9, "a bad block header");
            std::size_t at = 8;
            for (std::int32_t i = 0; i < count; ++i)
            {
                std::int32_t type, bytes;
                // This must precede the two copies, which read the 8 header bytes. A payload
                // length that overruns the block is caught here in the next round, or by the final
                // sum after the last record.
                QovFuzz::Check(at + 8 <= def.effects.size(), "a record past the block");
                std::memcpy(&type, def.effects.data() + at, 4);
                std::memcpy(&bytes, def.effects.data() + at + 4, 4);
                QovFuzz::Check(type >= 0 && type <= 8 && bytes > 0, "a bad record header");
                at += 8 + std::size_t(bytes);
            }
            // Equality also rejects bytes left over after the last record.
            QovFuzz::Check(at == def.effects.size(), "records that do not add up");
        }
    });
    return 0;
}
