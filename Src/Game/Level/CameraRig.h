#pragma once
// The orbit camera model: a focus, a camera position and the orbit values between them, with the limits a
// level's "CameraPosition" section sets.
#include "Qov/KernelStandard/ConfigNode.h"
#include "Qov/KernelStandard/Vector3.h"

namespace Trellan {

class CameraRig {
public:
    CameraRig() { Reset(); }

    void Reset();
    // False for a missing node (nothing changed) and for a node without "Limits" (home view read, the
    // current view left at the defaults).
    bool Load(const Qov::ConfigNode* node);
    void Save(Qov::ConfigNode& node) const;
    void SetHomeView(const Qov::Vector3& position, const Qov::Vector3& focus);
    void SetHome();
    void Recompute();

    Qov::Vector3 homeFocus, homePosition;
    Qov::Vector3 focusMin, focusMax;
    float zoomMin = 0, zoomMax = 0;
    float yawMin = 0, yawMax = 0;
    float pitchMin = 0, pitchMax = 0;
    float landDistance = 0, waterDistance = 0;
    Qov::Vector3 focus, position;
    float yaw = 0, pitch = 0, distance = 0;
    bool limitsEnabled = false;
};

} // namespace Trellan
