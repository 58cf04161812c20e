#pragma once
// The nearest hit found so far by a collision walk. The point starts far away so any real hit is nearer.
#include "Qov/KernelStandard/Math/Vector3.h"

#include <cstdint>

namespace Qov
{
    class Particle;

    struct CollisionResult
    {
        static constexpr float kFar = 100000.0f;

        explicit CollisionResult(float far = kFar) noexcept : point(far, far, far) {}

        Vector3 point;
        Particle* node = nullptr;
        // The outermost owner of the leaf that answers for it (the game's level objects claim their meshes'
        // hits), so a pick finds the object and not one of its parts; null when no owner claimed it.
        Particle* object = nullptr;
        // Filled by mesh leaves (triangle, chunk and the like); the walk only carries them.
        uint32_t detail[3] = {0, 0, 0};
        // The triangle a mesh hit names: its geometry (a pointer does not fit the detail words), face and chunk.
        struct FaceReference
        {
            const void* geometry = nullptr;
            uint32_t face = 0;
            uint32_t chunk = 0;
        } face;
    };
}
