#include "Game/Level/LevelNeighbours.h"

#include "Game/Level/Level.h"

namespace Trellan {

void ParticleFxEmitterSplash::AddSplash(const SplashRecord& record)
{
    // Busy frames bring splashes by the dozen; the list grows in blocks rather than one record at a time.
    if (pending.size() == pending.capacity())
        pending.reserve(pending.capacity() + 128);
    pending.push_back(record);
}

void ParticleEffect::FixBoundingRadius(float radius)
{
    fixedRadius = radius;
    InvalidateBounds();
    GetBoundingSphere();
}

void ParticleEffect::RecalculateBoundingSphere()
{
    if (fixedRadius < 0.0f)
    {
        Particle::RecalculateBoundingSphere();
        return;
    }
    m_sphere = Qov::Sphere(GetPosition(), fixedRadius);
}

} // namespace Trellan
