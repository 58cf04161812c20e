#pragma once
// What the level drives of the world around it: particle effects and the mesh batches of the load test. Each class here is the level's side of its
// subsystem; the subsystems derive from them. Until a subsystem exists the level holds none of its objects
// (the pointers stay null, the lists empty), and these bases do nothing.
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/Particle.h"

#include <cstdint>
#include <vector>

namespace Trellan {

class Level;

// One water splash as the splash emitter takes it: position, the horizontal velocity and five times the
// vertical velocity (the emitter throws its particles higher than the water moved).
struct SplashRecord {
    float x, y, z;
    float velocityX, velocityY;
    float velocityZ5;
};
static_assert(sizeof(SplashRecord) == 24, "six floats");

// The splash emitter: splashes wait in a list until the effect turns them into particles.
class ParticleFxEmitterSplash {
public:
    virtual ~ParticleFxEmitterSplash() = default;
    void AddSplash(const SplashRecord& record);
    int PendingCount() const { return static_cast<int>(pending.size()); }
    const SplashRecord& PendingAt(int i) const { return pending[static_cast<size_t>(i)]; }
    size_t PendingCapacity() const { return pending.capacity(); }
    void ClearPending() { pending.clear(); }

private:
    std::vector<SplashRecord> pending;
};

// A particle-effect system in the scene.
class ParticleEffect : public Qov::Particle {
public:
    static constexpr int32_t kEffectSystem = 20;
    int32_t GetType() const override { return kEffectSystem; }
    // The splash emitter of the effect's splash system, when it has both.
    virtual ParticleFxEmitterSplash* FindSplashEmitter() { return nullptr; }
    // No new particles; those alive live out their lives.
    virtual void StopEmitting() {}
    // Fixes the bounding radius, so the effect is never culled however far its particles fly.
    void FixBoundingRadius(float radius);
    float GetFixedRadius() const { return fixedRadius; }

protected:
    void RecalculateBoundingSphere() override;

private:
    float fixedRadius = -1.0f;
};

} // namespace Trellan
