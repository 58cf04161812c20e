#pragma once
// An invisible level object that keeps a scene alive: while it is in a scene it releases, wave after wave,
// objects of the types it names at its own place (boats on a river, birds, cars on a far road). The objects
// hang below it, follow their own paths and leave when they flag themselves for removal. Its settings come
// from the level file alone.
#include "Game/Objects/TrxObject.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"

#include <cstdint>

namespace Trellan {

class TrxSpawner : public TrxObject {
public:
    TrxObject* NewInstance() const override { return new TrxSpawner; }

    bool Load(const Qov::ConfigNode& node) override;
    void Save(Qov::ConfigNode& node) const override;
    // Joining a scene starts the initial pause anew; leaving it stops the waves.
    void AttachToParent(Qov::Particle* parent) override;
    void DetachFromParent(Qov::Particle* parent) override;
    // Counts the pause and the wave down, releases at most one object a call, then updates the objects below.
    void Update(float dt) override;

    using TypeList = Qov::SegmentedList<Qov::PooledString, 13>;
    const TypeList& GetSpawnTypes() const { return spawnTypes; }
    float GetInitialCountdown() const { return initialCountdown; }
    float GetWaveCountdown() const { return waveCountdown; }
    float GetSpawnCountdown() const { return spawnCountdown; }
    int32_t GetRemaining() const { return remaining; }
    bool IsActive() const { return active != 0; }

    // Ranges as (minimum, maximum); a minimum above its maximum draws between the two all the same.
    float initialDelay[2] = {5.0f, 20.0f};
    float delay[2] = {20.0f, 60.0f};
    int32_t spawnNumber[2] = {1, 3};
    float spawnDelay[2] = {5.0f, 10.0f};

protected:
    ~TrxSpawner() override = default;

private:
    void StartWave();
    void SpawnOne();

    TypeList spawnTypes;
    float initialCountdown = 0.0f;
    float waveCountdown = 0.0f;
    float spawnCountdown = 0.0f;
    int32_t remaining = 0;
    uint8_t active = 0;
};

} // namespace Trellan
