#pragma once
// The orbit camera model: a focus, a camera position and the orbit values between them, with the limits a
// level's "CameraPosition" section sets.
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Math/Vector3.h"

namespace Trellan {

class Level;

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

    // Each answers true when no limit was touched, false when the movement was clamped or refused.
    bool Pan(const Qov::Vector3& offset);
    bool Orbit(float yawChange, float pitchChange);
    bool Look(float yawChange, float pitchChange);
    bool Zoom(float distanceChange);

    bool IsValidView(const Qov::Vector3& viewFocus, const Qov::Vector3& viewPosition) const;
    bool IsClearOfLand(const Qov::Vector3& at) const;
    // The level whose landscape and water the limits keep the camera out of; none skips both tests.
    void SetLevel(const Level* owner) { level = owner; }

    Qov::Vector3 homeFocus, homePosition;
    Qov::Vector3 focusMin, focusMax;
    float zoomMin = 0, zoomMax = 0;
    float yawMin = 0, yawMax = 0;
    float pitchMin = 0, pitchMax = 0;
    float landDistance = 0, waterDistance = 0;
    Qov::Vector3 focus, position;
    float yaw = 0, pitch = 0, distance = 0;
    bool limitsEnabled = false;

private:
    float LimitYaw(float value, bool& untouched) const;
    float LimitPitch(float value, bool& untouched) const;
    // The limited angles after a turn; false when neither changed.
    bool TurnAngles(float yawChange, float pitchChange, float& newYaw, float& newPitch, bool& untouched) const;
    bool InWaterBand(float z) const;
    // Runs the placement checks on a move from `position` to `candidate` with the view's focus `viewFocus`;
    // false when the move is refused. Corrections clear `untouched`.
    bool Place(Qov::Vector3& candidate, const Qov::Vector3& viewFocus, bool& untouched) const;
    // Moves the camera, focus kept, to the candidate when the placement checks accept it.
    bool MovePosition(Qov::Vector3 candidate, bool untouched);

    const Level* level = nullptr;
};

} // namespace Trellan
