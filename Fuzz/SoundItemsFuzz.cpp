// Ambient sound files and "Sound" items of object definitions: the input is parsed as configuration text; every
// "Node" of a "Sounds" block is read as an ambient sound and every "Sound" item (at the top or in a "Type" block)
// as an event sound entry. A read either refuses the node or leaves a sound whose numbers are safe to play with.
#include "FuzzInput.h"

#include "Game/Sound/AmbientSound.h"
#include "Game/Sound/ObjSndRegistry.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <cmath>
#include <cstdint>
#include <string>

using namespace Trellan;

namespace
{
    bool FuzzNameHandle(const Qov::ConfigNode* node, const char* name)
    {
        return node->GetName() == Qov::PooledString(name).Handle();
    }

    void FuzzEntry(const Qov::ConfigNode& item)
    {
        EventSoundEntry entry;
        entry.Load(item);
        QovFuzz::Check(entry.mode >= 0 && entry.mode <= 4, "a mode out of range");
        for (float seconds : {entry.delay, entry.delayMin, entry.delayMax})
            QovFuzz::Check(std::isfinite(seconds) && seconds >= 0.0f && seconds <= 86400.0f, "a delay out of range");
        for (const auto& key : entry.keys)
            QovFuzz::Check(key.first >= 0.0f && key.first <= 86400.0f && key.second >= 0.0f && key.second <= 86400.0f,
                           "a key delay out of range");
        QovFuzz::Check(entry.keyIndex == -1 || (entry.keyIndex >= 0 && entry.keyIndex < int(entry.keys.size())),
                       "a key index outside the keys");
        for (const Qov::PooledString& name : entry.names)
            QovFuzz::Check(!name.IsNull() && !name.IsEmpty(), "an empty sound name");
        QovFuzz::Check(entry.handle == -1, "an entry read with a sound");
    }

    void FuzzAmbient(const Qov::ConfigNode& node)
    {
        AmbientSound sound;
        std::string why;
        if (!sound.Load(node, &why))
        {
            QovFuzz::Check(!why.empty(), "a refusal without a reason");
            return;
        }
        QovFuzz::Check(sound.GetKind() >= AmbientSound::k2D && sound.GetKind() <= AmbientSound::kPolylines,
                       "a loaded sound of no kind");
        QovFuzz::Check(!sound.GetName().IsNull() && !sound.GetName().IsEmpty(), "a loaded sound without a name");
        QovFuzz::Check(std::isfinite(sound.GetIntervalMin()) && sound.GetIntervalMin() >= 0.0f &&
                           std::isfinite(sound.GetIntervalMax()) && sound.GetIntervalMax() >= 0.0f,
                       "an interval out of range");
        QovFuzz::Check(std::isfinite(sound.TrackVolume()), "a volume that is not a number");
        for (const auto& line : sound.GetPolylines())
            QovFuzz::Check(line.points.GetVertexCount() >= 0 && line.handle == 0, "a bad polyline");
        // Without a world sound nothing plays, but every switch runs its course.
        sound.SetEnabled(true);
        sound.Update(1.0f);
        sound.SetUnderWater(true);
        sound.OnDayTime(0.3f);
        sound.SetUnderWater(false);
        sound.Update(100.0f);
        sound.SetEnabled(false);
        QovFuzz::Check(sound.GetHandle() == 0, "a sound playing without a world sound");
    }

    void FuzzWalk(const Qov::ConfigNode& node, int depth)
    {
        for (const Qov::ConfigNode* child : node.Children())
        {
            if (FuzzNameHandle(child, "Sound"))
                FuzzEntry(*child);
            else if (FuzzNameHandle(child, "Sounds"))
            {
                for (const Qov::ConfigNode* item : child->Children())
                    if (FuzzNameHandle(item, "Node"))
                        FuzzAmbient(*item);
            }
            else if (FuzzNameHandle(child, "Type") && depth == 0)
                FuzzWalk(*child, depth + 1);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    QovFuzz::Guarded([&] {
        Qov::ConfigParser parser;
        if (parser.LoadFromMemory(reinterpret_cast<const char*>(data), size, "input.sounds.txt") !=
                Qov::ConfigParser::kLoaded ||
            !parser.GetRoot())
            return;
        FuzzWalk(*parser.GetRoot(), 0);
    });
    return 0;
}
