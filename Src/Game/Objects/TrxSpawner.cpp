#include "Game/Objects/TrxSpawner.h"

#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Text/StringPool.h"

#include <cmath>
#include <limits>
#include <vector>

namespace Trellan {

using Qov::ConfigNode;

namespace {

float DrawBetween(const float range[2])
{
    return range[0] + SceneRandomUnit() * (range[1] - range[0]);
}

// In double: a range spanning the whole 32-bit span must not overflow before the draw.
int32_t DrawCount(const int32_t range[2])
{
    const double count =
        double(range[0]) + std::floor(double(SceneRandomUnit()) * (double(range[1]) - double(range[0])));
    if (count <= 0.0)
        return 0;
    return count >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                 : int32_t(count);
}

void ReadRange(const ConfigNode& node, const char* key, float range[2])
{
    if (const ConfigNode* value = FindKey(node, key))
        ReadFloats(*value, range, 2);
}

} // namespace

bool TrxSpawner::Load(const ConfigNode& node)
{
    Qov::Vector3 position = GetPosition();
    if (ReadVector(node, "Position", position))
        SetPosition(position);
    Qov::Matrix3 orientation;
    if (!ReadOrientation(node, "Orientation", orientation))
        orientation = Qov::Matrix3();
    SetOrientation(orientation);
    ReadRange(node, "InitialDelay", initialDelay);
    ReadRange(node, "Delay", delay);
    if (const ConfigNode* value = FindKey(node, "SpawnNumber"))
        ReadInts(*value, spawnNumber, 2);
    ReadRange(node, "SpawnDelay", spawnDelay);
    if (const ConfigNode* spawn = FindKey(node, "Spawn"))
    {
        if (spawn->GetKind() == Qov::ConfigValueKind::StringArray)
        {
            for (int i = 0; i < spawn->GetArrayCount(); ++i)
                spawnTypes.PushBack(Qov::PooledString(Qov::StringPool::Text(spawn->GetStringData()[i])));
        }
        else
        {
            Qov::PooledString name;
            spawn->GetString(name);
            if (!name.IsNull())
                spawnTypes.PushBack(name);
        }
    }
    return TrxObject::Load(node);
}

void TrxSpawner::Save(ConfigNode& node) const
{
    AddKey(node, "Position")->SetFloat3(GetPosition());
    AddKey(node, "Orientation")->SetFloatArray(GetOrientation().m, 9);
    AddKey(node, "InitialDelay")->SetFloatArray(initialDelay, 2);
    AddKey(node, "Delay")->SetFloatArray(delay, 2);
    AddKey(node, "SpawnNumber")->SetIntArray(spawnNumber, 2);
    AddKey(node, "SpawnDelay")->SetFloatArray(spawnDelay, 2);
    if (!spawnTypes.IsEmpty())
        AddKey(node, "Spawn")->SetStringList(spawnTypes);
    TrxObject::Save(node);
}

void TrxSpawner::AttachToParent(Qov::Particle* parent)
{
    TrxObject::AttachToParent(parent);
    active = 1;
    initialCountdown = DrawBetween(initialDelay);
    waveCountdown = 0.0f;
}

void TrxSpawner::DetachFromParent(Qov::Particle* parent)
{
    active = 0;
    TrxObject::DetachFromParent(parent);
}

void TrxSpawner::StartWave()
{
    waveCountdown = DrawBetween(delay);
    remaining = DrawCount(spawnNumber);
    spawnCountdown = 0.0f;
}

void TrxSpawner::SpawnOne()
{
    --remaining;
    spawnCountdown = DrawBetween(spawnDelay);
    const uint64_t count = spawnTypes.Size();
    uint64_t index = uint64_t(SceneRandomUnit() * float(count));
    if (index >= count)
        index = count - 1;
    const Qov::PooledString type = *spawnTypes.Begin().Advance(int64_t(index));
    // An unknown type has used up its place in the wave all the same.
    TrxObject* object = GetObjectPrototypeRegistry().CreateObject(type);
    if (!object)
        return;
    // The object hangs below the spawner, whose place and turn apply to it already: it starts at the
    // spawner's origin, unturned in its frame.
    const Qov::Vector3 origin(0.0f, 0.0f, 0.0f);
    if (auto* scenery = dynamic_cast<TrxSceneObject*>(object))
        scenery->PlaceAtOrigin(origin);
    else
        object->SetPosition(origin);
    object->SetOrientation(Qov::Quaternion());
    object->SetLevel(level);
    object->AttachToParent(this);
    // It joins the sounds and lights of a scene that is running already.
    if (effectsActive)
        object->SetEffectsActive(true);
    object->Release();
}

void TrxSpawner::Update(float dt)
{
    // One step a call: a long frame releases one object, and a frame of no time releases none.
    if (active && !spawnTypes.IsEmpty())
    {
        initialCountdown -= dt;
        if (initialCountdown < 0.0f)
        {
            waveCountdown -= dt;
            if (waveCountdown < 0.0f)
                StartWave();
            if (remaining > 0)
            {
                spawnCountdown -= dt;
                if (spawnCountdown < 0.0f)
                    SpawnOne();
            }
        }
    }
    TrxObject::Update(dt);
}

} // namespace Trellan
