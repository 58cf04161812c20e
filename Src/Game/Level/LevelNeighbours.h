#pragma once
// What the level drives of the world around it: the tutorial,
// particle effects and the mesh batches of the load test. Each class here is the level's side of its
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

// The scripted tutorial of a level. The level writes the state name and the targets the script waits for;
// the script itself runs in Update.
class Tutorial {
public:
    explicit Tutorial(Level& owner) : level(owner) {}
    virtual ~Tutorial() = default;
    virtual void Update(float /*dt*/) {}
    virtual void SetScreen(int newScreen) { screen = newScreen; }
    // Ends the script and takes the level's arrows away.
    virtual void Stop();

    Level& level;
    int screen = 0;
    bool running = false;
    Qov::PooledString stateName;
    Qov::Vector3 targets[2];
    int targetCount = 0;
};

} // namespace Trellan
