/*
 * Loads, copies and stretches one piece of a telescope and switches its motion sounds. Start and
 * Finish set and clear the running flag, which decides whether a pause touches the run sound.
 */
#include "Game/Objects/TrxHydraulicPart.h"

#include "Game/Objects/PlacementMath.h"

namespace Trellan {

bool TrxHydraulicPart::LoadDefinition(const Qov::ConfigNode& node)
{
    if (!TrxObject::LoadDefinition(node))
        return false;
    if (!mesh.LoadFromDefinition(node, *this))
        return false;
    length = mesh.MeasureLength();
    return true;
}

bool TrxHydraulicPart::CopyTo(TrxObject* copy) const
{
    auto* target = static_cast<TrxHydraulicPart*>(copy);
    mesh.CopyTo(target->mesh, *target);
    bool result = TrxObject::CopyTo(copy);
    target->length = length;
    return result;
}

void TrxHydraulicPart::Place(const Qov::Vector3& from, const Qov::Vector3& to, bool setLength)
{
    // With ends 3 apart the mesh is stretched to about 3 in either case, but a piece whose own
    // length is 2 keeps that 2 unless setLength is true.
    float d = FastDistance(from, to);
    mesh.StretchTo(d);
    if (setLength)
        length = d;
    PlaceFacing(from, to);
}

void TrxHydraulicPart::Start()
{
    running = true;
    // A restart while the run sound still plays fades the old one out first.
    SwitchEventSounds("Run", kSoundsStopFading);
    SwitchEventSounds("Start", kSoundsStartDelayed);
    SwitchEventSounds("Run", kSoundsStartDelayed);
}

void TrxHydraulicPart::Finish()
{
    running = false;
    SwitchEventSounds("Run", kSoundsStopFading);
    SwitchEventSounds("Finish", kSoundsStartDelayed);
}

void TrxHydraulicPart::SetPaused(bool paused)
{
    // Without this check, resuming would start the run sound of a piece that is at rest.
    if (running)
        SwitchEventSounds("Run", paused ? kSoundsStopNow : kSoundsStartNow);
}

} // namespace Trellan
