/*
 * Moves an orbit camera around a focus and keeps it within the limits, off the land and out of the
 * water. Focus and position are the source; yaw, pitch and distance are read back from them by
 * Recompute, so it must follow each write to either. Orbit, Zoom and Pan first clamp the wanted
 * angles, distance or focus, then pass a candidate position to Place, which may correct or refuse
 * it before anything is stored. Look turns the focus about a fixed camera and needs no placement.
 * The land and water tests also need a level.
 */
#include "Game/Level/CameraRig.h"

#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"

#include <algorithm>
#include <cmath>

namespace Trellan {

using Qov::ConfigNode;
using Qov::Vector3;

namespace {
constexpr float kBig = 3.4028235e38f;
constexpr float kRigPi = 3.1415927f;
// Just short of pi/2 (1.5707963), so cos(pitch) stays above zero and the yaw can still be read
// from the horizontal offset.
constexpr float kRigPitchLimit = 1.5706393f;
constexpr float kMinDistance = 0.0001f;
// A view computed right at a limit reads back from its position a rounding step beyond it; that view is
// still the limit, not past it.
constexpr float kAngleSlack = 1.0e-4f;
// A fraction of zoomMax, not a length: with zoomMax 500 a distance may be 0.005 outside the range.
constexpr float kDistanceSlack = 1.0e-5f;

// The unit vector from the camera to the focus, z up. A position is therefore the focus minus this
// times the distance; yaw 0 and pitch 0 look along +x.
Vector3 OrbitDirection(float yaw, float pitch)
{
    return Vector3(std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch));
}

// Clears `untouched` when the value had to be clamped.
float Clamp(float value, float lo, float hi, bool& untouched)
{
    // std::clamp requires lo <= hi, which is why LimitYaw handles a wrapped range apart.
    float out = std::clamp(value, lo, hi);
    if (out != value)
        untouched = false;
    return out;
}

bool WithinRange(float value, float lo, float hi, float slack)
{
    return value >= lo - slack && value <= hi + slack;
}

// The yaw a view from `at` towards `target` has, and its pitch, as Recompute derives them.
void ViewAngles(const Vector3& target, const Vector3& at, float& yaw, float& pitch, float& distance)
{
    float dx = target.x - at.x, dy = target.y - at.y, dz = target.z - at.z;
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // With both points equal there is no direction to measure, so the yaw is pi/2, the same as in
    // the default home view.
    yaw = distance == 0.0f ? 1.5707964f : std::atan2(dy, dx);
    float h = std::sqrt(dx * dx + dy * dy);
    // The test keeps the ratio below 1 for acos and avoids 0/0. As acos gives no sign, the heights
    // decide it: the default view, 160 back and 60 up, has distance 170.9 and pitch -0.359.
    pitch = distance > h ? std::acos(h / distance) : 0.0f;
    if (target.z < at.z)
        pitch = -pitch;
}

} // namespace

// Puts back the defaults for everything but the level link. The constructor relies on it for the
// first view, and Load for its starting values.
void CameraRig::Reset()
{
    homeFocus = Vector3(0, 0, 0);
    homePosition = Vector3(0, -160, 60);
    focusMin = Vector3(-kBig, -kBig, -kBig);
    focusMax = Vector3(kBig, kBig, kBig);
    zoomMin = 1.0f;
    zoomMax = kBig;
    yawMin = -kRigPi;
    yawMax = kRigPi;
    pitchMin = -kRigPitchLimit;
    pitchMax = kRigPitchLimit;
    // Any negative value turns the land test off; for the water band below, zero does so too.
    landDistance = -1.0f;
    waterDistance = -1.0f;
    focus = homeFocus;
    position = homePosition;
    limitsEnabled = false;
    Recompute();
}

void CameraRig::Recompute()
{
    ViewAngles(focus, position, yaw, pitch, distance);
}

// Takes the home view as it is, without testing it against the limits or the land.
void CameraRig::SetHome()
{
    focus = homeFocus;
    position = homePosition;
    Recompute();
}

void CameraRig::SetHomeView(const Vector3& newPosition, const Vector3& newFocus)
{
    homePosition = newPosition;
    homeFocus = newFocus;
    SetHome();
}

