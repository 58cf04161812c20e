#include "Game/Level/CameraRig.h"

#include "Game/Objects/ConfigKeys.h"

#include <algorithm>
#include <cmath>

namespace Trellan {

using Qov::ConfigNode;
using Qov::Vector3;

namespace {
constexpr float kBig = 3.4028235e38f;
constexpr float kPi = 3.1415927f;
constexpr float kPitchLimit = 1.5706393f;
} // namespace

void CameraRig::Reset()
{
    homeFocus = Vector3(0, 0, 0);
    homePosition = Vector3(0, -160, 60);
    focusMin = Vector3(-kBig, -kBig, -kBig);
    focusMax = Vector3(kBig, kBig, kBig);
    zoomMin = 1.0f;
    zoomMax = kBig;
    yawMin = -kPi;
    yawMax = kPi;
    pitchMin = -kPitchLimit;
    pitchMax = kPitchLimit;
    landDistance = -1.0f;
    waterDistance = -1.0f;
    focus = homeFocus;
    position = homePosition;
    limitsEnabled = false;
    Recompute();
}

void CameraRig::Recompute()
{
    float dx = focus.x - position.x, dy = focus.y - position.y, dz = focus.z - position.z;
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (distance == 0.0f)
    {
        yaw = 1.5707964f;
        pitch = 0.0f;
        return;
    }
    yaw = std::atan2(dy, dx);
    float h = std::sqrt(dx * dx + dy * dy);
    pitch = distance > h ? std::acos(h / distance) : 0.0f;
    if (focus.z < position.z)
        pitch = -pitch;
}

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
    Reset();
    ReadVector(*node, "Focus", homeFocus);
    ReadVector(*node, "Position", homePosition);
    const ConfigNode* limits = FindKey(*node, "Limits");
    if (!limits)
        return false;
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
        yawMin = std::clamp(v[0], -kPi, kPi);
        yawMax = std::clamp(v[1], -kPi, kPi);
    }
    if (const ConfigNode* p = FindKey(*limits, "Pitch"))
    {
        float v[2] = {pitchMin, pitchMax};
        ReadFloats(*p, v, 2);
        float a = std::clamp(v[0], -kPitchLimit, kPitchLimit), b = std::clamp(v[1], -kPitchLimit, kPitchLimit);
        pitchMin = std::min(a, b);
        pitchMax = std::max(a, b);
    }
    ReadFloat(*limits, "LandDistance", landDistance);
    ReadFloat(*limits, "WaterDistance", waterDistance);
    SetHome();
    return true;
}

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

} // namespace Trellan