bool CameraRig::Load(const ConfigNode* node)
{
    if (!node)
        return false;
    // Limit blocks the node does not have then get the defaults, not the values of an earlier
    // load.
    Reset();
    ReadVector(*node, "Focus", homeFocus);
    ReadVector(*node, "Position", homePosition);
    const ConfigNode* limits = FindKey(*node, "Limits");
    if (!limits)
        return false;
    // The section's presence alone turns the limits on; an empty one applies the defaults set by
    // Reset.
    limitsEnabled = true;
    if (const ConfigNode* box = FindKey(*limits, "Focus"))
    {
        ReadVector(*box, "Min", focusMin);
        ReadVector(*box, "Max", focusMax);
    }
    if (const ConfigNode* zoom = FindKey(*limits, "Zoom"))
    {
        float z[2] = {zoomMin, zoomMax};
        ReadFloats(*zoom, z, 2);
        // Signs and order do not matter, and a zero is replaced: 0 and -200 give 20 to 200, and
        // two zeros give 1 to 10.
        float lo = std::min(std::fabs(z[0]), std::fabs(z[1])), hi = std::max(std::fabs(z[0]), std::fabs(z[1]));
        if (hi == 0.0f)
            hi = 10.0f;
        if (lo == 0.0f)
            lo = hi / 10.0f;
        zoomMin = lo;
        zoomMax = hi;
    }
    if (const ConfigNode* y = FindKey(*limits, "Yaw"))
    {
        float v[2] = {yawMin, yawMax};
        ReadFloats(*y, v, 2);
        // The order is kept on purpose: yawMin above yawMax, such as 2.5 and -2.5, means the range
        // that runs through +-pi.
        yawMin = std::clamp(v[0], -kRigPi, kRigPi);
        yawMax = std::clamp(v[1], -kRigPi, kRigPi);
    }
    if (const ConfigNode* p = FindKey(*limits, "Pitch"))
    {
        float v[2] = {pitchMin, pitchMax};
        ReadFloats(*p, v, 2);
        float a = std::clamp(v[0], -kRigPitchLimit, kRigPitchLimit), b = std::clamp(v[1], -kRigPitchLimit, kRigPitchLimit);
        // Pitch cannot wrap, so a reversed pair is simply sorted, which also meets what Clamp
        // requires.
        pitchMin = std::min(a, b);
        pitchMax = std::max(a, b);
    }
    ReadFloat(*limits, "LandDistance", landDistance);
    ReadFloat(*limits, "WaterDistance", waterDistance);
    SetHome();
    return true;
}

// Writes the home view, not the current one, under the key names Load reads. "Limits" is written
// whatever limitsEnabled says.
void CameraRig::Save(ConfigNode& node) const
{
    AddKey(node, "Focus")->SetFloat3(homeFocus);
    AddKey(node, "Position")->SetFloat3(homePosition);
    ConfigNode* limits = AddKey(node, "Limits");
    ConfigNode* box = AddKey(*limits, "Focus");
    AddKey(*box, "Min")->SetFloat3(focusMin);
    AddKey(*box, "Max")->SetFloat3(focusMax);
    const float zoom[2] = {zoomMin, zoomMax}, yawRange[2] = {yawMin, yawMax}, pitchRange[2] = {pitchMin, pitchMax};
    AddKey(*limits, "Zoom")->SetFloatArray(zoom, 2);
    AddKey(*limits, "Yaw")->SetFloatArray(yawRange, 2);
    AddKey(*limits, "Pitch")->SetFloatArray(pitchRange, 2);
    AddKey(*limits, "LandDistance")->SetFloat(landDistance);
    AddKey(*limits, "WaterDistance")->SetFloat(waterDistance);
}

// ---- moving the view

float CameraRig::LimitYaw(float value, bool& untouched) const
{
    // With the whole circle allowed, the yaw is wrapped instead of clamped and `untouched` is left
    // alone: 3.0 turned by 0.5 becomes 3.5 and wraps to about -2.783.
    bool fullCircle = yawMin <= -kRigPi && yawMax >= kRigPi;
    if (!limitsEnabled || fullCircle)
    {
        while (value > kRigPi)
            value -= 2.0f * kRigPi;
        while (value < -kRigPi)
            value += 2.0f * kRigPi;
        return value;
    }
    if (yawMin <= yawMax)
        return Clamp(value, yawMin, yawMax, untouched);
    // The allowed range wraps through +-pi: [yawMin, pi] and [-pi, yawMax].
    value = Clamp(value, -kRigPi, kRigPi, untouched);
    if (value > yawMax && value < yawMin)
    {
        untouched = false;
        // A value in the forbidden gap goes to the nearer end. With yawMin 2.5 and yawMax -2.5 the
        // middle is 0, so 1.0 becomes 2.5 and -1.0 becomes -2.5.
        value = value < (yawMin + yawMax) / 2.0f ? yawMax : yawMin;
    }
    return value;
}

// Without limits the pitch is still held short of straight up and down.
float CameraRig::LimitPitch(float value, bool& untouched) const
{
    return limitsEnabled ? Clamp(value, pitchMin, pitchMax, untouched)
                         : Clamp(value, -kRigPitchLimit, kRigPitchLimit, untouched);
}

// The edges are outside the band: with the water at 10 and waterDistance 2, 8 and 12 are free and
// 11 is not.
bool CameraRig::InWaterBand(float z) const
{
    if (waterDistance <= 0.0f || !level)
        return false;
    return z > level->WaterLevel - waterDistance && z < level->WaterLevel + waterDistance;
}

bool CameraRig::IsClearOfLand(const Vector3& at) const
{
    if (landDistance < 0.0f || !level)
        return true;
    const LandMap& land = level->landMap;
    Vector3 hit, normal;
    float fraction = 0.0f;
    // Looks for land overhead. A surface above whose normal points away from the point, or that
    // lies within 0.01 along it, means the point is under the ground.
    if (land.IntersectSegment(at, Vector3(at.x, at.y, at.z + 10000.0f), hit, normal, fraction) &&
        (at - hit).Dot(normal) < 0.01f)
        return false;
    return !land.Probe(at, landDistance, hit, normal);
}

// Measures the angles anew from the two points given, not from the stored view, so it also judges
// a candidate that Place has corrected.
bool CameraRig::IsValidView(const Vector3& viewFocus, const Vector3& viewPosition) const
{
    float viewYaw = 0, viewPitch = 0, viewDistance = 0;
    ViewAngles(viewFocus, viewPosition, viewYaw, viewPitch, viewDistance);
    if (!limitsEnabled)
        return WithinRange(viewDistance, kMinDistance, kBig, 0.0f) &&
               WithinRange(viewPitch, -kRigPitchLimit, kRigPitchLimit, kAngleSlack);
    // No slack is needed here, because Pan clamps the focus straight to these bounds without any
    // trigonometry.
    for (float Vector3::*axis : {&Vector3::x, &Vector3::y, &Vector3::z})
        if (!WithinRange(viewFocus.*axis, focusMin.*axis, focusMax.*axis, 0.0f))
            return false;
    if (!WithinRange(viewDistance, zoomMin, zoomMax, zoomMax * kDistanceSlack))
        return false;
    bool fullCircle = yawMin <= -kRigPi && yawMax >= kRigPi;
    if (!fullCircle)
    {
        // A wrapped range is two pieces joined at +-pi, so meeting either end is enough, while a
        // plain range needs both.
        bool inside = yawMin <= yawMax ? WithinRange(viewYaw, yawMin, yawMax, kAngleSlack)
                                       : viewYaw >= yawMin - kAngleSlack || viewYaw <= yawMax + kAngleSlack;
        if (!inside)
            return false;
    }
    return WithinRange(viewPitch, pitchMin, pitchMax, kAngleSlack);
}

// Handles water first, then land, then checks the result as a whole. The water step sets the
// height 0.001 beyond the far edge: with the water at 10 and waterDistance 2, a move from 13 to 11
// ends at 7.999. That step alone does not clear `untouched`.
bool CameraRig::Place(Vector3& candidate, const Vector3& viewFocus, bool& untouched) const
{
    if (!limitsEnabled)
        return true;
    const Vector3 old = position;
    // The camera passes the band around the water surface in one step rather than stopping inside it.
    if (!InWaterBand(old.z) && InWaterBand(candidate.z))
        candidate.z = candidate.z < old.z ? level->WaterLevel - waterDistance - 0.001f
                                          : level->WaterLevel + waterDistance + 0.001f;
    bool corrected = false;
    // Only a move from clear ground to blocked ground is corrected, so a camera that is already
    // too close can still move away.
    if (landDistance >= 0.0f && level && IsClearOfLand(old) && !IsClearOfLand(candidate))
    {
        corrected = true;
        untouched = false;
        const LandMap& land = level->landMap;
        Vector3 hit, normal;
        float fraction = 0.0f;
        if (land.IntersectSegment(old, candidate, hit, normal, fraction))
        {
            Vector3 back = old - hit;
            float length = back.Length();
            // Steps back along the path from the hit point by landDistance: hit 10 units away with
            // landDistance 2, a fifth of the way back. A zero length would divide by zero.
            candidate = length > 0.0f ? hit + back * (landDistance / length) : hit;
        }
        bool accepted = land.PushOut(candidate, landDistance) || IsClearOfLand(candidate);
        if (!accepted)
            candidate = old;
    }
    if (corrected && candidate == old)
        return false;
    // The corrections can change angles and distance or lower the camera into the band, so the
    // final point is tested again.
    return IsValidView(viewFocus, candidate) && !InWaterBand(candidate.z);
}

bool CameraRig::TurnAngles(float yawChange, float pitchChange, float& newYaw, float& newPitch, bool& untouched) const
{
    newPitch = LimitPitch(pitch + pitchChange, untouched);
    newYaw = LimitYaw(yaw + yawChange, untouched);
    return newYaw != yaw || newPitch != pitch;
}

// A false answer does not prove the camera stayed: a corrected move is stored and still answers
// false.
bool CameraRig::MovePosition(Vector3 candidate, bool untouched)
{
    if (!Place(candidate, focus, untouched))
        return false;
    position = candidate;
    Recompute();
    return untouched;
}

bool CameraRig::Orbit(float yawChange, float pitchChange)
{
    bool untouched = true;
    float newYaw = 0, newPitch = 0;
    // Pushing on against a limit leaves both angles as they were, and the answer is false because
    // the clamp cleared `untouched`.
    if (!TurnAngles(yawChange, pitchChange, newYaw, newPitch, untouched))
        return untouched;
    return MovePosition(focus - OrbitDirection(newYaw, newPitch) * distance, untouched);
}

bool CameraRig::Look(float yawChange, float pitchChange)
{
    bool untouched = true;
    float newYaw = 0, newPitch = 0;
    if (!TurnAngles(yawChange, pitchChange, newYaw, newPitch, untouched))
        return untouched;
    focus = position + OrbitDirection(newYaw, newPitch) * distance;
    Recompute();
    return untouched;
}

// A positive change moves the camera away from the focus along the present line of sight.
bool CameraRig::Zoom(float distanceChange)
{
    bool untouched = true;
    float newDistance = limitsEnabled ? Clamp(distance + distanceChange, zoomMin, zoomMax, untouched)
                                      : Clamp(distance + distanceChange, kMinDistance, kBig, untouched);
    if (newDistance == distance)
        return untouched;
    return MovePosition(focus - OrbitDirection(yaw, pitch) * newDistance, untouched);
}

bool CameraRig::Pan(const Vector3& offset)
{
    bool untouched = true;
    Vector3 newFocus = focus + offset;
    if (limitsEnabled)
        for (float Vector3::*axis : {&Vector3::x, &Vector3::y, &Vector3::z})
            newFocus.*axis = Clamp(newFocus.*axis, focusMin.*axis, focusMax.*axis, untouched);
    if (newFocus == focus)
        return untouched;
    // The camera moves by what the clamp left of the offset, so the view keeps its angles: focus.x
    // 95 with a maximum of 100 and an offset of 20 moves both by 5.
    Vector3 candidate = position + (newFocus - focus);
    // Place judges the candidate against the new focus, and neither point is stored until it
    // accepts.
    if (!Place(candidate, newFocus, untouched))
        return false;
    focus = newFocus;
    position = candidate;
    Recompute();
    return untouched;
}

} // namespace Trellan
